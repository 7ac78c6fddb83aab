// MBTiles files (SQLite tile packages): a read-only source of tiles for the
// control, and the writer of the prefetch tool.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Tileosm {

// Owners of SQLite's handles: closed and finalised on every path out.
struct TSqliteCloser {
    void operator()(sqlite3* db) const;
};
struct TStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using TSqliteDb = std::unique_ptr<sqlite3, TSqliteCloser>;
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// @option kMaxMBTilesTileBytes = 16 MiB: a tile row larger than this is
// not read (as the download refuses one).
inline constexpr std::int64_t kMaxMBTilesTileBytes = 16 * 1024 * 1024;
// @option kMBTilesLookupTime = 250 ms: the longest one tile's lookup may
// take; a real file, views included, answers in well under a millisecond.
inline constexpr std::chrono::milliseconds kMBTilesLookupTime{250};

// Opened with SQLITE_OPEN_READONLY; thread-safe (one statement behind a
// mutex: a row is read in microseconds, far less than its decode).
class TMBTilesReader {
public:
    // Raises Platform::EFOpenError when path cannot be opened, is no regular
    // file (a pipe is never opened), is not an SQLite file, has no tiles
    // table, or its metadata names a format other than png.
    explicit TMBTilesReader(const std::string& path);

    // The tile's bytes at zoom z, column x and row y counted from the north
    // (as in tile URLs; the file counts rows from the south). nullopt when
    // the file has no such tile; an empty string for a row over the cap
    // (never read, nor made, whole). Raises Platform::EReadError when the
    // query fails (a damaged file) or takes longer than kMBTilesLookupTime
    // (a view that computes without end); the next lookup starts afresh.
    std::optional<std::string> Tile(int z, std::int32_t x, std::int32_t y);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::mutex lock_;
    TSqliteDb db_;
    TSqliteStatement select_;
    std::chrono::steady_clock::time_point deadline_{};
};

// Creates the file (or adds to one written before) with the tables and the
// unique index; rows go in one transaction, committed by Commit. A writer
// destroyed before Commit rolls its rows back. Added to a file that holds
// tiles already, the metadata's bounds and zooms become the union of what
// it said (or, where it says nothing, of the tiles it holds) and of
// `metadata`'s, so that they stay true for every tile of the file.
class TMBTilesWriter {
public:
    struct TMetadata {
        std::string Name;
        std::string Description;
        std::string Attribution;
        double West = 0, South = 0, East = 0, North = 0;
        int MinZoom = 0, MaxZoom = 0;
        // The side of its tiles, recorded as "tilesize" when it is not 256.
        int TileSize = 256;
    };
    // Raises Platform::EFCreateError.
    TMBTilesWriter(const std::string& path, const TMetadata& metadata);
    ~TMBTilesWriter();
    TMBTilesWriter(const TMBTilesWriter&) = delete;
    TMBTilesWriter& operator=(const TMBTilesWriter&) = delete;

    // y counted from the north; replaces a row of the same tile. Raises
    // Platform::EWriteError.
    void Put(int z, std::int32_t x, std::int32_t y, const std::string& png);
    // Narrows minzoom and maxzoom to the levels the file then holds (a level
    // of `metadata` no tile came for is not claimed), then commits.
    void Commit();

private:
    void Exec(const char* sql);
    std::string path_;
    // The zooms the file held before, and those Put since.
    std::optional<std::pair<int, int>> heldZooms_, putZooms_;
    // "lon,lat," of the centre, whose zoom is the lowest level.
    std::string centre_;
    TSqliteDb db_;
    TSqliteStatement insert_;
    bool open_ = false;
};

}  // namespace Tileosm
