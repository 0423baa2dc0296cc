#pragma once
// Resolved access entries: per command key, the page contexts and windows that may call it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/access/glob_pattern.h"
#include "framework/access/url_pattern.h"
#include "framework/core/command.h"

namespace kovala_framework {

// The application's own embedded pages.
struct LocalPage {};
// Pages whose URL the pattern accepts.
struct RemotePage {
    UrlPattern url_pattern;
};
using PageContext = std::variant<LocalPage, RemotePage>;

struct CommandGrant {
    PageContext context;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

struct GrantTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, GrantScope> scopes;
    std::map<std::string, GrantScope, std::less<>> global_scopes;  // plugin name -> scope
    bool check_app_commands = true;
};

}  // namespace kovala_framework
