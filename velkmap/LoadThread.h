// TLoadThread: a loader worker and its tile slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <platform/core/Thread.h>
#include <platform/graphics/PngImage.h>
#include <velkmap/LoadStats.h>
#include <velkmap/TileQueue.h>

namespace Velkmap {

class TLayer;
class TVelkMap;

// One of the control's five loader workers. The dispatcher writes the slot
// fields of a free worker and raises Active last (release); the worker reads
// them after it sees Active (acquire), draws the tile into Layer under the
// canvas lock, and lowers Active (release) when the tile is in the layer.
// Between tiles it sleeps on the control's tile queue, which also hands it
// the cells of non-blocking loads.
class TLoadThread : public Platform::TThread {
public:
    // number: 1..5, the worker's place in the control's array; it only
    // names the thread for debuggers.
    // queue: the control's tile queue, on which the worker sleeps from its
    // first moment on.
    TLoadThread(int number, TTileQueue& queue);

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
    TLoadStatsCollector* Stats = nullptr;            // set once, right after creation
    TTileSettings Settings;          // per tile, with the other slot fields

    // Tiles this worker has handled (for tests and load statistics).
    std::atomic<std::uint64_t> HandledTiles{0};

protected:
    void Execute() override;

private:
    TTileQueue& Queue;

    struct TTileResult {
        TTileOutcome Outcome = TTileOutcome::FailedNetwork;
        std::string Reason;
        // image holds the tile; otherwise the placeholder is drawn.
        bool HasImage = false;
    };
    // Fills image with the tile when it can be had; never draws.
    static TTileResult ObtainTile(const TTileJob& job, Platform::TPngImage& image);
    // Downloads the tile, checks it and only then puts it under its name.
    static TTileResult DownloadTile(const TTileJob& job, Platform::TPngImage& image);
    // The tile of the slot, drawn where the slot says.
    void HandleSlotTile();
    // A job of a non-blocking load, drawn only while its load is current.
    void HandleQueuedTile(const TTileQueue::TJobPtr& job);
};

// What a tile file holds, by its header and a full decode.
enum class TTileFileCheck { Good, WrongSize, Undecodable };
// Decodes path into image when it declares 256×256; a file declaring any
// other size is refused before the decoder allocates anything for it.
TTileFileCheck DecodeTileFile(const std::string& path, Platform::TPngImage& image);

// The tile's URL: the base URL taken literally, then "/z/x/y.png".
std::string TileUrl(const std::string& siteOSM, int zoom, int xtile, int ytile);

}  // namespace Velkmap
