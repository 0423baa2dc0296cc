#pragma once
// Serves the application's own pages from the embedded page table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/app_context.h"

namespace kovala_framework {

struct ServedPage {
    std::string bytes;  // decompressed
    std::string mime_type;
};

// "/" and "" mean "/index.html"; a path without a leading "/" gets one. None when the table has
// no such page or its bytes do not decompress.
std::optional<ServedPage> find_embedded_page(const EmbeddedPageTable& pages, std::string_view path);

// The MIME type for a file name, by its extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace kovala_framework
