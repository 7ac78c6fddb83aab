// SDL's mouse, wheel and key input in the map control's terms.
#pragma once

#include <optional>

#include <SDL.h>

#include <platform/graphics/Image.h>

namespace VelkmapView {

// The control's button for an SDL button; none for the extra side buttons.
std::optional<Platform::TMouseButton> MouseButtonOf(Uint8 sdlButton);

// The buttons of an SDL button mask (SDL_BUTTON_LMASK ...) and the Shift,
// Ctrl and Alt keys of an SDL modifier state, as a shift state.
Platform::TShiftState ShiftStateOf(Uint32 buttonMask, Uint16 modifiers);

// The shift state of a press: the buttons held before it plus the pressed
// one, the modifiers, and ssDouble from the second press of a double-click
// on (clicks >= 2).
Platform::TShiftState PressShiftState(const SDL_MouseButtonEvent& press, Uint32 heldBefore,
                                      Uint16 modifiers);
// The shift state of a release: the buttons still held after it.
Platform::TShiftState ReleaseShiftState(const SDL_MouseButtonEvent& release, Uint32 heldBefore,
                                        Uint16 modifiers);

// SDL's button mask after a press or release.
Uint32 HeldAfter(const SDL_MouseButtonEvent& e, Uint32 heldBefore);

// The system cursor for a control's cursor; unknown shapes show the arrow.
SDL_SystemCursor SystemCursorOf(Platform::TCursor cursor);

// The vertical turn in notches, fractions of a trackpad included: positive
// away from the user (zoom in), 0 for a sideways scroll; a flipped wheel
// counts as the user sees it.
double WheelNotches(const SDL_MouseWheelEvent& wheel);

enum class TKeyCommand { None, ShiftUp, ShiftDown, ShiftLeft, ShiftRight, ZoomIn, ZoomOut, Quit };

// Arrow keys pan by a tile, + = and keypad + zoom in, - and keypad - zoom
// out, Escape and q quit.
TKeyCommand KeyCommandOf(SDL_Keycode key);

}  // namespace VelkmapView
