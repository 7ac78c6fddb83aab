// Loading the two scales of the world-atlas data.
#include "WorldAtlas.h"

#include "CountryColors.h"
#include "TopoJson.h"
#include "WorldMap.h"

namespace TileServer {

std::unique_ptr<TTileRenderer> LoadWorldAtlas(const std::string& folder) {
    const TTileStyle style;
    const TTopology fine = LoadTopology(folder + "/countries-50m.json");
    const TTopology coarse = LoadTopology(folder + "/countries-110m.json");
    const auto fills = ColorCountries(fine, int(style.CountryFills.size()));
    return std::make_unique<TTileRenderer>(BuildWorldMap(coarse, fills), BuildWorldMap(fine, fills), kDetailZoom,
                                           style);
}

}  // namespace TileServer
