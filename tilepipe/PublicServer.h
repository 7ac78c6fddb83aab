// The public OpenStreetMap tile servers, which ask more of their clients
// than other servers do: no bulk downloads, and their credit on the map.
#pragma once

#include <string>

namespace Tilepipe {

// True when any host the source can send a request to is
// tile.openstreetmap.org or one of its subdomains: a base URL or a template
// (every name its {s} or {s:one,two} lists can take), over http or https,
// with the host decoded and normalised as the client reaches it (case,
// percent escapes, trailing dots, port, user). An mbtiles: source or a
// look-alike (tile.openstreetmap.org.example.net) is not.
bool IsPublicOsmServer(const std::string& siteOSM);

}  // namespace Tilepipe
