// Many loads, zooms, pans and drags on the main thread while other threads
// request redraws all the time: every load ends with its complete grid, and
// the last pass shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include <platform/core/Thread.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <velkmap/Velkmap.h>

#include "SoakSupport.h"

namespace VelkoraTest {
namespace {

using Platform::mbLeft;
using Platform::ssLeft;
using Platform::TShiftState;

// The point where drags start: clear of the navigation buttons, which act
// on a press even when the overlay is not shown.
constexpr int kDragX = 300;
constexpr int kDragY = 150;

TEST(ConcurrentRedrawSoak, EveryLoadEndsCompleteWhileOtherThreadsRequestRedraws) {
    TFaultTileServer server;
    TTempDir cache;
    Velkmap::TVelkMap map(nullptr);
    map.SetWidth(400);
    map.SetHeight(300);
    map.SiteOSM = server.BaseUrl();
    map.SetCachePath(cache.Path() + "/");
    map.MapResize();
    // Without the navigation overlay the view must equal the map's window.
    map.SetShowSet(false);
    int begins = 0;
    int ends = 0;
    map.SetOnBeginMapLoad([&](int) { ++begins; });
    map.SetOnEndMapLoad([&] { ++ends; });
    // Passes served from inside loads compose while the workers draw.
    map.SetOnMapLoad([](int index) {
        if (index % 7 == 3) Platform::CheckSynchronize(0);
    });
    map.LoadMap(0, 0);

    TRedrawRequesters requesters(map, 3, std::chrono::microseconds(0));
    std::mt19937 random(20240611u);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    const auto start = std::chrono::steady_clock::now();
    TSoakLoop loop(40);
    while (loop.Next()) {
        std::string step;
        switch (pick(0, 6)) {
            case 0:
                step = "LoadMap";
                map.LoadMap(map.LAT + pick(-50, 50) / 100.0, map.LON + pick(-50, 50) / 100.0);
                map.ReDraw();
                break;
            case 1:
                step = "ZoomIn";
                if (map.zoom >= 17) {
                    map.ZoomOut();
                } else {
                    map.ZoomIn();
                }
                break;
            case 2:
                step = "ZoomOut";
                if (map.zoom <= 2) {
                    map.ZoomIn();
                } else {
                    map.ZoomOut();
                }
                break;
            case 3:
                step = "Shift";
                switch (pick(0, 3)) {
                    case 0: map.ShiftRight(); break;
                    case 1: map.ShiftLeft(); break;
                    case 2: map.ShiftUp(); break;
                    default: map.ShiftDown(); break;
                }
                break;
            case 4: {
                step = "drag";
                map.MouseDown(mbLeft, TShiftState{ssLeft}, kDragX, kDragY);
                int x = kDragX;
                int y = kDragY;
                for (int move = pick(1, 4); move > 0; --move) {
                    x += pick(-300, 300);
                    y += pick(-200, 200);
                    map.MouseMove(TShiftState{ssLeft}, x, y);
                }
                map.MouseUp(mbLeft, TShiftState{ssLeft}, x, y);
                break;
            }
            default:
                step = "serve";
                for (int i = pick(1, 3); i > 0; --i) Platform::CheckSynchronize(1);
                break;
        }
        ASSERT_TRUE(GridIsComplete(map)) << "after step " << loop.Cycles() << " (" << step
                                         << ") at zoom " << map.zoom;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    requesters.Stop();
    map.ReDraw();
    ServeUntilQuiet();
    std::cout << "[ soak     ] " << loop.Cycles() << " steps, " << begins << " loads, "
              << requesters.Requests() << " redraw requests, "
              << map.RefreshThreadInfo().Passes() << " passes in " << seconds << " s\n";
    EXPECT_EQ(begins, ends);
    EXPECT_GT(requesters.Requests(), 0);
    EXPECT_TRUE(ViewShowsTheMapWindow(map));
}

}  // namespace
}  // namespace VelkoraTest
