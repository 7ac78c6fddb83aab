// Zoom and pan by method, by the overlay's buttons and by dragging, and the
// position events.
#include <velkmap/VelkMap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// Pointer coordinates far beyond any screen are pulled in to this bound, so
// the drag arithmetic never overflows; no view is that large.
constexpr int kPointerLimit = 1 << 24;

int Pointer(int v) { return std::clamp(v, -kPointerLimit, kPointerLimit); }

// start - pointer, within the same bound whatever an application stored in
// the drag anchor.
std::int32_t Difference(std::int32_t start, int pointer) {
    const std::int64_t d = std::int64_t{start} - pointer;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, -kPointerLimit, kPointerLimit));
}


}  // namespace

void TVelkMap::ZoomIn() {
    if (zoom >= 18) return;
    MiddlePosition(LAT, LON);
    BeginZoomMotion();
    ++zoom;
    Load(LAT, LON, TViewPlacement::Centre);
    AimZoomMotion();
    RequestPass();
}

void TVelkMap::ZoomOut() {
    if (zoom <= 0) return;
    MiddlePosition(LAT, LON);
    BeginZoomMotion();
    --zoom;
    Load(LAT, LON, TViewPlacement::Centre);
    AimZoomMotion();
    RequestPass();
}

void TVelkMap::ZoomInPos(double lat, double lon) {
    RequireFinite("ZoomInPos", lat, lon);
    if (zoom >= 18) return;
    ++zoom;
    Load(lat, lon, TViewPlacement::Centre);
    RequestPass();
}

void TVelkMap::ZoomOutPos(double lat, double lon) {
    RequireFinite("ZoomOutPos", lat, lon);
    if (zoom <= 0) return;
    --zoom;
    Load(lat, lon, TViewPlacement::Centre);
    RequestPass();
}

void TVelkMap::ShiftCentre(int dx, int dy) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(LAT, LON, zoom, px, py);
    PixelPosition(px + dx, py + dy, zoom, LAT, LON);
    // The drag displacement stays: the map moves by exactly the tile.
    Load(LAT, LON, TViewPlacement::KeepDrag);
    RequestPass();
}

void TVelkMap::ShiftUp() { ShiftCentre(0, -256); }
void TVelkMap::ShiftDown() { ShiftCentre(0, 256); }
void TVelkMap::ShiftLeft() { ShiftCentre(-256, 0); }
void TVelkMap::ShiftRight() { ShiftCentre(256, 0); }

void TVelkMap::ShiftOffset() {
    // Every whole tile by which an offset has reached ±256 folds at once, so
    // a fast drag never shows the white beyond the layer's margin.
    const std::int32_t foldsX = OffsetX / 256;
    const std::int32_t foldsY = OffsetY / 256;
    if (foldsX != 0 || foldsY != 0) {
        std::int32_t px = 0;
        std::int32_t py = 0;
        GlobalPixel(LAT, LON, zoom, px, py);
        OffsetX -= foldsX * 256;
        OffsetY -= foldsY * 256;
        PixelPosition(px + foldsX * 256, py + foldsY * 256, zoom, LAT, LON);
        Load(LAT, LON, TViewPlacement::KeepDrag);
    }
    RequestPass();
}

void TVelkMap::OriginPixel(std::int32_t& cx, std::int32_t& cy) const {
    // A corner outside the world (a layer larger than the world) keeps its
    // negative pixel, so positions stay right there too.
    GlobalPixel(FirstLAT, FirstLON, ShownZoom(), cx, cy);
}

bool TVelkMap::ViewPixel(std::int64_t X, std::int64_t Y, std::int32_t& gx, std::int32_t& gy) const {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    OriginPixel(cx, cy);
    // 64 bits: a pointer far outside the view must not overflow the sum.
    const std::int64_t x = std::int64_t{cx} + 256 + OffsetX + X;
    const std::int64_t y = std::int64_t{cy} + 256 + OffsetY + Y;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    if (x < -kLimit || x > kLimit || y < -kLimit || y > kLimit) return false;
    gx = static_cast<std::int32_t>(x);
    gy = static_cast<std::int32_t>(y);
    return true;
}

bool TVelkMap::ViewToLatLon(int X, int Y, double& lat, double& lon) const {
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    if (!ViewPixel(X, Y, gx, gy)) return false;
    PixelPosition(gx, gy, ShownZoom(), lat, lon);
    return lat >= -kMaxLat && lat < kMaxLat && lon >= -180 && lon <= 180;
}

void TVelkMap::MiddlePosition(double& lat, double& lon) const {
    // Unmoved since the load: the centre it was given, not its pixel's corner,
    // so zooming in and out again does not creep.
    if (OffsetX == fRestX && OffsetY == fRestY && zoom == fRestZoom) {
        lat = LAT;
        lon = LON;
        return;
    }
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    if (zoom != fRestZoom || !ViewPixel(Width() / 2, Height() / 2, gx, gy)) {
        lat = LAT;
        lon = LON;
        return;
    }
    PixelPosition(gx, gy, ShownZoom(), lat, lon);
}

void TVelkMap::MyMouseDown(Platform::TComponent*, Platform::TMouseButton Button,
                           Platform::TShiftState Shift, int X, int Y) {
    // The second press of a double click does nothing, but the moves that
    // follow it with the button held are drag steps all the same: they must
    // start from here, not from the first press, or the map jumps.
    if (Button == Platform::TMouseButton::mbLeft &&
        Shift == Platform::TShiftState{Platform::ssLeft, Platform::ssDouble}) {
        StartX = Pointer(X) + OffsetX;
        StartY = Pointer(Y) + OffsetY;
        return;
    }
    if (Button != Platform::TMouseButton::mbLeft || !LeftAlone(Shift)) return;
    PressMotion(X, Y);
    if (const HitRect* hit = HitButton(X, Y)) {
        (this->*hit->action)();
        return;
    }
    StartX = Pointer(X) + OffsetX;
    StartY = Pointer(Y) + OffsetY;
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
        OffsetX = Difference(StartX, Pointer(X));
        OffsetY = Difference(StartY, Pointer(Y));
        ShiftOffset();
        StartX = Pointer(X) + OffsetX;
        StartY = Pointer(Y) + OffsetY;
        TrackMotion(X, Y);
        return;
    }
    SetCursor(Platform::crHandPoint);
    if (fMapMouseMoveEvent) {
        double lat = 0;
        double lon = 0;
        if (ViewToLatLon(X, Y, lat, lon)) fMapMouseMoveEvent(lat, lon, X, Y);
    }
}

void TVelkMap::MyMouseUp(Platform::TComponent*, Platform::TMouseButton Button, Platform::TShiftState, int X,
                         int Y) {
    if (Button == Platform::TMouseButton::mbLeft) ReleaseMotion();
    SetCursor(HitButton(X, Y) != nullptr ? Platform::crDefault : Platform::crHandPoint);
}

}  // namespace Velkmap
