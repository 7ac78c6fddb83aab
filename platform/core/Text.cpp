// Formatting, trimming and UTF-8 helpers.
#include <platform/core/Text.h>

#include <cstdio>

#include <platform/core/Exceptions.h>

namespace Platform {

namespace {

// Formats text from a pattern and typed arguments, and handles UTF-8 strings byte by byte.
// FormatArgs walks the pattern once, takes one argument per directive through NextArg, and reports
// every mismatch through BadFormat, which always throws. The other functions keep no state and
// never throw on malformed UTF-8: counting and cutting look only at which bytes are continuation
// bytes, while decoding puts U+FFFD in place of what it cannot read.
[[noreturn]] void BadFormat(std::string_view pattern, const char* why) {
    throw EConvertError("format '" + std::string(pattern) + "': " + why);
}

// Hands out the arguments strictly in order; next is the caller's counter and ends up as the
// number used.
const TFormatArg& NextArg(std::string_view pattern, const std::vector<TFormatArg>& args,
                          std::size_t& next) {
    if (next >= args.size()) BadFormat(pattern, "too few arguments");
    return args[next++];
}

}  // namespace

std::string FormatArgs(std::string_view pattern, const std::vector<TFormatArg>& args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= pattern.size()) BadFormat(pattern, "directive cut off at the end");
        if (pattern[i] == '%') {
            out += '%';
            continue;
        }
        // -1 means that no precision was given, which %f turns into 6 decimals; a bare point, as
        // in "%.f", gives 0.
        int precision = -1;
        if (pattern[i] == '.') {
            precision = 0;
            ++i;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
                precision = precision * 10 + (pattern[i] - '0');
                // Checked after each digit, so a long run of digits is refused before the int can
                // overflow: "%.51f" fails at its second digit.
                if (precision > 50) BadFormat(pattern, "precision too large");
                ++i;
            }
            if (i >= pattern.size()) BadFormat(pattern, "directive cut off at the end");
        }
        const char kind = pattern[i];
        const TFormatArg& arg = NextArg(pattern, args, next);
        char buffer[128];
        switch (kind) {
            case 's':
                if (const auto* s = std::get_if<std::string_view>(&arg)) {
                    out.append(*s);
                } else {
                    BadFormat(pattern, "%s expects a text argument");
                }
                break;
            case 'd':
            case 'x':
                // With %x a negative number shows its 64-bit two's complement, so -1 gives sixteen
                // f digits.
                if (const auto* n = std::get_if<std::int64_t>(&arg)) {
                    std::snprintf(buffer, sizeof buffer, kind == 'd' ? "%lld" : "%llx",
                                  static_cast<long long>(*n));
                    out += buffer;
                } else {
                    BadFormat(pattern, "%d and %x expect an integer argument");
                }
                break;
            case 'f': {
                // An integer argument is accepted too and widened, so "%.1f" with 3 gives "3.0".
                double v = 0;
                if (const auto* d = std::get_if<double>(&arg)) {
                    v = *d;
                } else if (const auto* n = std::get_if<std::int64_t>(&arg)) {
                    v = static_cast<double>(*n);
                } else {
                    BadFormat(pattern, "%f expects a number");
                }
                // printf rounds the exact binary value correctly, ties to even.
                std::snprintf(buffer, sizeof buffer, "%.*f", precision < 0 ? 6 : precision, v);
                out += buffer;
                break;
            }
            default:
                BadFormat(pattern, "unknown directive");
        }
    }
    // Surplus arguments are an error as well, so pattern and call must agree exactly.
    if (next != args.size()) BadFormat(pattern, "too many arguments");
    return out;
}

std::string Trim(std::string_view s) {
    // The range b..e excludes e. Comparing as unsigned matters: where char is signed, UTF-8 bytes
    // above 0x7F would be negative and be trimmed as blanks. A text of blanks only ends with b
    // equal to e and gives an empty string.
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return std::string(s.substr(b, e - b));
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Equal lengths also make b[i] valid for every index of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::size_t CodePointCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes have the form 10xxxxxx; any other byte starts a code point.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string CodePointPrefix(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            // Cuts just before the lead byte of code point n + 1, so no sequence is split: for
            // "aéb" and n = 2 it stops at b and returns three bytes. A shorter text comes back
            // whole.
            if (seen == n) return std::string(s.substr(0, i));
            ++seen;
        }
    }
    return std::string(s);
}

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes follow and supplies the top bits. E2 82
        // AC starts with 2, becomes 0x82 and then 0x20AC, the euro sign.
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
            out += U'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            // The bounds test comes first, so a sequence cut off by the end of the text is never
            // read past it.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            // Skips the lead byte only, so a valid character right after a broken sequence is
            // still decoded; a lone E2 82 gives two U+FFFD.
            ++i;
            continue;
        }
        out += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

}  // namespace Platform
