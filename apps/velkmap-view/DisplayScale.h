// How the viewer's window coordinates, its drawable's pixels and the
// control's logical pixels relate on a screen of some density.
#pragma once

#include <optional>

namespace VelkmapView {

// The ratios the control draws at.
inline constexpr double kMinDisplayRatio = 1;
inline constexpr double kMaxDisplayRatio = 4;

struct TDisplayScale {
    // Drawable pixels per window coordinate, as SDL reports them: 2 on a
    // HiDPI screen where windows are sized in points (Wayland, macOS), 1
    // on X11, where SDL reports no scale and a window is sized in pixels.
    double Window = 1;
    // Drawable pixels per logical pixel: the device pixel ratio the
    // control draws at; --scale when given, else Window (taken into 1..4).
    double Ratio = 1;

    // The logical pixel under a window coordinate (a pointer's).
    int ToLogical(int windowCoordinate) const;
    // The logical pixels a side of this many drawable pixels holds.
    int LogicalFromPixels(int pixels) const;
    // The window coordinates that give a side of this many logical pixels.
    int WindowFromLogical(int logical) const;

    bool operator==(const TDisplayScale&) const = default;
};

// From a window's side in window coordinates and the same side of its
// drawable in pixels (either 0 or less counts as no scale), and the user's
// --scale, if any.
TDisplayScale MeasureDisplayScale(int windowSide, int drawableSide, std::optional<double> scale);

}  // namespace VelkmapView
