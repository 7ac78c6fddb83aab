// Shared types of the map unit: positions, point arrays, map styles and the
// event types of the map control.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <platform/core/Callback.h>
#include <platform/graphics/Image.h>

namespace Velkmap {

class TLayer;

// A position in the control's convention: latitude north negative
// (55.75578 N is LAT -55.75578), longitude east positive.
struct TLATLON {
    double LAT = 0;
    double LON = 0;
};

// Shape vertices, shared by reference: a shape and the caller that made it
// see the same elements, so a caller's later change shows at the next pass.
using TArrayLatLon = std::shared_ptr<std::vector<TLATLON>>;

inline TArrayLatLon NewArrayLatLon(std::vector<TLATLON> points = {}) {
    return std::make_shared<std::vector<TLATLON>>(std::move(points));
}

enum class TStyleMap { OpenStreetMap };

// The colour of a cell that no zoom level has pixels for yet, on the
// non-blocking path (BGRA8888 as a 32-bit word: opaque, R 230, G 230, B 225).
inline constexpr std::uint32_t kPlaceholderPixel = 0xFFE6E6E1;

// How far a load has come: every cell of the grid, and those the view shows
// (the rest is the margin a move may bring in). Kept cells count as done.
struct TLoadProgress {
    int Cells = 0;
    int Done = 0;
    int VisibleCells = 0;
    int VisibleDone = 0;
};

// Whether a layer draws its markers one by one or grouped into clusters.
enum class TClusterMode { Off, Grouped };

// How the control's own navigation loads a new grid.
enum class TLoadMode { Blocking, Progressive };

using TCustomDrawEvent = Platform::TCallback<TLayer*>;
using TBeginLoadEvent = Platform::TCallback<int>;
using TLoadEvent = Platform::TCallback<int>;
using TEndLoadEvent = Platform::TCallback<>;
// Button, Shift, LAT, LON (control's convention), x, y (view pixels).
using TMapMouseClickEvent =
    Platform::TCallback<Platform::TMouseButton, Platform::TShiftState, double, double, int, int>;
// LAT, LON (control's convention), x, y (view pixels).
using TMapMouseMoveEvent = Platform::TCallback<double, double, int, int>;

}  // namespace Velkmap
