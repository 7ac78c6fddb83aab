// Parsing and checking a tile's URL path.
#include "TilePath.h"

#include <tileosm/Tileosm.h>

namespace TileServer {
namespace {

// Reads decimal digits up to `stop`; more than nine digits is no tile.
bool Number(std::string_view& rest, char stop, int& value) {
    std::size_t n = 0;
    value = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
        if (n == 9) return false;
        value = value * 10 + (rest[n] - '0');
        ++n;
    }
    if (n == 0 || n >= rest.size() || rest[n] != stop) return false;
    rest.remove_prefix(n + 1);
    return true;
}

}  // namespace

std::optional<TTileKey> ParseTilePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    path.remove_prefix(1);
    TTileKey key;
    if (!Number(path, '/', key.Z) || !Number(path, '/', key.X) || !Number(path, '.', key.Y)) return std::nullopt;
    if (path != "png") return std::nullopt;
    if (!Tileosm::CheckTile(key.Z, key.X, key.Y)) return std::nullopt;
    return key;
}

}  // namespace TileServer
