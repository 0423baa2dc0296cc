/*
 * Plain data describing the application as built: package identity, icons, embedded pages, startup
 * windows, security settings and plugin settings, all gathered in AppContext.
 */
#pragma once
// The static application context: everything the framework needs that is fixed at build time.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/json.h"

namespace kovala_framework {

// Only held through a shared pointer here, so a declaration suffices.
class AccessAuthority;

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    // The defaulted comparison goes member by member in declaration order, so pre_release and
    // build compare as plain strings after the numbers.
    friend auto operator<=>(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct IconImage {
    // A view, not a copy: copying the struct shares the same pixels.
    std::span<const std::uint8_t> rgba;  // constant pixels owned by the program image
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The application's own pages: absolute path -> Brotli-compressed bytes.
struct EmbeddedPageTable {
    // Keyed by absolute path; std::map keeps the paths sorted.
    std::map<std::string, std::vector<std::uint8_t>> entries;
    std::vector<std::string> csp_hashes;
};

// Where a window's page comes from: an external URL, or a path inside the embedded pages.
struct WindowUrl {
    enum class Kind { External, App };
    // By default a window shows the embedded page "index.html".
    Kind kind = Kind::App;
    std::string value = "index.html";
};

struct WindowSettings {
    std::string label = "main";
    WindowUrl url;
    std::string title = "Kovala";
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool devtools = false;
    std::optional<std::string> additional_browser_args;
};

struct SecuritySettings {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> capabilities;
};

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string bundle_identifier;
    std::vector<WindowSettings> startup_windows;
    SecuritySettings security;
    bool configured_tray_icon = false;
    bool page_global_api = true;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::map<std::string, Json> plugin_settings;  // plugin name -> its settings object
};

struct AppContext {
    AppSettings settings;
    PackageIdentity package;
    // Owned bytes, unlike the two icon images below, which only view pixels elsewhere.
    std::optional<std::vector<std::uint8_t>> app_icon;
    std::optional<IconImage> default_window_icon;
    std::optional<IconImage> tray_icon_image;
    // Pointer to const, so every holder shares one authority without changing it.
    std::shared_ptr<const AccessAuthority> access_authority;
    EmbeddedPageTable pages;
    std::vector<std::string> page_scripts;
};

}  // namespace kovala_framework
