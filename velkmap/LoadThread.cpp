// The loader worker's body: cache, download or placeholder, then drawing.
#include <velkmap/LoadThread.h>

#include <platform/core/Event.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Layer.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

TLoadThread::TLoadThread(int number, TTileQueue& queue)
    : TThread("velk-loader-" + std::to_string(number)), Queue(queue) {}

std::string TileUrl(const std::string& siteOSM, int zoom, int xtile, int ytile) {
    return siteOSM + Platform::Format("/%d/%d/%d.png", zoom, xtile, ytile);
}

void TLoadThread::Execute() {
    const auto slotWork = [this] { return Active.load(std::memory_order_acquire) || Terminated(); };
    while (!Terminated()) {
        if (Active.load(std::memory_order_acquire)) {
            HandleSlotTile();
            ++HandledTiles;
            Active.store(false, std::memory_order_release);
            continue;
        }
        // Asleep until a hand-over, a queued cell or the end: no polling.
        if (const TTileQueue::TJobPtr job = Queue.WaitForJob(slotWork)) {
            HandleQueuedTile(job);
            ++HandledTiles;
        } else if (Queue.Stopped()) {
            return;
        }
    }
}

TLoadThread::TTileResult TLoadThread::ObtainTile(const TTileJob& job, Platform::TPngImage& image) {
    if (!Tileosm::CheckTile(job.zoom, job.xtile, job.ytile)) return {TTileOutcome::OutsideWorld, {}, false};
    // A file that can be read counts as present even when it cannot be
    // written: a read-only cache (a shipped tile set) shows its tiles.
    if (Platform::FileOpenRead(job.filename)) {
        const TTileFileCheck check = DecodeTileFile(job.filename, image);
        if (check == TTileFileCheck::Good) return {TTileOutcome::FromCache, {}, true};
        // A file of another size can never become a tile: it goes. One that
        // does not decode stays until a good tile replaces it, so an offline
        // control keeps what it has.
        if (check == TTileFileCheck::WrongSize) Platform::DeleteFile(job.filename);
        if (job.Settings.Offline) {
            return {TTileOutcome::Refused, "cache file '" + job.filename + "' is not a 256x256 PNG", false};
        }
        return DownloadTile(job, image);
    }
    if (job.Settings.Offline) return {TTileOutcome::OfflineMissing, {}, false};
    return DownloadTile(job, image);
}

void TLoadThread::HandleSlotTile() {
    TTileJob job;
    job.filename = filename;
    job.xtile = xtile;
    job.ytile = ytile;
    job.zoom = zoom;
    job.Settings = Settings;
    TTileResult result;
    // Nothing may escape: the dispatcher waits for Active to fall, and the
    // worker must go on serving later tiles. The image lives for this tile
    // only, so no worker holds a decoded picture between loads.
    try {
        Platform::TPngImage image;
        try {
            result = ObtainTile(job, image);
        } catch (const std::exception& e) {
            result = {TTileOutcome::FailedNetwork, e.what(), false};
        }
        Platform::TCanvasLock lock(Layer->Canvas());
        Layer->Canvas().Draw(x, y, result.HasImage ? image : *fEmptyMap);
    } catch (...) {
    }
    if (Stats != nullptr) Stats->Add(result.Outcome, result.Reason);
}

void TLoadThread::HandleQueuedTile(const TTileQueue::TJobPtr& job) {
    TTileResult result;
    bool current = false;
    bool ended = false;
    std::uint64_t generation = 0;
    try {
        Platform::TPngImage image;
        try {
            result = ObtainTile(*job, image);
        } catch (const std::exception& e) {
            result = {TTileOutcome::FailedNetwork, e.what(), false};
        }
        // The generation is read under the layer's lock: a newer load that
        // has taken the layer since never gets this tile over its grid.
        Platform::TCanvasLock lock(Layer->Canvas());
        const std::lock_guard<std::mutex> guard(Queue.Lock());
        TGridState& grid = Queue.Grid();
        current = job->Generation == grid.Generation;
        if (current) {
            Layer->Canvas().Draw(job->x, job->y, result.HasImage ? image : *fEmptyMap);
            if (grid.Holds(job->zoom, job->xtile, job->ytile)) grid.Drawn[grid.Index(job->xtile, job->ytile)] = true;
            ended = --grid.Remaining == 0;
            generation = grid.Generation;
            if (Stats != nullptr) Stats->Add(result.Outcome, result.Reason);
        }
        Queue.Finished(job);
    } catch (...) {
        const std::lock_guard<std::mutex> guard(Queue.Lock());
        Queue.Finished(job);
    }
    if (current) Map->TileArrived(generation, ended);
}

}  // namespace Velkmap
