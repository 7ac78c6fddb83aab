// A load that an event handler's exception ended leaves its last tiles with
// the workers; the next load must still end with a grid of its own tiles.
#include <gtest/gtest.h>

#include <stdexcept>

#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <velkmap/Velkmap.h>

#include "SoakSupport.h"

namespace VelkoraTest {
namespace {

TEST(AbortedLoadTest, TheNextLoadEndsWithItsOwnGridNotTheAbortedLoadsTiles) {
    TFaultTileServer server;
    TTempDir cache;
    Velkmap::TVelkMap map(nullptr);
    map.SetCachePath(cache.Path() + "/");
    map.MapResize();
    // The aborted load hands out one slow tile, for the cell at the layer's
    // origin; the next load, one tile further east, is fast and draws that
    // cell long before the slow tile arrives.
    map.SiteOSM = server.Url("delay/300");
    map.SetOnMapLoad([](int index) {
        if (index == 1) throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(map.LoadMap(0, 0), std::runtime_error);
    map.SetOnMapLoad({});
    map.SiteOSM = server.BaseUrl();
    map.ShiftRight();
    EXPECT_TRUE(GridIsComplete(map));
    ServeUntilQuiet();
}

}  // namespace
}  // namespace VelkoraTest
