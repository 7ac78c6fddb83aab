// The map control on a 1920×1080 view: a warm load (every tile cached)
// beside its floor, a cold load from the loopback tile server beside curl
// with five parallel transfers, one composing pass beside memcpy of the
// view, a pass with 1000 markers and 100 polylines beside an empty layer, a
// drag step, and the control's resident memory beside its bitmaps; the same
// at a device pixel ratio of 2 (3840×2160 device pixels, 512-pixel tiles).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <bench/MapBench.h>
#include <platform/core/Event.h>
#include <platform/core/Exceptions.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/PngImage.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

namespace {

using VelkoraBench::Serve;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TTempDir;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A street-map-like tile: a light ground, blocks, roads and a label, stored
// as a palette PNG as tile servers do.
std::string MakeTile(std::mt19937& rng, int side = 256) {
    // Drawn at the side asked for, as a server draws its @2x tiles.
    const int k = side / 256;
    Platform::TBitmap b(side, side);
    b.Fill(Platform::ColorToPixel(Platform::RGB(242, 239, 233)));
    auto& c = b.Canvas();
    std::uniform_int_distribution<int> pos(0, 255);
    c.Pen.Color = Platform::RGB(210, 200, 190);
    c.Brush.Color = Platform::RGB(217, 208, 201);
    for (int i = 0; i < 25; ++i) {
        const int x = pos(rng);
        const int y = pos(rng);
        const int w = 20 + pos(rng) % 30;
        const int h = 15 + pos(rng) % 30;
        c.Rectangle(k * x, k * y, k * (x + w), k * (y + h));
    }
    c.Pen.Color = Platform::clWhite;
    c.Pen.Width = 5 * k;
    for (int i = 0; i < 6; ++i) {
        const int a = pos(rng);
        const int b2 = pos(rng);
        c.MoveTo(k * a, 0);
        c.LineTo(k * b2, side);
        const int d = pos(rng);
        const int e = pos(rng);
        c.MoveTo(0, k * d);
        c.LineTo(side, k * e);
    }
    c.Brush.Style = Platform::bsClear;
    c.Font.PixelsPerInch = 96 * k;
    c.TextOut(40 * k, 120 * k, "Tverskaya");
    // Smoothed text at twice the size can pass 256 colours: then RGBA.
    try {
        return b.EncodePng(Platform::TPngFormat::Palette);
    } catch (const Platform::EGraphicsError&) {
        return b.EncodePng(Platform::TPngFormat::Rgba);
    }
}

struct TTile {
    int x;
    int y;
    std::string Name() const { return "10_" + std::to_string(x) + "_" + std::to_string(y) + ".png"; }
};

// The 11 × 7 tiles that the default view at zoom 10 needs on a 1920×1080
// control: its grid starts at the tile whose corner a load records.
std::vector<TTile> ViewTiles() {
    std::vector<TTile> tiles;
    {
        TTempDir folder;
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(kWidth);
        map.SetHeight(kHeight);
        map.SetCachePath(folder.Path() + "/");
        map.SetOffline(true);
        map.MapResize();
        map.LoadMap(0, 0);
        double mx = 0;
        double my = 0;
        std::int32_t tx0 = 0;
        std::int32_t ty0 = 0;
        // The corner lies on a tile edge, which belongs to the tile before.
        Tileosm::LatLonToMeters(map.FirstLAT, map.FirstLON, mx, my);
        Tileosm::MetersToTile(mx, my, 10, tx0, ty0);
        for (int c = 1; c <= 11; ++c) {
            for (int r = 1; r <= 7; ++r) tiles.push_back({tx0 + c, ty0 + r});
        }
    }
    Serve();
    return tiles;
}

// A cache folder holding every tile of the default view, of 256 pixels or,
// as a source of 512-pixel tiles, of 512 under their @2x names.
struct TWarmCache {
    TTempDir folder;
    std::vector<std::string> files;

    explicit TWarmCache(int side) {
        std::mt19937 rng(7);
        for (const TTile& t : ViewTiles()) {
            const std::string name = side == 256 ? t.Name()
                                                 : "10_" + std::to_string(t.x) + "_" + std::to_string(t.y) + "@2x.png";
            files.push_back(folder.File(name));
            VelkoraTest::WriteFile(files.back(), MakeTile(rng, side));
        }
    }
};

TWarmCache& WarmCache() {
    static TWarmCache cache(256);
    return cache;
}

TWarmCache& WarmCache512() {
    static TWarmCache cache(512);
    return cache;
}

std::unique_ptr<Velkmap::TVelkMap> NewMap(const std::string& cache) {
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SetWidth(kWidth);
    map->SetHeight(kHeight);
    map->SetCachePath(cache + "/");
    map->MapResize();
    return map;
}

void BM_WarmLoadMap(benchmark::State& state) {
    auto& cache = WarmCache();
    auto map = NewMap(cache.folder.Path());
    map->SetOffline(true);
    for (auto _ : state) map->LoadMap(0, 0);
    // A placeholder where a cached tile belongs would make the figure a lie.
    const auto& layer = map->MapLayer().Picture().Bitmap();
    for (int y = 128; y < layer.Height(); y += 256) {
        for (int x = 128; x < layer.Width(); x += 256) {
            if (Platform::PixelToColor(layer.ScanLine(y)[x]) == Platform::RGB(237, 236, 230)) {
                state.SkipWithError("a cached tile was not drawn");
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 77);
    map.reset();
    Serve();
}

// The floor of a warm load: the same files decoded by five threads with no
// control around them, each thread sleeping 1 ms after each tile as an idle
// worker's poll does.
void DecodeFloor(benchmark::State& state, const TWarmCache& cache) {
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 5; ++w) {
            workers.emplace_back([&] {
                Platform::TPngImage image;
                for (std::size_t i = next++; i < cache.files.size(); i = next++) {
                    image.LoadFromFile(cache.files[i]);
                    benchmark::DoNotOptimize(image.Width());
                    Platform::Sleep(1);
                }
            });
        }
        for (auto& w : workers) w.join();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(cache.files.size()));
}

void BM_WarmFloor(benchmark::State& state) { DecodeFloor(state, WarmCache()); }


// A warm load of 512 tiles at a device pixel ratio: at 1 each is decoded
// and halved into its cell; at 2 it is its cell, copied in, nothing scaled.
void WarmLoadMap512(benchmark::State& state, double ratio) {
    auto& cache = WarmCache512();
    auto map = NewMap(cache.folder.Path());
    map->SetOffline(true);
    map->SetTileSize(512);
    map->SetDevicePixelRatio(ratio);
    for (auto _ : state) map->LoadMap(0, 0);
    if (map->LastLoadStats().FromCache != 77) state.SkipWithError("a cached 512 tile was not drawn");
    state.SetItemsProcessed(state.iterations() * 77);
    map.reset();
    Serve();
}

void BM_WarmLoadMap512(benchmark::State& state) { WarmLoadMap512(state, 1); }
// Its floor is BM_WarmFloor512's too.
void BM_WarmLoadMap512At2(benchmark::State& state) { WarmLoadMap512(state, 2); }

// Their floor: the 512 files decoded by five threads, 1 ms poll after each.
void BM_WarmFloor512(benchmark::State& state) { DecodeFloor(state, WarmCache512()); }

TFaultTileServer& Server20ms() {
    static TFaultTileServer server(TFaultTileServer::TOptions{20});
    return server;
}

void ClearFolder(const TTempDir& folder) {
    for (const auto& name : VelkoraTest::FileNames(folder.Path())) ::unlink(folder.File(name).c_str());
}

// A cold load: every one of the 77 tiles downloaded, 20 ms server latency.
void BM_ColdLoadMap(benchmark::State& state) {
    auto& server = Server20ms();
    TTempDir folder;
    auto map = NewMap(folder.Path());
    map->SiteOSM = server.BaseUrl();
    for (auto _ : state) {
        state.PauseTiming();
        ClearFolder(folder);
        state.ResumeTiming();
        map->LoadMap(0, 0);
    }
    if (VelkoraTest::FileNames(folder.Path()).size() != 77) state.SkipWithError("tiles missing");
    map.reset();
    Serve();
}

// The same 77 URLs fetched by curl with five parallel transfers.
void BM_ColdCurl(benchmark::State& state) {
    auto& server = Server20ms();
    TTempDir folder;
    TTempDir out;
    const std::string config = folder.File("curl.cfg");
    {
        std::ofstream cfg(config);
        for (const TTile& t : ViewTiles()) {
            cfg << "url = \"" << server.TileUrl(10, t.x, t.y) << "\"\noutput = \"" << out.File(t.Name())
                << "\"\n";
        }
    }
    const std::vector<std::string> command = {"curl", "-s", "--noproxy", "*", "--parallel",
                                              "--parallel-immediate", "--parallel-max", "5",
                                              "-K", config};
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        ClearFolder(out);
        state.ResumeTiming();
        failed = failed || VelkoraTest::RunQuietly(command) != 0;
    }
    if (failed) state.SkipWithError("curl failed");
}

// One composing pass of the view with no overlay layers, at a device pixel
// ratio (with 512 tiles above 1), without (0) and with (1) the navigation
// overlay.
void Prepare(benchmark::State& state, TWarmCache& cache, int ratio) {
    auto map = NewMap(cache.folder.Path());
    map->SetOffline(true);
    if (ratio > 1) map->SetTileSize(512);
    map->SetDevicePixelRatio(ratio);
    map->LoadMap(0, 0);
    map->SetShowSet(state.range(0) != 0);
    for (auto _ : state) map->Prepare();
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4LL * ratio * ratio);
    map.reset();
    Serve();
}

void BM_Prepare(benchmark::State& state) { Prepare(state, WarmCache(), 1); }

// A memcpy of the view's picture at a device scale (1: 1920×1080, 2:
// 3840×2160).
void MemcpyView(benchmark::State& state, int scale) {
    const std::size_t pixels = std::size_t(kWidth) * kHeight * std::size_t(scale * scale);
    std::vector<std::uint32_t> a(pixels, 0x12345678);
    std::vector<std::uint32_t> b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(pixels) * 4);
}

void BM_MemcpyView(benchmark::State& state) { MemcpyView(state, 1); }
void BM_MemcpyViewAt2(benchmark::State& state) { MemcpyView(state, 2); }

// One composing pass at a device pixel ratio of 2 (3840×2160 device pixels)
// of the view of 512 tiles, without (0) and with (1) the navigation overlay.
void BM_PrepareAt2(benchmark::State& state) { Prepare(state, WarmCache512(), 2); }

// A pass with one overlay layer: empty (range 0), 1000 markers with hints
// (range 1), 100 polylines of 1000 points (range 2), or both (range 3), at
// a device pixel ratio.
void PrepareWithObjects(benchmark::State& state, double ratio) {
    auto& cache = WarmCache();
    auto map = NewMap(cache.folder.Path());
    map->SetOffline(true);
    map->SetDevicePixelRatio(ratio);
    map->LoadMap(0, 0);
    map->SetShowSet(false);
    Velkmap::TLayer* layer = map->AddLayer();
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> markers;
    std::vector<std::unique_ptr<Velkmap::TShapeObject>> shapes;
    std::mt19937 rng(3);
    // Positions over the map layer's area around the default centre.
    std::uniform_real_distribution<double> lat(-56.1, -55.4);
    std::uniform_real_distribution<double> lon(36.9, 38.4);
    if (state.range(0) & 1) {
        for (int i = 0; i < 1000; ++i) {
            auto* m = layer->AddBitmap(lat(rng), lon(rng), "Marker " + std::to_string(i), true, 0, 0);
            m->BitMap->SetSize(16, 16);
            m->BitMap->Fill(Platform::ColorToPixel(Platform::clRed));
            markers.emplace_back(m);
        }
    }
    if (state.range(0) & 2) {
        for (int s = 0; s < 100; ++s) {
            Velkmap::TArrayLatLon points = Velkmap::NewArrayLatLon();
            double la = lat(rng);
            double lo = lon(rng);
            std::normal_distribution<double> step(0, 0.002);
            for (int p = 0; p < 1000; ++p) {
                la = std::clamp(la + step(rng), -56.1, -55.4);
                lo = std::clamp(lo + step(rng), 36.9, 38.4);
                points->push_back({la, lo});
            }
            shapes.emplace_back(layer->AddShape(points, 2, Platform::clBlue, Platform::psSolid));
        }
    }
    Serve();
    for (auto _ : state) map->Prepare();
    state.counters["markers"] = double(markers.size());
    state.counters["polyline_points"] = double(shapes.size() * 1000);
    map.reset();
    Serve();
}

void BM_PrepareWithObjects(benchmark::State& state) { PrepareWithObjects(state, 1); }
// The same objects at ratio 2: lines, dots, markers (enlarged once each) and
// hints' text at 3840×2160 device pixels.
void BM_PrepareWithObjectsAt2(benchmark::State& state) { PrepareWithObjects(state, 2); }

// One drag step within a tile: the mouse move and its redraw request, and
// the same step followed by the pass it requests.
void BM_DragStep(benchmark::State& state) {
    auto& cache = WarmCache();
    auto map = NewMap(cache.folder.Path());
    map->SetOffline(true);
    map->LoadMap(0, 0);
    const bool compose = state.range(0) != 0;
    const Platform::TShiftState left{Platform::ssLeft};
    map->MouseDown(Platform::mbLeft, left, 900, 500);
    int x = 900;
    for (auto _ : state) {
        x = x == 900 ? 880 : 900;  // within one tile: never folds
        map->MouseMove(left, x, 500);
        if (compose) map->Prepare();
    }
    map.reset();
    Serve();
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
    }
    return 0;
}

// Resident memory that one loaded control adds, beside the sum of its
// bitmaps (picture, map layer, images) and its tile memory's cells.
void BM_ControlMemory(benchmark::State& state) {
    auto& cache = WarmCache();
    for (auto _ : state) {
        // Earlier benchmarks' freed memory would otherwise be reused unseen.
        ::malloc_trim(0);
        const long before = ResidentKiB();
        auto map = NewMap(cache.folder.Path());
        map->SetOffline(true);
        map->LoadMap(0, 0);
        const long after = ResidentKiB();
        const double bitmaps = (kWidth * kHeight + (kWidth + 512.0) * (kHeight + 512)) * 4 / 1024 +
                               (256 * 256 + 6 * 18 * 18 + 20 * 9) * 4 / 1024.0;
        // The decoded tiles kept for fallback pixels are bitmaps the control
        // holds too (77 cells of 256 KiB here), counted apart as at ratio 2.
        const double memory = double(map->TileMemory().Bytes()) / 1024;
        state.counters["rss_KiB"] = double(after - before);
        state.counters["bitmaps_KiB"] = bitmaps;
        state.counters["tile_memory_KiB"] = memory;
        state.counters["ratio"] = (after - before) / (bitmaps + memory);
        map.reset();
        Serve();
    }
}

// The same at a device pixel ratio of 2 with 512 tiles: picture and map
// layer of four times the pixels, the device-sized placeholder and empty
// cell, the @2x images; the tile memory holds the 77 decoded cells (1 MiB
// each at this scale), counted apart.
void BM_ControlMemoryAt2(benchmark::State& state) {
    auto& cache = WarmCache512();
    for (auto _ : state) {
        ::malloc_trim(0);
        const long before = ResidentKiB();
        auto map = NewMap(cache.folder.Path());
        map->SetOffline(true);
        map->SetTileSize(512);
        map->SetDevicePixelRatio(2);
        map->LoadMap(0, 0);
        const long after = ResidentKiB();
        const double bitmaps = (4.0 * kWidth * kHeight + 4.0 * (kWidth + 512) * (kHeight + 512)) * 4 / 1024 +
                               (512 * 512 * 2 + 256 * 256 + 6 * 36 * 36 + 40 * 18) * 4 / 1024.0;
        const double memory = double(map->TileMemory().Bytes()) / 1024;
        state.counters["rss_KiB"] = double(after - before);
        state.counters["bitmaps_KiB"] = bitmaps;
        state.counters["tile_memory_KiB"] = memory;
        state.counters["ratio"] = (after - before) / (bitmaps + memory);
        map.reset();
        Serve();
    }
}

}  // namespace

BENCHMARK(BM_WarmLoadMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WarmFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WarmLoadMap512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WarmFloor512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WarmLoadMap512At2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ColdLoadMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ColdCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Prepare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyViewAt2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareAt2)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareWithObjects)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareWithObjectsAt2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlMemory)->Iterations(1);
BENCHMARK(BM_ControlMemoryAt2)->Iterations(1);

BENCHMARK_MAIN();
