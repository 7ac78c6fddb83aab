// Text: the string type is UTF-8 std::string; formatting, trimming and
// code-point counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Platform {

// One argument of Format.
using TFormatArg = std::variant<std::int64_t, double, std::string_view>;

// Formats the pattern with the arguments. Understood: "%s" (text), "%d"
// (integer), "%f", "%.Nf" and "%.f" (a real with N or no decimals, rounded to
// nearest with halves to even), "%x", and "%%". A directive whose argument is
// missing or of the wrong kind raises EConvertError naming the pattern.
std::string FormatArgs(std::string_view pattern, const std::vector<TFormatArg>& args);

namespace detail {
template <class T>
TFormatArg ToFormatArg(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(v);
    } else {
        return std::string_view(v);
    }
}
}  // namespace detail

template <class... Args>
std::string Format(std::string_view pattern, const Args&... args) {
    return FormatArgs(pattern, {detail::ToFormatArg(args)...});
}

// Removes leading and trailing spaces and control characters (bytes up to
// and including 0x20); bytes of multi-byte UTF-8 sequences are above 0x7F and
// are never removed.
std::string Trim(std::string_view s);

// ASCII letters lowered, every other byte kept: for protocol tokens (schemes,
// host names, header names and directives), never for text shown to people.
std::string LowerAscii(std::string_view s);
// Equal but for the case of ASCII letters, as protocol tokens compare.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Number of code points of a UTF-8 text (continuation bytes not counted).
std::size_t CodePointCount(std::string_view s);
// The first n code points of a UTF-8 text.
std::string CodePointPrefix(std::string_view s, std::size_t n);

// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view s);

}  // namespace Platform
