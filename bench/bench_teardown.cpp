// How long destroying a map control takes while its five loaders wait for
// tiles that would take a minute to come (their transfers are aborted),
// beside destroying a control whose loaders are idle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <platform/core/Event.h>
#include <platform/core/Thread.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <velkmap/Velkmap.h>

namespace {

using VelkoraTest::TFaultTileServer;
using VelkoraTest::TTempDir;

const TFaultTileServer& Server() {
    static const TFaultTileServer server;
    return server;
}

void Destroy(benchmark::State& state, bool midLoad) {
    for (auto _ : state) {
        TTempDir cache;
        auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
        map->SetWidth(1920);
        map->SetHeight(1080);
        map->SetCachePath(cache.Path() + "/");
        map->MapResize();
        map->SetLoadMode(Velkmap::TLoadMode::Progressive);
        if (midLoad) {
            map->SiteOSM = Server().Url("delay/60000");
            const std::size_t before = Server().Requests().size();
            map->RequestLoad(-55.75578, 37.615149);
            // Every loader waits for its minute-long answer.
            for (int waited = 0; waited < 10000 && Server().Requests().size() < before + 5; ++waited) {
                Platform::Sleep(1);
            }
        }
        const auto start = std::chrono::steady_clock::now();
        map.reset();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        while (Platform::CheckSynchronize(0)) {
        }
    }
}

void BM_DestroyMidLoad(benchmark::State& state) { Destroy(state, true); }
void BM_DestroyIdle(benchmark::State& state) { Destroy(state, false); }

BENCHMARK(BM_DestroyMidLoad)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyIdle)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
