// The least-recently-used sweep that keeps a tile cache folder under its
// size, sparing the tiles of pinned regions.
#include <tilepipe/CacheEviction.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <tilepipe/CacheFolder.h>
#include <tilepipe/PinFiles.h>

namespace Tilepipe {

using namespace CacheFolder;

namespace {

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

bool ParseTileName(std::string_view name, int& z, std::int32_t& x, std::int32_t& y) {
    if (name.size() < 9 || name.substr(name.size() - 4) != ".png") return false;
    name.remove_suffix(4);
    // The same tile at twice the resolution.
    if (name.size() > 3 && name.substr(name.size() - 3) == "@2x") name.remove_suffix(3);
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
    TFd lock(::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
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

}  // namespace Tilepipe
