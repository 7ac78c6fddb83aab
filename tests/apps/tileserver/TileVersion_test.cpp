// A tile's validators: the data's fingerprint, the tag per tile, and which
// conditional requests leave a tile unchanged.
#include "TileVersion.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <platform/core/Exceptions.h>
#include <tests/support/Fixtures.h>
#include <tileosm/HttpCache.h>

namespace TileServer {
namespace {

// Access and modification time both become t, in whole seconds, so a test fixes the date
// ReadDataVersion reports instead of depending on when the file was written. A failed ASSERT_EQ
// leaves only this helper; the calling test runs on.
void SetTime(const std::string& path, std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TileVersionTest, TheFingerprintFollowsTheFilesContentsAndTheNewestTime) {
    VelkoraTest::TTempDir dir;
    const std::string a = dir.File("a"), b = dir.File("b");
    VelkoraTest::WriteFile(a, "coasts");
    VelkoraTest::WriteFile(b, "names");
    // The first file gets the later time, and further down the second one does (1800000000), so
    // taking the time of a fixed position in the list would fail one of the two checks.
    SetTime(a, 1700000000);
    SetTime(b, 1600000000);
    const TDataVersion first = ReadDataVersion({a, b});
    EXPECT_EQ(first.Modified, 1700000000);
    EXPECT_EQ(ReadDataVersion({a, b}).Hash, first.Hash);

    // A touch alone changes the date, not the tag.
    SetTime(b, 1800000000);
    EXPECT_EQ(ReadDataVersion({a, b}).Hash, first.Hash);
    EXPECT_EQ(ReadDataVersion({a, b}).Modified, 1800000000);

    // One byte changed, and bytes moved from one file to the next.
    VelkoraTest::WriteFile(b, "nameS");
    EXPECT_NE(ReadDataVersion({a, b}).Hash, first.Hash);
    // Joined, "coastsn" and "ames" give the same bytes as the original "coasts" and "names". The
    // hash must therefore also depend on where each file ends, not just on the bytes in sequence.
    VelkoraTest::WriteFile(a, "coastsn");
    VelkoraTest::WriteFile(b, "ames");
    EXPECT_NE(ReadDataVersion({a, b}).Hash, first.Hash);

    try {
        // The readable file comes first, so the error has to name the file that failed, not simply
        // the first in the list.
        ReadDataVersion({a, dir.File("missing")});
        ADD_FAILURE() << "a missing file was read";
    } catch (const Platform::EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read data file '" + dir.File("missing") + "': No such file or directory");
    }
}

TEST(TileVersionTest, EachTileAndDensityHasItsOwnStrongTag) {
    // The hash starts with a zero digit, so the expected tags also prove that it is padded to 16
    // hex digits.
    const TDataVersion v{0x0123456789abcdefull, 0};
    // With the fourth member left out the density counts as 1, and the tag still spells it out.
    EXPECT_EQ(TileETag(v, {10, 618, 320}), "\"0123456789abcdef-10-618-320-1\"");
    EXPECT_EQ(TileETag(v, {10, 618, 320, 2}), "\"0123456789abcdef-10-618-320-2\"");
    // Column and row are swapped here: a tag built from their sum or without separate places would
    // be the same for both.
    EXPECT_NE(TileETag(v, {1, 0, 1}), TileETag(v, {1, 1, 0}));
    EXPECT_NE(TileETag(v, {1, 0, 1}), TileETag({v.Hash + 1, 0}, {1, 0, 1}));
    // 262143 is 2^18 - 1, the last column and row at zoom 18, which gives a long tag to check
    // against the ETag syntax.
    EXPECT_TRUE(Tileosm::IsValidETag(TileETag(v, {18, 262143, 262143, 2})));
}

TEST(TileVersionTest, ConditionsThatLeaveATileUnchanged) {
    const std::string tag = "\"0123456789abcdef-1-0-0-1\"";
    const std::time_t modified = 1700000000;
    const std::time_t now = modified + 3600;
    const std::string atModified = Tileosm::FormatHttpDate(modified);
    // HTTP dates count whole seconds, so one second earlier is the nearest date that must still
    // get the tile sent.
    const std::string before = Tileosm::FormatHttpDate(modified - 1);
    // Later than the data, yet the table expects false: a date past now is ignored rather than
    // taken as newer than the tile.
    const std::string future = Tileosm::FormatHttpDate(now + 60);
    const struct {
        std::string ifNoneMatch, ifModifiedSince;
        bool notModified;
    } kCases[] = {
        {"", "", false},
        {tag, "", true},
        {"W/" + tag, "", true},
        {"\"other\", " + tag, "", true},
        {"\"a,b\"," + tag + " ", "", true},
        {"*", "", true},
        {"\"0123456789abcdef-1-0-0-2\"", "", false},
        {"\"" + tag, "", false},
        // If-None-Match decides alone, whatever the date says.
        {"\"other\"", atModified, false},
        {"", atModified, true},
        {"", Tileosm::FormatHttpDate(now), true},
        {"", before, false},
        {"", future, false},
        {"", "yesterday", false},
        {"", "Sunday, 06-Nov-94 08:49:37 GMT", false},
    };
    for (const auto& c : kCases) {
        // The clock is passed in as now, so the rows at and after the present give the same answer
        // on any run.
        EXPECT_EQ(NotModified(c.ifNoneMatch, c.ifModifiedSince, tag, modified, now), c.notModified)
            << "If-None-Match: " << c.ifNoneMatch << " / If-Modified-Since: " << c.ifModifiedSince;
    }
}

}  // namespace
}  // namespace TileServer
