// TopoJSON decoding on nlohmann-json.
#include "TopoJson.h"

#include <nlohmann/json.hpp>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>

namespace TileServer {
namespace {

using nlohmann::json;

// A malformed part of the topology; turned into EConvertError with the name.
struct TBadTopology {
    std::string Reason;
};

// Both checks must come before the lookup: operator[] on a const json object has undefined
// behaviour for a missing key. The result refers into `object` and lives no longer than it does.
const json& Member(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) throw TBadTopology{std::string("no \"") + key + "\""};
    return object[key];
}

double Number(const json& value, const char* what) {
    if (!value.is_number()) throw TBadTopology{std::string(what) + " is not a number"};
    return value.get<double>();
}

std::vector<std::vector<TLonLat>> DecodeArcs(const json& topology) {
    bool quantized = false;
    double scale[2] = {1, 1};
    double translate[2] = {0, 0};
    // Without a transform the positions are taken as they stand, absolute and unscaled. `contains`
    // needs no guard here, as ParseTopology has already found a member in the topology.
    if (topology.contains("transform")) {
        const json& t = topology["transform"];
        const json& s = Member(t, "scale");
        const json& o = Member(t, "translate");
        if (!s.is_array() || s.size() != 2 || !o.is_array() || o.size() != 2) {
            throw TBadTopology{"the transform is not two pairs"};
        }
        for (int k = 0; k < 2; ++k) {
            scale[k] = Number(s[k], "a scale");
            translate[k] = Number(o[k], "a translation");
        }
        quantized = true;
    }
    const json& arcs = Member(topology, "arcs");
    if (!arcs.is_array()) throw TBadTopology{"\"arcs\" is not an array"};
    std::vector<std::vector<TLonLat>> result;
    result.reserve(arcs.size());
    for (const json& arc : arcs) {
        if (!arc.is_array()) throw TBadTopology{"an arc is not an array"};
        std::vector<TLonLat>& points = result.emplace_back();
        points.reserve(arc.size());
        // Quantized positions are deltas from the previous position.
        double x = 0, y = 0;
        for (const json& position : arc) {
            if (!position.is_array() || position.size() < 2) throw TBadTopology{"an arc position is not a pair"};
            const double px = Number(position[0], "a position");
            const double py = Number(position[1], "a position");
            if (quantized) {
                // The running sums stay in quantized steps and are scaled only on output, so
                // rounding from the scale does not build up along the arc. With scale 0.5 and
                // translation 10, the x deltas 4 and -1 sum to 4 and 3 and give 12 and 11.5. Each
                // arc starts again from zero.
                x += px;
                y += py;
                points.push_back({x * scale[0] + translate[0], y * scale[1] + translate[1]});
            } else {
                points.push_back({px, py});
            }
        }
    }
    return result;
}

TArcRing Ring(const json& ring, std::size_t arcCount) {
    if (!ring.is_array()) throw TBadTopology{"a ring is not an array"};
    TArcRing result;
    for (const json& ref : ring) {
        if (!ref.is_number_integer()) throw TBadTopology{"an arc reference is not an integer"};
        const long long index = ref.get<long long>();
        // A negative reference means the arc run backwards, encoded as the complement so that arc
        // 0 can be reversed too: -1 is arc 0, -3 is arc 2.
        const long long arc = index < 0 ? ~index : index;
        // RingPoints indexes the arcs without a check of its own and relies on this one.
        if (arc >= static_cast<long long>(arcCount)) {
            throw TBadTopology{std::string("arc reference ") + std::to_string(index) + " is out of range"};
        }
        // The signed reference is stored, not the arc's number, because the sign carries the
        // direction.
        result.push_back(static_cast<int>(index));
    }
    return result;
}

std::vector<TArcRing> Rings(const json& rings, std::size_t arcCount) {
    if (!rings.is_array()) throw TBadTopology{"a polygon is not an array of rings"};
    std::vector<TArcRing> result;
    for (const json& ring : rings) result.push_back(Ring(ring, arcCount));
    return result;
}

void AddGeometry(const json& g, std::size_t arcCount, std::vector<TTopoGeometry>& out) {
    if (!g.is_object()) throw TBadTopology{"a geometry is not an object"};
    const json& typeValue = Member(g, "type");
    // A type that is not a string becomes empty and is then passed over like the types that are
    // not polygons, without an error.
    const std::string type = typeValue.is_string() ? typeValue.get<std::string>() : std::string();
    if (type == "GeometryCollection") {
        const json& members = Member(g, "geometries");
        if (!members.is_array()) throw TBadTopology{"\"geometries\" is not an array"};
        // Collections are flattened: their members, however deeply nested, go into the same list
        // in document order, and the collection's own id and properties are not kept.
        for (const json& member : members) AddGeometry(member, arcCount, out);
        return;
    }
    if (type != "Polygon" && type != "MultiPolygon") return;
    TTopoGeometry geometry;
    // A string id is taken without its quotes, which dump() would add; any other value is kept as
    // its JSON text, so the number 36 becomes "36".
    if (g.contains("id")) geometry.Id = g["id"].is_string() ? g["id"].get<std::string>() : g["id"].dump();
    if (g.contains("properties") && g["properties"].is_object() && g["properties"].contains("name") &&
        g["properties"]["name"].is_string()) {
        geometry.Name = g["properties"]["name"].get<std::string>();
    }
    const json& arcs = Member(g, "arcs");
    // A polygon's arcs are a list of rings, each a list of references; a multipolygon's have one
    // more level around that. Both end up as a list of polygons, so callers need not tell them
    // apart.
    if (type == "Polygon") {
        geometry.Polygons.push_back(Rings(arcs, arcCount));
    } else {
        if (!arcs.is_array()) throw TBadTopology{"a multipolygon is not an array of polygons"};
        for (const json& polygon : arcs) geometry.Polygons.push_back(Rings(polygon, arcCount));
    }
    out.push_back(std::move(geometry));
}

}  // namespace

TTopology ParseTopology(std::string_view text, std::string_view what) {
    const auto fail = [&](const std::string& reason) {
        return Platform::EConvertError(std::string("cannot read topology ") + std::string(what) + ": " + reason);
    };
    try {
        const json topology = json::parse(text);
        const json& type = Member(topology, "type");
        if (!type.is_string() || type.get<std::string>() != "Topology") throw TBadTopology{"it is no Topology"};
        TTopology result;
        // The arcs have to be decoded before the objects, whose references are checked against the
        // number of arcs.
        result.Arcs = DecodeArcs(topology);
        const json& objects = Member(topology, "objects");
        if (!objects.is_object()) throw TBadTopology{"\"objects\" is not an object"};
        for (const auto& [name, object] : objects.items()) {
            // Indexing Objects creates the entry first, so an object without polygons is still
            // listed, with no geometries.
            AddGeometry(object, result.Arcs.size(), result.Objects[name]);
        }
        return result;
    } catch (const TBadTopology& e) {
        throw fail(e.Reason);
    } catch (const json::exception& e) {
        // Syntax errors from the parser arrive here and leave as the same exception type as a
        // malformed topology.
        throw fail(e.what());
    }
}

TTopology LoadTopology(const std::string& path) {
    // The file is read outside ParseTopology's try block, so whatever ReadFileBytes raises passes
    // through unchanged.
    return ParseTopology(Platform::ReadFileBytes(path), std::string("'") + path + "'");
}

std::vector<TLonLat> RingPoints(const TTopology& topology, const TArcRing& ring) {
    std::vector<TLonLat> points;
    for (const int ref : ring) {
        // The ring must come from this same topology, since the index is not checked here.
        const std::vector<TLonLat>& arc = topology.Arcs[static_cast<std::size_t>(ref < 0 ? ~ref : ref)];
        if (arc.empty()) continue;
        // Consecutive arcs share their joining point, so it is dropped from every arc after the
        // first that has points. Arcs A B C and C D A give A B C D A: a closed ring ends on its
        // first point again. Testing `points`, not the position in the ring, keeps the first point
        // when the leading arcs are empty.
        const bool skipFirst = !points.empty();
        if (ref >= 0) {
            points.insert(points.end(), arc.begin() + (skipFirst ? 1 : 0), arc.end());
        } else {
            points.insert(points.end(), arc.rbegin() + (skipFirst ? 1 : 0), arc.rend());
        }
    }
    return points;
}

}  // namespace TileServer
