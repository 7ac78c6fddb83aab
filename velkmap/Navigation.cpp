// Zoom and pan by method, by the overlay's buttons and by dragging, and the
// position events.
#include <velkmap/VelkMap.h>

#include <cmath>

#include <velkmap/GeoPixel.h>

namespace Velkmap {

namespace {

constexpr double kMaxLat = 85.0511;

// The navigation buttons' hit rectangles, in the order a press tests them;
// each is the button image less its left column and top row.
struct HitRect {
    int left;
    int top;
    void (TVelkMap::*action)();
};

constexpr HitRect kButtons[] = {
    {30, 80, &TVelkMap::ZoomIn},     {30, 300, &TVelkMap::ZoomOut},
    {30, 10, &TVelkMap::ShiftUp},    {30, 50, &TVelkMap::ShiftDown},
    {10, 30, &TVelkMap::ShiftLeft},  {50, 30, &TVelkMap::ShiftRight},
};

const HitRect* HitButton(int X, int Y) {
    for (const HitRect& r : kButtons) {
        if (r.left < X && X < r.left + 18 && r.top < Y && Y < r.top + 18) return &r;
    }
    return nullptr;
}

bool LeftAlone(Platform::TShiftState Shift) {
    return Shift == Platform::TShiftState{Platform::ssLeft};
}


}  // namespace

void TVelkMap::ZoomIn() {
    if (zoom >= 18) return;
    ++zoom;
    LoadMap(LAT, LON);
    ReDraw();
}

void TVelkMap::ZoomOut() {
    if (zoom <= 0) return;
    --zoom;
    LoadMap(LAT, LON);
    ReDraw();
}

void TVelkMap::ZoomInPos(double lat, double lon) {
    if (zoom >= 18) return;
    ++zoom;
    LoadMap(lat, lon);
    ReDraw();
}

void TVelkMap::ZoomOutPos(double lat, double lon) {
    if (zoom <= 0) return;
    --zoom;
    LoadMap(lat, lon);
    ReDraw();
}

void TVelkMap::ShiftCentre(int dx, int dy) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(LAT, LON, zoom, px, py);
    PixelPosition(px + dx, py + dy, zoom, LAT, LON);
    LoadMap(LAT, LON);
    ReDraw();
}

void TVelkMap::ShiftUp() { ShiftCentre(0, -256); }
void TVelkMap::ShiftDown() { ShiftCentre(0, 256); }
void TVelkMap::ShiftLeft() { ShiftCentre(-256, 0); }
void TVelkMap::ShiftRight() { ShiftCentre(256, 0); }

void TVelkMap::ShiftOffset() {
    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(LAT, LON, zoom, px, py);
    bool folded = false;
    // One fold per axis per step, whatever the size of the offset.
    if (std::abs(OffsetX) >= 256) {
        if (OffsetX < 0) {
            OffsetX += 256;
            px -= 256;
        } else {
            OffsetX -= 256;
            px += 256;
        }
        folded = true;
    }
    if (std::abs(OffsetY) >= 256) {
        if (OffsetY < 0) {
            OffsetY += 256;
            py -= 256;
        } else {
            OffsetY -= 256;
            py += 256;
        }
        folded = true;
    }
    if (folded) {
        PixelPosition(px, py, zoom, LAT, LON);
        LoadMap(LAT, LON);
    }
    ReDraw();
}

void TVelkMap::OriginPixel(std::int32_t& cx, std::int32_t& cy) const {
    // A corner outside the world (a layer larger than the world) keeps its
    // negative pixel, so positions stay right there too.
    GlobalPixel(FirstLAT, FirstLON, zoom, cx, cy);
}

bool TVelkMap::ViewToLatLon(int X, int Y, double& lat, double& lon) const {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    OriginPixel(cx, cy);
    const std::int32_t gx = cx + 256 + OffsetX + X;
    const std::int32_t gy = cy + 256 + OffsetY + Y;
    PixelPosition(gx, gy, zoom, lat, lon);
    return lat >= -kMaxLat && lat < kMaxLat && lon >= -180 && lon <= 180;
}

void TVelkMap::MyMouseDown(Platform::TComponent*, Platform::TMouseButton Button,
                           Platform::TShiftState Shift, int X, int Y) {
    if (Button != Platform::TMouseButton::mbLeft || !LeftAlone(Shift)) return;
    if (const HitRect* hit = HitButton(X, Y)) {
        (this->*hit->action)();
        return;
    }
    StartX = X + OffsetX;
    StartY = Y + OffsetY;
    if (fMapMouseClickEvent) {
        double lat = 0;
        double lon = 0;
        if (ViewToLatLon(X, Y, lat, lon)) {
            fMapMouseClickEvent(Platform::TMouseButton::mbLeft,
                                Platform::TShiftState{Platform::ssLeft}, lat, lon,
                                X, Y);
        }
    }
    SetCursor(Platform::crSizeAll);
}

void TVelkMap::MyMouseMove(Platform::TComponent*, Platform::TShiftState Shift, int X, int Y) {
    if (HitButton(X, Y) != nullptr) {
        SetCursor(Platform::crDefault);
        return;
    }
    if (LeftAlone(Shift)) {
        SetCursor(Platform::crSizeAll);
        OffsetX = StartX - X;
        OffsetY = StartY - Y;
        ShiftOffset();
        StartX = X + OffsetX;
        StartY = Y + OffsetY;
        return;
    }
    SetCursor(Platform::crHandPoint);
    if (fMapMouseMoveEvent) {
        double lat = 0;
        double lon = 0;
        if (ViewToLatLon(X, Y, lat, lon)) fMapMouseMoveEvent(lat, lon, X, Y);
    }
}

void TVelkMap::MyMouseUp(Platform::TComponent*, Platform::TMouseButton, Platform::TShiftState, int X,
                         int Y) {
    SetCursor(HitButton(X, Y) != nullptr ? Platform::crDefault : Platform::crHandPoint);
}

}  // namespace Velkmap
