// The Qt widget on a screen of device pixel ratio 2 (the offscreen platform
// scaled by QT_SCALE_FACTOR, which must be set before the application is
// made, hence a program of its own): the control works in logical pixels,
// the screen shows its picture at twice the size, and the pointer reaches
// the control at its logical position.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <platform/core/Thread.h>
#include <qt/QMapWidget.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tileosm/Tileosm.h>

#include "QtTestSupport.h"

namespace {

using Velkora::QMapWidget;

constexpr int kRatio = 2;

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new VelkoraTest::TQtEnvironment("qt_widget_hidpi_test", [] {
        qputenv("QT_SCALE_FACTOR", QByteArray::number(kRatio));
        // Per-screen factors would multiply with the one above.
        qunsetenv("QT_SCREEN_SCALE_FACTORS");
    }));

using VelkoraTest::Rgb;
using VelkoraTest::WaitUntil;

class QMapWidgetHiDpiTest : public testing::Test {
protected:
    // A 512 × 512 logical view at zoom 3 centred on the north-west corner of
    // tile (5, 2): on screen, the four tiles around the middle fill the
    // quarters of 1024 × 1024 device pixels.
    void SetUp() override {
        widget_ = std::make_unique<QMapWidget>();
        Velkmap::TVelkMap& map = widget_->map();
        map.SiteOSM = server_.BaseUrl();
        map.SetCachePath(cache_.Path() + "/");
        map.SetShowSet(false);
        CentreOn(3, 5, 2);
        widget_->resize(512, 512);
    }
    void TearDown() override {
        widget_.reset();
        while (Platform::CheckSynchronize(0)) {
        }
    }
    // Centres the view on the north-west corner of tile (x, y) at zoom z.
    void CentreOn(int z, int x, int y) {
        z_ = z;
        x_ = x;
        y_ = y;
        widget_->map().zoom = z;
        widget_->map().LAT = -Tileosm::y2lat(y, z);
        widget_->map().LON = Tileosm::x2lon(x, z);
    }
    // The tile (dx, dy) away from the one south-east of the middle.
    QRgb Tile(int dx, int dy) const { return Rgb(VelkoraTest::TileColour(z_, x_ + dx, y_ + dy)); }
    void ShowAndLoad() {
        QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
        widget_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
        // Without the scaling every check below would be about ratio 1.
        ASSERT_EQ(widget_->screen()->devicePixelRatio(), kRatio);
        ASSERT_EQ(widget_->devicePixelRatio(), kRatio);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000)) << "the load did not end";
        ASSERT_TRUE(WaitUntil([&] { return QuartersShown(0, 0); }))
            << "the loaded tiles did not all reach the screen";
    }
    // The four tiles around the view's middle, shifted by (dx, dy) device
    // pixels, each sampled in its quarter well away from the smoothed edges.
    bool QuartersShown(int dx, int dy) const {
        const QImage img = Grab();
        auto at = [&](int x, int y) { return img.pixel(x + dx, y + dy) | 0xFF000000u; };
        return at(256, 256) == Tile(-1, -1) && at(768, 256) == Tile(0, -1) && at(256, 768) == Tile(-1, 0) &&
               at(768, 768) == Tile(0, 0);
    }
    QImage Grab() const { return widget_->grab().toImage(); }
    static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }
    // The first device x of row y (or y of column x) that shows colour c.
    static int FirstInRow(const QImage& img, int y, QRgb c) {
        for (int x = 0; x < img.width(); ++x) {
            if (At(img, x, y) == c) return x;
        }
        return -1;
    }
    static int FirstInColumn(const QImage& img, int x, QRgb c) {
        for (int y = 0; y < img.height(); ++y) {
            if (At(img, x, y) == c) return y;
        }
        return -1;
    }
    // Through the window system, as a real pointer comes: Qt turns the
    // position into device pixels and back before the widget sees it.
    QWindow* Window() const { return widget_->windowHandle(); }

    int z_ = 0;
    int x_ = 0;
    int y_ = 0;
    VelkoraTest::TFaultTileServer server_;
    VelkoraTest::TTempDir cache_;
    std::unique_ptr<QMapWidget> widget_;
};

TEST_F(QMapWidgetHiDpiTest, TheControlsPictureIsInLogicalPixelsAndTheGrabInDevicePixels) {
    ShowAndLoad();
    // The first size is the one shown; the others come by resizes, an odd
    // one among them.
    const QSize sizes[] = {{512, 512}, {301, 217}, {700, 300}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        if (widget_->size() != size) {
            QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
            widget_->resize(size);
            ASSERT_TRUE(finished.wait(10000));
        }
        EXPECT_EQ(widget_->map().Width(), size.width());
        EXPECT_EQ(widget_->map().Height(), size.height());
        EXPECT_EQ(widget_->map().Picture().Width(), size.width());
        EXPECT_EQ(widget_->map().Picture().Height(), size.height());
        const QPixmap grab = widget_->grab();
        EXPECT_EQ(grab.devicePixelRatio(), kRatio);
        EXPECT_EQ(grab.size(), size * kRatio);
    }
}

TEST_F(QMapWidgetHiDpiTest, EachTileFillsItsCellAtTwiceItsSize) {
    ShowAndLoad();
    const QImage img = Grab();
    ASSERT_EQ(img.size(), QSize(1024, 1024));
    // Corners: the picture covers the whole screen area, neither shifted nor
    // left at its logical size in the top-left quarter.
    EXPECT_EQ(At(img, 2, 2), Tile(-1, -1));
    EXPECT_EQ(At(img, 1021, 2), Tile(0, -1));
    EXPECT_EQ(At(img, 2, 1021), Tile(-1, 0));
    EXPECT_EQ(At(img, 1021, 1021), Tile(0, 0));
    // The tile corner lies at device pixel 512 on both axes: a few pixels
    // either side of it are already the neighbouring tiles.
    EXPECT_EQ(At(img, 508, 508), Tile(-1, -1));
    EXPECT_EQ(At(img, 516, 508), Tile(0, -1));
    EXPECT_EQ(At(img, 508, 516), Tile(-1, 0));
    EXPECT_EQ(At(img, 516, 516), Tile(0, 0));
    // To the device pixel, give or take the one the smoothing blends: a
    // logical pixel off would be two.
    EXPECT_EQ(FirstInRow(img, 256, Tile(-1, -1)), 0);
    EXPECT_NEAR(FirstInRow(img, 256, Tile(0, -1)), 512, 1);
    EXPECT_NEAR(FirstInColumn(img, 256, Tile(-1, 0)), 512, 1);
}

TEST_F(QMapWidgetHiDpiTest, TheScalingIsSmoothAcrossATileEdge) {
    // At zoom 3 neighbouring tiles differ by one step of red, too little to
    // show a blend; at zoom 9 the tiles either side of x = 256 are red 255
    // and red 0.
    CentreOn(9, 256, 200);
    ShowAndLoad();
    const QRgb west = Tile(-1, -1);
    const QRgb east = Tile(0, -1);
    ASSERT_EQ(qRed(west), 255);
    ASSERT_EQ(qRed(east), 0);
    const QImage img = Grab();
    // Scaled in blocks, row 256 would jump from one tile's colour to the
    // next at device pixel 512; scaled smoothly, the pixels at the edge
    // blend the two, and only those.
    int blended = 0;
    for (int x = 504; x <= 520; ++x) {
        const QRgb c = At(img, x, 256);
        if (c == west || c == east) continue;
        EXPECT_GE(x, 510) << "blend far from the edge";
        EXPECT_LE(x, 513) << "blend far from the edge";
        EXPECT_EQ(qGreen(c), qGreen(west)) << "x " << x;
        EXPECT_EQ(qBlue(c), qBlue(west)) << "x " << x;
        ++blended;
    }
    EXPECT_GT(blended, 0) << "the edge between two tiles is sharp: the picture was not scaled smoothly";
}

TEST_F(QMapWidgetHiDpiTest, ThePointerReachesTheControlAtItsLogicalPosition) {
    ShowAndLoad();
    QSignalSpy position(widget_.get(), &QMapWidget::positionChanged);
    // Read as device pixels, each of these would lie twice as far from the
    // top-left corner, past the view's edge.
    const QPoint points[] = {{100, 400}, {383, 129}, {511, 0}};
    for (const QPoint& p : points) {
        SCOPED_TRACE(testing::Message() << p.x() << ", " << p.y());
        const qsizetype before = position.count();
        QTest::mouseMove(Window(), p);
        ASSERT_GT(position.count(), before);
        double lat = 0;
        double lon = 0;
        ASSERT_TRUE(widget_->map().ViewToLatLon(p.x(), p.y(), lat, lon));
        EXPECT_DOUBLE_EQ(position.last().at(0).toDouble(), -lat);
        EXPECT_DOUBLE_EQ(position.last().at(1).toDouble(), lon);
    }
}

TEST_F(QMapWidgetHiDpiTest, ADragOfNLogicalPixelsMovesThePictureByTwiceNDevicePixels) {
    ShowAndLoad();
    const QImage before = Grab();
    const int column = FirstInRow(before, 256, Tile(0, -1));
    const int row = FirstInColumn(before, 256, Tile(-1, 0));
    ASSERT_GT(column, 400);
    ASSERT_GT(row, 400);
    double lat = 0;
    double lon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(300, 300, lat, lon));

    QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(Window(), QPoint(310, 293));
    QTest::mouseMove(Window(), QPoint(325, 285));
    QTest::mouseMove(Window(), QPoint(337, 279));
    // Held still before letting go: no glide after the drag.
    QTest::qWait(120);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, QPoint(337, 279));

    // 37 logical pixels east and 21 north: 74 and 42 on the screen.
    EXPECT_TRUE(WaitUntil([&] {
        const QImage img = Grab();
        return FirstInRow(img, 256, Tile(0, -1)) == column + 74 && FirstInColumn(img, 256, Tile(-1, 0)) == row - 42;
    })) << "east tile starts at " << FirstInRow(Grab(), 256, Tile(0, -1)) << ", expected " << column + 74
        << "; south tile at " << FirstInColumn(Grab(), 256, Tile(-1, 0)) << ", expected " << row - 42;
    EXPECT_TRUE(WaitUntil([&] { return QuartersShown(74, -42); }));
    // The place that was under the press is under the release.
    double mlat = 0;
    double mlon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(337, 279, mlat, mlon));
    EXPECT_NEAR(mlat, lat, 1e-9);
    EXPECT_NEAR(mlon, lon, 1e-9);
}

}  // namespace
