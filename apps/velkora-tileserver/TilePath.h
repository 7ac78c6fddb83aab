// The tile URL paths "/{z}/{x}/{y}.png" and "/{z}/{x}/{y}@2x.png".
#pragma once

#include <optional>
#include <string_view>

#include "TileKey.h"

namespace TileServer {

// The tile of a request path, or nullopt when the path is not of the form
// "/z/x/y.png" or "/z/x/y@2x.png" (Scale 2) in plain decimal digits, or
// names no tile of the world (zoom above 18, column or row outside
// 0 .. 2^z - 1). Other densities ("@1x", "@3x", "@2X") are no tile.
std::optional<TTileKey> ParseTilePath(std::string_view path);

}  // namespace TileServer
