// TZoomTransition's arithmetic and the zoom frame's pixels.
#include <velkmap/ZoomAnimation.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velkmap {

// Stores both end maps and works out, per axis, the picture point that lands on the same view
// pixel in each, so that At only has to interpolate the scale and derive the shifts from it. From
// scale 1, shift 0 to scale 2, shift -100, startX_ is -100 / -1 = 100 and fixedX_ is 100.
void TZoomTransition::Start(const TViewMap& from, const TViewMap& to, double nowMs, double durationMs) {
    from_ = from;
    to_ = to;
    start_ = nowMs;
    // A negative or NaN duration becomes 0, which At treats as already finished.
    duration_ = durationMs > 0 ? durationMs : 0;
    running_ = true;
    // Both maps agree on q* = (b1 - b0) / (s0 - s1) per axis; scaling about
    // that point goes through both ends.
    fixed_ = std::fabs(from.Scale - to.Scale) > 1e-12 * std::max(from.Scale, to.Scale);
    // With nearly equal scales the division would blow up, so the point is left unset and At
    // slides the shifts instead.
    if (fixed_) {
        startX_ = (to.ShiftX - from.ShiftX) / (from.Scale - to.Scale);
        startY_ = (to.ShiftY - from.ShiftY) / (from.Scale - to.Scale);
        fixedX_ = from.Scale * startX_ + from.ShiftX;
        fixedY_ = from.Scale * startY_ + from.ShiftY;
    }
}

// Cubic ease-out: t = 0.5 already gives 1 - 0.125 = 0.875. The clamp holds times before the start
// at 0.
double TZoomTransition::Ease(double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double u = 1 - t;
    return 1 - u * u * u;
}

TViewMap TZoomTransition::At(double nowMs) const {
    // Returning to_ itself makes the last frame exact, free of pow rounding, and keeps a zero
    // duration out of the division below.
    if (!running_ || duration_ <= 0 || nowMs >= start_ + duration_) return to_;
    const double e = Ease((nowMs - start_) / duration_);
    TViewMap m;
    if (fixed_) {
        // Geometric steps multiply the scale evenly in e; the ratio needs both scales positive.
        m.Scale = from_.Scale * std::pow(to_.Scale / from_.Scale, e);
        m.ShiftX = fixedX_ - startX_ * m.Scale;
        m.ShiftY = fixedY_ - startY_ * m.Scale;
    } else {
        m.Scale = from_.Scale;
        m.ShiftX = from_.ShiftX + (to_.ShiftX - from_.ShiftX) * e;
        m.ShiftY = from_.ShiftY + (to_.ShiftY - from_.ShiftY) * e;
    }
    return m;
}

namespace {

// For each view pixel along one axis, the picture's and the layer's pixel
// it shows (-1: none), sampled at the pixel's centre.
void AxisTable(int viewSize, int pictureSize, double scale, double shift, int layerSize, int layerStart,
               double targetScale, double targetShift, std::vector<int>& picture, std::vector<int>& layer) {
    picture.resize(std::size_t(viewSize));
    layer.resize(std::size_t(viewSize));
    for (int v = 0; v < viewSize; ++v) {
        // Undoes view = scale * q + shift. With scale 2 and shift 0, pixel 3 gives q = 1.75, so
        // picture pixel 1.
        const double q = (v + 0.5 - shift) / scale;
        const double p = std::floor(q);
        // The range is tested while still a double, since converting an out-of-range value to int
        // is undefined.
        picture[std::size_t(v)] = p >= 0 && p < pictureSize ? int(p) : -1;
        // layerStart is the layer pixel that lies at the target view's pixel 0.
        const double l = std::floor(targetScale * q + targetShift) + layerStart;
        layer[std::size_t(v)] = l >= 0 && l < layerSize ? int(l) : -1;
    }
}

}  // namespace

void DrawZoomFrame(Platform::TBitmap& out, const Platform::TBitmap& picture, const TViewMap& now,
                   const Platform::TBitmap& layer, int layerLeft, int layerTop, const TViewMap& target,
                   Platform::TPixel background) {
    const int w = out.Width();
    const int h = out.Height();
    // Written as !(x > 0) so that NaN scales are rejected too; out is then left untouched.
    if (w <= 0 || h <= 0 || !(now.Scale > 0) || !(target.Scale > 0)) return;
    // Tables once per frame: the inner loop is two lookups a pixel.
    thread_local std::vector<int> pictureCols, layerCols, pictureRows, layerRows;
    AxisTable(w, picture.Width(), now.Scale, now.ShiftX, layer.Width(), layerLeft, target.Scale, target.ShiftX,
              pictureCols, layerCols);
    AxisTable(h, picture.Height(), now.Scale, now.ShiftY, layer.Height(), layerTop, target.Scale,
              target.ShiftY, pictureRows, layerRows);
    for (int y = 0; y < h; ++y) {
        Platform::TPixel* row = out.ScanLine(y);
        const int py = pictureRows[std::size_t(y)];
        const int ly = layerRows[std::size_t(y)];
        const Platform::TPixel* pictureRow = py >= 0 ? picture.ScanLine(py) : nullptr;
        const Platform::TPixel* layerRow = ly >= 0 ? layer.ScanLine(ly) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int px = pictureCols[std::size_t(x)];
            // The picture wins wherever it covers the pixel; the layer only fills in around it,
            // then the background.
            if (pictureRow != nullptr && px >= 0) {
                row[x] = pictureRow[px];
                continue;
            }
            const int lx = layerCols[std::size_t(x)];
            row[x] = layerRow != nullptr && lx >= 0 ? layerRow[lx] : background;
        }
    }
}

}  // namespace Velkmap
