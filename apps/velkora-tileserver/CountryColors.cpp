// Greedy colouring of the countries' neighbourhood graph.
#include "CountryColors.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

namespace TileServer {

// Links countries that share an arc, then gives each one the colour its already coloured
// neighbours use least, starting with the countries that have the most neighbours. Arc references
// fill the list of users per arc, those lists fill the neighbour sets, and the sets decide both
// order and fill. A missing object or a count below 1 gives an empty map.
std::map<std::string, int> ColorCountries(const TTopology& topology, int count) {
    std::map<std::string, int> fills;
    const auto it = topology.Objects.find("countries");
    if (it == topology.Objects.end() || count <= 0) return fills;
    const std::vector<TTopoGeometry>& countries = it->second;

    std::vector<std::vector<std::size_t>> users(topology.Arcs.size());
    for (std::size_t c = 0; c < countries.size(); ++c) {
        for (const auto& polygon : countries[c].Polygons) {
            for (const TArcRing& ring : polygon) {
                // A negative reference is the arc walked backwards, stored as its complement: -1
                // means arc 0, -3 means arc 2.
                for (const int ref : ring) users[static_cast<std::size_t>(ref < 0 ? ~ref : ref)].push_back(c);
            }
        }
    }
    std::vector<std::set<std::size_t>> neighbours(countries.size());
    for (const auto& list : users) {
        for (const std::size_t a : list) {
            for (const std::size_t b : list) {
                if (a != b) neighbours[a].insert(b);
            }
        }
    }

    std::vector<std::size_t> order(countries.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return neighbours[a].size() > neighbours[b].size();
    });
    std::vector<int> fill(countries.size(), -1);
    for (const std::size_t c : order) {
        // Fewest neighbours of each colour; the first colour with none wins.
        std::vector<int> taken(static_cast<std::size_t>(count), 0);
        for (const std::size_t n : neighbours[c]) {
            // Neighbours still at -1 come later in the order and will see this choice instead.
            if (fill[n] >= 0) ++taken[static_cast<std::size_t>(fill[n])];
        }
        fill[c] = static_cast<int>(std::min_element(taken.begin(), taken.end()) - taken.begin());
        const TTopoGeometry& g = countries[c];
        // emplace keeps the first entry under a repeated key.
        fills.emplace(g.Name.empty() ? g.Id : g.Name, fill[c]);
    }
    return fills;
}

}  // namespace TileServer
