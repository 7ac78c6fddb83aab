// The Qt widget on screens of device pixel ratio 1, 2 and 1.5 (offscreen
// screens of those ratios, which Qt reads once, as the application is made,
// hence a program of its own): the control draws at the screen's ratio and
// the widget shows its picture 1:1 at whole ratios and smoothly at others,
// follows a move to another screen, keeps the pointer in logical pixels,
// asks a {r} template for 512 tiles at ratio 2, and shows an application's
// placeholder tile 1:1 at its ratio.
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <platform/core/Thread.h>
#include <qt/QMapWidget.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tileosm/Tileosm.h>

#include "QtTestSupport.h"

namespace {

using Velkora::QMapWidget;

// The screens, by index: ratio 1, 2 and 1.5.
enum TScreen { kOne = 0, kTwo = 1, kOneAndAHalf = 2 };

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new VelkoraTest::TQtEnvironment(
        "qt_widget_hidpi_test", [] { VelkoraTest::UseOffscreenScreens({1, 2, 1.5}); }));

using VelkoraTest::Rgb;
using VelkoraTest::WaitUntil;

class QMapWidgetHiDpiTest : public testing::Test {
protected:
    // A 512 × 512 logical view at zoom 3 centred on the north-west corner of
    // tile (5, 2): on a screen of ratio 2, the four tiles around the middle
    // fill the quarters of 1024 × 1024 device pixels.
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
    static QScreen* Screen(TScreen s) { return VelkoraTest::OffscreenScreen(s); }
    // Centres the view on the north-west corner of tile (x, y) at zoom z.
    void CentreOn(int z, int x, int y) {
        z_ = z;
        x_ = x;
        y_ = y;
        widget_->map().zoom = z;
        widget_->map().LAT = -Tileosm::y2lat(y, z);
        widget_->map().LON = Tileosm::x2lon(x, z);
    }
    // The tile (dx, dy) away from the one south-east of the middle; blue
    // z + 128 for the server's 512 tiles.
    QRgb Tile(int dx, int dy, bool large = false) const {
        return Rgb(VelkoraTest::TileColour(z_ + (large ? 128 : 0), x_ + dx, y_ + dy));
    }
    void PlaceOn(TScreen s) { widget_->move(Screen(s)->geometry().topLeft() + QPoint(20, 20)); }
    // Shows the widget on screen s and waits for its tiles on the screen.
    void ShowAndLoad(TScreen s = kTwo) {
        QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
        PlaceOn(s);
        widget_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
        ASSERT_EQ(widget_->screen(), Screen(s));
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000)) << "the load did not end";
        ASSERT_TRUE(WaitUntil([&] { return QuartersShown(); })) << "the loaded tiles did not all reach the screen";
    }
    // The four tiles around the view's middle, shifted by (dx, dy) logical
    // pixels, each sampled in the middle of its quarter.
    bool QuartersShown(int dx = 0, int dy = 0, bool large = false) const {
        const QImage img = Grab();
        const double r = widget_->devicePixelRatioF();
        auto at = [&](int x, int y) { return At(img, int((x + dx) * r), int((y + dy) * r)); };
        return at(128, 128) == Tile(-1, -1, large) && at(384, 128) == Tile(0, -1, large) &&
               at(128, 384) == Tile(-1, 0, large) && at(384, 384) == Tile(0, 0, large);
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
    // The control's picture is made for this ratio, at the widget's size.
    void ExpectPictureFor(double ratio, int scale) const {
        const Velkmap::TVelkMap& map = widget_->map();
        EXPECT_EQ(map.DevicePixelRatio(), ratio);
        EXPECT_EQ(map.DeviceScale(), scale);
        EXPECT_EQ(map.Width(), widget_->width());
        EXPECT_EQ(map.Height(), widget_->height());
        EXPECT_EQ(map.Picture().Bitmap().Width(), widget_->width() * scale);
        EXPECT_EQ(map.Picture().Bitmap().Height(), widget_->height() * scale);
    }

    int z_ = 0;
    int x_ = 0;
    int y_ = 0;
    VelkoraTest::TFaultTileServer server_;
    VelkoraTest::TTempDir cache_;
    std::unique_ptr<QMapWidget> widget_;
};

TEST_F(QMapWidgetHiDpiTest, TheControlDrawsAtTheScreensRatioInLogicalSizes) {
    const struct {
        TScreen Screen;
        double Ratio;
        int Scale;
    } kCases[] = {{kOne, 1, 1}, {kTwo, 2, 2}, {kOneAndAHalf, 1.5, 2}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "ratio " << k.Ratio);
        TearDown();
        SetUp();
        ShowAndLoad(k.Screen);
        ASSERT_EQ(widget_->devicePixelRatioF(), k.Ratio);
        // The first size is the one shown; the others come by resizes, an
        // odd one among them.
        const QSize sizes[] = {{512, 512}, {301, 217}, {700, 300}};
        for (const QSize& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
            if (widget_->size() != size) {
                QSignalSpy finished(widget_.get(), &QMapWidget::loadFinished);
                widget_->resize(size);
                ASSERT_TRUE(finished.wait(10000));
            }
            ExpectPictureFor(k.Ratio, k.Scale);
            const QPixmap grab = widget_->grab();
            EXPECT_EQ(grab.devicePixelRatio(), k.Ratio);
            EXPECT_EQ(grab.size(), (QSizeF(size) * k.Ratio).toSize());
        }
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
    // The tile corner lies at device pixel 512 on both axes, to the pixel:
    // shown 1:1, the picture's edges stay where the control drew them.
    EXPECT_EQ(At(img, 511, 511), Tile(-1, -1));
    EXPECT_EQ(At(img, 512, 511), Tile(0, -1));
    EXPECT_EQ(At(img, 511, 512), Tile(-1, 0));
    EXPECT_EQ(At(img, 512, 512), Tile(0, 0));
    EXPECT_EQ(FirstInRow(img, 256, Tile(-1, -1)), 0);
    EXPECT_EQ(FirstInRow(img, 256, Tile(0, -1)), 512);
    EXPECT_EQ(FirstInColumn(img, 256, Tile(-1, 0)), 512);
}

// A track one logical pixel wide along a parallel, across the view at zoom 9
// where the tiles west of the middle are bright (red 255): the rows of a
// column of the grab that are not the tile's colour, around the line.
struct TLineRows {
    QRgb Tile;
    // Device rows of the column, from the first that is not the tile's
    // colour; each row's colour.
    int First = -1;
    std::vector<QRgb> Colours;
};

class QMapWidgetHiDpiLineTest : public QMapWidgetHiDpiTest {
protected:
    TLineRows LineRows(TScreen s) {
        CentreOn(9, 256, 200);
        ShowAndLoad(s);
        // Through logical row 100 of the view.
        double north = 0;
        double lon = 0;
        EXPECT_TRUE(widget_->map().ViewToLatLon(100, 100, north, lon));
        const int id = widget_->addTrack({{-north, -179}, {-north, 179}}, QColor(0, 90, 200), 1);
        EXPECT_GT(id, 0);
        TLineRows rows;
        rows.Tile = Tile(-1, -1);
        const int column = int(100 * widget_->devicePixelRatioF());
        EXPECT_TRUE(WaitUntil([&] {
            const QImage img = Grab();
            rows = {Tile(-1, -1), -1, {}};
            for (int y = 0; y < img.height() / 2; ++y) {
                const QRgb c = At(img, column, y);
                if (c == rows.Tile) {
                    if (rows.First >= 0) break;
                    continue;
                }
                if (rows.First < 0) rows.First = y;
                rows.Colours.push_back(c);
            }
            return rows.First >= 0;
        })) << "the track did not reach the screen";
        return rows;
    }
};

TEST_F(QMapWidgetHiDpiLineTest, AOneLogicalPixelLineIsTwoWholeDevicePixelsAtRatio2) {
    const TLineRows rows = LineRows(kTwo);
    ASSERT_EQ(qRed(rows.Tile), 255);
    // Exactly the two device rows of one logical row, both the line's one
    // colour: no half-tone row on either side, as a smoothed scaling of a
    // logical picture would leave.
    ASSERT_EQ(rows.Colours.size(), 2u) << "the line is " << rows.Colours.size() << " device pixels thick";
    EXPECT_EQ(rows.First % 2, 0) << "the line starts half-way into a logical pixel, at device row " << rows.First;
    EXPECT_EQ(rows.Colours[0], rows.Colours[1]);
    EXPECT_EQ(qRed(rows.Colours[0]), 0) << "the line's colour is a blend with the tile's";
}

TEST_F(QMapWidgetHiDpiLineTest, AtRatio1Point5ThePictureMadeFor2IsScaledDownSmoothly) {
    const TLineRows rows = LineRows(kOneAndAHalf);
    ExpectPictureFor(1.5, 2);
    // Two picture rows at three quarters: one and a half screen rows,
    // shared with the tile's colour at the line's edges, never in blocks of
    // whole rows of the line's colour and nothing else.
    ASSERT_GE(rows.Colours.size(), 1u);
    ASSERT_LE(rows.Colours.size(), 3u);
    int blends = 0;
    for (const QRgb c : rows.Colours) {
        if (qRed(c) > 0 && qRed(c) < 255) ++blends;
    }
    EXPECT_GT(blends, 0) << "no pixel of the line blends with the tile: the picture was not scaled smoothly";
}

TEST_F(QMapWidgetHiDpiTest, AMarkerPictureMadeForRatio2IsShownPixelForPixelThere) {
    // 20 × 20 pixels for 10 × 10 logical ones: red and blue alternating in
    // every device pixel, which no enlargement of a 10 × 10 picture shows.
    QImage picture(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    }
    picture.setDevicePixelRatio(2);
    const struct {
        TScreen Screen;
        int Ratio;
    } kCases[] = {{kTwo, 2}, {kOne, 1}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "ratio " << k.Ratio);
        TearDown();
        SetUp();
        CentreOn(9, 256, 200);  // bright tiles west of the middle
        ShowAndLoad(k.Screen);
        double lat = 0;
        double lon = 0;
        ASSERT_TRUE(widget_->map().ViewToLatLon(128, 128, lat, lon));
        ASSERT_GT(widget_->addMarker(-lat, lon, {}, picture), 0);
        const QRgb tile = Tile(-1, -1);
        // In a box of 40 × 40 logical pixels around the marker: the pixels
        // it covers, and those that differ from both horizontal neighbours
        // while equal to the ones two away.
        int covered = 0;
        int alternating = 0;
        EXPECT_TRUE(WaitUntil([&] {
            const QImage img = Grab();
            covered = 0;
            alternating = 0;
            for (int y = 108 * k.Ratio; y < 148 * k.Ratio; ++y) {
                for (int x = 108 * k.Ratio; x < 148 * k.Ratio; ++x) {
                    const QRgb c = At(img, x, y);
                    if (c == tile) continue;
                    ++covered;
                    if (c != At(img, x + 1, y) && c != At(img, x - 1, y) && c == At(img, x + 2, y)) ++alternating;
                }
            }
            return covered > 0;
        })) << "the marker did not reach the screen";
        EXPECT_EQ(covered, 100 * k.Ratio * k.Ratio) << "the marker is not 10 × 10 logical pixels";
        if (k.Ratio == 2) {
            EXPECT_GE(alternating, 300) << "the picture for ratio 2 was not put as it is";
        } else {
            EXPECT_EQ(alternating, 0) << "the 1x picture is the 2x one's pixels";
        }
    }
}

TEST_F(QMapWidgetHiDpiTest, AMoveToAnotherScreenRedrawsAtItsRatio) {
    ShowAndLoad(kOne);
    ExpectPictureFor(1, 1);
    const struct {
        TScreen Screen;
        double Ratio;
        int Scale;
    } kMoves[] = {{kTwo, 2, 2}, {kOneAndAHalf, 1.5, 2}, {kOne, 1, 1}};
    for (const auto& k : kMoves) {
        SCOPED_TRACE(testing::Message() << "to ratio " << k.Ratio);
        PlaceOn(k.Screen);
        ASSERT_TRUE(WaitUntil([&] { return widget_->screen() == Screen(k.Screen); }));
        ExpectPictureFor(k.Ratio, k.Scale);
        EXPECT_TRUE(WaitUntil([&] { return QuartersShown(); })) << "the tiles are not where they belong";
        EXPECT_EQ(Grab().size(), (QSizeF(512, 512) * k.Ratio).toSize());
    }
}

TEST_F(QMapWidgetHiDpiTest, ATemplateWithTheScaleGets512TilesOnAScreenOfRatio2) {
    widget_->setTileServer(QString::fromStdString(server_.BaseUrl() + "/{z}/{x}/{y}{r}.png"));
    PlaceOn(kTwo);
    widget_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
    EXPECT_EQ(widget_->map().TileSize(), 512);
    ASSERT_TRUE(WaitUntil([&] { return QuartersShown(0, 0, true); })) << "no 512 tiles on the screen";
    EXPECT_FALSE(server_.RequestsFor("/3/4/1@2x.png").empty());
    EXPECT_TRUE(server_.RequestsFor("/3/4/1.png").empty());

    // On a screen of ratio 1 its 256 tiles; fixed, 256 whatever the screen.
    PlaceOn(kOne);
    ASSERT_TRUE(WaitUntil([&] { return widget_->screen() == Screen(kOne); }));
    EXPECT_TRUE(WaitUntil([&] { return QuartersShown(); })) << "no 256 tiles on the ratio-1 screen";
    EXPECT_EQ(widget_->map().TileSize(), 256);
    widget_->setTileSize(256);
    PlaceOn(kTwo);
    ASSERT_TRUE(WaitUntil([&] { return widget_->screen() == Screen(kTwo); }));
    EXPECT_TRUE(WaitUntil([&] { return QuartersShown() && widget_->map().DeviceScale() == 2; }));
    EXPECT_EQ(widget_->map().TileSize(), 256);
    // Back to picking, after a drag: the 512 tiles come where the view is.
    QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(Window(), QPoint(320, 290));
    QTest::mouseMove(Window(), QPoint(337, 279));
    QTest::qWait(120);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, QPoint(337, 279));
    ASSERT_TRUE(WaitUntil([&] { return QuartersShown(37, -21); }));
    widget_->setTileSize(0);
    EXPECT_TRUE(WaitUntil([&] { return QuartersShown(37, -21, true); })) << "the view moved, or no 512 tiles";
    widget_->setTileSize(300);  // refused with a warning
    EXPECT_EQ(widget_->tileSize(), 0);
}

// A tile whose pixels say where they are (blue tells the 256 squares of a
// 512 one apart); its last column is transparent.
QImage PlaceholderPattern(int side) {
    QImage img(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, 10 + x / 256 * 64 + y / 256 * 128));
        img.setPixel(side - 1, y, qRgba(0, 0, 0, 0));
    }
    return img;
}

// Cells no level has pixels for show the application's tile, pixel for
// pixel on the screen: 256 at ratio 1, 512 at ratio 2; a wrong size is
// refused and a null image brings the default back.
TEST_F(QMapWidgetHiDpiTest, AWaitingCellShowsTheApplicationsPlaceholderTilePixelForPixel) {
    const QRgb plain = qRgb(0xE6, 0xE6, 0xE1);
    const struct {
        TScreen Screen;
        int Side;
    } kCases[] = {{kOne, 256}, {kTwo, 512}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << k.Side << " tile");
        TearDown();
        SetUp();
        widget_->setTileServer(QString::fromStdString(server_.Url("delay/60000")));  // no tile comes
        const QImage tile = PlaceholderPattern(k.Side);
        widget_->setPlaceholderTile(tile);
        widget_->setPlaceholderTile(QImage(300, 300, QImage::Format_RGB32));  // refused with a warning
        EXPECT_EQ(widget_->placeholderTile(), tile);
        PlaceOn(k.Screen);
        widget_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
        // The view's top-left quarter is one cell; the next begins at `side`.
        const int n = k.Side;
        const auto shown = [&] {
            const QImage img = Grab();
            return At(img, 0, 0) == tile.pixel(0, 0) && At(img, n - 2, n - 2) == tile.pixel(n - 2, n - 2) &&
                   At(img, n / 2 + 3, 7) == tile.pixel(n / 2 + 3, 7) &&
                   At(img, 9, n / 2 + 5) == tile.pixel(9, n / 2 + 5) && At(img, n - 1, 40) == plain &&
                   At(img, n, n + 1) == tile.pixel(0, 1);
        };
        EXPECT_TRUE(WaitUntil(shown)) << "the tile is not in its cell";

        widget_->setPlaceholderTile(QImage());
        EXPECT_TRUE(widget_->placeholderTile().isNull());
        widget_->reload();
        EXPECT_TRUE(WaitUntil([&] { return At(Grab(), n / 2, n / 2) == plain; })) << "the default is not back";
    }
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
    ASSERT_EQ(column, 512);
    ASSERT_EQ(row, 512);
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
    EXPECT_TRUE(WaitUntil([&] { return QuartersShown(37, -21); }));
    // The place that was under the press is under the release.
    double mlat = 0;
    double mlon = 0;
    ASSERT_TRUE(widget_->map().ViewToLatLon(337, 279, mlat, mlon));
    EXPECT_NEAR(mlat, lat, 1e-9);
    EXPECT_NEAR(mlon, lon, 1e-9);
}

}  // namespace
