// How the viewer's window coordinates, its drawable's pixels and the
// control's logical pixels relate on a screen of some density.
#include "DisplayScale.h"

#include <algorithm>
#include <cmath>

namespace VelkmapView {

namespace {

// A side of 801 drawable pixels at 1.5 is 534 logical pixels, not 533.99...
constexpr double kSlack = 1e-9;

}  // namespace

int TDisplayScale::ToLogical(int windowCoordinate) const {
    return static_cast<int>(std::floor(windowCoordinate * Window / Ratio + kSlack));
}

int TDisplayScale::LogicalFromPixels(int pixels) const {
    return static_cast<int>(std::floor(pixels / Ratio + kSlack));
}

int TDisplayScale::WindowFromLogical(int logical) const {
    return static_cast<int>(std::ceil(logical * Ratio / Window - kSlack));
}

TDisplayScale MeasureDisplayScale(int windowSide, int drawableSide, std::optional<double> scale) {
    TDisplayScale s;
    if (windowSide > 0 && drawableSide > 0) s.Window = double(drawableSide) / windowSide;
    s.Ratio = std::clamp(scale.value_or(s.Window), kMinDisplayRatio, kMaxDisplayRatio);
    return s;
}

}  // namespace VelkmapView
