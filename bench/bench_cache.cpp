// The cache as a good citizen costs: a 1920×1080 view whose 77 tiles are all
// stale, drawn at once from the cache and revalidated with 304 answers,
// against a cold load of the same view (both at 20 ms latency), and a sweep
// that removes 100,000 tiles against `find -name '*.png' -delete`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <platform/core/Thread.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>
#include <tileosm/HttpCache.h>
#include <velkmap/TilePipeline.h>
#include <velkmap/Velkmap.h>

namespace {

using Clock = std::chrono::steady_clock;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TTempDir;

void Serve() {
    while (Platform::CheckSynchronize(0)) {
    }
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

TFaultTileServer& Server20ms() {
    static TFaultTileServer server(TFaultTileServer::TOptions{20});
    return server;
}

// Every answer carries an ETag; a request naming it gets 304.
std::string Site() { return Server20ms().Url("etag/v1"); }

std::unique_ptr<Velkmap::TVelkMap> NewMap(const std::string& cache, bool offline = false) {
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SetWidth(1920);
    map->SetHeight(1080);
    map->SetCachePath(cache + "/");
    map->SiteOSM = Site();
    map->SetOffline(offline);
    map->MapResize();
    return map;
}

void ClearFolder(const TTempDir& folder) {
    for (const auto& name : VelkoraTest::FileNames(folder.Path())) ::unlink(folder.File(name).c_str());
}

// A folder filled by one cold load: the view's tiles with their records.
struct TFilledCache {
    TTempDir folder;
    std::vector<std::string> files;
    TFilledCache() {
        auto map = NewMap(folder.Path());
        map->LoadMap(0, 0);
        map.reset();
        Serve();
        for (const auto& name : VelkoraTest::FileNames(folder.Path())) files.push_back(folder.File(name));
    }
};

TFilledCache& Filled() {
    static TFilledCache cache;
    return cache;
}

// Every tile's record expired ten seconds ago, its ETag kept.
void MakeStale(const TFilledCache& cache) {
    for (const auto& f : cache.files) {
        Tileosm::TTileMeta meta = Tileosm::ReadTileMeta(f).value_or(Tileosm::TTileMeta{});
        meta.Expires = std::time(nullptr) - 10;
        Tileosm::WriteTileMeta(f, meta);
    }
}

// Timed from LoadMap to the last revalidation answered; "picture_ms" is
// LoadMap alone, when all 77 stale tiles are on the picture.
void BM_StaleView304(benchmark::State& state) {
    auto& cache = Filled();
    if (cache.files.size() != 77) {
        state.SkipWithError("the cold load did not store 77 tiles");
        return;
    }
    auto map = NewMap(cache.folder.Path());
    double picture = 0;
    std::size_t revalidated = 0;
    for (auto _ : state) {
        MakeStale(cache);
        Server20ms().ClearRequests();
        const auto t0 = Clock::now();
        map->LoadMap(0, 0);
        const auto t1 = Clock::now();
        while (map->PendingRefreshes() > 0) Platform::CheckSynchronize(1);
        const auto t2 = Clock::now();
        state.SetIterationTime(Ms(t0, t2) / 1000);
        picture += Ms(t0, t1);
        for (const auto& r : Server20ms().Requests()) revalidated += r.Header("If-None-Match") ? 1 : 0;
        if (map->LastLoadStats().Revalidating != 77) state.SkipWithError("not every tile was stale");
    }
    state.counters["picture_ms"] = picture / double(state.iterations());
    state.counters["conditional_requests"] = double(revalidated) / double(state.iterations());
    map.reset();
    Serve();
}

// The same view cold: every tile downloaded at 20 ms.
void BM_ColdView(benchmark::State& state) {
    TTempDir folder;
    auto map = NewMap(folder.Path());
    for (auto _ : state) {
        ClearFolder(folder);
        const auto t0 = Clock::now();
        map->LoadMap(0, 0);
        state.SetIterationTime(Ms(t0, Clock::now()) / 1000);
    }
    if (map->LastLoadStats().Downloaded != 77) state.SkipWithError("not 77 downloads");
    map.reset();
    Serve();
}

// The same view warm and fresh, offline: what "on screen at once" means.
void BM_WarmView(benchmark::State& state) {
    auto& cache = Filled();
    auto map = NewMap(cache.folder.Path(), true);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        map->LoadMap(0, 0);
        state.SetIterationTime(Ms(t0, Clock::now()) / 1000);
    }
    map.reset();
    Serve();
}

constexpr int kSweepTiles = 100000;

// 100,000 small tile files at zoom 17, each read a second after the one
// before, so the sweep's order has work to do.
void MakeTiles(const TTempDir& folder) {
    const std::time_t base = std::time(nullptr) - 1000000;
    const std::string body(100, 'x');
    for (int i = 0; i < kSweepTiles; ++i) {
        const std::string path =
            folder.File("17_" + std::to_string(i % 1000) + "_" + std::to_string(i / 1000) + ".png");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        if (::write(fd, body.data(), body.size()) < 0) {
        }
        const timespec times[2] = {{base + i, 0}, {base + i, 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
}

void BM_Evict100k(benchmark::State& state) {
    TTempDir folder;
    std::uint64_t removed = 0;
    for (auto _ : state) {
        MakeTiles(folder);
        const auto t0 = Clock::now();
        // A bound of one byte: every tile goes, oldest first.
        const auto r = Velkmap::EvictCache(folder.Path(), 1);
        state.SetIterationTime(Ms(t0, Clock::now()) / 1000);
        removed += r.Removed;
    }
    state.counters["unlinks"] = double(removed) / double(state.iterations());
    for (const auto& name : VelkoraTest::FileNames(folder.Path())) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png") state.SkipWithError("tiles left");
    }
}

void BM_FindDelete100k(benchmark::State& state) {
    TTempDir folder;
    std::uint64_t removed = 0;
    for (auto _ : state) {
        MakeTiles(folder);
        const std::size_t before = VelkoraTest::FileNames(folder.Path()).size();
        const auto t0 = Clock::now();
        const int rc = VelkoraTest::RunQuietly({"find", folder.Path(), "-name", "*.png", "-delete"});
        state.SetIterationTime(Ms(t0, Clock::now()) / 1000);
        if (rc != 0) state.SkipWithError("find failed");
        state.PauseTiming();
        removed += before - VelkoraTest::FileNames(folder.Path()).size();
        state.ResumeTiming();
    }
    state.counters["unlinks"] = double(removed) / double(state.iterations());
    if (!VelkoraTest::FileNames(folder.Path()).empty()) state.SkipWithError("tiles left");
}

}  // namespace

BENCHMARK(BM_StaleView304)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ColdView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WarmView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Evict100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindDelete100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
