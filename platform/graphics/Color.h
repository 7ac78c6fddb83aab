// Colours: TColor laid out as $00BBGGRR, the standard named colours, and the
// conversion to and from the bitmaps' BGRA8888 pixels.
#pragma once

#include <cstdint>

namespace Platform {

// A colour as $00BBGGRR: red in the low byte, blue in the third; the top
// byte is zero for every colour a drawing operation accepts.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

// What Pixels reads outside the bitmap: no colour can have this value.
inline constexpr TColor kInvalidColor = 0xFFFFFFFF;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr std::uint8_t GetRValue(TColor c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(TColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return std::uint8_t(c >> 16); }

// A BGRA8888 pixel read as a host (little-endian) 32-bit word: 0xAARRGGBB.
using TPixel = std::uint32_t;

inline constexpr TPixel kWhitePixel = 0xFFFFFFFF;

// The opaque pixel of a colour; the colour's top byte is ignored.
constexpr TPixel ColorToPixel(TColor c) {
    return 0xFF000000u | (TPixel(GetRValue(c)) << 16) | (TPixel(GetGValue(c)) << 8) | GetBValue(c);
}
// The colour of a pixel, its alpha dropped.
constexpr TColor PixelToColor(TPixel p) {
    return RGB(std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p));
}
constexpr std::uint8_t PixelAlpha(TPixel p) { return std::uint8_t(p >> 24); }

static_assert(ColorToPixel(0x0080FFFF) == 0xFFFFFF80u);
static_assert(PixelToColor(ColorToPixel(0x00123456)) == 0x00123456);

}  // namespace Platform
