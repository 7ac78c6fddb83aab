// Rendering tiles from the demo's data (Natural Earth, GSHHG water, place
// names), per tile, against the floor of every tile: filling 256 × 256
// pixels with the sea and encoding them. The same sets at 512 pixels ("_2x")
// against the tiles of 256: the dense tile's cost beside the plain one's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <platform/graphics/Bitmap.h>

#include "TileRenderer.h"
#include "WorldAtlas.h"

using namespace TileServer;

namespace {

const TTileRenderer& Renderer() {
    static const std::unique_ptr<TTileRenderer> renderer = LoadWorldAtlas(VELKORA_SOURCE_DIR "/data/world-atlas");
    return *renderer;
}

std::vector<TTileKey> Block(int z, int x0, int x1, int y0, int y1) {
    std::vector<TTileKey> keys;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) keys.push_back({z, x, y});
    return keys;
}

// The keys drawn at `scale` device pixels per tile pixel.
std::vector<TTileKey> AtScale(std::vector<TTileKey> keys, int scale) {
    for (TTileKey& k : keys) k.Scale = scale;
    return keys;
}

// One tile per iteration, round the set, so the time per iteration is the
// mean time per tile of the set.
void RenderSet(benchmark::State& state, const std::vector<TTileKey>& keys) {
    const TTileRenderer& renderer = Renderer();
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = renderer.RenderPng(keys[i]);
        bytes += png.size();
        benchmark::DoNotOptimize(png.data());
        i = (i + 1) % keys.size();
    }
    state.counters["png_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}

// The tiles of a zoom within `radius` tiles of Moscow's centre.
std::vector<TTileKey> AroundMoscow(int z, int radius) {
    const TWorldPoint p = Project({37.6173, 55.7558});
    const int n = 1 << z;
    const int cx = int(p.X * n), cy = int(p.Y * n);
    return Block(z, std::max(0, cx - radius), std::min(n - 1, cx + radius), std::max(0, cy - radius),
                 std::min(n - 1, cy + radius));
}

// Each tile timed alone, round the set: the median and the 99th percentile
// of the single-tile times, besides the mean the loop reports. The zoom's
// labels are placed before timing: that happens once per zoom and server,
// and BM_PlaceLabels shows its cost.
void RenderSetPercentiles(benchmark::State& state, const std::vector<TTileKey>& keys) {
    const TTileRenderer& renderer = Renderer();
    if (renderer.Labels()) benchmark::DoNotOptimize(renderer.Labels()->Placed(keys.front().Z).data());
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string png = renderer.RenderPng(keys[i]);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(png.data());
        i = (i + 1) % keys.size();
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["tiles"] = double(keys.size());
}

// Around Moscow, the demo's first view, at the zooms a user drags through.
void BM_Tile_Zoom2_Moscow(benchmark::State& state) { RenderSetPercentiles(state, AroundMoscow(2, 2)); }
void BM_Tile_Zoom6_Moscow(benchmark::State& state) { RenderSetPercentiles(state, AroundMoscow(6, 3)); }
void BM_Tile_Zoom10_Moscow(benchmark::State& state) { RenderSetPercentiles(state, AroundMoscow(10, 3)); }
void BM_Tile_Zoom12_Moscow(benchmark::State& state) { RenderSetPercentiles(state, AroundMoscow(12, 3)); }
void BM_Tile_Zoom2_Moscow_2x(benchmark::State& state) { RenderSetPercentiles(state, AtScale(AroundMoscow(2, 2), 2)); }
void BM_Tile_Zoom6_Moscow_2x(benchmark::State& state) { RenderSetPercentiles(state, AtScale(AroundMoscow(6, 3), 2)); }
void BM_Tile_Zoom10_Moscow_2x(benchmark::State& state) {
    RenderSetPercentiles(state, AtScale(AroundMoscow(10, 3), 2));
}
void BM_Tile_Zoom12_Moscow_2x(benchmark::State& state) {
    RenderSetPercentiles(state, AtScale(AroundMoscow(12, 3), 2));
}

// Placing one zoom's labels for the whole world, which the zoom's first
// tile pays once.
void BM_PlaceLabels(benchmark::State& state) {
    const TTileRenderer& renderer = Renderer();
    std::unique_ptr<TPlaceLabels> labels;
    for (auto _ : state) {
        state.PauseTiming();
        labels = std::make_unique<TPlaceLabels>(renderer.Labels()->Places(), renderer.Style());
        state.ResumeTiming();
        benchmark::DoNotOptimize(labels->Placed(int(state.range(0))).data());
        state.PauseTiming();
        labels.reset();
        state.ResumeTiming();
    }
}

// The whole world at zoom 2.
void BM_RenderTile_Zoom2_World(benchmark::State& state) { RenderSet(state, Block(2, 0, 3, 0, 3)); }
// Europe at zoom 6: coasts, islands and many borders.
void BM_RenderTile_Zoom6_Europe(benchmark::State& state) { RenderSet(state, Block(6, 30, 37, 17, 22)); }
// The demo's default view: the 30 tiles around Moscow at zoom 10, inland.
void BM_RenderTile_Zoom10_Moscow(benchmark::State& state) { RenderSet(state, Block(10, 616, 621, 317, 321)); }
// The fjords of western Norway at zoom 10, the densest coast of the data.
void BM_RenderTile_Zoom10_Fjords(benchmark::State& state) { RenderSet(state, Block(10, 525, 530, 294, 298)); }
void BM_RenderTile_Zoom2_World_2x(benchmark::State& state) { RenderSet(state, AtScale(Block(2, 0, 3, 0, 3), 2)); }
void BM_RenderTile_Zoom6_Europe_2x(benchmark::State& state) {
    RenderSet(state, AtScale(Block(6, 30, 37, 17, 22), 2));
}
void BM_RenderTile_Zoom10_Moscow_2x(benchmark::State& state) {
    RenderSet(state, AtScale(Block(10, 616, 621, 317, 321), 2));
}
void BM_RenderTile_Zoom10_Fjords_2x(benchmark::State& state) {
    RenderSet(state, AtScale(Block(10, 525, 530, 294, 298), 2));
}

// range(0): the tile's side, 256 or 512.
void BM_EmptyTileEncode(benchmark::State& state) {
    Platform::TBitmap tile(int(state.range(0)), int(state.range(0)));
    for (auto _ : state) {
        tile.Fill(Platform::ColorToPixel(Renderer().Style().Sea));
        const std::string png = tile.EncodePng(Platform::TPngFormat::Palette);
        benchmark::DoNotOptimize(png.data());
    }
}

void BM_LoadWorldAtlas(benchmark::State& state) {
    for (auto _ : state) {
        auto renderer = LoadWorldAtlas(VELKORA_SOURCE_DIR "/data/world-atlas");
        benchmark::DoNotOptimize(renderer.get());
    }
}

}  // namespace

BENCHMARK(BM_RenderTile_Zoom2_World)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom6_Europe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom10_Moscow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom10_Fjords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom2_World_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom6_Europe_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom10_Moscow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile_Zoom10_Fjords_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom2_Moscow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom6_Moscow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom10_Moscow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom12_Moscow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom2_Moscow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom6_Moscow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom10_Moscow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tile_Zoom12_Moscow_2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceLabels)->Arg(2)->Arg(6)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyTileEncode)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorldAtlas)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
