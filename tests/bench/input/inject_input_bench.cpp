// inject_input on a private X server: events per second, each one synchronised with the
// server, and the latency of one event, beside raw XTest requests on a bare connection.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "commands/inject_input.h"
#include "support/xvfb_server.h"

namespace {

using kovala_desktop_lib::commands::Click;
using kovala_desktop_lib::commands::InputEvent;
using kovala_desktop_lib::commands::Key;
using kovala_desktop_lib::commands::Move;
using Clock = std::chrono::steady_clock;

// Runs one event per iteration and reports the median and 99th percentile in microseconds.
template <class Post>
void measure(benchmark::State& state, Post post) {
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = Clock::now();
        post(micros.size());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
}

void inject(benchmark::State& state, const InputEvent& event) {
    static kovala_desktop_lib::screen::ScreenState screen;
    auto result = kovala_desktop_lib::commands::inject_input(event, screen, nullptr);
    if (!result.ok()) state.SkipWithError(result.error_text().c_str());
}

void BM_InjectMove(benchmark::State& state) {
    measure(state, [&](std::size_t i) { inject(state, Move{(i % 2) ? 0.25 : 0.75, 0.5}); });
}
BENCHMARK(BM_InjectMove)->UseRealTime();

void BM_InjectClick(benchmark::State& state) {
    measure(state, [&](std::size_t i) {
        inject(state, Click{(i % 2) ? 0.25 : 0.75, 0.5, "left"});
    });
}
BENCHMARK(BM_InjectClick)->UseRealTime();

void BM_InjectKeyTap(benchmark::State& state) {
    measure(state, [&](std::size_t) { inject(state, Key{"tap", "KeyA"}); });
}
BENCHMARK(BM_InjectKeyTap)->UseRealTime();

// Reference: one XTest motion and a round trip on a bare connection.
void BM_ReferenceRawXTestMove(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    measure(state, [&](std::size_t i) {
        XTestFakeMotionEvent(display, -1, (i % 2) ? 480 : 1440, 540, CurrentTime);
        XSync(display, False);
    });
    XCloseDisplay(display);
}
BENCHMARK(BM_ReferenceRawXTestMove)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Static, so the server outlives the main thread's input handle, which is released at exit.
    static kovala_test::XvfbServer server(1920, 1080);
    kovala_test::DisplayVariable::set(server.display().c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
