// The readers' common pieces.
#include "GeoFileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Overlays {

namespace {

std::string Compose(const std::string& file, int line, const std::string& what) {
    if (line <= 0) return file + ": " + what;
    return file + " line " + std::to_string(line) + ": " + what;
}

}  // namespace

EGeoFileError::EGeoFileError(const std::string& file, int line, const std::string& what)
    : Platform::Exception(Compose(file, line, what)), file_(file), line_(line) {}

namespace Detail {

TFilePtr OpenInputFile(const std::string& path) {
    // Non-blocking: opening a pipe for reading waits for a writer, which
    // may never come; what it opened is looked at before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EGeoFileError(path, 0, std::string("cannot open: ") + std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw EGeoFileError(path, 0, std::string("cannot read: ") + std::strerror(err));
    }
    // A folder opens on Linux but reads nothing; a pipe may never end.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) throw EGeoFileError(path, 0, "is a folder, not a file");
        throw EGeoFileError(path, 0, "is not a regular file (a device, a pipe or a socket)");
    }
    TFilePtr f(::fdopen(fd, "rb"));
    if (!f) {
        const int err = errno;
        ::close(fd);
        throw EGeoFileError(path, 0, std::string("cannot open: ") + std::strerror(err));
    }
    return f;
}

void CutText(std::string& text, std::size_t max) {
    if (text.size() <= max) return;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

TFilePtr OpenInputText(std::string_view text, const std::string& name) {
    // A read-only memory stream never writes into the buffer it is given;
    // an empty view may have no buffer at all, which fmemopen would refuse.
    static char none = 0;
    char* buffer = text.empty() ? &none : const_cast<char*>(text.data());
    TFilePtr f(::fmemopen(buffer, text.size(), "rb"));
    if (!f) throw EGeoFileError(name, 0, std::string("cannot read: ") + std::strerror(errno));
    return f;
}

std::string Excerpt(std::string_view text) {
    if (text.size() <= kQuoteBytes) return std::string(text);
    std::size_t cut = kQuoteBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    // XML Schema decimals may carry a leading '+', which from_chars refuses.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace Detail

}  // namespace Overlays
