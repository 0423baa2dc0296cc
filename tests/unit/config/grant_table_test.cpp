// The resolved grants: which command keys the capability covers, and for whom.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "config/build_app_context.h"
#include "framework/access/access_authority.h"

namespace kovala_desktop_lib {
namespace {

using namespace kovala_framework;

// The function-local static builds the context once per test process, so every test here shares
// one authority. This relies on access_authority being set in the default build.
const AccessAuthority& authority() {
    static const AppContext context = build_app_context(embedded_page_table());
    return *context.access_authority;
}

// Takes the text between "plugin:" and the first '|'. For "plugin:window|show", find gives 13, and
// substr(7, 6) is "window". Keys without the prefix are application commands and count under
// "(app)".
std::string plugin_of(const std::string& key) {
    if (!key.starts_with("plugin:")) return "(app)";
    return key.substr(7, key.find('|') - 7);
}

TEST(GrantTable, CoversTheCapabilityKeys) {
    const GrantTable& grants = authority().grants();
    std::size_t total = 0;
    std::map<std::string, std::size_t> per_plugin;
    // Each key counts once toward its plugin, while total adds every grant in that key's list.
    for (const auto& [key, list] : grants.allowed) {
        ++per_plugin[plugin_of(key)];
        total += list.size();
    }
    // 110 keys carrying 220 grants; the next test pins this at exactly two per key. The per-plugin
    // counts below add up to 110.
    EXPECT_EQ(grants.allowed.size(), 110u);
    EXPECT_EQ(total, 220u);
    EXPECT_EQ(per_plugin, (std::map<std::string, std::size_t>{{"(app)", 6},
                                                              {"app", 8},
                                                              {"event", 4},
                                                              {"image", 5},
                                                              {"menu", 22},
                                                              {"opener", 1},
                                                              {"path", 8},
                                                              {"process", 2},
                                                              {"resources", 1},
                                                              {"tray", 12},
                                                              {"updater", 4},
                                                              {"webview", 6},
                                                              {"window", 31}}));
    // The capability adds no deny grants and no global scopes, and application commands are
    // checked like plugin ones.
    EXPECT_TRUE(grants.denied.empty());
    EXPECT_TRUE(grants.global_scopes.empty());
    EXPECT_TRUE(grants.check_app_commands);

    // Byte order puts two application commands before the "plugin:" keys and four after.
    std::vector<std::string> keys;
    // The map iterates in key order, so the slices below depend on sorting, not on declaration
    // order.
    for (const auto& [key, list] : grants.allowed) keys.push_back(key);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2),
              (std::vector<std::string>{"inject_input", "list_monitors"}));
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"request_permissions", "set_shared_monitor",
                                        "start_screen_publish", "stop_screen_publish"}));
    // framework_version is one of the eight app keys, listed under the plugin name "app".
    EXPECT_TRUE(grants.allowed.contains("plugin:app|framework_version"));
}

TEST(GrantTable, EveryKeyHasALocalThenARemoteGrantForTheSameWindows) {
    const GrantTable& grants = authority().grants();
    for (const auto& [key, list] : grants.allowed) {
        ASSERT_EQ(list.size(), 2u) << key;
        // Order matters: the local-page grant comes first, then the remote grant whose URL pattern
        // is the web app origin text.
        EXPECT_TRUE(std::holds_alternative<LocalPage>(list[0].context)) << key;
        const auto* remote = std::get_if<RemotePage>(&list[1].context);
        ASSERT_NE(remote, nullptr) << key;
        EXPECT_EQ(remote->url_pattern.text(), KOVALA_WEB_APP_ORIGIN_TEXT) << key;
        for (const auto& grant : list) {
            ASSERT_EQ(grant.window_patterns.size(), 2u) << key;
            EXPECT_EQ(grant.window_patterns[0].text(), "main");
            EXPECT_EQ(grant.window_patterns[1].text(), "meeting-*");
            EXPECT_TRUE(grant.webview_patterns.empty()) << key;
            // Only opener's open_url carries a scope id. The id is 1, and it selects the single
            // scope checked below.
            const bool scoped = key == "plugin:opener|open_url";
            EXPECT_EQ(grant.scope_id, scoped ? std::optional<std::uint64_t>(1) : std::nullopt)
                << key;
        }
    }
    ASSERT_EQ(grants.scopes.size(), 1u);
    const GrantScope& scope = grants.scopes.at(1);
    EXPECT_EQ(scope.allow_values, (std::vector<Json>{Json{{"url", "https://*"}}}));
    EXPECT_TRUE(scope.deny_values.empty());
}

// Resolving the umbrella set through the tables gives exactly the core keys of the grants.
TEST(GrantTable, UmbrellaSetStandsForTheNinetyTwoCoreKeys) {
    const PermissionTables& tables = authority().tables();
    std::set<std::string> allowed, denied;
    std::size_t scope_values = 0;
    // A member holding a colon, such as "core:path:default", refers to another table. rfind splits
    // it into "core:path", and the lambda recurses over that table's default set. A member without
    // a colon is a permission identifier in the current table. The std::function is needed so the
    // lambda can call itself.
    std::function<void(const std::string&, const std::string&)> resolve =
        [&](const std::string& table_key, const std::string& member) {
            if (const auto colon = member.rfind(':'); colon != std::string::npos) {
                const auto& other = tables.at(member.substr(0, colon));
                for (const auto& m : other.default_set->members) {
                    resolve(member.substr(0, colon), m);
                }
                return;
            }
            const auto& permission = tables.at(table_key).permissions.at(member);
            // substr(5) drops "core:", so table "core:window" yields the prefix "plugin:window|".
            const std::string prefix = "plugin:" + table_key.substr(5) + "|";
            for (const auto& c : permission.allowed_commands) allowed.insert(prefix + c);
            for (const auto& c : permission.denied_commands) denied.insert(prefix + c);
            // Scope allow values are counted only to show that no core permission carries a scope.
            scope_values += permission.scope.allow ? permission.scope.allow->size() : 0;
        };
    for (const auto& member : tables.at("core").default_set->members) resolve("core", member);

    EXPECT_EQ(allowed.size(), 92u);
    EXPECT_TRUE(denied.empty());
    EXPECT_EQ(scope_values, 0u);
    std::set<std::string> granted_core;
    for (const auto& [key, list] : authority().grants().allowed) {
        const auto plugin = plugin_of(key);
        // Drops the six application commands and the three non-core plugins (1 + 2 + 4 keys),
        // leaving 110 − 13 = 97 core keys.
        if (plugin != "(app)" && plugin != "opener" && plugin != "process" && plugin != "updater") {
            granted_core.insert(key);
        }
    }
    for (const char* by_hand :
         {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
          "plugin:webview|create_webview_window", "plugin:webview|webview_close"}) {
        // erase returning 1 proves each hand-added key was granted. Removing these five leaves 97
        // − 5 = 92, which must equal the resolved set exactly.
        EXPECT_EQ(granted_core.erase(by_hand), 1u) << by_hand;
    }
    EXPECT_EQ(granted_core, allowed);
}

}  // namespace
}  // namespace kovala_desktop_lib
