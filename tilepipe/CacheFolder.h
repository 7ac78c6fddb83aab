// Private to the tile store: descriptors and folders closed on every path
// out, and the names of the store's own files in a cache folder.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

namespace Tilepipe::CacheFolder {

inline constexpr const char* kPinHeader = "velkora-pin 1";
inline constexpr const char* kPinPrefix = "velkora-pin-";
inline constexpr const char* kLockName = ".velkora-evict.lock";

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

inline std::string WithSlash(const std::string& folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace Tilepipe::CacheFolder
