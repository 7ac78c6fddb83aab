// TLoadThread: a loader worker and its tile slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <platform/core/Thread.h>
#include <platform/graphics/Image.h>
#include <platform/graphics/PngImage.h>
#include <tilepipe/LoadStats.h>
#include <tilepipe/TileMemory.h>
#include <tilepipe/TileQueue.h>
#include <tilepipe/TileRefresher.h>
#include <tilepipe/TileSink.h>

namespace Tilepipe {

// What became of one tile, before it is drawn.
struct TTileResult {
    TTileOutcome Outcome = TTileOutcome::FailedNetwork;
    std::string Reason;
    // image holds the tile; otherwise the placeholder is drawn.
    bool HasImage = false;
    // BackedOff: seconds until the server may be asked again.
    std::int64_t WaitSeconds = 0;
    // FromCache: past its expiry, to be revalidated in the background.
    bool Stale = false;
    // TObtainMode::CacheFirst only: the tile is to be downloaded, and
    // nothing else was done.
    bool NeedsDownload = false;
    // Downloaded with no-store: shown, kept nowhere, memory included.
    bool NoStore = false;
};

// What ObtainTile does when the tile has to come from the server.
enum class TObtainMode {
    // Downloads it, waiting for the transfer.
    Download,
    // Says so (NeedsDownload), so the caller can start the download and go
    // on with other tiles meanwhile.
    CacheFirst,
};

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
    Platform::TImage* Layer = nullptr;  // the map layer; set once, right after creation
    std::int32_t x = 0;              // left edge in the map layer, multiple of the cell side
    std::int32_t y = 0;              // top edge in the map layer, multiple of the cell side
    std::int32_t xtile = 0;
    std::int32_t ytile = 0;          // row from the north, as in tile URLs
    std::uint8_t zoom = 0;
    TTileSink* Map = nullptr;        // the control; set once, right after creation
    // The empty cell by device scale (cell side / 256, 1..4), shared, only
    // read; the entry of a job's scale is set before the job is handed out.
    const std::array<const Platform::TPngImage*, 5>* fEmptyMaps = nullptr;
    TLoadStatsCollector* Stats = nullptr;            // set once, right after creation
    TTileRefresher* Refresher = nullptr;             // set once, right after creation
    TTileMemory* Memory = nullptr;                   // set once, right after creation
    TTileSettings Settings;          // per tile, with the other slot fields

    // Tiles this worker has handled (for tests and load statistics).
    std::atomic<std::uint64_t> HandledTiles{0};

    // Fills image with the tile when it can be had; never draws.
    static TTileResult ObtainTile(const TTileJob& job, Platform::TPngImage& image,
                                  TObtainMode mode = TObtainMode::Download);
    // Downloads the tile, checks it and only then puts it under its name,
    // its sidecar after it. conditional: ask with the sidecar's ETag and
    // Last-Modified; a 304 then renews the expiry (Outcome FromCache, no
    // image).
    static TTileResult DownloadTile(const TTileJob& job, Platform::TPngImage& image,
                                    bool conditional = false);
    // The conditional download of a stale cached tile; never deletes it.
    static TTileResult RevalidateTile(const TTileJob& job, Platform::TPngImage& image);
    // A stale tile whose server asked to be asked first (must-revalidate,
    // no-cache), image holding its decoded cache file: asked now, and
    // shown as stored when the server cannot be reached.
    static TTileResult RevalidateBeforeUse(const TTileJob& job, Platform::TPngImage& image);

protected:
    void Execute() override;

private:
    TTileQueue& Queue;

    // The tile of the slot, drawn where the slot says.
    void HandleSlotTile();
    // A job of a non-blocking load, drawn only while its load is current.
    // False when its download was started instead: the job comes back
    // through the queue once the download is ready.
    bool HandleQueuedTile(const TTileQueue::TJobPtr& job);
    // Starts the job's download on the transfer engine; the result when it
    // could not be started.
    std::optional<TTileResult> StartDownload(const TTileQueue::TJobPtr& job);
    // Stores, checks and decodes what the job's started download brought.
    static TTileResult FinishDownload(TTileJob& job, Platform::TPngImage& image);
    void CountResult(const TTileResult& result);
    // A tile that decoded is kept in memory for the fallback of later loads.
    void Remember(const TTileJob& job, const TTileResult& result, const Platform::TPngImage& image);
};

// What a tile file holds, by its header and a full decode; Missing when it
// cannot be opened for reading.
enum class TTileFileCheck { Good, WrongSize, TooLarge, NotRegular, Undecodable, Missing };
// Decodes path into image when it declares side×side (256 or 512), opening
// it once and without waiting; a file declaring any other size, or longer
// than a download may be (Tileosm::kMaxTileBytes), is refused before the
// decoder allocates anything for it, and a pipe, device, socket or folder is
// never read. The tile is then fitted to a cell of cellSide pixels
// (FitTileToCell): image always holds a cellSide × cellSide cell.
TTileFileCheck DecodeTileFile(const std::string& path, Platform::TPngImage& image, int side = 256,
                              int cellSide = 256);
// A decoded tile as a cell of cellSide pixels: as it is when it has that
// side, halved (TPngImage::Halve) when it has twice it, else enlarged or
// reduced smoothly (TPngImage::Resize).
void FitTileToCell(Platform::TPngImage& image, int cellSide);

// "mbtiles:PATH": tiles come from that MBTiles file, opened read-only; a
// tile the file lacks is the placeholder (OfflineMissing), never a request.
bool IsMBTilesSource(const std::string& siteOSM);
TTileResult ObtainMBTilesTile(const TTileJob& job, Platform::TPngImage& image);

// The tile's URL. A siteOSM holding "{z}", "{x}" or "{y}" (either case) is
// a template (Tileosm::TileUrlProblem says whether it is a sound one): each
// is replaced by the number, and "{s}" by a subdomain from the list
// "a,b,c", or from the list a "{s:one,two}" names, picked by (x + y) mod n
// so a tile always comes from the same one, and "{r}" by scale (empty for
// 256 tiles, TTileSettings::UrlScale). Any other siteOSM is a base URL
// taken literally, then "/z/x/y", scale and ".png".
std::string TileUrl(const std::string& siteOSM, int zoom, int xtile, int ytile, std::string_view scale = {});
// The job's tile URL under its settings.
std::string TileUrlOf(const TTileJob& job);

// A tile file's sidecar says it has expired, or without one, the file is
// older than the floor. Offline or unreadable: not stale.
bool TileIsStale(const std::string& nativePath, std::int64_t floorSeconds);
// Records a use of the tile for the cache's least-recently-used order: its
// access time, set only when an hour old or more so that a view redrawn
// again and again costs no writes.
void TouchTile(const std::string& nativePath);

}  // namespace Tilepipe
