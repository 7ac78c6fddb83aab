// TopoJSON decoding: delta-decoded, transformed arcs; rings joined from arcs
// run either way; the errors of malformed topologies.
#include "TopoJson.h"

#include <gtest/gtest.h>

#include <platform/core/Exceptions.h>

namespace TileServer {
namespace {

// Two arcs around one square cell, quantized at 0.5° × 0.25° from (-10, 20).
constexpr const char* kSquare = R"({
  "type": "Topology",
  "transform": {"scale": [0.5, 0.25], "translate": [-10, 20]},
  "arcs": [[[0, 0], [4, 0], [0, 4]], [[4, 4], [-4, 0], [0, -4]]],
  "objects": {
    "countries": {"type": "GeometryCollection", "geometries": [
      {"type": "Polygon", "id": "7", "properties": {"name": "Square"}, "arcs": [[0, 1]]},
      {"type": "MultiPolygon", "id": 8, "arcs": [[[-2]], [[0]]]},
      {"type": "Point", "coordinates": [1, 2]},
      {"type": null},
      {"type": "GeometryCollection", "geometries": [{"type": "Polygon", "arcs": [[1]]}]}
    ]},
    "land": {"type": "Polygon", "arcs": [[0, 1]]}
  }
})";

TEST(TopoJsonTest, DecodesQuantizedArcsAndJoinsRingsFromThem) {
    // Scale and translation are exact in binary, which lets the decoded positions be compared with
    // plain equality.
    const TTopology t = ParseTopology(kSquare, "square");
    ASSERT_EQ(t.Arcs.size(), 2u);
    // Deltas add up before the transform: (0,0), (4,0), (4,4). The last becomes 4 * 0.5 - 10 = -8
    // and 4 * 0.25 + 20 = 21.
    EXPECT_EQ(t.Arcs[0], (std::vector<TLonLat>{{-10, 20}, {-8, 20}, {-8, 21}}));
    // The running sum starts again from zero with each arc. Carried over from arc 0, the first
    // point would be (8,8), or (-6, 22), instead of (-8, 21).
    EXPECT_EQ(t.Arcs[1], (std::vector<TLonLat>{{-8, 21}, {-10, 21}, {-10, 20}}));

    const std::vector<TTopoGeometry>& countries = t.Objects.at("countries");
    // An ASSERT, since the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(countries.size(), 3u) << "the point and the null geometry are left out, the nested polygon kept";
    EXPECT_EQ(countries[0].Name, "Square");
    EXPECT_EQ(countries[0].Id, "7");
    EXPECT_EQ(countries[1].Id, "8") << "a numeric id is kept as text";
    // Its two polygons have one ring of one arc each. Such a ring is not closed, and RingPoints
    // returns it as it is: three points for the reference -2, which is ~1.
    EXPECT_EQ(countries[1].Polygons.size(), 2u);
    // A geometry standing directly under its object name, outside a collection, still gives a
    // list, with one entry.
    EXPECT_EQ(t.Objects.at("land").size(), 1u);

    // Arcs after the first drop the point they share with the one before.
    EXPECT_EQ(RingPoints(t, countries[0].Polygons[0][0]),
              (std::vector<TLonLat>{{-10, 20}, {-8, 20}, {-8, 21}, {-10, 21}, {-10, 20}}));
    // ~1 runs arc 1 backwards.
    EXPECT_EQ(RingPoints(t, countries[1].Polygons[0][0]), (std::vector<TLonLat>{{-10, 20}, {-10, 21}, {-8, 21}}));
}

TEST(TopoJsonTest, TakesPositionsAsTheyStandWithoutATransform) {
    const TTopology t = ParseTopology(
        R"({"type": "Topology", "arcs": [[[1.5, 2], [3, 4.25]]], "objects": {}})", "plain");
    // No transform means no deltas either: summed up, the second position would come out as (4.5,
    // 6.25).
    EXPECT_EQ(t.Arcs.at(0), (std::vector<TLonLat>{{1.5, 2}, {3, 4.25}}));
    EXPECT_TRUE(t.Objects.empty());
}

TEST(TopoJsonTest, MalformedTopologiesRaiseNamingTheSourceAndTheFault) {
    // In the range cases there is one arc, so only 0 and its reverse -1 are valid. 1 and -2 are
    // the nearest wrong values on either side, and the message quotes the reference as written,
    // not the index 1 that ~(-2) gives.
    const struct {
        const char* Json;
        const char* Reason;  // the message's end
    } kCases[] = {
        {R"({"type": "FeatureCollection", "arcs": [], "objects": {}})", "it is no Topology"},
        {R"({"type": "Topology", "objects": {}})", "no \"arcs\""},
        {R"({"type": "Topology", "arcs": [[[0, "x"]]], "objects": {}})", "a position is not a number"},
        {R"({"type": "Topology", "arcs": [[[0]]], "objects": {}})", "an arc position is not a pair"},
        {R"({"type": "Topology", "arcs": [[[0, 0]]], "objects": {"a": {"type": "Polygon", "arcs": [[1]]}}})",
         "arc reference 1 is out of range"},
        {R"({"type": "Topology", "arcs": [[[0, 0]]], "objects": {"a": {"type": "Polygon", "arcs": [[-2]]}}})",
         "arc reference -2 is out of range"},
        {R"({"type": "Topology", "arcs": [], "objects": {"a": {"type": "MultiPolygon", "arcs": 3}}})",
         "a multipolygon is not an array of polygons"},
    };
    for (const auto& c : kCases) {
        try {
            // The source goes into the message as given, so the quotes around t.json come from
            // this argument.
            ParseTopology(c.Json, "'t.json'");
            // ADD_FAILURE does not end the test, so the remaining rows are still tried.
            ADD_FAILURE() << "no exception for " << c.Json;
        } catch (const Platform::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("cannot read topology 't.json': ") + c.Reason);
        }
    }
    // Text that breaks off is a JSON syntax error. It must surface as the same exception type as a
    // wrong structure, so callers need only one handler for bad content.
    EXPECT_THROW(ParseTopology("{\"type\": ", "'t.json'"), Platform::EConvertError);
    // A file that cannot be read is a different failure from bad content and keeps its own type.
    EXPECT_THROW(LoadTopology("/nonexistent/countries.json"), Platform::EFileError);
}

}  // namespace
}  // namespace TileServer
