// Tile downloads over HTTP/2 beside HTTP/1.1: a cold non-blocking load of a
// 1920×1080 view from nginx over TLS, offering HTTP/2 or refusing it, with
// a per-request delay of 20 or 100 ms, timed until every visible tile is on
// the picture; the whole grid, the first visible tile, the connections the
// server saw and the process's CPU per tile as counters; beside curl
// fetching the same visible tiles, over HTTP/2 on one connection with up to
// 100 transfers at once, and over HTTP/1.1 on five connections.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <bench/MapBench.h>
#include <platform/core/Files.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/inet/Inet.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Nginx.h>
#include <tests/support/Process.h>
#include <velkmap/Velkmap.h>

namespace {

using namespace VelkoraBench;
using VelkoraTest::THttp2Offer;
using VelkoraTest::TNginx;
using VelkoraTest::TTempDir;
using VelkoraTest::TTestCertificate;

constexpr int kZoom = 10;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double ProcessCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::unique_ptr<Velkmap::TVelkMap> NewMap(const std::string& cache, const std::string& site) {
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SetWidth(kWidth);
    map->SetHeight(kHeight);
    map->SetCachePath(cache + "/");
    map->SiteOSM = site;
    map->zoom = kZoom;
    map->MapResize();
    return map;
}

// The tile set nginx serves: every tile of the default view's grid, as a
// blocking load from the fault tile server stored them, under z/x/y.png.
struct TTileSet {
    TTempDir Root;
    int OffsetX = 0;
    int OffsetY = 0;
    int GridTiles = 0;
    std::vector<TVisibleCell> Visible;
};

const TTileSet& Tiles() {
    static TTileSet* const set = [] {
        auto* s = new TTileSet;
        VelkoraTest::TFaultTileServer server;
        TTempDir cache;
        auto map = NewMap(cache.Path(), server.BaseUrl());
        map->LoadMap(0, 0);
        int tx0 = 1 << 30;
        int ty0 = 1 << 30;
        for (const auto& r : server.Requests()) {
            int z = 0, x = 0, y = 0;
            if (std::sscanf(r.Path.c_str(), "/%d/%d/%d.png", &z, &x, &y) != 3) continue;
            tx0 = std::min(tx0, x);
            ty0 = std::min(ty0, y);
            const std::string folder = s->Root.File(std::to_string(z) + "/" + std::to_string(x));
            Platform::ForceDirectories(folder);
            const auto body = VelkoraTest::ReadFile(
                cache.File(std::to_string(z) + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png"));
            if (body) VelkoraTest::WriteFile(folder + "/" + std::to_string(y) + ".png", *body);
            ++s->GridTiles;
        }
        s->OffsetX = map->OffsetX;
        s->OffsetY = map->OffsetY;
        map.reset();
        Serve();
        s->Visible = VisibleCells(256 + s->OffsetX, 256 + s->OffsetY, kWidth, kHeight, tx0, ty0);
        return s;
    }();
    return *set;
}

std::unique_ptr<TNginx> NewServer(bool http2) {
    TNginx::TOptions options;
    options.Certificate = &Certificate();
    options.Http2 = http2 ? THttp2Offer::Offered : THttp2Offer::Refused;
    options.Root = Tiles().Root.Path();
    return std::make_unique<TNginx>(options);
}

// The path prefix that delays every answer by latency milliseconds.
std::string DelayPrefix(int latencyMs) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "sleep/%.3f", latencyMs / 1000.0);
    return seconds;
}

// When the visible tiles reached the picture (the repaint hook) and when the
// load ended.
struct TWatch {
    Clock::time_point t0;
    TArrivals shown;
    double grid = -1;
    bool ended = false;

    explicit TWatch(const TTileSet& s) : shown(s.Visible, TArrivals::TWhere::View, kZoom) {}
    bool Done() const { return ended && shown.Complete(); }

    void Attach(Velkmap::TVelkMap& map) {
        map.SetOnEndMapLoad([this] {
            grid = Ms(Clock::now() - t0);
            ended = true;
        });
        map.SetRepaintHook([this](Platform::TImage& image) {
            shown.Look(image.Picture().Bitmap(), Ms(Clock::now() - t0));
        });
    }
};

// Cold loads, each from a fresh server, so that no connection is reused, as
// curl's fresh process reuses none. The iteration's time is the time until
// every visible tile is on the picture.
void BM_RequestLoad(benchmark::State& state) {
    const int latency = int(state.range(0));
    const bool http2 = state.range(1) != 0;
    const TTileSet& set = Tiles();
    TSums sums;
    for (auto _ : state) {
        auto server = NewServer(http2);
        TTempDir folder;
        auto map = NewMap(folder.Path(), server->Url(DelayPrefix(latency)));
        map->SetShowSet(false);  // the overlay would hide sampled pixels
        TWatch watch(set);
        watch.Attach(*map);
        Serve();
        const double cpu0 = ProcessCpuMs();
        watch.t0 = Clock::now();
        map->RequestLoad(0, 0);
        if (map->OffsetX != set.OffsetX || map->OffsetY != set.OffsetY) state.SkipWithError("another window");
        const auto deadline = watch.t0 + std::chrono::seconds(30);
        while (!watch.Done() && Clock::now() < deadline) Platform::CheckSynchronize(100);
        const double cpu = ProcessCpuMs() - cpu0;
        if (!watch.Done()) {
            state.SkipWithError("the visible tiles never all showed");
            break;
        }
        state.SetIterationTime(watch.shown.All / 1e3);
        const Velkmap::TLoadStats& stats = map->LastLoadStats();
        if (stats.Failed() != 0 || stats.Downloaded + stats.OutsideWorld != stats.Cells) {
            state.SkipWithError("not every cell was downloaded");
            break;
        }
        sums.Add("first_shown_ms", watch.shown.First);
        sums.Add("grid_ms", watch.grid);
        sums.Add("cpu_per_tile_ms", cpu / std::max(1, stats.Downloaded));
        sums.Add("downloaded", stats.Downloaded);
        map.reset();
        Serve();
        sums.Add("connections", server->ConnectionsUsed());
    }
    sums.Report(state);
    state.counters["visible_tiles"] = double(set.Visible.size());
}

// The same visible tiles fetched by one curl command line from a fresh
// server per iteration: over HTTP/2 up to 100 at once (one connection), over
// HTTP/1.1 five at once on five connections.
void BM_CurlVisible(benchmark::State& state) {
    const int latency = int(state.range(0));
    const bool http2 = state.range(1) != 0;
    const TTileSet& set = Tiles();
    bool failed = false;
    double connections = 0;
    for (auto _ : state) {
        auto server = NewServer(http2);
        TTempDir out;
        const std::string config = out.File("curl.cfg");
        {
            std::ofstream cfg(config);
            for (std::size_t i = 0; i < set.Visible.size(); ++i) {
                const TVisibleCell& v = set.Visible[i];
                cfg << "url = \""
                    << server->Url(DelayPrefix(latency) + "/" + std::to_string(kZoom) + "/" +
                                   std::to_string(v.TileX) + "/" + std::to_string(v.TileY) + ".png")
                    << "\"\noutput = \"" << out.File(std::to_string(i) + ".png") << "\"\n";
            }
        }
        // Over HTTP/2 curl waits for the first connection and multiplexes on
        // it; --parallel-immediate would open a connection per transfer.
        std::vector<std::string> command = {"curl", "-s", "-f", "--noproxy", "*", "--cacert",
                                            Certificate().CertFile(), "--parallel", "--parallel-max"};
        if (http2) {
            command.insert(command.end(), {"100", "--http2"});
        } else {
            command.insert(command.end(), {"5", "--http1.1", "--parallel-immediate"});
        }
        command.insert(command.end(), {"-K", config});
        const auto t0 = Clock::now();
        failed = failed || VelkoraTest::RunQuietly(command) != 0;
        state.SetIterationTime(Ms(Clock::now() - t0) / 1e3);
        connections += server->ConnectionsUsed();
    }
    if (failed) state.SkipWithError("curl failed");
    state.counters["connections"] = connections / double(state.iterations());
    state.counters["visible_tiles"] = double(set.Visible.size());
}

// The cost of starting curl at all, to read the curl figures with.
void BM_CurlStartup(benchmark::State& state) {
    for (auto _ : state) VelkoraTest::RunQuietly({"curl", "--version"});
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"latency_ms", "http2"});
    for (int latency : {20, 100}) {
        for (int http2 : {1, 0}) b->Args({latency, http2});
    }
}

}  // namespace

BENCHMARK(BM_RequestLoad)->Apply(Args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlVisible)->Apply(Args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

BENCHMARK_MAIN();
