// The demo's map drawn from the vendored data: water where GSHHG has it at
// known places, place names chosen by population, and labels that cross
// tile edges drawn the same on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/graphics/Bitmap.h>

#include "Places.h"
#include "TileRenderer.h"
#include "WaterMap.h"
#include "WorldAtlas.h"

namespace TileServer {
namespace {

using Platform::TColor;

// Checks the drawn map by its pixels. One renderer is loaded from the atlas on first use and
// shared by the tests that draw. A latitude and longitude become a tile key and a pixel, the tile
// is rendered, and pixels that exactly match a style colour are counted. The label tests also read
// the placed boxes and compare them with each other or with what is drawn. The last test needs no
// renderer: it hands damaged input to the parsers and compares the error text.
const TTileRenderer& Renderer() {
    static const std::unique_ptr<TTileRenderer> renderer = LoadWorldAtlas(VELKORA_SOURCE_DIR "/data/world-atlas");
    return *renderer;
}

// A place's tile at a zoom and its pixel in that tile.
struct TSpot {
    TTileKey Key;
    int X = 0, Y = 0;
};

// Scaling by 2^zoom turns the projected point into tile units: the whole part is the tile and the
// fraction times 256 the pixel. At 618.5 that is column 618, pixel 128. The casts to int round
// down only for coordinates that are not negative.
TSpot SpotOf(double lat, double lon, int zoom) {
    const TWorldPoint p = Project({lon, lat});
    const double n = std::ldexp(1.0, zoom);
    const TTileKey key{zoom, int(p.X * n), int(p.Y * n)};
    return {key, int(std::floor((p.X * n - key.X) * 256)), int(std::floor((p.Y * n - key.Y) * 256))};
}

// Pixels of `color` within `radius` of a place in its tile.
int CountNear(const TSpot& s, TColor color, int radius) {
    Platform::TBitmap tile;
    Renderer().Render(s.Key, tile);
    int n = 0;
    // The square is clipped to the tile, so a spot near an edge never reads outside the bitmap: X
    // = 1 with radius 2 covers columns 0 to 3. The limit of 255 holds for 256-pixel tiles only.
    for (int y = std::max(0, s.Y - radius); y <= std::min(255, s.Y + radius); ++y)
        for (int x = std::max(0, s.X - radius); x <= std::min(255, s.X + radius); ++x)
            n += Platform::PixelToColor(tile.ScanLine(y)[x]) == color;
    return n;
}

// As a radius this reaches the whole tile from any pixel in it.
constexpr int kTile = 256;

TEST(DemoMapTest, WaterLiesWhereTheShorelinesAndRiversPutIt) {
    const TTileStyle& style = Renderer().Style();
    const struct {
        const char* What;
        double Lat, Lon;
        int Zoom;
        TColor Color;
        // Radius 0 tests the single pixel at the place, and 2 a square of 5 by 5.
        int Radius;
        bool Present;
    } kCases[] = {
        // The rivers' data place them to within a few kilometres: the tile
        // of the city must show its river, wherever in the tile.
        {"the Moskva in central Moscow's tile", 55.7558, 37.6173, 10, style.River, kTile, true},
        {"the Moskva at zoom 8", 55.7558, 37.6173, 8, style.River, kTile, true},
        {"the Thames in Westminster's tile", 51.5007, -0.1220, 11, style.River, kTile, true},
        {"the Seine in central Paris's tile", 48.8583, 2.2945, 11, style.River, kTile, true},
        {"the Volga at Tver", 56.8600, 35.9000, 9, style.River, kTile, true},
        {"no river in the Sahara", 23.0, 12.0, 10, style.River, kTile, false},
        {"Lake Geneva, mid-lake", 46.4500, 6.5500, 10, style.Sea, 0, true},
        {"Lake Geneva at zoom 7", 46.4500, 6.5500, 7, style.Sea, 0, true},
        {"Lake Geneva at zoom 13", 46.4500, 6.5500, 13, style.Sea, 0, true},
        {"Lausanne, on its shore, is land", 46.5300, 6.6300, 10, style.Sea, 2, false},
        {"central Moscow is no sea", 55.7558, 37.6173, 10, style.Sea, 6, false},
        {"the Baltic off Gotland", 57.0000, 19.0000, 9, style.Sea, 0, true},
    };
    for (const auto& c : kCases) {
        const int n = CountNear(SpotOf(c.Lat, c.Lon, c.Zoom), c.Color, c.Radius);
        // One matching pixel is enough for presence, while absence allows none in the square.
        if (c.Present) {
            EXPECT_GT(n, 0) << c.What;
        } else {
            EXPECT_EQ(n, 0) << c.What;
        }
    }
}

// Returns the first placed label with that name, or null if the zoom does not name the place. The
// pointer leads into the list that Placed gives, so it is good only as long as that list is.
const TPlacedLabel* LabelOf(const std::string& name, int zoom) {
    const TPlaceLabels& labels = *Renderer().Labels();
    for (const TPlacedLabel& l : labels.Placed(zoom)) {
        if (labels.Places()[l.Place].Name == name) return &l;
    }
    return nullptr;
}

TEST(DemoMapTest, ZoomTenNamesMoscowAndItsTownsButZoomFiveNoSmallTown) {
    // This has to stop the test, since the next line dereferences the pointer.
    ASSERT_NE(Renderer().Labels(), nullptr);
    const TPlaceLabels& labels = *Renderer().Labels();
    for (const char* name : {"Moscow", "Khimki", "Podolsk", "Mytishchi"}) EXPECT_NE(LabelOf(name, 10), nullptr) << name;
    EXPECT_NE(LabelOf("Moscow", 5), nullptr);

    // The text of Moscow's label is drawn in its tile, by the dot.
    const TPlacedLabel& moscow = *LabelOf("Moscow", 10);
    // Label positions are pixels counted across the whole zoom, 256 to a tile: TextX 158500 falls
    // in column 619, at pixel 36.
    const TTileKey key{10, int(moscow.TextX / 256), int(moscow.TextY / 256)};
    Platform::TBitmap tile;
    Renderer().Render(key, tile);
    int text = 0;
    // Right and Bottom are exclusive. Text that runs on into a neighbouring tile is skipped,
    // because only this one was rendered.
    for (std::int64_t y = moscow.TextY; y < moscow.Bottom; ++y)
        for (std::int64_t x = moscow.TextX; x < moscow.Right; ++x)
            if (x / 256 == key.X && y / 256 == key.Y)
                text += Platform::PixelToColor(tile.ScanLine(int(y % 256))[x % 256]) == Renderer().Style().PlaceText;
    EXPECT_GT(text, 20);

    // Towns of about 2,000 people: none named at zoom 5, and their rank
    // alone keeps them off (Moscow's own zoom-5 neighbourhood is crowded).
    int towns = 0;
    for (const TPlace& p : labels.Places()) {
        if (p.Population < 1900 || p.Population > 2100) continue;
        ++towns;
        // The lookup goes by name, so this also requires that no larger namesake is labelled at
        // zoom 5.
        EXPECT_EQ(LabelOf(p.Name, 5), nullptr) << p.Name;
        if (towns == 5) break;
    }
    // Guards against a place list without such towns, where the loop would check nothing.
    EXPECT_EQ(towns, 5);
}

TEST(DemoMapTest, LabelsOfAZoomNeverOverlap) {
    // A copy, because the sort below reorders it.
    std::vector<TPlacedLabel> labels = Renderer().Labels()->Placed(8);
    ASSERT_GT(labels.size(), 1000u);
    // With the labels in order of Left, the inner loop can stop at the first one that starts at or
    // past the current Right, as all later ones start no further left. Given spans 0..50, 40..90
    // and 60..100, the first is compared with the second only.
    std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.Left < b.Left; });
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t j = i + 1; j < labels.size() && labels[j].Left < labels[i].Right; ++j) {
            // Boxes that merely touch count as apart: a Bottom of 20 and a Top of 20 share no row.
            const bool apart = labels[j].Top >= labels[i].Bottom || labels[i].Top >= labels[j].Bottom;
            ASSERT_TRUE(apart) << Renderer().Labels()->Places()[labels[i].Place].Name << " and "
                               << Renderer().Labels()->Places()[labels[j].Place].Name;
        }
    }
}

TEST(DemoMapTest, LabelAcrossATileEdgeIsDrawnTheSameInBothTiles) {
    const TPlaceLabels& labels = *Renderer().Labels();
    // The first zoom-10 label near Moscow whose text crosses a tile column
    // edge.
    const TPlacedLabel* across = nullptr;
    for (const TPlacedLabel& l : labels.Placed(10)) {
        const bool nearMoscow = std::abs(labels.Places()[l.Place].Lat - 55.75) < 1.5 &&
                                std::abs(labels.Places()[l.Place].Lon - 37.6) < 2.5;
        // Right - 1 is the last pixel covered: text from 300 to an exclusive Right of 512 ends at
        // 511 and stays in column 1. Top and Bottom must share a tile row, so that one pair of
        // tiles holds the label's full height.
        if (nearMoscow && l.TextX / 256 != (l.Right - 1) / 256 && l.Top / 256 == (l.Bottom - 1) / 256) {
            across = &l;
            break;
        }
    }
    ASSERT_NE(across, nullptr);
    // The label's last pixel gives the east column, and the west tile is the one before it.
    const int tx = int((across->Right - 1) / 256), ty = int(across->Top / 256);

    // The labels alone, on blank tiles, against the same labels on one
    // bitmap two tiles wide; at 512 pixels a tile too.
    for (const int s : {1, 2}) {
        const int size = 256 * s;
        const TTileKey west{10, tx - 1, ty, s}, east{10, tx, ty, s};
        Platform::TBitmap w(size, size), e(size, size), both(2 * size, size);
        for (Platform::TBitmap* b : {&w, &e, &both}) b->Fill(Platform::ColorToPixel(Platform::clWhite));
        labels.Draw(w, west);
        labels.Draw(e, east);
        // Drawn with the west key on a bitmap twice as wide, so the label crosses the edge without
        // a break and serves as the reference.
        labels.Draw(both, west);
        int drawn[2] = {0, 0};
        // Label boxes are in pixels at scale 1 and are multiplied by s to match the bitmaps.
        for (std::int64_t y = s * across->Top; y < s * across->Bottom; ++y) {
            for (std::int64_t x = s * across->Left; x < s * across->Right; ++x) {
                // Counted from the west tile's left edge. With a size of 512, bx = 600 lies in the
                // east tile at its column 88.
                const int bx = int(x - std::int64_t(west.X) * size), by = int(y % size);
                const Platform::TBitmap& part = bx < size ? w : e;
                const Platform::TPixel p = part.ScanLine(by)[bx % size];
                ASSERT_EQ(p, both.ScanLine(by)[bx]) << "pixel " << x << "," << y << " at " << s << "x";
                drawn[bx < size ? 0 : 1] += p != Platform::ColorToPixel(Platform::clWhite);
            }
        }
        // Blank tiles would match each other too, so each side must show some ink.
        EXPECT_GT(drawn[0], 0) << "the label's west part at " << s << "x";
        EXPECT_GT(drawn[1], 0) << "the label's east part at " << s << "x";
    }
}

TEST(DemoMapTest, ATileOfTwiceTheDensityDrawsTheSameLabelsAtTwiceTheSize) {
    const TTileStyle& style = Renderer().Style();
    // The solid ink of the names in Moscow's tile, and of its capital's dot.
    const TSpot moscow = SpotOf(55.7558, 37.6173, 10);
    const auto ink = [&](int s, TColor color) {
        TTileKey key = moscow.Key;
        // The key keeps its zoom, column and row, so both renderings cover the same ground.
        key.Scale = s;
        Platform::TBitmap tile;
        Renderer().Render(key, tile);
        int n = 0;
        for (int y = 0; y < tile.Height(); ++y)
            for (int x = 0; x < tile.Width(); ++x) n += Platform::PixelToColor(tile.ScanLine(y)[x]) == color;
        return n;
    };
    const int text1 = ink(1, style.PlaceText), text2 = ink(2, style.PlaceText);
    EXPECT_GT(text1, 50);
    // Twice the width and height make about four times the area. For text1 = 100 the count must
    // lie between 301 and 699.
    EXPECT_GT(text2, 3 * text1) << "solid text ink of four times the area, or more: sharper edges";
    EXPECT_LT(text2, 7 * text1);
    const int dot1 = ink(1, style.CapitalDot), dot2 = ink(2, style.CapitalDot);
    EXPECT_GT(dot1, 10);
    // For dot1 = 20 this accepts 60 to 100.
    EXPECT_NEAR(dot2, 4 * dot1, dot1);
}

TEST(DemoMapTest, BadExtractsAreRefusedWithTheReason) {
    // The cases damage a real extract: one replaces the first eight bytes at the same length, the
    // others keep 20 bytes or drop the last one.
    const std::string good = Platform::ReadFileBytes(VELKORA_SOURCE_DIR "/data/gshhg/water.bin");
    const struct {
        std::string Bytes;
        const char* Reason;
    } kCases[] = {
        {"VKWATER2" + good.substr(8), "no water extract header"},
        {good.substr(0, 20), "it ends early"},
        {good.substr(0, good.size() - 1), "it ends early"},
    };
    for (const auto& c : kCases) {
        try {
            ParseWaterMap(c.Bytes, "'x'");
            ADD_FAILURE() << c.Reason;
        } catch (const Platform::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("cannot read the water extract 'x': ") + c.Reason);
        }
    }
    try {
        ParsePlaces("Moscow\t55.7\t37.6\t17000000\tprimary\nTown\tfar\t1\t20\t-\n", "'p'");
        ADD_FAILURE() << "a latitude that is no number";
    } catch (const Platform::EConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read the place list 'p': line 2 is not name, latitude, longitude, population and capital");
    }
}

}  // namespace
}  // namespace TileServer
