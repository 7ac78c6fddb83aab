// velkora-tiles' --bbox and --zooms: what they take and the errors they name.
#include <gtest/gtest.h>

#include <string>

#include <platform/core/Exceptions.h>

#include "RegionArgs.h"

namespace VelkoraTest {
namespace {

using VelkoraTiles::ParseBbox;
using VelkoraTiles::ParseZooms;

// Feeds the two option parsers text as it comes from the command line, then checks the parsed
// numbers, the type of the exception and its exact wording.
TEST(RegionArgsTest, BoxesAndZoomsFromTheCommandLine) {
    // The two boxes with 50 and 60 in them each break one order rule: 10 > 5 puts west past east,
    // 60 > 50 puts south past north. 1e400 is too large for a double.
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,1,2,3", "10,50,5,60", "5,60,10,50", "-181,0,1,1",
                            "0,0,1,86", "nan,0,1,1", "0,0,inf,1", "1e400,0,1,1"}) {
        EXPECT_THROW(ParseBbox(bad), Platform::EArgumentError) << bad;
    }
    const Tilepipe::TRegion r = ParseBbox("2.2,48.8,2.5,48.9");
    EXPECT_DOUBLE_EQ(r.West, 2.2);
    EXPECT_DOUBLE_EQ(r.North, 48.9);
    // An open end, a backward range and a third number are all refused.
    for (const char* bad : {"", "8-", "-3", "12-8", "0-23", "x", "8-12-14"}) {
        EXPECT_THROW(ParseZooms(bad), Platform::EArgumentError) << bad;
    }
    EXPECT_EQ(ParseZooms("8-12"), std::make_pair(8, 12));
    // A single zoom stands for both ends of the range.
    EXPECT_EQ(ParseZooms("5"), std::make_pair(5, 5));
}

TEST(RegionArgsTest, TheMessageSaysWhatIsWrongWithTheBox) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"1,2,3", "bounding box '1,2,3' is not four numbers W,S,E,N"},
        {"-181,0,1,1", "bounding box '-181,0,1,1': longitudes lie within -180 .. 180"},
        {"0,0,1,86", "bounding box '0,0,1,86': latitudes lie within -85.051129 .. 85.051129"},
        {"10,50,5,60", "bounding box '10,50,5,60': west must lie below east and south below north"},
    };
    for (const auto& c : cases) {
        try {
            ParseBbox(c.Text);
            // Without this, a box that is accepted would pass unnoticed.
            ADD_FAILURE() << c.Text << " was taken";
        } catch (const Platform::EArgumentError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

}  // namespace
}  // namespace VelkoraTest
