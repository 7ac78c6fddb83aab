// Nanoseconds per call of LatLonToTile, MetersToPixels and y2lat, each beside
// its formula written inline without checks as the reference.
#include <tileosm/Tileosm.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kPoints = 4096;  // a power of two: the index wraps by a mask
constexpr std::uint8_t kZoom = 10;

// Points spread over the world the map control shows, so no call repeats the
// previous one's input and the compiler cannot fold any of them.
struct TInputs {
    std::vector<double> lat, lon, mx, my;
    std::vector<std::int32_t> row;
};

const TInputs& Inputs() {
    static const TInputs inputs = [] {
        TInputs in;
        std::mt19937_64 random(20240611);
        std::uniform_real_distribution<double> lat(-85.0511, 85.0511);
        std::uniform_real_distribution<double> lon(-180.0, 180.0);
        std::uniform_int_distribution<std::int32_t> row(0, (1 << kZoom) - 1);
        for (std::size_t i = 0; i < kPoints; ++i) {
            in.lat.push_back(lat(random));
            in.lon.push_back(lon(random));
            double mx = 0;
            double my = 0;
            Tileosm::LatLonToMeters(in.lat.back(), in.lon.back(), mx, my);
            in.mx.push_back(mx);
            in.my.push_back(my);
            in.row.push_back(row(random));
        }
        return in;
    }();
    return inputs;
}

void BM_LatLonToTile(benchmark::State& state) {
    const TInputs& in = Inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        std::int32_t tx = 0;
        std::int32_t ty = 0;
        Tileosm::LatLonToTile(in.lat[i], in.lon[i], kZoom, tx, ty);
        benchmark::DoNotOptimize(tx);
        benchmark::DoNotOptimize(ty);
        i = (i + 1) & (kPoints - 1);
    }
}
BENCHMARK(BM_LatLonToTile);

void BM_LatLonToTileReference(benchmark::State& state) {
    const TInputs& in = Inputs();
    const double r = Tileosm::kInitialResolution / (1 << kZoom);
    std::size_t i = 0;
    for (auto _ : state) {
        const double mx = in.lon[i] * Tileosm::kOriginShift / 180.0;
        const double my = std::log(std::tan((90.0 + in.lat[i]) * kPi / 360.0)) / (kPi / 180.0) *
                          Tileosm::kOriginShift / 180.0;
        const auto px = static_cast<std::int32_t>(std::nearbyint((mx + Tileosm::kOriginShift) / r));
        const auto py = static_cast<std::int32_t>(std::nearbyint((my + Tileosm::kOriginShift) / r));
        std::int32_t tx = static_cast<std::int32_t>(std::ceil(px / 256.0)) - 1;
        std::int32_t ty = static_cast<std::int32_t>(std::ceil(py / 256.0)) - 1;
        benchmark::DoNotOptimize(tx);
        benchmark::DoNotOptimize(ty);
        i = (i + 1) & (kPoints - 1);
    }
}
BENCHMARK(BM_LatLonToTileReference);

void BM_MetersToPixels(benchmark::State& state) {
    const TInputs& in = Inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        std::int32_t px = 0;
        std::int32_t py = 0;
        Tileosm::MetersToPixels(in.mx[i], in.my[i], kZoom, px, py);
        benchmark::DoNotOptimize(px);
        benchmark::DoNotOptimize(py);
        i = (i + 1) & (kPoints - 1);
    }
}
BENCHMARK(BM_MetersToPixels);

void BM_MetersToPixelsReference(benchmark::State& state) {
    const TInputs& in = Inputs();
    const double r = Tileosm::kInitialResolution / (1 << kZoom);
    std::size_t i = 0;
    for (auto _ : state) {
        auto px = static_cast<std::int32_t>(std::nearbyint((in.mx[i] + Tileosm::kOriginShift) / r));
        auto py = static_cast<std::int32_t>(std::nearbyint((in.my[i] + Tileosm::kOriginShift) / r));
        benchmark::DoNotOptimize(px);
        benchmark::DoNotOptimize(py);
        i = (i + 1) & (kPoints - 1);
    }
}
BENCHMARK(BM_MetersToPixelsReference);

void BM_y2lat(benchmark::State& state) {
    const TInputs& in = Inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        double lat = Tileosm::y2lat(in.row[i], kZoom);
        benchmark::DoNotOptimize(lat);
        i = (i + 1) & (kPoints - 1);
    }
}
BENCHMARK(BM_y2lat);

void BM_y2latReference(benchmark::State& state) {
    const TInputs& in = Inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        double lat =
            std::atan(std::sinh(kPi * (1.0 - 2.0 * in.row[i] / (1 << kZoom)))) * 180.0 / kPi;
        benchmark::DoNotOptimize(lat);
        i = (i + 1) & (kPoints - 1);
    }
}
BENCHMARK(BM_y2latReference);

}  // namespace

BENCHMARK_MAIN();
