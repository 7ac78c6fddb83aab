// TVelkMap's motion: eased zoom transitions and glides after a drag, both on
// the non-blocking path and driven by the redraw thread's passes.
#include <velkmap/VelkMap.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include <platform/graphics/Canvas.h>

namespace Velkmap {

namespace {

constexpr double kZoomLeadMs = 16;

// `to` becomes a copy of `from`. Into the pixels it holds when the sizes
// agree: a new bitmap of a view's size is a fresh mapping whose first touch
// faults page by page, which made a zoom's first frame wait milliseconds.
void CopyPicture(Platform::TBitmap& to, const Platform::TBitmap& from) {
    if (to.Width() != from.Width() || to.Height() != from.Height()) {
        to.Assign(from);
        return;
    }
    for (int y = 0; y < from.Height(); ++y) {
        std::memcpy(to.ScanLine(y), from.ScanLine(y), std::size_t(from.Width()) * sizeof(Platform::TPixel));
    }
}

}  // namespace

void TVelkMap::SetZoomAnimation(TZoomAnimation value) {
    fZoomAnimation = value;
    if (value == TZoomAnimation::Off) {
        fZoomTransition.Stop();
        fZoomBegun = false;
        // Nothing to start from any more; the memory goes with it.
        fMapPicture.SetSize(0, 0);
        fZoomPicture.SetSize(0, 0);
    }
}

void TVelkMap::SetKineticPan(TKineticPan value) {
    fKineticPan = value;
    if (value == TKineticPan::Off) fGlide.Stop();
}

bool TVelkMap::Moving() const { return fGlide.Gliding() || fZoomTransition.Active(MotionNow()); }

double TVelkMap::MotionNow() const {
    if (fMotionClock) return fMotionClock();
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool TVelkMap::MotionAllowed() const { return fLoadMode == TLoadMode::Progressive; }

void TVelkMap::StopMotion() {
    fGlide.Stop();
    fZoomTransition.Stop();
    fZoomBegun = false;
}

void TVelkMap::BeginZoomMotion() {
    // A zoom ends a glide: its speed was in the old level's pixels.
    fGlide.Stop();
    fZoomBegun = false;
    if (fZoomAnimation == TZoomAnimation::Off || !MotionAllowed()) return;
    const double now = MotionNow();
    if (fZoomTransition.Active(now)) {
        // Retargeted: on from where the picture is now, same picture.
        fZoomFrom = fZoomTransition.At(now);
        fZoomBegun = true;
        return;
    }
    fZoomTransition.Stop();
    // Without a picture of the current view there is nothing to scale.
    if (fMapPicture.Width() != Width() * fDeviceScale || fMapPicture.Height() != Height() * fDeviceScale ||
        Width() <= 0 || Height() <= 0) {
        return;
    }
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    if (!ViewPixel(0, 0, gx, gy)) return;
    CopyPicture(fZoomPicture, fMapPicture);
    fZoomPictureLevel = ShownZoom();
    fZoomPictureLeft = gx;
    fZoomPictureTop = gy;
    fZoomFrom = TViewMap{};
    fZoomBegun = true;
}

void TVelkMap::AimZoomMotion() {
    if (!fZoomBegun) return;
    fZoomBegun = false;
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    if (!ViewPixel(0, 0, gx, gy)) {
        fZoomTransition.Stop();
        return;
    }
    // Picture pixel q is global pixel corner + q at its level, so at the new
    // level (corner + q) * 2^d, and in the new view that less the view's corner.
    TViewMap to;
    to.Scale = std::ldexp(1.0, ShownZoom() - fZoomPictureLevel);
    to.ShiftX = to.Scale * fZoomPictureLeft - gx;
    to.ShiftY = to.Scale * fZoomPictureTop - gy;
    fZoomTargetLevel = ShownZoom();
    fZoomTargetLeft = gx;
    fZoomTargetTop = gy;
    // Begun a frame ago: the first pass, composed at once, already shows the
    // move instead of the unchanged picture.
    fZoomTransition.Start(fZoomFrom, to, MotionNow() - kZoomLeadMs);
    RequestPass();
}

void TVelkMap::PressMotion(int X, int Y) {
    // A press ends what moves: the view is where the loads put it.
    fZoomTransition.Stop();
    fGlide.Press(MotionNow(), X, Y);
}

void TVelkMap::TrackMotion(int X, int Y) {
    if (fKineticPan != TKineticPan::Off) fGlide.Track(MotionNow(), X, Y);
}

void TVelkMap::ReleaseMotion() {
    if (fKineticPan == TKineticPan::Off || !MotionAllowed()) return;
    if (fGlide.Release(MotionNow())) RequestPass();
}

bool TVelkMap::StepMotion() {
    if (fGlide.Gliding()) {
        if (!MotionAllowed() || fKineticPan == TKineticPan::Off) {
            fGlide.Stop();
        } else {
            int dx = 0;
            int dy = 0;
            fGlide.Advance(MotionNow(), dx, dy);
            // As a drag by the pointer's move: the map goes with it.
            OffsetX -= dx;
            OffsetY -= dy;
            if (dx != 0 || dy != 0) {
                // Folds whole tiles into a new grid and asks for the next pass.
                ShiftOffset();
            } else if (fGlide.Gliding()) {
                RequestPass();
            }
        }
    }

    if (!fZoomTransition.Running()) return false;
    const double now = MotionNow();
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    const bool placed = ViewPixel(0, 0, gx, gy) && ShownZoom() == fZoomTargetLevel && gx == fZoomTargetLeft &&
                        gy == fZoomTargetTop;
    if (!fZoomTransition.Active(now) || !placed || fZoomPicture.Width() <= 0 || !MotionAllowed()) {
        // Over, or the view went elsewhere: the ordinary pass shows it.
        fZoomTransition.Stop();
        return false;
    }
    Platform::TBitmap& picture = Picture().Bitmap();
    {
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        // The maps are of logical pixels; the bitmaps hold DeviceScale() per pixel.
        const int s = fDeviceScale;
        const auto device = [s](TViewMap m) {
            m.ShiftX *= s;
            m.ShiftY *= s;
            return m;
        };
        DrawZoomFrame(picture, fZoomPicture, device(fZoomTransition.At(now)), fMapLayer->Picture().Bitmap(),
                      (256 + OffsetX) * s, (256 + OffsetY) * s, device(fZoomTransition.Target()), kPlaceholderPixel);
    }
    if (fShowSet) DrawSet();
    DrawAttribution();
    Repaint();
    RequestPass();
    return true;
}

void TVelkMap::KeepMapPicture() {
    if (fZoomAnimation == TZoomAnimation::Off || !MotionAllowed()) return;
    // Every ordinary pass: rows over the kept pixels, no allocation.
    CopyPicture(fMapPicture, Picture().Bitmap());
}

}  // namespace Velkmap
