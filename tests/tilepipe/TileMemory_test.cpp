// The memory of decoded tiles: its bound in bytes and least recently used out.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <tilepipe/TileMemory.h>

namespace Tilepipe {
namespace {

TTilePixels Tile(Platform::TPixel value) {
    return std::make_shared<std::vector<Platform::TPixel>>(std::size_t{256} * 256, value);
}

TEST(TileMemoryTest, KeepsTheMostRecentlyUsedTilesWithinItsBound) {
    TTileMemory memory(3 * kTileBytes);
    memory.Put("a", Tile(1));
    memory.Put("b", Tile(2));
    memory.Put("c", Tile(3));
    ASSERT_NE(memory.Get("a"), nullptr);  // a is now the most recent: b goes next
    memory.Put("d", Tile(4));
    EXPECT_EQ(memory.Count(), 3u);
    EXPECT_EQ(memory.Bytes(), 3 * kTileBytes);
    EXPECT_EQ(memory.Get("b"), nullptr);
    ASSERT_NE(memory.Get("a"), nullptr);
    EXPECT_EQ(memory.Get("a")->front(), 1u);

    // Replacing a tile keeps one entry with the new pixels.
    memory.Put("c", Tile(30));
    EXPECT_EQ(memory.Count(), 3u);
    EXPECT_EQ(memory.Get("c")->front(), 30u);

    // A lower bound evicts at once, oldest first: d was used least recently.
    memory.SetMaxBytes(2 * kTileBytes);
    EXPECT_EQ(memory.Count(), 2u);
    EXPECT_EQ(memory.Get("d"), nullptr);
    EXPECT_NE(memory.Get("a"), nullptr);
    EXPECT_NE(memory.Get("c"), nullptr);

    // Below one tile it keeps nothing, and takes nothing.
    memory.SetMaxBytes(kTileBytes - 1);
    EXPECT_EQ(memory.Count(), 0u);
    memory.Put("e", Tile(5));
    EXPECT_EQ(memory.Get("e"), nullptr);
}

TEST(TileMemoryTest, RefusesPixelsThatAreNoWholeTile) {
    TTileMemory memory(4 * kTileBytes);
    memory.Put("short", std::make_shared<std::vector<Platform::TPixel>>(100, 0u));
    memory.Put("none", nullptr);
    EXPECT_EQ(memory.Count(), 0u);
}

// Cells of another device scale: a new side forgets every tile, then takes
// only tiles of that side and counts their bytes.
TEST(TileMemoryTest, KeepsCellsOfItsSideOnly) {
    TTileMemory memory(8 * kTileBytes);
    memory.Put("a", Tile(1));
    memory.SetTileSide(256);
    EXPECT_EQ(memory.Count(), 1u);
    memory.SetTileSide(512);
    EXPECT_EQ(memory.TileSide(), 512);
    EXPECT_EQ(memory.Count(), 0u);
    memory.Put("small", Tile(2));
    memory.Put("b", std::make_shared<std::vector<Platform::TPixel>>(std::size_t{512} * 512, 3u));
    EXPECT_EQ(memory.Count(), 1u);
    EXPECT_EQ(memory.Get("small"), nullptr);
    EXPECT_EQ(memory.Bytes(), 4 * kTileBytes);
    // The bound holds two of these cells.
    memory.Put("c", std::make_shared<std::vector<Platform::TPixel>>(std::size_t{512} * 512, 4u));
    memory.Put("d", std::make_shared<std::vector<Platform::TPixel>>(std::size_t{512} * 512, 5u));
    EXPECT_EQ(memory.Count(), 2u);
    EXPECT_EQ(memory.Get("b"), nullptr);
}

TEST(TileMemoryTest, HandsOutATileOnlyUntilItsUsableTimeAndForgetsADroppedOne) {
    TTileMemory memory(4 * kTileBytes);
    const std::time_t now = std::time(nullptr);
    memory.Put("fresh", Tile(1), now + 3600);
    memory.Put("always", Tile(2));
    memory.Put("past", Tile(3), now - 1);
    EXPECT_EQ(memory.Count(), 2u) << "a tile already past its time is not kept";
    EXPECT_NE(memory.Get("fresh"), nullptr);
    EXPECT_NE(memory.Get("always"), nullptr);

    // Replaced by a copy past its time, the tile goes: the old pixels with it.
    memory.Put("fresh", Tile(10), now - 1);
    EXPECT_EQ(memory.Get("fresh"), nullptr);
    EXPECT_EQ(memory.Count(), 1u);
    // Usable up to, not at, its time.
    memory.Put("edge", Tile(4), now + 1);
    // A little past: time() may read a coarse clock a tick behind.
    std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(now + 1) + std::chrono::milliseconds(50));
    EXPECT_EQ(memory.Get("edge"), nullptr);
    EXPECT_EQ(memory.Count(), 1u) << "dropped when it was asked for";

    memory.Drop("always");
    memory.Drop("never there");
    EXPECT_EQ(memory.Get("always"), nullptr);
    EXPECT_EQ(memory.Count(), 0u);
}

}  // namespace
}  // namespace Tilepipe
