// Motion frames of a 1920×1080 control: one pass of an eased zoom and one of
// a glide, each beside a memcpy of the view; the longest pass is a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Offline: every cell is the empty tile at once, no network in the figures;
// composing costs the same whatever the pixels.
std::unique_ptr<Velkmap::TVelkMap> NewMap(double& now) {
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SetWidth(kWidth);
    map->SetHeight(kHeight);
    map->MapResize();
    map->SetOffline(true);
    map->SetShowSet(true);
    map->SetLoadMode(Velkmap::TLoadMode::Progressive);
    map->SetMotionClock([&now] { return now; });
    map->zoom = 10;
    map->RequestLoad(-55.75578, 37.615149);
    for (int i = 0; i < 2000 && map->Loading(); ++i) Platform::CheckSynchronize(1);
    map->Prepare();
    return map;
}

void Serve() {
    while (Platform::CheckSynchronize(0)) {
    }
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Passes at times through the zoom's quarter second; a new zoom (in, then
// out) every 15 passes, so every pass is a transition frame.
void BM_ZoomFrame(benchmark::State& state) {
    double now = 0;
    auto map = NewMap(now);
    map->SetZoomAnimation(Velkmap::TZoomAnimation::Eased);
    map->Prepare();
    double longest = 0;
    int pass = 0;
    int direction = 1;
    for (auto _ : state) {
        if (pass % 15 == 0) {
            state.PauseTiming();
            now += 1000;
            map->Prepare();
            map->ZoomAbout(700, 400, direction);
            direction = -direction;
            state.ResumeTiming();
        }
        now += 16;
        const auto t0 = std::chrono::steady_clock::now();
        map->Prepare();
        longest = std::max(longest, Ms(std::chrono::steady_clock::now() - t0));
        ++pass;
    }
    state.counters["longest_ms"] = longest;
    map.reset();
    Serve();
}

// Passes of a glide released at 3000 px/s: each moves the view (folding
// tiles into new grids now and then) and composes it.
void BM_GlideFrame(benchmark::State& state) {
    double now = 0;
    auto map = NewMap(now);
    map->SetKineticPan(Velkmap::TKineticPan::Glide);
    double longest = 0;
    int pass = 0;
    for (auto _ : state) {
        if (pass % 15 == 0) {
            state.PauseTiming();
            const Platform::TShiftState left{Platform::ssLeft};
            map->MouseDown(Platform::TMouseButton::mbLeft, left, 1500, 500);
            for (int i = 1; i <= 8; ++i) {
                now += 10;
                map->MouseMove(left, 1500 - 30 * i, 500);
            }
            map->MouseUp(Platform::TMouseButton::mbLeft, {}, 1260, 500);
            state.ResumeTiming();
        }
        now += 16;
        const auto t0 = std::chrono::steady_clock::now();
        map->Prepare();
        longest = std::max(longest, Ms(std::chrono::steady_clock::now() - t0));
        ++pass;
    }
    state.counters["longest_ms"] = longest;
    map.reset();
    Serve();
}

void BM_MotionMemcpy(benchmark::State& state) {
    std::vector<std::uint32_t> a(std::size_t(kWidth) * kHeight, 0x12345678);
    std::vector<std::uint32_t> b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlideFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionMemcpy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
