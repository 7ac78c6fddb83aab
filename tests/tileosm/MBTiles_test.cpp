// MBTiles files that answer slowly, hugely or not at all: every lookup ends
// within its bounds, and a real deduplicated (view-based) file reads.
#include <tileosm/MBTiles.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include <platform/core/Exceptions.h>
#include <tests/support/Fixtures.h>

namespace {

using VelkoraTest::TTempDir;

// Runs the statements on a new file at path.
void MakeFile(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Tile rows count from the south: zoom 1, row 0 from the north is row 1.
constexpr const char* kDeduplicated =
    "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_id TEXT);"
    "CREATE TABLE images (tile_id TEXT PRIMARY KEY, tile_data BLOB);"
    "CREATE UNIQUE INDEX map_index ON map (zoom_level, tile_column, tile_row);"
    "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS tile_column, "
    "  map.tile_row AS tile_row, images.tile_data AS tile_data FROM map JOIN images ON images.tile_id = map.tile_id;"
    "INSERT INTO images VALUES ('sea', X'5345415345415345'), ('land', X'4C414E44');"
    "INSERT INTO map VALUES (1, 0, 1, 'sea'), (1, 1, 1, 'sea'), (1, 0, 0, 'land');";

TEST(MBTilesReaderTest, ADeduplicatedFileOfViewsReadsEveryTile) {
    const TTempDir dir;
    const std::string path = dir.File("dedup.mbtiles");
    MakeFile(path, kDeduplicated);
    Tileosm::TMBTilesReader reader(path);
    EXPECT_EQ(reader.Tile(1, 0, 0), "SEASEASE");
    EXPECT_EQ(reader.Tile(1, 1, 0), "SEASEASE");
    EXPECT_EQ(reader.Tile(1, 0, 1), "LAND");
    EXPECT_EQ(reader.Tile(1, 1, 1), std::nullopt);
}

// A view may compute anything: a huge value is refused as it is made, one
// that never ends is cut off at the lookup's deadline, and both only cost
// their own cell: the next lookup answers.
TEST(MBTilesReaderTest, HostileViewsAndRowsEndWithinTheirBounds) {
    const TTempDir dir;
    const std::string path = dir.File("hostile.mbtiles");
    MakeFile(path,
             "CREATE TABLE real_tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
             "INSERT INTO real_tiles VALUES (1, 0, 1, X'4F4B'), (2, 0, 3, NULL), (3, 0, 7, NULL), (4, 0, 15, NULL);"
             "UPDATE real_tiles SET tile_data = zeroblob(16 * 1024 * 1024 + 1) WHERE zoom_level = 4;"
             "CREATE VIEW tiles AS SELECT zoom_level, tile_column, tile_row, CASE zoom_level"
             "  WHEN 2 THEN randomblob(900000000)"
             "  WHEN 3 THEN (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT max(n) FROM c)"
             "  ELSE tile_data END AS tile_data FROM real_tiles;");
    Tileosm::TMBTilesReader reader(path);
    const struct {
        const char* Name;
        int Z;
        const char* Expected;  // the bytes, or the message's end when it raises
        bool Raises;
    } kCases[] = {
        {"a plain row", 1, "OK", false},
        {"randomblob of 900 MB: over the cap", 2, "", false},
        {"a stored row one byte over the cap", 4, "", false},
        {"a recursion without end", 3, "the lookup took longer than 250 ms", true},
        {"a plain row after it", 1, "OK", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        try {
            const auto tile = reader.Tile(c.Z, 0, 0);
            EXPECT_FALSE(c.Raises);
            EXPECT_EQ(tile, c.Expected);
        } catch (const Platform::EReadError& e) {
            EXPECT_TRUE(c.Raises);
            EXPECT_EQ(std::string(e.what()), "cannot read a tile of MBTiles file '" + path + "': " + c.Expected);
        }
    }
}

TEST(MBTilesReaderTest, APipeOrFolderIsNeverOpened) {
    const TTempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("pipe.mbtiles").c_str(), 0600), 0);
    for (const std::string& path : {dir.File("pipe.mbtiles"), dir.Path()}) {
        SCOPED_TRACE(path);
        const std::string why = "MBTiles file '" + path + "': not a regular file (a folder, pipe, device or socket)";
        try {
            Tileosm::TMBTilesReader reader(path);
            ADD_FAILURE() << "opened";
        } catch (const Platform::EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot open " + why);
        }
        try {
            Tileosm::TMBTilesWriter writer(path, {});
            ADD_FAILURE() << "opened for writing";
        } catch (const Platform::EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot create " + why);
        }
    }
}

}  // namespace
