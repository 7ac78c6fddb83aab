// Tile arithmetic: boundaries, the Moscow tiles, corners, rounding, errors and
// round trips.
#include <tileosm/Tileosm.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <platform/core/Exceptions.h>

namespace {

using namespace Tileosm;

// Not an exact double: the world's edge latitude is compared within a few ulps.
constexpr double kEdgeLat = 85.0511287798066;
// Doubles near 85 lie about 1.4e-14 apart, so this allows roughly seven steps.
constexpr double kEdgeTolerance = 1e-13;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Plain const because std::nan is not constexpr before C++23.
const double kNaN = std::nan("");

// The control's default centre, north negative.
constexpr double kMoscowLat = -55.75578;
constexpr double kMoscowLon = 37.615149;

// The expected values follow ceil(p / 256) - 1: pixel 256 gives 1 - 1 = 0, pixel 257 gives 2 - 1 =
// 1, and pixel 0 gives -1, a tile outside the map. The last row takes both ends of the 32-bit
// range; its minimum is written as a subtraction because 2147483648 does not fit an int.
TEST(PixelsToTileTest, MultiplesOf256BelongToTheTileBelow) {
    const struct {
        std::int32_t px, py, tx, ty;
    } kCases[] = {
        {0, 0, -1, -1},     {1, 1, 0, 0},
        {256, 256, 0, 0},   {257, 512, 1, 1},
        {513, 255, 2, 0},   {-1, -256, -1, -2},
        {-257, 768, -2, 2}, {2147483647, -2147483647 - 1, 8388607, -8388609},
    };
    for (const auto& c : kCases) {
        // No case expects 99, so an output that was never written shows up as a failure.
        std::int32_t tx = 99;
        std::int32_t ty = 99;
        PixelsToTile(c.px, c.py, tx, ty);
        EXPECT_EQ(tx, c.tx) << "px " << c.px;
        EXPECT_EQ(ty, c.ty) << "py " << c.py;
    }
}

// The map is 256 * 2^zoom pixels wide and the origin sits at half of that. At zoom 10 this is
// 262144 / 2 = 131072, which is 512 * 256 exactly, and a multiple of 256 belongs to the tile
// below: 511.
TEST(MetersToPixelsTest, OriginLandsOnTheCentrePixelAndInTheTileSouthWestOfIt) {
    const struct {
        std::uint8_t zoom;
        std::int32_t pixel;
        std::int32_t tile;
    } kCases[] = {{1, 256, 0}, {10, 131072, 511}};
    for (const auto& c : kCases) {
        std::int32_t px = 0;
        std::int32_t py = 0;
        MetersToPixels(0.0, 0.0, c.zoom, px, py);
        // The braces turn the 8-bit zoom into an int; streamed as it is, it would print as a
        // character.
        EXPECT_EQ(px, c.pixel) << "zoom " << int{c.zoom};
        EXPECT_EQ(py, c.pixel) << "zoom " << int{c.zoom};
        std::int32_t tx = 0;
        std::int32_t ty = 0;
        MetersToTile(0.0, 0.0, c.zoom, tx, ty);
        EXPECT_EQ(tx, c.tile) << "zoom " << int{c.zoom};
        EXPECT_EQ(ty, c.tile) << "zoom " << int{c.zoom};
    }
}

TEST(LatLonToTileTest, MoscowNorthNegativeGivesTheServerRow) {
    double mx = 0;
    double my = 0;
    LatLonToMeters(kMoscowLat, kMoscowLon, mx, my);
    std::int32_t px = 0;
    std::int32_t py = 0;
    MetersToPixels(mx, my, 10, px, py);
    // These pixels lead to the tile checked below: 158463 / 256 is just under 619 and 81947 / 256
    // just over 320, so rounding up and taking one off gives 618 and 320.
    EXPECT_EQ(px, 158463);
    EXPECT_EQ(py, 81947);

    std::int32_t tx = 0;
    std::int32_t ty = 0;
    LatLonToTile(kMoscowLat, kMoscowLon, 10, tx, ty);
    EXPECT_EQ(tx, 618);
    EXPECT_EQ(ty, 320);

    // With the latitude's sign turned, the row is mirrored about the equator, 1023 - 320 = 703,
    // while the column stays. A caller that passes north as positive therefore gets a valid but
    // wrong row and no error.
    LatLonToTile(-kMoscowLat, kMoscowLon, 10, tx, ty);
    EXPECT_EQ(tx, 618);
    EXPECT_EQ(ty, 703);
    EXPECT_EQ(ty, 1023 - 320);
}

TEST(CornersTest, SouthWestAndNorthEastAtEveryZoomWithin32Bits) {
    // Zoom 22 is the last whose far corner fits: 256 * 2^22 is 2^30, while zoom 23 would need
    // 2^31, one more than the largest 32-bit value.
    for (int z = 0; z <= 22; ++z) {
        const auto zoom = static_cast<std::uint8_t>(z);
        const std::int32_t side = std::int32_t{1} << z;
        std::int32_t px = 7;
        std::int32_t py = 7;
        MetersToPixels(-kOriginShift, -kOriginShift, zoom, px, py);
        EXPECT_EQ(px, 0) << "zoom " << z;
        EXPECT_EQ(py, 0) << "zoom " << z;
        MetersToTile(-kOriginShift, -kOriginShift, zoom, px, py);
        // The south-west corner is pixel 0, which belongs to the tile below it, so the corner
        // itself falls outside the map. The north-east corner, by the same rule, still lies in the
        // last tile.
        EXPECT_EQ(px, -1) << "zoom " << z;
        EXPECT_EQ(py, -1) << "zoom " << z;

        MetersToPixels(kOriginShift, kOriginShift, zoom, px, py);
        EXPECT_EQ(px, 256 * side) << "zoom " << z;
        EXPECT_EQ(py, 256 * side) << "zoom " << z;
        MetersToTile(kOriginShift, kOriginShift, zoom, px, py);
        EXPECT_EQ(px, side - 1) << "zoom " << z;
        EXPECT_EQ(py, side - 1) << "zoom " << z;

        double mx = 1;
        double my = 1;
        PixelsToMeters(0, 0, zoom, mx, my);
        // Exact comparison works at every zoom: the pixel count doubles as the resolution halves,
        // both by powers of two, so their product does not drift.
        EXPECT_EQ(mx, -kOriginShift) << "zoom " << z;
        EXPECT_EQ(my, -kOriginShift) << "zoom " << z;
        PixelsToMeters(256 * side, 256 * side, zoom, mx, my);
        EXPECT_EQ(mx, kOriginShift) << "zoom " << z;
        EXPECT_EQ(my, kOriginShift) << "zoom " << z;
    }
}

TEST(TileEdgesTest, ColumnAndRowEdgesAtEveryZoom) {
    // Stops at 18, the highest zoom CheckTile accepts.
    for (int z = 0; z <= 18; ++z) {
        const auto zoom = static_cast<std::uint8_t>(z);
        const std::int32_t side = std::int32_t{1} << z;
        EXPECT_EQ(x2lon(0, zoom), -180.0) << "zoom " << z;
        EXPECT_EQ(x2lon(side, zoom), 180.0) << "zoom " << z;
        EXPECT_NEAR(y2lat(0, zoom), kEdgeLat, kEdgeTolerance) << "zoom " << z;
        EXPECT_NEAR(y2lat(side, zoom), -kEdgeLat, kEdgeTolerance) << "zoom " << z;
        // At zoom 0 the single tile has no inner edge: side / 2 is 0, which is the western and
        // northern border and not the middle.
        if (z > 0) {
            EXPECT_EQ(y2lat(side / 2, zoom), 0.0) << "zoom " << z;
            EXPECT_EQ(x2lon(side / 2, zoom), 0.0) << "zoom " << z;
        }
    }
    // Exact, because 618 / 1024 is a binary fraction: 618 * 360 / 1024 - 180 = 37.265625. The
    // latitude below goes through transcendental functions and is compared within a few ulps
    // instead.
    EXPECT_EQ(x2lon(618, 10), 37.265625);
    EXPECT_DOUBLE_EQ(y2lat(320, 10), 55.77657301866768);
}

TEST(TileEdgesTest, NorthNegativeTileContainsItsPoint) {
    // The control's rows from LatLonToTile must match the rows y2lat reads.
    for (double lat = -85.0; lat <= 85.0; lat += 2.5) {
        // The longitudes stay clear of both borders on purpose of the tile rule: -180 is pixel 0
        // and would give column -1, which CheckTile refuses.
        for (double lon = -179.5; lon < 180.0; lon += 7.25) {
            for (std::uint8_t zoom : {std::uint8_t{3}, std::uint8_t{10}, std::uint8_t{18}}) {
                std::int32_t tx = 0;
                std::int32_t ty = 0;
                // The sign is turned here because LatLonToTile takes north as negative, while
                // y2lat gives north as positive.
                LatLonToTile(-lat, lon, zoom, tx, ty);
                ASSERT_TRUE(CheckTile(zoom, tx, ty)) << lat << ", " << lon;
                // Nearest rounding can move a point up to half a pixel over
                // the edge, hence the margin of one pixel.
                const double pixelLon = 360.0 / (256.0 * std::ldexp(1.0, zoom));
                EXPECT_LE(x2lon(tx, zoom) - pixelLon, lon) << lat << ", " << lon;
                EXPECT_GE(x2lon(tx + 1, zoom) + pixelLon, lon) << lat << ", " << lon;
                // Rows count from the north, so a row's upper edge has the greater latitude and
                // the difference is positive. A row is 256 pixels high, so the 1/128 used below is
                // two average pixels; on a Mercator map the degrees per pixel vary within a row.
                const double rowLat = y2lat(ty, zoom) - y2lat(ty + 1, zoom);
                EXPECT_GE(y2lat(ty, zoom) + rowLat / 128, lat) << lat << ", " << lon;
                EXPECT_LE(y2lat(ty + 1, zoom) - rowLat / 128, lat) << lat << ", " << lon;
            }
        }
    }
}

TEST(MetersToLatLonTest, Corners) {
    const struct {
        double mx, my, lat, lon;
    } kCases[] = {
        {kOriginShift, kOriginShift, kEdgeLat, 180.0},
        {-kOriginShift, -kOriginShift, -kEdgeLat, -180.0},
        {kOriginShift, -kOriginShift, -kEdgeLat, 180.0},
        {0.0, 0.0, 0.0, 0.0},
    };
    // The sign of my carries over to the latitude; this conversion does not turn north and south,
    // so the convention is up to whoever supplies the coordinates.
    for (const auto& c : kCases) {
        double lat = 1;
        double lon = 1;
        MetersToLatLon(c.mx, c.my, lat, lon);
        EXPECT_NEAR(lat, c.lat, kEdgeTolerance) << c.mx << ", " << c.my;
        // Longitude is a plain scaling and comes out exact at the corners; latitude does not,
        // hence the tolerance on the line above.
        EXPECT_EQ(lon, c.lon) << c.mx << ", " << c.my;
    }
}

TEST(ResolutionTest, ValuesAndAgreementWithMetersPerPixel) {
    // Zoom 0 spreads the world's width, 2 * kOriginShift, over 256 pixels, and each further zoom
    // halves the value: divided by 1024 it gives the one for zoom 10.
    EXPECT_EQ(Resolution(0), 156543.03392804097);
    EXPECT_EQ(Resolution(10), 152.8740565703525);
    EXPECT_EQ(Resolution(18), 0.5971642834779395);
    EXPECT_EQ(MetersPerPixel(10), 152.8740565703525);
    // 22 is the last zoom MetersPerPixel accepts; 23 throws, as the range tests below pin.
    for (int z = 0; z <= 22; ++z) {
        EXPECT_EQ(MetersPerPixel(z), Resolution(static_cast<std::uint8_t>(z))) << "zoom " << z;
    }
}

// Metres whose continuous pixel coordinate at zoom is exactly `pixel`, or NaN
// when no double near pixel * r lands there.
double MetersOnPixel(double pixel, std::uint8_t zoom) {
    const double r = Resolution(zoom);
    // The product is only a starting guess: subtracting kOriginShift rounds, so adding it back and
    // dividing may miss the wanted pixel by an ulp. The search then moves outwards one double at a
    // time, up to 63 steps each way.
    double up = pixel * r;
    double down = up;
    for (int step = 0; step < 64; ++step) {
        for (double s : {up, down}) {
            const double m = s - kOriginShift;
            // Only an exact match will do, since a value a hair beside the half would round the
            // ordinary way and test nothing.
            if ((m + kOriginShift) / r == pixel) {
                return m;
            }
        }
        up = std::nextafter(up, kInf);
        down = std::nextafter(down, -kInf);
    }
    return kNaN;
}

TEST(MetersToPixelsTest, ExactHalvesGoToTheEvenPixel) {
    for (std::uint8_t zoom :
         {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{5}, std::uint8_t{10}, std::uint8_t{18}}) {
        // Half the map's width in pixels, 256 * 2^zoom / 2, and even at every zoom used. At zoom 0
        // it is 128: 128.5 must go down to 128 but 129.5 up to 130, and 191.5 and 192.5 both go to
        // 192. Rounding halves upwards would give 129 for the first.
        const double centre = std::ldexp(1.0, zoom + 7);
        const struct {
            double pixel;
            double expected;
        } kCases[] = {
            {centre + 0.5, centre},
            {centre + 1.5, centre + 2},
            {1.5 * centre - 0.5, 1.5 * centre},
            {1.5 * centre + 0.5, 1.5 * centre},
            {1.5 * centre + 1.5, 1.5 * centre + 2},
        };
        for (const auto& c : kCases) {
            const double m = MetersOnPixel(c.pixel, zoom);
            // A NaN would make the conversion below throw and hide that the search, not the
            // rounding, had failed.
            ASSERT_FALSE(std::isnan(m)) << "no metre value on pixel " << c.pixel;
            std::int32_t px = 0;
            std::int32_t py = 0;
            MetersToPixels(m, m, zoom, px, py);
            EXPECT_EQ(px, c.expected) << "zoom " << int{zoom} << ", pixel " << c.pixel;
            EXPECT_EQ(py, c.expected) << "zoom " << int{zoom} << ", pixel " << c.pixel;
        }
    }
}

// Valid indexes run from 0 to 2^zoom - 1, so at zoom 18 the last is 262143 and 262144 is refused
// on either axis. Zooms 19, 31 and the negative ones fail even with tile 0, 0, which shows the
// zoom has a limit of its own.
TEST(CheckTileTest, ZoomAndIndexBounds) {
    const struct {
        std::int32_t zoom, x, y;
        bool valid;
    } kCases[] = {
        {0, 0, 0, true},
        {0, 0, 1, false},
        {1, 1, 1, true},
        {1, 2, 0, false},
        {2, 3, 3, true},
        {2, 4, 0, false},
        {18, 262143, 262143, true},
        {18, 262144, 0, false},
        {18, 0, 262144, false},
        {19, 0, 0, false},
        {-1, 0, 0, false},
        {5, -1, 0, false},
        {5, 0, -1, false},
        {31, 0, 0, false},
        {-2147483647 - 1, 0, 0, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CheckTile(c.zoom, c.x, c.y), c.valid)
            << "(" << c.zoom << ", " << c.x << ", " << c.y << ")";
    }
}

TEST(GetCountTileTest, EveryZoom) {
    // Not 4^zoom: from zoom 3 on each entry is 2^(2 * zoom - 1), for instance 2^19 = 524288 at
    // zoom 10, but zoom 2 is 4 and does not fit that formula. From zoom 16 on the counts exceed a
    // signed 32-bit integer, hence the 64-bit type.
    const std::int64_t kCounts[] = {1,         2,          4,          32,         128,
                                    512,       2048,       8192,       32768,      131072,
                                    524288,    2097152,    8388608,    33554432,   134217728,
                                    536870912, 2147483648, 8589934592, 34359738368};
    for (int z = 0; z <= 18; ++z) {
        EXPECT_EQ(GetCountTile(static_cast<std::uint8_t>(z)), kCounts[z]) << "zoom " << z;
    }
    // Covers every remaining 8-bit zoom: too high a zoom gives 0 and no error. The counter is an
    // int because an 8-bit one could never pass 255 and the loop would not end.
    for (int z = 19; z <= 255; ++z) {
        EXPECT_EQ(GetCountTile(static_cast<std::uint8_t>(z)), 0) << "zoom " << z;
    }
}

// Passing one variable for both outputs leaves only the value written last. Each call takes inputs
// whose two results differ, so the survivor tells which one that was.
TEST(WriteOrderTest, SameVariableTwiceKeepsTheLaterWrite) {
    double d = 0;
    // Here mx would be -kOriginShift and my is +kOriginShift, so the sign gives the order away.
    PixelsToMeters(0, 256, 0, d, d);
    EXPECT_EQ(d, kOriginShift) << "PixelsToMeters writes my last";
    LatLonToMeters(0.0, 180.0, d, d);
    EXPECT_NEAR(d, 0.0, 1e-6) << "LatLonToMeters writes my last";
    // Inputs x first, outputs lat first: lon is written first, lat wins.
    MetersToLatLon(kOriginShift, 0.0, d, d);
    EXPECT_EQ(d, 0.0) << "MetersToLatLon writes lat last";
    MetersToLatLon(0.0, kOriginShift, d, d);
    EXPECT_NEAR(d, kEdgeLat, kEdgeTolerance) << "MetersToLatLon writes lat last";

    std::int32_t i = 0;
    MetersToPixels(kOriginShift, -kOriginShift, 0, i, i);
    EXPECT_EQ(i, 0) << "MetersToPixels writes py last";
    // Pixel 1 is in tile 0 and pixel 257 in tile 1, so a 1 can only be the row.
    PixelsToTile(1, 257, i, i);
    EXPECT_EQ(i, 1) << "PixelsToTile writes ty last";
    MetersToTile(kOriginShift, -kOriginShift, 0, i, i);
    EXPECT_EQ(i, -1) << "MetersToTile writes ty last";
    LatLonToTile(kMoscowLat, kMoscowLon, 10, i, i);
    EXPECT_EQ(i, 320) << "LatLonToTile writes ty last";
}

// The error must be ERangeError and its message must name the function and the
// offending value.
void ExpectRangeError(void (*call)(), const std::string& function, const std::string& value) {
    try {
        call();
        // Reached only when the call returned normally. An exception of another type is not caught
        // here and fails the test through the framework. The call is a plain function pointer, so
        // the lambdas passed in capture nothing and declare their own outputs.
        ADD_FAILURE() << function << ": no error";
    } catch (const Platform::ERangeError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(function), std::string::npos) << message;
        EXPECT_NE(message.find(value), std::string::npos) << message;
    }
}

TEST(RangeErrorTest, MetersPerPixelOutsideItsZooms) {
    ExpectRangeError([] { MetersPerPixel(23); }, "MetersPerPixel", "23");
    ExpectRangeError([] { MetersPerPixel(-1); }, "MetersPerPixel", "-1");
    ExpectRangeError([] { MetersPerPixel(2147483647); }, "MetersPerPixel", "2147483647");
}

TEST(RangeErrorTest, NonFiniteInputToIntegerResults) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    // Both axes are tried with each value, since a check on one alone would let the other reach
    // the integer conversion, which is undefined for such input.
    for (double bad : {kNaN, kInf, -kInf}) {
        EXPECT_THROW(MetersToPixels(bad, 0.0, 10, px, py), Platform::ERangeError) << bad;
        EXPECT_THROW(MetersToPixels(0.0, bad, 10, px, py), Platform::ERangeError) << bad;
        EXPECT_THROW(MetersToTile(bad, 0.0, 10, px, py), Platform::ERangeError) << bad;
        EXPECT_THROW(LatLonToTile(0.0, bad, 10, px, py), Platform::ERangeError) << bad;
        EXPECT_THROW(LatLonToTile(bad, 0.0, 10, px, py), Platform::ERangeError) << bad;
    }
    ExpectRangeError(
        [] {
            std::int32_t x, y;
            MetersToPixels(0.0, std::nan(""), 3, x, y);
        },
        "MetersToPixels", "nan");
    ExpectRangeError(
        [] {
            std::int32_t x, y;
            MetersToTile(std::numeric_limits<double>::infinity(), 0.0, 3, x, y);
        },
        "MetersToTile", "inf");
    // The south pole's Mercator y is -inf and latitudes beyond the poles have
    // none: the tile conversion must refuse both.
    ExpectRangeError(
        [] {
            std::int32_t x, y;
            LatLonToTile(-90.0, 0.0, 3, x, y);
        },
        "LatLonToTile", "inf");
    ExpectRangeError(
        [] {
            std::int32_t x, y;
            // Past the pole the tangent turns negative and its logarithm is NaN, not infinite, so
            // the message differs from the one for -90.
            LatLonToTile(100.0, 0.0, 3, x, y);
        },
        "LatLonToTile", "nan");
}

TEST(RangeErrorTest, PixelsBeyond32Bits) {
    ExpectRangeError(
        [] {
            std::int32_t x, y;
            // The eastern edge at zoom 23 is pixel 256 * 2^23 = 2147483648, just one above the
            // 32-bit maximum.
            MetersToPixels(kOriginShift, 0.0, 23, x, y);
        },
        "MetersToPixels", "2147483648");
    ExpectRangeError(
        [] {
            std::int32_t x, y;
            MetersToTile(0.0, 1e12, 10, x, y);
        },
        "MetersToTile", "6541463345");
    std::int32_t px = 0;
    std::int32_t py = 0;
    // The tile index itself would fit easily at this zoom; the call fails because the pixel it is
    // derived from does not.
    EXPECT_THROW(LatLonToTile(0.0, 180.0, 23, px, py), Platform::ERangeError);
    EXPECT_THROW(MetersToPixels(-1e15, 0.0, 0, px, py), Platform::ERangeError);
}

TEST(RangeErrorTest, FailureLeavesBothOutputsUnchanged) {
    std::int32_t px = 7;
    std::int32_t py = 8;
    // The x value is good and only y is bad. Writing px before y was checked would leave 131072 in
    // it instead of 7, so both results must be known before either is stored.
    EXPECT_THROW(MetersToPixels(0.0, kNaN, 10, px, py), Platform::ERangeError);
    EXPECT_EQ(px, 7);
    EXPECT_EQ(py, 8);
    EXPECT_THROW(LatLonToTile(-90.0, 0.0, 10, px, py), Platform::ERangeError);
    EXPECT_EQ(px, 7);
    EXPECT_EQ(py, 8);
}

TEST(RoundTripTest, LatLonThroughMetresWithinANanodegree) {
    const double kLats[] = {-kEdgeLat, -85.0, -60.5,    -45.0, -12.25, -1e-7,   0.0,
                            1e-7,      33.3,  55.75578, 70.0,  85.0,   kEdgeLat};
    for (double lat : kLats) {
        for (double lon = -180.0; lon <= 180.0; lon += 7.5) {
            double mx = 0;
            double my = 0;
            LatLonToMeters(lat, lon, mx, my);
            double lat2 = 0;
            double lon2 = 0;
            MetersToLatLon(mx, my, lat2, lon2);
            // A billionth of a degree is about a tenth of a millimetre on the ground. The
            // latitudes include both map edges and values close to the equator.
            EXPECT_NEAR(lat2, lat, 1e-9) << lat << ", " << lon;
            EXPECT_NEAR(lon2, lon, 1e-9) << lat << ", " << lon;
        }
    }
}

TEST(RoundTripTest, PixelThroughMetresComesBack) {
    for (std::uint8_t zoom : {std::uint8_t{0}, std::uint8_t{10}, std::uint8_t{18}}) {
        const std::int32_t extent = 256 << zoom;
        // Takes in the pixels around a tile border and both ends of the map. At zoom 0 the extent
        // is 256, so 257 lies outside and its partner is -1; the round trip must hold there too.
        for (std::int32_t p : {0, 1, 255, 256, 257, extent / 3, extent / 2, extent - 1, extent}) {
            double mx = 0;
            double my = 0;
            // The axes get different pixels, except at the middle, so swapped outputs would be
            // noticed.
            PixelsToMeters(p, extent - p, zoom, mx, my);
            std::int32_t px = -1;
            std::int32_t py = -1;
            MetersToPixels(mx, my, zoom, px, py);
            EXPECT_EQ(px, p) << "zoom " << int{zoom};
            EXPECT_EQ(py, extent - p) << "zoom " << int{zoom};
        }
    }
}

}  // namespace
