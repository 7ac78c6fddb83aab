// HTTP dates, caching headers and the tile sidecar files.
#include <tileosm/HttpCache.h>
#include <platform/core/Text.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace Tileosm {

namespace {

// Turns HTTP caching headers into times, and keeps what is needed to revalidate a tile in an
// extended attribute of the tile's own file. Header text is read by small cursor helpers that
// consume a piece at s[i...] or fail; ParseHttpDate chains them and Make has the last word on
// ranges. ExpiryOf builds on the max-age and date parsers. ReadTileMeta and WriteTileMeta pass
// validators through the same IsValidETag and ParseHttpDate, so neither side trusts the other.
// Nothing but constants is shared between calls.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by tm_wday, which counts from Sunday as 0, so the order matters. Fixed English names
// keep the output independent of the process's locale.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Reads exactly n digits at s[i...]; advances i.
bool Digits(std::string_view s, std::size_t& i, std::size_t n, int& out) {
    // The length is checked before any s[i + k] is read, and out and i change only after the last
    // digit has passed, so a failure leaves both as they were.
    if (i + n > s.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
}

// substr throws when i is past the end, so i must never exceed s.size(). The helpers keep to that
// by advancing only over text that matched; a tail shorter than word simply compares unequal.
bool Literal(std::string_view s, std::size_t& i, std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

// Gives the month from 0, as std::tm wants it: "Nov" becomes 10. The comparison is case-sensitive.
bool Month(std::string_view s, std::size_t& i, int& month) {
    for (int m = 0; m < 12; ++m) {
        if (s.substr(i, 3) == kMonths[std::size_t(m)]) {
            month = m;
            i += 3;
            return true;
        }
    }
    return false;
}

// A failure halfway leaves i and the earlier fields already moved, so a caller must give up on the
// text rather than try another form from the same i.
bool Clock(std::string_view s, std::size_t& i, int& h, int& m, int& sec) {
    return Digits(s, i, 2, h) && Literal(s, i, ":") && Digits(s, i, 2, m) && Literal(s, i, ":") &&
           Digits(s, i, 2, sec);
}

std::optional<std::time_t> Make(int year, int month, int day, int h, int m, int sec) {
    // Hours, minutes and seconds need no lower bound because Digits reads no sign. A 60th second
    // passes for leap seconds, and timegm carries it: 08:49:60 becomes 08:50:00.
    if (year < 1970 || year > 9999 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = sec;
    // timegm reads the fields as UTC whatever the local time zone is, and writes the normalised
    // fields back into tm, which the next check relies on.
    const std::time_t t = ::timegm(&tm);
    // timegm normalises 31 Feb into March: such a date was never sent.
    if (tm.tm_mday != day || tm.tm_mon != month) return std::nullopt;
    return t;
}

std::string_view Trim(std::string_view v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
}

}  // namespace

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    const std::string_view s = Trim(text);
    if (s.size() > 64) return std::nullopt;
    int day = 0, month = 0, year = 0, h = 0, m = 0, sec = 0;
    std::size_t i = 0;
    // The place of the first comma alone picks the form: after three letters, after a longer
    // weekday name, or none at all. The weekday itself is skipped, not compared with the date.
    const auto comma = s.find(',');
    if (comma == 3) {
        // Sun, 06 Nov 1994 08:49:37 GMT
        i = 4;
        if (Literal(s, i, " ") && Digits(s, i, 2, day) && Literal(s, i, " ") && Month(s, i, month) &&
            Literal(s, i, " ") && Digits(s, i, 4, year) && Literal(s, i, " ") && Clock(s, i, h, m, sec) &&
            Literal(s, i, " GMT") && i == s.size()) {
            return Make(year, month, day, h, m, sec);
        }
        return std::nullopt;
    }
    if (comma != std::string_view::npos) {
        // Sunday, 06-Nov-94 08:49:37 GMT
        i = comma + 1;
        int yy = 0;
        if (Literal(s, i, " ") && Digits(s, i, 2, day) && Literal(s, i, "-") && Month(s, i, month) &&
            Literal(s, i, "-") && Digits(s, i, 2, yy) && Literal(s, i, " ") && Clock(s, i, h, m, sec) &&
            Literal(s, i, " GMT") && i == s.size()) {
            // The two-digit year turns at 70, the earliest year Make accepts: 94 gives 1994, 70
            // gives 1970 and 37 gives 2037.
            return Make(yy < 70 ? 2000 + yy : 1900 + yy, month, day, h, m, sec);
        }
        return std::nullopt;
    }
    // Sun Nov  6 08:49:37 1994
    if (s.size() != 24) return std::nullopt;
    // Skips the weekday and its space. The fixed length of 24 also keeps the read of s[i] below,
    // at index 8, inside the text.
    i = 4;
    if (!Month(s, i, month) || !Literal(s, i, " ")) return std::nullopt;
    // A day below ten is padded with a space, not a zero, so " 6" is one space and one digit.
    if (s[i] == ' ') {
        ++i;
        if (!Digits(s, i, 1, day)) return std::nullopt;
    } else if (!Digits(s, i, 2, day)) {
        return std::nullopt;
    }
    if (Literal(s, i, " ") && Clock(s, i, h, m, sec) && Literal(s, i, " ") && Digits(s, i, 4, year) &&
        i == s.size()) {
        return Make(year, month, day, h, m, sec);
    }
    return std::nullopt;
}

std::string FormatHttpDate(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buffer[40];
    // A four-digit year makes 29 characters, which fit the buffer with their terminator: 784111777
    // gives "Sun, 06 Nov 1994 08:49:37 GMT".
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[std::size_t(tm.tm_wday)], tm.tm_mday, kMonths[std::size_t(tm.tm_mon)],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view text, std::time_t now) {
    const std::string_view s = Trim(text);
    if (s.empty()) return std::nullopt;
    // all_of is true for an empty range, so the empty text must be gone by here. A signed count
    // such as "-5" is no digit string and then fails as a date too.
    if (std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Nine digits are some thirty years: longer ones cannot overflow.
        if (s.size() > 9) return std::chrono::seconds(999999999);
        return std::chrono::seconds(std::stol(std::string(s)));
    }
    const auto date = ParseHttpDate(s);
    if (!date) return std::nullopt;
    return std::chrono::seconds(*date > now ? *date - now : 0);
}

std::optional<std::chrono::seconds> ParseMaxAge(std::string_view cacheControl) {
    return ParseCacheControl(cacheControl).MaxAge;
}

TCacheDirectives ParseCacheControl(std::string_view cacheControl) {
    TCacheDirectives result;
    bool noCache = false;
    std::size_t i = 0;
    // After the last item i becomes size + 1, which ends the loop before substr could throw. An
    // empty header makes one pass with an empty item.
    while (i <= cacheControl.size()) {
        auto end = cacheControl.find(',', i);
        if (end == std::string_view::npos) end = cacheControl.size();
        std::string item(Trim(cacheControl.substr(i, end - i)));
        item = Platform::LowerAscii(item);
        i = end + 1;
        // no-cache="Set-Cookie" names fields only; for a tile it is no-cache.
        if (item == "no-cache" || item.rfind("no-cache=", 0) == 0) noCache = true;
        if (item == "no-store") result.NoStore = true;
        if (item == "must-revalidate" || item == "proxy-revalidate") result.MustRevalidate = true;
        if (item.rfind("max-age=", 0) == 0) {
            const std::string value = item.substr(8);
            // An unreadable value leaves an earlier max-age standing, and the last readable one
            // wins. Nine digits at most keep stol from throwing.
            if (value.empty() || value.size() > 9 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            result.MaxAge = std::chrono::seconds(std::stol(value));
        }
    }
    // Applied after the loop so that the order of directives does not matter: "no-cache,
    // max-age=60" and "max-age=60, no-cache" both give 0.
    if (noCache) {
        result.MaxAge = std::chrono::seconds(0);
        result.MustRevalidate = true;
    }
    return result;
}

bool IsValidETag(std::string_view tag) {
    if (tag.size() > 256) return false;
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    // The size test keeps a lone quote from serving as both the opening and the closing one; the
    // empty tag "" passes.
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return false;
    for (std::size_t k = 1; k + 1 < tag.size(); ++k) {
        const char c = tag[k];
        if (c < '!' || c > '~' || c == '"') return false;
    }
    return true;
}

std::time_t ExpiryOf(std::string_view cacheControl, std::string_view expires, std::time_t now,
                     std::chrono::seconds fallback) {
    // max-age wins over Expires even when it ends sooner: fetched at 1000 with max-age=60, the
    // tile expires at 1060 whatever Expires says.
    if (const auto age = ParseMaxAge(cacheControl)) return now + static_cast<std::time_t>(age->count());
    if (!Trim(expires).empty()) {
        const auto date = ParseHttpDate(expires);
        return date ? std::max(*date, now) : now;
    }
    return now + static_cast<std::time_t>(fallback.count());
}

namespace {

// Linux lets ordinary processes set attributes in the "user." namespace. Under another name, the
// records already set would no longer be found.
constexpr const char* kMetaAttribute = "user.velkora.tile";

}  // namespace

// The record is five lines: a first one naming the format, then "etag ...",
// "last-modified ...", "expires N", "revalidate 0|1"; a missing or changed
// line among the first four makes the whole record count as absent, the
// last came later and may be missing.
std::optional<TTileMeta> ReadTileMeta(const std::string& tilePath) {
    char buffer[1024];
    // A link's own attributes: a record is never read through one.
    const ssize_t n = ::lgetxattr(tilePath.c_str(), kMetaAttribute, buffer, sizeof buffer);
    // A record longer than the buffer makes the call fail rather than return a part, so it counts
    // as absent too.
    if (n <= 0) return std::nullopt;
    const std::string text(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(text);
    std::string first, etag, modified, expires;
    if (!std::getline(lines, first) || first != "velkora-tile-meta 1") return std::nullopt;
    if (!std::getline(lines, etag) || etag.rfind("etag ", 0) != 0) return std::nullopt;
    if (!std::getline(lines, modified) || modified.rfind("last-modified ", 0) != 0) return std::nullopt;
    if (!std::getline(lines, expires) || expires.rfind("expires ", 0) != 0) return std::nullopt;
    // A fifth line came later; a record without it asks for no revalidation.
    std::string revalidate;
    const bool mustRevalidate = std::getline(lines, revalidate) && revalidate == "revalidate 1";
    TTileMeta meta;
    meta.MustRevalidate = mustRevalidate;
    // The offsets 5, 14 and 8 are the lengths of the prefixes checked above, their spaces
    // included.
    meta.ETag = etag.substr(5);
    meta.LastModified = modified.substr(14);
    const std::string seconds = expires.substr(8);
    // Twelve digits cannot overflow stoll and still hold the latest date ParseHttpDate gives,
    // 253402300799 at the end of 9999.
    if (seconds.empty() || seconds.size() > 12 ||
        !std::all_of(seconds.begin(), seconds.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    meta.Expires = static_cast<std::time_t>(std::stoll(seconds));
    // What goes back into a request header must be what IsValidETag and
    // ParseHttpDate accept: a record set by another program cannot inject one.
    if (!meta.ETag.empty() && !IsValidETag(meta.ETag)) meta.ETag.clear();
    if (!meta.LastModified.empty() && !ParseHttpDate(meta.LastModified)) meta.LastModified.clear();
    return meta;
}

bool WriteTileMeta(const std::string& tilePath, const TTileMeta& meta) {
    // A refused validator leaves its line in place with nothing after the prefix, because
    // ReadTileMeta finds the lines by their order.
    const std::string etag = IsValidETag(meta.ETag) ? meta.ETag : std::string();
    const std::string modified = ParseHttpDate(meta.LastModified) ? meta.LastModified : std::string();
    const std::string text = "velkora-tile-meta 1\netag " + etag + "\nlast-modified " + modified +
                             "\nexpires " + std::to_string(static_cast<long long>(meta.Expires)) +
                             "\nrevalidate " + (meta.MustRevalidate ? "1" : "0") + "\n";
    // On the file opened, and only on a regular file that is no link: a link
    // named like a tile would carry the record to a file outside the cache.
    const int fd = ::open(tilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The file is checked through the same descriptor that is written, so a rename in between
    // cannot swap it. Flags of 0 create the attribute or replace it.
    const bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         ::fsetxattr(fd, kMetaAttribute, text.data(), text.size(), 0) == 0;
    ::close(fd);
    return written;
}

}  // namespace Tileosm
