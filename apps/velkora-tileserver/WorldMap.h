// The world in spherical Mercator: land and country shapes and the coast and
// border lines of a topology, each with its bounding box.
#pragma once

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "TopoJson.h"

namespace TileServer {

// Normalised Mercator: X from 0 at 180° W to 1 at 180° E, Y from 0 at the
// north edge of the tile square to 1 at its south edge (beyond it for the
// polar caps). A tile (z, x, y) spans [x, x + 1] / 2^z by [y, y + 1] / 2^z.
// Shapes and lines that cross 180° keep going past X = 1 (or below 0), so a
// tile near the world's edge draws them once more shifted by one world.
struct TWorldPoint {
    double X = 0;
    double Y = 0;
};

struct TWorldBox {
    double MinX = std::numeric_limits<double>::infinity();
    double MinY = std::numeric_limits<double>::infinity();
    double MaxX = -std::numeric_limits<double>::infinity();
    double MaxY = -std::numeric_limits<double>::infinity();

    void Add(const TWorldPoint& p);
    void Add(const TWorldBox& b);
    bool Intersects(const TWorldBox& o) const {
        return MinX <= o.MaxX && o.MinX <= MaxX && MinY <= o.MaxY && o.MinY <= MaxY;
    }
};

struct TWorldRing {
    std::vector<TWorldPoint> Points;
    TWorldBox Box;
};

// One geometry of the topology; its rings fill together by the even-odd
// rule, holes included.
struct TWorldShape {
    std::string Key;  // name, or id where the geometry has no name
    std::vector<TWorldRing> Rings;
    TWorldBox Box;
    int Fill = 0;  // index of the land fill colour
};

enum class TLineKind { Coast, Border };

// One arc of the topology.
struct TWorldLine {
    std::vector<TWorldPoint> Points;
    TWorldBox Box;
    TLineKind Kind = TLineKind::Border;
};

struct TWorldMap {
    std::vector<TWorldShape> Land;       // object "land", where present
    std::vector<TWorldShape> Countries;  // object "countries"
    std::vector<TWorldLine> Lines;
};

// Latitudes beyond ±89.9° are taken as ±89.9°: far outside every tile, and
// the projection stays finite at the poles.
TWorldPoint Project(const TLonLat& p);

// Projects the objects "land" and "countries" (either may be absent). Arcs of
// land are coasts, the other arcs of countries borders; without a land object
// an arc that only one country uses is a coast. A country takes its fill from
// `fills` by key, or fill 0.
//
// The data cut nothing at 180°: a ring or arc that crosses it jumps from one
// edge of the world to the other. Longitudes are made continuous along each
// ring and arc instead, and a ring that so goes once round the world
// encloses a pole: it is closed along the pole on the side of its mean
// latitude.
TWorldMap BuildWorldMap(const TTopology& topology, const std::map<std::string, int>& fills);

}  // namespace TileServer
