// Rendering tiles from the world-atlas data, per tile, against the floor of
// every tile: filling 256 × 256 pixels with the sea and encoding them.
#include <benchmark/benchmark.h>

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

// The whole world at zoom 2.
void BM_RenderTile_Zoom2_World(benchmark::State& state) { RenderSet(state, Block(2, 0, 3, 0, 3)); }
// Europe at zoom 6: coasts, islands and many borders.
void BM_RenderTile_Zoom6_Europe(benchmark::State& state) { RenderSet(state, Block(6, 30, 37, 17, 22)); }
// The demo's default view: the 30 tiles around Moscow at zoom 10, inland.
void BM_RenderTile_Zoom10_Moscow(benchmark::State& state) { RenderSet(state, Block(10, 616, 621, 317, 321)); }
// The fjords of western Norway at zoom 10, the densest coast of the data.
void BM_RenderTile_Zoom10_Fjords(benchmark::State& state) { RenderSet(state, Block(10, 525, 530, 294, 298)); }

void BM_EmptyTileEncode(benchmark::State& state) {
    Platform::TBitmap tile(256, 256);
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
BENCHMARK(BM_EmptyTileEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorldAtlas)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
