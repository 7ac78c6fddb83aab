// Reading a PNG file's declared size from its signature and IHDR chunk.
#include <platform/graphics/PngHeader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <platform/core/Files.h>

namespace Platform {

namespace {

// Signature (8), IHDR length (4) and type (4), width (4), height (4).
constexpr std::size_t kHeaderBytes = 24;
constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// A file opened for reading without waiting, kept only when it is a
// regular file; O_NONBLOCK does not change how a regular file reads.
class TReadOnlyFd {
public:
    TReadOnlyFd(const std::string& path, TPngLinks links)
        : fd_(::open(path.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == TPngLinks::Refuse ? O_NOFOLLOW : 0))) {
        if (fd_ >= 0 && (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode))) {
            ::close(fd_);
            fd_ = -1;
            notRegular_ = true;
        }
    }
    ~TReadOnlyFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TReadOnlyFd(const TReadOnlyFd&) = delete;
    TReadOnlyFd& operator=(const TReadOnlyFd&) = delete;
    int Get() const { return fd_; }
    bool NotRegular() const { return notRegular_; }
    std::uint64_t Length() const { return static_cast<std::uint64_t>(st_.st_size); }

private:
    int fd_;
    struct stat st_ {};
    bool notRegular_ = false;
};

}  // namespace

std::optional<TPngSize> PngSizeOf(const void* data, std::size_t size) {
    if (size < kHeaderBytes) return std::nullopt;
    const auto* p = static_cast<const unsigned char*>(data);
    if (std::memcmp(p, kSignature, sizeof kSignature) != 0) return std::nullopt;
    if (BigEndian32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return std::nullopt;
    return TPngSize{BigEndian32(p + 16), BigEndian32(p + 20)};
}

namespace {

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFully(int fd, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The declared size from the file's first bytes, which stay in header.
std::optional<TPngSize> ReadHeader(int fd, char (&header)[kHeaderBytes]) {
    if (ReadFully(fd, header, kHeaderBytes) != static_cast<ssize_t>(kHeaderBytes)) return std::nullopt;
    return PngSizeOf(header, kHeaderBytes);
}

}  // namespace

std::optional<TPngSize> ReadPngSize(std::string_view path) {
    const TReadOnlyFd file(NativePath(path), TPngLinks::Follow);
    if (file.Get() < 0) return std::nullopt;
    char header[kHeaderBytes];
    return ReadHeader(file.Get(), header);
}

TPngFileRead ReadPngFileOfSize(std::string_view path, std::uint32_t width, std::uint32_t height,
                               std::uint64_t maxBytes, std::string& bytes, TPngLinks links) {
    const TReadOnlyFd file(NativePath(path), links);
    if (file.NotRegular()) return TPngFileRead::NotRegular;
    if (file.Get() < 0) return TPngFileRead::Missing;
    if (file.Length() > maxBytes) return TPngFileRead::TooLarge;
    char header[kHeaderBytes];
    const std::optional<TPngSize> size = ReadHeader(file.Get(), header);
    if (!size) return TPngFileRead::NotPng;
    if (size->Width != width || size->Height != height) return TPngFileRead::WrongSize;
    bytes.assign(header, kHeaderBytes);
    // The length is a hint for the first read: a file that grows meanwhile
    // is read to its end all the same, up to the bound.
    std::size_t chunk = 65536;
    if (file.Length() > kHeaderBytes) chunk = std::size_t(file.Length()) - kHeaderBytes + 1;
    for (;;) {
        const std::size_t at = bytes.size();
        if (at > maxBytes) return TPngFileRead::TooLarge;
        chunk = std::size_t(std::min<std::uint64_t>(chunk, maxBytes + 1 - at));
        bytes.resize(at + chunk);
        const ssize_t n = ReadFully(file.Get(), bytes.data() + at, chunk);
        if (n < 0) return TPngFileRead::NotPng;
        bytes.resize(at + std::size_t(n));
        if (std::size_t(n) < chunk) return bytes.size() > maxBytes ? TPngFileRead::TooLarge : TPngFileRead::Read;
        chunk = 65536;
    }
}

}  // namespace Platform
