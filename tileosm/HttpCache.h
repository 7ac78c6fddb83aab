// What HTTP says about keeping a tile: dates, Retry-After, max-age, ETags,
// and the small file beside each cached tile that remembers it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace Tileosm {

// @option kDefaultExpiryFloor = 7 days: how long a stored tile counts as
// fresh when its server says nothing about it (no max-age, no Expires), so
// that such a server is not asked again at every start. What a server says
// holds, shorter or longer.
inline constexpr std::chrono::seconds kDefaultExpiryFloor{7 * 24 * 3600};

// An HTTP date in the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT"),
// the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") or asctime's
// ("Sun Nov  6 08:49:37 1994"), as seconds since the epoch; nullopt for
// anything else (out-of-range fields included).
std::optional<std::time_t> ParseHttpDate(std::string_view text);
// IMF-fixdate of t, in GMT.
std::string FormatHttpDate(std::time_t t);

// Retry-After as a wait from now: a count of seconds (digits only) or an
// HTTP date (a date in the past gives 0). nullopt for anything else, so an
// unreadable header falls back to the default wait.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view text, std::time_t now);

// What a Cache-Control value says to a cache of one user (s-maxage, for
// shared caches, is not read). Directives are compared without case.
struct TCacheDirectives {
    // max-age; nullopt when absent or unreadable. no-cache gives 0.
    std::optional<std::chrono::seconds> MaxAge;
    // The answer is not to be kept at all: shown, never stored.
    bool NoStore = false;
    // Once stale (no-cache: at once), it is revalidated before it is shown
    // again, not shown while a revalidation runs behind it.
    bool MustRevalidate = false;
};
TCacheDirectives ParseCacheControl(std::string_view cacheControl);
// ParseCacheControl(cacheControl).MaxAge.
std::optional<std::chrono::seconds> ParseMaxAge(std::string_view cacheControl);

// An entity tag as a header may carry it: "\"abc\"" or "W/\"abc\"", at most
// 256 printable ASCII characters, no quote inside. Others are not stored.
bool IsValidETag(std::string_view tag);

// When a tile fetched at now stops being fresh: now + max-age (no-cache
// counts as 0), else the Expires date (one that cannot be read, such as
// "0", is already past: now), and only when the server sent neither, now +
// fallback.
std::time_t ExpiryOf(std::string_view cacheControl, std::string_view expires, std::time_t now,
                     std::chrono::seconds fallback);

// What is kept beside a cached tile to revalidate it.
struct TTileMeta {
    std::string ETag;          // empty when the server sent none (or a bad one)
    std::string LastModified;  // an HTTP date as sent, or empty
    std::time_t Expires = 0;   // seconds since the epoch
    // must-revalidate or no-cache: once stale, asked before it is shown.
    bool MustRevalidate = false;
};

// The record is kept in an extended attribute of the tile file itself
// ("user.velkora.tile"), not in a file beside it: the cache folder keeps
// holding tile files only, under their names of old; a download sets it on
// the unfinished file, so tile and record land together by one rename; and
// every read or write of it is one system call, atomic for other processes
// sharing the folder. Where the file system keeps no such attributes, a
// tile has no record and its age counts from the file's time.

// The record of a tile file; nullopt when there is none or it is not in the
// form WriteTileMeta writes (a damaged one counts as absent).
std::optional<TTileMeta> ReadTileMeta(const std::string& tilePath);
// Sets the record; false when the file is missing, is a symbolic link or
// no regular file (nothing is then written anywhere), or its file system
// keeps no extended attributes. A link's record is never read either.
bool WriteTileMeta(const std::string& tilePath, const TTileMeta& meta);

}  // namespace Tileosm
