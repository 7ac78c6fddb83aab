// The tile URL path "/{z}/{x}/{y}.png".
#pragma once

#include <optional>
#include <string_view>

#include "TileKey.h"

namespace TileServer {

// The tile of a request path, or nullopt when the path is not of the form
// "/z/x/y.png" in plain decimal digits or names no tile of the world (zoom
// above 18, column or row outside 0 .. 2^z - 1).
std::optional<TTileKey> ParseTilePath(std::string_view path);

}  // namespace TileServer
