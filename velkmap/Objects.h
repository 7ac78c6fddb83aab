// Overlay objects: bitmap markers and polyline shapes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Color.h>
#include <velkmap/Types.h>

namespace Velkmap {

class TVelkMap;
class TLayer;

// A bitmap placed at a position, centred there, with an optional hint
// balloon above it. The application owns the object (a layer's list only
// refers to it); the object owns its bitmap.
class TBMPObject {
public:
    explicit TBMPObject(TVelkMap* M);
    virtual ~TBMPObject();
    TBMPObject(const TBMPObject&) = delete;
    TBMPObject& operator=(const TBMPObject&) = delete;

    // Half the latitude span that the bitmap's height covers at the current
    // zoom, in degrees (the width function measures latitude).
    double GPSWidth() const;
    // Half the longitude span that the bitmap's width covers, in degrees.
    double GPSHeight() const;

    std::int32_t OffsetX() const { return offset_x; }
    std::int32_t OffsetY() const { return offset_y; }

    std::unique_ptr<Platform::TBitmap> BitMap;  // created empty; null: not drawn
    TLATLON LatLon;                             // control's convention
    std::string Hint;
    bool ShowHint = false;
    bool Visible = false;

private:
    friend class TLayer;
    std::int32_t offset_x = 0;  // pixels added to the marker's x position
    std::int32_t offset_y = 0;
    TVelkMap* Map = nullptr;
};

// A polyline through positions with a dot on every vertex. The points are
// shared with the caller that made the shape.
class TShapeObject {
public:
    explicit TShapeObject(TVelkMap* M);
    virtual ~TShapeObject();
    TShapeObject(const TShapeObject&) = delete;
    TShapeObject& operator=(const TShapeObject&) = delete;

    TArrayLatLon Points;  // control's convention
    std::int16_t width = 0;
    Platform::TColor color = Platform::clBlack;
    Platform::TPenStyle PenStyle = Platform::TPenStyle::psSolid;
    bool Visible = false;

private:
    friend class TLayer;
    TVelkMap* Map = nullptr;
};

}  // namespace Velkmap
