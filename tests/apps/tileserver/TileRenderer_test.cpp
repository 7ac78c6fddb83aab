// Rendering tiles of small made-up worlds: fills where the shapes are, sea
// elsewhere, coasts, the graticule, shapes across 180° and round a pole, the
// switch to the finer map, and the PNG that goes out.
#include "TileRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/PngImage.h>

#include "TopoJson.h"

namespace TileServer {
namespace {

using Platform::TColor;

// 66.51326° N lies at a quarter of the tile square from its north edge, so
// this country covers exactly pixels 128..191 × 64..127 at zoom 0.
constexpr const char* kSquare = R"({"type": "Topology",
  "arcs": [[[0, 0], [90, 0], [90, 66.51326044311186], [0, 66.51326044311186], [0, 0]]],
  "objects": {"countries": {"type": "Polygon", "properties": {"name": "Square"}, "arcs": [[0]]}}})";

constexpr const char* kStrait = R"({"type": "Topology",
  "arcs": [[[170, 40], [-170, 40], [-170, 0], [170, 0], [170, 40]]],
  "objects": {"countries": {"type": "Polygon", "properties": {"name": "Strait"}, "arcs": [[0]]}}})";

constexpr const char* kAntarctic = R"({"type": "Topology",
  "arcs": [[[-180, -70], [-90, -72], [0, -70], [90, -72], [180, -70], [-180, -70]]],
  "objects": {"countries": {"type": "Polygon", "properties": {"name": "South"}, "arcs": [[0]]}}})";

TWorldMap World(const char* json) { return BuildWorldMap(ParseTopology(json, "test"), {}); }

// One tile rendered.
struct TRendered {
    TRendered(const TTileRenderer& r, TTileKey key) { r.Render(key, Tile); }
    Platform::TBitmap Tile;
    TColor At(int x, int y) const { return Platform::PixelToColor(Tile.ScanLine(y)[x]); }
};

const TTileStyle kStyle;
const TColor kFill = kStyle.CountryFills[0];

bool Darker(TColor shaded, TColor base) {
    return Platform::GetRValue(shaded) < Platform::GetRValue(base) &&
           Platform::GetGValue(shaded) < Platform::GetGValue(base) &&
           Platform::GetBValue(shaded) < Platform::GetBValue(base);
}

TEST(TileRendererTest, DrawsTheCountryItsCoastAndTheGraticuleInPlace) {
    const TTileRenderer renderer(World(kSquare), World(kSquare), 0);
    const TRendered t(renderer, {0, 0, 0});
    ASSERT_EQ(t.Tile.Width(), 256);
    ASSERT_EQ(t.Tile.Height(), 256);
    EXPECT_EQ(t.At(160, 90), kFill);
    EXPECT_EQ(t.At(189, 66), kFill);
    EXPECT_EQ(t.At(100, 90), kStyle.Sea) << "west of the country";
    EXPECT_EQ(t.At(160, 140), kStyle.Sea) << "south of the equator";
    EXPECT_EQ(t.At(128, 90), kStyle.Coast) << "its west edge";
    // Zoom 0 draws a line each 30°: 30° E is column 149, 30° N row 105.
    EXPECT_TRUE(Darker(t.At(149, 90), kFill));
    EXPECT_TRUE(Darker(t.At(160, 105), kFill));
    EXPECT_TRUE(Darker(t.At(100, 105), kStyle.Sea));
    EXPECT_EQ(t.At(150, 90), kFill);
    EXPECT_EQ(t.At(160, 104), kFill);
}

TEST(TileRendererTest, DrawsATileOfTwiceTheDensityAtItsOwnResolution) {
    const TTileRenderer renderer(World(kSquare), World(kSquare), 0);
    const TRendered t(renderer, {0, 0, 0, 2});
    ASSERT_EQ(t.Tile.Width(), 512);
    ASSERT_EQ(t.Tile.Height(), 512);
    EXPECT_EQ(t.At(320, 180), kFill);
    EXPECT_EQ(t.At(200, 180), kStyle.Sea);
    // The coast along 0° lies on column 256: two pixels wide, centred there.
    const struct {
        int X;
        TColor Color;
    } kAcrossTheCoast[] = {{254, kStyle.Sea}, {255, kStyle.Coast}, {256, kStyle.Coast}, {257, kFill}};
    for (const auto& k : kAcrossTheCoast) EXPECT_EQ(t.At(k.X, 180), k.Color) << "column " << k.X;
    // 30° E at column 298.67 and 30° N at row 211.24 shade two pixels each.
    for (const int x : {298, 299}) EXPECT_TRUE(Darker(t.At(x, 180), kFill)) << "column " << x;
    for (const int x : {297, 300}) EXPECT_EQ(t.At(x, 180), kFill) << "column " << x;
    for (const int y : {210, 211}) EXPECT_TRUE(Darker(t.At(320, y), kFill)) << "row " << y;
    for (const int y : {209, 212}) EXPECT_EQ(t.At(320, y), kFill) << "row " << y;
    // An enlarged 256-pixel tile would repeat every pixel in a 2 × 2 block;
    // lines and labels drawn at the density split many blocks.
    int split = 0;
    for (int y = 0; y < 512; y += 2) {
        for (int x = 0; x < 512; x += 2) {
            const TColor c = t.At(x, y);
            split += t.At(x + 1, y) != c || t.At(x, y + 1) != c || t.At(x + 1, y + 1) != c;
        }
    }
    EXPECT_GT(split, 500);
}

TEST(TileRendererTest, MagnifiesAtZoom18) {
    const TTileRenderer renderer(World(kSquare), World(kSquare), 0);
    // The tile under 45° E, 33° N, well inside the country.
    const TWorldPoint p = Project({45, 33});
    const TTileKey key{18, int(p.X * (1 << 18)), int(p.Y * (1 << 18))};
    const TRendered t(renderer, key);
    int fill = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            ASSERT_NE(t.At(x, y), kStyle.Sea) << x << "," << y;
            fill += t.At(x, y) == kFill;
        }
    }
    EXPECT_GT(fill, 256 * 256 * 9 / 10);
}

TEST(TileRendererTest, ShapeAcross180DegreesFillsBothEdgesOfTheWorld) {
    const TTileRenderer renderer(World(kStrait), World(kStrait), 0);
    // 20° N is row 226 at zoom 1; 175° W is column 7 of tile (1, 0, 0) and
    // 175° E column 248 of tile (1, 1, 0).
    const TRendered west(renderer, {1, 0, 0});
    const TRendered east(renderer, {1, 1, 0});
    EXPECT_EQ(west.At(7, 226), kFill);
    EXPECT_EQ(east.At(248, 226), kFill);
    EXPECT_EQ(west.At(30, 226), kStyle.Sea) << "160° W lies beyond the shape";
    EXPECT_EQ(east.At(200, 226), kStyle.Sea) << "so does 140° E";
    EXPECT_EQ(west.At(120, 226), kStyle.Sea) << "no band across the world";
}

TEST(TileRendererTest, RingRoundThePoleFillsToTheEdgeOfTheWorld) {
    const TTileRenderer renderer(World(kAntarctic), World(kAntarctic), 0);
    const TRendered t(renderer, {1, 0, 1});
    EXPECT_EQ(t.At(113, 198), kFill) << "80° S, 100° W";
    EXPECT_EQ(t.At(113, 255), kFill) << "the south edge";
    EXPECT_EQ(t.At(113, 82), kStyle.Sea) << "50° S";
}

TEST(TileRendererTest, ZoomsFromTheDetailZoomOnDrawTheFineMap) {
    const TTileRenderer renderer(World(R"({"type": "Topology", "arcs": [], "objects": {}})"), World(kSquare), 3);
    EXPECT_EQ(renderer.DetailZoom(), 3);
    // 45° E, 33° N at zoom 2 (coarse: all sea) and 3 (fine: the country).
    const TWorldPoint p = Project({45, 33});
    const TRendered coarse(renderer, {2, int(p.X * 4), int(p.Y * 4)});
    const TRendered fine(renderer, {3, int(p.X * 8), int(p.Y * 8)});
    const int cx = int(std::fmod(p.X * 4 * 256, 256)), cy = int(std::fmod(p.Y * 4 * 256, 256));
    const int fx = int(std::fmod(p.X * 8 * 256, 256)), fy = int(std::fmod(p.Y * 8 * 256, 256));
    EXPECT_EQ(coarse.At(cx, cy), kStyle.Sea);
    EXPECT_EQ(fine.At(fx, fy), kFill);
}

TEST(TileRendererTest, PngHoldsTheRenderedPixelsInAPalette) {
    const TTileRenderer renderer(World(kSquare), World(kSquare), 0);
    const std::string png = renderer.RenderPng({0, 0, 0});
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(int(png[25]), 3) << "colour type 3: indexed";
    Platform::TPngImage image;
    image.LoadFromMemory(png.data(), png.size());
    const TRendered t(renderer, {0, 0, 0});
    ASSERT_EQ(image.Width(), 256);
    ASSERT_EQ(image.Height(), 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) ASSERT_EQ(image.Pixels(x, y), t.At(x, y)) << x << "," << y;
    }
}

TEST(TileRendererTest, CountryDrawsInTheFillGivenForItsName) {
    const TTileRenderer renderer(BuildWorldMap(ParseTopology(kSquare, "square"), {{"Square", 4}}), World(kSquare), 1);
    EXPECT_EQ(TRendered(renderer, {0, 0, 0}).At(160, 90), kStyle.CountryFills[4]);
}

}  // namespace
}  // namespace TileServer
