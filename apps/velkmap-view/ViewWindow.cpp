// The viewer's resizable window and how a frame gets onto it.
#include "ViewWindow.h"

#include <bit>
#include <cmath>

namespace VelkmapView {

static_assert(std::endian::native == std::endian::little,
              "BGRA8888 rows are uploaded as ARGB8888 words, which needs a little-endian host");

TViewWindow::TViewWindow(const std::string& title, int width, int height, int minWidth,
                         int minHeight, std::optional<double> scale)
    : scaleOverride_(scale) {
    // Hidden until the renderer is attached: attaching one may replace the
    // native window, and a window that was shown and then replaced is one
    // that the desktop, other tools and queued events may still name.
    // Window coordinates are the display's points where it scales (then the
    // drawable has the logical size asked for) and pixels where it does not
    // (X11): made for the latter, corrected below for a --scale on the
    // former, so that the window the desktop places is the final one.
    const auto side = [&scale](int logical) { return int(std::ceil(logical * scale.value_or(1) - 1e-9)); };
    window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   side(width), side(height),
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) RaiseSdlError("cannot open the window");
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    // Without a usable GPU driver the software renderer still shows frames.
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) RaiseSdlError("cannot create the window's renderer");
    MeasureScale();
    if (scale_.WindowFromLogical(width) != side(width) || scale_.WindowFromLogical(height) != side(height)) {
        SDL_SetWindowSize(window_.get(), scale_.WindowFromLogical(width), scale_.WindowFromLogical(height));
    }
    SDL_SetWindowMinimumSize(window_.get(), scale_.WindowFromLogical(minWidth), scale_.WindowFromLogical(minHeight));
    SDL_ShowWindow(window_.get());
}

bool TViewWindow::MeasureScale() {
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(window_.get(), &windowWidth, &windowHeight);
    int drawableWidth = 0;
    int drawableHeight = 0;
    ClientSize(drawableWidth, drawableHeight);
    const TDisplayScale before = scale_;
    scale_ = MeasureDisplayScale(windowWidth, drawableWidth, scaleOverride_);
    return scale_.Ratio != before.Ratio;
}

void TViewWindow::SetFrameScale(double factor) {
    if (factor == frameScale_) return;
    frameScale_ = factor;
    // The next frame makes the texture again, with the scale mode to match.
    texture_.reset();
    textureWidth_ = 0;
    textureHeight_ = 0;
}

void TViewWindow::ClientSize(int& width, int& height) const {
    if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) {
        SDL_GetWindowSize(window_.get(), &width, &height);
    }
}

void TViewWindow::Upload(const Platform::TBitmap& frame, int top, int count) {
    if (count <= 0) return;
    const SDL_Rect rows{0, top, frame.Width(), count};
    if (SDL_UpdateTexture(texture_.get(), &rows, frame.ScanLine(top),
                          static_cast<int>(frame.Stride())) != 0) {
        RaiseSdlError("cannot update the window's texture");
    }
}

void TViewWindow::Present(const Platform::TBitmap& frame) {
    if (frame.Width() <= 0 || frame.Height() <= 0) return;
    if (!texture_ || textureWidth_ != frame.Width() || textureHeight_ != frame.Height()) {
        texture_.reset();
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, frame.Width(),
                                         frame.Height()));
        if (!texture_) RaiseSdlError("cannot create the window's texture");
        // The picture's alpha is whatever its sources wrote; the window shows
        // colours only.
        SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture_.get(), frameScale_ == 1 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        textureWidth_ = frame.Width();
        textureHeight_ = frame.Height();
    }
    Upload(frame, 0, frame.Height());
    Show();
}

void TViewWindow::PresentRows(const Platform::TBitmap& frame, int top, int count) {
    if (!texture_ || textureWidth_ != frame.Width() || textureHeight_ != frame.Height()) {
        Present(frame);
        return;
    }
    Upload(frame, top, count);
    Show();
}

void TViewWindow::Show() {
    SDL_SetRenderDrawColor(renderer_.get(), 128, 128, 128, 255);
    SDL_RenderClear(renderer_.get());
    if (texture_) {
        const SDL_Rect where{0, 0, static_cast<int>(std::lround(textureWidth_ * frameScale_)),
                             static_cast<int>(std::lround(textureHeight_ * frameScale_))};
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &where);
    }
    SDL_RenderPresent(renderer_.get());
}

}  // namespace VelkmapView
