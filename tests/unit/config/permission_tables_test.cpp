// The fourteen permission tables the context hands to the access authority.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/build_app_context.h"
#include "framework/access/access_authority.h"

namespace kovala_desktop_lib {
namespace {

using kovala_framework::AppContext;
using kovala_framework::Json;
using kovala_framework::kAppPermissionTableKey;
using kovala_framework::PermissionTables;

// The context is built once in a function-local static; every test reads the same fourteen tables
// from its authority.
const PermissionTables& tables() {
    static const AppContext context = build_app_context(embedded_page_table());
    return context.access_authority->tables();
}

TEST(PermissionTables, SizesAndDefaultSets) {
    // One row per table. permissions is the table's permission count; first_member and last_member
    // pin the two ends of its default set.
    struct Expected {
        std::string key;
        std::size_t permissions;
        std::size_t default_members;  // 0: no default set
        std::string first_member;
        std::string last_member;
    };
    // The rows follow the map's key order. The "core" table holds no permissions, only a default
    // set of references to nine other tables' default sets.
    const Expected expected[] = {
        {std::string(kAppPermissionTableKey), 1, 0, "", ""},
        {"core", 0, 9, "core:path:default", "core:tray:default"},
        {"core:app", 30, 8, "allow-version", "allow-supports-multiple-windows"},
        {"core:event", 8, 4, "allow-listen", "allow-emit-to"},
        {"core:image", 10, 5, "allow-new", "allow-size"},
        {"core:menu", 44, 22, "allow-new", "allow-set-icon"},
        {"core:path", 16, 8, "allow-resolve-directory", "allow-is-absolute"},
        {"core:resources", 2, 1, "allow-close", "allow-close"},
        {"core:tray", 24, 12, "allow-new", "allow-set-show-menu-on-left-click"},
        {"core:webview", 36, 4, "allow-get-all-webviews", "allow-internal-toggle-devtools"},
        {"core:window", 156, 28, "allow-get-all-windows", "allow-internal-toggle-maximize"},
        {"opener", 7, 3, "allow-open-url", "allow-default-urls"},
        {"process", 4, 2, "allow-exit", "allow-restart"},
        {"updater", 8, 4, "allow-check", "allow-download-and-install"},
    };
    ASSERT_EQ(tables().size(), std::size(expected));
    auto it = tables().begin();  // in key order, the application's own table first
    std::size_t total = 0;
    for (const auto& e : expected) {
        // Comparing keys in step with the rows checks both the set of table keys and their order.
        ASSERT_EQ(it->first, e.key);
        const auto& table = it->second;
        EXPECT_EQ(table.permissions.size(), e.permissions) << e.key;
        total += table.permissions.size();
        // Zero means the table has no default set at all, as opposed to an empty one.
        if (e.default_members == 0) {
            EXPECT_FALSE(table.default_set) << e.key;
        } else {
            ASSERT_TRUE(table.default_set) << e.key;
            EXPECT_EQ(table.default_set->identifier, "default");
            ASSERT_EQ(table.default_set->members.size(), e.default_members) << e.key;
            EXPECT_EQ(table.default_set->members.front(), e.first_member) << e.key;
            EXPECT_EQ(table.default_set->members.back(), e.last_member) << e.key;
        }
        // No table has extra sets or a scope schema.
        EXPECT_TRUE(table.extra_sets.empty()) << e.key;
        EXPECT_FALSE(table.scope_schema) << e.key;
        ++it;
    }
    // 1+0+30+8+10+44+16+2+24+36+156+7+4+8 = 346 permissions in all.
    EXPECT_EQ(total, 346u);

    // The core set lists its references in this fixed order, not in key order, so the first/last
    // checks above alone would miss a reshuffle.
    EXPECT_EQ(tables().at("core").default_set->members,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(tables().at("core:app").default_set->members[2], "allow-framework-version");
}

TEST(PermissionTables, PermissionsFollowTheIdentifierRule) {
    // The application's table has one permission, remote-control, allowing the six application
    // commands that appear as "(app)" grant keys.
    const auto& app = tables().at(std::string(kAppPermissionTableKey)).permissions;
    const auto& remote = app.at("remote-control");
    EXPECT_EQ(
        remote.allowed_commands,
        (std::vector<std::string>{"inject_input", "request_permissions", "start_screen_publish",
                                  "stop_screen_publish", "list_monitors", "set_shared_monitor"}));
    EXPECT_TRUE(remote.denied_commands.empty());
    EXPECT_FALSE(remote.scope.allow || remote.scope.deny || remote.platforms);

    // This command name is only available through a menu permission; like the others, it has just
    // its one allowed command and no scope.
    const auto& help = tables().at("core:menu").permissions.at("allow-set-as-help-menu-for-nsapp");
    EXPECT_EQ(help.allowed_commands, std::vector<std::string>{"set_as_help_menu_for_nsapp"});
    EXPECT_TRUE(help.denied_commands.empty());
    EXPECT_FALSE(help.scope.allow || help.scope.deny);

    // The identifier rule, for every plugin and core permission except opener's
    // allow-default-urls: "allow-" or "deny-" plus its single command, with underscores turned to
    // hyphens. For example, set_as_help_menu_for_nsapp becomes "allow-set-as-help-menu-for-nsapp".
    // The opposite command list stays empty.
    for (const auto& [key, table] : tables()) {
        if (key == kAppPermissionTableKey) continue;
        for (const auto& [id, permission] : table.permissions) {
            EXPECT_EQ(id, permission.identifier);
            // No permission in these tables is limited to particular platforms.
            EXPECT_FALSE(permission.platforms) << key << " " << id;
            if (id == "allow-default-urls") continue;
            const bool deny = id.starts_with("deny-");
            ASSERT_TRUE(deny || id.starts_with("allow-")) << key << " " << id;
            const auto& commands = deny ? permission.denied_commands : permission.allowed_commands;
            const auto& none = deny ? permission.allowed_commands : permission.denied_commands;
            ASSERT_EQ(commands.size(), 1u) << key << " " << id;
            EXPECT_TRUE(none.empty()) << key << " " << id;
            std::string expected_id = (deny ? "deny-" : "allow-") + commands.front();
            std::replace(expected_id.begin(), expected_id.end(), '_', '-');
            EXPECT_EQ(id, expected_id);
            EXPECT_FALSE(permission.scope.allow || permission.scope.deny) << key << " " << id;
            // A deny permission is never a member of its table's default set.
            if (deny && table.default_set) {
                const auto& members = table.default_set->members;
                EXPECT_EQ(std::find(members.begin(), members.end(), id), members.end()) << id;
            }
        }
    }

    // allow-default-urls names no commands. It only contributes scope allow values: four URL
    // patterns, in this order.
    const auto& urls = tables().at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_TRUE(urls.denied_commands.empty());
    ASSERT_TRUE(urls.scope.allow);
    EXPECT_EQ(*urls.scope.allow,
              (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                 Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
    EXPECT_FALSE(urls.scope.deny);
}

// These five permissions exist in their tables but sit outside the default sets. That is why the
// grant test must add them by hand and erase them before comparing with the umbrella set.
TEST(PermissionTables, DefaultSetsLeaveOutWhatTheCapabilityAddsByHand) {
    auto in_default = [](const std::string& table, const std::string& id) {
        const auto& members = tables().at(table).default_set->members;
        return std::find(members.begin(), members.end(), id) != members.end();
    };
    for (const char* id : {"allow-create-webview-window", "allow-webview-close"}) {
        EXPECT_TRUE(tables().at("core:webview").permissions.contains(id));
        EXPECT_FALSE(in_default("core:webview", id)) << id;
    }
    for (const char* id : {"allow-show", "allow-hide", "allow-set-focus"}) {
        EXPECT_TRUE(tables().at("core:window").permissions.contains(id));
        EXPECT_FALSE(in_default("core:window", id)) << id;
    }
}

}  // namespace
}  // namespace kovala_desktop_lib
