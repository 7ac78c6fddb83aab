// Wall time of a cold 48-tile grid fetched by five threads calling
// GetInetFile, beside the curl command line fetching the same URLs with five
// parallel transfers, at 0 and 20 ms of added server latency; and the peak
// resident size while GetInetFile stores a 15 MiB body (just under the tile cap).
#include <tileosm/Tileosm.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace {

using VelkoraTest::TFaultTileServer;
using VelkoraTest::TTempDir;

constexpr int kGridColumns = 8;
constexpr int kGridRows = 6;
constexpr int kWorkers = 5;
// A typical rendered street tile is 10..30 KB.
constexpr int kTileBytes = 16384;
constexpr long long kLargeBody = 15LL * 1024 * 1024;

TFaultTileServer& Server(int latencyMs) {
    static std::map<int, std::unique_ptr<TFaultTileServer>> servers;
    auto& server = servers[latencyMs];
    if (!server) server = std::make_unique<TFaultTileServer>(TFaultTileServer::TOptions{latencyMs});
    return *server;
}

struct TGrid {
    std::vector<std::string> urls;
    std::vector<std::string> files;
};

TGrid MakeGrid(const TFaultTileServer& server, const TTempDir& folder) {
    TGrid grid;
    for (int x = 0; x < kGridColumns; ++x) {
        for (int y = 0; y < kGridRows; ++y) {
            const std::string tile = "15_" + std::to_string(17000 + x) + "_" + std::to_string(11000 + y);
            grid.urls.push_back(server.Url("blob/" + std::to_string(kTileBytes) + ".png?tile=" + tile));
            grid.files.push_back(folder.File(tile + ".png"));
        }
    }
    return grid;
}

void RemoveFiles(const TGrid& grid) {
    for (const auto& f : grid.files) ::unlink(f.c_str());
}


void BM_GetInetFileGrid(benchmark::State& state) {
    const TFaultTileServer& server = Server(static_cast<int>(state.range(0)));
    TTempDir folder;
    const TGrid grid = MakeGrid(server, folder);
    std::atomic<int> failures{0};
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles(grid);
        state.ResumeTiming();
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < grid.urls.size(); i = next++) {
                    if (!Tileosm::GetInetFile(grid.urls[i], grid.files[i], "", "", "", 0, false, false)) {
                        ++failures;
                    }
                }
            });
        }
        for (auto& w : workers) w.join();
    }
    if (failures > 0) state.SkipWithError("a tile was not stored");
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(grid.urls.size()));
}

// range(1) = 1 asks curl for a new connection per transfer, as every
// GetInetFile call opens its own; 0 lets curl reuse its five connections.
void BM_CurlCliGrid(benchmark::State& state) {
    const TFaultTileServer& server = Server(static_cast<int>(state.range(0)));
    TTempDir folder;
    const TGrid grid = MakeGrid(server, folder);
    const std::string config = folder.File("curl.cfg");
    {
        std::ofstream out(config);
        for (std::size_t i = 0; i < grid.urls.size(); ++i) {
            out << "url = \"" << grid.urls[i] << "\"\noutput = \"" << grid.files[i] << "\"\n";
        }
    }
    std::vector<std::string> command = {"curl", "-s", "--noproxy", "*", "--parallel",
                                        "--parallel-immediate", "--parallel-max",
                                        std::to_string(kWorkers), "-K", config};
    if (state.range(1) != 0) {
        command.push_back("-H");
        command.push_back("Connection: close");
    }
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles(grid);
        state.ResumeTiming();
        failed = failed || VelkoraTest::RunQuietly(command) != 0;
    }
    if (failed) state.SkipWithError("curl failed");
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(grid.urls.size()));
}

// What starting the curl program costs by itself, inside the figure above.
void BM_CurlCliStartup(benchmark::State& state) {
    for (auto _ : state) VelkoraTest::RunQuietly({"curl", "--version"});
}

long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

void BM_LargeBodyPeakRss(benchmark::State& state) {
    const TFaultTileServer& server = Server(0);
    TTempDir folder;
    const std::string url = server.Url("blob/" + std::to_string(kLargeBody) + ".png");
    const std::string file = folder.File("large.png");
    long worstAbove = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(file.c_str());
        // Resets the peak (VmHWM) to the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long baseline = StatusKib("VmRSS");
        state.ResumeTiming();
        failed = failed || !Tileosm::GetInetFile(url, file, "", "", "", 0, false, false);
        state.PauseTiming();
        worstAbove = std::max(worstAbove, StatusKib("VmHWM") - baseline);
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("the large body was not stored");
    state.counters["peak_above_baseline_KiB"] = static_cast<double>(worstAbove);
    state.SetBytesProcessed(state.iterations() * kLargeBody);
}

void BM_CurlCliLargeBody(benchmark::State& state) {
    const TFaultTileServer& server = Server(0);
    TTempDir folder;
    const std::string url = server.Url("blob/" + std::to_string(kLargeBody) + ".png");
    bool failed = false;
    for (auto _ : state) {
        failed = failed || VelkoraTest::RunQuietly({"curl", "-s", "--noproxy", "*", "-o", folder.File("large.png"), url}) != 0;
    }
    if (failed) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kLargeBody);
}

BENCHMARK(BM_GetInetFileGrid)
    ->Arg(0)
    ->Arg(20)
    ->ArgName("latency_ms")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCliGrid)
    ->ArgsProduct({{0, 20}, {0, 1}})
    ->ArgNames({"latency_ms", "fresh_connections"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCliStartup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBodyPeakRss)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCliLargeBody)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
