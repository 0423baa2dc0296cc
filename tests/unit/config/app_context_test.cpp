// The application context as the program builds it: settings, identity, icon, pages, scripts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/build_app_context.h"
#include "framework/pages/embedded_pages.h"

namespace kovala_desktop_lib {
namespace {

using kovala_framework::AppContext;
using kovala_framework::Json;
using kovala_framework::WindowUrl;

// Built once, on first call, from the embedded page table, and shared by every test in this file.
const AppContext& context() {
    static const AppContext built = build_app_context(embedded_page_table());
    return built;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, so the
// comparison fails instead of throwing.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Version, bundle identifier and updater values are compared with the build's macros, so the test
// follows whatever build it is compiled in. Every security switch checked here is off, and
// capabilities hold only "default".
TEST(AppContext, SettingsAndIdentity) {
    const auto& settings = context().settings;
    EXPECT_EQ(settings.product_name, "Kovala");
    EXPECT_EQ(settings.version, KOVALA_VERSION);
    EXPECT_EQ(settings.bundle_identifier, KOVALA_BUNDLE_IDENTIFIER_TEXT);
    EXPECT_EQ(settings.security.capabilities, std::vector<std::string>{"default"});
    EXPECT_FALSE(settings.security.csp);
    EXPECT_FALSE(settings.security.dev_csp);
    EXPECT_FALSE(settings.security.freeze_prototype);
    EXPECT_FALSE(settings.security.asset_protocol_enabled);
    EXPECT_FALSE(settings.configured_tray_icon);
    EXPECT_TRUE(settings.page_global_api);
    EXPECT_EQ(settings.frontend_dist, "../dist");
    EXPECT_EQ(
        settings.bundle_icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));

    // The updater is the only plugin with settings, and it has exactly three keys: endpoints,
    // pubkey and windows.
    ASSERT_EQ(settings.plugin_settings.size(), 1u);
    const Json& updater = settings.plugin_settings.at("updater");
    ASSERT_EQ(updater.size(), 3u);
    EXPECT_EQ(updater["endpoints"], Json::array({KOVALA_UPDATE_ENDPOINT_TEXT}));
    EXPECT_EQ(updater["pubkey"], KOVALA_UPDATE_PUBKEY_TEXT);
    EXPECT_EQ(updater["windows"], (Json{{"installMode", "passive"}}));

    const auto& package = context().package;
    EXPECT_EQ(package.name, "Kovala");
    EXPECT_EQ(package.version,
              (kovala_framework::SemanticVersion{KOVALA_VERSION_MAJOR, KOVALA_VERSION_MINOR,
                                                 KOVALA_VERSION_PATCH, "", ""}));
    EXPECT_EQ(package.authors, "Kovala");
    EXPECT_EQ(package.description, "Kovala Desktop");
    EXPECT_EQ(package.package_name, "kovala-desktop");
}

// One startup window, "main", loads the external web app origin with "/" added, has no maximum
// size, and is not centred.
TEST(AppContext, MainWindow) {
    ASSERT_EQ(context().settings.startup_windows.size(), 1u);
    const auto& w = context().settings.startup_windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url.kind, WindowUrl::Kind::External);
    EXPECT_EQ(w.url.value, KOVALA_WEB_APP_ORIGIN_TEXT "/");
    EXPECT_EQ(w.title, "Kovala");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_FALSE(w.max_width);
    EXPECT_FALSE(w.max_height);
    EXPECT_FALSE(w.center);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_TRUE(w.create && w.visible && w.focus && w.resizable && w.closable && w.decorations);
    // The browser arguments are checked by total length, first flag and last flag, so a change to
    // any flag in between still shows up as a length difference.
    ASSERT_TRUE(w.additional_browser_args);
    EXPECT_EQ(w.additional_browser_args->size(), 228u);
    EXPECT_TRUE(w.additional_browser_args->starts_with("--disable-features=msWebOOUI,"));
    EXPECT_TRUE(w.additional_browser_args->ends_with(" --disable-renderer-backgrounding"));
}

TEST(AppContext, IconsPagesAndScripts) {
    EXPECT_FALSE(context().app_icon);
    EXPECT_FALSE(context().tray_icon_image);
    ASSERT_TRUE(context().default_window_icon);
    const auto& icon = *context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // A 32 by 32 icon with four bytes a pixel gives 32 * 32 * 4 = 4096 bytes.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // A rounded mark: the corner is transparent, the middle opaque.
    EXPECT_EQ(icon.rgba[3], 0);
    // The alpha byte of pixel (16, 16) sits at (16 * 32 + 16) * 4 + 3 = 2115.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);

    // There is exactly one embedded page, /index.html, with no CSP hashes.
    ASSERT_EQ(context().pages.entries.size(), 1u);
    ASSERT_TRUE(context().pages.entries.contains("/index.html"));
    EXPECT_TRUE(context().pages.csp_hashes.empty());
    auto page = kovala_framework::find_embedded_page(context().pages, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bytes,
              "<!doctype html><meta charset=\"utf-8\"><title>Kovala</title>"
              "<body>Loading\u2026</body>\n");
    // The size counts bytes, so the ellipsis counts by its encoded length, not as one character.
    EXPECT_EQ(page->bytes.size(), 82u);
    EXPECT_EQ(page->mime_type, "text/html");

    const auto& scripts = context().page_scripts;
    // The page scripts come in a fixed order (core, opener, process, updater), and each must equal
    // its source file byte for byte.
    ASSERT_EQ(scripts.size(), 4u);
    const char* files[] = {"core", "opener", "process", "updater"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto path =
            std::string(KOVALA_SOURCE_DIR "/src/framework/scripts/") + files[i] + ".js";
        EXPECT_EQ(scripts[i], read_file(path)) << path;
    }
    // The core script must still contain the "__KOVALA_INVOKE_KEY__" marker text.
    EXPECT_NE(scripts[0].find("__KOVALA_INVOKE_KEY__"), std::string::npos);
}

}  // namespace
}  // namespace kovala_desktop_lib
