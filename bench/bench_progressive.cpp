// The non-blocking load as a user sees it: how soon the first visible tile
// and all visible tiles are on the picture and the whole grid is in the map
// layer, for cold caches at 0, 20 and 50 ms server latency over http and
// https, beside curl fetching the same visible tiles on five reused
// connections and beside the blocking LoadMap; the main thread's CPU share
// during such a load; and the longest turn of the main thread's loop during
// a zoom and a drag over cached tiles.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <bench/MapBench.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/inet/Inet.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>
#include <velkmap/Velkmap.h>

namespace {

using namespace VelkoraBench;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TTempDir;
using VelkoraTest::TTestCertificate;

constexpr int kZoom = 10;

double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

int HeightFor(int width) { return width == 1920 ? 1080 : 200; }

std::unique_ptr<TFaultTileServer> NewServer(int latencyMs, bool https) {
    TFaultTileServer::TOptions options{latencyMs};
    if (https) options.Certificate = &Certificate();
    return std::make_unique<TFaultTileServer>(options);
}

std::unique_ptr<Velkmap::TVelkMap> NewMap(int width, const std::string& cache, const std::string& site) {
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SetWidth(width);
    map->SetHeight(HeightFor(width));
    map->SetCachePath(cache + "/");
    map->SiteOSM = site;
    map->zoom = kZoom;
    map->MapResize();
    return map;
}

// Where the default view's grid lies: its first tile comes from the
// requests a blocking load made, the window from the offsets it left.
struct TGeometry {
    int tx0 = 0;
    int ty0 = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    std::vector<TVisibleCell> Visible;
};

const TGeometry& Geometry(int width) {
    static std::map<int, TGeometry> known;
    auto found = known.find(width);
    if (found != known.end()) return found->second;
    TGeometry g;
    {
        TFaultTileServer server;
        TTempDir folder;
        auto map = NewMap(width, folder.Path(), server.BaseUrl());
        map->LoadMap(0, 0);
        g.tx0 = g.ty0 = 1 << 30;
        for (const auto& r : server.Requests()) {
            int z = 0;
            int x = 0;
            int y = 0;
            if (std::sscanf(r.Path.c_str(), "/%d/%d/%d.png", &z, &x, &y) == 3) {
                g.tx0 = std::min(g.tx0, x);
                g.ty0 = std::min(g.ty0, y);
            }
        }
        g.OffsetX = map->OffsetX;
        g.OffsetY = map->OffsetY;
        map.reset();
        Serve();
    }
    g.Visible = VisibleCells(256 + g.OffsetX, 256 + g.OffsetY, width, HeightFor(width), g.tx0, g.ty0);
    return known.emplace(width, std::move(g)).first->second;
}

// Watches one load: a visible tile counts as in the layer when the load
// event that follows its drawing finds it there, and as shown when a
// composing pass has put it on the picture (the repaint hook).
struct TWatch {
    Clock::time_point t0;
    TArrivals inLayer;
    TArrivals shown;
    double grid = -1;
    bool ended = false;

    explicit TWatch(const TGeometry& geometry)
        : inLayer(geometry.Visible, TArrivals::TWhere::Layer, kZoom),
          shown(geometry.Visible, TArrivals::TWhere::View, kZoom) {}

    bool Done() const { return ended && shown.Complete(); }

    void Attach(Velkmap::TVelkMap& map) {
        map.SetOnMapLoad([this, &map](int) {
            const double t = Ms(Clock::now() - t0);
            auto& layer = const_cast<Velkmap::TLayer&>(map.MapLayer());
            Platform::TCanvasLock lock(layer.Canvas());
            inLayer.Look(layer.Picture().Bitmap(), t);
        });
        map.SetOnEndMapLoad([this] {
            grid = Ms(Clock::now() - t0);
            ended = true;
        });
        map.SetRepaintHook([this](Platform::TImage& image) {
            shown.Look(image.Picture().Bitmap(), Ms(Clock::now() - t0));
        });
    }
};

// One cold progressive load into a fresh cache folder and a fresh control,
// timed from the RequestLoad call until the last visible tile is on the
// picture and the load has ended; false when it did not get there.
bool ProgressiveLoad(benchmark::State& state, const TGeometry& g, int width, const TFaultTileServer& server,
                     TSums& sums, bool timed = true) {
    TTempDir folder;
    auto map = NewMap(width, folder.Path(), server.BaseUrl());
    map->SetShowSet(false);  // the overlay would hide sampled pixels
    TWatch watch(g);
    watch.Attach(*map);
    Serve();
    const double cpu0 = ThreadCpuMs();
    watch.t0 = Clock::now();
    map->RequestLoad(0, 0);
    const double requestMs = Ms(Clock::now() - watch.t0);
    if (map->OffsetX != g.OffsetX || map->OffsetY != g.OffsetY) state.SkipWithError("another window");
    const auto deadline = watch.t0 + std::chrono::seconds(30);
    // The main thread's CPU split by what its turns ran: a composing pass
    // (perhaps with load events) or load events alone.
    const double cpuRequest = ThreadCpuMs() - cpu0;
    double cpuPassTurns = 0;
    double cpuEventTurns = 0;
    int passes = 0;
    while (!watch.Done() && Clock::now() < deadline) {
        const int repaints = map->RepaintCount();
        const double c0 = ThreadCpuMs();
        if (!Platform::CheckSynchronize(100)) continue;
        const double used = ThreadCpuMs() - c0;
        if (map->RepaintCount() != repaints) {
            cpuPassTurns += used;
            passes += map->RepaintCount() - repaints;
        } else {
            cpuEventTurns += used;
        }
    }
    const double wall = Ms(Clock::now() - watch.t0);
    const double cpu = ThreadCpuMs() - cpu0;
    if (!watch.Done()) {
        state.SkipWithError("the visible tiles never all showed");
        return false;
    }
    if (timed) state.SetIterationTime(watch.shown.All / 1e3);
    sums.Add("first_shown_ms", watch.shown.First);
    sums.Add("first_layer_ms", watch.inLayer.First);
    sums.Add("all_layer_ms", watch.inLayer.All);
    sums.Add("grid_ms", watch.grid);
    sums.Add("request_ms", requestMs);
    sums.Add("main_cpu_ms", cpu);
    sums.Add("main_cpu_pct", 100 * cpu / wall);
    sums.Add("cpu_request_ms", cpuRequest);
    sums.Add("cpu_pass_turns_ms", cpuPassTurns);
    sums.Add("cpu_event_turns_ms", cpuEventTurns);
    sums.Add("passes", passes);
    // What a pass costs on this thread once nothing else runs, to read the
    // passes' share with.
    const double p0 = ThreadCpuMs();
    for (int i = 0; i < 10; ++i) map->Prepare();
    sums.Add("idle_pass_ms", (ThreadCpuMs() - p0) / 10);
    const Velkmap::TLoadStats& stats = map->LastLoadStats();
    if (stats.Failed() != 0 || stats.Downloaded + stats.OutsideWorld != stats.Cells) {
        state.SkipWithError("not every cell was downloaded");
    }
    map.reset();
    Serve();
    return true;
}

// Cold loads from a fresh server per iteration, so that no connection of an
// earlier iteration is reused, as curl's fresh process reuses none.
void BM_RequestLoad(benchmark::State& state) {
    const int width = int(state.range(0));
    const bool https = state.range(2) != 0;
    if (https) Certificate();
    const TGeometry& g = Geometry(width);
    TSums sums;
    for (auto _ : state) {
        auto server = NewServer(int(state.range(1)), https);
        if (!ProgressiveLoad(state, g, width, *server, sums)) break;
    }
    sums.Report(state);
    state.counters["visible_tiles"] = double(g.Visible.size());
}

// The same with one server for the whole run, after a load that left five
// connections open: a viewer that has loaded before. The cache stays cold.
void BM_RequestLoadWarmConnections(benchmark::State& state) {
    const int width = int(state.range(0));
    const bool https = state.range(2) != 0;
    if (https) Certificate();
    const TGeometry& g = Geometry(width);
    auto server = NewServer(int(state.range(1)), https);
    TSums sums;
    {
        TSums untimed;
        ProgressiveLoad(state, g, width, *server, untimed, false);
    }
    for (auto _ : state) {
        if (!ProgressiveLoad(state, g, width, *server, sums)) break;
    }
    sums.Report(state);
    state.counters["connections"] = double(server->Connections().size());
}

// The same visible tiles fetched by one curl command line, five parallel
// transfers that keep their connections, from a fresh server per iteration.
void BM_CurlVisible(benchmark::State& state) {
    const int width = int(state.range(0));
    const int latency = int(state.range(1));
    const bool https = state.range(2) != 0;
    const TGeometry& g = Geometry(width);
    bool failed = false;
    for (auto _ : state) {
        auto server = NewServer(latency, https);
        TTempDir out;
        const std::string config = out.File("curl.cfg");
        {
            std::ofstream cfg(config);
            for (std::size_t i = 0; i < g.Visible.size(); ++i) {
                const TVisibleCell& v = g.Visible[i];
                cfg << "url = \"" << server->TileUrl(kZoom, v.TileX, v.TileY) << "\"\noutput = \""
                    << out.File(std::to_string(i) + ".png") << "\"\n";
            }
        }
        std::vector<std::string> command = {"curl", "-s", "-f", "--noproxy", "*", "--parallel",
                                            "--parallel-immediate", "--parallel-max", "5", "-K", config};
        if (https) command.insert(command.end(), {"--cacert", Certificate().CertFile()});
        const auto t0 = Clock::now();
        failed = failed || VelkoraTest::RunQuietly(command) != 0;
        state.SetIterationTime(Ms(Clock::now() - t0) / 1e3);
    }
    if (failed) state.SkipWithError("curl failed");
    state.counters["visible_tiles"] = double(g.Visible.size());
}

// The blocking load of the same view: everything is there when it returns.
void BM_LoadMap(benchmark::State& state) {
    const int width = int(state.range(0));
    const int latency = int(state.range(1));
    const bool https = state.range(2) != 0;
    if (https) Certificate();
    TSums sums;
    for (auto _ : state) {
        auto server = NewServer(latency, https);
        TTempDir folder;
        auto map = NewMap(width, folder.Path(), server->BaseUrl());
        Serve();
        const double cpu0 = ThreadCpuMs();
        const auto t0 = Clock::now();
        map->LoadMap(0, 0);
        const double wall = Ms(Clock::now() - t0);
        state.SetIterationTime(wall / 1e3);
        sums.Add("main_cpu_pct", 100 * (ThreadCpuMs() - cpu0) / wall);
        if (map->LastLoadStats().Failed() != 0) state.SkipWithError("a tile failed");
        map.reset();
        Serve();
    }
    sums.Report(state);
}

// The cost of starting curl at all, to read the curl figures with.
void BM_CurlStartup(benchmark::State& state) {
    for (auto _ : state) VelkoraTest::RunQuietly({"curl", "--version"});
}

// Turns of a main loop that spins on CheckSynchronize(0): each turn's length
// is how long the loop could not answer anything else.
struct TTurns {
    double longest = 0;
    int count = 0;
    std::vector<double> all;
    int Over(double ms) const { return int(std::count_if(all.begin(), all.end(), [ms](double d) { return d > ms; })); }
    void Turn() {
        const auto t = Clock::now();
        Platform::CheckSynchronize(0);
        const double d = Ms(Clock::now() - t);
        longest = std::max(longest, d);
        all.push_back(d);
        ++count;
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Runs the loop until the control's load has ended and nothing is queued.
void TurnUntilLoaded(Velkmap::TVelkMap& map, bool& ended, TTurns& turns) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((!ended || map.Loading() || Platform::HasQueuedForMainThread()) && Clock::now() < deadline) {
        turns.Turn();
    }
}

// A cache folder that holds every tile the zoom and the drag below touch,
// filled once through the control itself from a 0 ms server.
struct TWarmPaths {
    TTempDir folder;
};

constexpr int kDragStep = 16;
constexpr int kDragFolds = 10;

// The drag: the pointer goes left from (1800, 500) in kDragStep-pixel moves
// until the offset has folded exactly kDragFolds times; the callback runs
// after each move with the pointer's x.
template <class F>
void Drag(Velkmap::TVelkMap& map, F afterMove) {
    const Platform::TShiftState left{Platform::ssLeft};
    const int distance = kDragFolds * 256 - map.OffsetX;
    map.MouseDown(Platform::mbLeft, left, 1800, 500);
    for (int moved = kDragStep;; moved += kDragStep) {
        afterMove(1800 - std::min(moved, distance));
        if (moved >= distance) break;
    }
    map.MouseUp(Platform::mbLeft, {}, 1800 - distance, 500);
}

TWarmPaths& WarmPaths() {
    static TWarmPaths* paths = [] {
        auto* p = new TWarmPaths;
        TFaultTileServer server;
        auto map = NewMap(1920, p->folder.Path(), server.BaseUrl());
        map->SetLoadMode(Velkmap::TLoadMode::Progressive);
        bool ended = false;
        map->SetOnEndMapLoad([&] { ended = true; });
        TTurns turns;
        const auto step = [&](auto action) {
            ended = false;
            action();
            TurnUntilLoaded(*map, ended, turns);
        };
        const double lat0 = map->LAT;
        const double lon0 = map->LON;
        step([&] { map->RequestLoad(0, 0); });
        step([&] { map->ZoomIn(); });
        step([&] { map->ZoomOut(); });
        // The drag starts from the default centre, as the measured one does.
        step([&] { map->RequestLoad(lat0, lon0); });
        const Platform::TShiftState leftButton{Platform::ssLeft};
        Drag(*map, [&](int x) {
            ended = true;  // a move within a tile starts no load
            const double lat = map->LAT;
            const double lon = map->LON;
            map->MouseMove(leftButton, x, 500);
            if (lat != map->LAT || lon != map->LON) ended = false;
            TurnUntilLoaded(*map, ended, turns);
        });
        map.reset();
        Serve();
        return p;
    }();
    return *paths;
}

// A control on the warm cache, offline so that a tile missing from it shows
// at once as a failure instead of a download.
std::unique_ptr<Velkmap::TVelkMap> WarmMap(bool& ended) {
    auto map = NewMap(1920, WarmPaths().folder.Path(), "http://127.0.0.1:9");
    map->SetOffline(true);
    map->SetLoadMode(Velkmap::TLoadMode::Progressive);
    map->SetOnEndMapLoad([&ended] { ended = true; });
    return map;
}

// A zoom in (and back out, untimed for the loop) over cached tiles.
void BM_ZoomTurns(benchmark::State& state) {
    bool ended = false;
    auto map = WarmMap(ended);
    TTurns settle;
    map->RequestLoad(0, 0);
    TurnUntilLoaded(*map, ended, settle);
    TTurns turns;
    double longestRequest = 0;
    TSums sums;
    bool missing = false;
    for (auto _ : state) {
        ended = false;
        const auto t0 = Clock::now();
        map->ZoomIn();
        const double request = Ms(Clock::now() - t0);
        longestRequest = std::max(longestRequest, request);
        sums.Add("request_ms", request);
        TurnUntilLoaded(*map, ended, turns);
        state.SetIterationTime(Ms(Clock::now() - t0) / 1e3);
        missing = missing || map->LastLoadStats().OfflineMissing != 0 || !ended;
        ended = false;
        map->ZoomOut();
        TTurns back;
        TurnUntilLoaded(*map, ended, back);
    }
    if (missing) state.SkipWithError("a tile was not cached");
    sums.Report(state);
    state.counters["longest_turn_ms"] = turns.longest;
    state.counters["median_turn_ms"] = Median(turns.all);
    state.counters["turns_over_5ms"] = turns.Over(5);
    state.counters["longest_request_ms"] = longestRequest;
    state.counters["longest_gap_ms"] = std::max(turns.longest, longestRequest);
    map.reset();
    Serve();
}

// A drag over kDragFolds tile folds over cached tiles: each frame is one
// move and the pass it asks for; between frames the loop turns until 8 ms
// after the frame began (a 125 Hz pointer).
void BM_DragTurns(benchmark::State& state) {
    bool ended = false;
    auto map = WarmMap(ended);
    TTurns settle;
    const double lat0 = map->LAT;
    const double lon0 = map->LON;
    map->RequestLoad(lat0, lon0);
    TurnUntilLoaded(*map, ended, settle);
    TTurns turns;
    std::vector<double> frames;
    std::vector<double> moves;
    std::vector<double> foldMoves;
    int folds = 0;
    const Platform::TShiftState leftButton{Platform::ssLeft};
    for (auto _ : state) {
        const auto start = Clock::now();
        Drag(*map, [&](int x) {
            const auto t0 = Clock::now();
            const double before = map->LON;
            map->MouseMove(leftButton, x, 500);
            const auto t1 = Clock::now();
            map->Prepare();
            const auto t2 = Clock::now();
            moves.push_back(Ms(t1 - t0));
            frames.push_back(Ms(t2 - t0));
            if (map->LON != before) {  // a fold moves the centre
                ++folds;
                foldMoves.push_back(Ms(t1 - t0));
            }
            while (Clock::now() - t0 < std::chrono::milliseconds(8)) turns.Turn();
        });
        ended = !map->Loading();
        TurnUntilLoaded(*map, ended, turns);
        state.SetIterationTime(Ms(Clock::now() - start) / 1e3);
        // Back to the start for the next drag, untimed.
        ended = false;
        map->RequestLoad(lat0, lon0);
        TTurns back;
        TurnUntilLoaded(*map, ended, back);
    }
    state.counters["folds_per_drag"] = double(folds) / double(state.iterations());
    state.counters["longest_turn_ms"] = turns.longest;
    state.counters["median_turn_ms"] = Median(turns.all);
    state.counters["turns_over_5ms"] = turns.Over(5);
    state.counters["turns"] = turns.count;
    state.counters["longest_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["median_frame_ms"] = Median(frames);
    state.counters["longest_fold_move_ms"] =
        foldMoves.empty() ? 0 : *std::max_element(foldMoves.begin(), foldMoves.end());
    state.counters["median_fold_move_ms"] = Median(foldMoves);
    state.counters["median_move_ms"] = Median(moves);
    if (map->LastLoadStats().OfflineMissing != 0) state.SkipWithError("a tile was not cached");
    map.reset();
    Serve();
}

void ColdArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "latency_ms", "https"});
    for (int width : {1920, 400}) {
        for (int latency : {0, 20, 50}) {
            for (int https : {0, 1}) b->Args({width, latency, https});
        }
    }
}

}  // namespace

BENCHMARK(BM_RequestLoad)->Apply(ColdArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RequestLoadWarmConnections)
    ->ArgNames({"width", "latency_ms", "https"})
    ->Args({1920, 0, 1})
    ->Args({400, 0, 1})
    ->Args({1920, 20, 0})
    ->Args({1920, 20, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_CurlVisible)->Apply(ColdArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadMap)->Apply(ColdArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ZoomTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DragTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
