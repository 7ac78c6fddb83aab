// The tiles of a region, by Tileosm's tile arithmetic, and regions read from text.
#include <tilepipe/TileRegion.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <tileosm/Tileosm.h>

namespace Tilepipe {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Surrounding spaces and one leading plus are stripped by hand because std::from_chars accepts
// neither.
bool ParseNumber(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12abc"; isfinite refuses "inf" and "nan", which
    // from_chars reads as numbers.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseInt(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

double MercatorEdgeLatitude() {
    // atan(sinh(pi)) is about 1.48442 radians, which gives 85.0511 degrees; computed once, on the
    // first call.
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
    // Written as negated less-than so that a NaN bound, which slips through the range comparisons
    // above, is refused here.
    if (!(r.West < r.East) || !(r.South < r.North)) return "west must lie below east and south below north";
    return {};
}

bool ReadBoxText(std::string_view text, TRegion& r) {
    // Parsed into a local array first, so a failure at the fourth number still leaves the region
    // untouched.
    double v[4] = {};
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        // The last number takes the rest of the text, so a fifth value leaves a comma inside it
        // and ParseNumber refuses it.
        const std::size_t comma = k < 3 ? text.find(',', start) : text.size();
        if (comma == std::string_view::npos || !ParseNumber(text.substr(start, comma - start), v[k])) return false;
        start = comma + 1;
    }
    r.West = v[0];
    r.South = v[1];
    r.East = v[2];
    r.North = v[3];
    return true;
}

bool ReadZoomText(std::string_view text, TRegion& r) {
    const auto dash = text.find('-');
    int a = 0, b = 0;
    // A single "Z" sets both ends through the comma expression. "-3" splits into an empty first
    // part, which ParseInt refuses.
    const bool ok = dash == std::string_view::npos
                        ? ParseInt(text, a) && (b = a, true)
                        : ParseInt(text.substr(0, dash), a) && ParseInt(text.substr(dash + 1), b);
    // Checking a from below, b from above and their order bounds both ends.
    if (!ok || a < 0 || b > kMaxRegionZoom || a > b) return false;
    r.MinZoom = a;
    r.MaxZoom = b;
    return true;
}

TTileRange TileRangeOf(const TRegion& region, int zoom) {
    assert(zoom >= 0 && zoom <= kMaxRegionZoom);
    // At zoom 3 there are 8 tiles a side, so the last index is 7.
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
    // 64 bits are needed: the whole world at zoom 22 alone is 2^44 tiles. For zooms 0 to 2 it is 1
    // + 4 + 16 = 21.
    std::uint64_t n = 0;
    for (int z = region.MinZoom; z <= region.MaxZoom; ++z) n += TileRangeOf(region, z).Count();
    return n;
}

}  // namespace Tilepipe
