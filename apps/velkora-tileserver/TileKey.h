// A tile's zoom, column and row, rows counted from the north, and the
// density it is drawn at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace TileServer {

struct TTileKey {
    int Z = 0;
    int X = 0;
    int Y = 0;
    // Device pixels per tile pixel: 1 for a 256-pixel tile, 2 for the same
    // tile drawn at 512 pixels for screens of twice the density.
    int Scale = 1;
    friend bool operator==(const TTileKey&, const TTileKey&) = default;
    // "z/x/y" or "z/x/y@2x", as in the tile's URL.
    std::string ToString() const {
        std::string text = std::to_string(Z) + "/" + std::to_string(X) + "/" + std::to_string(Y);
        if (Scale != 1) text.append("@").append(std::to_string(Scale)).append("x");
        return text;
    }
};

struct TTileKeyHash {
    std::size_t operator()(const TTileKey& k) const noexcept {
        // Columns and rows stay below 2^18, so the four fit one 64-bit word.
        const std::uint64_t v = (std::uint64_t(std::uint32_t(k.Scale)) << 48) ^
                                (std::uint64_t(std::uint32_t(k.Z)) << 40) ^
                                (std::uint64_t(std::uint32_t(k.X)) << 20) ^ std::uint64_t(std::uint32_t(k.Y));
        return std::hash<std::uint64_t>{}(v);
    }
};

}  // namespace TileServer
