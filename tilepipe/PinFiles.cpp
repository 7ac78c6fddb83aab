// Pin files: written whole and renamed, read back strictly.
#include <tilepipe/PinFiles.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include <platform/core/Exceptions.h>
#include <tilepipe/CacheFolder.h>

namespace Tilepipe {

using namespace CacheFolder;

namespace {

// Ten significant digits per coordinate, so regions that differ only beyond the tenth digit give
// the same text and share one pin. Even the longest numbers make about 107 characters, well inside
// the buffer.
std::string RegionText(const TRegion& r) {
    char text[160];
    std::snprintf(text, sizeof text, "bbox %.10g,%.10g,%.10g,%.10g\nzooms %d-%d\n", r.West, r.South, r.East,
                  r.North, r.MinZoom, r.MaxZoom);
    return text;
}

// Output past 511 characters is cut silently, so callers join the folder outside it and format
// only the short file name here.
std::string Printed(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

std::string PinRegion(const std::string& folder, const TRegion& region) {
    const std::string text = std::string(kPinHeader) + "\n" + RegionText(region);
    std::uint64_t hash = 1469598103934665603ull;
    // Only the region's text is hashed, not the header. A change to that text's format or to these
    // constants renames every pin, and pinning an old region again would then leave a second file.
    for (const unsigned char c : RegionText(region)) hash = (hash ^ c) * 1099511628211ull;
    const std::string dir = WithSlash(folder);
    const std::string path = dir + Printed("%s%016llx.txt", kPinPrefix, (unsigned long long)hash);
    // The process id keeps two processes apart, and the ending is not ".txt", so ReadPins skips a
    // half-written file.
    const std::string part = dir + Printed(".pin.%d.part", static_cast<int>(::getpid()));
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open or write leaves the stream in a failed state, so this one test after the
        // flush covers them all. The block then closes the file before the rename.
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
    // A folder that cannot be opened reads as one without pins; nothing is raised.
    if (!d) return regions;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name.rfind(kPinPrefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
        // Without waiting (a pipe under a pin's name would hold the open, and
        // the eviction with it, for ever) and never through a link.
        TFd in(::openat(::dirfd(d.get()), e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // The check is made on the open descriptor, so it holds for the very file that is read
        // below.
        if (in.Fd < 0 || ::fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A pin file is a few dozen bytes: anything far larger is not ours.
        std::string body(512, '\0');
        ssize_t got = 0;
        // A read may return less than asked, so it goes on until the end of the file, an error or
        // a full buffer.
        while (got < ssize_t(body.size())) {
            const ssize_t n = ::read(in.Fd, body.data() + got, body.size() - std::size_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        body.resize(std::size_t(got));
        std::istringstream lines(body);
        std::string header, bbox, zooms, rest;
        if (!std::getline(lines, header) || header != kPinHeader) continue;
        if (!std::getline(lines, bbox) || bbox.rfind("bbox ", 0) != 0) continue;
        if (!std::getline(lines, zooms) || zooms.rfind("zooms ", 0) != 0) continue;
        // The newline after the zooms leaves nothing more to get, so a whole pin passes; text on a
        // fourth line rejects it.
        if (std::getline(lines, rest) && !rest.empty()) continue;
        TRegion r;
        // The order matters: ReadBoxText fills r before BoxProblem judges it. The offsets 5 and 6
        // skip "bbox " and "zooms ".
        if (ReadBoxText(std::string_view(bbox).substr(5), r) && BoxProblem(r).empty() &&
            ReadZoomText(std::string_view(zooms).substr(6), r)) {
            regions.push_back(r);
        }
    }
    return regions;
}

}  // namespace Tilepipe
