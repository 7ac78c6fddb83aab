// TLoadThread: a loader worker and its tile slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <platform/core/Thread.h>
#include <platform/graphics/PngImage.h>

namespace Velkmap {

class TLayer;
class TVelkMap;

// What a worker reads of the control while it handles a tile, copied into
// the slot with each tile so that a load event handler changing the
// control's settings cannot race with a worker reading them.
struct TTileSettings {
    bool Offline = false;
    std::string SiteOSM;
    std::string proxyserver;
    std::string proxyuser;
    std::string proxypassword;
    std::int16_t proxyport = 8080;
    bool proxyuse = false;
    bool proxyauth = false;
};

// One of the control's five loader workers. The dispatcher writes the slot
// fields of a free worker and raises Active last (release); the worker reads
// them after it sees Active (acquire), draws the tile into Layer under the
// canvas lock, and lowers Active (release) when the tile is in the layer.
class TLoadThread : public Platform::TThread {
public:
    // number: 1..5, the worker's place in the control's array; it only
    // names the thread for debuggers.
    explicit TLoadThread(int number);

    // The slot, in the order of declaration.
    std::atomic<bool> Active{false};
    std::string filename;            // the tile's cache file
    TLayer* Layer = nullptr;         // set once, right after creation
    std::int32_t x = 0;              // left edge in the map layer, multiple of 256
    std::int32_t y = 0;              // top edge in the map layer, multiple of 256
    std::int32_t xtile = 0;
    std::int32_t ytile = 0;          // row from the north, as in tile URLs
    std::uint8_t zoom = 0;
    TVelkMap* Map = nullptr;         // set once, right after creation
    const Platform::TPngImage* fEmptyMap = nullptr;  // shared, only read
    TTileSettings Settings;          // per tile, with the other slot fields

    // Tiles this worker has handled (for tests and load statistics).
    std::atomic<std::uint64_t> HandledTiles{0};

protected:
    void Execute() override;

private:
    // Fills image with the tile or the placeholder; never draws.
    void ObtainTile(Platform::TPngImage& image) const;
    void HandleTile(Platform::TPngImage& image);
};

// The tile's URL: the base URL taken literally, then "/z/x/y.png".
std::string TileUrl(const std::string& siteOSM, int zoom, int xtile, int ytile);

}  // namespace Velkmap
