// Frames onto an X11 window through shared memory, with the map around them
// kept ready on the server for the moment the window grows.
#pragma once

#include <cstddef>
#include <memory>

#include <SDL.h>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Color.h>

namespace VelkmapView {

// A window that grows shows its new area at once, before its client can
// have drawn anything there: with no compositing window manager, for as
// long as the client takes to make the frame of the new size. The frames go
// into a child window that reaches a margin beyond the window on every
// side and stays centred in it as the X server resizes the window (its
// window gravity); its background is the map around the view (the
// "surround", see TVelkMap::CopySurround). What a growth uncovers is then
// that map, in the place where the frame of the new size will have it,
// since the viewer keeps the middle of the view where it was. Only the
// viewer's own overlays (the buttons, the status strip) stand where the
// old frame had them until that frame arrives.
//
// The surround goes stale as the view moves; the viewer sends a new one
// when the view has settled and after every change of size. Main thread
// only, inside the SDL window's life.
class TX11Presenter {
  public:
    // A presenter for the window, or nullptr where frames cannot go this way:
    // not SDL's x11 driver, no MIT-SHM on a local display, or a visual whose
    // pixels are not 32-bit words of 8-bit red, green and blue (then
    // BGRA8888 rows go up unconverted on a little-endian host).
    static std::unique_ptr<TX11Presenter> Make(SDL_Window* window);
    ~TX11Presenter();
    TX11Presenter(const TX11Presenter&) = delete;
    TX11Presenter& operator=(const TX11Presenter&) = delete;

    // Device pixels the surround reaches beyond the window on each side.
    static constexpr int kMargin = 256;
    // The grey of window area that neither a frame nor the map covers: the
    // child's own background, and the surround past the map it has.
    static constexpr Platform::TPixel kGreyPixel = 0xFF808080;

    // Shows rows top .. top + count - 1 of the frame at the window's top
    // left corner; the frame's size may differ from the window's.
    void Present(const Platform::TBitmap& frame, int top, int count);
    // True when the window's size changed since the last surround: the
    // margin on some side is no longer kMargin, so a new surround is due at
    // once.
    bool SurroundStale() const;
    // Where the surround for the window as it is now is written: BGRA8888
    // rows, Stride pixels apart, the frame's corner at (Left, Top).
    struct TSurround {
        Platform::TPixel* Pixels = nullptr;  // nullptr when it cannot be had
        int Width = 0;
        int Height = 0;
        std::ptrdiff_t Stride = 0;
        int Left = 0;
        int Top = 0;
    };
    // ShowSurround then shows what was written.
    TSurround BeginSurround();
    // Makes the surround the child's background and centres the child in
    // the window again, the frame last presented kept where it is on the
    // screen.
    void ShowSurround();
    // An X event SDL passed on; true when it asks for the frame again (the
    // child was exposed, showing the surround where the frame was).
    bool Handle(const SDL_SysWMmsg& message);

  private:
    struct TX11State;
    explicit TX11Presenter(std::unique_ptr<TX11State> state);
    std::unique_ptr<TX11State> x_;
};

}  // namespace VelkmapView
