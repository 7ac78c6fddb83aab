// A tile's zoom, column and row, rows counted from the north.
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
    friend bool operator==(const TTileKey&, const TTileKey&) = default;
    // "z/x/y", as in the tile's URL.
    std::string ToString() const { return std::to_string(Z) + "/" + std::to_string(X) + "/" + std::to_string(Y); }
};

struct TTileKeyHash {
    std::size_t operator()(const TTileKey& k) const noexcept {
        // Columns and rows stay below 2^18, so the three fit one 64-bit word.
        const std::uint64_t v = (std::uint64_t(std::uint32_t(k.Z)) << 40) ^
                                (std::uint64_t(std::uint32_t(k.X)) << 20) ^ std::uint64_t(std::uint32_t(k.Y));
        return std::hash<std::uint64_t>{}(v);
    }
};

}  // namespace TileServer
