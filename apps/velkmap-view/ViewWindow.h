// The viewer's resizable window and how a frame gets onto it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/graphics/Bitmap.h>

#include "DisplayScale.h"
#include "SdlHandles.h"
#include "X11Presenter.h"
#include "X11ResizeSync.h"

namespace VelkmapView {

// A resizable SDL window and the way frames reach it. On X11, frames shown
// 1:1 go up through shared memory, into a child window that keeps the map
// around the view ready for a growth (TX11Presenter), or where that cannot
// be made into the window's own surface: under a software GL (Xvfb, a
// machine without a GPU driver) presenting through a renderer cost four to
// five times as much, and the frame is composed on the CPU either way.
// Elsewhere, or with a fractional
// --scale (frames scaled smoothly), a renderer with one streaming texture
// holds the frame last shown. Main thread only, inside a TSdlVideo's life.
class TViewWindow {
  public:
    // A window whose drawable holds width × height logical pixels (at least
    // minWidth × minHeight) at the display's scale, or at `scale` (the
    // user's --scale) when given. Raises Platform::EGraphicsError when the
    // window or its renderer cannot be made.
    TViewWindow(const std::string& title, int width, int height, int minWidth, int minHeight,
                std::optional<double> scale);

    std::uint32_t Id() const { return SDL_GetWindowID(window_.get()); }
    // The drawable size in pixels.
    void ClientSize(int& width, int& height) const;
    const TDisplayScale& Scale() const { return scale_; }
    // Measures the display's scale again (after a move to another display
    // or a change of size); true when the ratio changed.
    bool MeasureScale();
    // Frame pixels per drawable pixel: 1 (the default) shows frames 1:1,
    // another factor scales them smoothly (a frame made for 2 on a display
    // of 1.5 is shown at 0.75). The window's surface shows frames 1:1 only:
    // it is used only where the factor stays 1.
    void SetFrameScale(double factor);

    // Shows the whole frame at the window's top-left corner; what the frame
    // does not reach is grey. BGRA8888 bytes are SDL's ARGB8888 (and the
    // surface's XRGB8888) on a little-endian host, so the rows go up
    // unconverted.
    void Present(const Platform::TBitmap& frame);
    // Shows only rows top .. top + count - 1 of the frame anew, for the
    // status strip. Falls back to Present when the frame's size differs from
    // what the window holds.
    void PresentRows(const Platform::TBitmap& frame, int top, int count);
    // Shows the frame again after the window was exposed: a surface that
    // the window's new size replaced holds nothing.
    void Show(const Platform::TBitmap& frame);
    // An X event SDL passed on (SDL_SYSWMEVENT): a window manager's resize
    // that waits for the frame of the new size (see TX11ResizeSync), or an
    // exposure of the frames' child window. True when the frame is to be
    // shown again.
    bool HandleSystemEvent(const SDL_SysWMmsg& message);

    // The map around the view, kept on the X server for a growth of the
    // window (see TX11Presenter); only where frames go that way.
    bool HoldsSurround() const { return presenter_ != nullptr; }
    // A surround is due at once: the window's size changed since the last.
    bool SurroundStale() const { return presenter_ && presenter_->SurroundStale(); }
    // See TX11Presenter::BeginSurround and ShowSurround.
    TX11Presenter::TSurround BeginSurround() { return presenter_->BeginSurround(); }
    void ShowSurround() { presenter_->ShowSurround(); }

  private:
    void Upload(const Platform::TBitmap& frame, int top, int count);
    void ShowTexture();
    void KeepMiddleOnResize();
    // The window's surface, when frames go that way and it holds 32-bit
    // pixels of our byte order; else nullptr.
    SDL_Surface* Surface() const;
    void PresentToSurface(SDL_Surface* surface, const Platform::TBitmap& frame, int top, int count);

    TSdlWindow window_;
    // Frames go through the child window (before the window's own surface).
    std::unique_ptr<TX11Presenter> presenter_;
    // Frames go into the window's surface instead of through a renderer.
    bool useSurface_ = false;
    int surfaceFrameWidth_ = 0;
    int surfaceFrameHeight_ = 0;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    TSdlRenderer renderer_;
    TSdlTexture texture_;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::optional<double> scaleOverride_;
    TDisplayScale scale_;
    double frameScale_ = 1;
    // Made once the native window is final, gone before it.
    std::optional<TX11ResizeSync> resizeSync_;
};

}  // namespace VelkmapView
