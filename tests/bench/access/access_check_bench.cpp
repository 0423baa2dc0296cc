// The access check of one call, as the bridge runs it before every handler: from a remote page
// (the web application), from a local page, and a refusal. Each figure is printed beside a
// reference measured in the same run: one lookup of the key in the grant table's sorted map,
// the floor of any check over that table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/build_app_context.h"
#include "framework/access/access_authority.h"
#include "support/recording_reporter.h"

namespace {

using kovala_framework::CallOrigin;

constexpr double kTargetNanoseconds = 200;  // one access check

const kovala_framework::AppContext& context() {
    static const auto built =
        kovala_desktop_lib::build_app_context(kovala_desktop_lib::embedded_page_table());
    return built;
}

void run_check(benchmark::State& state, const char* key, const char* label,
               const CallOrigin& origin, bool expect_allowed) {
    const auto& authority = *context().access_authority;
    if (authority.check(key, label, label, origin).ok() != expect_allowed) {
        state.SkipWithError("the check did not decide as expected");
        return;
    }
    for (auto _ : state) {
        auto result = authority.check(key, label, label, origin);
        benchmark::DoNotOptimize(result);
    }
}

void BM_ReferenceKeyLookup(benchmark::State& state) {
    const auto& allowed = context().access_authority->grants().allowed;
    for (auto _ : state) {
        auto it = allowed.find(std::string_view("inject_input"));
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_ReferenceKeyLookup);

void BM_CheckRemote(benchmark::State& state) {
    run_check(state, "inject_input", "main",
              CallOrigin{false, "https://app.kovala.example/rooms/42?join=1#video"}, true);
}
BENCHMARK(BM_CheckRemote);

void BM_CheckLocal(benchmark::State& state) {
    run_check(state, "plugin:window|show", "meeting-7",
              CallOrigin{true, "kovala://localhost/index.html"}, true);
}
BENCHMARK(BM_CheckLocal);

void BM_CheckRefused(benchmark::State& state) {
    run_check(state, "inject_input", "main", CallOrigin{false, "https://evil.example/"}, false);
}
BENCHMARK(BM_CheckRefused);

using kovala_test::RecordingReporter;

}  // namespace

int main(int argc, char** argv) {
    RecordingReporter reporter;
    reporter.run(&argc, argv);
    const double reference = reporter.nanoseconds_of("BM_ReferenceKeyLookup");
    const std::pair<const char*, const char*> checks[] = {
        {"BM_CheckRemote", "remote page"},
        {"BM_CheckLocal", "local page"},
        {"BM_CheckRefused", "refused call"},
    };
    for (const auto& [name, what] : checks) {
        const double ns = reporter.nanoseconds_of(name);
        if (reference <= 0 || ns <= 0) continue;
        std::printf(
            "access check, %s: %.0f ns = %.2fx the key lookup (%.0f ns), %.2fx the %.0f ns "
            "target\n",
            what, ns, ns / reference, reference, ns / kTargetNanoseconds, kTargetNanoseconds);
    }
    return 0;
}
