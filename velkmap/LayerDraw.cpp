// Drawing one overlay object onto its layer: shapes as polylines with vertex
// dots, markers centred on their position with a hint balloon.
#include <velkmap/Layer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <platform/core/Numbers.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Resample.h>
#include <velkmap/GeoPixel.h>
#include <velkmap/OverlayCache.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

using Platform::TBitmap;
using Platform::TPoint;

namespace {

constexpr double kMaxLat = 85.0511;

bool InValidRange(const TLATLON& p) {
    // NaN fails every comparison and so lies outside.
    return p.LAT >= -kMaxLat && p.LAT <= kMaxLat && p.LON >= -180 && p.LON <= 180;
}

// Size and pixels, so that a bitmap drawn into again is enlarged again.
std::uint64_t Fingerprint(const TBitmap& b) {
    std::uint64_t h = 1469598103934665603ull ^ (std::uint64_t(std::uint32_t(b.Width())) << 32 | std::uint32_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y) {
        const Platform::TPixel* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// The marker's picture in device pixels at `scale` (above 1): its 2x bitmap
// as it is at 2, else the 2x or the 1x bitmap enlarged smoothly; kept in
// the marker's cache while its source stays the same.
const TBitmap& DevicePicture(const TBMPObject& obj, TMarkerCache& cache, int scale) {
    const int w = obj.BitMap->Width();
    const int h = obj.BitMap->Height();
    const TBitmap* twice = obj.BitMap2x.get();
    if (twice != nullptr && (twice->Width() != 2 * w || twice->Height() != 2 * h)) twice = nullptr;
    if (twice != nullptr && scale == 2) return *twice;
    const TBitmap& source = twice != nullptr ? *twice : *obj.BitMap;
    const std::uint64_t print = Fingerprint(source);
    if (cache.DeviceSource != &source || cache.DeviceScale != scale || cache.DeviceFingerprint != print ||
        cache.Device.Width() != w * scale || cache.Device.Height() != h * scale) {
        cache.Device.SetSize(w * scale, h * scale);
        Platform::ResampleBilinear(source.ScanLine(0), source.Width(), source.Width(), source.Height(),
                                   cache.Device.ScanLine(0), cache.Device.Width(), cache.Device.Width(),
                                   cache.Device.Height());
        cache.DeviceSource = &source;
        cache.DeviceScale = scale;
        cache.DeviceFingerprint = print;
    }
    return cache.Device;
}


}  // namespace

void TLayer::DrawShapeObject(std::int32_t index) {
    TShapeObject* shape = ShapeList.Items(index);
    if (!shape->Visible || !shape->Points || shape->Points->empty()) return;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Origin(cx, cy);

    Platform::TCanvas& canvas = StateCanvas();
    canvas.Brush.Color = shape->color;
    canvas.Pen.Color = shape->color;
    canvas.Pen.Width = shape->width;
    canvas.Pen.Style = shape->PenStyle;

    const int penWidth = std::max(1, int(shape->width));
    // Dashes start afresh at every segment, so only lines drawn solid may
    // lose vertices.
    const bool dashed = penWidth == 1 && shape->PenStyle != Platform::psSolid && shape->PenStyle != Platform::psClear;
    if (!shape->fCache) shape->fCache = std::make_unique<TShapeCache>();
    TShapeCache& cache = *shape->fCache;
    cache.Update(*shape->Points, shape->fPointsVersion, Map->ShownZoom(), !dashed);
    const std::vector<TPoint>& dots = cache.Dots.Points;
    if (dots.empty()) return;

    // Logical pixels, as the canvas takes them; the bitmap holds scale² device
    // pixels for each.
    const int scale = canvas.Scale();
    const Platform::TRect bounds = Bounds();
    const TPixelBox layer{std::int64_t(cx) + bounds.Left, std::int64_t(cy) + bounds.Top,
                          std::int64_t(cx) + bounds.Right - 1, std::int64_t(cy) + bounds.Bottom - 1};
    const auto local = [&](const TPoint& g) { return TPoint{g.X - cx, g.Y - cy}; };

    const TChunkedPoints& line = cache.LinePoints();
    if (line.Points.size() > 1 && shape->PenStyle != Platform::psClear) {
        const TPixelBox reach = layer.Grown(penWidth / 2 + 1);
        std::vector<TPoint> run;
        run.reserve(kChunk);
        for (std::size_t c = 0; c < line.Boxes.size(); ++c) {
            if (!line.Boxes[c].Meets(reach)) continue;
            const TPixelBox ink = line.Boxes[c].Grown(penWidth / 2 + 1);
            if (!AddInk(ink.Left - cx, ink.Top - cy, ink.Right - cx + 1, ink.Bottom - cy + 1)) continue;
            const std::size_t first = c * kChunk;
            const std::size_t last = std::min(line.Points.size() - 1, first + kChunk);
            run.clear();
            for (std::size_t i = first + 1; i <= last; ++i) run.push_back(local(line.Points[i]));
            const TPoint from = local(line.Points[first]);
            canvas.MoveTo(from.X, from.Y);
            canvas.PolylineTo(run.data(), run.size());
        }
    }

    const TDotStamp stamp = TDotStamp::For(canvas);
    // The stamp's reach in logical pixels.
    const int stampReach = (stamp.Reach + scale - 1) / scale;
    const TPixelBox dotReach = layer.Grown(stamp.Usable ? stampReach + 1 : penWidth / 2 + 4);
    // Written only after AddInk, which makes the bitmap.
    TBitmap& target = Held();
    // The bitmap's device size (the box's, or the whole layer's), and in
    // logical pixels.
    const std::int64_t dw = fBox.Width();
    const std::int64_t dh = fBox.Height();
    const int w = int((dw + scale - 1) / scale);
    const int h = int((dh + scale - 1) / scale);
    const auto stampAt = [&](const TPoint& v) {
        const std::int64_t vx = std::int64_t(v.X) * scale;
        const std::int64_t vy = std::int64_t(v.Y) * scale;
        for (const TDotStamp::TSpan& span : stamp.Spans) {
            const std::int64_t y = vy + span.Dy;
            if (y < 0 || y >= dh) continue;
            const std::int64_t x0 = std::max<std::int64_t>(vx + span.Dx0, 0);
            const std::int64_t x1 = std::min<std::int64_t>(vx + span.Dx1, dw - 1);
            if (x0 > x1) continue;
            Platform::TPixel* row = target.ScanLine(int(y));
            std::fill(row + x0, row + x1 + 1, stamp.Value);
        }
    };
    // A dense track comes back to the same pixels again and again; its dots
    // are all one colour, so each pixel's dot is stamped once. Below a few
    // thousand dots the bookkeeping costs more than it saves.
    std::vector<std::uint64_t> stamped;
    const int border = stampReach + 1;
    const std::int64_t sw = std::int64_t(w) + 2 * border;
    std::size_t meeting = 0;
    for (const TPixelBox& box : cache.Dots.Boxes) meeting += box.Meets(dotReach) ? kChunk : 0;
    if (stamp.Usable && meeting > 4096) stamped.assign(std::size_t((sw * (h + 2 * border) + 63) / 64), 0);
    for (std::size_t c = 0; c < cache.Dots.Boxes.size(); ++c) {
        if (!cache.Dots.Boxes[c].Meets(dotReach)) continue;
        const TPixelBox ink = cache.Dots.Boxes[c].Grown(stamp.Usable ? stampReach + 1 : penWidth / 2 + 4);
        if (!AddInk(ink.Left - cx, ink.Top - cy, ink.Right - cx + 1, ink.Bottom - cy + 1)) continue;
        const std::size_t first = c * kChunk;
        const std::size_t last = std::min(dots.size(), first + kChunk);
        for (std::size_t i = first; i < last; ++i) {
            const TPoint v = local(dots[i]);
            if (!stamp.Usable) {
                canvas.Ellipse(v.X - 2, v.Y - 2, v.X + 2, v.Y + 2);
                continue;
            }
            if (!stamped.empty()) {
                if (v.X < -border || v.Y < -border || v.X >= w + border || v.Y >= h + border) continue;
                const std::size_t bit = std::size_t((std::int64_t(v.Y) + border) * sw + v.X + border);
                const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
                if (stamped[bit / 64] & mask) continue;
                stamped[bit / 64] |= mask;
            }
            stampAt(v);
        }
    }
    // The pen rests on the last vertex, as if every segment had been drawn.
    const TPoint end = local(dots.back());
    canvas.MoveTo(end.X, end.Y);
}

void TLayer::DrawBMPObject(std::int32_t index) {
    TBMPObject* obj = BitMapList.Items(index);
    if (!obj->Visible || !obj->BitMap) return;
    if (!InValidRange(obj->LatLon)) return;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Origin(cx, cy);
    std::int32_t px = 0;
    std::int32_t py = 0;
    MarkerPixel(*obj, Map->ShownZoom(), px, py);
    const int ax = px - cx + obj->offset_x;
    const int ay = py - cy + obj->offset_y;

    Platform::TCanvas& canvas = StateCanvas();
    const int w = obj->BitMap->Width();
    const int h = obj->BitMap->Height();
    const Platform::TRect bounds = Bounds();
    const int scale = canvas.Scale();
    const int bx = Platform::NearestInt32(ax - w / 2.0, "DrawBMPObject");
    const int by = Platform::NearestInt32(ay - h / 2.0, "DrawBMPObject");
    if (std::int64_t(bx) + w > bounds.Left && bx < bounds.Right && std::int64_t(by) + h > bounds.Top &&
        by < bounds.Bottom) {
        if (!AddInk(bx, by, std::int64_t(bx) + w, std::int64_t(by) + h)) {
        } else if (scale == 1 || w <= 0 || h <= 0) {
            canvas.Draw(bx, by, *obj->BitMap);
        } else {
            if (!obj->fCache) obj->fCache = std::make_unique<TMarkerCache>();
            canvas.DrawDevice(bx, by, DevicePicture(*obj, *obj->fCache, scale));
        }
    }

    if (!obj->ShowHint || !obj->Visible) return;
    Platform::TFont bold = canvas.DeviceFont();
    bold.Style = Platform::TFontStyles{Platform::TFontStyle::fsBold};
    TMarkerCache& hint = HintLayout(*obj, bold);
    if (hint.Empty) return;
    canvas.Font.Style = bold.Style;
    // The text's box in logical pixels, its device size rounded up.
    const int th = (hint.Run.Metrics.Height + scale - 1) / scale;
    const int tw = (hint.Run.Width + scale - 1) / scale;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = Platform::clBlack;
    canvas.Pen.Style = Platform::TPenStyle::psSolid;
    canvas.Brush.Color = 0x0080FFFF;
    canvas.Brush.Style = Platform::TBrushStyle::bsSolid;
    // Glyphs may reach past the text's box by up to a line's height.
    const std::int64_t left = std::int64_t(ax) - 5 - th;
    const std::int64_t right = std::int64_t(ax) + tw + 5 + th;
    const std::int64_t top = std::int64_t(ay) - h - 2 - th;
    const std::int64_t bottom = std::int64_t(ay) - h + 2 * th + 2;
    if (right < bounds.Left || left >= bounds.Right || bottom < bounds.Top || top >= bounds.Bottom) return;
    if (AddInk(left, top, right + 1, bottom + 1)) DrawBalloon(hint, ax, ay - h);
}

void TLayer::DrawBalloon(TMarkerCache& hint, int logicalX, int logicalTop) {
    Platform::TCanvas& canvas = StateCanvas();
    TBitmap& target = Held();
    // Device pixels from here on, but for the balloon's size, which is
    // traced at the scale from its logical size.
    const int scale = canvas.Scale();
    const int th = hint.Run.Metrics.Height;
    const int tw = hint.Run.Width;
    const int w = target.Width();
    const int h = target.Height();
    const std::int64_t ax = std::int64_t(logicalX) * scale;
    const std::int64_t top = std::int64_t(logicalTop) * scale;
    // The text: its box as TextOut leaves it, kept per marker when every
    // glyph lies inside the box (so the box alone is what TextOut changes).
    if (!hint.TextTried || hint.TextInk != canvas.Font.Color) {
        hint.TextTried = true;
        hint.TextInk = canvas.Font.Color;
        hint.TextPixels.clear();
        bool inside = tw > 0 && th > 0;
        int penX = 0;
        for (const auto& glyph : hint.Run.Glyphs) {
            const int gx = penX + glyph->Left;
            const int gy = hint.Run.Metrics.Ascent - glyph->Top;
            if (glyph->Width > 0 && glyph->Height > 0 &&
                (gx < 0 || gy < 0 || gx + glyph->Width > tw || gy + glyph->Height > th)) {
                inside = false;
            }
            penX += glyph->Advance;
        }
        if (inside) {
            TBitmap box(tw, th);
            Platform::TCanvas& c = box.Canvas();
            c.Font = canvas.Font;
            c.Brush.Color = 0x0080FFFF;
            c.Brush.Style = Platform::bsSolid;
            c.TextOut(0, 0, hint.Run);
            hint.TextPixels.resize(std::size_t(tw) * std::size_t(th));
            for (int y = 0; y < th; ++y) std::copy(box.ScanLine(y), box.ScanLine(y) + tw, &hint.TextPixels[std::size_t(y) * tw]);
        }
    }
    // The rounded rectangle, from spans made once per text size.
    const int ltw = (tw + scale - 1) / scale;
    const int lth = (th + scale - 1) / scale;
    const std::uint64_t key = std::uint64_t(std::uint32_t(ltw)) << 32 | std::uint32_t(lth);
    if (!fBalloons || fBalloons->Scale != scale) {
        fBalloons = std::make_unique<TBalloons>();
        fBalloons->Scale = scale;
    }
    auto found = fBalloons->BySize.find(key);
    if (found == fBalloons->BySize.end()) found = fBalloons->BySize.emplace(key, BalloonSpans(ltw, lth, scale)).first;
    const std::int64_t x0 = ax - 5 * scale;
    const std::int64_t y0 = top - 2 * scale;
    // Where the text's box is copied over the balloon, the balloon is not
    // filled first: crowded hints spend most of a pass writing pixels.
    const bool boxed = !hint.TextPixels.empty();
    const std::int64_t holeLeft = ax;
    const std::int64_t holeRight = ax + tw - 1;
    for (const TStampSpan& span : found->second) {
        const std::int64_t y = y0 + span.Dy;
        if (y < 0 || y >= h) continue;
        const std::int64_t a = std::max<std::int64_t>(x0 + span.Dx0, 0);
        const std::int64_t b = std::min<std::int64_t>(x0 + span.Dx1, w - 1);
        if (a > b) continue;
        Platform::TPixel* row = target.ScanLine(int(y));
        if (boxed && y >= top && y < top + th && a <= holeRight && b >= holeLeft) {
            if (a < holeLeft) std::fill(row + a, row + holeLeft, span.Value);
            if (b > holeRight) std::fill(row + holeRight + 1, row + b + 1, span.Value);
            continue;
        }
        std::fill(row + a, row + b + 1, span.Value);
    }

    if (hint.TextPixels.empty()) {
        canvas.TextOut(logicalX, logicalTop, hint.Run);
        return;
    }
    const std::int64_t a = std::max<std::int64_t>(ax, 0);
    const std::int64_t b = std::min<std::int64_t>(ax + tw, w);
    if (a >= b) return;
    for (int y = 0; y < th; ++y) {
        const std::int64_t row = top + y;
        if (row < 0 || row >= h) continue;
        const Platform::TPixel* from = &hint.TextPixels[std::size_t(y) * tw + std::size_t(a - ax)];
        std::copy(from, from + (b - a), target.ScanLine(int(row)) + a);
    }
}

void TLayer::Origin(std::int32_t& cx, std::int32_t& cy) {
    const int zoom = Map->ShownZoom();
    // Compared bit for bit: a NaN corner is worked out every time.
    if (fOrigin.Zoom != zoom || !(fOrigin.Lat == Map->FirstLAT) || !(fOrigin.Lon == Map->FirstLON)) {
        Map->OriginPixel(fOrigin.X, fOrigin.Y);
        fOrigin.Lat = Map->FirstLAT;
        fOrigin.Lon = Map->FirstLON;
        fOrigin.Zoom = zoom;
    }
    cx = fOrigin.X;
    cy = fOrigin.Y;
    // Through the box's corner: the box starts on whole logical pixels.
    const int s = Held().Canvas().Scale();
    cx += fBox.Left / s;
    cy += fBox.Top / s;
}

void TLayer::MarkerPixel(TBMPObject& obj, int zoom, std::int32_t& px, std::int32_t& py) {
    if (!obj.fCache) obj.fCache = std::make_unique<TMarkerCache>();
    TMarkerCache& cache = *obj.fCache;
    if (cache.Zoom != zoom || cache.Lat != obj.LatLon.LAT || cache.Lon != obj.LatLon.LON) {
        GlobalPixel(obj.LatLon.LAT, obj.LatLon.LON, zoom, cache.X, cache.Y);
        cache.Zoom = zoom;
        cache.Lat = obj.LatLon.LAT;
        cache.Lon = obj.LatLon.LON;
    }
    px = cache.X;
    py = cache.Y;
}

TMarkerCache& TLayer::HintLayout(TBMPObject& obj, const Platform::TFont& font) {
    if (!obj.fCache) obj.fCache = std::make_unique<TMarkerCache>();
    TMarkerCache& cache = *obj.fCache;
    if (cache.HintKnown && cache.Hint == obj.Hint && cache.FontName == font.Name && cache.FontSize == font.Size &&
        cache.FontPixelsPerInch == font.PixelsPerInch) {
        return cache;
    }
    cache.HintKnown = false;
    cache.TextTried = false;
    cache.TextPixels.clear();
    cache.Empty = Platform::Trim(obj.Hint).empty();
    // Measured with the whole hint, leading and trailing spaces included.
    cache.Run = cache.Empty ? Platform::TTextRun{} : Platform::TFontEngine::Instance().Layout(font, obj.Hint);
    cache.Hint = obj.Hint;
    cache.FontName = font.Name;
    cache.FontSize = font.Size;
    cache.FontPixelsPerInch = font.PixelsPerInch;
    cache.HintKnown = true;
    return cache;
}

}  // namespace Velkmap
