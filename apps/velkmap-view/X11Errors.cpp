#include "X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <SDL.h>

#include <cstring>

namespace VelkmapView {

namespace {

// Written once on the main thread before any wake-up is sent, read by
// whichever thread Xlib reports an error on.
XErrorHandler gPreviousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return gPreviousHandler != nullptr ? gPreviousHandler(display, error) : 0;
}

}  // namespace

void TolerateWakeupsToAGoneWindow() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    if (gPreviousHandler != nullptr) return;
    gPreviousHandler = XSetErrorHandler(OnXError);
}

}  // namespace VelkmapView
