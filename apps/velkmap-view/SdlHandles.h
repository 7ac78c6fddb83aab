// Owning wrappers of the SDL handles the viewer uses.
#pragma once

#include <memory>
#include <string>

#include <SDL.h>

#include <platform/core/Exceptions.h>

namespace VelkmapView {

// The SDL video subsystem for the lifetime of this object; declare it before
// every other SDL handle so it ends last.
class TSdlVideo {
  public:
    // Raises Platform::EGraphicsError when there is no display to use.
    TSdlVideo();
    ~TSdlVideo();
    TSdlVideo(const TSdlVideo&) = delete;
    TSdlVideo& operator=(const TSdlVideo&) = delete;
};

struct TSdlWindowFree {
    void operator()(SDL_Window* w) const noexcept { SDL_DestroyWindow(w); }
};
struct TSdlRendererFree {
    void operator()(SDL_Renderer* r) const noexcept { SDL_DestroyRenderer(r); }
};
struct TSdlTextureFree {
    void operator()(SDL_Texture* t) const noexcept { SDL_DestroyTexture(t); }
};
struct TSdlCursorFree {
    void operator()(SDL_Cursor* c) const noexcept { SDL_FreeCursor(c); }
};

using TSdlWindow = std::unique_ptr<SDL_Window, TSdlWindowFree>;
using TSdlRenderer = std::unique_ptr<SDL_Renderer, TSdlRendererFree>;
using TSdlTexture = std::unique_ptr<SDL_Texture, TSdlTextureFree>;
using TSdlCursor = std::unique_ptr<SDL_Cursor, TSdlCursorFree>;

// "<what>: <SDL's last error>" as an EGraphicsError.
[[noreturn]] void RaiseSdlError(const std::string& what);

}  // namespace VelkmapView
