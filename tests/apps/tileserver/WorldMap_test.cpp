// The projected world: Mercator placement, coasts against borders, fills by
// key, and the shapes that cross 180° or go round a pole.
#include "WorldMap.h"

#include <gtest/gtest.h>

#include <string>

namespace TileServer {
namespace {

// Countries A (0..10° E) and B (10..20° E) share the arc along 10° E; the
// land, where present, is the two merged.
std::string Neighbours(bool withLand) {
    // There is no transform, so positions are plain degrees. Arc 0 runs north along the shared
    // border; A is arcs 0 and 1, B arcs 2 and 0. The land takes arc 1 and then -3, arc 2
    // backwards, which closes the outline around both and leaves arc 0 out.
    return std::string(R"({"type": "Topology",
      "arcs": [
        [[10, 0], [10, 10]],
        [[10, 10], [0, 10], [0, 0], [10, 0]],
        [[10, 10], [20, 10], [20, 0], [10, 0]]
      ],
      "objects": {
        "countries": {"type": "GeometryCollection", "geometries": [
          {"type": "Polygon", "properties": {"name": "A"}, "arcs": [[0, 1]]},
          {"type": "Polygon", "id": "b", "arcs": [[2, 0]]}
        ]})") +
           (withLand ? R"(, "land": {"type": "Polygon", "arcs": [[1, -3]]})" : "") + "}}";
}

TEST(WorldMapTest, ProjectsToTheTileSquareWithRowsFromTheNorth) {
    const TWorldPoint centre = Project({0, 0});
    EXPECT_DOUBLE_EQ(centre.X, 0.5);
    // Longitude maps linearly and can be compared almost exactly; latitude goes through Mercator's
    // transcendental functions, so Y is allowed a small error.
    EXPECT_NEAR(centre.Y, 0.5, 1e-15);
    // At this latitude the Mercator world is as high as it is wide, which is what makes the tile
    // area a square.
    const TWorldPoint northWest = Project({-180, 85.0511287798066});
    EXPECT_DOUBLE_EQ(northWest.X, 0);
    EXPECT_NEAR(northWest.Y, 0, 1e-12);
    const TWorldPoint southEast = Project({180, -85.0511287798066});
    EXPECT_DOUBLE_EQ(southEast.X, 1);
    EXPECT_NEAR(southEast.Y, 1, 1e-12);
    // The poles stay finite, far beyond the square.
    EXPECT_GT(Project({0, -90}).Y, 1.5);
    EXPECT_LT(Project({0, 90}).Y, -0.5);
    // Mercator's Y is infinite at a pole, so Project must hold latitude at a limit. Equal results
    // for -90 and -89.9 show that the limit lies no further out than 89.9.
    EXPECT_EQ(Project({0, -90}).Y, Project({0, -89.9}).Y);
}

TEST(WorldMapTest, LandArcsAreCoastsAndTheOthersBorders) {
    for (const bool withLand : {true, false}) {
        // Only "A" has a fill; "b" is left out on purpose to show that an unlisted key gets 0.
        const TWorldMap map = BuildWorldMap(ParseTopology(Neighbours(withLand), "neighbours"), {{"A", 3}});
        // Lines follow the order of the arcs. Without a land object the kinds must come from the
        // countries alone: arc 0 is used by both and is a border, arcs 1 and 2 by one each and are
        // coasts.
        ASSERT_EQ(map.Lines.size(), 3u);
        EXPECT_EQ(map.Lines[0].Kind, TLineKind::Border) << "with land: " << withLand;
        EXPECT_EQ(map.Lines[1].Kind, TLineKind::Coast) << "with land: " << withLand;
        EXPECT_EQ(map.Lines[2].Kind, TLineKind::Coast) << "with land: " << withLand;
        EXPECT_EQ(map.Land.size(), withLand ? 1u : 0u);

        ASSERT_EQ(map.Countries.size(), 2u);
        EXPECT_EQ(map.Countries[0].Key, "A");
        EXPECT_EQ(map.Countries[0].Fill, 3);
        EXPECT_EQ(map.Countries[1].Key, "b") << "a country without a name goes by its id";
        EXPECT_EQ(map.Countries[1].Fill, 0);
        const TWorldBox& box = map.Countries[1].Box;
        EXPECT_DOUBLE_EQ(box.MinX, Project({10, 0}).X);
        EXPECT_DOUBLE_EQ(box.MaxX, Project({20, 0}).X);
        // Y grows southwards, so the northern edge at 10° gives the minimum and the equator the
        // maximum.
        EXPECT_DOUBLE_EQ(box.MinY, Project({0, 10}).Y);
        EXPECT_DOUBLE_EQ(box.MaxY, Project({0, 0}).Y);
    }
}

TEST(WorldMapTest, ShapesCrossingTheAntimeridianStayInOnePiece) {
    // As the data has it: the ring jumps from 170° E to 170° W and back.
    const TWorldMap map = BuildWorldMap(ParseTopology(R"({"type": "Topology",
        "arcs": [[[170, 10], [-170, 10], [-170, 0], [170, 0], [170, 10]]],
        "objects": {"countries": {"type": "Polygon", "arcs": [[0]]}}})", "strait"), {});
    ASSERT_EQ(map.Countries.size(), 1u);
    const TWorldRing& ring = map.Countries[0].Rings.at(0);
    ASSERT_EQ(ring.Points.size(), 5u);
    // From 170 to -170 is a step of -340 degrees, more than half the world, so the point is
    // continued as 190. Its X is (190 + 180) / 360, about 1.028, and is not wrapped back into
    // 0..1.
    EXPECT_DOUBLE_EQ(ring.Points[1].X, Project({190, 10}).X);
    EXPECT_GT(ring.Points[1].X, 1);
    EXPECT_DOUBLE_EQ(ring.Box.MinX, Project({170, 0}).X);
    EXPECT_NEAR(ring.Box.MaxX - ring.Box.MinX, 20.0 / 360, 1e-12) << "20 degrees wide, not 340";
    ASSERT_EQ(map.Lines.size(), 1u);
    // The arc's line is unwrapped as the ring is; otherwise the coast would be drawn across the
    // whole map.
    EXPECT_GT(map.Lines[0].Box.MaxX, 1);
}

TEST(WorldMapTest, RingGoingRoundTheWorldClosesAlongItsPole) {
    const TWorldMap map = BuildWorldMap(ParseTopology(R"({"type": "Topology",
        "arcs": [[[-180, -70], [-90, -72], [0, -75], [90, -72], [180, -70], [-180, -70]]],
        "objects": {"countries": {"type": "Polygon", "arcs": [[0]]}}})", "antarctic"), {});
    const TWorldRing& ring = map.Countries.at(0).Rings.at(0);
    // Unwrapped, the ring runs from X 0 to X 1 and never returns to its start. The two added
    // points lead down to the pole at X 1 and along it to X 0, from where the closing edge rises
    // to the first point.
    ASSERT_EQ(ring.Points.size(), 8u) << "six points and two on the pole";
    EXPECT_DOUBLE_EQ(ring.Points[5].X, 1) << "the last point continues east, not back to 180° W";
    EXPECT_DOUBLE_EQ(ring.Points[6].X, 1);
    // Project's latitude limit keeps this corner finite.
    EXPECT_DOUBLE_EQ(ring.Points[6].Y, Project({0, -90}).Y);
    EXPECT_DOUBLE_EQ(ring.Points[7].X, 0);
    EXPECT_DOUBLE_EQ(ring.Points[7].Y, Project({0, -90}).Y);

    // A northern ring goes by the north pole.
    const TWorldMap arctic = BuildWorldMap(ParseTopology(R"({"type": "Topology",
        "arcs": [[[-180, 80], [0, 82], [180, 80], [-180, 80]]],
        "objects": {"countries": {"type": "Polygon", "arcs": [[0]]}}})", "arctic"), {});
    // The last point is the second one added on the pole, so its Y tells which pole was chosen.
    EXPECT_DOUBLE_EQ(arctic.Countries.at(0).Rings.at(0).Points.back().Y, Project({0, 90}).Y);
}

}  // namespace
}  // namespace TileServer
