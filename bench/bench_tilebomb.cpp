// A cold 1920×1080 load whose every tile is a decompression bomb (a few KB
// declaring 8192×8192 pixels) beside the same load of normal tiles: time,
// and peak memory above the process's resident size before the load.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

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

long StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

void ColdLoad(benchmark::State& state, const std::string& site) {
    long worstAbove = 0;
    int refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TTempDir cache;
        ::malloc_trim(0);
        // Resets the peak (VmHWM) to the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long baseline = StatusKiB("VmRSS");
        state.ResumeTiming();
        {
            Velkmap::TVelkMap map(nullptr);
            map.SetWidth(1920);
            map.SetHeight(1080);
            map.SiteOSM = site;
            map.SetCachePath(cache.Path() + "/");
            map.MapResize();
            map.LoadMap(0, 0);
            refused = map.LastLoadStats().Refused;
        }
        while (Platform::CheckSynchronize(0)) {
        }
        state.PauseTiming();
        worstAbove = std::max(worstAbove, StatusKiB("VmHWM") - baseline);
        state.ResumeTiming();
    }
    state.counters["peak_above_baseline_KiB"] = static_cast<double>(worstAbove);
    state.counters["refused"] = refused;
}

void BM_ColdLoadNormalTiles(benchmark::State& state) { ColdLoad(state, Server().BaseUrl()); }
void BM_ColdLoadBombTiles(benchmark::State& state) { ColdLoad(state, Server().Url("bomb/8192")); }

BENCHMARK(BM_ColdLoadNormalTiles)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdLoadBombTiles)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
