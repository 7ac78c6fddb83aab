// The tiles of a region, by Tileosm's tile arithmetic.
#include <tilepipe/TileRegion.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include <tileosm/Tileosm.h>

namespace Tilepipe {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double MercatorEdgeLatitude() {
    static const double edge = std::atan(std::sinh(kPi)) * 180.0 / kPi;
    return edge;
}

std::string BoxProblem(const TRegion& r) {
    const double edge = MercatorEdgeLatitude();
    if (r.West < -180 || r.West > 180 || r.East < -180 || r.East > 180) {
        return "longitudes lie within -180 .. 180";
    }
    if (r.South < -edge || r.South > edge || r.North < -edge || r.North > edge) {
        char text[80];
        std::snprintf(text, sizeof text, "latitudes lie within -%.6f .. %.6f", edge, edge);
        return text;
    }
    if (!(r.West < r.East) || !(r.South < r.North)) return "west must lie below east and south below north";
    return {};
}

TTileRange TileRangeOf(const TRegion& region, int zoom) {
    assert(zoom >= 0 && zoom <= kMaxRegionZoom);
    const std::int32_t last = (std::int32_t{1} << zoom) - 1;
    const auto inWorld = [last](std::int32_t v) { return std::clamp<std::int32_t>(v, 0, last); };
    const auto z = static_cast<std::uint8_t>(zoom);
    TTileRange t;
    std::int32_t x = 0, y = 0;
    // Tileosm counts rows from the south; the negated latitude counts them
    // from the north. The world's edges fall one tile outside it.
    Tileosm::LatLonToTile(-region.North, region.West, z, x, y);
    t.X0 = inWorld(x);
    t.Y0 = inWorld(y);
    Tileosm::LatLonToTile(-region.South, region.East, z, x, y);
    t.X1 = inWorld(x);
    t.Y1 = inWorld(y);
    return t;
}

std::uint64_t TileCountOf(const TRegion& region) {
    std::uint64_t n = 0;
    for (int z = region.MinZoom; z <= region.MaxZoom; ++z) n += TileRangeOf(region, z).Count();
    return n;
}

}  // namespace Tilepipe
