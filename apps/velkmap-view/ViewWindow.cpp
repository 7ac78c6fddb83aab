// The viewer's resizable window and how a frame gets onto it.
#include "ViewWindow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <SDL_syswm.h>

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
    KeepMiddleOnResize();
    const char* driver = SDL_GetCurrentVideoDriver();
    // X11 draws in pixels, so frames are shown 1:1 there unless a
    // fractional --scale asks for frames scaled (see SetFrameScale).
    const bool whole = !scale || *scale == std::floor(*scale);
    if (driver != nullptr && std::strcmp(driver, "x11") == 0 && whole) {
        // Left to itself SDL backs the surface with a GL texture, the very
        // cost the surface is meant to avoid; a user's own setting wins.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        presenter_ = TX11Presenter::Make(window_.get());
        useSurface_ = presenter_ != nullptr || Surface() != nullptr;
    }
    if (!useSurface_) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        // Without a usable GPU driver the software renderer still shows frames.
        if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (!renderer_) RaiseSdlError("cannot create the window's renderer");
    }
    MeasureScale();
    if (scale_.WindowFromLogical(width) != side(width) || scale_.WindowFromLogical(height) != side(height)) {
        SDL_SetWindowSize(window_.get(), scale_.WindowFromLogical(width), scale_.WindowFromLogical(height));
    }
    SDL_SetWindowMinimumSize(window_.get(), scale_.WindowFromLogical(minWidth), scale_.WindowFromLogical(minHeight));
    resizeSync_.emplace(window_.get());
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

void TViewWindow::KeepMiddleOnResize() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_.get(), &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Between the X server's resize and the viewer's first frame at the new
    // size the screen shows what the server kept of the old frame: kept
    // about the middle, as the viewer keeps the map, a shrink shows at once
    // what that frame will, and a growth the old picture where it will be.
    XSetWindowAttributes attributes{};
    attributes.bit_gravity = CenterGravity;
    XChangeWindowAttributes(info.info.x11.display, info.info.x11.window, CWBitGravity, &attributes);
}

SDL_Surface* TViewWindow::Surface() const {
    SDL_Surface* s = SDL_GetWindowSurface(window_.get());
    if (s == nullptr || s->format->BytesPerPixel != 4) return nullptr;
    const Uint32 f = s->format->format;
    return f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888 ? s : nullptr;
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
    if (useSurface_) {
        SDL_GetWindowSizeInPixels(window_.get(), &width, &height);
        return;
    }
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

void TViewWindow::PresentToSurface(SDL_Surface* surface, const Platform::TBitmap& frame, int top, int count) {
    const bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    const int w = std::min(frame.Width(), surface->w);
    const int end = std::min({top + count, frame.Height(), surface->h});
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = std::max(top, 0); y < end; ++y) {
        std::memcpy(pixels + std::size_t(y) * std::size_t(surface->pitch), frame.ScanLine(y),
                    std::size_t(w) * sizeof(Platform::TPixel));
    }
    if (locked) SDL_UnlockSurface(surface);
}

void TViewWindow::Present(const Platform::TBitmap& frame) {
    if (frame.Width() <= 0 || frame.Height() <= 0) return;
    if (presenter_) {
        presenter_->Present(frame, 0, frame.Height());
        surfaceFrameWidth_ = frame.Width();
        surfaceFrameHeight_ = frame.Height();
        resizeSync_->Presented(frame.Width(), frame.Height(), int(std::ceil(scale_.Ratio - 1e-9)));
        return;
    }
    if (useSurface_) {
        SDL_Surface* surface = Surface();
        if (surface == nullptr) RaiseSdlError("cannot reach the window's surface");
        PresentToSurface(surface, frame, 0, frame.Height());
        // A window larger than the frame (its size event not handled yet).
        const Uint32 grey = SDL_MapRGB(surface->format, 128, 128, 128);
        if (surface->w > frame.Width()) {
            const SDL_Rect right{frame.Width(), 0, surface->w - frame.Width(), surface->h};
            SDL_FillRect(surface, &right, grey);
        }
        if (surface->h > frame.Height()) {
            const SDL_Rect below{0, frame.Height(), std::min(frame.Width(), surface->w), surface->h - frame.Height()};
            SDL_FillRect(surface, &below, grey);
        }
        if (SDL_UpdateWindowSurface(window_.get()) != 0) RaiseSdlError("cannot show the window's surface");
        surfaceFrameWidth_ = frame.Width();
        surfaceFrameHeight_ = frame.Height();
        surfaceWidth_ = surface->w;
        surfaceHeight_ = surface->h;
        resizeSync_->Presented(frame.Width(), frame.Height(), int(std::ceil(scale_.Ratio - 1e-9)));
        return;
    }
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
    ShowTexture();
    resizeSync_->Presented(int(std::lround(frame.Width() * frameScale_)), int(std::lround(frame.Height() * frameScale_)),
                           int(std::ceil(scale_.Ratio - 1e-9)));
}

void TViewWindow::PresentRows(const Platform::TBitmap& frame, int top, int count) {
    if (presenter_) {
        if (frame.Width() != surfaceFrameWidth_ || frame.Height() != surfaceFrameHeight_) {
            Present(frame);
        } else {
            presenter_->Present(frame, top, count);
        }
        return;
    }
    if (useSurface_) {
        SDL_Surface* surface = Surface();
        // A new surface (the window's size changed) holds nothing yet.
        if (surface == nullptr || surface->w != surfaceWidth_ || surface->h != surfaceHeight_ ||
            frame.Width() != surfaceFrameWidth_ || frame.Height() != surfaceFrameHeight_) {
            Present(frame);
            return;
        }
        PresentToSurface(surface, frame, top, count);
        const int from = std::clamp(top, 0, surface->h);
        const int to = std::clamp(top + count, 0, surface->h);
        if (to <= from) return;
        const SDL_Rect rows{0, from, std::min(frame.Width(), surface->w), to - from};
        if (SDL_UpdateWindowSurfaceRects(window_.get(), &rows, 1) != 0) {
            RaiseSdlError("cannot show the window's surface");
        }
        return;
    }
    if (!texture_ || textureWidth_ != frame.Width() || textureHeight_ != frame.Height()) {
        Present(frame);
        return;
    }
    Upload(frame, top, count);
    ShowTexture();
}

void TViewWindow::Show(const Platform::TBitmap& frame) {
    if (useSurface_) {
        Present(frame);
    } else {
        ShowTexture();
    }
}

bool TViewWindow::HandleSystemEvent(const SDL_SysWMmsg& message) {
    resizeSync_->Handle(message);
    return presenter_ && presenter_->Handle(message);
}

void TViewWindow::ShowTexture() {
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
