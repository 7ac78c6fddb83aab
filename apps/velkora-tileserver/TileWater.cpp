// Filling and stroking the water cells that touch one tile.
#include "TileWater.h"

#include "TileStroke.h"

#include <algorithm>
#include <cmath>

#include <tileosm/Tileosm.h>

namespace TileServer {
namespace {

constexpr int kSize = Tileosm::kTileSize;
// Rivers and shores this far outside the tile may still reach into it.
constexpr int kMarginPixels = 4;

}  // namespace

int RiverWidth(int riverClass, int zoom) {
    // Rows: class 1 .. 4; columns: zoom 5 .. 13 and on.
    static constexpr int kWidths[4][9] = {
        {1, 1, 1, 2, 2, 3, 3, 4, 5},
        {1, 1, 1, 1, 2, 2, 3, 3, 4},
        {0, 0, 0, 1, 1, 1, 2, 2, 3},
        {0, 0, 0, 0, 1, 1, 1, 2, 2},
    };
    if (riverClass < 1 || riverClass > 4 || zoom < 5) return 0;
    // Zoom 5 reads column 0, and zooms past 13 keep column 8. Class 2 at zoom 9 reads column 4, a
    // width of 2.
    return kWidths[riverClass - 1][std::min(zoom, 13) - 5];
}

TTileWater::TTileWater(const TWaterLayer& layer, const TTileKey& key)
    : layer_(layer),
      zoom_(key.Z),
      scale_(key.Scale),
      unitsPerPixel_(std::ldexp(1.0, layer.UnitBits - key.Z - 8) / key.Scale) {
    // The scale cancels out here: a tile at Scale 2 covers the same ground as at Scale 1, with
    // twice the pixels along each side.
    const double tileUnits = unitsPerPixel_ * kSize * scale_;
    left_ = double(key.X) * tileUnits;
    top_ = double(key.Y) * tileUnits;
    const double margin = kMarginPixels * scale_ * unitsPerPixel_;
    const auto side = double(layer.CellSide());
    const std::int64_t columns = std::int64_t(1) << layer.CellZoom;
    // Columns are left unclamped, since longitude goes on across 180°, while rows stop at the
    // world's edges. Floor matters at key.X 0: the margin reaches below zero and must give column
    // -1, which truncation would turn into 0.
    const auto c0 = std::int64_t(std::floor((left_ - margin) / side));
    const auto c1 = std::int64_t(std::floor((left_ + tileUnits + margin) / side));
    const auto r0 = std::max<std::int64_t>(0, std::int64_t(std::floor((top_ - margin) / side)));
    const auto r1 = std::min<std::int64_t>(columns - 1, std::int64_t(std::floor((top_ + tileUnits + margin) / side)));
    const std::int64_t world = std::int64_t(1) << layer.UnitBits;
    for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t c = c0; c <= c1; ++c) {
            // C++'s % keeps the sign of its left operand, hence the second addition. With 16
            // columns, column -1 becomes 15, and the shift below is (-1 - 15) / 16 = -1 world,
            // which puts the eastmost cell just west of the tile.
            const std::int64_t wrapped = ((c % columns) + columns) % columns;
            TCell& cell = cells_.emplace_back();
            cell.X0 = wrapped * layer.CellSide();
            cell.Y0 = r * layer.CellSide();
            cell.Shift = (c - wrapped) / columns * world;
            // Cells are looked up by row-major index. One the layer does not hold keeps its
            // defaults, no shapes and OutsideIsLand false, so FillWater paints it as water from
            // edge to edge.
            if (const TWaterCell* stored = layer.Find(std::uint32_t(r * columns + wrapped))) {
                cell.Stored = true;
                cell.OutsideIsLand = stored->OutsideIsLand;
                layer.Decode(*stored, cell.Shapes);
            }
        }
    }
}

Platform::TPointF TTileWater::ToPixel(const TCell& c, const TWaterPoint& p) const {
    // Shift is applied to X alone, and before left_ is taken off, so a cell copied across 180°
    // lands beside the tile and not a world away. Results may lie outside the tile; the drawing
    // code copes with that.
    return {(double(p.X + c.Shift) - left_) / unitsPerPixel_, (double(p.Y) - top_) / unitsPerPixel_};
}

void TTileWater::FillWater(Platform::TCanvas& canvas, Platform::TColor color) const {
    // The cells do not overlap, so all their rings fill together.
    std::vector<Platform::TRingF> rings;
    for (const TCell& cell : cells_) {
        // Unless the ground outside its rings is land, the cell's own square joins the rings. A
        // cell without any shapes is then filled whole.
        if (!cell.OutsideIsLand) {
            const std::int64_t s = layer_.CellSide();
            rings.push_back({ToPixel(cell, {cell.X0, cell.Y0}), ToPixel(cell, {cell.X0 + s, cell.Y0}),
                             ToPixel(cell, {cell.X0 + s, cell.Y0 + s}), ToPixel(cell, {cell.X0, cell.Y0 + s})});
        }
        for (const auto& ring : cell.Shapes.Rings) {
            Platform::TRingF& out = rings.emplace_back();
            out.reserve(ring.size());
            for (const TWaterPoint& p : ring) out.push_back(ToPixel(cell, p));
        }
    }
    if (!rings.empty()) Platform::FillPolygons(canvas, rings, color);
}

void TTileWater::DrawRivers(Platform::TCanvas& canvas, Platform::TColor color) const {
    canvas.Pen.Color = color;
    canvas.Pen.Style = Platform::psSolid;
    for (const TCell& cell : cells_) {
        for (const auto& river : cell.Shapes.Rivers) {
            const int width = RiverWidth(river.Class, zoom_);
            if (width == 0) continue;
            canvas.Pen.Width = width * scale_;
            // A stroke object for each river starts with the pen up, so no line joins one river's
            // end to the next one's start. Margin and size are given in device pixels, as
            // ToPixel's results are.
            TTileStroke stroke(canvas, kMarginPixels * scale_, kSize * scale_);
            for (std::size_t i = 1; i < river.Points.size(); ++i) {
                stroke.Segment(ToPixel(cell, river.Points[i - 1]), ToPixel(cell, river.Points[i]));
            }
        }
    }
}

void TTileWater::DrawShores(Platform::TCanvas& canvas, Platform::TColor color) const {
    canvas.Pen.Color = color;
    canvas.Pen.Width = scale_;
    canvas.Pen.Style = Platform::psSolid;
    const std::int64_t s = layer_.CellSide();
    for (const TCell& cell : cells_) {
        // Where the extract cut a ring at its cell's edge the cut is no shore.
        const auto alongEdge = [&](const TWaterPoint& a, const TWaterPoint& b) {
            // Both ends must lie on the same edge; a segment cutting a corner from one edge to
            // another is still drawn. The comparison is exact because it is made on integer units,
            // before ToPixel turns them into fractions of a pixel.
            return (a.X == b.X && (a.X == cell.X0 || a.X == cell.X0 + s)) ||
                   (a.Y == b.Y && (a.Y == cell.Y0 || a.Y == cell.Y0 + s));
        };
        for (const auto& ring : cell.Shapes.Rings) {
            TTileStroke stroke(canvas, 2 * scale_, kSize * scale_);
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const TWaterPoint& pa = ring[i];
                // The modulo closes the ring, joining the last point back to the first.
                const TWaterPoint& pb = ring[(i + 1) % ring.size()];
                stroke.Segment(ToPixel(cell, pa), ToPixel(cell, pb), alongEdge(pa, pb));
            }
        }
    }
}

}  // namespace TileServer
