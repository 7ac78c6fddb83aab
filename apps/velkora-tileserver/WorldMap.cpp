// Projecting a topology's shapes and arcs to normalised Mercator.
#include "WorldMap.h"

#include <algorithm>
#include <cmath>

#include <tileosm/Tileosm.h>

namespace TileServer {

// Turns a topology's longitudes and latitudes into Mercator shapes and lines with bounding boxes.
// BuildWorldMap runs each ring through Unwrap, CloseAroundPole and Project in that order, and
// sorts arcs into coasts and borders by how often land and countries use them. The boxes grow from
// an empty state as points are added.
void TWorldBox::Add(const TWorldPoint& p) {
    MinX = std::min(MinX, p.X);
    MinY = std::min(MinY, p.Y);
    MaxX = std::max(MaxX, p.X);
    MaxY = std::max(MaxY, p.Y);
}

void TWorldBox::Add(const TWorldBox& b) {
    // An empty box has infinite bounds the wrong way round, so adding one changes nothing.
    MinX = std::min(MinX, b.MinX);
    MinY = std::min(MinY, b.MinY);
    MaxX = std::max(MaxX, b.MaxX);
    MaxY = std::max(MaxY, b.MaxY);
}

TWorldPoint Project(const TLonLat& p) {
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(std::clamp(p.Lat, -89.9, 89.9), p.Lon, mx, my);
    const double side = 2 * Tileosm::kOriginShift;
    // Metres run from -kOriginShift to +kOriginShift and grow northwards, hence the flipped Y.
    // Longitude 0 on the equator gives (0.5, 0.5), longitude 190 an X of about 1.028.
    return {(mx + Tileosm::kOriginShift) / side, (Tileosm::kOriginShift - my) / side};
}

namespace {

// Each longitude moved by whole turns to lie within 180° of the one before.
void Unwrap(std::vector<TLonLat>& points) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The one before has already been moved, so shifts carry along: 179, -179, -178 become
        // 179, 181, 182.
        const double previous = points[i - 1].Lon;
        while (points[i].Lon - previous > 180) points[i].Lon -= 360;
        while (points[i].Lon - previous < -180) points[i].Lon += 360;
    }
}

// A ring that went once round the world comes back by way of its pole.
void CloseAroundPole(std::vector<TLonLat>& ring) {
    // Needs unwrapped longitudes: an ordinary ring then ends where it began, one round the world
    // about 360° away.
    if (ring.size() < 2 || std::abs(ring.back().Lon - ring.front().Lon) < 180) return;
    double latitudes = 0;
    for (const TLonLat& p : ring) latitudes += p.Lat;
    const double pole = latitudes < 0 ? -90 : 90;
    const double firstLon = ring.front().Lon;
    // A ring from 0 to 360 near latitude -70 gains (360, -90) and (0, -90), so its closing edge
    // runs along the pole and not across the map.
    ring.push_back({ring.back().Lon, pole});
    ring.push_back({firstLon, pole});
}

std::vector<TWorldShape> Shapes(const TTopology& topology, const std::vector<TTopoGeometry>& geometries,
                                const std::map<std::string, int>& fills) {
    std::vector<TWorldShape> shapes;
    for (const TTopoGeometry& g : geometries) {
        TWorldShape& shape = shapes.emplace_back();
        shape.Key = g.Name.empty() ? g.Id : g.Name;
        if (const auto it = fills.find(shape.Key); it != fills.end()) shape.Fill = it->second;
        for (const auto& polygon : g.Polygons) {
            for (const TArcRing& arcs : polygon) {
                TWorldRing ring;
                std::vector<TLonLat> points = RingPoints(topology, arcs);
                Unwrap(points);
                CloseAroundPole(points);
                for (const TLonLat& p : points) {
                    ring.Points.push_back(Project(p));
                    ring.Box.Add(ring.Points.back());
                }
                // Skipped before the shape's box grows; a shape left without rings stays in the
                // list with an empty box, which intersects nothing.
                if (ring.Points.size() < 3) continue;
                shape.Box.Add(ring.Box);
                shape.Rings.push_back(std::move(ring));
            }
        }
    }
    return shapes;
}

// How often each arc is used by the geometries, either way round.
std::vector<int> ArcUse(const TTopology& topology, const std::vector<TTopoGeometry>& geometries) {
    std::vector<int> use(topology.Arcs.size(), 0);
    for (const TTopoGeometry& g : geometries) {
        for (const auto& polygon : g.Polygons) {
            for (const TArcRing& ring : polygon) {
                // ~ref turns -1 into arc 0 and -3 into arc 2. The index is not checked here:
                // ParseTopology has refused references out of range.
                for (const int ref : ring) ++use[static_cast<std::size_t>(ref < 0 ? ~ref : ref)];
            }
        }
    }
    return use;
}

}  // namespace

TWorldMap BuildWorldMap(const TTopology& topology, const std::map<std::string, int>& fills) {
    // Static because the lambda returns a reference, which must stay valid for an absent object.
    static const std::vector<TTopoGeometry> kNone;
    const auto object = [&](const char* name) -> const std::vector<TTopoGeometry>& {
        const auto it = topology.Objects.find(name);
        return it == topology.Objects.end() ? kNone : it->second;
    };
    const bool hasLand = topology.Objects.contains("land");
    TWorldMap map;
    map.Land = Shapes(topology, object("land"), {});
    map.Countries = Shapes(topology, object("countries"), fills);

    const std::vector<int> landUse = ArcUse(topology, object("land"));
    const std::vector<int> countryUse = ArcUse(topology, object("countries"));
    for (std::size_t i = 0; i < topology.Arcs.size(); ++i) {
        if (landUse[i] == 0 && countryUse[i] == 0) continue;
        TWorldLine line;
        // With land, an arc used by land is a coast however many countries share it. Without land,
        // one use makes a coast and two, as between neighbours, a border.
        line.Kind = (hasLand ? landUse[i] > 0 : countryUse[i] == 1) ? TLineKind::Coast : TLineKind::Border;
        std::vector<TLonLat> points = topology.Arcs[i];
        // Unwrapped from its own first point, so an arc may lie a whole world away from the same
        // arc inside a ring.
        Unwrap(points);
        for (const TLonLat& p : points) {
            line.Points.push_back(Project(p));
            line.Box.Add(line.Points.back());
        }
        if (line.Points.size() >= 2) map.Lines.push_back(std::move(line));
    }
    return map;
}

}  // namespace TileServer
