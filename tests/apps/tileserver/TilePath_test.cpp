// The tile URL path: what names a tile of the world and what does not.
#include "TilePath.h"

#include <gtest/gtest.h>

namespace TileServer {
namespace {

// Runs ParseTilePath over a table of paths and compares each result with the expected key, or with
// nullopt for a path that names no tile. Accepted paths have the form /z/x/y.png, with an optional
// @2x before the extension that sets the key's fourth value to 2. The zoom ends at 18, and x and y
// must stay below 2 to the power of the zoom: at zoom 2, 3 passes and 4 does not.
TEST(TilePathTest, AcceptsTilesOfTheWorldOnly) {
    const struct {
        const char* Path;
        std::optional<TTileKey> Key;
    } kCases[] = {
        {"/0/0/0.png", TTileKey{0, 0, 0}},
        {"/10/618/320.png", TTileKey{10, 618, 320}},
        {"/18/262143/262143.png", TTileKey{18, 262143, 262143}},
        {"/2/3/3.png", TTileKey{2, 3, 3}},
        {"/10/618/320@2x.png", TTileKey{10, 618, 320, 2}},
        {"/18/262143/262143@2x.png", TTileKey{18, 262143, 262143, 2}},
        {"/2/4/0@2x.png", std::nullopt},
        {"/0/0/0@1x.png", std::nullopt},
        {"/0/0/0@3x.png", std::nullopt},
        {"/0/0/0@2X.png", std::nullopt},
        {"/0/0/0@2x.jpg", std::nullopt},
        {"/0/0/0@2x@2x.png", std::nullopt},
        {"/0/0/0@.png", std::nullopt},
        {"/0/0/@2x.png", std::nullopt},
        {"/0/0@2x/0.png", std::nullopt},
        {"/0/0/0.png@2x", std::nullopt},
        {"/0/0/0@2x.png/", std::nullopt},
        {"/19/0/0.png", std::nullopt},
        {"/18/262144/0.png", std::nullopt},
        {"/2/4/0.png", std::nullopt},
        {"/2/0/4.png", std::nullopt},
        {"/0/0/1.png", std::nullopt},
        {"/-1/0/0.png", std::nullopt},
        {"/1/-0/0.png", std::nullopt},
        {"/+1/0/0.png", std::nullopt},
        {"/9999999999/0/0.png", std::nullopt},
        {"/0/0/0.jpg", std::nullopt},
        {"/0/0/0.png/", std::nullopt},
        {"/0/0/0.pngx", std::nullopt},
        {"/0/0.png", std::nullopt},
        {"/0/0/0/0.png", std::nullopt},
        {"0/0/0.png", std::nullopt},
        {"//0/0.png", std::nullopt},
        {"/a/b/c.png", std::nullopt},
        {"/ 1/0/0.png", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT lets the loop go on, so one wrong path does not hide the later ones; the message
    // names the path.
    for (const auto& c : kCases) EXPECT_EQ(ParseTilePath(c.Path), c.Key) << c.Path;
}

}  // namespace
}  // namespace TileServer
