// The widget's ordinary-degree interface: properties and their signals,
// the conversion into the control, markers, tracks and files by id, clicks
// against drags, and fitBounds, on the offscreen platform.
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include <platform/core/Thread.h>
#include <qt/MapHost.h>
#include <qt/QMapWidget.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tileosm/Tileosm.h>

#include "QtTestSupport.h"

namespace {

using Velkora::QMapWidget;
using VelkoraTest::Rgb;
using VelkoraTest::WaitUntil;

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new VelkoraTest::TQtEnvironment("qt_widget_api_test"));

// North-positive in, the control's north-negative out; beyond the world's
// Mercator edge pulled in.
TEST(QMapWidgetDegrees, TheWidgetsLatitudeIsTheControlsNegated) {
    const struct {
        double lat;
        double lon;
        double controlLat;
        double shownLat;
    } kCases[] = {
        {48.8566, 2.3522, -48.8566, 48.8566},     // Paris
        {-33.8688, 151.2093, 33.8688, -33.8688},  // Sydney
        {0, 0, 0, 0},
        {89, -180, -85.0511, 85.0511},
        {-90, 180, 85.0511, -85.0511},
    };
    QMapWidget widget;
    for (const auto& c : kCases) {
        widget.setCenter(c.lat, c.lon);
        EXPECT_DOUBLE_EQ(widget.map().LAT, c.controlLat) << c.lat;
        EXPECT_DOUBLE_EQ(widget.map().LON, c.lon) << c.lat;
        EXPECT_DOUBLE_EQ(widget.latitude(), c.shownLat) << c.lat;
    }
}

class QMapWidgetApiTest : public testing::Test {
protected:
    // A 512 × 512 view at zoom 3 whose middle is the north-west corner of
    // tile (5, 2).
    void SetUp() override {
        widget_ = std::make_unique<QMapWidget>();
        widget_->setTileServer(QString::fromStdString(server_.BaseUrl()));
        widget_->setCacheFolder(QString::fromStdString(cache_.Path()));
        widget_->map().SetShowSet(false);
        widget_->setZoom(3);
        widget_->setCenter(Tileosm::y2lat(2, 3), Tileosm::x2lon(5, 3));
        widget_->resize(512, 512);
    }
    void TearDown() override {
        widget_.reset();
        while (Platform::CheckSynchronize(0)) {
        }
    }
    void ShowAndLoad() {
        widget_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
        ASSERT_TRUE(WaitUntil([&] {
            return Pixel(128, 128) == Tile(4, 1) && Pixel(384, 128) == Tile(5, 1) && Pixel(128, 384) == Tile(4, 2) &&
                   Pixel(384, 384) == Tile(5, 2);
        })) << "the tiles did not reach the screen";
    }
    static QRgb Tile(int x, int y) { return Rgb(VelkoraTest::TileColour(3, x, y)); }
    QImage Grab() const { return widget_->grab().toImage(); }
    QRgb Pixel(int x, int y) const { return Grab().pixel(x, y) | 0xFF000000u; }
    // Pixels of the rectangle that do not show the tile they lie on.
    int Changed(const QRect& r) const {
        const QImage img = Grab();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb tile = Tile(x < 256 ? 4 : 5, y < 256 ? 1 : 2);
                if ((img.pixel(x, y) | 0xFF000000u) != tile) ++n;
            }
        }
        return n;
    }
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
        QMouseEvent e(type, QPointF(p), QPointF(widget_->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget_.get(), &e);
    }

    VelkoraTest::TFaultTileServer server_;
    VelkoraTest::TTempDir cache_;
    std::unique_ptr<QMapWidget> widget_;
};

TEST_F(QMapWidgetApiTest, PropertiesRoundTripAndSignalOnlyOnAChange) {
    QSignalSpy centre(widget_.get(), &QMapWidget::centerChanged);
    QSignalSpy zoom(widget_.get(), &QMapWidget::zoomChanged);
    QSignalSpy server(widget_.get(), &QMapWidget::tileServerChanged);
    QSignalSpy folder(widget_.get(), &QMapWidget::cacheFolderChanged);
    QSignalSpy credit(widget_.get(), &QMapWidget::attributionChanged);

    widget_->setProperty("latitude", 48.8566);
    widget_->setProperty("longitude", 2.3522);
    widget_->setProperty("zoom", 12);
    EXPECT_DOUBLE_EQ(widget_->property("latitude").toDouble(), 48.8566);
    EXPECT_DOUBLE_EQ(widget_->property("longitude").toDouble(), 2.3522);
    EXPECT_EQ(widget_->property("zoom").toInt(), 12);
    EXPECT_EQ(centre.count(), 2);
    EXPECT_EQ(zoom.count(), 1);
    widget_->setZoom(12);
    widget_->setZoom(40);  // pulled into 0..18
    EXPECT_EQ(widget_->zoom(), 18);
    EXPECT_EQ(zoom.count(), 2);

    VelkoraTest::TTempDir other;
    const QString path = QString::fromStdString(other.Path() + "/tiles");
    widget_->setCacheFolder(path);
    EXPECT_EQ(widget_->cacheFolder(), path + "/");
    widget_->setCacheFolder(path + "/");
    EXPECT_EQ(folder.count(), 1);
    EXPECT_EQ(widget_->map().CachePath(), (path + "/").toStdString());

    // Left alone, the credit follows the source.
    EXPECT_EQ(widget_->attribution(), "");
    widget_->setTileServer("https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_EQ(widget_->map().SiteOSM, "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_EQ(widget_->attribution(), QString::fromUtf8("\u00A9 OpenStreetMap contributors"));
    widget_->setTileServer("mbtiles:/tmp/none.mbtiles");
    EXPECT_EQ(widget_->attribution(), "");
    EXPECT_EQ(server.count(), 2);
    EXPECT_EQ(credit.count(), 2);
    // Set by hand, it stays whatever the source.
    widget_->setAttribution("Tiles: my own");
    widget_->setTileServer("http://tile.openstreetmap.org");
    EXPECT_EQ(widget_->attribution(), "Tiles: my own");
    EXPECT_EQ(widget_->map().Attribution(), "Tiles: my own");
    EXPECT_EQ(credit.count(), 3);
}

TEST(QMapWidgetDefaults, ANewWidgetShowsTheOpenStreetMapCredit) {
    QMapWidget widget;
    EXPECT_EQ(widget.tileServer(), Velkmap::kDefaultSiteOSM);
    EXPECT_EQ(widget.attribution(), QString::fromUtf8("\u00A9 OpenStreetMap contributors"));
    // A source set through the control is followed at the next load.
    widget.map().SiteOSM = "http://127.0.0.1:1";
    widget.map().SetOffline(true);
    widget.resize(64, 64);
    widget.reload();
    EXPECT_EQ(widget.attribution(), "");
}

TEST_F(QMapWidgetApiTest, MarkersAndTracksAppearAndGoByTheirIds) {
    ShowAndLoad();
    const QRect aroundMiddle(236, 200, 40, 70);
    ASSERT_EQ(Changed(aroundMiddle), 0);

    const int marker = widget_->addMarker(widget_->latitude(), widget_->longitude());
    ASSERT_GT(marker, 0);
    // The pin stands on the point: drawn above it, not below.
    // Its head, right of where the track below will pass.
    const QRect head(258, 228, 7, 16);
    ASSERT_TRUE(WaitUntil([&] { return Changed(head) > 60; }));
    EXPECT_EQ(Changed(QRect(236, 262, 40, 8)), 0);

    const double north = Tileosm::y2lat(1, 3);  // the row above's north edge
    const int track = widget_->addTrack({{north, Tileosm::x2lon(4, 3)}, {Tileosm::y2lat(3, 3), Tileosm::x2lon(6, 3)}},
                                        QColor(255, 0, 255), 3);
    ASSERT_GT(track, 0);
    // The diagonal from corner to corner of the view.
    ASSERT_TRUE(WaitUntil([&] { return Changed(QRect(60, 60, 8, 8)) > 0 && Changed(QRect(444, 444, 8, 8)) > 0; }));

    EXPECT_FALSE(widget_->removeMarker(track));  // ids are of one kind
    EXPECT_FALSE(widget_->removeTrack(marker));
    EXPECT_TRUE(widget_->removeMarker(marker));
    EXPECT_FALSE(widget_->removeMarker(marker));
    ASSERT_TRUE(WaitUntil([&] { return Changed(head) == 0; }));
    EXPECT_GT(Changed(QRect(60, 60, 8, 8)), 0);
    EXPECT_TRUE(widget_->removeTrack(track));
    EXPECT_TRUE(WaitUntil([&] { return Changed(QRect(0, 0, 512, 512)) == 0; }));

    EXPECT_EQ(widget_->addMarker(std::nan(""), 0), -1);
    EXPECT_EQ(widget_->addTrack({{10, 10}, {95, 0}}), -1);
    EXPECT_NE(widget_->errorString().indexOf("95"), -1);
}

TEST_F(QMapWidgetApiTest, ClusteredMarkersShowAsOneDiscUntilClusteringIsOff) {
    ShowAndLoad();
    for (int i = 0; i < 3; ++i) ASSERT_GT(widget_->addMarker(widget_->latitude(), widget_->longitude()), 0);
    const QRect head(258, 228, 7, 16);  // the pins' heads, above the point
    ASSERT_TRUE(WaitUntil([&] { return Changed(head) > 60; }));
    EXPECT_EQ(widget_->markerClusterRadius(), 0);

    widget_->setMarkerClusterRadius(40);
    EXPECT_EQ(widget_->markerClusterRadius(), 40);
    const auto& clusters = widget_->map().Layers(0)->Clusters();
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].Members.size(), 3u);
    // The disc sits on the point itself; the pins above it are gone.
    EXPECT_TRUE(WaitUntil([&] { return Changed(head) == 0 && Changed(QRect(250, 250, 12, 12)) > 0; }));

    widget_->setMarkerClusterRadius(0);
    EXPECT_TRUE(widget_->map().Layers(0)->Clusters().empty());
    EXPECT_TRUE(WaitUntil([&] { return Changed(head) > 60; }));
}

TEST_F(QMapWidgetApiTest, AGeoFileIsAddedAndRemovedAndABadOneSaysWhy) {
    VelkoraTest::TTempDir dir;
    const std::string gpx = dir.Path() + "/walk.gpx";
    {
        std::ofstream out(gpx);
        out << "<gpx version=\"1.1\"><trk><trkseg>"
            << "<trkpt lat=\"" << Tileosm::y2lat(1, 3) << "\" lon=\"" << Tileosm::x2lon(4, 3) << "\"/>"
            << "<trkpt lat=\"" << Tileosm::y2lat(3, 3) << "\" lon=\"" << Tileosm::x2lon(6, 3) << "\"/>"
            << "</trkseg></trk></gpx>";
    }
    ShowAndLoad();
    const int id = widget_->addGeoFile(QString::fromStdString(gpx));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return Changed(QRect(60, 60, 8, 8)) > 0; }));
    EXPECT_TRUE(widget_->removeGeoFile(id));
    EXPECT_TRUE(WaitUntil([&] { return Changed(QRect(0, 0, 512, 512)) == 0; }));

    const std::string bad = dir.Path() + "/bad.geojson";
    {
        std::ofstream out(bad);
        out << "{\"type\": \"LineString\",\n \"coordinates\": [[0, 0], [1]]}";
    }
    EXPECT_EQ(widget_->addGeoFile(QString::fromStdString(bad)), -1);
    EXPECT_TRUE(widget_->errorString().startsWith(QString::fromStdString(bad + " line 2: expected")))
        << widget_->errorString().toStdString();
    EXPECT_EQ(widget_->addGeoFile(QString::fromStdString(dir.Path() + "/none.gpx")), -1);
    EXPECT_NE(widget_->errorString().indexOf("none.gpx"), -1);
}

// Every button: a press and release in place is one click, on the release,
// at the pressed position; a press, a drag and a release is none.
TEST_F(QMapWidgetApiTest, AClickIsAReleaseWithoutADragForEveryButton) {
    ShowAndLoad();
    QSignalSpy clicks(widget_.get(), &QMapWidget::clicked);
    const double lat = Tileosm::y2lat(2, 3);
    const double lon = Tileosm::x2lon(5, 3);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        clicks.clear();
        Send(QEvent::MouseButtonPress, button, button, {256, 256});
        EXPECT_EQ(clicks.count(), 0) << button;  // not on the press
        Send(QEvent::MouseMove, Qt::NoButton, button, {258, 257});  // a tremor is no drag
        Send(QEvent::MouseButtonRelease, button, Qt::NoButton, {258, 257});
        ASSERT_EQ(clicks.count(), 1) << button;
        EXPECT_NEAR(clicks[0][0].toDouble(), lat, 0.5) << button;
        EXPECT_NEAR(clicks[0][1].toDouble(), lon, 0.5) << button;
        EXPECT_EQ(clicks[0][2].value<Qt::MouseButton>(), button);

        clicks.clear();
        Send(QEvent::MouseButtonPress, button, button, {256, 256});
        Send(QEvent::MouseMove, Qt::NoButton, button, {276, 266});
        Send(QEvent::MouseMove, Qt::NoButton, button, {300, 280});
        Send(QEvent::MouseButtonRelease, button, Qt::NoButton, {300, 280});
        EXPECT_EQ(clicks.count(), 0) << button;
        // Back where it was, for the next button.
        if (button == Qt::LeftButton) {
            QSignalSpy loaded(widget_.get(), &QMapWidget::loadFinished);
            widget_->setCenter(lat, lon);
            ASSERT_TRUE(loaded.wait(10000));
        }
    }
}

TEST_F(QMapWidgetApiTest, ADragMovesTheCentreAndSaysSo) {
    ShowAndLoad();
    QSignalSpy centre(widget_.get(), &QMapWidget::centerChanged);
    const double lon = widget_->longitude();
    Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {256, 256});
    Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {156, 256});
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {156, 256});
    EXPECT_GE(centre.count(), 1);
    // 100 pixels west dragged: the middle now shows 100 pixels east.
    const double degreesPerPixel = 360.0 / (256 << 3);
    EXPECT_NEAR(widget_->longitude(), lon + 100 * degreesPerPixel, 2 * degreesPerPixel);
}

TEST(QMapWidgetFit, FitBoundsCentresTheBoxAtTheDeepestZoomThatHoldsIt) {
    QMapWidget widget;
    widget.resize(800, 600);
    // Paris's boulevard ring, about 10 km by 7 km: 12 fits 800 × 600, 13 not.
    widget.fitBounds(48.815, 2.25, 48.902, 2.42);
    EXPECT_EQ(widget.zoom(), 12);
    EXPECT_NEAR(widget.longitude(), 2.335, 1e-9);
    EXPECT_NEAR(widget.latitude(), 48.8585, 0.001);
    // The other way round is the same box.
    widget.fitBounds(48.902, 2.42, 48.815, 2.25);
    EXPECT_EQ(widget.zoom(), 12);
    // The world fits at zoom 1 in 800 × 600 and not at 2.
    widget.fitBounds(-85, -180, 85, 180);
    EXPECT_EQ(widget.zoom(), 1);
}

}  // namespace
