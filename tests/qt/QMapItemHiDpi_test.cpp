// The QML item on offscreen screens of ratio 1, 2 and 1.5 (read once, as
// the application is made, hence a program of its own): the control draws
// at its window's ratio, the window shows the tiles to the device pixel,
// and a move of the window to another screen redraws at that one's ratio.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTest>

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

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new VelkoraTest::TQtEnvironment("qt_item_hidpi_test", [] {
        VelkoraTest::UseOffscreenScreens({1, 2, 1.5});
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }));

TEST(QMapItemHiDpi, TheItemDrawsAtItsWindowsRatioAndFollowsAMoveToAnotherScreen) {
    VelkoraTest::TTempDir cache;
    VelkoraTest::TFaultTileServer server;
    auto item = std::make_unique<Velkora::QMapItem>();
    // The middle of the 512 × 512 view is the north-west corner of tile (5, 2) at zoom 3.
    item->setTileServer(QString::fromStdString(server.BaseUrl()));
    item->setCacheFolder(QString::fromStdString(cache.Path()));
    item->setZoom(3);
    item->setCenter(Tileosm::y2lat(2, 3), Tileosm::x2lon(5, 3));
    item->setSize(QSizeF(512, 512));
    item->map().SetShowSet(false);

    QQuickWindow window;
    window.resize(512, 512);
    item->setParentItem(window.contentItem());
    const auto tile = [](int x, int y) { return Rgb(VelkoraTest::TileColour(3, x, y)); };

    const struct {
        int Screen;
        double Ratio;
        int Scale;
    } kScreens[] = {{1, 2, 2}, {0, 1, 1}, {2, 1.5, 2}, {1, 2, 2}};
    bool shown = false;
    for (const auto& k : kScreens) {
        SCOPED_TRACE(testing::Message() << "ratio " << k.Ratio);
        window.setPosition(VelkoraTest::OffscreenScreen(k.Screen)->geometry().topLeft() + QPoint(20, 20));
        if (!shown) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            shown = true;
        }
        ASSERT_TRUE(WaitUntil([&] { return window.screen() == VelkoraTest::OffscreenScreen(k.Screen); }));
        const auto device = [&](int logical) { return int(logical * k.Ratio); };
        QImage img;
        EXPECT_TRUE(WaitUntil([&] {
            img = window.grabWindow();
            const auto at = [&](int x, int y) { return img.pixel(device(x), device(y)) | 0xFF000000u; };
            return img.size() == QSize(device(512), device(512)) && at(128, 128) == tile(4, 1) &&
                   at(384, 128) == tile(5, 1) && at(128, 384) == tile(4, 2) && at(384, 384) == tile(5, 2);
        })) << "the window of " << img.width() << " x " << img.height() << " does not show the tiles";
        EXPECT_EQ(item->map().DevicePixelRatio(), k.Ratio);
        EXPECT_EQ(item->map().Picture().Bitmap().Width(), 512 * k.Scale);
        EXPECT_EQ(item->map().Picture().Bitmap().Height(), 512 * k.Scale);
        EXPECT_EQ(item->map().Width(), 512);
        if (k.Ratio == k.Scale) {
            // 1:1: the tiles' corner at the middle to the device pixel.
            const int m = device(256);
            EXPECT_EQ(img.pixel(m - 1, m - 1) | 0xFF000000u, tile(4, 1));
            EXPECT_EQ(img.pixel(m, m - 1) | 0xFF000000u, tile(5, 1));
            EXPECT_EQ(img.pixel(m - 1, m) | 0xFF000000u, tile(4, 2));
            EXPECT_EQ(img.pixel(m, m) | 0xFF000000u, tile(5, 2));
        }
    }
    item.reset();
    while (Platform::CheckSynchronize(0)) {
    }
}

}  // namespace
