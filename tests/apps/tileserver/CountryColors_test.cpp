// Country fills: neighbours apart while the colours suffice.
#include "CountryColors.h"

#include <gtest/gtest.h>

namespace TileServer {
namespace {

// Five countries in a row, A | B | C | D | E, each sharing one arc with the
// next; B also borders D by arc 4, which makes B, C and D a triangle.
constexpr const char* kRow = R"({
  "type": "Topology",
  "arcs": [[[1, 0], [1, 1]], [[2, 0], [2, 1]], [[3, 0], [3, 1]], [[4, 0], [4, 1]], [[2, 1], [3, 1]]],
  "objects": {"countries": {"type": "GeometryCollection", "geometries": [
    {"type": "Polygon", "properties": {"name": "A"}, "arcs": [[0]]},
    {"type": "Polygon", "properties": {"name": "B"}, "arcs": [[0, 1, 4]]},
    {"type": "Polygon", "properties": {"name": "C"}, "arcs": [[1, 2]]},
    {"type": "Polygon", "properties": {"name": "D"}, "arcs": [[2, 3, 4]]},
    {"type": "Polygon", "id": "E", "arcs": [[3]]}
  ]}}
})";

TEST(CountryColorsTest, NeighboursGetDifferentFillsWhileColoursSuffice) {
    const TTopology t = ParseTopology(kRow, "row");
    const auto three = ColorCountries(t, 3);
    ASSERT_EQ(three.size(), 5u);
    const std::pair<const char*, const char*> kBorders[] = {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "E"}, {"B", "D"}};
    for (const auto& [a, b] : kBorders) EXPECT_NE(three.at(a), three.at(b)) << a << " and " << b;
    for (const auto& [key, fill] : three) {
        EXPECT_GE(fill, 0) << key;
        EXPECT_LT(fill, 3) << key;
    }
    EXPECT_EQ(ColorCountries(t, 3), three) << "the same topology gives the same fills";

    // Two colours cannot part the triangle; every fill is still one of them.
    for (const auto& [key, fill] : ColorCountries(t, 2)) EXPECT_TRUE(fill == 0 || fill == 1) << key;
    for (const auto& [key, fill] : ColorCountries(t, 1)) EXPECT_EQ(fill, 0) << key;
    EXPECT_TRUE(ColorCountries(ParseTopology(R"({"type": "Topology", "arcs": [], "objects": {}})", "none"), 3).empty());
}

}  // namespace
}  // namespace TileServer
