// The "pos" tiles of the test server: each pixel's colour tells the global
// pixel it shows, so a test can check that a view pixel shows the right place.
#pragma once

#include <cstdint>

#include <platform/graphics/Color.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

namespace VelkoraTest {

// The colour the "pos" tiles give global pixel (gx, gy).
inline Platform::TColor PosColour(std::int64_t gx, std::int64_t gy) {
    const auto tile = static_cast<std::uint8_t>((((gx / 256) & 15) << 4) | ((gy / 256) & 15));
    return Platform::RGB(static_cast<std::uint8_t>(gx % 256), static_cast<std::uint8_t>(gy % 256), tile);
}

// The global pixel the control shows at view pixel (x, y), at its zoom.
inline bool ViewGlobal(const Velkmap::TVelkMap& map, int x, int y, std::int64_t& gx, std::int64_t& gy) {
    double lat = 0, lon = 0;
    if (!map.ViewToLatLon(x, y, lat, lon)) return false;
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(lat, lon, mx, my);
    std::int32_t px = 0, py = 0;
    Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(map.zoom), px, py);
    gx = px;
    gy = py;
    return true;
}

}  // namespace VelkoraTest
