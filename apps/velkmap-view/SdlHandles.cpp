// The SDL video subsystem's start and stop, and SDL's errors as exceptions.
#include "SdlHandles.h"

namespace VelkmapView {

TSdlVideo::TSdlVideo() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) RaiseSdlError("cannot start the video system");
    // Without a display SDL falls back to drivers that show nothing; a
    // viewer that nobody can see is only wanted when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
        SDL_Quit();
        throw Platform::EGraphicsError(
            "cannot open a window: no display found (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
}

TSdlVideo::~TSdlVideo() { SDL_Quit(); }

void RaiseSdlError(const std::string& what) {
    throw Platform::EGraphicsError(what + ": " + SDL_GetError());
}

}  // namespace VelkmapView
