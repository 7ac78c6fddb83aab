// The non-blocking load under pressure: requests superseded in tight loops
// at random places and zooms, pans and zooms while tiles are in flight, and
// controls destroyed with requests in flight. Each load that is let run to
// its end shows exactly its own grid, and nothing is left behind.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <random>
#include <string>

#include <platform/core/Event.h>
#include <platform/core/Thread.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <velkmap/Velkmap.h>

#include "SoakSupport.h"

namespace VelkoraTest {
namespace {

using TMapPtr = std::unique_ptr<Velkmap::TVelkMap>;

class ProgressiveLoadSoak : public ::testing::Test {
protected:
    TMapPtr NewMap(int w, int h, const std::string& site) {
        auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
        map->SetWidth(w);
        map->SetHeight(h);
        map->SiteOSM = site;
        map->SetCachePath(cache_.Path() + "/");
        map->SetLoadMode(Velkmap::TLoadMode::Progressive);
        map->MapResize();
        return map;
    }
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    TFaultTileServer server_;
    TTempDir cache_;
    std::mt19937 random_{20261231u};
};

TEST_F(ProgressiveLoadSoak, SupersededRequestsEndOnExactlyTheLastGrid) {
    const char* const kServes[] = {"", "delay/5", "delay/30", "trickle/2"};
    const TProcessCounts baseline = TProcessCounts::Now();
    TMapPtr map = NewMap(300, 300, server_.BaseUrl());
    int ends = 0;
    map->SetOnEndMapLoad([&] { ++ends; });
    TSoakLoop loop(6);
    while (loop.Next()) {
        SCOPED_TRACE("round " + std::to_string(loop.Cycles()));
        const char* serve = kServes[Pick(0, 3)];
        map->SiteOSM = *serve ? server_.Url(serve) : server_.BaseUrl();
        // A burst of requests, navigation and drags, each replacing the last.
        const int burst = Pick(2, 12);
        const Platform::TShiftState left{Platform::ssLeft};
        for (int i = 0; i < burst; ++i) {
            switch (Pick(0, 4)) {
                case 0:
                    map->zoom = Pick(2, 16);
                    map->RequestLoad(-55.75578 + Pick(-300, 300) / 100.0, 37.615149 + Pick(-300, 300) / 100.0);
                    break;
                case 1: map->ZoomIn(); break;
                case 2: map->ZoomOut(); break;
                case 3: map->ShiftRight(); break;
                default:
                    map->MouseDown(Platform::mbLeft, left, 150, 150);
                    map->MouseMove(left, 150 - Pick(-400, 400), 150 - Pick(-400, 400));
                    map->MouseUp(Platform::mbLeft, left, 0, 0);
                    break;
            }
            if (Pick(0, 1) == 1) Platform::CheckSynchronize(Pick(0, 10));
        }
        const int endsBefore = ends;
        for (int waited = 0; waited < 30000 && map->Loading(); waited += 5) Platform::CheckSynchronize(5);
        while (Platform::CheckSynchronize(0)) {
        }
        ASSERT_FALSE(map->Loading());
        EXPECT_LE(ends - endsBefore, 1);
        if (ends > endsBefore) {
            // Every cell of the load that ended in exactly one count: none
            // of a superseded load's tiles counted in it.
            const Velkmap::TLoadStats& s = map->LastLoadStats();
            EXPECT_EQ(s.OutsideWorld + s.FromCache + s.Downloaded + s.OfflineMissing + s.Kept + s.BackedOff +
                          s.Failed(),
                      s.Cells)
                << Velkmap::DescribeLoadStats(s);
        }
        // Tiles of a superseded grid still in flight must not land on this one.
        Platform::Sleep(40);
        EXPECT_TRUE(GridIsComplete(*map));
        EXPECT_TRUE(HoldsOnlyCompleteTiles(cache_.Path()));
        if (HasFailure()) break;
    }
    map.reset();
    while (Platform::CheckSynchronize(0)) {
    }
    EXPECT_EQ(SettledCounts(baseline).Threads, baseline.Threads) << "every thread of the control is gone";
    std::cout << "[ soak     ] " << loop.Cycles() << " bursts of superseded requests\n";
}

TEST_F(ProgressiveLoadSoak, ControlsDestroyedWithRequestsInFlightLeaveNothing) {
    const TProcessCounts baseline = TProcessCounts::Now();
    TSoakLoop loop(8);
    while (loop.Next()) {
        SCOPED_TRACE("cycle " + std::to_string(loop.Cycles()));
        const std::string serve = "delay/" + std::to_string(Pick(0, 3) * 40);
        TMapPtr map = NewMap(Pick(100, 700), Pick(100, 500), server_.Url(serve));
        map->zoom = Pick(3, 15);
        map->RequestLoad(-55.75578, 37.615149);
        for (int i = Pick(0, 3); i > 0; --i) map->RequestLoad(-40 - i, 10 + i);
        Platform::CheckSynchronize(Pick(0, 60));
        map.reset();
        // Nothing the control queued for the main thread runs after it.
        EXPECT_FALSE(Platform::CheckSynchronize(0));
        // Threads only: the client's kept connections come and go with the
        // aborts, and the descriptor count follows them.
        int threads = TProcessCounts::Now().Threads;
        for (int waited = 0; waited < 2000 && threads != baseline.Threads; waited += 10) {
            Platform::Sleep(10);
            threads = TProcessCounts::Now().Threads;
        }
        ASSERT_EQ(threads, baseline.Threads);
    }
    std::cout << "[ soak     ] " << loop.Cycles() << " controls destroyed mid-load\n";
}

}  // namespace
}  // namespace VelkoraTest
