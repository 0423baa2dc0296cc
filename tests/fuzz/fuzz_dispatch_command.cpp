// One command call per input: the first byte picks the command (one of the six or a name that
// is none of them) and whether the payload is raw bytes; the rest is the payload's JSON text.
// Every taken call must be answered exactly once, and an answer without a handler call must be
// an argument refusal.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "handler_doubles.h"
#include "lib/dispatch_command.h"
#include "screen/screen_state.h"

namespace {

using kovala_framework::CommandCall;
using kovala_framework::CommandResult;
using kovala_framework::Json;

class NullShell : public kovala_framework::Shell {
  public:
    bool post_to_main_thread(std::function<void()>) override { return false; }
    std::shared_ptr<kovala_framework::Window> get_window(std::string_view) override {
        return nullptr;
    }
    void exit(int) override {}
    void restart() override {}
    const kovala_framework::AppContext& context() const override { return context_; }
    void emit_event(const std::string&, const Json&, const std::optional<std::string>&) override {}

  private:
    kovala_framework::AppContext context_;
};

constexpr const char* kCommands[] = {
    "inject_input",         "list_monitors",       "set_shared_monitor", "request_permissions",
    "start_screen_publish", "stop_screen_publish", "inject_inpu"};

struct Fixture {
    Fixture() {
        states.manage(kovala_desktop_lib::screen::ScreenState{});
        auto& doubles = kovala_test::handler_doubles();
        doubles.expected_state = states.try_get<kovala_desktop_lib::screen::ScreenState>().get();
        doubles.expected_app = app.get();
    }
    kovala_framework::ShellHandle app = std::make_shared<NullShell>();
    kovala_framework::StateRegistry states;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    const std::string_view command = kCommands[data[0] % std::size(kCommands)];
    const bool bytes_payload = (data[0] & 0x80) != 0;

    CommandCall call;
    call.command = command;
    if (bytes_payload) {
        call.payload = kovala_framework::Bytes(data + 1, data + size);
    } else {
        Json payload = Json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
        if (payload.is_discarded()) return 0;
        call.payload = std::move(payload);
    }
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto answer = answered->get_future();
    call.responder = kovala_framework::Responder(
        [answered](CommandResult result) { answered->set_value(std::move(result)); });

    const bool taken = kovala_desktop_lib::dispatch_command(call, fixture.app, fixture.states);
    if (command == "inject_inpu") {
        if (taken || call.responder.answered()) std::abort();
        return 0;
    }
    if (!taken) std::abort();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::abort();
    const CommandResult result = answer.get();

    const auto calls = kovala_test::handler_doubles().take_calls();
    if (calls.size() > 1) std::abort();
    const bool handler_ran = calls.size() == 1;
    const bool refused = !result.ok() && result.error_text().rfind("invalid args `", 0) == 0;
    if (command == "list_monitors") {
        if (handler_ran || result.value() != Json::array()) std::abort();
    } else if (command == "set_shared_monitor") {
        if (handler_ran || !(result.ok() || refused)) std::abort();
    } else if (handler_ran ? !result.ok() : !refused) {
        // The doubles answer null, so any other failure came from the dispatcher itself.
        std::abort();
    }
    // The handlers got the registered state and the running shell.
    if (handler_ran && command != "request_permissions") {
        const std::string_view line = calls.front();
        if (!line.ends_with(command == "inject_input" ? " state app" : " state")) std::abort();
    }
    return 0;
}
