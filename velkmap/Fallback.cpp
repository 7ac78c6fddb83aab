// Fallback pixels: a cell without its tile shows its parent scaled up or its
// children scaled down, from the tile memory or the disk cache.
#include <velkmap/Fallback.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/PngImage.h>
#include <platform/graphics/Resample.h>
#include <tileosm/HttpCache.h>
#include <velkmap/Types.h>

namespace Velkmap {

namespace {

// The part of a cell at (x, y) of `size` pixels that lies in the layer.
struct TClip {
    int X0, Y0, X1, Y1;  // layer pixels, X1/Y1 exclusive
    bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
};

TClip ClipCell(const Platform::TBitmap& layer, int x, int y, int size) {
    return {std::max(x, 0), std::max(y, 0), std::min(x + size, layer.Width()), std::min(y + size, layer.Height())};
}

// Draws the square (sx, sy, side >> levels) of a tile of `side` pixels
// scaled up 2^levels times onto the cell at (x, y); levels 0 copies the tile.
void DrawUp(Platform::TBitmap& layer, int x, int y, const Platform::TPixel* tile, int side, int sx, int sy,
            int levels) {
    const TClip c = ClipCell(layer, x, y, side);
    if (c.Empty()) return;
    for (int ly = c.Y0; ly < c.Y1; ++ly) {
        const Platform::TPixel* src = tile + std::size_t(sy + ((ly - y) >> levels)) * std::size_t(side) + sx;
        Platform::TPixel* dst = layer.ScanLine(ly);
        if (levels == 0) {
            std::memcpy(dst + c.X0, src + (c.X0 - x), std::size_t(c.X1 - c.X0) * sizeof(Platform::TPixel));
            continue;
        }
        for (int lx = c.X0; lx < c.X1; ++lx) dst[lx] = src[(lx - x) >> levels];
    }
}

// Draws a whole tile scaled down 2^levels times onto the square at (x, y);
// each pixel takes the tile's pixel nearest the middle of what it covers.
void DrawDown(Platform::TBitmap& layer, int x, int y, const Platform::TPixel* tile, int side, int levels) {
    const int size = side >> levels;
    const TClip c = ClipCell(layer, x, y, size);
    if (c.Empty()) return;
    const int half = (1 << levels) / 2;
    for (int ly = c.Y0; ly < c.Y1; ++ly) {
        const Platform::TPixel* src = tile + std::size_t(((ly - y) << levels) + half) * std::size_t(side);
        Platform::TPixel* dst = layer.ScanLine(ly);
        for (int lx = c.X0; lx < c.X1; ++lx) dst[lx] = src[((lx - x) << levels) + half];
    }
}

void DrawPlaceholder(Platform::TBitmap& layer, int x, int y, const Platform::TBitmap& placeholder) {
    const TClip c = ClipCell(layer, x, y, placeholder.Width());
    if (c.Empty()) return;
    for (int ly = c.Y0; ly < c.Y1; ++ly) {
        std::memcpy(layer.ScanLine(ly) + c.X0, placeholder.ScanLine(ly - y) + (c.X0 - x),
                    std::size_t(c.X1 - c.X0) * sizeof(Platform::TPixel));
    }
}

// A parent from the disk cache, and until when it may be shown: a stale
// one its server wants asked about first is not shown from here.
TTilePixels FromDisk(const std::string& name, int side, int cellSide, std::time_t& usableUntil) {
    usableUntil = kUsableAlways;
    if (const auto meta = Tileosm::ReadTileMeta(Platform::NativePath(name)); meta && meta->MustRevalidate) {
        if (meta->Expires <= std::time(nullptr)) return nullptr;
        usableUntil = meta->Expires;
    }
    Platform::TPngImage image;
    if (DecodeTileFile(name, image, side, cellSide) != TTileFileCheck::Good) return nullptr;
    return TilePixelsOf(image);
}

// A tile of the cells' side from memory, or null.
TTilePixels FromMemory(const TFallbackSources& sources, const std::string& name) {
    TTilePixels pixels = sources.Memory->Get(name);
    const auto side = std::size_t(sources.CellSide);
    return pixels && pixels->size() == side * side ? pixels : nullptr;
}

// Draws the children `levels` down that memory holds; how many there were
// of 4^levels.
int DrawChildren(Platform::TBitmap& layer, int x, int y, int zoom, std::int32_t xtile, std::int32_t ytile,
                 int levels, TFallbackSources& sources) {
    const int n = 1 << levels;
    const int size = sources.CellSide >> levels;
    int found = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::string name = TileFileName(sources.CachePath, zoom + levels, (xtile << levels) + i,
                                                  (ytile << levels) + j, Tilepipe::TileNameScale(sources.TileSize));
            if (const TTilePixels child = FromMemory(sources, name)) {
                DrawDown(layer, x + i * size, y + j * size, child->data(), sources.CellSide, levels);
                ++found;
            }
        }
    }
    return found;
}

}  // namespace

std::string TileFileName(const std::string& cachePath, int zoom, std::int32_t xtile, std::int32_t ytile,
                         std::string_view scale) {
    return Platform::Format("%s\\%d_%d_%d%s.png", cachePath, zoom, xtile, ytile, std::string(scale));
}

void PaintPlaceholder(Platform::TBitmap& tile, int scale) {
    tile.Fill(kPlaceholderPixel);
    constexpr Platform::TPixel kLine = 0xFFD9D9D4;
    for (int k = 0; k < scale && k < tile.Height() && k < tile.Width(); ++k) {
        for (int i = 0; i < tile.Width(); ++i) tile.ScanLine(k)[i] = kLine;
        for (int i = 0; i < tile.Height(); ++i) tile.ScanLine(i)[k] = kLine;
    }
}

void FitPlaceholder(const Platform::TBitmap& tile, Platform::TBitmap& cell, int cellSide) {
    if (tile.Width() == cellSide && tile.Height() == cellSide) {
        cell.Assign(tile);
        return;
    }
    cell.SetSize(cellSide, cellSide);
    Platform::ResampleBilinear(tile.ScanLine(0), tile.Width(), tile.Width(), tile.Height(), cell.ScanLine(0),
                               cellSide, cellSide, cellSide);
}

TFallbackKind FillCell(Platform::TBitmap& layer, int x, int y, int zoom, std::int32_t xtile, std::int32_t ytile,
                       TFallbackSources& sources, const Platform::TBitmap& placeholder) {
    if (sources.Memory != nullptr) {
        if (const TTilePixels exact = FromMemory(sources, TileFileName(sources.CachePath, zoom, xtile, ytile, Tilepipe::TileNameScale(sources.TileSize)))) {
            DrawUp(layer, x, y, exact->data(), sources.CellSide, 0, 0, 0);
            return TFallbackKind::Exact;
        }
    }
    // The four children are sharper than any parent: a zoom out shows the
    // level it came from.
    const bool childrenExist = zoom + 1 <= 18;
    if (sources.Memory != nullptr && childrenExist) {
        // Drawn first on a copy of nothing: only kept when all four are there.
        int present = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string name = TileFileName(sources.CachePath, zoom + 1, xtile * 2 + i / 2, ytile * 2 + i % 2, Tilepipe::TileNameScale(sources.TileSize));
            if (FromMemory(sources, name)) ++present;
        }
        if (present == 4) {
            DrawChildren(layer, x, y, zoom, xtile, ytile, 1, sources);
            return TFallbackKind::Children;
        }
    }
    // The nearest parent, memory first at each level, then the disk while
    // the budget lasts.
    for (int pass = 0; pass < 2; ++pass) {
        for (int levels = 1; levels <= kParentLevels && levels <= zoom; ++levels) {
            const std::string name = TileFileName(sources.CachePath, zoom - levels, xtile >> levels, ytile >> levels, Tilepipe::TileNameScale(sources.TileSize));
            TTilePixels parent;
            if (pass == 0) {
                if (sources.Memory != nullptr) parent = FromMemory(sources, name);
            } else if (sources.DiskDecodes > 0 && Platform::FileExists(name)) {
                --sources.DiskDecodes;
                std::time_t usableUntil = kUsableAlways;
                parent = FromDisk(name, sources.TileSize, sources.CellSide, usableUntil);
                if (parent && sources.Memory != nullptr) sources.Memory->Put(name, parent, usableUntil);
            }
            if (!parent) continue;
            const int size = sources.CellSide >> levels;
            const int mask = (1 << levels) - 1;
            DrawUp(layer, x, y, parent->data(), sources.CellSide, (xtile & mask) * size, (ytile & mask) * size,
                   levels);
            return TFallbackKind::Parent;
        }
    }
    DrawPlaceholder(layer, x, y, placeholder);
    if (sources.Memory == nullptr) return TFallbackKind::None;
    int found = 0;
    for (int levels = 1; levels <= kChildLevels && zoom + levels <= 18; ++levels) {
        found += DrawChildren(layer, x, y, zoom, xtile, ytile, levels, sources);
    }
    return found > 0 ? TFallbackKind::Children : TFallbackKind::None;
}

}  // namespace Velkmap
