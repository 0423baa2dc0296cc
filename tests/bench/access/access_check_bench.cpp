// The access check of one call, as the bridge runs it before every handler. The reference beside
// it is a plain lookup of the key in the same sorted map, the floor of any check.
#include <benchmark/benchmark.h>

#include "config/build_app_context.h"
#include "framework/access/access_authority.h"

namespace {

using kovala_framework::CallOrigin;

const kovala_framework::AppContext& context() {
    static const auto built =
        kovala_desktop_lib::build_app_context(kovala_desktop_lib::embedded_page_table());
    return built;
}

void BM_CheckRemote(benchmark::State& state) {
    const auto& authority = *context().access_authority;
    const CallOrigin origin{false, "https://app.kovala.example/rooms/42?join=1#video"};
    for (auto _ : state) {
        auto result = authority.check("inject_input", "main", "main", origin);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckRemote);

void BM_CheckLocal(benchmark::State& state) {
    const auto& authority = *context().access_authority;
    const CallOrigin origin{true, "kovala://localhost/index.html"};
    for (auto _ : state) {
        auto result = authority.check("plugin:window|show", "meeting-7", "meeting-7", origin);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckLocal);

void BM_CheckRefused(benchmark::State& state) {
    const auto& authority = *context().access_authority;
    const CallOrigin origin{false, "https://evil.example/"};
    for (auto _ : state) {
        auto result = authority.check("inject_input", "main", "main", origin);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckRefused);

void BM_ReferenceKeyLookup(benchmark::State& state) {
    const auto& allowed = context().access_authority->grants().allowed;
    for (auto _ : state) {
        auto it = allowed.find(std::string_view("inject_input"));
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_ReferenceKeyLookup);

}  // namespace

BENCHMARK_MAIN();
