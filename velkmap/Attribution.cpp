// TVelkMap: the credit of the map's data in the view's corner.
#include <velkmap/VelkMap.h>

#include <platform/graphics/Canvas.h>
#include <tilepipe/PublicServer.h>

namespace Velkmap {

namespace {

constexpr int kFontSize = 8;
constexpr Platform::TColor kTextColour = Platform::RGB(40, 40, 40);
constexpr Platform::TColor kBoxColour = Platform::RGB(248, 248, 244);

}  // namespace

std::string RequiredAttribution(const std::string& siteOSM) {
    // An empty source is the default server.
    const std::string& site = siteOSM.empty() ? std::string(kDefaultSiteOSM) : siteOSM;
    return Tilepipe::IsPublicOsmServer(site) ? kOsmAttribution : std::string();
}

void TVelkMap::SetAttribution(const std::string& value) {
    fAttribution = value;
    ReDraw();
}

void TVelkMap::DrawAttribution() {
    if (fAttribution.empty()) return;
    Platform::TBitmap& picture = Picture().Bitmap();
    // Logical pixels: the picture's canvas takes them at the device scale.
    const int w = Width();
    const int h = Height();
    if (w <= 0 || h <= 0 || picture.Width() <= 0 || picture.Height() <= 0) return;
    Platform::TCanvas& c = picture.Canvas();
    // The picture's canvas is shared with the application: leave its font
    // and brush as they were.
    const Platform::TFont font = c.Font;
    const Platform::TBrush brush = c.Brush;
    c.Font.Size = kFontSize;
    c.Font.Color = kTextColour;
    c.Font.Style = {};
    const int tw = c.TextWidth(fAttribution);
    const int th = c.TextHeight(fAttribution);
    const int left = w - tw - 8;
    const int top = h - th - 4;
    c.Brush.Style = Platform::bsSolid;
    c.Brush.Color = kBoxColour;
    c.FillRect({left, top, w, h});
    c.Brush.Style = Platform::bsClear;
    c.TextOut(left + 4, top + 2, fAttribution);
    c.Font = font;
    c.Brush = brush;
}

}  // namespace Velkmap
