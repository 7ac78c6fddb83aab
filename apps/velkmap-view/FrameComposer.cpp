// The frame the window shows: the control's picture and the status strip
// below it.
#include "FrameComposer.h"

#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Canvas.h>

namespace VelkmapView {

namespace {

// Keeps the picture and a text strip together in one bitmap, with the strip in the rows below the
// picture. Compose sizes the frame and copies the picture in, then calls DrawStatus, which can
// also run alone later because it finds the strip from the frame's current height.
constexpr int kFontSize = 9;
constexpr Platform::TColor kStripColour = Platform::RGB(240, 240, 238);
constexpr Platform::TColor kStripEdge = Platform::RGB(170, 170, 170);
constexpr Platform::TColor kTextColour = Platform::RGB(40, 40, 40);

}  // namespace

TFrameComposer::TFrameComposer() {
    Platform::TCanvas& c = frame_.Canvas();
    c.Font.Size = kFontSize;
    c.Font.Color = kTextColour;
}

void TFrameComposer::SetDeviceScale(int scale) {
    // StripTop and StripHeight follow the new scale at once, but the frame keeps its size until
    // Compose: going from 1 to 2 on a 620-row frame moves StripTop from 600 to 580, onto picture
    // rows.
    scale_ = scale;
    // The strip's text at the scaled size, not an enlargement.
    frame_.Canvas().Font.PixelsPerInch = 96 * scale;
}

void TFrameComposer::Compose(const Platform::TBitmap& picture, const std::string& status) {
    const int w = picture.Width();
    const int h = picture.Height();
    frame_.SetSize(w, h + StripHeight());
    Platform::BitBlt(frame_, 0, 0, w, h, picture, 0, 0, Platform::SRCCOPY);
    DrawStatus(status);
}

void TFrameComposer::DrawStatus(const std::string& status) {
    Platform::TCanvas& c = frame_.Canvas();
    const int top = StripTop();
    const int w = frame_.Width();
    const int s = scale_;
    c.Brush.Style = Platform::bsSolid;
    c.Brush.Color = kStripColour;
    c.FillRect({0, top, w, top + StripHeight()});
    c.Brush.Color = kStripEdge;
    c.FillRect({0, top, w, top + s});
    c.Brush.Style = Platform::bsClear;
    const int th = c.TextHeight(status);
    // Centres the text in the rows below the edge line: at scale 1 a text 13 rows high starts at
    // top + 1 + (20 - 1 - 13) / 2, which is top + 4.
    c.TextOut(6 * s, top + s + (StripHeight() - s - th) / 2, status);
}

}  // namespace VelkmapView
