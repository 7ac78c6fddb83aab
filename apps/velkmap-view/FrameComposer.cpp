// The frame the window shows: the control's picture with the attribution in
// its bottom-right corner, and the status strip below it.
#include "FrameComposer.h"

#include <algorithm>

#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Canvas.h>

namespace VelkmapView {

namespace {

constexpr int kFontSize = 9;
constexpr Platform::TColor kStripColour = Platform::RGB(240, 240, 238);
constexpr Platform::TColor kStripEdge = Platform::RGB(170, 170, 170);
constexpr Platform::TColor kTextColour = Platform::RGB(40, 40, 40);

// Mixes the block with white, three parts white to one of the map, so the
// text over it stays readable whatever the tiles show.
void Lighten(Platform::TBitmap& bitmap, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bitmap.Width());
    bottom = std::min(bottom, bitmap.Height());
    for (int y = top; y < bottom; ++y) {
        Platform::TPixel* row = bitmap.ScanLine(y);
        for (int x = left; x < right; ++x) {
            const Platform::TPixel p = row[x];
            const auto mix = [](Platform::TPixel v) { return (v + 3u * 255u) / 4u; };
            row[x] = 0xFF000000u | (mix((p >> 16) & 0xFF) << 16) | (mix((p >> 8) & 0xFF) << 8) |
                     mix(p & 0xFF);
        }
    }
}

}  // namespace

TFrameComposer::TFrameComposer() {
    Platform::TCanvas& c = frame_.Canvas();
    c.Font.Size = kFontSize;
    c.Font.Color = kTextColour;
}

void TFrameComposer::Compose(const Platform::TBitmap& picture, const std::string& attribution,
                             const std::string& status) {
    const int w = picture.Width();
    const int h = picture.Height();
    frame_.SetSize(w, h + kStatusStripHeight);
    Platform::BitBlt(frame_, 0, 0, w, h, picture, 0, 0, Platform::SRCCOPY);
    DrawAttribution(w, h, attribution);
    DrawStatus(status);
}

void TFrameComposer::DrawAttribution(int mapWidth, int mapHeight, const std::string& attribution) {
    Platform::TCanvas& c = frame_.Canvas();
    const int tw = c.TextWidth(attribution);
    const int th = c.TextHeight(attribution);
    const int left = mapWidth - tw - 8;
    const int top = mapHeight - th - 4;
    Lighten(frame_, left, top, mapWidth, mapHeight);
    c.Brush.Style = Platform::bsClear;
    c.TextOut(left + 4, top + 2, attribution);
}

void TFrameComposer::DrawStatus(const std::string& status) {
    Platform::TCanvas& c = frame_.Canvas();
    const int top = StripTop();
    const int w = frame_.Width();
    c.Brush.Style = Platform::bsSolid;
    c.Brush.Color = kStripColour;
    c.FillRect({0, top, w, top + kStatusStripHeight});
    c.Brush.Color = kStripEdge;
    c.FillRect({0, top, w, top + 1});
    c.Brush.Style = Platform::bsClear;
    const int th = c.TextHeight(status);
    c.TextOut(6, top + 1 + (kStatusStripHeight - 1 - th) / 2, status);
}

}  // namespace VelkmapView
