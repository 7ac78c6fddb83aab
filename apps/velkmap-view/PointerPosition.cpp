// The geographic position under a view pixel of the map control.
#include "PointerPosition.h"

#include <cstdint>

#include <tileosm/Tileosm.h>

namespace VelkmapView {

// Finds the position by taking the map's corner to world pixels at the current zoom, adding the
// offsets and the view pixel there, and converting the sum back through metres to degrees.
bool PositionAt(const Velkmap::TVelkMap& map, int x, int y, double& lat, double& lon) {
    // Checked before the cast to uint8_t, which would turn -1 into 255.
    if (map.zoom < 0 || map.zoom > 18) return false;
    const auto z = static_cast<std::uint8_t>(map.zoom);
    double mx = 0;
    double my = 0;
    Tileosm::LatLonToMeters(map.FirstLAT, map.FirstLON, mx, my);
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Tileosm::MetersToPixels(mx, my, z, cx, cy);
    Tileosm::PixelsToMeters(cx + 256 + map.OffsetX + x, cy + 256 + map.OffsetY + y, z, mx, my);
    Tileosm::MetersToLatLon(mx, my, lat, lon);
    return lat >= -85.0511 && lat < 85.0511 && lon >= -180 && lon <= 180;
}

}  // namespace VelkmapView
