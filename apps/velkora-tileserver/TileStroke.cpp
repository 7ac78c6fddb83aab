// Stroking paths given in a tile's pixels.
#include "TileStroke.h"

#include <algorithm>
#include <cmath>

namespace TileServer {

Platform::TPoint ToCanvas(const Platform::TPointF& p) {
    constexpr double kFar = 1 << 28;
    // Clamping comes before the cast because converting a double beyond int's range is undefined.
    // Floor sends -0.5 to pixel -1, where a plain cast would give 0.
    return {int(std::floor(std::clamp(p.X, -kFar, kFar))), int(std::floor(std::clamp(p.Y, -kFar, kFar)))};
}

void TTileStroke::Segment(const Platform::TPointF& a, const Platform::TPointF& b, bool skip) {
    const double lo = -margin_;
    const double hi = size_ + margin_;
    const bool misses =
        (a.X < lo && b.X < lo) || (a.X > hi && b.X > hi) || (a.Y < lo && b.Y < lo) || (a.Y > hi && b.Y > hi);
    if (skip || misses) {
        penDown_ = false;
        return;
    }
    // While the pen is down `a` is not read, so it has to be the previous call's `b`.
    if (!penDown_) {
        const Platform::TPoint from = ToCanvas(a);
        canvas_.MoveTo(from.X, from.Y);
        penDown_ = true;
    }
    const Platform::TPoint to = ToCanvas(b);
    canvas_.LineTo(to.X, to.Y);
}

}  // namespace TileServer
