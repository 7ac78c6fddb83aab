// QMapWidget's paint of a 1920×1080 picture into an image of the screen's
// format, against a memcpy of the picture's bytes: the picture is read in
// place, so a paint should cost about one pass over its pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <platform/core/Thread.h>
#include <qt/QMapWidget.h>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

// The application and the widget live until the program's end, the widget
// going first.
Velkora::QMapWidget& Widget() {
    static int argc = 1;
    static char name[] = "bench_qt";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QApplication> app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    static const std::unique_ptr<Velkora::QMapWidget> widget = [] {
        auto w = std::make_unique<Velkora::QMapWidget>();
        w->map().SetOffline(true);
        w->map().SetShowSet(false);
        w->resize(kW, kH);
        w->reload();
        while (w->map().Loading()) Platform::CheckSynchronize(5);
        while (Platform::CheckSynchronize(0)) {
        }
        return w;
    }();
    return *widget;
}

// The widget's paintEvent through QWidget::render into an RGB32 image, the
// format of the offscreen and X11 backing stores.
void BM_WidgetPaint_1920x1080(benchmark::State& state) {
    Velkora::QMapWidget& w = Widget();
    QImage target(kW, kH, QImage::Format_RGB32);
    for (auto _ : state) {
        w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_WidgetPaint_1920x1080);

void BM_Memcpy_1920x1080(benchmark::State& state) {
    std::vector<std::uint32_t> from(std::size_t(kW) * kH, 0xFF336699u);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_Memcpy_1920x1080);

}  // namespace

BENCHMARK_MAIN();
