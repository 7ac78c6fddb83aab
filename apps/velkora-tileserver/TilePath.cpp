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
    if (!Number(path, '/', key.Z) || !Number(path, '/', key.X)) return std::nullopt;
    std::string_view suffix = ".png";
    if (path.find('@') != std::string_view::npos) {
        suffix = "@2x.png";
        key.Scale = 2;
    }
    if (!path.ends_with(suffix)) return std::nullopt;
    // Leaves the row and the first character of its suffix, where it stops.
    path.remove_suffix(suffix.size() - 1);
    if (!Number(path, suffix.front(), key.Y) || !path.empty()) return std::nullopt;
    if (!Tileosm::CheckTile(key.Z, key.X, key.Y)) return std::nullopt;
    return key;
}

}  // namespace TileServer
