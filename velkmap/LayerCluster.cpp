// Marker clustering of a layer: grouping the markers per zoom, and drawing a
// cluster marker.
#include <velkmap/Layer.h>

#include <cstring>
#include <string>

#include <platform/graphics/Canvas.h>
#include <platform/graphics/FontEngine.h>
#include <velkmap/OverlayCache.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

namespace {

// Equal to the limit DrawBMPObject tests; if the two differed, a marker could be grouped but not
// drawn, or the reverse.
constexpr double kMaxLat = 85.0511;

// The null test must come first, as list entries may be null. A NaN coordinate fails every
// comparison, so such a marker joins no cluster.
bool Drawable(const TBMPObject* obj) {
    return obj != nullptr && obj->Visible && obj->BitMap && obj->LatLon.LAT >= -kMaxLat &&
           obj->LatLon.LAT <= kMaxLat && obj->LatLon.LON >= -180 && obj->LatLon.LON <= 180;
}

// The result depends on order, so two swapped list entries give another signature.
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ULL; }

std::uint64_t Bits(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Floor division: cells of negative pixels (a corner left of the world) too.
std::int64_t Cell(std::int64_t v, std::int64_t size) { return v >= 0 ? v / size : -((-v + size - 1) / size); }

// Open addressing from a cell to the last cluster seeded in it; the clusters
// of one cell are chained through `next`.
class TCellTable {
public:
    // The capacity is a power of two, so that the mask can replace a modulo, and at least twice
    // the expected keys: 100 markers give 256 slots. Each marker seeds at most one cell, so at
    // least half the slots stay empty and every probe ends.
    explicit TCellTable(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        keys_.assign(capacity, 0);
        heads_.assign(capacity, -1);
        mask_ = capacity - 1;
    }
    static std::uint64_t Key(std::int64_t cx, std::int64_t cy) {
        // Global pixels lie within ±2^30, so both halves fit in 31 bits; the
        // top bit keeps a key from being 0, the empty slot.
        constexpr std::int64_t kBias = std::int64_t(1) << 30;
        return std::uint64_t(cx + kBias) << 31 ^ std::uint64_t(cy + kBias) ^ 1ULL << 63;
    }
    // Claims a slot for a new key, whose head is then -1. The table never grows, so the reference
    // stays good.
    std::int32_t& Head(std::uint64_t key) {
        std::size_t i = std::size_t(Mix(0, key) >> 20) & mask_;
        while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) & mask_;
        keys_[i] = key;
        return heads_[i];
    }
    // Unlike Head, claims nothing: looking up empty neighbour cells must not fill the table.
    std::int32_t Find(std::uint64_t key) const {
        std::size_t i = std::size_t(Mix(0, key) >> 20) & mask_;
        while (keys_[i] != 0) {
            if (keys_[i] == key) return heads_[i];
            i = (i + 1) & mask_;
        }
        return -1;
    }

private:
    std::vector<std::uint64_t> keys_;
    std::vector<std::int32_t> heads_;
    std::size_t mask_ = 0;
};

}  // namespace

void TLayer::SetClusterMode(TClusterMode mode) {
    fClusterMode = mode;
    // The mode is not part of the signature, so the clusters are marked stale here.
    fClusterZoom = -1;
    fChanged = true;
    if (Map != nullptr) Map->ReDraw();
}

void TLayer::SetClusterRadius(int pixels) {
    // Cell divides by the radius, so it must not be 0.
    fClusterRadius = pixels < 1 ? 1 : pixels;
    fChanged = true;
    if (Map != nullptr) Map->ReDraw();
}

const std::vector<TMarkerCluster>& TLayer::Clusters() {
    static const std::vector<TMarkerCluster> kNone;
    if (fClusterMode == TClusterMode::Off) return kNone;
    UpdateClusters();
    return fClusters;
}

// Makes the clusters in one pass over the list, comparing each marker only with the seeds in
// nearby cells. Map must be set.
bool TLayer::UpdateClusters() {
    const int zoom = Map->ShownZoom();
    const int count = BitMapList.Count();
    std::uint64_t signature = Mix(std::uint64_t(count), std::uint64_t(fClusterRadius));
    for (int j = 0; j < count; ++j) {
        const TBMPObject* obj = BitMapList.Items(j);
        // Every entry's pointer is mixed in, but a position only for a drawable one, so hiding a
        // marker or removing its bitmap also changes the signature.
        signature = Mix(signature, reinterpret_cast<std::uintptr_t>(obj));
        if (!Drawable(obj)) continue;
        signature = Mix(Mix(signature, Bits(obj->LatLon.LAT)), Bits(obj->LatLon.LON));
    }
    if (zoom == fClusterZoom && fClusterRadius == fClusteredRadius && signature == fClusteredSignature) {
        return false;
    }
    // Stale until the end, so that an exception halfway does not leave partial clusters looking
    // current.
    fClusterZoom = -1;
    fClusters.clear();
    fClusterIndex.clear();
    const std::int64_t radius = fClusterRadius;
    const std::int64_t radius2 = radius * radius;
    TCellTable cells{std::size_t(count)};
    std::vector<std::int32_t> next;  // per cluster: the one seeded before it in its cell
    for (int j = 0; j < count; ++j) {
        TBMPObject* obj = BitMapList.Items(j);
        if (!Drawable(obj)) continue;
        std::int32_t px = 0;
        std::int32_t py = 0;
        MarkerPixel(*obj, zoom, px, py);
        const std::int64_t gx = Cell(px, radius);
        const std::int64_t gy = Cell(py, radius);
        std::int32_t best = -1;
        // A cell is as wide as the radius, so nine cells hold every seed in reach. With radius 40,
        // a marker at pixel 85 lies in cell 2, and seeds from 45 to 125 lie in cells 1 to 3.
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                for (std::int32_t k = cells.Find(TCellTable::Key(gx + dx, gy + dy)); k >= 0; k = next[std::size_t(k)]) {
                    const std::int64_t ex = std::int64_t(fClusters[std::size_t(k)].X) - px;
                    const std::int64_t ey = std::int64_t(fClusters[std::size_t(k)].Y) - py;
                    // Chains run from the newest seed to the oldest, so all are compared and the
                    // lowest index, the first in list order, wins.
                    if (ex * ex + ey * ey <= radius2 && (best < 0 || k < best)) best = k;
                }
            }
        }
        if (best < 0) {
            best = std::int32_t(fClusters.size());
            TMarkerCluster cluster;
            cluster.LatLon = obj->LatLon;
            cluster.X = px;
            cluster.Y = py;
            fClusters.push_back(std::move(cluster));
            fClusterIndex.emplace_back();
            std::int32_t& head = cells.Head(TCellTable::Key(gx, gy));
            // Keeps next as long as fClusters: the new cluster links to the cell's former head, or
            // to -1, which ends the chain.
            next.push_back(head);
            head = best;
        }
        fClusters[std::size_t(best)].Members.push_back(obj);
        fClusterIndex[std::size_t(best)].push_back(j);
    }
    fClusterZoom = zoom;
    fClusteredRadius = fClusterRadius;
    fClusteredSignature = signature;
    return true;
}

void TLayer::DrawCluster(const TMarkerCluster& cluster) {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Origin(cx, cy);
    Platform::TCanvas& canvas = StateCanvas();
    // Set before the layout, since DeviceFont must already be bold when the count is measured.
    canvas.Font.Style = Platform::TFontStyles{Platform::TFontStyle::fsBold};
    const std::string text = std::to_string(cluster.Members.size());
    const Platform::TTextRun run = Platform::TFontEngine::Instance().Layout(canvas.DeviceFont(), text);
    // Logical pixels, the run's device size rounded up.
    const int scale = canvas.Scale();
    const int th = (run.Metrics.Height + scale - 1) / scale;
    const int tw = (run.Width + scale - 1) / scale;
    // The longer side plus 10: a text of 16 by 14 gives a disc of 26, with the text 5 pixels from
    // its left edge.
    const int d = std::max(tw, th) + 10;
    const std::int64_t left = std::int64_t(cluster.X) - cx - d / 2;
    const std::int64_t top = std::int64_t(cluster.Y) - cy - d / 2;
    const Platform::TRect bounds = Bounds();
    if (left + d < bounds.Left || top + d < bounds.Top || left >= bounds.Right || top >= bounds.Bottom) return;
    // The count's glyphs stay inside the disc but for their overhang.
    if (!AddInk(left - th, top - th, left + d + th, top + d + th)) return;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = Platform::clBlack;
    canvas.Pen.Style = Platform::TPenStyle::psSolid;
    canvas.Brush.Color = 0x0080FFFF;
    canvas.Brush.Style = Platform::TBrushStyle::bsSolid;
    canvas.Ellipse(int(left), int(top), int(left + d), int(top + d));
    // Without a clear brush the text would fill its box over the disc.
    canvas.Brush.Style = Platform::TBrushStyle::bsClear;
    canvas.TextOut(int(left + (d - tw) / 2), int(top + (d - th) / 2), run);
    canvas.Brush.Style = Platform::TBrushStyle::bsSolid;
}

}  // namespace Velkmap
