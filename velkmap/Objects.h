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
struct TMarkerCache;
struct TShapeCache;
struct TBalloons;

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
    // Optional: the same picture drawn at twice the resolution (twice
    // BitMap's width and height). At a device scale of 2 it is put as it
    // is, at 3 and 4 enlarged from it, instead of enlarging BitMap (which
    // still sets the marker's size, place and clustering). Null by default;
    // one of another size is not used.
    std::unique_ptr<Platform::TBitmap> BitMap2x;
    TLATLON LatLon;                             // control's convention
    std::string Hint;
    bool ShowHint = false;
    bool Visible = false;

private:
    friend class TLayer;
    std::int32_t offset_x = 0;  // pixels added to the marker's x position
    std::int32_t offset_y = 0;
    TVelkMap* Map = nullptr;
    // The global pixel of LatLon at the zoom it was computed for, and the
    // hint's layout; checked against the fields at every use.
    std::unique_ptr<TMarkerCache> fCache;
};

// A polyline through positions with a dot on every vertex. The points are
// shared with the caller that made the shape.
//
// The shape keeps its accepted vertices in global pixels of the zoom last
// drawn, with consecutive equal pixels merged and, for lines drawn solid,
// the vertices that lie within half a pixel of the line through their
// neighbours dropped from the line (never from the dots). The copy is made
// again when the zoom changes or when the points differ from the ones it was
// made from. At every drawing the shape compares the array it is given,
// its storage, its count, its first and last points and a sample of 64
// points between them (every point of an array of up to 66), and the count
// of PointsChanged calls. So a new array, a push_back or erase, or a change
// of an end point shows by itself; a caller that changes other points of a
// longer array in place calls PointsChanged after the edit, then asks for a
// redraw as after any change to an object (the layer's Changed, or the
// control's ReDraw). Without PointsChanged such an edit may stay undrawn
// until the zoom changes.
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

    // Announces an edit of Points made in place; the next drawing projects
    // the points again. Cheap: it only counts.
    void PointsChanged() { ++fPointsVersion; }

private:
    friend class TLayer;
    TVelkMap* Map = nullptr;
    std::uint64_t fPointsVersion = 0;
    std::unique_ptr<TShapeCache> fCache;
};

}  // namespace Velkmap
