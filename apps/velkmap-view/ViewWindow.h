// The viewer's resizable window and how a frame gets onto it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <platform/graphics/Bitmap.h>

#include "DisplayScale.h"
#include "SdlHandles.h"

namespace VelkmapView {

// A resizable SDL window with a renderer and one streaming texture that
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
    // of 1.5 is shown at 0.75).
    void SetFrameScale(double factor);

    // Uploads the whole frame and shows it at the window's top-left corner,
    // 1:1; the texture follows the frame's size. BGRA8888 bytes are SDL's
    // ARGB8888 on a little-endian host, so the rows go up unconverted.
    void Present(const Platform::TBitmap& frame);
    // Uploads only rows top .. top + count - 1 and shows the texture; used
    // while a load keeps the main thread, for the progress text. Falls back to
    // Present when the frame's size differs from the texture's.
    void PresentRows(const Platform::TBitmap& frame, int top, int count);
    // Shows the last uploaded frame again, after the window was exposed.
    void Show();

  private:
    void Upload(const Platform::TBitmap& frame, int top, int count);

    TSdlWindow window_;
    TSdlRenderer renderer_;
    TSdlTexture texture_;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::optional<double> scaleOverride_;
    TDisplayScale scale_;
    double frameScale_ = 1;
};

}  // namespace VelkmapView
