// Controls created and destroyed in a loop while loads and redraws run:
// after every cycle the process holds exactly the threads and descriptors it
// held before.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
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

// One cycle's random choices, from a seed that names the cycle in failures.
class TCycle {
public:
    explicit TCycle(int number) : random_(static_cast<unsigned>(number) * 7919u + 17u) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Coin() { return Int(0, 1) == 1; }

    // A sized control at a random place near the default centre and a random
    // zoom, so that most cycles fetch tiles the cache does not hold yet.
    TMapPtr NewMap(const TFaultTileServer& server, const TTempDir& cache, int delayMs) {
        auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
        map->SetWidth(Int(120, 560));
        map->SetHeight(Int(100, 420));
        map->SiteOSM = delayMs > 0 ? server.Url("delay/" + std::to_string(delayMs)) : server.BaseUrl();
        map->SetCachePath(cache.Path() + "/");
        map->MapResize();
        map->zoom = Int(3, 15);
        map->LAT = -55.75578 + Int(-200, 200) / 100.0;
        map->LON = 37.615149 + Int(-200, 200) / 100.0;
        if (Coin()) map->AddLayer();
        return map;
    }

private:
    std::mt19937 random_;
};

int WorkersHoldingTiles(const Velkmap::TVelkMap& map) {
    int n = 0;
    for (int i = 1; i <= 5; ++i) n += map.LoadThread[i]->Active.load() ? 1 : 0;
    return n;
}

// Ends a load from its event handler at cell `index` (at most 8: the
// smallest control's grid has 3 x 3 cells), as a failing handler would; the
// tiles handed out before stay with the workers.
void AbortLoadAt(Velkmap::TVelkMap& map, int index) {
    map.SetOnMapLoad([index](int i) {
        if (i == index) throw std::runtime_error("load ended by its handler");
    });
    EXPECT_THROW(map.LoadMap(0, 0), std::runtime_error);
    map.SetOnMapLoad({});
}

// Loaded, redraw requested, and destroyed while the redraw thread is likely
// handing its pass over.
void DestroyDuringHandOver(TCycle& cycle, const TFaultTileServer& server, const TTempDir& cache) {
    const int count = cycle.Int(1, 2);
    TMapPtr maps[2];
    for (int i = 0; i < count; ++i) {
        maps[i] = cycle.NewMap(server, cache, cycle.Int(0, 1) * 5);
        maps[i]->LoadMap(0, 0);
        EXPECT_TRUE(GridIsComplete(*maps[i]));
        maps[i]->ReDraw();
    }
    if (cycle.Coin()) Platform::CheckSynchronize(cycle.Int(0, 5));
    for (int i = 0; i < count; ++i) {
        maps[i]->ReDraw();
        Platform::Sleep(static_cast<std::uint32_t>(cycle.Int(0, 2)));
        maps[i].reset();
    }
}

// Destroyed while its workers are in the middle of slow downloads. A cache of
// its own: a tile an earlier cycle stored would be read, not downloaded, and
// the last cell handed out must still be on the wire when the load ends.
void DestroyWhileDownloading(TCycle& cycle, const TFaultTileServer& server, const TTempDir&) {
    TTempDir cache;
    TMapPtr map = cycle.NewMap(server, cache, cycle.Int(40, 120));
    AbortLoadAt(*map, cycle.Int(1, 8));
    EXPECT_GE(WorkersHoldingTiles(*map), 1) << "the destruction is to meet downloads in flight";
    if (cycle.Coin()) map->ReDraw();
    map.reset();
}

// Two controls: the second is loaded, redrawn and then destroyed from the
// first's load events, while the first's workers draw.
void DestroyInsideAnotherLoad(TCycle& cycle, const TFaultTileServer& server, const TTempDir& cache) {
    TMapPtr first = cycle.NewMap(server, cache, cycle.Int(0, 3));
    TMapPtr second = cycle.NewMap(server, cache, 0);
    // The smallest control has a grid of 3 x 3 cells: index 8 always comes.
    const int loadAt = cycle.Int(0, 3);
    const int destroyAt = loadAt + cycle.Int(1, 5);
    first->SetOnMapLoad([&](int index) {
        if (index == loadAt) {
            second->LoadMap(0, 0);
            EXPECT_TRUE(GridIsComplete(*second));
        }
        if (second && index >= loadAt) {
            second->ReDraw();
            first->ReDraw();
            Platform::CheckSynchronize(1);
        }
        if (index == destroyAt) second.reset();
    });
    first->LoadMap(0, 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(GridIsComplete(*first));
    first->ReDraw();
    first.reset();
}

// Resized and composed while an ended load's tiles still land, then loaded
// again elsewhere.
void ResizeWhileTilesLand(TCycle& cycle, const TFaultTileServer& server, const TTempDir& cache) {
    TMapPtr map = cycle.NewMap(server, cache, cycle.Int(30, 80));
    AbortLoadAt(*map, cycle.Int(1, 8));
    map->SetWidth(cycle.Int(120, 560));
    map->SetHeight(cycle.Int(100, 420));
    map->MapResize();
    map->ReDraw();
    Platform::CheckSynchronize(20);
    map->SiteOSM = server.BaseUrl();
    map->LON += 0.5;
    map->LoadMap(0, 0);
    EXPECT_TRUE(GridIsComplete(*map));
    map->ReDraw();
    map.reset();
}

TEST(ControlCyclesSoak, ThreadsAndDescriptorsReturnToTheBaselineAfterEveryCycle) {
    TFaultTileServer server;
    TTempDir cache;

    // A control that outlives every cycle, its redraws requested all the time
    // from another thread: the cycles' destructions serve its passes too,
    // and its redraw event stays in use while theirs are made and closed.
    TMapPtr keeper = std::make_unique<Velkmap::TVelkMap>(nullptr);
    keeper->SiteOSM = server.BaseUrl();
    keeper->SetCachePath(cache.Path() + "/");
    keeper->MapResize();
    keeper->LoadMap(0, 0);
    TRedrawRequesters requester(*keeper, 1, std::chrono::microseconds(100));
    for (int i = 0; i < 5; ++i) Platform::CheckSynchronize(2);
    const TProcessCounts baseline = TProcessCounts::Now();
    const int keeperPasses = keeper->RefreshThreadInfo().Passes();

    using TScenario = void (*)(TCycle&, const TFaultTileServer&, const TTempDir&);
    const struct {
        const char* name;
        TScenario run;
    } kScenarios[] = {
        {"destroyed during the redraw hand-over", DestroyDuringHandOver},
        {"destroyed while downloading", DestroyWhileDownloading},
        {"destroyed inside another control's load", DestroyInsideAnotherLoad},
        {"resized while an ended load's tiles land", ResizeWhileTilesLand},
    };
    constexpr int kScenarioCount = sizeof kScenarios / sizeof kScenarios[0];

    const auto start = std::chrono::steady_clock::now();
    TSoakLoop loop(2 * kScenarioCount);
    while (loop.Next()) {
        const int number = loop.Cycles();
        const auto& scenario = kScenarios[number % kScenarioCount];
        SCOPED_TRACE("cycle " + std::to_string(number) + ": " + scenario.name);
        TCycle cycle(number);
        scenario.run(cycle, server, cache);
        ASSERT_EQ(SettledCounts(baseline), baseline);
        if (::testing::Test::HasFailure()) break;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ soak     ] " << loop.Cycles() << " cycles in " << seconds << " s\n";

    requester.Stop();
    ServeUntilQuiet(5);
    EXPECT_GT(keeper->RefreshThreadInfo().Passes(), keeperPasses);
}

}  // namespace
}  // namespace VelkoraTest
