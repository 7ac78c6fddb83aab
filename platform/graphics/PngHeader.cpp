// Reading a PNG file's declared size from its signature and IHDR chunk.
#include <platform/graphics/PngHeader.h>

#include <fcntl.h>
#include <unistd.h>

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

class TReadOnlyFd {
public:
    explicit TReadOnlyFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TReadOnlyFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TReadOnlyFd(const TReadOnlyFd&) = delete;
    TReadOnlyFd& operator=(const TReadOnlyFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<TPngSize> PngSizeOf(const void* data, std::size_t size) {
    if (size < kHeaderBytes) return std::nullopt;
    const auto* p = static_cast<const unsigned char*>(data);
    if (std::memcmp(p, kSignature, sizeof kSignature) != 0) return std::nullopt;
    if (BigEndian32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return std::nullopt;
    return TPngSize{BigEndian32(p + 16), BigEndian32(p + 20)};
}

std::optional<TPngSize> ReadPngSize(std::string_view path) {
    const TReadOnlyFd file(NativePath(path));
    if (file.Get() < 0) return std::nullopt;
    unsigned char header[kHeaderBytes];
    std::size_t got = 0;
    while (got < kHeaderBytes) {
        const ssize_t n = ::read(file.Get(), header + got, kHeaderBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return PngSizeOf(header, got);
}

}  // namespace Platform
