// Tile files: the size check before decoding, and a download that lands in
// the cache only once it has been decoded.
#include <velkmap/LoadThread.h>

#include <unistd.h>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/PngHeader.h>
#include <tileosm/FetchInetFile.h>

namespace Velkmap {

namespace {

TTileOutcome OutcomeOf(Tileosm::TFetchOutcome outcome) {
    switch (outcome) {
        case Tileosm::TFetchOutcome::Stored: return TTileOutcome::Downloaded;
        case Tileosm::TFetchOutcome::NotPng: return TTileOutcome::Refused;
        case Tileosm::TFetchOutcome::TooLarge: return TTileOutcome::Refused;
        case Tileosm::TFetchOutcome::HttpStatus: return TTileOutcome::FailedStatus;
        case Tileosm::TFetchOutcome::Network: return TTileOutcome::FailedNetwork;
        case Tileosm::TFetchOutcome::CannotStore: return TTileOutcome::FailedStore;
    }
    return TTileOutcome::FailedNetwork;
}

}  // namespace

TTileFileCheck DecodeTileFile(const std::string& path, Platform::TPngImage& image) {
    const std::optional<Platform::TPngSize> size = Platform::ReadPngSize(path);
    if (!size) return TTileFileCheck::Undecodable;
    if (size->Width != 256 || size->Height != 256) return TTileFileCheck::WrongSize;
    try {
        image.LoadFromFile(path);
    } catch (const Platform::Exception&) {
        return TTileFileCheck::Undecodable;
    }
    return TTileFileCheck::Good;
}

TLoadThread::TTileResult TLoadThread::DownloadTile(const TTileJob& job, Platform::TPngImage& image) {
    const std::string target = Platform::NativePath(job.filename);
    const std::string folder = Platform::ExtractFilePath(target);
    // The folder appears with the first tile stored, not before: a control
    // that never loads leaves the file system alone.
    if (!folder.empty() && !Platform::ForceDirectories(folder)) {
        return {TTileOutcome::FailedStore, "cannot create cache folder '" + folder + "'", false};
    }
    // Hidden and unique to this thread, across processes sharing the folder;
    // it takes the tile's name only once the tile has decoded.
    const std::string download = Platform::Format("%s.%s.%d.part", folder,
                                                  Platform::ExtractFileName(target),
                                                  static_cast<int>(::gettid()));
    const TTileSettings& s = job.Settings;
    const std::string url = TileUrl(s.SiteOSM, job.zoom, job.xtile, job.ytile);
    const Tileosm::TFetchResult fetched = Tileosm::FetchInetFile(
        url, download, s.proxyserver, s.proxyuser, s.proxypassword,
        static_cast<std::uint16_t>(s.proxyport), s.proxyuse, s.proxyauth, &job.Abort);
    if (!fetched.Stored()) return {OutcomeOf(fetched.Outcome), url + ": " + fetched.Reason, false};

    const TTileFileCheck check = DecodeTileFile(download, image);
    if (check != TTileFileCheck::Good) {
        Platform::DeleteFile(download);
        return {TTileOutcome::Refused, url + ": not a 256x256 PNG", false};
    }
    if (!Platform::RenameFile(download, target)) {
        Platform::DeleteFile(download);
        // Shown all the same: the picture is good, only the cache missed it.
        return {TTileOutcome::FailedStore, "cannot put tile file '" + target + "' in place", true};
    }
    return {TTileOutcome::Downloaded, {}, true};
}

}  // namespace Velkmap
