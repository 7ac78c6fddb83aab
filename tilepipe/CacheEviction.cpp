// The bounded tile cache: pinned regions, the least-recently-used sweep and
// the process's background thread that runs it.
#include <velkmap/CacheEviction.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

namespace Velkmap {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The latitude where the square Mercator world ends.
const double kEdgeLat = std::atan(std::sinh(kPi)) * 180.0 / kPi;

bool ParseNumber(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseInt(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::int32_t Column(double lon, int zoom) {
    const double n = std::ldexp(1.0, zoom);
    const auto x = static_cast<std::int64_t>(std::floor((lon + 180.0) / 360.0 * n));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, 0, std::int64_t(n) - 1));
}

std::int32_t Row(double lat, int zoom) {
    const double n = std::ldexp(1.0, zoom);
    const double r = lat * kPi / 180.0;
    const double y = (1.0 - std::asinh(std::tan(r)) / kPi) / 2.0 * n;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(y)), 0, std::int64_t(n) - 1));
}

std::string RegionText(const TRegion& r) {
    char text[160];
    std::snprintf(text, sizeof text, "bbox %.10g,%.10g,%.10g,%.10g\nzooms %d-%d\n", r.West, r.South, r.East,
                  r.North, r.MinZoom, r.MaxZoom);
    return text;
}

std::string Printed(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

constexpr const char* kPinHeader = "velkora-pin 1";
constexpr const char* kPinPrefix = "velkora-pin-";
constexpr const char* kLockName = ".velkora-evict.lock";

// Closes a descriptor on every path out.
struct TFd {
    int Fd = -1;
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

struct TDirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::string WithSlash(const std::string& folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

struct TCandidate {
    std::string Name;
    std::uint64_t Size = 0;
    timespec Atime{};
    timespec Mtime{};
    ino_t Inode = 0;
};

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

TRegion ParseBbox(std::string_view text) {
    double v[4] = {};
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t comma = k < 3 ? text.find(',', start) : text.size();
        if (comma == std::string_view::npos || !ParseNumber(text.substr(start, comma - start), v[k])) {
            throw Platform::EArgumentError(Printed("bounding box '%s' is not four numbers W,S,E,N", std::string(text).c_str()));
        }
        start = comma + 1;
    }
    TRegion r;
    r.West = v[0];
    r.South = v[1];
    r.East = v[2];
    r.North = v[3];
    const std::string shown(text);
    if (r.West < -180 || r.West > 180 || r.East < -180 || r.East > 180) {
        throw Platform::EArgumentError("bounding box '" + shown + "': longitudes lie within -180 .. 180");
    }
    if (r.South < -kEdgeLat || r.South > kEdgeLat || r.North < -kEdgeLat || r.North > kEdgeLat) {
        throw Platform::EArgumentError(Printed(
            "bounding box '%s': latitudes lie within -%.6f .. %.6f", shown.c_str(), kEdgeLat, kEdgeLat));
    }
    if (!(r.West < r.East) || !(r.South < r.North)) {
        throw Platform::EArgumentError("bounding box '" + shown +
                                       "': west must lie below east and south below north");
    }
    return r;
}

std::pair<int, int> ParseZooms(std::string_view text) {
    const auto dash = text.find('-');
    int a = 0, b = 0;
    const bool ok = dash == std::string_view::npos
                        ? ParseInt(text, a) && (b = a, true)
                        : ParseInt(text.substr(0, dash), a) && ParseInt(text.substr(dash + 1), b);
    if (!ok || a < 0 || b > kMaxRegionZoom || a > b) {
        throw Platform::EArgumentError(Printed(
            "zoom levels '%s' are not FROM-TO within 0 .. %d", std::string(text).c_str(), kMaxRegionZoom));
    }
    return {a, b};
}

TTileRange TileRangeOf(const TRegion& region, int zoom) {
    TTileRange t;
    t.X0 = Column(region.West, zoom);
    t.X1 = Column(region.East, zoom);
    t.Y0 = Row(region.North, zoom);
    t.Y1 = Row(region.South, zoom);
    return t;
}

std::uint64_t TileCountOf(const TRegion& region) {
    std::uint64_t n = 0;
    for (int z = region.MinZoom; z <= region.MaxZoom; ++z) n += TileRangeOf(region, z).Count();
    return n;
}

std::string PinRegion(const std::string& folder, const TRegion& region) {
    const std::string text = std::string(kPinHeader) + "\n" + RegionText(region);
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : RegionText(region)) hash = (hash ^ c) * 1099511628211ull;
    const std::string dir = WithSlash(folder);
    const std::string path = dir + Printed("%s%016llx.txt", kPinPrefix, (unsigned long long)hash);
    const std::string part = dir + Printed(".pin.%d.part", static_cast<int>(::getpid()));
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            ::unlink(part.c_str());
            throw Platform::EFCreateError("cannot write pin file '" + part + "'");
        }
    }
    if (::rename(part.c_str(), path.c_str()) != 0) {
        ::unlink(part.c_str());
        throw Platform::EFCreateError("cannot put pin file '" + path + "' in place: " + std::strerror(errno));
    }
    return path;
}

std::vector<TRegion> ReadPins(const std::string& folder) {
    std::vector<TRegion> regions;
    const std::string dir = WithSlash(folder);
    std::unique_ptr<DIR, TDirCloser> d(::opendir(dir.c_str()));
    if (!d) return regions;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name.rfind(kPinPrefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
        std::ifstream in(dir + std::string(name), std::ios::binary);
        // A pin file is a few dozen bytes: anything far larger is not ours.
        std::string body(512, '\0');
        in.read(body.data(), static_cast<std::streamsize>(body.size()));
        body.resize(static_cast<std::size_t>(in.gcount()));
        std::istringstream lines(body);
        std::string header, bbox, zooms, rest;
        if (!std::getline(lines, header) || header != kPinHeader) continue;
        if (!std::getline(lines, bbox) || bbox.rfind("bbox ", 0) != 0) continue;
        if (!std::getline(lines, zooms) || zooms.rfind("zooms ", 0) != 0) continue;
        if (std::getline(lines, rest) && !rest.empty()) continue;
        try {
            TRegion r = ParseBbox(std::string_view(bbox).substr(5));
            const auto [a, b] = ParseZooms(std::string_view(zooms).substr(6));
            r.MinZoom = a;
            r.MaxZoom = b;
            regions.push_back(r);
        } catch (const Platform::Exception&) {
        }
    }
    return regions;
}

bool ParseTileName(std::string_view name, int& z, std::int32_t& x, std::int32_t& y) {
    if (name.size() < 9 || name.substr(name.size() - 4) != ".png") return false;
    name.remove_suffix(4);
    std::int64_t v[3] = {};
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t end = k < 2 ? name.find('_', start) : name.size();
        if (end == std::string_view::npos || end == start || end - start > 10) return false;
        for (std::size_t i = start; i < end; ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            v[k] = v[k] * 10 + (name[i] - '0');
        }
        start = end + 1;
    }
    if (v[0] > 30 || v[1] >= (std::int64_t{1} << v[0]) || v[2] >= (std::int64_t{1} << v[0])) return false;
    z = static_cast<int>(v[0]);
    x = static_cast<std::int32_t>(v[1]);
    y = static_cast<std::int32_t>(v[2]);
    return true;
}

TEvictionResult EvictCache(const std::string& folder, std::uint64_t maxBytes) {
    TEvictionResult result;
    const std::string dir = WithSlash(folder);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return result;
    TFd dirGuard(dirFd);
    std::vector<TCandidate> candidates;
    // Counts the folder's tiles into result and candidates; false when it
    // cannot be read.
    const auto scan = [&]() {
        result = {};
        candidates.clear();
        const std::vector<TRegion> pins = ReadPins(folder);
        const int scanFd = ::dup(dirFd);
        if (scanFd < 0) return false;
        std::unique_ptr<DIR, TDirCloser> d(::fdopendir(scanFd));
        if (!d) {
            ::close(scanFd);
            return false;
        }
        // The copy shares its position with the folder's descriptor: back
        // to the start for the count under the lock.
        ::rewinddir(d.get());
        while (const dirent* e = ::readdir(d.get())) {
            int z = 0;
            std::int32_t x = 0, y = 0;
            if (!ParseTileName(e->d_name, z, x, y)) continue;
            struct stat st {};
            if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            const auto size = static_cast<std::uint64_t>(st.st_size);
            ++result.Tiles;
            result.BytesBefore += size;
            const bool pinned = std::any_of(pins.begin(), pins.end(), [&](const TRegion& r) {
                return z >= r.MinZoom && z <= r.MaxZoom && TileRangeOf(r, z).Holds(x, y);
            });
            if (pinned) {
                ++result.Pinned;
                continue;
            }
            candidates.push_back({e->d_name, size, st.st_atim, st.st_mtim, st.st_ino});
        }
        result.BytesAfter = result.BytesBefore;
        return true;
    };
    // A folder under its bound is only read: no lock file appears in it.
    if (!scan() || maxBytes == 0 || result.BytesBefore <= maxBytes) return result;
    // One sweep at a time across processes: a second one would only pick
    // the same victims again. The folder is counted again under the lock,
    // as the sweep that held it may have brought it under the bound.
    TFd lock(::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Fd < 0) return result;
    if (::flock(lock.Fd, LOCK_EX | LOCK_NB) != 0) {
        result.Busy = true;
        return result;
    }
    if (!scan() || result.BytesBefore <= maxBytes) return result;
    const std::uint64_t target = maxBytes / 10 * 9 + (maxBytes % 10) * 9 / 10;
    std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
        if (!Same(a.Atime, b.Atime)) return Earlier(a.Atime, b.Atime);
        if (!Same(a.Mtime, b.Mtime)) return Earlier(a.Mtime, b.Mtime);
        return a.Name < b.Name;
    });
    for (const TCandidate& c : candidates) {
        if (result.BytesAfter <= target) break;
        struct stat st {};
        if (::fstatat(dirFd, c.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone already: another process's sweep or a replacement on its
            // way. Its bytes are not in the folder any more either way.
            result.BytesAfter -= c.Size;
            ++result.Removed;
            continue;
        }
        // Replaced by a new download, or drawn since the scan: not the tile
        // that was least recently used.
        if (st.st_ino != c.Inode || !Same(st.st_atim, c.Atime) || !Same(st.st_mtim, c.Mtime)) continue;
        if (::unlinkat(dirFd, c.Name.c_str(), 0) == 0 || errno == ENOENT) {
            result.BytesAfter -= c.Size;
            ++result.Removed;
        }
    }
    return result;
}

TCacheEvictor& TCacheEvictor::Process() {
    static TCacheEvictor evictor;
    return evictor;
}

TCacheEvictor::~TCacheEvictor() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

namespace {

std::int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder's last scan is trusted this long: other processes add tiles the
// count here never sees.
constexpr std::int64_t kRescanSeconds = 300;

}  // namespace

void TCacheEvictor::Note(const std::string& folder, std::int64_t maxBytes, std::uint64_t addedBytes) {
    if (maxBytes <= 0) return;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        auto it = folders_.find(folder);
        if (it == folders_.end()) it = folders_.emplace(folder, TFolder{}).first;
        TFolder& f = it->second;
        f.MaxBytes = maxBytes;
        if (f.Running) {
            f.AddedWhileRunning += addedBytes;
            return;
        }
        f.Bytes += addedBytes;
        if (f.Queued) return;
        const bool due = !f.Known || SteadySeconds() - f.ScannedAt >= kRescanSeconds ||
                         f.Bytes > static_cast<std::uint64_t>(maxBytes);
        if (!due) return;
        f.Queued = true;
        queue_.push_back(folder);
        if (!threadAlive_) {
            // The thread before has left its loop, or is about to: collect it.
            if (thread_.joinable()) thread_.join();
            threadAlive_ = true;
            thread_ = std::thread([this] { Run(); });
        }
    }
}

void TCacheEvictor::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Gone once the queue is empty: a process whose controls are all
        // destroyed keeps no thread of ours.
        if (stopping_ || queue_.empty()) {
            threadAlive_ = false;
            return;
        }
        const std::string folder = queue_.front();
        queue_.erase(queue_.begin());
        TFolder& f = folders_[folder];
        f.Queued = false;
        f.Running = true;
        f.AddedWhileRunning = 0;
        const auto maxBytes = static_cast<std::uint64_t>(f.MaxBytes);
        guard.unlock();
        TEvictionResult r;
        try {
            r = EvictCache(folder, maxBytes);
        } catch (...) {
            // Nothing to report to: the next note tries again.
        }
        guard.lock();
        TFolder& done = folders_[folder];
        done.Running = false;
        ++runs_;
        if (!r.Busy) {
            done.Known = true;
            done.Bytes = r.BytesAfter + done.AddedWhileRunning;
        }
        done.ScannedAt = SteadySeconds();
        if (queue_.empty()) idle_.notify_all();
    }
}

void TCacheEvictor::WaitIdle() {
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [this] {
        if (!queue_.empty()) return false;
        return std::none_of(folders_.begin(), folders_.end(), [](const auto& f) { return f.second.Running; });
    });
}

std::uint64_t TCacheEvictor::Runs() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return runs_;
}

void TCacheEvictor::Forget() {
    const std::lock_guard<std::mutex> guard(lock_);
    for (auto& [name, f] : folders_) {
        f.Known = false;
        f.Bytes = 0;
    }
}

}  // namespace Velkmap
