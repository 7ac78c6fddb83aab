// Loading the two scales of the world-atlas data.
#include "WorldAtlas.h"

#include <filesystem>

#include "CountryColors.h"
#include "Places.h"
#include "TopoJson.h"
#include "WaterMap.h"
#include "WorldMap.h"

namespace TileServer {

std::unique_ptr<TTileRenderer> LoadWorldAtlas(const std::string& folder) {
    const TTileStyle style;
    const TTopology fine = LoadTopology(folder + "/countries-50m.json");
    const TTopology coarse = LoadTopology(folder + "/countries-110m.json");
    const auto fills = ColorCountries(fine, int(style.CountryFills.size()));
    auto renderer = std::make_unique<TTileRenderer>(BuildWorldMap(coarse, fills), BuildWorldMap(fine, fills),
                                                    kDetailZoom, style);
    std::filesystem::path atlas = std::filesystem::path(folder).lexically_normal();
    if (atlas.filename().empty()) atlas = atlas.parent_path();  // "…/world-atlas/"
    const std::filesystem::path root = atlas.parent_path();
    if (const auto water = root / "gshhg" / "water.bin"; std::filesystem::exists(water))
        renderer->SetWater(LoadWaterMap(water.string()));
    if (const auto places = root / "places" / "places.tsv"; std::filesystem::exists(places))
        renderer->SetPlaces(LoadPlaces(places.string()));
    return renderer;
}

}  // namespace TileServer
