/*
 * Tests lookup in the embedded page table: which paths reach the index page, which near-miss paths
 * and broken stored bytes reach nothing, and how a path's extension picks the MIME type. The table
 * comes from the desktop library's embedded assets. The second test works on its own copy of the
 * table with extra entries added.
 */
#include "framework/pages/embedded_pages.h"

#include <gtest/gtest.h>

#include "config/embedded_assets.h"

namespace kovala_framework {
namespace {

TEST(EmbeddedPage, FindsPagesByPath) {
    const EmbeddedPageTable& pages = kovala_desktop_lib::embedded_page_table();
    // Each of the four spellings finds the same 82-byte index page: with or without the leading
    // slash, "/" alone, and the empty path.
    for (const char* path : {"/index.html", "/", "", "index.html"}) {
        auto page = find_embedded_page(pages, path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->bytes.size(), 82u) << path;
        EXPECT_EQ(page->mime_type, "text/html");
    }
    // Matching is exact. A different extension, different letter case, or a doubled slash finds
    // nothing.
    for (const char* path : {"/missing.html", "/index.htm", "/INDEX.HTML", "//index.html"}) {
        EXPECT_FALSE(find_embedded_page(pages, path)) << path;
    }
}

// Stored bytes that are cut in half, arbitrary, or empty give no page at all rather than a partial
// one.
TEST(EmbeddedPage, BrokenStoredBytesServeNothing) {
    EmbeddedPageTable pages = kovala_desktop_lib::embedded_page_table();
    auto truncated = pages.entries.at("/index.html");
    truncated.resize(truncated.size() / 2);
    pages.entries["/truncated.html"] = truncated;
    pages.entries["/garbage.html"] = {0xff, 0xff, 0xff, 0xff};
    pages.entries["/empty.html"] = {};
    for (const char* path : {"/truncated.html", "/garbage.html", "/empty.html"}) {
        EXPECT_FALSE(find_embedded_page(pages, path)) << path;
    }
}

TEST(EmbeddedPage, MimeTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/app.JS", "text/javascript"},
        {"/s.css", "text/css"},
        {"/d.json", "application/json"},
        {"/i.svg", "image/svg+xml"},
        {"/i.png", "image/png"},
        {"/dir.v2/file", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    // The extension match ignores case ("/app.JS" is JavaScript). A dot in a directory name, or no
    // extension at all, falls back to application/octet-stream.
    for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace kovala_framework
