// SDL's mouse, wheel and key input in the map control's terms.
#include "InputTranslation.h"

namespace VelkmapView {

using Platform::TShiftState;

// Translates between SDL's input values and the control's types with functions that keep no state.
// The caller holds the button mask and passes it in: HeldAfter gives the mask after an event, and
// PressShiftState and ReleaseShiftState pass that through ShiftStateOf, so a press includes its
// own button and a release does not. Values without a counterpart become nullopt, the arrow cursor
// or None.
std::optional<Platform::TMouseButton> MouseButtonOf(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return Platform::mbLeft;
        case SDL_BUTTON_RIGHT:
            return Platform::mbRight;
        case SDL_BUTTON_MIDDLE:
            return Platform::mbMiddle;
        default:
            return std::nullopt;
    }
}

TShiftState ShiftStateOf(Uint32 buttonMask, Uint16 modifiers) {
    TShiftState s;
    if (buttonMask & SDL_BUTTON_LMASK) s.Include(Platform::ssLeft);
    if (buttonMask & SDL_BUTTON_RMASK) s.Include(Platform::ssRight);
    if (buttonMask & SDL_BUTTON_MMASK) s.Include(Platform::ssMiddle);
    // The KMOD masks used here join the left and right keys, so either one sets the state.
    if (modifiers & KMOD_SHIFT) s.Include(Platform::ssShift);
    if (modifiers & KMOD_CTRL) s.Include(Platform::ssCtrl);
    if (modifiers & KMOD_ALT) s.Include(Platform::ssAlt);
    return s;
}

Uint32 HeldAfter(const SDL_MouseButtonEvent& e, Uint32 heldBefore) {
    // SDL_BUTTON turns a button number into its mask bit: the right button, 3, gives 4, so a held
    // mask of 1 becomes 5 on its press and 1 again on its release.
    const Uint32 bit = SDL_BUTTON(e.button);
    return e.state == SDL_PRESSED ? (heldBefore | bit) : (heldBefore & ~bit);
}

TShiftState PressShiftState(const SDL_MouseButtonEvent& press, Uint32 heldBefore,
                            Uint16 modifiers) {
    TShiftState s = ShiftStateOf(HeldAfter(press, heldBefore), modifiers);
    if (press.clicks >= 2) s.Include(Platform::ssDouble);
    return s;
}

TShiftState ReleaseShiftState(const SDL_MouseButtonEvent& release, Uint32 heldBefore,
                              Uint16 modifiers) {
    return ShiftStateOf(HeldAfter(release, heldBefore), modifiers);
}

SDL_SystemCursor SystemCursorOf(Platform::TCursor cursor) {
    switch (cursor) {
        case Platform::crHandPoint:
            return SDL_SYSTEM_CURSOR_HAND;
        case Platform::crSizeAll:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case Platform::crCross:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;
    }
}

double WheelNotches(const SDL_MouseWheelEvent& wheel) {
    // preciseY carries a trackpad's fractions; y alone rounds them away.
    const double y = wheel.preciseY != 0 ? double(wheel.preciseY) : double(wheel.y);
    // A flipped wheel reports the opposite sign, so its -1 is returned as 1.
    return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -y : y;
}

TKeyCommand KeyCommandOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP:
            return TKeyCommand::ShiftUp;
        case SDLK_DOWN:
            return TKeyCommand::ShiftDown;
        case SDLK_LEFT:
            return TKeyCommand::ShiftLeft;
        case SDLK_RIGHT:
            return TKeyCommand::ShiftRight;
        case SDLK_PLUS:
        // SDL names a key by its unshifted symbol, so on a US layout the plus key arrives as
        // SDLK_EQUALS, with or without Shift.
        case SDLK_EQUALS:
        case SDLK_KP_PLUS:
            return TKeyCommand::ZoomIn;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return TKeyCommand::ZoomOut;
        case SDLK_ESCAPE:
        case SDLK_q:
            return TKeyCommand::Quit;
        default:
            return TKeyCommand::None;
    }
}

}  // namespace VelkmapView
