// TTileMemory: decoded tiles kept in memory, least recently used first out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <platform/graphics/Color.h>

namespace Platform {
class TPngImage;
}

namespace Tilepipe {

// One decoded tile as a square cell (256×256 at a device scale of 1), BGRA8888 rows top to bottom, shared read-only by
// the cache and whoever draws from it.
using TTilePixels = std::shared_ptr<const std::vector<Platform::TPixel>>;

inline constexpr int kTileSide = 256;
inline constexpr std::size_t kTileBytes = std::size_t{kTileSide} * kTileSide * sizeof(Platform::TPixel);

// The usable time of a tile that may be shown stale while it is revalidated.
inline constexpr std::time_t kUsableAlways = std::numeric_limits<std::time_t>::max();

// A copy of a decoded tile's pixels; null unless it is square.
TTilePixels TilePixelsOf(const Platform::TPngImage& image);

// The decoded tiles the loaders drew last, by cache file name (the same key
// as the disk cache, so two sources sharing a folder share entries too).
// Bounded by bytes: past the bound the least recently used tiles go. Zooms
// and resizes draw from it while the loaders are still on their way, so
// they never need to show a placeholder where a tile was seen moments ago.
// Safe on any thread.
class TTileMemory {
public:
    // maxBytes: the bound; below one tile nothing is kept.
    explicit TTileMemory(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    std::size_t MaxBytes() const;
    // The side of the cells kept, in pixels (kTileSide by default): a tile
    // of any other side is not kept. Changing it forgets every tile.
    int TileSide() const;
    void SetTileSide(int side);
    // Lowering the bound evicts at once.
    void SetMaxBytes(std::size_t maxBytes);
    // Bytes of pixels held, a multiple of a tile's bytes (kTileBytes at
    // the default side).
    std::size_t Bytes() const;
    std::size_t Count() const;

    // Keeps the tile (replacing one of the same name) as the most recently
    // used; a tile whose pixel count is not TileSide() squared is ignored.
    // usableUntil (seconds since the epoch): from then on the tile is not
    // handed out but dropped, for a tile its server wants asked about
    // before it is shown again (must-revalidate, no-cache); one already past
    // it is not kept, and an entry of that name goes.
    void Put(const std::string& name, TTilePixels pixels, std::time_t usableUntil = kUsableAlways);
    // The tile, now the most recently used, or null (past its usable time
    // too, when it is dropped).
    TTilePixels Get(const std::string& name);
    // Forgets the tile of that name, if any: one its server says not to keep.
    void Drop(const std::string& name);
    void Clear();

private:
    // Caller holds lock_.
    void EvictOverBound();

    mutable std::mutex lock_;
    std::size_t maxBytes_;
    int side_ = kTileSide;
    // Caller holds lock_.
    std::size_t TileBytes() const { return std::size_t(side_) * std::size_t(side_) * sizeof(Platform::TPixel); }
    struct TEntry {
        std::string Name;
        TTilePixels Pixels;
        std::time_t UsableUntil;
    };
    // Caller holds lock_.
    void Erase(std::list<TEntry>::iterator entry);

    // Most recently used at the front.
    std::list<TEntry> order_;
    std::unordered_map<std::string, decltype(order_)::iterator> index_;
};

}  // namespace Tilepipe
