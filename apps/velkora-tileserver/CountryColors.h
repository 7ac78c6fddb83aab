// Fill colours for countries, so that neighbours tell apart.
#pragma once

#include <map>
#include <string>

#include "TopoJson.h"

namespace TileServer {

// A fill index 0 .. count - 1 for each geometry of the object "countries",
// keyed by its name (or its id where it has no name). Countries that share an
// arc get different fills whenever `count` colours suffice for them; the most
// connected countries choose first. The result depends on the topology alone,
// so a coarser topology of the same countries can take it over by key.
std::map<std::string, int> ColorCountries(const TTopology& topology, int count);

}  // namespace TileServer
