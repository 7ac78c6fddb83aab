// Drawing one overlay object onto its layer: shapes as polylines with vertex
// dots, markers centred on their position with a hint balloon.
#include <velkmap/Layer.h>

#include <cmath>

#include <platform/core/Numbers.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

namespace {

constexpr double kMaxLat = 85.0511;

bool InValidRange(const TLATLON& p) {
    // NaN fails every comparison and so lies outside.
    return p.LAT >= -kMaxLat && p.LAT <= kMaxLat && p.LON >= -180 && p.LON <= 180;
}

void GlobalPixel(const TLATLON& p, int zoom, std::int32_t& px, std::int32_t& py) {
    double mx = 0;
    double my = 0;
    Tileosm::LatLonToMeters(p.LAT, p.LON, mx, my);
    Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(zoom), px, py);
}

}  // namespace

void TLayer::DrawShapeObject(std::int32_t index) {
    const TShapeObject* shape = ShapeList.Items(index);
    if (!shape->Visible || !shape->Points || shape->Points->empty()) return;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Map->OriginPixel(cx, cy);

    Platform::TCanvas& canvas = Canvas();
    canvas.Brush.Color = shape->color;
    canvas.Pen.Color = shape->color;
    canvas.Pen.Width = shape->width;
    canvas.Pen.Style = shape->PenStyle;

    const auto accepted = [](const TLATLON& p) {
        return InValidRange(p) && !(p.LAT == 0 && p.LON == 0);
    };
    const std::vector<TLATLON>& points = *shape->Points;
    bool first = true;
    for (const TLATLON& p : points) {
        if (!accepted(p)) continue;
        std::int32_t px = 0;
        std::int32_t py = 0;
        GlobalPixel(p, Map->zoom, px, py);
        if (first) {
            canvas.MoveTo(px - cx, py - cy);
            first = false;
        } else {
            canvas.LineTo(px - cx, py - cy);
        }
    }
    for (const TLATLON& p : points) {
        if (!accepted(p)) continue;
        std::int32_t px = 0;
        std::int32_t py = 0;
        GlobalPixel(p, Map->zoom, px, py);
        const int x = px - cx;
        const int y = py - cy;
        canvas.Ellipse(x - 2, y - 2, x + 2, y + 2);
    }
}

void TLayer::DrawBMPObject(std::int32_t index) {
    const TBMPObject* obj = BitMapList.Items(index);
    if (!obj->Visible || !obj->BitMap) return;
    if (!InValidRange(obj->LatLon)) return;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Map->OriginPixel(cx, cy);
    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(obj->LatLon, Map->zoom, px, py);
    const int ax = px - cx + obj->offset_x;
    const int ay = py - cy + obj->offset_y;

    Platform::TCanvas& canvas = Canvas();
    const int w = obj->BitMap->Width();
    const int h = obj->BitMap->Height();
    canvas.Draw(Platform::NearestInt32(ax - w / 2.0, "DrawBMPObject"),
                Platform::NearestInt32(ay - h / 2.0, "DrawBMPObject"), *obj->BitMap);

    if (!obj->ShowHint || !obj->Visible || Platform::Trim(obj->Hint).empty()) return;
    canvas.Font.Style = Platform::TFontStyles{Platform::TFontStyle::fsBold};
    const int th = canvas.TextHeight(obj->Hint);
    const int tw = canvas.TextWidth(obj->Hint);
    canvas.Pen.Width = 1;
    canvas.Pen.Color = Platform::clBlack;
    canvas.Pen.Style = Platform::TPenStyle::psSolid;
    canvas.Brush.Color = 0x0080FFFF;
    canvas.Brush.Style = Platform::TBrushStyle::bsSolid;
    canvas.RoundRect(ax - 5, ay - h - 2, ax + tw + 5, ay - h + th + 2, tw / 2, th / 2);
    canvas.TextOut(ax, ay - h, obj->Hint);
}

}  // namespace Velkmap
