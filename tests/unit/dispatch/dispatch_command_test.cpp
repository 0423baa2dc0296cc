/*
 * Tests dispatch_command, which claims six application command names, binds each call's payload
 * into arguments, and answers through the call's responder. That answer may come from another
 * thread. Handler doubles stand in for the real handlers: they record each call as a text line,
 * and can be told to answer. The fixture registers a ScreenState and tells the doubles which state
 * and shell to expect. Answers gathers responses under a mutex so each test can wait a bounded
 * time for them. Names outside the six are left untouched and unanswered.
 */
#include "lib/dispatch_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "handler_doubles.h"
#include "screen/screen_state.h"
#include "support/answered.h"
#include "support/null_shell.h"

namespace kovala_desktop_lib {
namespace {

using kovala_framework::Bytes;
using kovala_framework::CommandCall;
using kovala_framework::CommandResult;
using kovala_framework::InvokePayload;
using kovala_framework::Json;
using kovala_framework::Responder;
using kovala_framework::StateRegistry;
using kovala_test::handler_doubles;
using screen::ScreenState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using kovala_test::kAnswerLimit;

using FakeShell = kovala_test::NullShell;

// Collects every answer a call gets, from whichever thread gives it.
struct Answers {
    // Guards texts. Answers may be pushed from a handler task's thread while the test thread
    // reads.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;  // "ok <json>" or "error <text>"

    // The lambda captures this, so the Answers object must outlive every answer given through the
    // returned responder.
    Responder responder() {
        return Responder([this](CommandResult result) {
            std::lock_guard lock(mutex);
            texts.push_back(result.ok() ? "ok " + result.value().dump()
                                        : "error " + result.error_text());
            arrived.notify_all();
        });
    }
    // Succeeds once `count` answers arrived; else names the call that was not answered.
    ::testing::AssertionResult wait_for(std::size_t count, std::string_view call) {
        std::unique_lock lock(mutex);
        // The predicate also covers answers that arrived before waiting began and spurious
        // wakeups. After kAnswerLimit without enough answers, it reports a failure instead of
        // blocking.
        if (arrived.wait_for(lock, kAnswerLimit, [&] { return texts.size() >= count; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << call << " got " << texts.size() << " of " << count
                                             << " answers within " << kAnswerLimit.count() << " s";
    }
};

class DispatchCommand : public ::testing::Test {
  protected:
    DispatchCommand() {
        // Each test starts from a fresh ScreenState in its own registry. The shared pointer is
        // kept so tests can inspect the same state the handlers get.
        states_.manage(ScreenState{});
        state_ = states_.try_get<ScreenState>();
        handler_doubles().expected_state = state_.get();
        handler_doubles().expected_app = app_.get();
        // Clearing answer and draining take_calls drops any override and recorded lines left by an
        // earlier test.
        handler_doubles().answer = nullptr;
        handler_doubles().take_calls();
    }
    // Resetting the override keeps a lambda that captured this test's locals from running in a
    // later test.
    ~DispatchCommand() override { handler_doubles().answer = nullptr; }

    CommandCall make_call(std::string command, InvokePayload payload, Answers& answers) {
        CommandCall call;
        call.command = std::move(command);
        call.payload = std::move(payload);
        call.window_label = "main";
        call.responder = answers.responder();
        return call;
    }

    // Dispatches one call and waits for its one answer, wherever it is given.
    std::string answer_of(const std::string& command, InvokePayload payload) {
        Answers answers;
        auto call = make_call(command, std::move(payload), answers);
        EXPECT_TRUE(dispatch_command(call, app_, states_)) << command;
        EXPECT_TRUE(answers.wait_for(1, command));
        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.texts.size(), 1u);
        return answers.texts.empty() ? "" : answers.texts.front();
    }

    // NullShell serves as the shell passed to every dispatch.
    std::shared_ptr<kovala_framework::Shell> app_ = std::make_shared<FakeShell>();
    StateRegistry states_;
    std::shared_ptr<ScreenState> state_;
};

struct Case {
    const char* command;
    const char* payload;       // JSON text, or "bytes" for a raw bytes payload
    const char* answer;        // "ok <json>" or "error <text>"
    const char* handler_call;  // the handler's recorded call, "" when it must not run
};

TEST_F(DispatchCommand, BindsArgumentsAndAnswersEachCommand) {
    // A rectangle that no call here may change, set_shared_monitor included.
    const screen::DisplayBounds shared{100, 0, 1280, 1024};
    // Set before any call so the final check can prove that no command, set_shared_monitor
    // included, wrote the bounds.
    state_->shared_display->bounds = shared;
    // inject_input accepts the event as an object with a lowercase kind, or as an array. Extra
    // payload keys such as "state" and "app" are ignored, because the state comes from the
    // registry and the shell from the dispatcher. Kind and key names are case-sensitive, numbers
    // given as strings are refused, and a null payload reads as a missing key.
    const Case cases[] = {
        // inject_input: the event is decoded, the registered state and the shell go along.
        {"inject_input", R"({"event":{"kind":"move","x":0.5,"y":0.25}})", "ok null",
         "inject_input Move 0.5 0.25 state app"},
        {"inject_input", R"({"event":["key","down","KeyA"],"state":1,"app":"x","more":[]})",
         "ok null", R"(inject_input Key "down" "KeyA" state app)"},
        {"inject_input", R"({"event":{"kind":"Move","x":0,"y":0}})",
         "error invalid args `event` for command `inject_input`: unknown variant `Move`, "
         "expected one of `move`, `down`, `up`, `click`, `scroll`, `key`, `langtoggle`",
         ""},
        {"inject_input", R"({"event":{"kind":"move","x":"0.5","y":0}})",
         "error invalid args `event` for command `inject_input`: invalid type: string \"0.5\", "
         "expected f64",
         ""},
        {"inject_input", R"({"Event":{"kind":"langtoggle"}})",
         "error invalid args `event` for command `inject_input`: command inject_input missing "
         "required key event",
         ""},
        {"inject_input", "bytes",
         "error invalid args `event` for command `inject_input`: command inject_input expected a "
         "value for key event but the IPC call used a bytes payload",
         ""},
        {"inject_input", "null",
         "error invalid args `event` for command `inject_input`: command inject_input missing "
         "required key event",
         ""},

        // list_monitors: always [], whatever the payload.
        {"list_monitors", "{}", "ok []", ""},
        {"list_monitors", R"({"x":1})", "ok []", ""},
        {"list_monitors", "bytes", "ok []", ""},

        // set_shared_monitor: four floats in order, then the state; nothing is stored.
        {"set_shared_monitor", R"({"x":0,"y":0,"width":1920,"height":1080})", "ok null", ""},
        {"set_shared_monitor", R"({"x":-0.5,"y":1e3,"width":1.5,"height":18446744073709551615})",
         "ok null", ""},
        {"set_shared_monitor", R"({"x":0,"height":1080})",
         "error invalid args `y` for command `set_shared_monitor`: command set_shared_monitor "
         "missing required key y",
         ""},
        {"set_shared_monitor", R"({"X":0,"y":0,"width":1920,"height":1080})",
         "error invalid args `x` for command `set_shared_monitor`: command set_shared_monitor "
         "missing required key x",
         ""},
        {"set_shared_monitor", R"({"x":null,"y":0,"width":1920,"height":1080})",
         "error invalid args `x` for command `set_shared_monitor`: invalid type: null, expected "
         "f64",
         ""},
        {"set_shared_monitor", R"({"x":"1","y":"bad","width":1920,"height":1080})",
         "error invalid args `x` for command `set_shared_monitor`: invalid type: string \"1\", "
         "expected f64",
         ""},
        {"set_shared_monitor", R"({"x":0,"y":0,"width":true,"height":[]})",
         "error invalid args `width` for command `set_shared_monitor`: invalid type: boolean "
         "`true`, expected f64",
         ""},
        {"set_shared_monitor", R"([0,0,1920,1080])",
         "error invalid args `x` for command `set_shared_monitor`: command set_shared_monitor "
         "missing required key x",
         ""},
        {"set_shared_monitor", "bytes",
         "error invalid args `x` for command `set_shared_monitor`: command set_shared_monitor "
         "expected a value for key x but the IPC call used a bytes payload",
         ""},

        // request_permissions: no arguments, the payload is not read.
        {"request_permissions", "bytes", "ok null", "request_permissions"},
        {"request_permissions", R"({"x":1})", "ok null", "request_permissions"},

        // The screen commands bind their own arguments in their tasks.
        {"start_screen_publish", R"({"url":"wss://room.test","token":"t0k","state":null})",
         "ok null", "start_screen_publish wss://room.test t0k state"},
        {"start_screen_publish", R"({"url":"wss://room.test"})",
         "error invalid args `token` for command `start_screen_publish`: command "
         "start_screen_publish missing required key token",
         ""},
        {"start_screen_publish", R"({"token":5})",
         "error invalid args `url` for command `start_screen_publish`: command "
         "start_screen_publish missing required key url",
         ""},
        {"start_screen_publish", R"({"url":"u","token":-9223372036854775808})",
         "error invalid args `token` for command `start_screen_publish`: invalid type: integer "
         "`-9223372036854775808`, expected a string",
         ""},
        {"start_screen_publish", "bytes",
         "error invalid args `url` for command `start_screen_publish`: command "
         "start_screen_publish expected a value for key url but the IPC call used a bytes payload",
         ""},
        {"stop_screen_publish", "bytes", "ok null", "stop_screen_publish state"},
        {"stop_screen_publish", R"({"state":"ignored"})", "ok null", "stop_screen_publish state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        // "bytes" becomes the raw payload {1, 2, 3}; any other text is parsed as JSON.
        const InvokePayload payload = std::string_view(c.payload) == "bytes"
                                          ? InvokePayload(Bytes{1, 2, 3})
                                          : InvokePayload(Json::parse(c.payload));
        EXPECT_EQ(answer_of(c.command, payload), c.answer);
        const auto calls = handler_doubles().take_calls();
        // An empty handler_call means the handler must not have run at all. Refused calls are
        // answered before any handler starts.
        if (*c.handler_call == '\0') {
            EXPECT_THAT(calls, IsEmpty());
        } else {
            EXPECT_THAT(calls, ElementsAre(c.handler_call));
        }
    }
    // Nothing above wrote the shared display.
    EXPECT_EQ(state_->shared_display->bounds, shared);
    // The sharing state also stays inactive: no case here starts a real publish.
    EXPECT_FALSE(state_->sharing->active.has_value());
}

TEST_F(DispatchCommand, HandlerFailuresReachThePageUnchanged) {
    // Each handler fails with the first word of its recorded line, which is the command name. The
    // page sees that text behind the "error " that Answers adds, for example "error failed:
    // inject_input".
    handler_doubles().answer = [](const std::string& line) {
        return CommandResult::failure("failed: " + line.substr(0, line.find(' ')));
    };
    EXPECT_EQ(answer_of("inject_input", Json::parse(R"({"event":["langtoggle"]})")),
              "error failed: inject_input");
    EXPECT_EQ(answer_of("request_permissions", Json()), "error failed: request_permissions");
    EXPECT_EQ(answer_of("start_screen_publish", Json{{"url", "u"}, {"token", "t"}}),
              "error failed: start_screen_publish");
    EXPECT_EQ(answer_of("stop_screen_publish", Json()), "error failed: stop_screen_publish");
}

TEST_F(DispatchCommand, LeavesOtherNamesUntouched) {
    // Near-miss names are not claimed: a different case, added whitespace, a missing letter, or a
    // plugin key. dispatch_command returns false, the responder stays unanswered, and the payload
    // is left as given.
    for (const char* name : {"", "Inject_input", "inject_input ", " list_monitors",
                             "stop_screen_publis", "plugin:opener|open_url"}) {
        SCOPED_TRACE(name);
        Answers answers;
        auto call = make_call(name, Json{{"event", {{"kind", "langtoggle"}}}}, answers);
        EXPECT_FALSE(dispatch_command(call, app_, states_));
        EXPECT_FALSE(call.responder.answered());
        EXPECT_EQ(std::get<Json>(call.payload), (Json{{"event", {{"kind", "langtoggle"}}}}));
    }
    // A name with an embedded zero byte is not the name before it.
    Answers answers;
    // The length of 15 keeps "\0x" in the name: the 13 letters of list_monitors plus two bytes. It
    // must not match list_monitors.
    auto call = make_call(std::string("list_monitors\0x", 15), Json(), answers);
    EXPECT_FALSE(dispatch_command(call, app_, states_));
    EXPECT_FALSE(call.responder.answered());
    EXPECT_THAT(handler_doubles().take_calls(), IsEmpty());
}

TEST_F(DispatchCommand, MissingStateIsRefusedInItsTurn) {
    // With nothing registered, argument binding still runs first. A bad event or a missing token
    // is refused for that reason, while valid arguments reach the state check and are refused
    // there. No handler ever runs.
    StateRegistry empty;
    for (const auto& [command, payload, answer] :
         std::vector<std::tuple<std::string, Json, std::string>>{
             {"inject_input", Json{{"event", {"langtoggle"}}},
              "error state not registered for field `state` on command `inject_input`; register "
              "the state before using this command"},
             // A bad event is still the first refusal.
             {"inject_input", Json{{"event", nullptr}},
              "error invalid args `event` for command `inject_input`: invalid type: null, "
              "expected internally tagged enum InputEvent"},
             {"set_shared_monitor", Json{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}},
              "error state not registered for field `state` on command `set_shared_monitor`; "
              "register the state before using this command"},
             {"start_screen_publish", Json{{"url", "u"}},
              "error invalid args `token` for command `start_screen_publish`: command "
              "start_screen_publish missing required key token"},
             {"stop_screen_publish", Json(),
              "error state not registered for field `state` on command `stop_screen_publish`; "
              "register the state before using this command"},
         }) {
        SCOPED_TRACE(command);
        Answers answers;
        auto call = make_call(command, payload, answers);
        EXPECT_TRUE(dispatch_command(call, app_, empty));
        ASSERT_TRUE(answers.wait_for(1, command));
        EXPECT_THAT(answers.texts, ElementsAre(answer));
    }
    EXPECT_THAT(handler_doubles().take_calls(), IsEmpty());
}

TEST_F(DispatchCommand, ScreenCommandsAreAnsweredByTheirOwnTasks) {
    // Both starts block in their handlers until released: the dispatcher must have returned for
    // both before either answers, and each call gets its own answer.
    std::promise<void> release;
    // Shared so both blocked handlers can wait on the same single release.
    std::shared_future<void> released = release.get_future().share();
    // One bound for both, so that a dispatcher that ran the tasks in place fails (once the
    // bound has passed) instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    handler_doubles().answer = [released, deadline](const std::string& line) {
        // wait_until returns at the deadline even without a release, so a dispatcher that runs
        // handlers on its own thread eventually returns and fails the checks below.
        released.wait_until(deadline);
        // The token appears in the recorded line, so the second call fails and the first succeeds.
        // This lets each answer be traced to its own call.
        return line.find("second") != std::string::npos ? CommandResult::failure("second failed")
                                                        : CommandResult::success();
    };
    Answers first;
    Answers second;
    auto first_call =
        make_call("start_screen_publish", Json{{"url", "u"}, {"token", "first"}}, first);
    auto second_call =
        make_call("start_screen_publish", Json{{"url", "u"}, {"token", "second"}}, second);
    EXPECT_TRUE(dispatch_command(first_call, app_, states_));
    EXPECT_TRUE(dispatch_command(second_call, app_, states_));
    {
        std::lock_guard lock(first.mutex);
        // Right after both dispatches, the first handler is still blocked, so no answer can have
        // been given yet.
        EXPECT_THAT(first.texts, IsEmpty());
    }
    release.set_value();
    ASSERT_TRUE(first.wait_for(1, "the first start"));
    ASSERT_TRUE(second.wait_for(1, "the second start"));
    EXPECT_THAT(first.texts, ElementsAre("ok null"));
    EXPECT_THAT(second.texts, ElementsAre("error second failed"));
    auto calls = handler_doubles().take_calls();
    // The two tasks may run in either order, so the lines are sorted before comparing.
    std::sort(calls.begin(), calls.end());
    EXPECT_THAT(calls, ElementsAre("start_screen_publish u first state",
                                   "start_screen_publish u second state"));
}

TEST_F(DispatchCommand, LargeAndDeepPayloadsAreAnsweredOnce) {
    // Unused keys are never walked, however deep; a huge text is taken whole.
    Json deep = Json::object();
    // Builds 100000 nested objects by moving each one into a new parent, keeping construction
    // linear. A recursive walk of this value would go very deep.
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::object();
        outer["d"] = std::move(deep);
        deep = std::move(outer);
    }
    Json payload = {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}};
    payload["z"] = std::move(deep);
    EXPECT_EQ(answer_of("set_shared_monitor", std::move(payload)), "ok null");

    // 8 << 20 is 8388608 characters. The recorded line is the template's length plus the URL's, so
    // the URL reaches the handler whole, between the two spaces.
    const std::string url(8 << 20, 'u');
    EXPECT_EQ(answer_of("start_screen_publish", Json{{"url", url}, {"token", "t"}}), "ok null");
    const auto calls = handler_doubles().take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().size(),
              std::string("start_screen_publish  t state").size() + url.size());

    // A huge string where a number belongs is named whole in the refusal.
    const std::string answer =
        answer_of("set_shared_monitor", Json{{"x", std::string(1 << 20, '"')}});
    // The refusal quotes the string with escapes. Each of the 1 << 20 quote marks becomes two
    // bytes, so the message is the empty-string template plus 2 << 20.
    EXPECT_EQ(answer.size(), std::string("error invalid args `x` for command `set_shared_monitor`: "
                                         "invalid type: string \"\", expected f64")
                                     .size() +
                                 (2u << 20));
}

}  // namespace
}  // namespace kovala_desktop_lib
