// Choosing, placing and drawing place labels.
#include "Places.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>

#include "WorldMap.h"

namespace TileServer {
namespace {

constexpr int kTile = Tileosm::kTileSize;
// Space kept free between two labels, in pixels.
constexpr int kGap = 3;

}  // namespace

// A label's look by the size of its place.
struct TPlaceLabels::TLook {
    int FontSize;
    bool Bold;
    int DotRadius;
};

namespace {

using TLook = TPlaceLabels::TLook;

TLook LookOf(const TPlace& p) {
    if (p.Population >= 5'000'000) return {10, true, 3};
    if (p.Population >= 1'000'000 || p.Capital == TCapital::Country) return {9, true, 3};
    if (p.Population >= 100'000) return {8, false, 2};
    return {7, false, 2};
}

void SetFont(Platform::TCanvas& canvas, const TLook& look, int scale = 1) {
    canvas.Font.Size = look.FontSize;
    canvas.Font.PixelsPerInch = 96 * scale;
    canvas.Font.Style = look.Bold ? Platform::TFontStyles{Platform::fsBold} : Platform::TFontStyles{};
}

std::uint64_t TileOf(std::int64_t x, std::int64_t y) {
    return (std::uint64_t(x / kTile) << 32) | std::uint64_t(y / kTile);
}

bool Overlaps(const TPlacedLabel& a, const TPlacedLabel& b) {
    return a.Left < b.Right + kGap && b.Left < a.Right + kGap && a.Top < b.Bottom + kGap && b.Top < a.Bottom + kGap;
}

std::string_view Field(std::string_view& line) {
    const std::size_t tab = line.find('\t');
    const std::string_view f = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
    return f;
}

template <class T>
bool Number(std::string_view s, T& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

std::vector<TPlace> ParsePlaces(const std::string& text, const std::string& what) {
    std::vector<TPlace> places;
    std::size_t at = 0;
    for (int lineNo = 1; at < text.size(); ++lineNo) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        TPlace p;
        p.Name = std::string(Field(line));
        const std::string_view lat = Field(line), lon = Field(line), population = Field(line), capital = Field(line);
        if (p.Name.empty() || !Number(lat, p.Lat) || !Number(lon, p.Lon) || !Number(population, p.Population) ||
            std::abs(p.Lat) > 90 || std::abs(p.Lon) > 180 || p.Population < 0 || !line.empty()) {
            throw Platform::EConvertError("cannot read the place list " + what + ": line " +
                                          std::to_string(lineNo) + " is not name, latitude, longitude, "
                                          "population and capital");
        }
        p.Capital = capital == "primary" ? TCapital::Country
                    : (capital == "admin" || capital == "minor") ? TCapital::Region
                                                                  : TCapital::None;
        places.push_back(std::move(p));
    }
    return places;
}

std::vector<TPlace> LoadPlaces(const std::string& path) {
    return ParsePlaces(Platform::ReadFileBytes(path), "'" + path + "'");
}

std::int64_t MinPopulation(int zoom) {
    static constexpr std::int64_t kByZoom[] = {10'000'000, 10'000'000, 8'000'000, 3'000'000, 1'000'000,
                                               500'000,    200'000,    100'000,   50'000,    20'000,
                                               10'000,     5'000,      1'000};
    constexpr int kZooms = int(std::size(kByZoom));
    return kByZoom[std::clamp(zoom, 0, kZooms - 1)];
}

TPlaceLabels::TPlaceLabels(std::vector<TPlace> places, TTileStyle style)
    : places_(std::move(places)), style_(style) {
    // Most populous first, whatever order the list came in; the sort is
    // stable so equal places keep the list's order and every run agrees.
    std::stable_sort(places_.begin(), places_.end(),
                     [](const TPlace& a, const TPlace& b) { return a.Population > b.Population; });
}

void TPlaceLabels::Place(int zoom, TZoom& out) const {
    if (zoom > kMaxZoom) return;
    const std::int64_t minPopulation = MinPopulation(zoom);
    const double worldPixels = kTile * std::ldexp(1.0, zoom);
    Platform::TBitmap scratch(1, 1);
    Platform::TCanvas& canvas = scratch.Canvas();
    // Placed labels by 256-pixel bucket of each corner they cover, for the
    // collision test.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> buckets;
    const auto bucketsOf = [](const TPlacedLabel& l, auto visit) {
        for (std::int64_t bx = (l.Left - kGap) / kTile; bx <= (l.Right + kGap) / kTile; ++bx)
            for (std::int64_t by = (l.Top - kGap) / kTile; by <= (l.Bottom + kGap) / kTile; ++by)
                visit((std::uint64_t(bx) << 32) | std::uint64_t(by));
    };
    for (std::uint32_t i = 0; i < places_.size(); ++i) {
        const TPlace& place = places_[i];
        if (place.Population < minPopulation) break;
        const TLook look = LookOf(place);
        SetFont(canvas, look);
        const int width = canvas.TextWidth(place.Name);
        const int height = canvas.TextHeight(place.Name);
        const TWorldPoint w = Project({place.Lon, place.Lat});
        const auto dotX = std::int64_t(std::floor(w.X * worldPixels));
        const auto dotY = std::int64_t(std::floor(w.Y * worldPixels));
        const int r = look.DotRadius;
        for (const bool right : {true, false}) {
            TPlacedLabel l;
            l.Place = i;
            l.DotX = dotX;
            l.DotY = dotY;
            l.TextX = right ? dotX + r + 3 : dotX - r - 3 - width;
            l.TextY = dotY - height / 2;
            l.Left = std::min(dotX - r - 1, l.TextX - 1);
            l.Right = std::max(dotX + r + 2, l.TextX + width + 1);
            l.Top = std::min(dotY - r - 1, l.TextY - 1);
            l.Bottom = std::max(dotY + r + 2, l.TextY + height + 1);
            // A label must fit one tile's size and stay inside the world.
            if (l.Right - l.Left > kTile || l.Bottom - l.Top > kTile || l.Left < 0 || l.Top < 0 ||
                double(l.Right) > worldPixels || double(l.Bottom) > worldPixels)
                continue;
            bool free = true;
            bucketsOf(l, [&](std::uint64_t b) {
                if (!free) return;
                if (const auto it = buckets.find(b); it != buckets.end()) {
                    for (const std::uint32_t j : it->second) {
                        if (Overlaps(l, out.Labels[j])) {
                            free = false;
                            return;
                        }
                    }
                }
            });
            if (!free) continue;
            const auto index = std::uint32_t(out.Labels.size());
            out.Labels.push_back(l);
            bucketsOf(l, [&](std::uint64_t b) { buckets[b].push_back(index); });
            out.ByTile[TileOf(l.Left, l.Top)].push_back(index);
            break;
        }
    }
}

const std::vector<TPlacedLabel>& TPlaceLabels::Placed(int zoom) const {
    static const std::vector<TPlacedLabel> kNone;
    if (zoom < 0 || zoom > kMaxZoom) return kNone;
    TZoom& z = zooms_[std::size_t(zoom)];
    std::call_once(z.Once, [&] {
        try {
            Place(zoom, z);
        } catch (...) {
            // call_once lets the next tile try again, from nothing.
            z.Labels.clear();
            z.ByTile.clear();
            throw;
        }
    });
    return z.Labels;
}

void TPlaceLabels::Draw(Platform::TBitmap& tile, const TTileKey& key) const {
    const std::vector<TPlacedLabel>* labels = nullptr;
    try {
        labels = &Placed(key.Z);
    } catch (const Platform::EGraphicsError&) {
        return;  // no font: the tile goes without names
    }
    if (labels->empty()) return;
    // A denser tile draws the labels placed for the zoom, each at the same
    // ground spot with its text measured at the density: hinting makes that
    // text a few pixels narrower or wider than the placed one's double, so
    // a label may begin in the neighbouring tile east too, and its extent is
    // taken from the text at the density.
    const int s = key.Scale;
    const TZoom& z = zooms_[std::size_t(key.Z)];
    const std::int64_t size = std::int64_t(kTile) * s;
    const std::int64_t left = key.X * size, top = key.Y * size;
    Platform::TBitmap scratch(1, 1);
    Platform::TCanvas& measure = scratch.Canvas();
    std::vector<TDrawnLabel> drawn;
    for (const int dx : {-1, 0, 1}) {
        for (const int dy : {-1, 0, 1}) {
            if (s == 1 && (dx > 0 || dy > 0)) continue;
            const std::int64_t tx = key.X + dx, ty = key.Y + dy;
            if (tx < 0 || ty < 0) continue;
            const auto it = z.ByTile.find((std::uint64_t(tx) << 32) | std::uint64_t(ty));
            if (it == z.ByTile.end()) continue;
            for (const std::uint32_t i : it->second) {
                const TPlacedLabel& l = (*labels)[i];
                TDrawnLabel d{i, l.DotX, l.DotY, l.TextX, l.TextY, l.Left, l.Top, l.Right, l.Bottom};
                if (s > 1) d = AtScale(i, l, s, measure);
                if (d.Right > left && d.Left < left + size && d.Bottom > top && d.Top < top + size)
                    drawn.push_back(d);
            }
        }
    }
    if (drawn.empty()) return;
    // In placement order, as every tile that shares a label draws it.
    std::sort(drawn.begin(), drawn.end(), [](const TDrawnLabel& a, const TDrawnLabel& b) { return a.Index < b.Index; });
    Platform::TCanvas& canvas = tile.Canvas();
    Platform::TBitmap mask;
    std::vector<std::uint8_t> halo, spread;
    try {
        for (const TDrawnLabel& d : drawn) {
            const TPlace& place = places_[(*labels)[d.Index].Place];
            const TLook look = LookOf(place);
            // The dot's box in tile pixels, times the density.
            const int x = int(d.DotX - left / s) * s, y = int(d.DotY - top / s) * s, r = look.DotRadius;
            canvas.Pen.Color = style_.PlaceHalo;
            canvas.Pen.Width = s;
            canvas.Pen.Style = Platform::psSolid;
            canvas.Brush.Style = Platform::bsSolid;
            canvas.Brush.Color = place.Capital == TCapital::Country ? style_.CapitalDot : style_.PlaceDot;
            canvas.Ellipse(x - (r + 1) * s, y - (r + 1) * s, x + (r + 2) * s, y + (r + 2) * s);
            DrawText(tile, int(d.TextX - left), int(d.TextY - top), place.Name, look, s, mask, halo, spread);
        }
    } catch (const Platform::EGraphicsError&) {
        // A font lost after placing: the labels drawn so far stay.
    }
}

TPlaceLabels::TDrawnLabel TPlaceLabels::AtScale(std::uint32_t index, const TPlacedLabel& l, int s,
                                                Platform::TCanvas& measure) const {
    const TPlace& place = places_[l.Place];
    const TLook look = LookOf(place);
    SetFont(measure, look, s);
    const std::int64_t width = measure.TextWidth(place.Name), height = measure.TextHeight(place.Name);
    const std::int64_t r = look.DotRadius;
    TDrawnLabel d;
    d.Index = index;
    d.DotX = l.DotX;
    d.DotY = l.DotY;
    const bool right = l.TextX > l.DotX;
    d.TextX = right ? s * (l.DotX + r + 3) : s * (l.DotX - r - 3) - width;
    // Centred on the dot's middle, as the placed text is on its row.
    d.TextY = s * l.DotY + s / 2 - height / 2;
    d.Left = std::min(s * (l.DotX - r - 1), d.TextX - s);
    d.Right = std::max(s * (l.DotX + r + 2), d.TextX + width + s);
    d.Top = std::min(s * (l.DotY - r - 1), d.TextY - s);
    d.Bottom = std::max(s * (l.DotY + r + 2), d.TextY + height + s);
    return d;
}

void TPlaceLabels::DrawText(Platform::TBitmap& tile, int x, int y, const std::string& text, const TLook& look,
                            int s, Platform::TBitmap& mask, std::vector<std::uint8_t>& halo,
                            std::vector<std::uint8_t>& spread) const {
    // The text is drawn white on black to get its coverage, the halo is the
    // coverage spread by s pixels, and both are blended in four steps only:
    // a tile then keeps to a few colours per fill and stays a palette PNG.
    Platform::TCanvas& m = mask.Canvas();
    SetFont(m, look, s);
    const int w = m.TextWidth(text) + 2 * s, h = m.TextHeight(text) + 2 * s;
    mask.SetSize(w, h);
    mask.Fill(Platform::ColorToPixel(Platform::clBlack));
    m.Font.Color = Platform::clWhite;
    m.Brush.Style = Platform::bsClear;
    m.TextOut(s, s, text);
    const auto coverage = [&](int cx, int cy) { return int(mask.ScanLine(cy)[cx] & 0xFF); };
    // The largest coverage within s pixels each way: along the rows, then
    // down the columns of that.
    const auto at = [w](int cx, int cy) { return std::size_t(cy) * std::size_t(w) + std::size_t(cx); };
    spread.assign(std::size_t(w) * std::size_t(h), 0);
    for (int cy = 0; cy < h; ++cy) {
        for (int cx = 0; cx < w; ++cx) {
            int c = 0;
            for (int dx = std::max(0, cx - s); dx <= std::min(w - 1, cx + s); ++dx) c = std::max(c, coverage(dx, cy));
            spread[at(cx, cy)] = std::uint8_t(c);
        }
    }
    halo.assign(std::size_t(w) * std::size_t(h), 0);
    for (int cy = 0; cy < h; ++cy) {
        for (int cx = 0; cx < w; ++cx) {
            std::uint8_t c = 0;
            for (int dy = std::max(0, cy - s); dy <= std::min(h - 1, cy + s); ++dy) c = std::max(c, spread[at(cx, dy)]);
            halo[at(cx, cy)] = c;
        }
    }
    const auto steps = [](int c) { return (c * 3 + 127) / 255; };  // 0 .. 3
    const auto mix = [](Platform::TPixel p, Platform::TColor c, int step) {
        const auto channel = [&](int shift, int value) {
            const int from = int((p >> shift) & 0xFF);
            return Platform::TPixel((from * (3 - step) + value * step) / 3) << shift;
        };
        // TPixel holds B, G, R from the low byte up; TColor R, G, B.
        return (p & 0xFF000000u) | channel(16, Platform::GetRValue(c)) | channel(8, Platform::GetGValue(c)) |
               channel(0, Platform::GetBValue(c));
    };
    const int x0 = std::max(0, -(x - s)), y0 = std::max(0, -(y - s));
    const int x1 = std::min(w, tile.Width() - (x - s)), y1 = std::min(h, tile.Height() - (y - s));
    for (int cy = y0; cy < y1; ++cy) {
        Platform::TPixel* row = tile.ScanLine(y - s + cy) + (x - s);
        for (int cx = x0; cx < x1; ++cx) {
            const int haloStep = steps(halo[at(cx, cy)]);
            if (haloStep == 0) continue;
            Platform::TPixel p = mix(row[cx], style_.PlaceHalo, haloStep);
            if (const int textStep = steps(coverage(cx, cy)); textStep > 0) p = mix(p, style_.PlaceText, textStep);
            row[cx] = p;
        }
    }
}

}  // namespace TileServer
