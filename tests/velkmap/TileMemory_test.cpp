// The memory of decoded tiles: its bound in bytes, least recently used out,
// and what the loaders put into it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <velkmap/TileMemory.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

Velkmap::TTilePixels Tile(Platform::TPixel value) {
    return std::make_shared<std::vector<Platform::TPixel>>(std::size_t{256} * 256, value);
}

TEST(TileMemoryTest, KeepsTheMostRecentlyUsedTilesWithinItsBound) {
    Velkmap::TTileMemory memory(3 * Velkmap::kTileBytes);
    memory.Put("a", Tile(1));
    memory.Put("b", Tile(2));
    memory.Put("c", Tile(3));
    ASSERT_NE(memory.Get("a"), nullptr);  // a is now the most recent: b goes next
    memory.Put("d", Tile(4));
    EXPECT_EQ(memory.Count(), 3u);
    EXPECT_EQ(memory.Bytes(), 3 * Velkmap::kTileBytes);
    EXPECT_EQ(memory.Get("b"), nullptr);
    ASSERT_NE(memory.Get("a"), nullptr);
    EXPECT_EQ(memory.Get("a")->front(), 1u);

    // Replacing a tile keeps one entry with the new pixels.
    memory.Put("c", Tile(30));
    EXPECT_EQ(memory.Count(), 3u);
    EXPECT_EQ(memory.Get("c")->front(), 30u);

    // A lower bound evicts at once, oldest first: d was used least recently.
    memory.SetMaxBytes(2 * Velkmap::kTileBytes);
    EXPECT_EQ(memory.Count(), 2u);
    EXPECT_EQ(memory.Get("d"), nullptr);
    EXPECT_NE(memory.Get("a"), nullptr);
    EXPECT_NE(memory.Get("c"), nullptr);

    // Below one tile it keeps nothing, and takes nothing.
    memory.SetMaxBytes(Velkmap::kTileBytes - 1);
    EXPECT_EQ(memory.Count(), 0u);
    memory.Put("e", Tile(5));
    EXPECT_EQ(memory.Get("e"), nullptr);
}

TEST(TileMemoryTest, RefusesPixelsThatAreNoWholeTile) {
    Velkmap::TTileMemory memory(4 * Velkmap::kTileBytes);
    memory.Put("short", std::make_shared<std::vector<Platform::TPixel>>(100, 0u));
    memory.Put("none", nullptr);
    EXPECT_EQ(memory.Count(), 0u);
}

TEST_F(MapTest, TheLoadersFillTheTileMemoryUpToItsBound) {
    Velkmap::TVelkMap& map = NewMap(400, 200);
    map.SetLoadMode(Velkmap::TLoadMode::Progressive);
    EXPECT_EQ(map.TileMemoryBytes(), std::int64_t{64} << 20);
    map.SetTileMemoryBytes(std::int64_t(5 * Velkmap::kTileBytes));
    map.RequestLoad(-55.75578, 37.615149);
    for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
    ASSERT_FALSE(map.Loading());
    // 20 tiles came, 5 fit.
    EXPECT_EQ(map.TileMemory().Count(), 5u);
    map.SetTileMemoryBytes(-1);
    EXPECT_EQ(map.TileMemoryBytes(), 0);
    EXPECT_EQ(map.TileMemory().Count(), 0u);
}

}  // namespace
}  // namespace VelkoraTest
