/*
 * Answers per-call access questions against permission and grant tables held by value.
 * Construction builds hashed indexes of key views and list pointers into the allowed and denied
 * maps. covers decides whether one grant applies to a caller by its labels and page origin. check
 * evaluates denied grants before allowed ones, gathers the scopes of covering grants, and adds a
 * plugin's global scope last.
 */
#include "framework/access/access_authority.h"

#include <algorithm>
#include <string>

namespace kovala_framework {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const GlobPattern& p) { return p.matches(label); });
}

// A grant applies when either label list matches and its page context fits the origin: a remote
// grant applies only to non-local pages whose URL its pattern accepts, and any other grant only to
// local pages.
bool covers(const CommandGrant& grant, std::string_view window_label,
            std::string_view webview_label, const CallOrigin& origin) {
    // Labels first: they are cheaper than a URL match.
    if (!any_matches(grant.webview_patterns, webview_label) &&
        !any_matches(grant.window_patterns, window_label)) {
        return false;
    }
    if (const auto* remote = std::get_if<RemotePage>(&grant.context)) {
        return !origin.local && remote->url_pattern.matches(origin.url);
    }
    return origin.local;
}

template <class Index>
const std::vector<CommandGrant>* lookup(const Index& index, std::string_view key) {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

// "plugin:<name>|<command>" -> "<name>"; empty for the application's own commands.
std::string_view plugin_name(std::string_view key) {
    if (!key.starts_with(kPluginPrefix)) return {};
    key.remove_prefix(kPluginPrefix.size());
    // With no '|', find returns npos and the whole remainder is the name; "plugin:fs|read" gives
    // "fs".
    return key.substr(0, key.find('|'));
}

}  // namespace

AccessAuthority::AccessAuthority(PermissionTables tables, GrantTable grants)
    : tables_(std::move(tables)),
      grants_(std::move(grants)),
      allowed_index_(index_of(grants_.allowed)),
      denied_index_(index_of(grants_.denied)) {}

AccessAuthority::Index AccessAuthority::index_of(
    const std::map<std::string, GrantList, std::less<>>& map) {
    Index index;
    index.reserve(map.size());
    // The views and pointers stay valid because map nodes never move and no member changes grants_
    // after construction.
    for (const auto& [key, list] : map) index.emplace(key, &list);
    return index;
}

std::optional<std::vector<CommandGrant>> AccessAuthority::find_grants(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
    const auto* grants = lookup(allowed_index_, key);
    if (grants == nullptr) return std::nullopt;
    std::vector<CommandGrant> kept;
    for (const CommandGrant& grant : *grants) {
        if (covers(grant, window_label, webview_label, origin)) kept.push_back(grant);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

Result<std::vector<GrantScope>> AccessAuthority::check(std::string_view key,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const CallOrigin& origin) const {
    auto refuse = [key] { return fail("Command " + std::string(key) + " not allowed by ACL"); };

    // Any covering denied grant refuses the call before the allowed grants are looked at, whatever
    // they say.
    if (const auto* denied = lookup(denied_index_, key)) {
        for (const CommandGrant& grant : *denied) {
            if (covers(grant, window_label, webview_label, origin)) return refuse();
        }
    }

    std::vector<GrantScope> scopes;
    bool covered = false;
    std::optional<std::uint64_t> last_scope;
    if (const auto* grants = lookup(allowed_index_, key)) {
        for (const CommandGrant& grant : *grants) {
            if (!covers(grant, window_label, webview_label, origin)) continue;
            covered = true;
            // Only a repeat of the immediately preceding scope id is skipped, so ids A, A, B add
            // two scopes while A, B, A add three. An id with no entry in grants_.scopes adds
            // nothing.
            if (grant.scope_id && grant.scope_id != last_scope) {
                last_scope = grant.scope_id;
                if (const auto it = grants_.scopes.find(*grant.scope_id);
                    it != grants_.scopes.end()) {
                    scopes.push_back(it->second);
                }
            }
        }
    }

    // Plugin commands and calls from non-local pages always need a covering grant. The
    // application's own commands from local pages need one only when check_app_commands is set;
    // otherwise an uncovered call passes with an empty scope list.
    const bool applies =
        key.starts_with(kPluginPrefix) || !origin.local || grants_.check_app_commands;
    if (!covered) {
        if (applies) return refuse();
        return scopes;
    }
    // The plugin's global scope goes after the per-grant scopes, and only for a covered call.
    if (const auto plugin = plugin_name(key); !plugin.empty()) {
        if (const auto it = grants_.global_scopes.find(plugin); it != grants_.global_scopes.end()) {
            scopes.push_back(it->second);
        }
    }
    return scopes;
}

}  // namespace kovala_framework
