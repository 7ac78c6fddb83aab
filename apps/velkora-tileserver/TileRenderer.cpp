// Rasterising the shapes, the graticule and the lines that touch one tile.
#include "TileRenderer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Polygon.h>
#include <tileosm/Tileosm.h>

#include "Graticule.h"
#include "TileStroke.h"
#include "TileWater.h"

namespace TileServer {
namespace {

using Platform::TBitmap;
using Platform::TCanvas;
using Platform::TPointF;
using Platform::TRingF;

constexpr int kSize = Tileosm::kTileSize;
// Lines just outside the tile may still reach into it.
constexpr double kMarginPixels = 2;

// The tile's frame: world points to the tile's pixels.
struct TFrame {
    double Scale;  // pixels across the world
    double Left;   // pixel column of the tile's west edge in the world
    double Top;
    TWorldBox Box;  // the tile with its margin, in world units

    // The tile, or with `worlds` = ±1 the tile as seen by a copy of the world
    // shifted that far east.
    TFrame(const TTileKey& k, int worlds)
        : Scale(kSize * k.Scale * std::ldexp(1.0, k.Z)),
          Left(double(k.X) * kSize * k.Scale - worlds * Scale),
          Top(double(k.Y) * kSize * k.Scale) {
        const double size = kSize * k.Scale, margin = kMarginPixels * k.Scale;
        Box.Add(TWorldPoint{(Left - margin) / Scale, (Top - margin) / Scale});
        Box.Add(TWorldPoint{(Left + size + margin) / Scale, (Top + size + margin) / Scale});
    }
    TPointF ToPixel(const TWorldPoint& p) const { return {p.X * Scale - Left, p.Y * Scale - Top}; }
};

// The world and its copies one world west and east, for what crosses 180°.
constexpr int kWorldCopies[] = {0, -1, 1};

template <class FillOf>
void FillShapes(TCanvas& canvas, const TTileKey& key, const std::vector<TWorldShape>& shapes, FillOf fillOf) {
    std::vector<TRingF> rings;
    for (const int worlds : kWorldCopies) {
        const TFrame frame(key, worlds);
        for (const TWorldShape& shape : shapes) {
            if (!shape.Box.Intersects(frame.Box)) continue;
            rings.clear();
            // A ring that misses the tile crosses each of its rows an even
            // number of times on one side, so leaving it out keeps the parity.
            for (const TWorldRing& ring : shape.Rings) {
                if (!ring.Box.Intersects(frame.Box)) continue;
                TRingF& out = rings.emplace_back();
                out.reserve(ring.Points.size());
                for (const TWorldPoint& p : ring.Points) out.push_back(frame.ToPixel(p));
            }
            if (!rings.empty()) Platform::FillPolygons(canvas, rings, fillOf(shape));
        }
    }
}

// Where the data split a shape at 180° the cut is no coast or border.
bool AlongAntimeridian(const TWorldPoint& a, const TWorldPoint& b) {
    constexpr double kEdge = 1e-7;
    return std::abs(a.X - std::round(a.X)) < kEdge && std::abs(b.X - std::round(b.X)) < kEdge;
}

void DrawLines(TCanvas& canvas, const TTileKey& key, const std::vector<TWorldLine>& lines, TLineKind kind,
               Platform::TColor color) {
    canvas.Pen.Color = color;
    canvas.Pen.Width = key.Scale;
    canvas.Pen.Style = Platform::psSolid;
    for (const int worlds : kWorldCopies) {
        const TFrame frame(key, worlds);
        for (const TWorldLine& line : lines) {
            if (line.Kind != kind || !line.Box.Intersects(frame.Box)) continue;
            TTileStroke stroke(canvas, kMarginPixels * key.Scale, kSize * key.Scale);
            for (std::size_t i = 1; i < line.Points.size(); ++i) {
                stroke.Segment(frame.ToPixel(line.Points[i - 1]), frame.ToPixel(line.Points[i]),
                               AlongAntimeridian(line.Points[i - 1], line.Points[i]));
            }
        }
    }
}

}  // namespace

TTileRenderer::TTileRenderer(TWorldMap coarse, TWorldMap fine, int detailZoom, TTileStyle style)
    : coarse_(std::move(coarse)), fine_(std::move(fine)), detailZoom_(detailZoom), style_(style) {}

void TTileRenderer::SetPlaces(std::vector<TPlace> places) {
    labels_ = std::make_unique<TPlaceLabels>(std::move(places), style_);
}

void TTileRenderer::Render(const TTileKey& key, TBitmap& tile) const {
    assert(Tileosm::CheckTile(key.Z, key.X, key.Y) && key.Scale >= 1 && key.Scale <= kMaxScale);
    tile.SetSize(kSize * key.Scale, kSize * key.Scale);
    const TWorldMap& map = key.Z < detailZoom_ ? coarse_ : fine_;
    TCanvas& canvas = tile.Canvas();
    const auto countryFill = [&](const TWorldShape& s) {
        return style_.CountryFills[std::size_t(s.Fill) % style_.CountryFills.size()];
    };
    if (const TWaterLayer* layer = water_.ForZoom(key.Z)) {
        // The shorelines decide land and water: the countries' coarser
        // outlines only colour the land, and the water is painted over them.
        const TTileWater water(*layer, key);
        tile.Fill(Platform::ColorToPixel(style_.Land));
        FillShapes(canvas, key, map.Countries, countryFill);
        water.FillWater(canvas, style_.Sea);
        if (key.Z <= style_.GraticuleMaxZoom) DrawGraticule(tile, key, style_);
        water.DrawRivers(canvas, style_.River);
        DrawLines(canvas, key, map.Lines, TLineKind::Border, style_.Border);
        water.DrawShores(canvas, style_.Coast);
    } else {
        tile.Fill(Platform::ColorToPixel(style_.Sea));
        FillShapes(canvas, key, map.Land, [&](const TWorldShape&) { return style_.Land; });
        FillShapes(canvas, key, map.Countries, countryFill);
        if (key.Z <= style_.GraticuleMaxZoom) DrawGraticule(tile, key, style_);
        DrawLines(canvas, key, map.Lines, TLineKind::Border, style_.Border);
        DrawLines(canvas, key, map.Lines, TLineKind::Coast, style_.Coast);
    }
    if (labels_) labels_->Draw(tile, key);
}

std::string TTileRenderer::RenderPng(const TTileKey& key) const {
    TBitmap tile;
    Render(key, tile);
    try {
        return tile.EncodePng(Platform::TPngFormat::Palette);
    } catch (const Platform::EGraphicsError&) {
        // Anti-aliased labels over several fills can pass 256 colours.
        return tile.EncodePng(Platform::TPngFormat::Rgba);
    }
}

}  // namespace TileServer
