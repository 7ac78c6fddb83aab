// Tiles read from an MBTiles file named by SiteOSM ("mbtiles:PATH") instead
// of a server: no cache file, no request, ever.
#include <tilepipe/LoadThread.h>

#include <map>
#include <memory>
#include <mutex>

#include <platform/core/Exceptions.h>
#include <tileosm/MBTiles.h>

namespace Tilepipe {

namespace {

constexpr std::string_view kScheme = "mbtiles:";

// One reader per file for the whole process: five workers of every control
// share its statement (behind the reader's mutex). A file that could not be
// opened is tried again by the next tile, so one made meanwhile is found.
std::shared_ptr<Tileosm::TMBTilesReader> ReaderOf(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<Tileosm::TMBTilesReader>> readers;
    const std::lock_guard<std::mutex> guard(lock);
    auto& reader = readers[path];
    if (!reader) reader = std::make_shared<Tileosm::TMBTilesReader>(path);
    return reader;
}

// The PNG signature and an IHDR chunk declaring side×side, read from the
// first 24 bytes before any decoder allocates for the picture.
bool DeclaresSide(const std::string& png, int side) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 24) return false;
    for (int i = 0; i < 8; ++i) {
        if (static_cast<unsigned char>(png[std::size_t(i)]) != kSignature[i]) return false;
    }
    if (png.compare(12, 4, "IHDR") != 0) return false;
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(static_cast<unsigned char>(png[at])) << 24) |
               (std::uint32_t(static_cast<unsigned char>(png[at + 1])) << 16) |
               (std::uint32_t(static_cast<unsigned char>(png[at + 2])) << 8) |
               std::uint32_t(static_cast<unsigned char>(png[at + 3]));
    };
    const auto expected = static_cast<std::uint32_t>(side);
    return be32(16) == expected && be32(20) == expected;
}

}  // namespace

bool IsMBTilesSource(const std::string& siteOSM) { return siteOSM.rfind(kScheme, 0) == 0; }

TTileResult ObtainMBTilesTile(const TTileJob& job, Platform::TPngImage& image) {
    const std::string path = job.Settings.SiteOSM.substr(kScheme.size());
    std::optional<std::string> png;
    try {
        png = ReaderOf(path)->Tile(job.zoom, job.xtile, job.ytile);
    } catch (const Platform::Exception& e) {
        return {TTileOutcome::FailedStore, e.what(), false};
    }
    if (!png) return {TTileOutcome::OfflineMissing, {}, false};
    const int side = job.Settings.TileSize;
    if (!DeclaresSide(*png, side)) {
        return {TTileOutcome::Refused,
                "tile of MBTiles file '" + path + "' is not a " + std::to_string(side) + "x" + std::to_string(side) +
                    " PNG",
                false};
    }
    try {
        image.LoadFromMemory(png->data(), png->size());
    } catch (const Platform::Exception&) {
        return {TTileOutcome::Refused, "tile of MBTiles file '" + path + "' does not decode", false};
    }
    FitTileToCell(image, job.Settings.CellSide);
    return {TTileOutcome::FromCache, {}, true};
}

}  // namespace Tilepipe
