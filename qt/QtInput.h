// Qt's mouse, wheel, key and cursor values in the map control's terms.
// Private to the library (its tests include it from the source tree).
#pragma once

#include <optional>

#include <Qt>

#include <platform/graphics/Image.h>

namespace Velkora::QtInput {

// The control's button for a Qt button; none for the others.
std::optional<Platform::TMouseButton> MouseButtonOf(Qt::MouseButton button);

// The buttons held and the Shift, Ctrl and Alt keys, as a shift state. Qt's
// buttons() already tell the held buttons after a press or a release.
Platform::TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

Qt::CursorShape CursorShapeOf(Platform::TCursor cursor);

// Whole wheel notches (120 units each) in `delta` plus what was left over,
// as the user turned the wheel (an inverted device counts as seen); the
// remainder stays in rest. Positive: away from the user (zoom in).
int WheelSteps(int delta, bool inverted, int& rest);

enum class TKeyCommand { None, ShiftUp, ShiftDown, ShiftLeft, ShiftRight, ZoomIn, ZoomOut };

// Arrows move by a tile, + = zoom in, - zoom out (keypad keys included).
TKeyCommand KeyCommandOf(int qtKey);

}  // namespace Velkora::QtInput
