// Overlay objects: construction and the marker's geographic size.
#include <velkmap/Objects.h>

#include <cmath>

#include <velkmap/GeoPixel.h>
#include <velkmap/OverlayCache.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

TBMPObject::TBMPObject(TVelkMap* M) : BitMap(std::make_unique<Platform::TBitmap>()), Map(M) {}

TBMPObject::~TBMPObject() = default;

namespace {

// The position that lies the bitmap's size south-east of `at`, in pixels.
void FarCorner(const TBMPObject& obj, const TLATLON& at, int zoom, double& lat, double& lon) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(at.LAT, at.LON, zoom, px, py);
    const int w = obj.BitMap ? obj.BitMap->Width() : 0;
    const int h = obj.BitMap ? obj.BitMap->Height() : 0;
    PixelPosition(px + w, py + h, zoom, lat, lon);
}

}  // namespace

double TBMPObject::GPSWidth() const {
    double lat = 0;
    double lon = 0;
    FarCorner(*this, LatLon, Map->zoom, lat, lon);
    return std::fabs(LatLon.LAT - lat) / 2;
}

double TBMPObject::GPSHeight() const {
    double lat = 0;
    double lon = 0;
    FarCorner(*this, LatLon, Map->zoom, lat, lon);
    return std::fabs(LatLon.LON - lon) / 2;
}

TShapeObject::TShapeObject(TVelkMap* M) : Map(M) {}

TShapeObject::~TShapeObject() = default;

}  // namespace Velkmap
