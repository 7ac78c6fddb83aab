// TVelkMap::ZoomAbout: a zoom that keeps the map point under a view pixel.
#include <velkmap/VelkMap.h>

#include <algorithm>
#include <cstdint>

#include <velkmap/GeoPixel.h>

namespace Velkmap {

void TVelkMap::ZoomAbout(int X, int Y, int levels) {
    ClampZoom();
    const int target = std::clamp(zoom + std::clamp(levels, -18, 18), 0, 18);
    const int d = target - zoom;
    if (d == 0) return;
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    if (!ViewPixel(X, Y, gx, gy)) return;
    // The pixel's corner is the point kept: scaling a corner by a power of
    // two lands on a corner, so in and out again at the same pixel come back
    // exactly, and out and in again within the pixel the coarser level
    // rounds to.
    const auto scale = [d](std::int64_t g) { return d > 0 ? g << d : (g >> -d); };
    const std::int64_t cx = scale(gx) - X + Width() / 2;
    const std::int64_t cy = scale(gy) - Y + Height() / 2;
    const std::int64_t world = std::int64_t{256} << target;
    double lat = 0;
    double lon = 0;
    PixelPosition(static_cast<std::int32_t>(std::clamp<std::int64_t>(cx, 0, world)),
                  static_cast<std::int32_t>(std::clamp<std::int64_t>(cy, 0, world)), target, lat, lon);
    BeginZoomMotion();
    zoom = target;
    // Stored directly: the load's "0 keeps the stored value" then reads the
    // same value for a point on the equator or the prime meridian.
    LAT = lat;
    LON = lon;
    Load(LAT, LON, TViewPlacement::Centre);
    AimZoomMotion();
    ReDraw();
}

}  // namespace Velkmap
