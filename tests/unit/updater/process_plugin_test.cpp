#include "framework/plugins/process/process_plugin.h"

#include <gtest/gtest.h>

#include "updater/fake_shell.h"

namespace kovala_framework {
namespace {

using updater_test::FakeShell;
using updater_test::RecordedCall;

TEST(ProcessPlugin, ExitPassesTheCodeAndDefaultsToZero) {
    struct Case {
        Json args;
        int code;
    };
    const Case cases[] = {{Json{{"code", 3}}, 3},
                          {Json{{"code", -1}}, -1},
                          {Json::object(), 0},
                          {Json{{"code", nullptr}}, 0},
                          {nullptr, 0}};
    for (const auto& c : cases) {
        auto shell = std::make_shared<FakeShell>();
        ProcessPlugin plugin;
        RecordedCall call("exit", c.args);
        ASSERT_TRUE(plugin.handle(call.call, shell));
        ASSERT_TRUE(call.result() && call.result()->ok()) << c.args.dump();
        EXPECT_EQ(shell->exit_codes(), std::vector<int>{c.code}) << c.args.dump();
    }
}

TEST(ProcessPlugin, RefusesCodesThatAreNotIntegersWithoutExiting) {
    for (const Json& args :
         {Json{{"code", "3"}}, Json{{"code", 1.5}}, Json{{"code", 1ll << 40}}, Json::array({1})}) {
        auto shell = std::make_shared<FakeShell>();
        ProcessPlugin plugin;
        RecordedCall call("exit", args);
        ASSERT_TRUE(plugin.handle(call.call, shell));
        ASSERT_TRUE(call.result() && !call.result()->ok()) << args.dump();
        EXPECT_EQ(call.result()->error_text().rfind("invalid args `code` for command `exit`: ", 0),
                  0u);
        EXPECT_TRUE(shell->exit_codes().empty());
    }
}

TEST(ProcessPlugin, RestartsAndLeavesOtherCommandsToTheBridge) {
    auto shell = std::make_shared<FakeShell>();
    ProcessPlugin plugin;
    RecordedCall restart("restart", Json::object());
    ASSERT_TRUE(plugin.handle(restart.call, shell));
    EXPECT_TRUE(restart.result() && restart.result()->ok());
    EXPECT_EQ(shell->restarts(), 1);

    RecordedCall other("kill", Json::object());
    EXPECT_FALSE(plugin.handle(other.call, shell));
    EXPECT_FALSE(other.call.responder.answered());
}

}  // namespace
}  // namespace kovala_framework
