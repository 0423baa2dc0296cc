// The access decision over the program's own grants, as the bridge asks it for each call.
#include "framework/access/access_authority.h"

#include <gtest/gtest.h>

#include "config/build_app_context.h"

namespace kovala_framework {
namespace {

// The web app's origin without a trailing slash; the remote cases add a path, a query, a fragment
// or nothing to it, or change its scheme, host or port.
constexpr const char* kOrigin = "https://app.kovala.example";

// Builds the program's own context once, on first use, from the embedded page table, and hands out
// its authority, so both tests judge calls against the same grants the program ships with.
const AccessAuthority& program_authority() {
    static const AppContext context =
        kovala_desktop_lib::build_app_context(kovala_desktop_lib::embedded_page_table());
    return *context.access_authority;
}

// A call from a page loaded over the network. The URL text is passed on unparsed, so a bare origin
// or an odd form reaches the authority exactly as written.
CallOrigin remote(std::string url) {
    return CallOrigin{false, std::move(url)};
}
// A call from the embedded page, with the URL fixed to the one page the context holds.
CallOrigin local() {
    return CallOrigin{true, "kovala://localhost/index.html"};
}

TEST(AccessAuthority, DecidesCallsOfTheProgramGrants) {
    // Key is the command, window and webview are the two labels of the caller, and allowed is the
    // expected outcome. Scopes is the number of scopes an allowed call must carry; it defaults to
    // zero, so only the open_url rows set it.
    struct Case {
        const char* what;
        std::string key;
        std::string window;
        std::string webview;
        CallOrigin origin;
        bool allowed;
        std::size_t scopes = 0;
    };
    const std::string app = std::string(kOrigin) + "/";
    // The rows pin these rules: a window label matches exactly or by the "meeting-" prefix, and
    // case counts. A remote page must share scheme, host and port with kOrigin, while path, query
    // and fragment are free. A key must match a granted key whole. Only the window label decides:
    // a web view labelled "main" in window "other" is refused, and any web view label passes in
    // window "main".
    const Case cases[] = {
        {"web app in main", "inject_input", "main", "main", remote(app), true},
        {"placeholder page in main", "inject_input", "main", "main", local(), true},
        {"bare meeting- prefix", "inject_input", "meeting-", "meeting-", remote(app), true},
        {"meeting window", "inject_input", "meeting-42", "meeting-42", remote(app), true},
        {"meeting without dash", "inject_input", "meeting", "meeting", remote(app), false},
        {"capital M", "inject_input", "Main", "Main", remote(app), false},
        {"other label", "inject_input", "settings", "settings", remote(app), false},
        {"deep path", "start_screen_publish", "main", "main",
         remote(std::string(kOrigin) + "/rooms/7/call"), true},
        {"query", "stop_screen_publish", "main", "main",
         remote(std::string(kOrigin) + "/?room=7&t=x"), true},
        {"fragment", "list_monitors", "main", "main", remote(std::string(kOrigin) + "/a#b"), true},
        {"no path at all", "list_monitors", "main", "main", remote(kOrigin), true},
        {"same host over http", "inject_input", "main", "main",
         remote("http://app.kovala.example/"), false},
        {"other https origin", "inject_input", "main", "main", remote("https://evil.example/"),
         false},
        {"origin as a subdomain prefix", "inject_input", "main", "main",
         remote("https://app.kovala.example.evil.example/"), false},
        {"other port", "inject_input", "main", "main", remote("https://app.kovala.example:8443/"),
         false},
        {"local call from a meeting window", "plugin:window|show", "meeting-1", "meeting-1",
         local(), true},
        {"window close not granted", "plugin:window|close", "main", "main", remote(app), false},
        {"reveal not granted", "plugin:opener|reveal_item_in_dir", "main", "main", remote(app),
         false},
        {"unknown app command", "no_such_command", "main", "main", local(), false},
        {"unknown app command, remote", "launch_rockets", "main", "main", remote(app), false},
        {"granted key with suffix", "plugin:window|show|extra", "main", "main", remote(app), false},
        {"key is case-sensitive", "Inject_input", "main", "main", remote(app), false},
        {"web view main in another window", "inject_input", "other", "main", remote(app), false},
        {"web view label does not count", "plugin:window|show", "main", "whatever", remote(app),
         true},
        {"open_url carries its scope", "plugin:opener|open_url", "main", "main", remote(app), true,
         1},
        {"open_url local carries its scope", "plugin:opener|open_url", "meeting-9", "x", local(),
         true, 1},
        {"core default set", "plugin:menu|set_as_help_menu_for_nsapp", "main", "main", remote(app),
         true},
        {"core non-default command", "plugin:webview|print", "main", "main", remote(app), false},
        {"updater", "plugin:updater|download_and_install", "main", "main", remote(app), true},
    };
    const AccessAuthority& authority = program_authority();
    for (const auto& c : cases) {
        // Check and find_grants are asked the same question, and each row checks both, so the two
        // answers must agree on every case.
        auto decision = authority.check(c.key, c.window, c.webview, c.origin);
        auto grants = authority.find_grants(c.key, c.window, c.webview, c.origin);
        EXPECT_EQ(grants.has_value(), c.allowed) << c.what;
        if (c.allowed) {
            ASSERT_TRUE(decision) << c.what << ": " << decision.error();
            ASSERT_EQ(decision.value().size(), c.scopes) << c.what;
            ASSERT_EQ(grants->size(), 1u) << c.what;  // exactly one context matches a call
            // The matching grant's context is LocalPage exactly when the call came from the local
            // page, so a local call never passes through a remote grant, nor a remote call through
            // a local one.
            EXPECT_EQ(std::holds_alternative<LocalPage>(grants->front().context), c.origin.local)
                << c.what;
        } else {
            ASSERT_FALSE(decision) << c.what;
            // A denial has one fixed message that names the key, whether the key is unknown or
            // granted only elsewhere.
            EXPECT_EQ(decision.error(), "Command " + c.key + " not allowed by ACL") << c.what;
        }
    }
}

TEST(AccessAuthority, OpenUrlScopeAllowsHttpsOnly) {
    auto decision = program_authority().check("plugin:opener|open_url", "main", "main",
                                              remote(std::string(kOrigin) + "/"));
    ASSERT_TRUE(decision);
    ASSERT_EQ(decision.value().size(), 1u);
    const GrantScope& scope = decision.value().front();
    EXPECT_EQ(scope.allow_values, (std::vector<Json>{Json{{"url", "https://*"}}}));
    EXPECT_TRUE(scope.deny_values.empty());
}

// Behaviour the program's grants do not exercise: denials, global scopes, and unchecked
// application commands.
TEST(AccessAuthority, DeniedKeysGlobalScopesAndUncheckedAppCommands) {
    // Each call makes a new grant for local pages whose one window pattern "*" matches any label;
    // compiling "*" succeeds, so value() finds a value.
    auto grant = [] {
        return CommandGrant{LocalPage{}, {GlobPattern::compile("*").value()}, {}, std::nullopt};
    };
    GrantTable table;
    table.allowed["plugin:fs|read"].push_back(grant());
    table.allowed["plugin:fs|write"].push_back(grant());
    // The write key is both allowed and denied by matching grants, and the check below refuses it,
    // so a denial outweighs an allow.
    table.denied["plugin:fs|write"].push_back(grant());
    // The scope is stored under the plugin name "fs", and the read check returns it as its one
    // scope, so a global scope reaches the commands of its plugin through the "plugin:fs|" key.
    table.global_scopes["fs"] = GrantScope{{Json("/tmp/*")}, {}};
    table.check_app_commands = false;
    // The empty first argument leaves the authority with nothing but this table to decide by.
    const AccessAuthority authority({}, std::move(table));

    auto read = authority.check("plugin:fs|read", "w", "w", local());
    ASSERT_TRUE(read);
    ASSERT_EQ(read.value().size(), 1u);
    EXPECT_EQ(read.value().front().allow_values.front(), "/tmp/*");

    auto write = authority.check("plugin:fs|write", "w", "w", local());
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), "Command plugin:fs|write not allowed by ACL");

    // Without check_app_commands an ungranted application command passes from a local page
    // only; plugin commands and remote pages are always checked.
    EXPECT_TRUE(authority.check("anything", "w", "w", local()));
    EXPECT_FALSE(authority.check("anything", "w", "w", remote("https://x.example/")));
    // This plugin command has no grant at all; its plugin prefix alone keeps it checked from a
    // local page.
    EXPECT_FALSE(authority.check("plugin:fs|other", "w", "w", local()));
}

}  // namespace
}  // namespace kovala_framework
