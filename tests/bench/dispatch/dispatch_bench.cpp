// One inject_input call bound and dispatched (event decode included, no-op handler), and the
// event decoder alone. Each figure is printed beside a reference measured in the same run:
// reading the call's argument text into JSON, which the bridge does before every dispatch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/decode_input_event.h"
#include "handler_doubles.h"
#include "lib/dispatch_command.h"
#include "screen/screen_state.h"
#include "support/null_shell.h"
#include "support/recording_reporter.h"

namespace {

using kovala_framework::CommandCall;
using kovala_framework::CommandResult;
using kovala_framework::Json;

constexpr const char* kArguments = R"({"event":{"kind":"click","x":0.5,"y":0.25,"button":"left"}})";
constexpr double kTargetNanoseconds = 5000;  // decode + bind + dispatch of one call

using kovala_test::NullShell;

void BM_ParseArgumentsReference(benchmark::State& state) {
    const std::string text = kArguments;
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_ParseArgumentsReference);

void BM_DispatchInjectInput(benchmark::State& state) {
    kovala_test::handler_doubles().record_calls = false;
    kovala_framework::StateRegistry states;
    states.manage(kovala_desktop_lib::screen::ScreenState{});
    const kovala_framework::ShellHandle app = std::make_shared<NullShell>();
    const Json arguments = Json::parse(kArguments);
    benchmark::IterationCount answers = 0;
    for (auto _ : state) {
        CommandCall call;
        call.command = "inject_input";
        call.payload = arguments;
        call.responder = kovala_framework::Responder(
            [&answers](CommandResult result) { answers += result.ok() ? 1 : 1000000; });
        benchmark::DoNotOptimize(kovala_desktop_lib::dispatch_command(call, app, states));
    }
    if (answers != state.iterations()) state.SkipWithError("a call was refused");
}
BENCHMARK(BM_DispatchInjectInput);

void BM_DecodeInputEvent(benchmark::State& state) {
    const Json event = Json::parse(kArguments)["event"];
    for (auto _ : state) {
        auto decoded = kovala_desktop_lib::commands::decode_input_event(event);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeInputEvent);

using kovala_test::RecordingReporter;

}  // namespace

int main(int argc, char** argv) {
    RecordingReporter reporter;
    reporter.run(&argc, argv);
    const double reference = reporter.nanoseconds_of("BM_ParseArgumentsReference");
    const double dispatch = reporter.nanoseconds_of("BM_DispatchInjectInput");
    const double decode = reporter.nanoseconds_of("BM_DecodeInputEvent");
    if (reference > 0 && dispatch > 0) {
        std::printf(
            "dispatch of one inject_input call: %.0f ns = %.2fx the argument parse "
            "(%.0f ns), %.3fx the 5 us target\n",
            dispatch, dispatch / reference, reference, dispatch / kTargetNanoseconds);
    }
    if (reference > 0 && decode > 0) {
        std::printf("event decode alone: %.0f ns = %.2fx the argument parse\n", decode,
                    decode / reference);
    }
    return 0;
}
