// Private to the map unit: positions (control's convention, north negative)
// to global pixels at a zoom and back, through the tile arithmetic.
#pragma once

#include <cmath>
#include <cstdint>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

#include <tileosm/Tileosm.h>

namespace Velkmap {

// The global pixel of a position; rows count from the north.
inline void GlobalPixel(double lat, double lon, int zoom, std::int32_t& px, std::int32_t& py) {
    double mx = 0;
    double my = 0;
    Tileosm::LatLonToMeters(lat, lon, mx, my);
    Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(zoom), px, py);
}

// The position of a global pixel's corner.
inline void PixelPosition(std::int32_t px, std::int32_t py, int zoom, double& lat, double& lon) {
    double mx = 0;
    double my = 0;
    Tileosm::PixelsToMeters(px, py, static_cast<std::uint8_t>(zoom), mx, my);
    Tileosm::MetersToLatLon(mx, my, lat, lon);
}

// Raises EArgumentError naming the function and the value when either
// coordinate is NaN or infinite; comparisons would let NaN pass every clamp.
inline void RequireFinite(const char* function, double lat, double lon) {
    if (!std::isfinite(lat)) {
        throw Platform::EArgumentError(Platform::Format("%s: latitude %f is not a finite number", function, lat));
    }
    if (!std::isfinite(lon)) {
        throw Platform::EArgumentError(Platform::Format("%s: longitude %f is not a finite number", function, lon));
    }
}

}  // namespace Velkmap
