// The cells of a non-blocking load, waiting for the loader workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <platform/inet/InetAbort.h>
#include <tileosm/FetchInetFile.h>
#include <tilepipe/HostStalls.h>
#include <tilepipe/LoadStats.h>

namespace Tilepipe {

// What a worker reads of the control while it handles a tile, copied with
// each tile so that a handler changing the control's settings cannot race
// with a worker reading them.
struct TTileSettings {
    bool Offline = false;
    std::string SiteOSM;
    std::string proxyserver;
    std::string proxyuser;
    std::string proxypassword;
    std::int16_t proxyport = 8080;  // its bits are the unsigned port
    bool proxyuse = false;
    bool proxyauth = false;
    // The User-Agent header; empty for the executable's file name.
    std::string UserAgent;
    // How long a stored tile stays fresh when its server says nothing about
    // it, in seconds; also how long a tile that did not decode is not asked
    // for again.
    std::int64_t ExpiryFloorSeconds = 7 * 24 * 3600;
    // Through the proxy, forbid cached answers on the way (see
    // Tileosm::TFetchOptions::ProxyReload).
    bool ProxyReload = true;
    // The cache folder's bound in bytes (0: unbounded).
    std::int64_t CacheMaxBytes = std::int64_t{1} << 30;
    // The load's hosts given up on after a stall; null: none are.
    std::shared_ptr<THostStalls> Stalls;
    // The side of the source's tiles in pixels, 256 or 512: a tile of any
    // other side is refused. A 512 tile covers the same ground as a 256 one
    // and is scaled to its cell when it is decoded.
    int TileSize = 256;
    // The side of a cell of the map layer in device pixels: 256 times the
    // control's device scale. A tile is fitted to it when it is decoded (a
    // 512 tile in a 256 cell halved, a tile as large as the cell as it is,
    // any other enlarged smoothly).
    int CellSide = 256;
    // What "{r}" in a URL template (and the end of a base URL's tile path)
    // becomes for 512 tiles; 256 tiles have none.
    std::string ScaleSuffix = "@2x";
    std::string_view UrlScale() const { return TileSize == 256 ? std::string_view() : std::string_view(ScaleSuffix); }
    // How the tile's cache file name ends before ".png": "@2x" for 512
    // tiles, so the two sizes of one source never share a file.
    std::string_view NameScale() const;
};

// How the cache file name of a tile of that side ends before ".png".
inline std::string_view TileNameScale(int tileSize) {
    return tileSize == 256 ? std::string_view() : std::string_view("@2x");
}
inline std::string_view TTileSettings::NameScale() const { return TileNameScale(TileSize); }

// One tile to obtain and where it goes.
struct TTileJob {
    std::string filename;  // the tile's cache file
    std::int32_t xtile = 0;
    std::int32_t ytile = 0;  // row from the north, as in tile URLs
    std::uint8_t zoom = 0;
    TTileSettings Settings;
    // Non-blocking loads only, guarded by the queue's lock: the load the
    // job belongs to and its cell's corner in the map layer. A newer load
    // that still wants the tile takes the job over and moves the corner.
    std::uint64_t Generation = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The cell meets the view's window: drawing it asks for a pass; a margin
    // tile is seen only after a move, whose own pass shows it.
    bool Visible = false;
    // The cell's place in its load's order (visible cells nearest the middle
    // first), which its download keeps at the server's turn.
    std::int64_t Order = 0;
    // Ends the tile's transfer when no grid wants the tile any more; any
    // thread may give it, so it is no change of the job itself.
    mutable Platform::TInetAbort Abort;
    // Non-blocking loads only: the download a worker started and another
    // finishes once it is ready (after Abort, which it watches). Started
    // and Ready are guarded by the queue's lock; Fetch belongs to the
    // worker holding the job.
    Tileosm::TPendingFetch Fetch;
    bool FetchStarted = false;
    bool FetchReady = false;
    // Its place among the jobs handed out, set under the queue's lock: the
    // downloads start in that order (see TTileQueue::AwaitTurn).
    std::uint64_t Turn = 0;
};

// The geometry of the grid a non-blocking load fills, and which of its
// cells are drawn.
struct TGridState {
    std::uint64_t Generation = 0;
    int Zoom = -1;
    std::int32_t tx0 = 0;
    std::int32_t ty0 = 0;
    int Columns = 0;
    int Rows = 0;
    int LayerWidth = 0;  // the map layer's size the grid was drawn at
    int LayerHeight = 0;
    int CellSide = 256;  // device pixels of a cell (TTileSettings::CellSide)
    std::vector<bool> Drawn;  // column-major, Columns × Rows
    int Remaining = 0;        // cells of this generation not yet finished
    bool FirstShown = false;  // a visible tile of this generation is drawn
    int Cells = 0;             // of this generation, kept ones included
    int VisibleCells = 0;      // of those, cells that meet the view
    int VisibleRemaining = 0;  // visible cells not yet finished

    // Takes the shape of a new grid, every cell drawn or none.
    void Place(int zoom, std::int32_t x0, std::int32_t y0, int columns, int rows, int layerWidth,
               int layerHeight, bool drawn, int cellSide = 256) {
        CellSide = cellSide;
        Zoom = zoom;
        tx0 = x0;
        ty0 = y0;
        Columns = columns;
        Rows = rows;
        LayerWidth = layerWidth;
        LayerHeight = layerHeight;
        Drawn.assign(static_cast<std::size_t>(columns) * rows, drawn);
    }

    // Same zoom, cell counts and layer size: only the first tile differs.
    bool SameShape(const TGridState& o) const {
        return Zoom == o.Zoom && Columns == o.Columns && Rows == o.Rows && LayerWidth == o.LayerWidth &&
               LayerHeight == o.LayerHeight && CellSide == o.CellSide;
    }
    bool Holds(int z, std::int32_t tx, std::int32_t ty) const {
        return z == Zoom && tx >= tx0 && ty >= ty0 && tx < tx0 + Columns && ty < ty0 + Rows;
    }
    int Index(std::int32_t tx, std::int32_t ty) const { return (tx - tx0) * Rows + (ty - ty0); }
};

// The queue the workers wait on. Workers sleep on its condition while there
// is nothing to do; a blocking hand-over wakes them through Wake. A job's
// download runs on the transfer engine while the workers go on with other
// jobs; once it is ready, a worker takes the job again, before any waiting
// one, to store, decode and draw the tile.
class TTileQueue {
public:
    using TJobPtr = std::shared_ptr<TTileJob>;

    TTileQueue() = default;
    // Ends the downloads of the jobs it still holds before anything of the
    // queue goes, since their ready calls come to it.
    ~TTileQueue();
    TTileQueue(const TTileQueue&) = delete;
    TTileQueue& operator=(const TTileQueue&) = delete;

    // The lock that guards the jobs, the grid state and the jobs' load
    // fields; callers that hold the map layer's canvas lock take it second.
    std::mutex& Lock() const { return lock_; }
    // Caller holds Lock(): the jobs waiting, in the order workers take them.
    std::deque<TJobPtr>& Waiting() { return waiting_; }
    // Caller holds Lock(): the jobs a worker has taken and not finished.
    std::vector<TJobPtr>& InFlight() { return inFlight_; }
    // Caller holds Lock().
    TGridState& Grid() { return grid_; }

    // Wakes every waiting worker, for instance after new jobs or a slot
    // hand-over. The first call makes the process's transfer engine.
    void Wake();
    // Ends every wait for good and aborts the transfers in flight: workers
    // see it and leave at once.
    void Stop();
    bool Stopped() const;

    // Waits until there is a job, hasSlotWork() holds or the queue stops.
    // Returns the job taken, or null: one whose download is ready (it stays
    // in flight), else the first waiting one (now in flight).
    template <class SlotWork>
    TJobPtr WaitForJob(SlotWork hasSlotWork) {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [&] { return stopped_ || hasSlotWork() || !ready_.empty() || !waiting_.empty(); });
        if (stopped_ || hasSlotWork()) return nullptr;
        if (!ready_.empty()) {
            TJobPtr job = std::move(ready_.front());
            ready_.pop_front();
            return job;
        }
        if (waiting_.empty()) return nullptr;
        TJobPtr job = std::move(waiting_.front());
        waiting_.pop_front();
        inFlight_.push_back(job);
        job->Turn = nextTurn_++;
        openTurns_.insert(job->Turn);
        return job;
    }

    // Waits until every job handed out before this one has started its
    // download or found it needs none, so that downloads reach the transfer
    // engine in the order the jobs were handed out (workers take them in
    // that order, but a worker can fall behind another). Returns at once
    // when the queue stops. Each job handed out from the waiting ones calls
    // EndTurn once, whether it downloads or not.
    void AwaitTurn(const TTileJob& job);
    void EndTurn(const TTileJob& job);

    // The job's download has been started (the worker that started it, with
    // job->Fetch in place) or is ready (its ready call, from the engine's
    // thread); whichever comes second hands the job to a worker. Caller
    // holds neither lock.
    void DownloadStarted(const TJobPtr& job);
    void DownloadReady(const TTileJob* job);

    // Caller holds Lock(): the job is done, whatever became of it.
    void Finished(const TJobPtr& job);

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TJobPtr> waiting_;
    std::vector<TJobPtr> inFlight_;
    std::deque<TJobPtr> ready_;
    std::condition_variable turn_;
    std::uint64_t nextTurn_ = 0;
    std::set<std::uint64_t> openTurns_;
    TGridState grid_;
    bool stopped_ = false;
};

}  // namespace Tilepipe
