// Pin files: written whole and renamed, read back strictly.
#include <tilepipe/PinFiles.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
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

// "W,S,E,N" as RegionText writes it, and a box BoxProblem takes.
bool ReadBox(std::string_view text, TRegion& r) {
    double v[4] = {};
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t comma = k < 3 ? text.find(',', start) : text.size();
        if (comma == std::string_view::npos || !ParseNumber(text.substr(start, comma - start), v[k])) return false;
        start = comma + 1;
    }
    r.West = v[0];
    r.South = v[1];
    r.East = v[2];
    r.North = v[3];
    return BoxProblem(r).empty();
}

// "FROM-TO" or "Z" within 0..kMaxRegionZoom.
bool ReadZooms(std::string_view text, TRegion& r) {
    const auto dash = text.find('-');
    int a = 0, b = 0;
    const bool ok = dash == std::string_view::npos
                        ? ParseInt(text, a) && (b = a, true)
                        : ParseInt(text.substr(0, dash), a) && ParseInt(text.substr(dash + 1), b);
    if (!ok || a < 0 || b > kMaxRegionZoom || a > b) return false;
    r.MinZoom = a;
    r.MaxZoom = b;
    return true;
}

}  // namespace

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
        // Without waiting (a pipe under a pin's name would hold the open, and
        // the eviction with it, for ever) and never through a link.
        TFd in(::openat(::dirfd(d.get()), e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (in.Fd < 0 || ::fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A pin file is a few dozen bytes: anything far larger is not ours.
        std::string body(512, '\0');
        ssize_t got = 0;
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
        if (std::getline(lines, rest) && !rest.empty()) continue;
        TRegion r;
        if (ReadBox(std::string_view(bbox).substr(5), r) && ReadZooms(std::string_view(zooms).substr(6), r)) {
            regions.push_back(r);
        }
    }
    return regions;
}

}  // namespace Tilepipe
