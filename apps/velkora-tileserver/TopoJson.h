// Reading a TopoJSON topology: its arcs in degrees and its polygons as
// references to those arcs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace TileServer {

struct TLonLat {
    double Lon = 0;
    double Lat = 0;
    friend bool operator==(const TLonLat&, const TLonLat&) = default;
};

// One ring as arc references: index i runs arc i forwards, ~i (a negative
// value) runs arc i backwards.
using TArcRing = std::vector<int>;

// A geometry of an object, its polygons each an outer ring and its holes.
// Points, lines and empty geometries are left out of a topology's objects.
struct TTopoGeometry {
    std::string Id;
    std::string Name;  // the "name" property, or empty
    std::vector<std::vector<TArcRing>> Polygons;
};

struct TTopology {
    // Arcs in degrees: delta-decoded and transformed where the topology is
    // quantized.
    std::vector<std::vector<TLonLat>> Arcs;
    // Each object's polygonal geometries, nested collections flattened.
    std::map<std::string, std::vector<TTopoGeometry>> Objects;
};

// Parses a topology; raises Platform::EConvertError "cannot read topology
// <what>: <reason>" for malformed JSON, a wrong type or an arc reference out
// of range.
TTopology ParseTopology(std::string_view json, std::string_view what);
// Reads and parses a file; file errors as Platform file exceptions.
TTopology LoadTopology(const std::string& path);

// The points of a ring, arcs joined: each arc after the first drops its
// first point, the last point of the arc before it.
std::vector<TLonLat> RingPoints(const TTopology& topology, const TArcRing& ring);

}  // namespace TileServer
