// Fingerprinting the rendered data and reading conditional requests.
#include "TileVersion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <platform/core/Exceptions.h>
#include <tileosm/HttpCache.h>

namespace TileServer {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The opaque part of a tag, quotes included, for the weak comparison
// If-None-Match asks for.
std::string_view Opaque(std::string_view tag) {
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    return tag;
}

}  // namespace

TDataVersion ReadDataVersion(const std::vector<std::string>& files) {
    TDataVersion version;
    version.Hash = kFnvOffset;
    std::vector<char> buffer(1 << 16);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        struct stat st {};
        if (!in || ::stat(file.c_str(), &st) != 0) {
            throw Platform::EFOpenError("cannot read data file '" + file + "': " + std::strerror(errno));
        }
        version.Modified = std::max(version.Modified, st.st_mtime);
        while (in) {
            in.read(buffer.data(), std::streamsize(buffer.size()));
            const auto n = std::size_t(in.gcount());
            for (std::size_t i = 0; i < n; ++i) {
                version.Hash = (version.Hash ^ static_cast<unsigned char>(buffer[i])) * kFnvPrime;
            }
        }
        if (in.bad()) throw Platform::EReadError("cannot read data file '" + file + "'");
        // A boundary between files, so moving bytes from one to the next
        // changes the hash.
        version.Hash = (version.Hash ^ 0xFFu) * kFnvPrime;
    }
    return version;
}

std::string TileETag(const TDataVersion& version, const TTileKey& key) {
    char text[96];
    std::snprintf(text, sizeof text, "\"%016llx-%d-%d-%d-%d\"", static_cast<unsigned long long>(version.Hash),
                  key.Z, key.X, key.Y, key.Scale);
    return text;
}

bool NotModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
                 std::time_t modified, std::time_t now) {
    if (!Trim(ifNoneMatch).empty()) {
        // A list of tags, each W/ or not, quoted; a comma inside quotes is
        // part of its tag.
        std::size_t i = 0;
        while (i < ifNoneMatch.size()) {
            std::size_t end = i;
            bool quoted = false;
            while (end < ifNoneMatch.size() && (quoted || ifNoneMatch[end] != ',')) {
                if (ifNoneMatch[end] == '"') quoted = !quoted;
                ++end;
            }
            const std::string_view tag = Trim(ifNoneMatch.substr(i, end - i));
            if (tag == "*" || (!tag.empty() && Opaque(tag) == Opaque(etag))) return true;
            i = end + 1;
        }
        return false;
    }
    if (Trim(ifModifiedSince).empty()) return false;
    const auto since = Tileosm::ParseHttpDate(ifModifiedSince);
    // A date from the future is no date the client got from us.
    return since && *since <= now && modified <= *since;
}

}  // namespace TileServer
