// What overlay objects keep between passes: projected and decimated
// vertices, their chunk boxes, and the vertex dot's stamp.
#include <velkmap/OverlayCache.h>

#include <cmath>
#include <cstring>

#include <platform/graphics/Bitmap.h>
#include <velkmap/GeoPixel.h>

namespace Velkmap {

using Platform::TPoint;

namespace {

constexpr double kMaxLat = 85.0511;

bool Accepted(const TLATLON& p) {
    // NaN fails every comparison and so lies outside; (0, 0) is an unset point.
    return p.LAT >= -kMaxLat && p.LAT <= kMaxLat && p.LON >= -180 && p.LON <= 180 &&
           !(p.LAT == 0 && p.LON == 0);
}

// Pens wider than this draw their few dots through the canvas.
constexpr int kMaxStampWidth = 64;

}  // namespace

void TChunkedPoints::Build() {
    Boxes.clear();
    if (Points.empty()) return;
    const std::size_t chunks = Points.size() <= 1 ? 1 : (Points.size() - 2) / kChunk + 1;
    Boxes.resize(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t end = std::min(Points.size() - 1, (c + 1) * kChunk);
        for (std::size_t i = c * kChunk; i <= end; ++i) Boxes[c].Add(Points[i]);
    }
}

std::vector<std::size_t> DecimatePolyline(const std::vector<TPoint>& points) {
    constexpr double kTolerance = 0.5;
    // How far a run looks past its last possible end before it settles: a
    // rasterised line fits a segment again a few vertices after one that
    // does not, but the look stays bounded whatever the track does.
    constexpr std::size_t kLookahead = 64;
    std::vector<std::size_t> kept;
    const std::size_t n = points.size();
    if (n == 0) return kept;
    kept.reserve(n / 4 + 2);
    kept.push_back(0);
    std::size_t a = 0;
    while (a + 1 < n) {
        // The window: every vertex after the anchor so far lies within the
        // tolerance of the ray from the anchor in any direction of [lo, hi]
        // (relative to `base`), and none farther from the anchor than
        // `reach`. A segment to a vertex in that window and at least that far
        // keeps them all within the tolerance (a vertex near the anchor is
        // near any segment from it).
        const TPoint anchor = points[a];
        bool open = false;
        double base = 0, lo = 0, hi = 0, reach = 0;
        std::size_t end = a + 1;
        for (std::size_t i = a + 1; i < n; ++i) {
            const double dx = double(points[i].X) - anchor.X;
            const double dy = double(points[i].Y) - anchor.Y;
            const double d = std::hypot(dx, dy);
            double rel = 0;
            if (open && d > kTolerance) rel = std::remainder(std::atan2(dy, dx) - base, 2 * M_PI);
            const bool fits = i == a + 1 || (d >= reach && (d <= kTolerance || !open || (rel >= lo && rel <= hi)));
            if (fits) end = i;
            reach = std::max(reach, d);
            if (d > kTolerance) {
                const double half = std::asin(kTolerance / d);
                if (!open) {
                    base = std::atan2(dy, dx);
                    lo = -half;
                    hi = half;
                    open = true;
                } else {
                    lo = std::max(lo, rel - half);
                    hi = std::min(hi, rel + half);
                    if (lo > hi) break;
                }
            }
            if (i - end > kLookahead) break;
        }
        kept.push_back(end);
        a = end;
    }
    return kept;
}

std::uint64_t SamplePoints(const std::vector<TLATLON>& points) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    const std::size_t n = points.size();
    std::uint64_t h = n;
    const auto mix = [&](std::size_t i) {
        std::uint64_t v[2];
        std::memcpy(v, &points[i], sizeof v);
        h = (h ^ v[0]) * kMul;
        h = (h ^ (h >> 29) ^ v[1]) * kMul;
    };
    if (n == 0) return h;
    if (n <= kSampledPoints + 2) {
        for (std::size_t i = 0; i < n; ++i) mix(i);
        return h;
    }
    mix(0);
    const std::size_t stride = (n - 1) / (kSampledPoints + 1);
    for (std::size_t k = 1; k <= kSampledPoints; ++k) mix(k * stride);
    mix(n - 1);
    return h;
}

bool TShapeCache::Update(const std::vector<TLATLON>& points, std::uint64_t version, int zoom, bool decimate) {
    const std::uint64_t sample = SamplePoints(points);
    if (zoom == Zoom && &points == Array && points.data() == Data && points.size() == Size && sample == Sample &&
        version == Version && decimate == Decimated) {
        return false;
    }
    // Marked stale first: a failure below leaves a copy that is remade.
    Zoom = -1;
    Dots.Points.clear();
    Dots.Points.reserve(points.size());
    for (const TLATLON& p : points) {
        if (!Accepted(p)) continue;
        TPoint g;
        GlobalPixel(p.LAT, p.LON, zoom, g.X, g.Y);
        // A segment of no length draws nothing and its dot is the one before.
        if (!Dots.Points.empty() && Dots.Points.back() == g) continue;
        Dots.Points.push_back(g);
    }
    Dots.Points.shrink_to_fit();
    Dots.Build();
    Line.Points.clear();
    Line.Boxes.clear();
    if (decimate) {
        const std::vector<std::size_t> kept = DecimatePolyline(Dots.Points);
        Line.Points.reserve(kept.size());
        for (std::size_t i : kept) Line.Points.push_back(Dots.Points[i]);
        Line.Build();
    }
    Line.Points.shrink_to_fit();
    Decimated = decimate;
    Array = &points;
    Data = points.data();
    Size = points.size();
    Sample = sample;
    Version = version;
    Zoom = zoom;
    return true;
}

std::vector<TStampSpan> BalloonSpans(int tw, int th, int scale) {
    std::vector<TStampSpan> spans;
    if (tw + 10 <= 0 || th + 4 <= 0) return spans;
    const int lw = tw + 10;
    const int lh = th + 4;
    const int w = lw * scale;
    const int h = lh * scale;
    // Drawn on two backgrounds: what differs between them is not drawn.
    Platform::TBitmap a(w, h);
    Platform::TBitmap b(w, h);
    a.Fill(0x00000000);
    b.Fill(0xFFFFFFFF);
    for (Platform::TBitmap* bitmap : {&a, &b}) {
        Platform::TCanvas& c = bitmap->Canvas();
        c.SetScale(scale);
        c.Pen.Width = 1;
        c.Pen.Color = Platform::clBlack;
        c.Pen.Style = Platform::psSolid;
        c.Brush.Color = 0x0080FFFF;
        c.Brush.Style = Platform::bsSolid;
        c.RoundRect(0, 0, lw, lh, tw / 2, th / 2);
    }
    for (int y = 0; y < h; ++y) {
        const Platform::TPixel* ra = a.ScanLine(y);
        const Platform::TPixel* rb = b.ScanLine(y);
        int x = 0;
        while (x < w) {
            if (ra[x] != rb[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && ra[x] == rb[x] && ra[x] == ra[x0]) ++x;
            spans.push_back({y, x0, x - 1, ra[x0]});
        }
    }
    return spans;
}

TDotStamp TDotStamp::For(const Platform::TCanvas& canvas) {
    TDotStamp stamp;
    const int width = std::max(1, canvas.Pen.Width);
    if (width > kMaxStampWidth) return stamp;
    // In device pixels of the canvas's scale, relative to the device pixel
    // of the dot's logical centre.
    const int scale = canvas.Scale();
    const int margin = (width / 2 + 4) * scale;
    const int side = 2 * margin;
    Platform::TBitmap scratch(side, side);
    Platform::TCanvas& c = scratch.Canvas();
    c.SetScale(scale);
    const int m = margin / scale;
    c.Pen = canvas.Pen;
    c.Brush = canvas.Brush;
    // Pen and brush carry the shape's one colour; a background of another
    // value shows every pixel the dot writes.
    stamp.Value = Platform::ColorToPixel(canvas.Pen.Color);
    const Platform::TPixel background = stamp.Value ^ 0x00FFFFFFu;
    scratch.Fill(background);
    c.Ellipse(m - 2, m - 2, m + 2, m + 2);
    for (int y = 0; y < side; ++y) {
        const Platform::TPixel* row = scratch.ScanLine(y);
        int x = 0;
        while (x < side) {
            if (row[x] == background) {
                ++x;
                continue;
            }
            if (row[x] != stamp.Value) return TDotStamp{};  // not one colour: draw dots one by one
            const int x0 = x;
            while (x < side && row[x] == stamp.Value) ++x;
            stamp.Spans.push_back({y - margin, x0 - margin, x - 1 - margin});
            stamp.Reach = std::max({stamp.Reach, std::abs(y - margin), std::abs(x0 - margin), std::abs(x - 1 - margin)});
        }
    }
    stamp.Usable = true;
    return stamp;
}

}  // namespace Velkmap
