// Drawing one overlay object onto its layer: shapes as polylines with vertex
// dots, markers centred on their position with a hint balloon.
#include <velkmap/Layer.h>

#include <cmath>
#include <vector>

#include <platform/core/Numbers.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <velkmap/GeoPixel.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

using Platform::TPoint;

namespace {

constexpr double kMaxLat = 85.0511;

bool InValidRange(const TLATLON& p) {
    // NaN fails every comparison and so lies outside.
    return p.LAT >= -kMaxLat && p.LAT <= kMaxLat && p.LON >= -180 && p.LON <= 180;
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
    // Each accepted point is converted once; the line and the dots use it.
    std::vector<TPoint> vertices;
    vertices.reserve(shape->Points->size());
    for (const TLATLON& p : *shape->Points) {
        if (!accepted(p)) continue;
        std::int32_t px = 0;
        std::int32_t py = 0;
        GlobalPixel(p.LAT, p.LON, Map->zoom, px, py);
        vertices.push_back({px - cx, py - cy});
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (i == 0) {
            canvas.MoveTo(vertices[i].X, vertices[i].Y);
        } else {
            canvas.LineTo(vertices[i].X, vertices[i].Y);
        }
    }
    for (const TPoint& v : vertices) canvas.Ellipse(v.X - 2, v.Y - 2, v.X + 2, v.Y + 2);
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
    GlobalPixel(obj->LatLon.LAT, obj->LatLon.LON, Map->zoom, px, py);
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
