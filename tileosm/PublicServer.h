// The public OpenStreetMap tile servers, which ask more of their clients
// than other servers do: no bulk downloads, and their credit on the map.
#pragma once

#include <string>

namespace Tileosm {

// True for tile.openstreetmap.org and its subdomains (a.tile..., {s}.tile...),
// over http or https, as a base URL or a template.
bool IsPublicOsmServer(const std::string& url);

}  // namespace Tileosm
