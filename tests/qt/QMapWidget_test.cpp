// The Qt widget on the offscreen platform, fed by the fault tile server:
// what it shows, how input moves the map, and its signals.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <platform/core/Thread.h>
#include <qt/QMapWidget.h>
#include <qt/QtInput.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tileosm/Tileosm.h>

#include "QtTestSupport.h"

namespace {

using Velkora::QMapWidget;

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new VelkoraTest::TQtEnvironment("qt_widget_test"));

using VelkoraTest::Rgb;
using VelkoraTest::WaitUntil;

class QMapWidgetTest : public testing::Test {
protected:
    // A 512 × 512 view at zoom 3 centred on the north-west corner of tile
    // (5, 2): the four tiles around the middle fill the quarters.
    void SetUp() override {
        widget_ = std::make_unique<QMapWidget>();
        Velkmap::TVelkMap& map = widget_->map();
        map.SiteOSM = server_.BaseUrl();
        map.SetCachePath(cache_.Path() + "/");
        map.SetShowSet(false);
        map.zoom = 3;
        map.LAT = -Tileosm::y2lat(2, 3);
        map.LON = Tileosm::x2lon(5, 3);
        widget_->resize(512, 512);
    }
    void TearDown() override {
        widget_.reset();
        while (Platform::CheckSynchronize(0)) {
        }
    }
    void ShowAndLoad() {
        QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
        widget_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000)) << "the load did not end";
        // Tiles land in any order and the screen follows a pass later: wait
        // until every quarter shows its tile.
        ASSERT_TRUE(WaitUntil([&] {
            return Pixel(128, 128) == Rgb(VelkoraTest::TileColour(3, 4, 1)) &&
                   Pixel(384, 128) == Rgb(VelkoraTest::TileColour(3, 5, 1)) &&
                   Pixel(128, 384) == Rgb(VelkoraTest::TileColour(3, 4, 2)) &&
                   Pixel(384, 384) == Rgb(VelkoraTest::TileColour(3, 5, 2));
        })) << "the loaded tiles did not all reach the screen";
    }
    QRgb Pixel(int x, int y) const { return widget_->grab().toImage().pixel(x, y) | 0xFF000000u; }
    // The first x of row y (or y of column x) that shows colour c.
    int FirstInRow(int y, QRgb c) const {
        const QImage img = widget_->grab().toImage();
        for (int x = 0; x < img.width(); ++x) {
            if ((img.pixel(x, y) | 0xFF000000u) == c) return x;
        }
        return -1;
    }
    int FirstInColumn(int x, QRgb c) const {
        const QImage img = widget_->grab().toImage();
        for (int y = 0; y < img.height(); ++y) {
            if ((img.pixel(x, y) | 0xFF000000u) == c) return y;
        }
        return -1;
    }
    void SendMove(QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(widget_->mapToGlobal(p)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(widget_.get(), &e);
    }
    void SendWheel(QPoint p, int delta) {
        QWheelEvent e(QPointF(p), QPointF(widget_->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget_.get(), &e);
    }

    VelkoraTest::TFaultTileServer server_;
    VelkoraTest::TTempDir cache_;
    std::unique_ptr<QMapWidget> widget_;
};

TEST_F(QMapWidgetTest, GrabShowsTheServersTilesInTheirCells) {
    ShowAndLoad();
    EXPECT_EQ(Pixel(128, 128), Rgb(VelkoraTest::TileColour(3, 4, 1)));
    EXPECT_EQ(Pixel(384, 128), Rgb(VelkoraTest::TileColour(3, 5, 1)));
    EXPECT_EQ(Pixel(128, 384), Rgb(VelkoraTest::TileColour(3, 4, 2)));
    EXPECT_EQ(Pixel(384, 384), Rgb(VelkoraTest::TileColour(3, 5, 2)));
    // Corners too: the picture is neither shifted nor flipped.
    EXPECT_EQ(Pixel(0, 0), Rgb(VelkoraTest::TileColour(3, 4, 1)));
    EXPECT_EQ(Pixel(511, 511), Rgb(VelkoraTest::TileColour(3, 5, 2)));
}

TEST_F(QMapWidgetTest, ADragMovesTheMapExactlyWithThePointer) {
    ShowAndLoad();
    const QRgb east = Rgb(VelkoraTest::TileColour(3, 5, 1));
    const QRgb south = Rgb(VelkoraTest::TileColour(3, 4, 2));
    const int column = FirstInRow(128, east);
    const int row = FirstInColumn(128, south);
    ASSERT_GT(column, 200);
    ASSERT_GT(row, 200);

    QTest::mousePress(widget_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    SendMove({310, 293}, Qt::LeftButton);
    SendMove({325, 285}, Qt::LeftButton);
    SendMove({337, 279}, Qt::LeftButton);
    // Held still before letting go: the map stays where the drag left it.
    QTest::qWait(120);
    QTest::mouseRelease(widget_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(337, 279));
    EXPECT_TRUE(WaitUntil([&] { return FirstInRow(128, east) == column + 37; }))
        << "east tile starts at " << FirstInRow(128, east) << ", expected " << column + 37;
    EXPECT_EQ(FirstInColumn(128, south), row - 21);
    QTest::qWait(200);
    EXPECT_EQ(FirstInRow(128, east), column + 37);
}

TEST_F(QMapWidgetTest, ADragLetGoWithSpeedGlidesOnUnlessTurnedOff) {
    ShowAndLoad();
    // How far the map has moved to the right, in view pixels of zoom 3.
    const auto middleLon = [&] {
        double lat = 0, lon = 0;
        EXPECT_TRUE(widget_->map().ViewToLatLon(256, 256, lat, lon));
        return lon;
    };
    const double pixel = 360.0 / (256 << widget_->map().zoom);
    const auto fling = [&] {
        const double before = middleLon();
        QTest::mousePress(widget_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        for (int i = 1; i <= 4; ++i) {
            QTest::qWait(10);
            SendMove({300 + 10 * i, 300}, Qt::LeftButton);
        }
        QTest::mouseRelease(widget_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(340, 300));
        return before;
    };
    double before = fling();
    // 40 px dragged, then on by itself, and to rest.
    EXPECT_TRUE(WaitUntil([&] { return !widget_->map().Moving(); }));
    EXPECT_GT((before - middleLon()) / pixel, 50);

    widget_->map().SetKineticPan(Velkmap::TKineticPan::Off);
    before = fling();
    QTest::qWait(200);
    EXPECT_FALSE(widget_->map().Moving());
    EXPECT_NEAR((before - middleLon()) / pixel, 40, 0.5);
}

TEST_F(QMapWidgetTest, TheWheelAndKeysZoomAboutThePointer) {
    ShowAndLoad();
    double lat = 0;
    double lon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(384, 128, lat, lon));
    QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
    SendWheel({384, 128}, 120);
    EXPECT_EQ(widget_->map().zoom, 4);
    // The point stays under the pointer, within a zoom-4 pixel (0.088° of
    // longitude, less of latitude).
    double kept = 0, keptLon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(384, 128, kept, keptLon));
    EXPECT_NEAR(kept, lat, 0.088);
    EXPECT_NEAR(keptLon, lon, 0.088);
    ASSERT_TRUE(finished.wait(10000));
    // Zoom 4's tiles, blue telling the zoom, now fill the view.
    EXPECT_TRUE(WaitUntil([&] { return qBlue(Pixel(256, 256)) == 4 && qBlue(Pixel(0, 0)) == 4; }));

    // Half notches of a fine wheel add up to one.
    SendWheel({384, 128}, -60);
    EXPECT_EQ(widget_->map().zoom, 4);
    SendWheel({384, 128}, -60);
    EXPECT_EQ(widget_->map().zoom, 3);

    widget_->setFocus();
    QTest::keyClick(widget_.get(), Qt::Key_Minus);
    EXPECT_EQ(widget_->map().zoom, 2);
    QTest::keyClick(widget_.get(), Qt::Key_Plus);
    EXPECT_EQ(widget_->map().zoom, 3);
}

TEST_F(QMapWidgetTest, SignalsTellTheLoadsProgressAndThePositionUnderThePointer) {
    QSignalSpy started(widget_.get(), &QMapWidget::loadStarted);
    QSignalSpy progress(widget_.get(), &QMapWidget::loadProgress);
    ShowAndLoad();
    ASSERT_EQ(started.count(), 1);
    const int cells = started.at(0).at(0).toInt();
    // 512 + 2 × 256 margin: four columns and rows of tiles, at least.
    EXPECT_GE(cells, 16);
    ASSERT_EQ(progress.count(), cells);
    for (int i = 0; i < progress.count(); ++i) {
        EXPECT_EQ(progress.at(i).at(0).toInt(), i + 1);
        EXPECT_EQ(progress.at(i).at(1).toInt(), cells);
    }

    QSignalSpy position(widget_.get(), &QMapWidget::positionChanged);
    QSignalSpy left(widget_.get(), &QMapWidget::positionLeft);
    SendMove({100, 400}, Qt::NoButton);
    ASSERT_GE(position.count(), 1);
    double lat = 0;
    double lon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(100, 400, lat, lon));
    EXPECT_DOUBLE_EQ(position.last().at(0).toDouble(), -lat);  // north positive
    EXPECT_DOUBLE_EQ(position.last().at(1).toDouble(), lon);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget_.get(), &leave);
    EXPECT_EQ(left.count(), 1);
}

TEST_F(QMapWidgetTest, AResizeLoadsTheNewSizeKeepingTheMiddle) {
    ShowAndLoad();
    double lat = 0;
    double lon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(256, 256, lat, lon));
    QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
    widget_->resize(700, 300);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(widget_->map().Width(), 700);
    EXPECT_EQ(widget_->map().Picture().Height(), 300);
    double mlat = 0;
    double mlon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(350, 150, mlat, mlon));
    EXPECT_NEAR(mlat, lat, 0.5);  // within a pixel at zoom 3 (about 0.7 degrees)
    EXPECT_NEAR(mlon, lon, 0.5);
    // The old middle, a tile corner, is the new one: 349 pixels east of it
    // lies the next tile but one.
    // Tiles land in any order: wait for all three, then say which is wrong.
    WaitUntil([&] {
        return Pixel(699, 299) == Rgb(VelkoraTest::TileColour(3, 6, 2)) &&
               Pixel(360, 160) == Rgb(VelkoraTest::TileColour(3, 5, 2)) &&
               Pixel(340, 140) == Rgb(VelkoraTest::TileColour(3, 4, 1));
    });
    EXPECT_EQ(Pixel(699, 299), Rgb(VelkoraTest::TileColour(3, 6, 2)));
    EXPECT_EQ(Pixel(360, 160), Rgb(VelkoraTest::TileColour(3, 5, 2)));
    EXPECT_EQ(Pixel(340, 140), Rgb(VelkoraTest::TileColour(3, 4, 1)));
}

TEST_F(QMapWidgetTest, TheFirstFrameOfAGrowthIsTheWholeMap) {
    ShowAndLoad();
    ASSERT_TRUE(WaitUntil([&] { return !widget_->map().Loading(); })) << "the margin's tiles";
    // One round of events delivers the new size; the control's own pass,
    // asked for by its redraw thread, comes later, if at all, before the
    // frame below is painted.
    widget_->resize(612, 562);
    QCoreApplication::processEvents();
    ASSERT_EQ(widget_->width(), 612);
    const QImage first = widget_->grab().toImage();
    int white = 0;
    for (int y = 0; y < 562; y += 4) {
        for (int x = 0; x < 612; x += 4) white += (first.pixel(x, y) | 0xFF000000u) == 0xFFFFFFFFu;
    }
    EXPECT_EQ(white, 0) << "pixels of the first frame at the new size left white";
}

TEST(QtInput, TranslatesButtonsModifiersCursorsWheelAndKeys) {
    using namespace Velkora::QtInput;
    EXPECT_EQ(MouseButtonOf(Qt::LeftButton), Platform::mbLeft);
    EXPECT_EQ(MouseButtonOf(Qt::MiddleButton), Platform::mbMiddle);
    EXPECT_FALSE(MouseButtonOf(Qt::BackButton).has_value());
    const Platform::TShiftState s = ShiftStateOf(Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(s.Contains(Platform::ssLeft));
    EXPECT_TRUE(s.Contains(Platform::ssRight));
    EXPECT_FALSE(s.Contains(Platform::ssMiddle));
    EXPECT_TRUE(s.Contains(Platform::ssShift));
    EXPECT_TRUE(s.Contains(Platform::ssAlt));
    EXPECT_FALSE(s.Contains(Platform::ssCtrl));

    EXPECT_EQ(CursorShapeOf(Platform::crHandPoint), Qt::PointingHandCursor);
    EXPECT_EQ(CursorShapeOf(Platform::crSizeAll), Qt::SizeAllCursor);
    EXPECT_EQ(CursorShapeOf(Platform::crCross), Qt::CrossCursor);
    EXPECT_EQ(CursorShapeOf(Platform::crDefault), Qt::ArrowCursor);

    int rest = 0;
    EXPECT_EQ(WheelSteps(240, false, rest), 2);
    EXPECT_EQ(WheelSteps(120, true, rest), -1);  // natural scrolling: as the user turned it
    EXPECT_EQ(WheelSteps(-50, false, rest), 0);
    EXPECT_EQ(WheelSteps(-80, false, rest), -1);
    EXPECT_EQ(rest, -10);

    EXPECT_EQ(KeyCommandOf(Qt::Key_Left), TKeyCommand::ShiftLeft);
    EXPECT_EQ(KeyCommandOf(Qt::Key_Equal), TKeyCommand::ZoomIn);
    EXPECT_EQ(KeyCommandOf(Qt::Key_Minus), TKeyCommand::ZoomOut);
    EXPECT_EQ(KeyCommandOf(Qt::Key_Q), TKeyCommand::None);
}

}  // namespace
