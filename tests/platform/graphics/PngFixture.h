// Test PNG files written with libpng from known pixels, and byte patching.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Fixture {

struct TRgba {
    std::uint8_t R, G, B, A;
    friend bool operator==(const TRgba&, const TRgba&) = default;
};

// One way to store an image: PNG colour type (0 gray, 2 RGB, 3 palette,
// 4 gray+alpha, 6 RGBA), bit depth, tRNS, Adam7.
struct TPngKind {
    const char* Name;
    int ColorType;
    int BitDepth;
    bool Trns;
    bool Interlaced;
};

// A width × height image in that kind, and the RGBA every correct decoder
// must give for it. Samples are chosen per kind so that they are exact in
// it; 16-bit samples carry a low byte that a decoder must drop.
struct TPngFile {
    std::string Bytes;
    std::vector<TRgba> Expected;
};
TPngFile MakePng(const TPngKind& kind, int width, int height);

// An RGBA8 PNG of the given pixels, rows top down.
std::string WriteRgbaPng(const std::vector<TRgba>& pixels, int width, int height);

// Rewrites the CRC of the chunk whose type starts at `typeOffset`.
void FixChunkCrc(std::string& png, std::size_t typeOffset);
// Offset of the first chunk type equal to `type` ("IDAT"), or npos.
std::size_t FindChunk(const std::string& png, const char* type);

}  // namespace Fixture
