// The QML item: `import Velkora` gives Map, which loads and paints tiles and
// markers in a window of the software scene graph on the offscreen platform.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

#include <platform/core/Thread.h>
#include <qt/QMapItem.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tileosm/Tileosm.h>

#include "QtTestSupport.h"

namespace {

using VelkoraTest::Rgb;
using VelkoraTest::WaitUntil;

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of it, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new VelkoraTest::TQtEnvironment("qt_item_test", [] {
        // Qt takes the graphics API only before the first QQuickWindow is made, so this cannot
        // move into a test body.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }));

TEST(QMapItem, ShowsTheServersTilesAndAMarkerAddedFromQml) {
    VelkoraTest::TFaultTileServer server;
    VelkoraTest::TTempDir cache;
    // The type must be registered before the component compiles its text, or `import Velkora` does
    // not resolve.
    Velkora::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The middle of the 512 × 512 view is the north-west corner of tile (5, 2) at zoom 3.
    const QString qml = QString(R"(
        import QtQuick
        import Velkora
        Map {
            width: 512; height: 512
            tileServer: "%1"; cacheFolder: "%2"
            zoom: 3; latitude: %3; longitude: %4
            property int clicks: 0
            onClicked: (lat, lon, button) => clicks++
        })")
                            .arg(QString::fromStdString(server.BaseUrl()), QString::fromStdString(cache.Path()))
                            .arg(Tileosm::y2lat(2, 3), 0, 'g', 17)
                            .arg(Tileosm::x2lon(5, 3), 0, 'g', 17);
    component.setData(qml.toUtf8(), QUrl());
    // create() hands ownership to the caller and returns null on a QML error, which errorString()
    // then explains.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<Velkora::QMapItem*>(object.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->attribution(), "");  // a source of our own needs no credit
    // The control counts north as negative. Exact equality holds because 17 significant digits
    // carry a double through the QML text unchanged.
    EXPECT_EQ(item->map().LAT, -Tileosm::y2lat(2, 3));

    QQuickWindow window;
    window.resize(512, 512);
    // This sets the visual parent only: the window shows the item, but `object` still owns it.
    item->setParentItem(window.contentItem());
    window.show();
    // Each call renders and grabs the window anew, so a polling loop sees fresh frames. The mask
    // forces alpha to opaque, leaving only the colour to compare.
    const auto pixel = [&](int x, int y) { return window.grabWindow().pixel(x, y) | 0xFF000000u; };
    const auto tile = [](int x, int y) { return Rgb(VelkoraTest::TileColour(3, x, y)); };
    // Tiles are 256 pixels wide and meet at (256, 256), so 128 and 384 fall mid-tile, away from
    // the edges.
    ASSERT_TRUE(WaitUntil([&] {
        return pixel(128, 128) == tile(4, 1) && pixel(384, 128) == tile(5, 1) && pixel(128, 384) == tile(4, 2) &&
               pixel(384, 384) == tile(5, 2);
    })) << "the tiles did not reach the window";

    int id = -1;
    // The call goes by name through the meta-object, as from QML. Its return value only tells that
    // the method was found and called; the marker's own result is in `id`.
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "addMarker", Q_RETURN_ARG(int, id), Q_ARG(double, item->latitude()),
                                          Q_ARG(double, item->longitude()), Q_ARG(QString, "here"),
                                          Q_ARG(QString, QString())));
    ASSERT_GT(id, 0);
    // The pin's head above the middle, on tile (5, 1).
    EXPECT_TRUE(WaitUntil([&] { return pixel(260, 236) != tile(5, 1); }));
    int track = -1;
    // The points mix both accepted forms, a list of two numbers and a map with lat and lon keys.
    // At zoom 3 they lie in tile row 3, below the rows 1 and 2 in view, so the track cannot touch
    // the pixel sampled next.
    const QVariantList points{QVariantList{10.0, 20.0}, QVariantMap{{"lat", 11.0}, {"lon", 21.0}}};
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "addTrack", Q_RETURN_ARG(int, track), Q_ARG(QVariantList, points)));
    EXPECT_GT(track, 0);
    EXPECT_TRUE(item->removeMarker(id));
    EXPECT_TRUE(WaitUntil([&] { return pixel(260, 236) == tile(5, 1); }));
    // The item goes while the window, engine and server still exist; CheckSynchronize is then
    // repeated until it returns false.
    object.reset();
    while (Platform::CheckSynchronize(0)) {
    }
}

// The placeholder tile from a picture file: the cells no tile reaches show
// it; a path that is no picture is refused and the tile kept.
TEST(QMapItem, ShowsThePlaceholderTileItsPictureFileGives) {
    VelkoraTest::TFaultTileServer server;
    VelkoraTest::TTempDir dir;
    QImage tile(256, 256, QImage::Format_RGB32);
    // Red is the column and green the row, so a shifted, flipped or scaled tile would give other
    // colours: pixel (17, 250) is (17, 250, 77).
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) tile.setPixel(x, y, qRgb(x, y, 77));
    }
    const QString file = QString::fromStdString(dir.File("waiting.png"));
    ASSERT_TRUE(tile.save(file));
    Velkora::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    const QString qml = QString(R"(
        import QtQuick
        import Velkora
        Map {
            width: 512; height: 512
            tileServer: "%1"; cacheFolder: "%2"; placeholderTile: "%3"
            zoom: 3; latitude: %4; longitude: %5
        })")
                            .arg(QString::fromStdString(server.Url("delay/60000")),
                                 QString::fromStdString(dir.File("cache")), QUrl::fromLocalFile(file).toString())
                            .arg(Tileosm::y2lat(2, 3), 0, 'g', 17)
                            .arg(Tileosm::x2lon(5, 3), 0, 'g', 17);
    component.setData(qml.toUtf8(), QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<Velkora::QMapItem*>(object.get());
    ASSERT_NE(item, nullptr);
    // No such file was created. The refusal must leave the earlier picture in force, and the
    // getter still returns its file URL.
    item->setPlaceholderTile(QString::fromStdString(dir.File("none.png")));  // refused with a warning
    EXPECT_EQ(item->placeholderTile(), QUrl::fromLocalFile(file).toString());

    QQuickWindow window;
    window.resize(512, 512);
    item->setParentItem(window.contentItem());
    window.show();
    // The view's middle is a tile corner: its quarters are whole cells.
    const auto pixel = [&](int x, int y) { return window.grabWindow().pixel(x, y) | 0xFF000000u; };
    // The first two samples lie in the top-left cell, one of them in its last column. The third,
    // at (273, 506), is pixel (17, 250) of the bottom-right cell, which shows that the picture
    // starts afresh in each.
    EXPECT_TRUE(WaitUntil([&] {
        return pixel(3, 5) == tile.pixel(3, 5) && pixel(255, 200) == tile.pixel(255, 200) &&
               pixel(256 + 17, 256 + 250) == tile.pixel(17, 250);
    })) << "the cells do not show the tile";
    // The item is destroyed before the window, engine and server here too.
    object.reset();
    while (Platform::CheckSynchronize(0)) {
    }
}

}  // namespace
