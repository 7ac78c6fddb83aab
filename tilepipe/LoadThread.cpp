// The loader worker's body: cache, download or placeholder, then drawing.
#include <tilepipe/LoadThread.h>

#include <ctime>
#include <vector>

#include <platform/core/Event.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/HttpCache.h>
#include <tileosm/Tileosm.h>
#include <tilepipe/CacheEvictor.h>

namespace Tilepipe {

TLoadThread::TLoadThread(int number, TTileQueue& queue)
    : TThread("velk-loader-" + std::to_string(number)), Queue(queue) {}

std::string TileUrlOf(const TTileJob& job) {
    return TileUrl(job.Settings.SiteOSM, job.zoom, job.xtile, job.ytile, job.Settings.UrlScale());
}

std::string TileUrl(const std::string& siteOSM, int zoom, int xtile, int ytile, std::string_view scale) {
    const auto holds = [&siteOSM](const char* lower, const char* upper) {
        return siteOSM.find(lower) != std::string::npos || siteOSM.find(upper) != std::string::npos;
    };
    const bool isTemplate = holds("{z}", "{Z}") || holds("{x}", "{X}") || holds("{y}", "{Y}");
    if (!isTemplate) return siteOSM + Platform::Format("/%d/%d/%d%s.png", zoom, xtile, ytile, std::string(scale));
    std::string url;
    std::size_t i = 0;
    while (i < siteOSM.size()) {
        const auto open = siteOSM.find('{', i);
        const auto close = open == std::string::npos ? std::string::npos : siteOSM.find('}', open);
        if (close == std::string::npos) {
            url += siteOSM.substr(i);
            break;
        }
        url += siteOSM.substr(i, open - i);
        const std::string name = siteOSM.substr(open + 1, close - open - 1);
        if (name == "z" || name == "Z") {
            url += std::to_string(zoom);
        } else if (name == "x" || name == "X") {
            url += std::to_string(xtile);
        } else if (name == "y" || name == "Y") {
            url += std::to_string(ytile);
        } else if (name == "r" || name == "R") {
            url += scale;
        } else if (name == "s" || name.rfind("s:", 0) == 0) {
            std::vector<std::string> names;
            const std::string list = name == "s" ? std::string("a,b,c") : name.substr(2);
            std::size_t k = 0;
            while (k <= list.size()) {
                auto comma = list.find(',', k);
                if (comma == std::string::npos) comma = list.size();
                if (comma > k) names.push_back(list.substr(k, comma - k));
                k = comma + 1;
            }
            if (!names.empty()) {
                const auto sum = static_cast<std::uint64_t>(static_cast<std::uint32_t>(xtile)) +
                                 static_cast<std::uint32_t>(ytile);
                url += names[sum % names.size()];
            }
        } else {
            // Not a placeholder of ours: kept as written.
            url += siteOSM.substr(open, close - open + 1);
        }
        i = close + 1;
    }
    return url;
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
            if (HandleQueuedTile(job)) ++HandledTiles;
        } else if (Queue.Stopped()) {
            return;
        }
    }
}

TTileResult TLoadThread::ObtainTile(const TTileJob& job, Platform::TPngImage& image, TObtainMode mode) {
    const auto download = [&job, &image, mode]() -> TTileResult {
        if (mode == TObtainMode::CacheFirst) {
            TTileResult later;
            later.NeedsDownload = true;
            return later;
        }
        return DownloadTile(job, image);
    };
    if (!Tileosm::CheckTile(job.zoom, job.xtile, job.ytile)) return {TTileOutcome::OutsideWorld, {}, false};
    if (IsMBTilesSource(job.Settings.SiteOSM)) return ObtainMBTilesTile(job, image);
    // A file that can be read counts as present even when it cannot be
    // written: a read-only cache (a shipped tile set) shows its tiles.
    const TTileFileCheck check = DecodeTileFile(job.filename, image, job.Settings.TileSize, job.Settings.CellSide);
    if (check != TTileFileCheck::Missing) {
        const std::string native = Platform::NativePath(job.filename);
        if (check == TTileFileCheck::Good) {
            TouchTile(native);
            // The first tile a process uses from a folder has it measured;
            // offline, nothing is swept: what goes cannot be fetched again.
            if (!job.Settings.Offline) {
                TCacheEvictor::Process().Note(Platform::ExtractFilePath(native), job.Settings.CacheMaxBytes, 0);
            }
            TTileResult cached{TTileOutcome::FromCache, {}, true};
            cached.Stale = !job.Settings.Offline && TileIsStale(native, job.Settings.ExpiryFloorSeconds);
            if (cached.Stale) {
                const auto meta = Tileosm::ReadTileMeta(native);
                if (meta && meta->MustRevalidate) return RevalidateBeforeUse(job, image);
            }
            return cached;
        }

        // Not ours to remove or replace, and never waited on.
        if (check == TTileFileCheck::NotRegular) {
            return {TTileOutcome::Refused,
                    "cache file '" + Platform::NativePath(job.filename) +
                        "' is not a regular file (a folder, pipe, device or socket)",
                    false};
        }
        // A file of another size, or longer than any download, can never
        // become a tile: it goes. One that does not decode stays until a good
        // tile replaces it, so an offline control keeps what it has.
        if (check == TTileFileCheck::WrongSize || check == TTileFileCheck::TooLarge) {
            Platform::DeleteFile(job.filename);
        }
        if (job.Settings.Offline) {
            return {TTileOutcome::Refused,
                    Platform::Format("cache file '%s' is not a %dx%d PNG", job.filename, job.Settings.TileSize,
                                     job.Settings.TileSize),
                    false};
        }
        return download();
    }
    if (job.Settings.Offline) return {TTileOutcome::OfflineMissing, {}, false};
    return download();
}

TTileResult TLoadThread::RevalidateBeforeUse(const TTileJob& job, Platform::TPngImage& image) {
    TTileResult r = RevalidateTile(job, image);
    if (r.Outcome == TTileOutcome::FromCache) {
        // 304: the decoded cache file in image is the tile.
        r.HasImage = true;
        return r;
    }
    if (r.HasImage) return r;
    // The server could not be asked: the stored tile is better than none.
    if (DecodeTileFile(job.filename, image, job.Settings.TileSize, job.Settings.CellSide) == TTileFileCheck::Good) {
        r.HasImage = true;
        r.Outcome = TTileOutcome::FromCache;
        r.Reason.clear();
    }
    return r;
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
        Remember(job, result, image);
        Platform::TCanvasLock lock(Layer->Canvas());
        Layer->Canvas().Draw(x, y, result.HasImage ? image : *(*fEmptyMaps)[std::size_t(Settings.CellSide / 256)]);
    } catch (...) {
    }
    // A blocking load waits for neither the revalidation nor the end of a
    // back-off: the first runs behind it, the second is the next load's.
    if (result.Stale && Refresher != nullptr) Refresher->Revalidate(job);
    CountResult(result);
}

void TLoadThread::Remember(const TTileJob& job, const TTileResult& result, const Platform::TPngImage& image) {
    if (Memory == nullptr) return;
    if (result.NoStore) {
        Memory->Drop(job.filename);
        return;
    }
    if (!result.HasImage) return;
    // Drawn from memory, a tile skips the check a load makes before it
    // shows a stale must-revalidate tile: memory hands it out only while
    // it is fresh.
    std::time_t usableUntil = kUsableAlways;
    const auto meta = Tileosm::ReadTileMeta(Platform::NativePath(job.filename));
    if (meta && meta->MustRevalidate) usableUntil = meta->Expires;
    Memory->Put(job.filename, TilePixelsOf(image), usableUntil);
}

void TLoadThread::CountResult(const TTileResult& result) {
    if (Stats == nullptr) return;
    if (result.Outcome == TTileOutcome::BackedOff) {
        Stats->AddBackedOff(result.WaitSeconds, result.Reason);
    } else if (result.Outcome == TTileOutcome::FromCache && result.Stale) {
        Stats->AddRevalidating();
    } else {
        Stats->Add(result.Outcome, result.Reason);
    }
}

bool TLoadThread::HandleQueuedTile(const TTileQueue::TJobPtr& job) {
    TTileResult result;
    bool current = false;
    bool ended = false;
    bool visible = false;
    bool urgent = false;
    std::uint64_t generation = 0;
    try {
        Platform::TPngImage image;
        try {
            // Set under the queue's lock by this worker or the one that
            // started the download, before the queue handed the job back.
            if (job->FetchStarted) {
                result = FinishDownload(*job, image);
            } else {
                // Ended whatever happens, or every later download waits.
                struct TTurnEnd {
                    TTileQueue& Queue;
                    const TTileJob& Job;
                    ~TTurnEnd() { Queue.EndTurn(Job); }
                } turnEnd{Queue, *job};
                result = ObtainTile(*job, image, TObtainMode::CacheFirst);
                if (result.NeedsDownload) {
                    Queue.AwaitTurn(*job);
                    const std::optional<TTileResult> failed = StartDownload(job);
                    if (!failed) return false;
                    result = *failed;
                }
            }
        } catch (const std::exception& e) {
            result = {TTileOutcome::FailedNetwork, e.what(), false};
        }
        Remember(*job, result, image);
        // The generation is read under the layer's lock: a newer load that
        // has taken the layer since never gets this tile over its grid.
        Platform::TCanvasLock lock(Layer->Canvas());
        const std::lock_guard<std::mutex> guard(Queue.Lock());
        TGridState& grid = Queue.Grid();
        current = job->Generation == grid.Generation;
        if (current) {
            Layer->Canvas().Draw(job->x, job->y,
                                 result.HasImage ? image : *(*fEmptyMaps)[std::size_t(job->Settings.CellSide / 256)]);
            // A cell whose server asked to wait is not drawn for good: a pan
            // asks for it again, and its retry may fill it.
            const bool waiting = result.Outcome == TTileOutcome::BackedOff;
            if (!waiting && grid.Holds(job->zoom, job->xtile, job->ytile)) {
                grid.Drawn[grid.Index(job->xtile, job->ytile)] = true;
            }
            ended = --grid.Remaining == 0;
            const bool last = job->Visible && --grid.VisibleRemaining == 0;
            generation = grid.Generation;
            visible = job->Visible;
            // The first visible tile and the one that completes the view are
            // shown at once; those between wait for the next frame.
            const bool first = visible && !grid.FirstShown;
            if (first) grid.FirstShown = true;
            urgent = first || last;
            CountResult(result);
            // Under the queue's lock, so the load events come in the order
            // the cells were finished: the last cell's end event after every
            // other cell's event, and queued by the time Loading() is false.
            Map->TileArrived(generation, ended, visible, urgent);
        }
        Queue.Finished(job);
        if (current && Refresher != nullptr) {
            if (result.Stale) Refresher->Revalidate(*job);
            if (result.Outcome == TTileOutcome::BackedOff) {
                Refresher->Retry(*job, TTileRefresher::Clock::now() +
                                           std::chrono::seconds(std::max<std::int64_t>(1, result.WaitSeconds)));
            }
        }
    } catch (...) {
        const std::lock_guard<std::mutex> guard(Queue.Lock());
        Queue.Finished(job);
    }
    return true;
}

}  // namespace Tilepipe
