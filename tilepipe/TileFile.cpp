// Tile files: the size check before decoding, and a download that lands in
// the cache only once it has been decoded.
#include <tilepipe/LoadThread.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <optional>
#include <utility>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/PngHeader.h>
#include <tileosm/FetchInetFile.h>
#include <tileosm/HostBackoff.h>
#include <tileosm/InetBody.h>
#include <tileosm/Tileosm.h>
#include <tileosm/HttpCache.h>
#include <tilepipe/BrokenTiles.h>
#include <tilepipe/CacheEvictor.h>

namespace Tilepipe {

namespace {

TTileOutcome OutcomeOf(Tileosm::TFetchOutcome outcome) {
    switch (outcome) {
        case Tileosm::TFetchOutcome::Stored: return TTileOutcome::Downloaded;
        case Tileosm::TFetchOutcome::NotPng: return TTileOutcome::Refused;
        case Tileosm::TFetchOutcome::TooLarge: return TTileOutcome::Refused;
        case Tileosm::TFetchOutcome::HttpStatus: return TTileOutcome::FailedStatus;
        case Tileosm::TFetchOutcome::Network: return TTileOutcome::FailedNetwork;
        case Tileosm::TFetchOutcome::CannotStore: return TTileOutcome::FailedStore;
        case Tileosm::TFetchOutcome::NotModified: return TTileOutcome::FromCache;
        case Tileosm::TFetchOutcome::BackedOff: return TTileOutcome::BackedOff;
    }
    return TTileOutcome::FailedNetwork;
}

}  // namespace

void FitTileToCell(Platform::TPngImage& image, int cellSide) {
    if (image.Width() == cellSide && image.Height() == cellSide) return;
    if (image.Width() == 2 * cellSide && image.Height() == 2 * cellSide) {
        image.Halve();
        return;
    }
    image.Resize(cellSide, cellSide);
}

TTileFileCheck DecodeTileFile(const std::string& path, Platform::TPngImage& image, int side, int cellSide) {
    std::string bytes;
    const auto expected = static_cast<std::uint32_t>(side);
    switch (Platform::ReadPngFileOfSize(path, expected, expected, Tileosm::kMaxTileBytes, bytes)) {
        case Platform::TPngFileRead::Missing: return TTileFileCheck::Missing;
        case Platform::TPngFileRead::NotRegular: return TTileFileCheck::NotRegular;
        case Platform::TPngFileRead::TooLarge: return TTileFileCheck::TooLarge;
        case Platform::TPngFileRead::NotPng: return TTileFileCheck::Undecodable;
        case Platform::TPngFileRead::WrongSize: return TTileFileCheck::WrongSize;
        case Platform::TPngFileRead::Read: break;
    }
    try {
        image.LoadFromMemory(bytes.data(), bytes.size());
    } catch (const Platform::Exception&) {
        return TTileFileCheck::Undecodable;
    }
    FitTileToCell(image, cellSide);
    return TTileFileCheck::Good;
}

namespace {

constexpr int kForbidden = 403;

// The record of a tile just fetched: what the answer said, the expiry from
// its headers or, when they say nothing, the fallback.
Tileosm::TTileMeta MetaOf(const Tileosm::TFetchResult& fetched, std::int64_t fallbackSeconds,
                          const Tileosm::TTileMeta* old) {
    Tileosm::TTileMeta meta;
    if (old != nullptr) meta = *old;
    if (!fetched.ETag.empty()) meta.ETag = fetched.ETag;
    if (!fetched.LastModified.empty()) meta.LastModified = fetched.LastModified;
    meta.Expires = Tileosm::ExpiryOf(fetched.CacheControl, fetched.Expires, std::time(nullptr),
                                     std::chrono::seconds(fallbackSeconds));
    meta.MustRevalidate = Tileosm::ParseCacheControl(fetched.CacheControl).MustRevalidate;
    return meta;
}

}  // namespace

bool TileIsStale(const std::string& nativePath, std::int64_t floorSeconds) {
    const std::time_t now = std::time(nullptr);
    if (const auto meta = Tileosm::ReadTileMeta(nativePath)) return now >= meta->Expires;
    // A tile stored before records existed, by another program or on a file
    // system without extended attributes: its age against the floor, so an
    // old cache is not asked for all at once.
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) return false;
    return now >= st.st_mtime + floorSeconds;
}

void TouchTile(const std::string& nativePath) {
    struct stat st {};
    if (::lstat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::time_t now = std::time(nullptr);
    if (st.st_atime + 3600 > now) return;
    // Set explicitly: a noatime or relatime mount would not keep reads.
    const timespec times[2] = {{now, 0}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, nativePath.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TTileResult TLoadThread::RevalidateTile(const TTileJob& job, Platform::TPngImage& image) {
    return DownloadTile(job, image, true);
}

namespace {

// A URL is broken for the side it was refused at: the same answer may be
// a good tile of the other side.
std::string BrokenKey(const std::string& url, int side) {
    return side == kTileSide ? url : url + '\n' + std::to_string(side);
}

// What can refuse a tile before anything is sent: a URL template that is no
// URL, a cache folder that cannot be made (it appears with the first tile
// stored, not before: a control that never loads leaves the file system
// alone), a host given up for this load, a tile remembered as broken.
std::optional<TTileResult> CheckBeforeFetch(const TTileJob& job) {
    if (std::string problem = Tileosm::TileUrlProblem(job.Settings.SiteOSM); !problem.empty()) {
        return TTileResult{TTileOutcome::FailedNetwork, "cannot download: " + problem, false};
    }
    const std::string folder = Platform::ExtractFilePath(Platform::NativePath(job.filename));
    if (!folder.empty() && !Platform::ForceDirectories(folder)) {
        return TTileResult{TTileOutcome::FailedStore, "cannot create cache folder '" + folder + "'", false};
    }
    const TTileSettings& s = job.Settings;
    const std::string url = TileUrlOf(job);
    const std::string host = s.Stalls ? Tileosm::HostOfUrl(url) : std::string();
    if (!host.empty()) {
        if (const auto why = s.Stalls->GivenUp(host)) {
            return TTileResult{TTileOutcome::FailedNetwork,
                               url + ": given up on " + host + " for this load after a transfer timed out: " + *why,
                               false};
        }
    }
    if (TBrokenTiles::Process().Remembered(BrokenKey(url, s.TileSize))) {
        return TTileResult{TTileOutcome::Refused,
                           Platform::Format("%s: arrived as no %dx%d PNG before; not asked for again yet", url,
                                            job.Settings.TileSize, job.Settings.TileSize),
                           false};
    }
    return std::nullopt;
}

Tileosm::TPendingFetch StartTileFetch(const TTileJob& job, const std::optional<Tileosm::TTileMeta>& old,
                                      std::function<void()> ready) {
    const TTileSettings& s = job.Settings;
    Tileosm::TFetchOptions options;
    options.UserAgent = s.UserAgent;
    options.Abort = &job.Abort;
    options.Order = job.Order;
    options.ProxyReload = s.ProxyReload;
    // Other processes using this cache folder honour the server's wait too.
    options.BackoffFolder = Platform::ExtractFilePath(Platform::NativePath(job.filename));
    if (old) {
        options.IfNoneMatch = old->ETag;
        options.IfModifiedSince = old->LastModified;
    }
    return Tileosm::StartFetch(TileUrlOf(job), s.proxyserver, s.proxyuser,
                               s.proxypassword, static_cast<std::uint16_t>(s.proxyport), s.proxyuse, s.proxyauth,
                               options, std::move(ready));
}

// Stores a started download, checks it and only then puts it under its
// name, its sidecar after it. old: the sidecar a conditional request asked
// with.
TTileResult FinishTileFetch(const TTileJob& job, Tileosm::TPendingFetch& fetch, Platform::TPngImage& image,
                            const std::optional<Tileosm::TTileMeta>& old) {
    const std::string target = Platform::NativePath(job.filename);
    const std::string folder = Platform::ExtractFilePath(target);
    // Hidden and unique to the thread that stores it, across processes
    // sharing the folder; it takes the tile's name only once the tile has
    // decoded.
    const std::string download = Platform::Format("%s.%s.%d.part", folder,
                                                  Platform::ExtractFileName(target),
                                                  static_cast<int>(::gettid()));
    const TTileSettings& s = job.Settings;
    const std::string url = TileUrlOf(job);
    const std::string host = s.Stalls ? Tileosm::HostOfUrl(url) : std::string();
    const Tileosm::TFetchResult fetched = Tileosm::FinishFetch(fetch, download);
    if (fetched.TimedOut && !host.empty()) s.Stalls->Stalled(host, fetched.Reason);
    if (fetched.Outcome == Tileosm::TFetchOutcome::NotModified) {
        // The tile stays as it is; only its expiry moves on. Without a
        // record, the file's time is its age: it is renewed instead.
        if (!Tileosm::WriteTileMeta(target, MetaOf(fetched, s.ExpiryFloorSeconds, old ? &*old : nullptr))) {
            const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
            // A link's own time, never its target's.
            ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        return {TTileOutcome::FromCache, {}, false};
    }
    if (!fetched.Stored()) {
        TTileResult failed{OutcomeOf(fetched.Outcome), url + ": " + fetched.Reason, false};
        if (fetched.Outcome == Tileosm::TFetchOutcome::BackedOff) failed.WaitSeconds = fetched.Wait.count();
        if (fetched.Status == kForbidden) failed.Outcome = TTileOutcome::Forbidden;
        return failed;
    }

    const TTileFileCheck check = DecodeTileFile(download, image, s.TileSize, s.CellSide);
    if (check != TTileFileCheck::Good) {
        Platform::DeleteFile(download);
        // Remembered: asked for on every load, a server's one broken tile
        // would be fetched by every view for ever.
        if (check != TTileFileCheck::Missing) {
            TBrokenTiles::Process().Broken(BrokenKey(url, s.TileSize), std::chrono::seconds(s.ExpiryFloorSeconds));
        }
        return {TTileOutcome::Refused, Platform::Format("%s: not a %dx%d PNG", url, s.TileSize, s.TileSize), false};
    }
    if (Tileosm::ParseCacheControl(fetched.CacheControl).NoStore) {
        // Shown, never kept; an older copy of it goes too.
        Platform::DeleteFile(download);
        Platform::DeleteFile(target);
        TTileResult shown{TTileOutcome::Downloaded, {}, true};
        shown.NoStore = true;
        return shown;
    }
    // On the unfinished file: the tile and its record take the name together.
    Tileosm::WriteTileMeta(download, MetaOf(fetched, s.ExpiryFloorSeconds, nullptr));
    struct stat stored {};
    const bool sized = ::stat(download.c_str(), &stored) == 0;
    if (!Platform::RenameFile(download, target)) {
        Platform::DeleteFile(download);
        // Shown all the same: the picture is good, only the cache missed it.
        return {TTileOutcome::FailedStore, "cannot put tile file '" + target + "' in place", true};
    }
    // The sweep, when one is due, runs on the evictor's thread, not here.
    if (sized) TCacheEvictor::Process().Note(folder, s.CacheMaxBytes, static_cast<std::uint64_t>(stored.st_size));
    return {TTileOutcome::Downloaded, {}, true};
}

}  // namespace

TTileResult TLoadThread::DownloadTile(const TTileJob& job, Platform::TPngImage& image, bool conditional) {
    if (auto failed = CheckBeforeFetch(job)) return *failed;
    std::optional<Tileosm::TTileMeta> old;
    if (conditional) old = Tileosm::ReadTileMeta(Platform::NativePath(job.filename));
    Tileosm::TPendingFetch fetch = StartTileFetch(job, old, nullptr);
    return FinishTileFetch(job, fetch, image, old);
}

std::optional<TTileResult> TLoadThread::StartDownload(const TTileQueue::TJobPtr& job) {
    if (auto failed = CheckBeforeFetch(*job)) return failed;
    TTileQueue* queue = &Queue;
    const TTileJob* raw = job.get();
    job->Fetch = StartTileFetch(*job, std::nullopt, [queue, raw] { queue->DownloadReady(raw); });
    Queue.DownloadStarted(job);
    return std::nullopt;
}

TTileResult TLoadThread::FinishDownload(TTileJob& job, Platform::TPngImage& image) {
    TTileResult result = FinishTileFetch(job, job.Fetch, image, std::nullopt);
    // The transfer's connection goes back now, not when the job goes.
    job.Fetch = Tileosm::TPendingFetch();
    return result;
}

}  // namespace Tilepipe
