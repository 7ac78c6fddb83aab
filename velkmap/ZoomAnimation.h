// TZoomTransition: the eased move of a picture from one zoom level's view to
// another's, and the frame it gives.
#pragma once

#include <platform/graphics/Bitmap.h>

namespace Velkmap {

// Whether a zoom of the non-blocking path moves the picture there or jumps.
enum class TZoomAnimation { Off, Eased };

// How long an eased zoom takes, in milliseconds.
inline constexpr double kZoomAnimationMs = 250;

// Where a picture's pixel q lands in the view: Scale * q + Shift, per axis.
// Both axes share the scale; a zoom never stretches one of them.
struct TViewMap {
    double Scale = 1;
    double ShiftX = 0;
    double ShiftY = 0;
};

// The way from one view map to another. The scale changes geometrically and
// the one view point both maps agree on stays put, so a zoom about a pointer
// keeps the pointed place under it the whole way, and a step taken during a
// transition (its `from` read from At) carries on without a jump. Pure, and
// timed by the caller's clock.
class TZoomTransition {
public:
    void Start(const TViewMap& from, const TViewMap& to, double nowMs, double durationMs = kZoomAnimationMs);
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // True from Start until durationMs have passed.
    bool Active(double nowMs) const { return running_ && nowMs < start_ + duration_; }
    // The view map at a time: `from` at the start, `to` from the end on.
    TViewMap At(double nowMs) const;
    const TViewMap& Target() const { return to_; }

    // Ease-out cubic over [0, 1]: fast at first, as the input that started it.
    static double Ease(double t);

private:
    TViewMap from_;
    TViewMap to_;
    // The fixed view point, when the scale changes.
    bool fixed_ = false;
    double fixedX_ = 0;
    double fixedY_ = 0;
    double startX_ = 0;  // the picture pixel under the fixed point
    double startY_ = 0;
    double start_ = 0;
    double duration_ = kZoomAnimationMs;
    bool running_ = false;
};

// One frame of a zoom: `out` (its own size) shows `picture` through `now`,
// and where the picture does not reach, `layer` (the new level's tiles) as
// it will show once the transition ends (`target`), with view pixel (0, 0)
// of that final view at layer pixel (layerLeft, layerTop), scaled to match;
// what neither covers is `background`. Nearest pixel, no blending.
void DrawZoomFrame(Platform::TBitmap& out, const Platform::TBitmap& picture, const TViewMap& now,
                   const Platform::TBitmap& layer, int layerLeft, int layerTop, const TViewMap& target,
                   Platform::TPixel background);

}  // namespace Velkmap
