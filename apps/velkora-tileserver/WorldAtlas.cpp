// Loading the two scales of the world-atlas data.
#include "WorldAtlas.h"

#include <filesystem>

#include "CountryColors.h"
#include "Places.h"
#include "TopoJson.h"
#include "WaterMap.h"
#include "WorldMap.h"

namespace TileServer {
namespace {

// Builds the tile renderer from two topologies of different detail, and adds water and place names
// where their files exist. OptionalPaths derives the places of those extras from the atlas folder
// for both public functions, so the list from WorldAtlasFiles stays in step with what
// LoadWorldAtlas opens.
struct TAtlasPaths {
    std::filesystem::path Water, Places;
};

// Beside the atlas folder, as the source tree's data folder lays them out.
TAtlasPaths OptionalPaths(const std::string& folder) {
    // "data/world-atlas/" has an empty last component; without dropping it, the parent would be
    // the atlas folder itself and not "data".
    std::filesystem::path atlas = std::filesystem::path(folder).lexically_normal();
    if (atlas.filename().empty()) atlas = atlas.parent_path();  // "…/world-atlas/"
    const std::filesystem::path root = atlas.parent_path();
    return {root / "gshhg" / "water.bin", root / "places" / "places.tsv"};
}

}  // namespace

std::vector<std::string> WorldAtlasFiles(const std::string& folder) {
    // The two topologies are listed without a check, as they are required.
    std::vector<std::string> files = {folder + "/countries-50m.json", folder + "/countries-110m.json"};
    const TAtlasPaths optional = OptionalPaths(folder);
    if (std::filesystem::exists(optional.Water)) files.push_back(optional.Water.string());
    if (std::filesystem::exists(optional.Places)) files.push_back(optional.Places.string());
    return files;
}

std::unique_ptr<TTileRenderer> LoadWorldAtlas(const std::string& folder) {
    const TTileStyle style;
    const TTopology fine = LoadTopology(folder + "/countries-50m.json");
    const TTopology coarse = LoadTopology(folder + "/countries-110m.json");
    // Both maps look fills up by country key, so a country found in the coarse topology alone gets
    // fill 0.
    const auto fills = ColorCountries(fine, int(style.CountryFills.size()));
    auto renderer = std::make_unique<TTileRenderer>(BuildWorldMap(coarse, fills), BuildWorldMap(fine, fills),
                                                    kDetailZoom, style);
    const TAtlasPaths optional = OptionalPaths(folder);
    if (std::filesystem::exists(optional.Water)) renderer->SetWater(LoadWaterMap(optional.Water.string()));
    if (std::filesystem::exists(optional.Places)) renderer->SetPlaces(LoadPlaces(optional.Places.string()));
    return renderer;
}

}  // namespace TileServer
