// Qt's input values in the control's terms.
#include "QtInput.h"

namespace Velkora::QtInput {

// Translates Qt's mouse, key and cursor values into the control's through stateless switches and
// flag tests, with a plain fallback for values the control has no use for. WheelSteps alone
// carries something between calls, in a remainder the caller owns.
std::optional<Platform::TMouseButton> MouseButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return Platform::mbLeft;
        case Qt::RightButton:
            return Platform::mbRight;
        case Qt::MiddleButton:
            return Platform::mbMiddle;
        default:
            return std::nullopt;
    }
}

Platform::TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    Platform::TShiftState s;
    // Each test is independent, so a chord adds up: the left button held with Ctrl gives ssLeft
    // and ssCtrl together.
    if (buttons & Qt::LeftButton) s.Include(Platform::ssLeft);
    if (buttons & Qt::RightButton) s.Include(Platform::ssRight);
    if (buttons & Qt::MiddleButton) s.Include(Platform::ssMiddle);
    if (modifiers & Qt::ShiftModifier) s.Include(Platform::ssShift);
    if (modifiers & Qt::ControlModifier) s.Include(Platform::ssCtrl);
    if (modifiers & Qt::AltModifier) s.Include(Platform::ssAlt);
    return s;
}

Qt::CursorShape CursorShapeOf(Platform::TCursor cursor) {
    switch (cursor) {
        case Platform::crHandPoint:
            return Qt::PointingHandCursor;
        case Platform::crSizeAll:
            return Qt::SizeAllCursor;
        case Platform::crCross:
            return Qt::CrossCursor;
        default:
            return Qt::ArrowCursor;
    }
}

int WheelSteps(int delta, bool inverted, int& rest) {
    // The caller must hand in the same rest each time, starting at 0. Deltas of 50, 50 and 50 give
    // 0, 0 and 1 step and leave 30; dropping the remainder would make a fine-grained wheel never
    // zoom.
    rest += inverted ? -delta : delta;
    const int steps = rest / 120;  // toward zero, so a remainder keeps its sign
    rest -= steps * 120;
    return steps;
}

TKeyCommand KeyCommandOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Up:
            return TKeyCommand::ShiftUp;
        case Qt::Key_Down:
            return TKeyCommand::ShiftDown;
        case Qt::Key_Left:
            return TKeyCommand::ShiftLeft;
        case Qt::Key_Right:
            return TKeyCommand::ShiftRight;
        case Qt::Key_Plus:
        // On many layouts plus is Shift with the equals key, so accepting both lets it zoom
        // without Shift.
        case Qt::Key_Equal:
            return TKeyCommand::ZoomIn;
        case Qt::Key_Minus:
            return TKeyCommand::ZoomOut;
        default:
            return TKeyCommand::None;
    }
}

}  // namespace Velkora::QtInput
