// TLayer: an off-screen image as large as the map layer, with its markers
// and shapes; also the map control's own map layer.
#pragma once

#include <cstdint>
#include <string>

#include <platform/core/List.h>
#include <platform/graphics/Image.h>
#include <velkmap/Objects.h>
#include <velkmap/Types.h>

namespace Velkmap {

class TVelkMap;

// Layers are used on the main thread only, except the map layer's canvas,
// which the loader workers draw into under its lock.
class TLayer : public Platform::TImage {
public:
    // AOwner is the map control; the layer takes the owner's current size.
    explicit TLayer(Platform::TComponent* AOwner);
    ~TLayer() override;
    std::string ClassName() const override { return "TLayer"; }

    // Whether the compositing draws the layer (declared default true; the
    // constructor leaves it false, AddLayer sets it).
    bool Visible() const { return fVisible; }
    // Stores the value and requests a redraw, also for the current value.
    void SetVisible(bool value);

    // A visible marker at (LAT, LON); the caller owns it. No redraw.
    TBMPObject* AddBitmap(double LAT, double LON, const std::string& Hint, bool ShowHint,
                          std::int32_t offset_x, std::int32_t offset_y);
    // A visible shape sharing Points; the caller owns it. No redraw.
    TShapeObject* AddShape(TArrayLatLon Points, std::int16_t width, Platform::TColor color,
                           Platform::TPenStyle PenStyle);
    // Gives the layer the map layer's size and makes it white (transparent).
    void ClearLayer();
    // Draw one object of the lists onto the layer; an index outside the list
    // raises EListError.
    void DrawBMPObject(std::int32_t index);
    void DrawShapeObject(std::int32_t index);

    TVelkMap* Map = nullptr;
    Platform::TList<TBMPObject*> BitMapList;
    Platform::TList<TShapeObject*> ShapeList;
    std::int16_t LayerIndex = 0;

private:
    bool fVisible = false;
};

}  // namespace Velkmap
