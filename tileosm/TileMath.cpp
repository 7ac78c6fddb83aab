// Spherical Mercator conversions and the tile pyramid's indexing.
#include <tileosm/Tileosm.h>

#include <bit>
#include <cmath>

#include <platform/core/Exceptions.h>
#include <platform/core/Numbers.h>
#include <platform/core/Text.h>

namespace Tileosm {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr std::int32_t kMaxTileZoom = 18;
constexpr std::int32_t kMaxMetersPerPixelZoom = 22;

// Exact for every byte zoom: 2^255 is a normal double, so the power is its
// exponent field alone, without a call into the maths library.
double TwoToThe(std::uint8_t zoom) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + zoom) << 52);
}

// Names the public function in range errors, so a failure inside
// LatLonToTile does not read as one of MetersToPixels.
struct TErrorNames {
    const char* x;
    const char* y;
};

// Both coordinates are converted before either is written, so a range error
// leaves px and py as they were.
void ToPixels(double mx, double my, std::uint8_t zoom, std::int32_t& px, std::int32_t& py,
              TErrorNames names) {
    const double r = Resolution(zoom);
    const std::int32_t x = Platform::NearestInt32((mx + kOriginShift) / r, names.x);
    const std::int32_t y = Platform::NearestInt32((my + kOriginShift) / r, names.y);
    px = x;
    py = y;
}

void ToTile(double mx, double my, std::uint8_t zoom, std::int32_t& tx, std::int32_t& ty,
            TErrorNames names) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    ToPixels(mx, my, zoom, px, py, names);
    PixelsToTile(px, py, tx, ty);
}

}  // namespace

double x2lon(std::int32_t x, std::uint8_t zoom) {
    return static_cast<double>(x) / TwoToThe(zoom) * 360.0 - 180.0;
}

double y2lat(std::int32_t y, std::uint8_t zoom) {
    return std::atan(std::sinh(kPi * (1.0 - 2.0 * static_cast<double>(y) / TwoToThe(zoom)))) *
           180.0 / kPi;
}

double MetersPerPixel(std::int32_t zoom) {
    if (zoom < 0 || zoom > kMaxMetersPerPixelZoom) {
        throw Platform::ERangeError(Platform::Format("MetersPerPixel: zoom %d outside 0..%d", zoom,
                                                     kMaxMetersPerPixelZoom));
    }
    const std::int32_t divisor = kTileSize * (std::int32_t{1} << zoom);
    return kEquatorLength / divisor;
}

double Resolution(std::uint8_t zoom) {
    return kInitialResolution / TwoToThe(zoom);
}

void PixelsToMeters(std::int32_t px, std::int32_t py, std::uint8_t zoom, double& mx, double& my) {
    const double r = Resolution(zoom);
    mx = px * r - kOriginShift;
    my = py * r - kOriginShift;
}

void MetersToPixels(double mx, double my, std::uint8_t zoom, std::int32_t& px, std::int32_t& py) {
    ToPixels(mx, my, zoom, px, py, {"MetersToPixels (px)", "MetersToPixels (py)"});
}

void PixelsToTile(std::int32_t px, std::int32_t py, std::int32_t& tx, std::int32_t& ty) {
    // A ceiling, not a floor: a multiple of 256 belongs to the tile below it.
    // The quotient of a 32-bit value by 256 always fits, so the checks only
    // guard the contract.
    tx = Platform::CeilInt32(px / 256.0, "PixelsToTile (tx)") - 1;
    ty = Platform::CeilInt32(py / 256.0, "PixelsToTile (ty)") - 1;
}

void MetersToTile(double mx, double my, std::uint8_t zoom, std::int32_t& tx, std::int32_t& ty) {
    ToTile(mx, my, zoom, tx, ty, {"MetersToTile (px)", "MetersToTile (py)"});
}

void LatLonToMeters(double lat, double lon, double& mx, double& my) {
    mx = lon * kOriginShift / 180.0;
    const double d = std::log(std::tan((90.0 + lat) * kPi / 360.0)) / (kPi / 180.0);
    my = d * kOriginShift / 180.0;
}

void LatLonToTile(double lat, double lon, std::uint8_t zoom, std::int32_t& tx, std::int32_t& ty) {
    double mx = 0;
    double my = 0;
    LatLonToMeters(lat, lon, mx, my);
    ToTile(mx, my, zoom, tx, ty, {"LatLonToTile (px)", "LatLonToTile (py)"});
}

void MetersToLatLon(double mx, double my, double& lat, double& lon) {
    lon = mx / kOriginShift * 180.0;
    const double t = my / kOriginShift * 180.0;
    lat = (2.0 * std::atan(std::exp(t * kPi / 180.0)) - kHalfPi) * 180.0 / kPi;
}

bool CheckTile(std::int32_t zoom, std::int32_t x, std::int32_t y) {
    if (zoom < 0 || zoom > kMaxTileZoom) {
        return false;
    }
    const std::int32_t side = std::int32_t{1} << zoom;
    return x >= 0 && x < side && y >= 0 && y < side;
}

std::int64_t GetCountTile(std::uint8_t zoom) {
    // Callers rely on these exact values, the break after zoom 2 included.
    if (zoom <= 2) {
        return std::int64_t{1} << zoom;
    }
    if (zoom <= kMaxTileZoom) {
        return std::int64_t{1} << (2 * zoom - 1);
    }
    return 0;
}

}  // namespace Tileosm
