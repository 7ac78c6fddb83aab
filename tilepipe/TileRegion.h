// Regions of the world to keep or fetch: a box and a range of zoom levels,
// and the tiles they cover.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tilepipe {

// A box of the world in ordinary degrees (north positive, unlike the
// control's LAT) and a range of zoom levels.
struct TRegion {
    double West = 0, South = 0, East = 0, North = 0;
    int MinZoom = 0, MaxZoom = 0;
};

// The highest zoom a region may name.
inline constexpr int kMaxRegionZoom = 22;

// The latitude where the square Mercator world ends, 85.0511... degrees.
double MercatorEdgeLatitude();

// What is wrong with the region's box, for people ("longitudes lie within
// -180 .. 180"); empty when its longitudes lie within
// -180..180, latitudes within the map's ±MercatorEdgeLatitude(), West < East
// and South < North. The zooms are not looked at.
std::string BoxProblem(const TRegion& region);

// Reads "W,S,E,N", four finite numbers (each may have spaces around it and a
// leading '+'), into the region's box; false when the text is not that, and
// the region is unchanged then. The box itself is not judged: see BoxProblem.
bool ReadBoxText(std::string_view text, TRegion& region);
// Reads "FROM-TO" or "Z" into the region's zooms; false, with the region
// unchanged, unless 0 <= FROM <= TO <= kMaxRegionZoom.
bool ReadZoomText(std::string_view text, TRegion& region);

// The tiles a region covers at one zoom, bounds included.
struct TTileRange {
    std::int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::uint64_t Count() const {
        return std::uint64_t(X1 - X0 + 1) * std::uint64_t(Y1 - Y0 + 1);
    }
    bool Holds(std::int32_t x, std::int32_t y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
};
// By Tileosm's tile of each corner, pulled into the world: rows counted
// from the north, as tile names count them. region passes BoxProblem and
// zoom lies in 0..kMaxRegionZoom.
TTileRange TileRangeOf(const TRegion& region, int zoom);
// Tiles over all the region's zooms.
std::uint64_t TileCountOf(const TRegion& region);

}  // namespace Tilepipe
