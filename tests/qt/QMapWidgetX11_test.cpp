// The Qt widget in a real X11 window (Xvfb, the xcb platform): a growth of
// its window shows the map beyond the old edges before Qt has painted the
// new size, and Qt's frame of the new size is not hidden by it afterwards.
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <platform/core/Thread.h>
#include <qt/QMapWidget.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>
#include <tileosm/Tileosm.h>

#include "QtTestSupport.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Velkora::QMapWidget;

// An Xvfb of the program's own, from before the application until the end.
struct TXvfb {
    VelkoraTest::TTempDir dir;
    std::optional<VelkoraTest::TChildProcess> server;
    bool Start() {
        server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                                "-nolisten", "tcp"},
                       dir.File("display"), dir.File("xvfb.err"));
        for (int waited = 0; waited < 15000 && server->Running(); waited += 20) {
            const auto text = VelkoraTest::ReadFile(dir.File("display"));
            if (text && text->find('\n') != std::string::npos) {
                QByteArray display(":");
                display += QByteArray::fromStdString(text->substr(0, text->find('\n')));
                qputenv("DISPLAY", display);
                qputenv("QT_QPA_PLATFORM", "xcb");
                // Qt's accessibility bridge on xcb asks for the session bus,
                // which, with none, it may try to launch; there is none to
                // find here.
                qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkora-test-bus");
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TXvfb& Xvfb() {
    static TXvfb x;
    return x;
}

[[maybe_unused]] testing::Environment* const kQtEnvironment = testing::AddGlobalTestEnvironment(
    new VelkoraTest::TQtEnvironment("qt_widget_x11_test", [] { Xvfb().Start(); }));

using VelkoraTest::Rgb;

// The window's pixels as the X server holds them, read on a connection of
// the test's own while Qt's event loop does not run.
class TServerShot {
public:
    TServerShot(Window w, int width, int height) : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        image_ = XGetImage(display_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    }
    ~TServerShot() {
        if (image_ != nullptr) XDestroyImage(image_);
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    TServerShot(const TServerShot&) = delete;
    TServerShot& operator=(const TServerShot&) = delete;
    bool Valid() const { return image_ != nullptr; }
    QRgb At(int x, int y) const { return QRgb(XGetPixel(image_, x, y)) | 0xFF000000u; }

private:
    Display* display_;
    XImage* image_ = nullptr;
};

TEST(QMapWidgetX11Test, AGrowthShowsTheMapBeyondTheOldEdgesUntilQtsFrameOfTheNewSize) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X server here";
    VelkoraTest::TFaultTileServer server;
    VelkoraTest::TTempDir cache;
    auto widget = std::make_unique<QMapWidget>();
    Velkmap::TVelkMap& map = widget->map();
    map.SiteOSM = server.BaseUrl();
    map.SetCachePath(cache.Path() + "/");
    map.SetShowSet(false);
    // The view's middle on the north-west corner of tile (5, 2) at zoom 3.
    map.zoom = 3;
    map.LAT = -Tileosm::y2lat(2, 3);
    map.LON = Tileosm::x2lon(5, 3);
    widget->resize(300, 200);
    QSignalSpy finished(widget.get(), &QMapWidget::loadFinished);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000)) << "the load did not end";
    // The margin's tiles, then the view settled: the surround is on the server.
    ASSERT_TRUE(VelkoraTest::WaitUntil([&] { return !map.Loading(); }));
    QTest::qWait(500);
    // The tile at the old view's pixel (x, y), its middle at (150, 100).
    const auto tileAt = [](int x, int y) {
        const int gx = 5 * 256 + x - 150;
        const int gy = 2 * 256 + y - 100;
        return Rgb(VelkoraTest::TileColour(3, gx / 256, gy / 256));
    };

    // Grown by 120 × 60 from outside, as a window manager would, Qt not yet
    // told: beyond the old edges, the map that lies there.
    const Window w = Window(widget->winId());
    {
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        XResizeWindow(other, w, 420, 260);
        XSync(other, False);
        XCloseDisplay(other);
    }
    {
        const TServerShot shot(w, 420, 260);
        ASSERT_TRUE(shot.Valid());
        int wrong = 0;
        for (int y = 0; y < 260; y += 5) {
            for (int x = 0; x < 420; x += 5) {
                if (x < 300 && y < 200) continue;
                if (shot.At(x, y) != tileAt(x, y) && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " beyond the old edges";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Once Qt has the new size, its frame shows there, the map's middle
    // kept: nothing of the surround over it.
    ASSERT_TRUE(VelkoraTest::WaitUntil([&] { return widget->width() == 420 && widget->height() == 260; }));
    QTest::qWait(300);
    const QImage picture = widget->grab().toImage();
    const TServerShot shot(w, 420, 260);
    ASSERT_TRUE(shot.Valid());
    int wrong = 0;
    for (int y = 0; y < 260; y += 5) {
        for (int x = 0; x < 420; x += 5) {
            if (shot.At(x, y) != (picture.pixel(x, y) | 0xFF000000u) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << " of the new frame";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shot.At(410, 250), Rgb(VelkoraTest::TileColour(3, 5, 2))) << "the middle kept: south-east of it";
    widget.reset();
    while (Platform::CheckSynchronize(0)) {
    }
}

}  // namespace
