// The check of a tile URL template's placeholders.
#include <tileosm/Tileosm.h>

#include <gtest/gtest.h>

namespace {

// A site without any of the three placeholders counts as a base URL. In a template their order and
// case are free, other names such as {s} and {key} are ignored, and {yy} does not count as {y}.
// Missing ones are listed in the order z, x, y, then the repeated ones.
TEST(TileUrlProblemTest, ATemplateHoldsEachPlaceholderOnceAndABaseUrlNone) {
    const std::string tail = " (a template holds each of {z} {x} {y} once; a base URL none)";
    const struct {
        const char* Site;
        const char* Problem;  // after "tile URL template 'SITE' ", or "" when sound
    } kCases[] = {
        {"http://t.org", ""},
        {"http://t.org/tiles", ""},
        {"http://t.org/{z}/{x}/{y}.png", ""},
        {"http://{s}.t.org/{y}/{x}/{z}?key={key}", ""},
        {"http://t.org/{Z}/{X}/{Y}.png", ""},
        {"http://t.org/{z}/{x}.png", "lacks {y}"},
        {"http://t.org/{x}.png", "lacks {z} {y}"},
        {"http://t.org/{z}/{x}/{x}.png", "lacks {y} and repeats {x}"},
        {"http://t.org/{z}/{x}/{y}/{Y}.png", "repeats {y}"},
        {"http://t.org/{z}/{X}/{yy}.png", "lacks {y}"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Site);
        // An empty answer means the site is sound; otherwise the message quotes the site as
        // written but names placeholders in lowercase, even where {Y} was the repeat.
        const std::string expected =
            *c.Problem == '\0' ? std::string() : "tile URL template '" + std::string(c.Site) + "' " + c.Problem + tail;
        EXPECT_EQ(Tileosm::TileUrlProblem(c.Site), expected);
    }
}

// The limit is inclusive: 1.25 stays at 256 and 1.5 gives 512, which is also the size at ratio 3.
// The scale placeholder counts in either case, but only beside the tile placeholders.
TEST(AutomaticTileSizeTest, TemplatesNamingTheScaleGet512TilesFromRatio1Point5) {
    const struct {
        const char* Site;
        double Ratio;
        int Size;
    } kCases[] = {
        {"http://t.org/{z}/{x}/{y}{r}.png", 1, 256},
        {"http://t.org/{z}/{x}/{y}{r}.png", 1.25, 256},
        {"http://t.org/{z}/{x}/{y}{r}.png", 1.5, 512},
        {"http://t.org/{z}/{x}/{y}{r}.png", 2, 512},
        {"http://t.org/{z}/{x}/{y}{r}.png", 3, 512},
        {"http://t.org/{Z}/{X}/{Y}{R}.png", 2, 512},
        // Neither says where 512 tiles are: their plain tiles, scaled.
        {"http://t.org/{z}/{x}/{y}.png", 2, 256},
        {"http://t.org", 2, 256},
        {"mbtiles:/maps/world.mbtiles", 2, 256},
        // Not a template: "{r}" is kept as written in a base URL.
        {"http://t.org/{r}", 2, 256},
        {"http://t.org/{z}/{x}/{y}{rr}.png", 2, 256},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Tileosm::AutomaticTileSize(c.Site, c.Ratio), c.Size) << c.Site << " at " << c.Ratio;
    }
}

}  // namespace
