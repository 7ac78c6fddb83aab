// QMapWidget's paint of a 1920×1080 picture into an image of the screen's
// format, against a memcpy of the picture's bytes: the picture is read in
// place, so a paint should cost about one pass over its pixels. The same at
// device pixel ratio 2 (a 3840×2160 picture, shown 1:1) and 1.5 (the same
// picture reduced smoothly into 2880×1620), against a memcpy of 3840×2160.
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

// The application and the widgets live until the program's end, the
// widgets going first.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_qt";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QApplication> app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// A loaded 1920×1080 widget whose control draws at the ratio (the widget is
// never shown, so nothing sets it from a screen).
std::unique_ptr<Velkora::QMapWidget> LoadedWidget(double ratio) {
    Application();
    auto w = std::make_unique<Velkora::QMapWidget>();
    w->map().SetOffline(true);
    w->map().SetShowSet(false);
    w->map().SetDevicePixelRatio(ratio);
    w->resize(kW, kH);
    w->reload();
    while (w->map().Loading()) Platform::CheckSynchronize(5);
    while (Platform::CheckSynchronize(0)) {
    }
    return w;
}

Velkora::QMapWidget& Widget() {
    static const std::unique_ptr<Velkora::QMapWidget> widget = LoadedWidget(1);
    return *widget;
}

Velkora::QMapWidget& Widget2x() {
    static const std::unique_ptr<Velkora::QMapWidget> widget = LoadedWidget(2);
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

// Into the backing store of a screen of ratio r: an image of r times the
// pixels each way, which QPainter scales by r.
void WidgetPaintAt(benchmark::State& state, double ratio) {
    Velkora::QMapWidget& w = Widget2x();
    w.map().SetDevicePixelRatio(ratio);
    QImage target(int(kW * ratio), int(kH * ratio), QImage::Format_RGB32);
    target.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(2 * kW) * (2 * kH) * 4);
}

void BM_WidgetPaint_1920x1080_Ratio2(benchmark::State& state) { WidgetPaintAt(state, 2); }
BENCHMARK(BM_WidgetPaint_1920x1080_Ratio2);

void BM_WidgetPaint_1920x1080_Ratio1_5(benchmark::State& state) { WidgetPaintAt(state, 1.5); }
BENCHMARK(BM_WidgetPaint_1920x1080_Ratio1_5);

void Memcpy(benchmark::State& state, int w, int h) {
    std::vector<std::uint32_t> from(std::size_t(w) * h, 0xFF336699u);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
}

void BM_Memcpy_1920x1080(benchmark::State& state) { Memcpy(state, kW, kH); }
BENCHMARK(BM_Memcpy_1920x1080);

void BM_Memcpy_3840x2160(benchmark::State& state) { Memcpy(state, 2 * kW, 2 * kH); }
BENCHMARK(BM_Memcpy_3840x2160);

}  // namespace

BENCHMARK_MAIN();
