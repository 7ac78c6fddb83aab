// The prefetch: N workers share the region's tiles in order, skip the ones
// still fresh in the cache, revalidate stale ones, wait out a server's
// back-off, and report on a progress bar or in plain lines.
#include "Prefetch.h"
#include "RegionArgs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/graphics/PngHeader.h>
#include <platform/graphics/PngImage.h>
#include <platform/inet/Inet.h>
#include <tileosm/HostBackoff.h>
#include <tileosm/Tileosm.h>
#include <tileosm/HttpCache.h>
#include <tileosm/InetBody.h>
#include <tileosm/MBTiles.h>
#include <tilepipe/PublicServer.h>
#include <velkmap/TilePipeline.h>

namespace VelkoraTiles {

namespace {

// Fills a tile cache folder for a region, or sweeps one down to a size. RunPrefetch parses the
// options, counts the tiles with TPlan, applies the limits, pins the region and starts the
// workers. They draw tile numbers from one atomic counter; FetchOne downloads a tile or hands it
// to CopyOne, and both offer the cached file to the MBTiles sink and count in TProgress. The main
// thread polls Done for its reports and waits until it reaches the total, so a tile must raise it
// exactly once. The sink is committed after the workers have joined.
constexpr int kExitUsage = 2;
// The run went through but at least one tile failed. Trouble with the cache folder or the MBTiles
// file returns 1 instead.
constexpr int kExitFailed = 3;
// Bounds --connections and with it the number of worker threads; the usage text repeats the
// number.
constexpr int kMaxConnections = 8;

constexpr const char* kPrefetchUsage =
    "usage: velkora-tiles prefetch --bbox W,S,E,N --zooms FROM-TO --server URL --cache DIR\n"
    "                              [--connections N] [--mbtiles FILE] [--user-agent TEXT]\n"
    "                              [--max-tiles N] [--expiry-fallback SECONDS]\n"
    "                              [--tile-size 256|512]\n"
    "\n"
    "Downloads every tile of a region into a cache folder the map control reads,\n"
    "and pins the region there so the cache's size bound never removes it.\n"
    "Tiles still fresh in the folder are skipped, stale ones revalidated, so a\n"
    "stopped prefetch resumes where it stopped.\n"
    "\n"
    "  --bbox W,S,E,N     the region in degrees, north positive\n"
    "  --zooms FROM-TO    zoom levels, 0 .. 22 (or one level)\n"
    "  --server URL       base URL (URL/z/x/y.png) or template with {z} {x} {y} {s},\n"
    "                     or mbtiles:PATH to copy the region's tiles out of an MBTiles\n"
    "                     file (a tile the file lacks counts as failed)\n"
    "  --cache DIR        the cache folder (made when missing)\n"
    "  --connections N    downloads at once, 1 .. 8 (default 2)\n"
    "  --mbtiles FILE     also write the region's tiles into this MBTiles file\n"
    "  --user-agent TEXT  the User-Agent header (default velkora-tiles/VERSION Velkora/VERSION)\n"
    "  --max-tiles N      the most tiles the region may have (default 1000000)\n"
    "  --expiry-fallback SECONDS  how long a tile fetched stays fresh when its server\n"
    "                     says nothing of it (no max-age, no Expires); default 604800\n"
    "                     (7 days); what a server says holds\n"
    "  --tile-size N      the side of the server's tiles: 256 (default) or 512, asked\n"
    "                     for with {r} as @2x (a base URL: URL/z/x/y@2x.png), kept as\n"
    "                     z_x_y@2x.png and recorded in the MBTiles file's metadata\n"
    "\n"
    "The public OpenStreetMap tile servers forbid bulk downloads: from them a\n"
    "prefetch is refused above 250 tiles.\n";

constexpr const char* kEvictUsage =
    "usage: velkora-tiles evict --cache DIR --max-bytes N\n"
    "\n"
    "Removes the least recently used tiles of a cache folder down to 90 % of N\n"
    "bytes when it holds more than N, sparing pinned regions. The folder must\n"
    "exist.\n";

// A wrong command line. RunPrefetch and RunEvict catch it, print it with a hint at --help and
// return kExitUsage.
class EUsage : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

struct TPrefetchOptions {
    Velkmap::TRegion Region;
    bool HasBbox = false, HasZooms = false;
    std::string Server, Cache, MBTiles;
    std::string UserAgent = "velkora-tiles/" VELKORA_VERSION " Velkora/" VELKORA_VERSION;
    int Connections = 2;
    int TileSize = 256;
    std::uint64_t MaxTiles = kDefaultMaxTiles;
    std::int64_t ExpiryFallbackSeconds = Velkmap::TTileSettings{}.ExpiryFloorSeconds;
    bool Help = false;
    // Open when Server is mbtiles:PATH; shared by the workers.
    std::shared_ptr<Tileosm::TMBTilesReader> Source;
};

constexpr std::string_view kMBTilesScheme = "mbtiles:";
// 315360000 seconds, which fits an int, so the cast at the end of ParseCount loses nothing.
constexpr int kMaxExpiryFallbackSeconds = 10 * 365 * 24 * 3600;

// Searching backwards from position 0 can match only at the start of the text.
bool IsMBTiles(const std::string& server) { return server.rfind(kMBTilesScheme, 0) == 0; }

// "--name VALUE" or "--name=VALUE"; false for a lone flag that is not one.
bool NextOption(int argc, char** argv, int& i, std::string& name, std::string& value) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
        name = "--help";
        return true;
    }
    if (arg.rfind("--", 0) != 0) throw EUsage("unexpected argument '" + std::string(arg) + "'");
    // The first '=' splits, so --user-agent=a=b gives the value a=b. An empty value gets through
    // here and is left to the option's own check.
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = std::string(arg.substr(0, eq));
        value = std::string(arg.substr(eq + 1));
        return true;
    }
    name = std::string(arg);
    // The next argument is taken as the value even when it starts with two dashes. Moving i past
    // it lets the caller's loop go on with the next option.
    if (i + 1 >= argc) throw EUsage(name + " needs a value");
    value = argv[++i];
    return true;
}

// low and high must lie within int, because the result is cast to it after the range check.
int ParseCount(const std::string& name, const std::string& value, long long low, long long high) {
    char* end = nullptr;
    // A number too large for long long comes back as the largest or smallest one, which the range
    // check then refuses.
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || v < low || v > high) {
        throw EUsage(name + ": '" + value + "' is not a number " + std::to_string(low) + " .. " +
                     std::to_string(high));
    }
    return static_cast<int>(v);
}

// An option given twice keeps its last value. --help does not end the loop, so a bad option after
// it is still an error, but it does lift the need for the four required options.
TPrefetchOptions ParsePrefetch(int argc, char** argv) {
    TPrefetchOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string name, value;
        NextOption(argc, argv, i, name, value);
        // An EArgumentError from a helper is turned into EUsage with the option's name in front;
        // an EUsage thrown in the block passes through as it is.
        try {
            if (name == "--help") {
                o.Help = true;
            } else if (name == "--bbox") {
                // ParseBbox returns a whole region, so the zooms are saved and put back. Otherwise
                // --zooms given before --bbox would be lost.
                const int minZoom = o.Region.MinZoom, maxZoom = o.Region.MaxZoom;
                o.Region = ParseBbox(value);
                o.Region.MinZoom = minZoom;
                o.Region.MaxZoom = maxZoom;
                o.HasBbox = true;
            } else if (name == "--zooms") {
                std::tie(o.Region.MinZoom, o.Region.MaxZoom) = ParseZooms(value);
                o.HasZooms = true;
            } else if (name == "--server") {
                if (IsMBTiles(value)) {
                    if (value.size() == kMBTilesScheme.size()) throw EUsage("--server: mbtiles: needs a file");
                } else {
                    if (value.find("://") == std::string::npos || Tileosm::HostOfUrl(value).empty()) {
                        throw EUsage("--server: '" + value + "' names no host");
                    }
                    if (std::string problem = Tileosm::TileUrlProblem(value); !problem.empty()) {
                        throw EUsage("--server: " + problem);
                    }
                }
                o.Server = value;
            } else if (name == "--cache") {
                if (value.empty()) throw EUsage("--cache needs a folder");
                o.Cache = value;
            } else if (name == "--mbtiles") {
                if (value.empty()) throw EUsage("--mbtiles needs a file");
                o.MBTiles = value;
            } else if (name == "--user-agent") {
                Platform::CheckHeaderText("the user agent", value);
                o.UserAgent = value;
            } else if (name == "--tile-size") {
                o.TileSize = ParseCount(name, value, 256, 512);
                // The range alone would let 300 through.
                if (o.TileSize != 256 && o.TileSize != 512) {
                    throw EUsage(name + ": '" + value + "' is neither 256 nor 512");
                }
            } else if (name == "--connections") {
                o.Connections = ParseCount(name, value, 1, kMaxConnections);
            } else if (name == "--expiry-fallback") {
                o.ExpiryFallbackSeconds = ParseCount(name, value, 0, kMaxExpiryFallbackSeconds);
            } else if (name == "--max-tiles") {
                char* end = nullptr;
                // strtoull sets errno on overflow but does not clear it on success, so an older
                // ERANGE would look like a failure of this call.
                errno = 0;
                const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
                // strtoull accepts a minus sign and wraps, turning -1 into 18446744073709551615,
                // hence the look at the first character.
                if (value.empty() || value[0] == '-' || *end != '\0' || errno == ERANGE || v == 0) {
                    throw EUsage(name + ": '" + value + "' is not a number of tiles");
                }
                o.MaxTiles = v;
            } else {
                throw EUsage("unknown option '" + name + "'");
            }
        } catch (const Platform::EArgumentError& e) {
            throw EUsage(name + ": " + e.what());
        }
    }
    if (o.Help) return o;
    if (!o.HasBbox) throw EUsage("--bbox is needed");
    if (!o.HasZooms) throw EUsage("--zooms is needed");
    if (o.Server.empty()) throw EUsage("--server is needed");
    if (o.Cache.empty()) throw EUsage("--cache is needed");
    if (IsMBTiles(o.Server)) {
        const std::string path = o.Server.substr(kMBTilesScheme.size());
        struct stat in {}, out {};
        // Comparing device and inode recognises the same file under another spelling or through a
        // link, which comparing the paths would miss. When either file does not exist yet there is
        // nothing to clash with.
        if (!o.MBTiles.empty() && ::stat(path.c_str(), &in) == 0 && ::stat(o.MBTiles.c_str(), &out) == 0 &&
            in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            throw EUsage("--mbtiles: '" + o.MBTiles + "' is the file the tiles come from");
        }
        try {
            // Opened while parsing, so a source that cannot be read is a usage error before any
            // folder is made.
            o.Source = std::make_shared<Tileosm::TMBTilesReader>(path);
        } catch (const Platform::Exception& e) {
            throw EUsage(std::string("--server: ") + e.what());
        }
    }
    return o;
}

// The unit changes at 1 MiB: 512 gives "0.5 KiB" and 1048576 gives "1.0 MiB".
std::string Bytes(std::uint64_t n) {
    char text[32];
    if (n < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", double(n) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", double(n) / (1024 * 1024));
    }
    return text;
}

std::string Duration(double seconds) {
    char text[32];
    // Rounded to whole seconds before the unit is chosen, so 59.6 reads "1 min 00 s" and never "60
    // s". 3725 reads "1 h 02 min".
    const auto s = static_cast<long long>(seconds + 0.5);
    if (s < 60) {
        std::snprintf(text, sizeof text, "%lld s", s);
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, (s / 60) % 60);
    }
    return text;
}

struct TTile {
    int Z;
    std::int32_t X, Y;
};

// The region's tiles, zoom by zoom and row by row, told by their number:
// the plan holds one range per zoom, never a list of tiles.
class TPlan {
public:
    // Each level starts at the count of the tiles before it. Ranges of 4 and 16 tiles get First 0
    // and 4, and the total is 20.
    explicit TPlan(const Velkmap::TRegion& region) {
        for (int z = region.MinZoom; z <= region.MaxZoom; ++z) {
            const Velkmap::TTileRange r = Velkmap::TileRangeOf(region, z);
            levels_.push_back({z, r, total_});
            total_ += r.Count();
        }
    }
    std::uint64_t Total() const { return total_; }
    // i < Total().
    TTile At(std::uint64_t i) const {
        // Finds the last level whose First is not above i. With levels starting at 0 and 4, number
        // 3 belongs to the first and 4 opens the second.
        std::size_t k = 0;
        while (k + 1 < levels_.size() && levels_[k + 1].First <= i) ++k;
        const TLevel& l = levels_[k];
        const std::uint64_t at = i - l.First;
        // X1 belongs to the range, hence the 1. For columns 10 to 12 and rows from 5, the fifth
        // tile has at = 4, so column 4 % 3 = 1 and row 4 / 3 = 1, which is tile 11, 6.
        const std::uint64_t width = std::uint64_t(l.Range.X1 - l.Range.X0 + 1);
        return {l.Z, l.Range.X0 + std::int32_t(at % width), l.Range.Y0 + std::int32_t(at / width)};
    }

private:
    struct TLevel {
        int Z;
        Velkmap::TTileRange Range;
        // The number of this level's first tile within the whole plan.
        std::uint64_t First;
    };
    std::vector<TLevel> levels_;
    std::uint64_t total_ = 0;
};

// cache must not be empty, since its last character is read; ParsePrefetch refuses an empty one.
// The name has to be the one the cache's other readers use, or they would not find the tile.
std::string TileFile(const std::string& cache, const TTile& t, int tileSize) {
    std::string dir = cache;
    if (dir.back() != '/') dir += '/';
    return dir + std::to_string(t.Z) + "_" + std::to_string(t.X) + "_" + std::to_string(t.Y) +
           std::string(Tilepipe::TileNameScale(tileSize)) + ".png";
}

// A file that cannot be examined counts as 0 bytes, which affects nothing but the reported sum.
std::uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Shared by the workers and the reporter.
struct TProgress {
    // Done is raised last for a tile, after the other counts and the failure text. Once it equals
    // the total, the others are final too.
    std::atomic<std::uint64_t> Done{0}, Downloaded{0}, Fresh{0}, Failed{0}, Bytes{0};
    std::atomic<std::int64_t> WaitUntil{0};  // steady ms; a back-off being waited out
    // Guards FirstFailure while workers run. The main thread reads that text without the lock,
    // after joining them.
    std::mutex Lock;
    std::string FirstFailure;
};

// The steady clock does not jump when the system time is set, so a wait measured with it keeps its
// length.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The MBTiles file, written as the tiles arrive: it holds only tiles this
// prefetch has in the cache as good PNG files of its tile size, read from there
// without following a link (one named like a tile could point anywhere).
class TMBTilesSink {
public:
    TMBTilesSink(const TPrefetchOptions& o, const Tileosm::TMBTilesWriter::TMetadata& meta)
        : writer_(o.MBTiles, meta), side_(static_cast<std::uint32_t>(o.TileSize)) {}
    // Called by several workers at once. A file that is not a good tile is left out silently, so
    // the count that Commit returns can be lower than the number of tiles fetched.
    void Put(const std::string& file, const TTile& t) {
        std::string png;
        if (Platform::ReadPngFileOfSize(file, side_, side_, Tileosm::kMaxTileBytes, png, Platform::TPngLinks::Refuse) !=
            Platform::TPngFileRead::Read) {
            return;
        }
        // The decoded image is thrown away; decoding it only proves that the data loads. This
        // happens before the lock is taken, so workers can decode side by side.
        try {
            Platform::TPngImage image;
            image.LoadFromMemory(png.data(), png.size());
        } catch (const Platform::Exception&) {
            return;
        }
        const std::lock_guard<std::mutex> guard(lock_);
        // After one failed write the later tiles are not tried.
        if (!error_.empty()) return;
        try {
            writer_.Put(t.Z, t.X, t.Y, png);
            ++written_;
        } catch (const Platform::Exception& e) {
            // The error is kept and not thrown, so the worker goes on filling the cache and Commit
            // reports the failure at the end.
            error_ = e.what();
        }
    }
    // Raises the first write's error, or commits.
    std::uint64_t Commit() {
        // Reads error_ and written_ without the lock, so the workers must have joined before this
        // is called.
        if (!error_.empty()) throw Platform::EWriteError(error_);
        writer_.Commit();
        return written_;
    }

private:
    std::mutex lock_;
    Tileosm::TMBTilesWriter writer_;
    std::uint32_t side_;
    std::uint64_t written_ = 0;
    std::string error_;
};

// Puts bytes at path by a temporary file and a rename, as the loaders do,
// so that a reader of the folder never sees half a tile; the rename
// replaces a link of that name, never what it points to.
void PutFile(const std::string& path, const std::string& bytes) {
    // The thread id gives each worker a temporary name of its own, and the same folder keeps the
    // rename within one file system. Thread 77 writes 3_4_2.png as .3_4_2.png.77.part.
    const std::string part = Platform::ExtractFilePath(path) + "." + Platform::ExtractFileName(path) + "." +
                             std::to_string(::gettid()) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so the test below also catches a write that fails only then,
        // as on a full disk.
        out.close();
        if (!out) {
            Platform::DeleteFile(part);
            throw Platform::EWriteError("cannot write tile file '" + part + "'");
        }
    }
    if (!Platform::RenameFile(part, path)) {
        Platform::DeleteFile(part);
        throw Platform::EWriteError("cannot put tile file '" + path + "' in place");
    }
}

// A tile out of the source file into the cache folder: always copied, as
// reading it costs less than asking whether the copy is the same.
void CopyOne(const TPrefetchOptions& o, const TTile& t, TProgress& p, TMBTilesSink* sink) {
    // Stays empty on success. Each kind of failure leaves its text here, so that the counting is
    // done in one place below.
    std::string failure;
    try {
        // A tile the source lacks comes back as an empty optional, not as an exception, and counts
        // as one failed tile.
        const std::optional<std::string> tile = o.Source->Tile(t.Z, t.X, t.Y);
        const auto size = tile ? Platform::PngSizeOf(tile->data(), tile->size()) : std::nullopt;
        const std::string name = std::to_string(t.Z) + "/" + std::to_string(t.X) + "/" + std::to_string(t.Y);
        if (!tile) {
            failure = "no tile " + name + " in " + o.Source->Path();
        } else if (const auto side = std::uint32_t(o.TileSize); !size || size->Width != side || size->Height != side) {
            failure = "tile " + name + " of " + o.Source->Path() + " is not a " + std::to_string(side) + "x" +
                      std::to_string(side) + " PNG";
        } else {
            const std::string file = TileFile(o.Cache, t, o.TileSize);
            PutFile(file, *tile);
            p.Downloaded++;
            p.Bytes += tile->size();
            // The sink reads the tile back from the cache, so it must come after PutFile.
            if (sink != nullptr) sink->Put(file, t);
        }
    } catch (const Platform::Exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        p.Failed++;
        const std::lock_guard<std::mutex> guard(p.Lock);
        if (p.FirstFailure.empty()) p.FirstFailure = failure;
    }
    // Reached after a failure too; without it the main thread would wait forever for the total.
    p.Done++;
}

// What happens to one tile: fresh in the cache, or fetched (conditionally
// when stale), waiting out every back-off of its host.
void FetchOne(const TPrefetchOptions& o, const TTile& t, TProgress& p, TMBTilesSink* sink) {
    // With a source file there is no server to ask, so neither freshness nor back-off plays a
    // part.
    if (o.Source) return CopyOne(o, t, p, sink);
    const std::string file = TileFile(o.Cache, t, o.TileSize);
    Velkmap::TTileJob job;
    job.filename = file;
    job.zoom = static_cast<std::uint8_t>(t.Z);
    job.xtile = t.X;
    job.ytile = t.Y;
    job.Settings.SiteOSM = o.Server;
    job.Settings.UserAgent = o.UserAgent;
    job.Settings.TileSize = o.TileSize;
    // The pin spares the region: no sweep is started from here.
    job.Settings.CacheMaxBytes = 0;
    job.Settings.ExpiryFloorSeconds = o.ExpiryFallbackSeconds;
    bool present = false;
    // A link under a tile's name is no tile of this cache: it is fetched,
    // and the tile takes the link's place.
    struct stat st {};
    const bool regular = ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A PNG of another size counts as absent: present stays false and the tile is neither skipped
    // as fresh nor announced to DownloadTile as there.
    if (const auto size = regular ? Platform::ReadPngSize(file) : std::nullopt;
        size && size->Width == std::uint32_t(o.TileSize) && size->Height == std::uint32_t(o.TileSize)) {
        present = true;
        // A fresh tile ends here without a request. It still goes to the sink, so a resumed run
        // writes it into the MBTiles file as well.
        if (!Velkmap::TileIsStale(file, job.Settings.ExpiryFloorSeconds)) {
            p.Fresh++;
            p.Bytes += SizeOf(file);
            if (sink != nullptr) sink->Put(file, t);
            p.Done++;
            return;
        }
    }
    // Taken from this tile's own address and not from the server option, as {s} in a template can
    // change the host, and back-offs are looked up by host.
    const std::string host = Tileosm::HostOfUrl(Velkmap::TileUrlOf(job));
    // Only a back-off goes round again, with no limit on how often. Every other outcome is counted
    // once and returns.
    for (;;) {
        Platform::TPngImage image;
        Velkmap::TTileResult r;
        try {
            r = Velkmap::TLoadThread::DownloadTile(job, image, present);
        } catch (const std::exception& e) {
            // An exception becomes an ordinary failed tile. If it left the function it would end
            // the whole program, as nothing in the worker thread catches it.
            r.Outcome = Velkmap::TTileOutcome::FailedNetwork;
            r.Reason = e.what();
        }
        if (r.Outcome == Velkmap::TTileOutcome::BackedOff) {
            // Empty when the host is no longer blocked by the time it is asked about; the download
            // is then tried again at once.
            const auto until = Tileosm::THostBackoff::Process().BlockedUntil(host);
            if (until) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    *until - Tileosm::THostBackoff::Clock::now())
                                    .count();
                // Shown by ProgressText. The workers share this one value, and the last to write
                // it wins.
                p.WaitUntil = SteadyMs() + ms;
                // The block may have ended between the two clock readings, making ms zero or
                // negative. The 10 ms minimum keeps the loop from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::int64_t>(ms, 10)));
            }
            continue;
        }
        if (r.Outcome == Velkmap::TTileOutcome::Downloaded || r.Outcome == Velkmap::TTileOutcome::FromCache) {
            // A tile DownloadTile reports as FromCache is counted together with those skipped as
            // fresh above.
            if (r.Outcome == Velkmap::TTileOutcome::Downloaded) p.Downloaded++;
            else p.Fresh++;
            p.Bytes += SizeOf(file);
            if (sink != nullptr) sink->Put(file, t);
        } else {
            p.Failed++;
            const std::lock_guard<std::mutex> guard(p.Lock);
            // Only the first failure's text is kept, and a result without a reason gets a general
            // one, so the final message is never blank.
            if (p.FirstFailure.empty()) p.FirstFailure = r.Reason.empty() ? "tile not stored" : r.Reason;
        }
        p.Done++;
        return;
    }
}

std::string ProgressText(const TProgress& p, std::uint64_t done, std::uint64_t total, double elapsed) {
    const std::uint64_t bytes = p.Bytes;
    const double rate = elapsed > 0 ? double(done) / elapsed : 0;
    // 50 of 200 tiles in 10 s make 5 tiles/s and leave 30 s. Until a tile is done the rate is 0,
    // and "?" stands in for a division by zero.
    std::string left = rate > 0 ? Duration(double(total - done) / rate) : std::string("?");
    char text[256];
    std::snprintf(text, sizeof text, "%" PRIu64 "/%" PRIu64 " tiles, %s, %.1f tiles/s, %s left", done, total,
                  Bytes(bytes).c_str(), rate, left.c_str());
    std::string line = text;
    // Nothing resets WaitUntil: once its time has passed the difference is negative and the note
    // disappears.
    const std::int64_t wait = p.WaitUntil - SteadyMs();
    // Rounded up: a wait still running never reads "0 s".
    if (wait > 0) line += ", server asks to wait " + Duration(std::ceil(double(wait) / 1000));
    return line;
}

void Report(const TProgress& p, std::uint64_t total, double elapsed, bool terminal) {
    // Read once: the workers count on, and the bar and its text must agree.
    const std::uint64_t done = p.Done;
    const std::string text = ProgressText(p, done, total, elapsed);
    if (!terminal) {
        std::printf("prefetch: %s\n", text.c_str());
    } else {
        constexpr int kWidth = 30;
        // Multiplied before dividing, as done / total is 0 in whole numbers until the very end. 50
        // of 200 tiles fill 1500 / 200 = 7 places. An empty plan shows a full bar.
        const int filled = total == 0 ? kWidth : static_cast<int>(kWidth * done / total);
        std::string bar(std::size_t(filled), '#');
        bar.resize(kWidth, '-');
        // The carriage return goes back over the old bar, and the escape sequence erases what a
        // longer old line would leave behind.
        std::printf("\r[%s] %s\033[K", bar.c_str(), text.c_str());
    }
    // The bar ends without a newline, so it could otherwise stay in the output buffer.
    std::fflush(stdout);
}

// The server's host, or the source file.
std::string SourceName(const TPrefetchOptions& o) {
    return o.Source ? o.Source->Path() : Tileosm::HostOfUrl(o.Server);
}

Tileosm::TMBTilesWriter::TMetadata MBTilesMetadata(const TPrefetchOptions& o) {
    Tileosm::TMBTilesWriter::TMetadata meta;
    meta.Name = "velkora-tiles prefetch";
    meta.Description = "tiles from " + SourceName(o);
    meta.West = o.Region.West;
    meta.South = o.Region.South;
    meta.East = o.Region.East;
    meta.North = o.Region.North;
    meta.MinZoom = o.Region.MinZoom;
    meta.MaxZoom = o.Region.MaxZoom;
    meta.TileSize = o.TileSize;
    return meta;
}

}  // namespace

// Returns 0 when all went well, kExitUsage for wrong options or too many tiles, 1 when the cache
// folder or the MBTiles file cannot be used, and kExitFailed when tiles failed.
int RunPrefetch(int argc, char** argv) {
    TPrefetchOptions o;
    try {
        o = ParsePrefetch(argc, argv);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "velkora-tiles prefetch: %s\nTry 'velkora-tiles prefetch --help'.\n", e.what());
        return kExitUsage;
    }
    if (o.Help) {
        std::fputs(kPrefetchUsage, stdout);
        return 0;
    }
    // Counted from the region's ranges: nothing is allocated per tile.
    const TPlan plan(o.Region);
    const std::uint64_t total = plan.Total();
    // Decided by the name alone, before anything is asked of the server.
    if (Tilepipe::IsPublicOsmServer(o.Server) && total > kPublicOsmTileCap) {
        std::fprintf(stderr,
                     "velkora-tiles prefetch: refused: the region has %" PRIu64
                     " tiles, and the OpenStreetMap tile usage policy forbids bulk downloads from "
                     "tile.openstreetmap.org; a prefetch from it takes at most %" PRIu64
                     " tiles. Use a tile server of your own, or one whose terms allow it.\n",
                     total, kPublicOsmTileCap);
        return kExitUsage;
    }
    // Comes after the cap for the public server, so raising --max-tiles does not lift that one.
    if (total > o.MaxTiles) {
        std::fprintf(stderr,
                     "velkora-tiles prefetch: refused: the region has %" PRIu64 " tiles, more than the limit of %" PRIu64
                     "; name fewer zooms or a smaller box, or raise the limit with --max-tiles %" PRIu64 "\n",
                     total, o.MaxTiles, total);
        return kExitUsage;
    }
    // Every target is checked before the first download.
    std::unique_ptr<TMBTilesSink> sink;
    try {
        struct stat st {};
        // A plain file of that name gets its own message here. A path that does not exist passes
        // and is made below.
        if (::stat(o.Cache.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            throw Platform::EFCreateError("cache folder '" + o.Cache + "' is not a folder");
        }
        if (!Platform::ForceDirectories(o.Cache)) {
            throw Platform::EFCreateError("cannot create cache folder '" + o.Cache + "'");
        }
        // First, so a sweep of another process meanwhile spares what arrives.
        Velkmap::PinRegion(o.Cache, o.Region);
        // Stays null without --mbtiles, which the workers test before each use.
        if (!o.MBTiles.empty()) sink = std::make_unique<TMBTilesSink>(o, MBTilesMetadata(o));
    } catch (const Platform::Exception& e) {
        std::fprintf(stderr, "velkora-tiles prefetch: %s\n", e.what());
        return 1;
    }
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    std::printf("prefetch: %" PRIu64 " tiles, zooms %d-%d, from %s into %s, %d connection%s\n", total,
                o.Region.MinZoom, o.Region.MaxZoom, SourceName(o).c_str(), o.Cache.c_str(),
                o.Connections, o.Connections == 1 ? "" : "s");
    std::fflush(stdout);

    TProgress progress;
    // Ends above the total: each worker draws one number too many before it stops. With 3 tiles
    // and 2 workers it finishes at 5.
    std::atomic<std::uint64_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int k = 0; k < o.Connections; ++k) {
        // The workers hold references to the plan, the options, the progress and the sink, so they
        // must be joined before this function returns.
        workers.emplace_back([&] {
            // The atomic increment gives every number to exactly one worker, so no two of them
            // write the same tile.
            for (std::uint64_t i = next++; i < total; i = next++) FetchOne(o, plan.At(i), progress, sink.get());
        });
    }
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // A bar redrawn five times a second; plain lines once a second.
    const auto step = terminal ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000);
    auto due = std::chrono::steady_clock::now() + step;
    // Polled every 20 ms so that the end is noticed soon, while due alone sets the pace of the
    // reports. With no tiles the loop is skipped.
    while (progress.Done < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() >= due) {
            Report(progress, total, elapsed(), terminal);
            // Counted from the last due time and not from now, so small delays do not add up.
            due += step;
        }
    }
    // Done can reach the total while a worker is still leaving its loop, and both the sink and
    // FirstFailure are used without a lock from here on.
    for (auto& w : workers) w.join();
    Report(progress, total, elapsed(), terminal);
    if (terminal) std::printf("\n");
    std::printf("prefetch: done: %" PRIu64 " %s, %" PRIu64 " fresh in the cache, %" PRIu64
                " failed, %s in %s\n",
                progress.Downloaded.load(), o.Source ? "copied" : "downloaded", progress.Fresh.load(), progress.Failed.load(),
                Bytes(progress.Bytes).c_str(), Duration(elapsed()).c_str());
    if (progress.Failed > 0) std::printf("prefetch: first failure: %s\n", progress.FirstFailure.c_str());
    std::fflush(stdout);
    if (sink) {
        try {
            // Committed even when some tiles failed, so the file then holds the ones that arrived.
            // A failed commit returns 1 and hides kExitFailed.
            const std::uint64_t written = sink->Commit();
            std::printf("prefetch: %" PRIu64 " tiles written to %s\n", written, o.MBTiles.c_str());
        } catch (const Platform::Exception& e) {
            std::fprintf(stderr, "velkora-tiles prefetch: %s\n", e.what());
            return 1;
        }
    }
    return progress.Failed > 0 ? kExitFailed : 0;
}

int RunEvict(int argc, char** argv) {
    std::string cache;
    // -1 means not given, which leaves 0 as a size that can be asked for.
    long long maxBytes = -1;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string name, value;
            NextOption(argc, argv, i, name, value);
            if (name == "--help") {
                std::fputs(kEvictUsage, stdout);
                return 0;
            } else if (name == "--cache") {
                cache = value;
            } else if (name == "--max-bytes") {
                char* end = nullptr;
                maxBytes = std::strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || maxBytes < 0) {
                    throw EUsage("--max-bytes: '" + value + "' is not a number of bytes");
                }
            } else {
                throw EUsage("unknown option '" + name + "'");
            }
        }
        if (cache.empty() || maxBytes < 0) throw EUsage("--cache and --max-bytes are needed");
    } catch (const EUsage& e) {
        std::fprintf(stderr, "velkora-tiles evict: %s\nTry 'velkora-tiles evict --help'.\n", e.what());
        return kExitUsage;
    }
    // A folder that is not there holds no tiles, but "0 tiles" would hide
    // a mistyped name.
    struct stat st {};
    const bool found = ::stat(cache.c_str(), &st) == 0;
    // Saved at once, since a later library call may change errno. It is used only when stat has
    // failed.
    const int err = errno;
    if (!found || !S_ISDIR(st.st_mode)) {
        const std::string why = !found ? std::strerror(err) : "not a folder";
        std::fprintf(stderr, "velkora-tiles evict: cannot sweep cache folder '%s': %s\n", cache.c_str(), why.c_str());
        return kExitUsage;
    }
    const auto r = Velkmap::EvictCache(cache, static_cast<std::uint64_t>(maxBytes));
    // Another sweep of the folder is no failure: nothing more is done here and the status is 0.
    if (r.Busy) {
        std::printf("evict: another process is sweeping %s\n", cache.c_str());
        return 0;
    }
    std::printf("evict: %" PRIu64 " tiles, %" PRIu64 " pinned, %" PRIu64 " removed, %" PRIu64 " -> %" PRIu64
                " bytes\n",
                r.Tiles, r.Pinned, r.Removed, r.BytesBefore, r.BytesAfter);
    return 0;
}

}  // namespace VelkoraTiles
