#include "config/build_app_context.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/semantic_version.h"
#include "framework/access/access_authority.h"
#include "framework/access/url.h"
#include "framework/access/url_pattern.h"
#include "framework/core/fatal.h"
#include "generated_context_data.h"

namespace kovala_desktop_lib {
namespace {

namespace data = config_data;
using namespace kovala_framework;

// Unwraps a parse result; a failure is reported like any fatal failure of this thread, then
// thrown so the partly built context unwinds before the process ends.
template <class T>
T parsed(Result<T> result, SourceLocation where = SourceLocation::current()) {
    if (!result) {
        const std::string report = fatal_report(result.error(), current_thread_name(), where);
        std::fprintf(stderr, "%s\n", report.c_str());
        std::fflush(stderr);
        throw ContextBuildFailure(result.error());
    }
    return std::move(result).value();
}

std::vector<Json> json_array(std::string_view text) {
    // Written by the generator from parsed JSON, so it always parses.
    std::vector<Json> values;
    for (auto& value : Json::parse(text)) values.push_back(std::move(value));
    return values;
}

std::vector<std::string> names(std::size_t begin, std::size_t end) {
    return {data::kNames.begin() + begin, data::kNames.begin() + end};
}

AppSettings build_settings() {
    AppSettings settings;
    settings.product_name = std::string(data::kProductName);
    settings.version = std::string(data::kVersion);
    settings.bundle_identifier = std::string(data::kBundleIdentifier);

    for (const auto& row : data::kStartupWindows) {
        WindowSettings window;
        const Url url = parsed(Url::parse(row.url));
        row.fill(window);
        window.url = WindowUrl{WindowUrl::Kind::External, url.href()};
        settings.startup_windows.push_back(std::move(window));
    }

    if (data::kCsp) settings.security.csp = std::string(*data::kCsp);
    if (data::kDevCsp) settings.security.dev_csp = std::string(*data::kDevCsp);
    settings.security.freeze_prototype = data::kFreezePrototype;
    settings.security.asset_protocol_enabled = data::kAssetProtocol;
    settings.security.capabilities.assign(data::kCapabilities.begin(), data::kCapabilities.end());
    settings.configured_tray_icon = false;
    settings.page_global_api = data::kPageGlobalApi;

    settings.frontend_dist = std::string(data::kFrontendDist);
    settings.bundle_icons.assign(data::kBundleIcons.begin(), data::kBundleIcons.end());

    for (const auto& row : data::kPluginSettings) {
        settings.plugin_settings.emplace(std::string(row.plugin), Json::parse(row.json));
    }
    return settings;
}

PackageIdentity build_package() {
    PackageIdentity package;
    package.name = std::string(data::kPackageName);
    package.version = parsed(parse_semantic_version(data::kVersion));
    package.authors = std::string(data::kPackageAuthors);
    package.description = std::string(data::kPackageDescription);
    package.package_name = std::string(data::kPackagePackageName);
    return package;
}

PermissionTables build_tables() {
    PermissionTables tables;
    for (const auto& table_row : data::kTables) {
        PluginPermissionTable table;
        if (table_row.has_default_set) {
            table.default_set = CommandPermissionSet{
                "default", names(table_row.members_begin, table_row.members_end)};
        }
        for (auto i = table_row.permissions_begin; i < table_row.permissions_end; ++i) {
            const auto& row = data::kPermissions[i];
            CommandPermission permission;
            permission.identifier = std::string(row.identifier);
            permission.allowed_commands = names(row.allowed_begin, row.allowed_end);
            permission.denied_commands = names(row.denied_begin, row.denied_end);
            if (row.has_scope_allow) permission.scope.allow = json_array(row.scope_allow_json);
            if (row.has_scope_deny) permission.scope.deny = json_array(row.scope_deny_json);
            table.permissions.emplace(permission.identifier, std::move(permission));
        }
        tables.emplace(std::string(table_row.key), std::move(table));
    }
    return tables;
}

std::vector<GlobPattern> globs(std::span<const std::string_view> texts) {
    std::vector<GlobPattern> patterns;
    for (const auto text : texts) patterns.push_back(parsed(GlobPattern::compile(text)));
    return patterns;
}

// The capability's grants for one command key: the local context first, then each remote one.
std::vector<CommandGrant> grants_for(std::optional<std::uint64_t> scope_id) {
    std::vector<CommandGrant> grants;
    if (data::kGrantLocal) {
        grants.push_back(CommandGrant{LocalPage{}, globs(data::kGrantWindowPatterns),
                                      globs(data::kGrantWebviewPatterns), scope_id});
    }
    for (const auto url : data::kGrantRemoteUrls) {
        grants.push_back(CommandGrant{RemotePage{parsed(UrlPattern::compile(url))},
                                      globs(data::kGrantWindowPatterns),
                                      globs(data::kGrantWebviewPatterns), scope_id});
    }
    return grants;
}

GrantTable build_grants() {
    GrantTable table;
    for (const auto& row : data::kAllowedKeys) {
        const auto scope =
            row.has_scope ? std::optional<std::uint64_t>(row.scope_id) : std::nullopt;
        table.allowed.emplace(std::string(row.key), grants_for(scope));
    }
    for (const auto key : data::kDeniedKeys) {
        table.denied.emplace(std::string(key), grants_for(std::nullopt));
    }
    for (const auto& row : data::kScopes) {
        table.scopes.emplace(row.id,
                             GrantScope{json_array(row.allow_json), json_array(row.deny_json)});
    }
    table.check_app_commands = data::kCheckAppCommands;
    return table;
}

}  // namespace

AppContext build_app_context(const EmbeddedPageTable& pages) {
    AppSettings settings = build_settings();
    EmbeddedPageTable owned_pages = pages;
    PackageIdentity package = build_package();
    PermissionTables tables = build_tables();
    GrantTable grants = build_grants();
    auto authority = std::make_shared<const AccessAuthority>(std::move(tables), std::move(grants));

    AppContext context;
    context.settings = std::move(settings);
    context.package = std::move(package);
    context.app_icon = std::nullopt;
    if constexpr (data::kHasDefaultWindowIcon) context.default_window_icon = embedded_window_icon();
    context.tray_icon_image = std::nullopt;
    context.access_authority = std::move(authority);
    context.pages = std::move(owned_pages);
    const auto scripts = embedded_page_scripts();
    context.page_scripts.assign(scripts.begin(), scripts.end());
    return context;
}

}  // namespace kovala_desktop_lib
