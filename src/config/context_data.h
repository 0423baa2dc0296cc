#pragma once
// Row types of the generated configuration data: plain constants that build_app_context turns
// into the application context. Lists are index ranges [begin, end) into kNames or kPermissions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/core/app_context.h"

namespace kovala_desktop_lib::config_data {

struct StartupWindowRow {
    std::string_view url;
    void (*fill)(kovala_framework::WindowSettings&);  // every field but the URL
};

struct PluginSettingsRow {
    std::string_view plugin;
    std::string_view json;
};

struct PermissionRow {
    std::string_view identifier;
    std::size_t allowed_begin, allowed_end;
    std::size_t denied_begin, denied_end;
    std::string_view scope_allow_json;  // a JSON array
    bool has_scope_allow;
    std::string_view scope_deny_json;
    bool has_scope_deny;
};

struct TableRow {
    std::string_view key;
    bool has_default_set;
    std::size_t members_begin, members_end;
    std::size_t permissions_begin, permissions_end;
};

struct GrantKeyRow {
    std::string_view key;
    bool has_scope;
    std::uint64_t scope_id;
};

struct ScopeRow {
    std::uint64_t id;
    std::string_view allow_json;  // JSON arrays
    std::string_view deny_json;
};

}  // namespace kovala_desktop_lib::config_data
