// The check of a tile URL template's placeholders.
#include <tileosm/Tileosm.h>

#include <gtest/gtest.h>

namespace {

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
        const std::string expected =
            *c.Problem == '\0' ? std::string() : "tile URL template '" + std::string(c.Site) + "' " + c.Problem + tail;
        EXPECT_EQ(Tileosm::TileUrlProblem(c.Site), expected);
    }
}

}  // namespace
