// MBTiles over SQLite: every value bound as a parameter, never spliced into
// the SQL, and rows flipped between the file's south-up and our north-up.
#include <tileosm/MBTiles.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <platform/core/Exceptions.h>
#include <tileosm/Tileosm.h>

namespace Tileosm {

// Reads and writes MBTiles files, SQLite databases with a table of tiles and one of metadata. The
// reader prepares a single SELECT when it opens the file, and each lookup reuses it under a lock
// and a deadline that a progress handler enforces. The writer opens one transaction in its
// constructor, merges the extent the file already has into the new metadata, and adds tiles inside
// that transaction. Commit corrects the zoom range to what was really put and ends the
// transaction; a writer destroyed before that rolls everything in it back.
void TSqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
// Finalizing null does nothing. A statement may also go after its connection was closed, since
// sqlite3_close_v2 keeps the connection alive until its last statement is finalized.
void TStatementFinalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

namespace {

// The flip is its own inverse, so reading and writing share it: at zoom 3, with rows 0 to 7, row 2
// becomes 5 and 5 becomes 2.
std::int64_t FlipRow(int z, std::int32_t y) { return (std::int64_t{1} << z) - 1 - y; }

// A failed open leaves the handle null only when SQLite could not allocate it. The message is that
// of the connection's latest call, so it must be fetched before another one is made.
std::string ErrorOf(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }

// Returns null on failure and leaves the choice to the caller: queries on optional metadata are
// then skipped, required statements throw.
TSqliteStatement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    TSqliteStatement statement(raw);
    if (rc != SQLITE_OK) return nullptr;
    return statement;
}

// SQLite opens a path with a plain open(2), which on a pipe waits for a
// writer: what the path names is looked at first. Missing is fine for a
// file about to be created.
void CheckRegularOrMissing(const std::string& path, const char* doing) {
    struct stat st {};
    // stat follows links, so a link to a regular file passes. Whatever else keeps stat from
    // working is left for the open that follows to report.
    if (::stat(path.c_str(), &st) != 0) return;
    if (!S_ISREG(st.st_mode)) {
        throw Platform::EFOpenError(std::string("cannot ") + doing + " MBTiles file '" + path +
                                    "': not a regular file (a folder, pipe, device or socket)");
    }
}

// Cuts a lookup short once its deadline has passed (the reader's lock is
// held, so one deadline at a time).
int PastDeadline(void* deadline) {
    // A non-zero result makes SQLite stop the running statement with SQLITE_INTERRUPT. The time is
    // read through the pointer at each call, so a new lookup only has to assign a later one.
    return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

// Ten significant digits without trailing zeros: -180 stays "-180", and a longitude with three
// digits before the point keeps seven after it.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The metadata a file already holds, widened by the tiles it holds where
// the metadata says nothing of them; nullopt for a file with neither.
// Caller holds the write transaction, so nothing changes in between.
std::optional<TMBTilesWriter::TMetadata> ExtentOfFile(sqlite3* db) {
    // Bounds and zooms are found separately, and the result counts only when both are known in the
    // end.
    TMBTilesWriter::TMetadata extent;
    bool hasBounds = false, hasZooms = false;
    if (TSqliteStatement q = Prepare(db, "SELECT name, value FROM metadata WHERE name IN ('bounds', 'minzoom', 'maxzoom')")) {
        int minZoom = -1, maxZoom = -1;
        while (sqlite3_step(q.get()) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
            if (name == nullptr || value == nullptr) continue;
            const std::string key = name;
            double w = 0, so = 0, e = 0, n = 0;
            int z = 0;
            char tail = 0;
            // The extra %c catches trailing text: "1,2,3,4" converts 4 items, "1,2,3,4x" converts
            // 5 and is refused. The comparisons also refuse a NaN, for which each of them is
            // false.
            if (key == "bounds" && std::sscanf(value, "%lf,%lf,%lf,%lf%c", &w, &so, &e, &n, &tail) == 4 && w <= e &&
                so <= n && w >= -180 && e <= 180 && so >= -90 && n <= 90) {
                extent.West = w, extent.South = so, extent.East = e, extent.North = n;
                hasBounds = true;
            } else if (key != "bounds" && std::sscanf(value, "%d%c", &z, &tail) == 1 && z >= 0 && z <= 30) {
                (key == "minzoom" ? minZoom : maxZoom) = z;
            }
        }
        // The pair counts only when both values were read and are in order; with one missing its
        // -1 fails the test, and the tiles must supply the range.
        if (minZoom >= 0 && maxZoom >= minZoom) {
            extent.MinZoom = minZoom, extent.MaxZoom = maxZoom;
            hasZooms = true;
        }
    }
    TSqliteStatement zooms = Prepare(db, "SELECT MIN(zoom_level), MAX(zoom_level) FROM tiles");
    // MIN and MAX give one row even for an empty table, with NULL in it, so the column's type
    // tells whether there are any tiles. Without them the metadata must be complete by itself.
    if (!zooms || sqlite3_step(zooms.get()) != SQLITE_ROW || sqlite3_column_type(zooms.get(), 0) == SQLITE_NULL) {
        if (!hasBounds || !hasZooms) return std::nullopt;
        return extent;
    }
    const int tilesMin = sqlite3_column_int(zooms.get(), 0), tilesMax = sqlite3_column_int(zooms.get(), 1);
    if (tilesMin >= 0 && tilesMax <= 30) {
        // Tiles only widen a range the metadata gave: 5 to 10 there and tiles at 3 to 8 make 3 to
        // 10.
        extent.MinZoom = hasZooms ? std::min(extent.MinZoom, tilesMin) : tilesMin;
        extent.MaxZoom = hasZooms ? std::max(extent.MaxZoom, tilesMax) : tilesMax;
        hasZooms = true;
    }
    // Bounds read from the metadata stand as they are; the tiles are measured only when there were
    // none.
    if (!hasBounds && hasZooms) {
        // No bounds said: the ground the deepest level's tiles cover.
        TSqliteStatement q = Prepare(db, "SELECT MIN(tile_column), MAX(tile_column), MIN(tile_row), MAX(tile_row) "
                                         "FROM tiles WHERE zoom_level = ?1");
        if (q) {
            sqlite3_bind_int(q.get(), 1, tilesMax);
            if (sqlite3_step(q.get()) == SQLITE_ROW) {
                const auto z = static_cast<std::uint8_t>(tilesMax);
                const std::int64_t last = (std::int64_t{1} << z) - 1;
                const auto column = [&](int i) {
                    // Clamped as 64-bit values before the narrowing, so a stray number in the file
                    // cannot wrap around: at zoom 2 a column of 9 becomes 3.
                    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sqlite3_column_int64(q.get(), i), 0, last));
                };
                const std::int32_t x0 = column(0), x1 = column(1);
                // Rows count from the south in the file: its highest row is the northmost.
                const auto north = static_cast<std::int32_t>(FlipRow(z, column(3)));
                // The lowest row in the file is the southmost, so it gives the larger flipped
                // value: rows 2 to 5 at zoom 3 give north 2 and south 5.
                const auto south = static_cast<std::int32_t>(FlipRow(z, column(2)));
                extent.West = x2lon(x0, z);
                // The column after the last one gives the eastern edge, so that the last tile's
                // whole width counts; South does the same with rows.
                extent.East = x2lon(x1 + 1, z);
                extent.North = y2lat(north, z);
                extent.South = y2lat(south + 1, z);
                hasBounds = true;
            }
        }
    }
    if (!hasBounds || !hasZooms) return std::nullopt;
    return extent;
}

}  // namespace

TMBTilesReader::TMBTilesReader(const std::string& path) : path_(path) {
    CheckRegularOrMissing(path, "open");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Owned before the result is looked at, because a failed open usually still hands out a handle
    // that must be closed, and it holds the error message.
    db_.reset(raw);
    if (rc != SQLITE_OK) {
        throw Platform::EFOpenError("cannot open MBTiles file '" + path + "': " + ErrorOf(raw));
    }
    // A prefetch may be writing the file: wait for its lock a little.
    sqlite3_busy_timeout(db_.get(), 2000);
    // "tiles" may be a view (deduplicated tile sets are), and a view may
    // compute anything: no value may grow past a tile's cap plus room for
    // its row, and a lookup is cut off at its deadline.
    sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, int(kMaxMBTilesTileBytes + 4096));
    // Set before the handler is installed, so the handler never sees an unset deadline; preparing
    // the SELECT and reading the format run under it too.
    deadline_ = std::chrono::steady_clock::now() + kMBTilesLookupTime;
    // The handler runs about every 1000 steps of SQLite's virtual machine. SQLite keeps the
    // address of deadline_, so the reader must stay where it is while the connection is open.
    sqlite3_progress_handler(db_.get(), 1000, &PastDeadline, &deadline_);
    select_ = Prepare(db_.get(),
                      "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3");
    // Opening reads little or nothing of the file, so one that is no database, or has no fitting
    // tiles table, is first noticed here.
    if (!select_) {
        throw Platform::EFOpenError("'" + path + "' is not an MBTiles file: " + ErrorOf(db_.get()));
    }
    // The metadata table is optional to read; a format it names must be ours.
    if (TSqliteStatement format = Prepare(db_.get(), "SELECT value FROM metadata WHERE name = 'format'")) {
        if (sqlite3_step(format.get()) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(format.get(), 0);
            // A format row holding NULL counts as an empty name and is refused, while a file
            // without such a row is accepted.
            const std::string value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            if (value != "png") {
                throw Platform::EFOpenError("MBTiles file '" + path + "' holds tiles of format '" + value +
                                            "', not png");
            }
        }
    }
}

std::optional<std::string> TMBTilesReader::Tile(int z, std::int32_t x, std::int32_t y) {
    // A place outside the level's grid is a missing tile, not an error. The test of z comes first,
    // so that the shifts after it stay in range.
    if (z < 0 || z > 30 || x < 0 || y < 0 || x >= (std::int64_t{1} << z) || y >= (std::int64_t{1} << z)) {
        return std::nullopt;
    }
    // The statement, its bound values and the deadline are shared by all lookups, so one lookup
    // holds the lock from the reset to the copied data.
    const std::lock_guard<std::mutex> guard(lock_);
    sqlite3_stmt* s = select_.get();
    // SQLite refuses to bind to a statement that was stepped and not reset, and the return for a
    // missing tile below leaves it so.
    sqlite3_reset(s);
    sqlite3_bind_int(s, 1, z);
    sqlite3_bind_int64(s, 2, x);
    sqlite3_bind_int64(s, 3, FlipRow(z, y));
    deadline_ = std::chrono::steady_clock::now() + kMBTilesLookupTime;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return std::nullopt;
    // Over the cap, whether stored so or made by a view: refused unread.
    if (rc == SQLITE_TOOBIG) {
        sqlite3_reset(s);
        return std::string();
    }
    if (rc != SQLITE_ROW) {
        // The reason is put together before the reset, while the connection's latest error is
        // still that of the step.
        const std::string why = rc == SQLITE_INTERRUPT ? "the lookup took longer than " +
                                                             std::to_string(kMBTilesLookupTime.count()) + " ms"
                                                       : ErrorOf(db_.get());
        sqlite3_reset(s);
        throw Platform::EReadError("cannot read a tile of MBTiles file '" + path_ + "': " + why);
    }
    const int bytes = sqlite3_column_bytes(s, 0);
    std::string data;
    // nullopt means no such tile, an empty string a row whose data is empty or over the cap.
    if (bytes > 0 && bytes <= kMaxMBTilesTileBytes) {
        const void* blob = sqlite3_column_blob(s, 0);
        if (blob != nullptr) data.assign(static_cast<const char*>(blob), static_cast<std::size_t>(bytes));
    }
    // Reset only after the copy, since the blob's memory is SQLite's and ends with the reset.
    // Resetting now also gives up the read lock, which would otherwise hold up a writer.
    sqlite3_reset(s);
    return data;
}

TMBTilesWriter::TMBTilesWriter(const std::string& path, const TMetadata& metadata) : path_(path) {
    CheckRegularOrMissing(path, "create");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
        throw Platform::EFCreateError("cannot create MBTiles file '" + path + "': " + ErrorOf(raw));
    }
    sqlite3_busy_timeout(db_.get(), 5000);
    try {
        // An existing file is kept and added to. These statements run before BEGIN, so each
        // commits by itself and the empty tables stay even when the writer rolls back.
        Exec("CREATE TABLE IF NOT EXISTS metadata (name TEXT, value TEXT)");
        Exec("CREATE TABLE IF NOT EXISTS tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
             "tile_data BLOB)");
        // INSERT OR REPLACE needs this unique index to recognise a tile already there; without it
        // a second Put would add a second row.
        Exec("CREATE UNIQUE INDEX IF NOT EXISTS tile_index ON tiles (zoom_level, tile_column, tile_row)");
        // IMMEDIATE takes the write lock now instead of at the first change, so no other writer
        // can alter the file between reading its extent and rewriting its metadata.
        Exec("BEGIN IMMEDIATE");
        open_ = true;
        // What the file holds after this run: what it held and what comes.
        TMetadata merged = metadata;
        if (const auto held = ExtentOfFile(db_.get())) {
            // Kept apart from the merged range, because Commit drops the planned zooms but must
            // still cover the ones held before.
            heldZooms_ = {held->MinZoom, held->MaxZoom};
            merged.West = std::min(merged.West, held->West);
            merged.South = std::min(merged.South, held->South);
            merged.East = std::max(merged.East, held->East);
            merged.North = std::max(merged.North, held->North);
            merged.MinZoom = std::min(merged.MinZoom, held->MinZoom);
            merged.MaxZoom = std::max(merged.MaxZoom, held->MaxZoom);
        }
        // Ends in a comma and waits for its zoom, which Commit may change: 10 to 20 east and 40 to
        // 50 north give "15,45,".
        centre_ = Number((merged.West + merged.East) / 2) + "," + Number((merged.South + merged.North) / 2) + ",";
        // Removes every old row, also names not written below. Being inside the transaction, a
        // rollback brings them back.
        Exec("DELETE FROM metadata");
        TSqliteStatement meta = Prepare(db_.get(), "INSERT INTO metadata (name, value) VALUES (?1, ?2)");
        if (!meta) throw Platform::EFCreateError(ErrorOf(db_.get()));
        const std::pair<const char*, std::string> rows[] = {
            {"name", merged.Name},
            {"format", "png"},
            {"type", "baselayer"},
            {"version", "1"},
            {"description", merged.Description},
            {"attribution", merged.Attribution},
            {"bounds", Number(merged.West) + "," + Number(merged.South) + "," + Number(merged.East) + "," +
                           Number(merged.North)},
            {"center", centre_ + std::to_string(merged.MinZoom)},
            {"minzoom", std::to_string(merged.MinZoom)},
            {"maxzoom", std::to_string(merged.MaxZoom)},
            {"tilesize", metadata.TileSize == 256 ? std::string() : std::to_string(metadata.TileSize)},
        };
        for (const auto& [name, value] : rows) {
            // An empty value leaves its row out, which is how a tile size of 256 goes unmentioned.
            if (value.empty()) continue;
            sqlite3_reset(meta.get());
            sqlite3_bind_text(meta.get(), 1, name, -1, SQLITE_STATIC);
            sqlite3_bind_text(meta.get(), 2, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(meta.get()) != SQLITE_DONE) throw Platform::EFCreateError(ErrorOf(db_.get()));
        }
        insert_ = Prepare(db_.get(),
                          "INSERT OR REPLACE INTO tiles (zoom_level, tile_column, tile_row, tile_data) "
                          "VALUES (?1, ?2, ?3, ?4)");
        if (!insert_) throw Platform::EFCreateError(ErrorOf(db_.get()));
    } catch (const Platform::Exception& e) {
        // A constructor that throws gets no destructor call; closing the connection as db_ is
        // destroyed undoes the open transaction.
        throw Platform::EFCreateError("cannot set up MBTiles file '" + path + "': " + e.what());
    }
}

TMBTilesWriter::~TMBTilesWriter() {
    insert_.reset();
    // open_ is still true when Commit was never called or failed. The result is ignored, as a
    // destructor has nobody to report to.
    if (open_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TMBTilesWriter::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free, since the message is SQLite's memory and must go back through
        // sqlite3_free.
        const std::string text = message != nullptr ? message : ErrorOf(db_.get());
        sqlite3_free(message);
        throw Platform::EWriteError(text);
    }
}

void TMBTilesWriter::Put(int z, std::int32_t x, std::int32_t y, const std::string& png) {
    sqlite3_stmt* s = insert_.get();
    sqlite3_reset(s);
    sqlite3_bind_int(s, 1, z);
    sqlite3_bind_int64(s, 2, x);
    sqlite3_bind_int64(s, 3, FlipRow(z, y));
    // SQLITE_STATIC spares a copy of the image. That holds because the step is over before png can
    // go away, and the next Put binds anew before it steps.
    sqlite3_bind_blob(s, 4, png.data(), static_cast<int>(png.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        throw Platform::EWriteError("cannot write a tile to MBTiles file '" + path_ + "': " + ErrorOf(db_.get()));
    }
    // Counted only after the row was written: puts at zooms 7, 5 and 9 leave the pair 5 and 9.
    putZooms_ = putZooms_ ? std::pair{std::min(putZooms_->first, z), std::max(putZooms_->second, z)} : std::pair{z, z};
}

void TMBTilesWriter::Commit() {
    // A second Commit does nothing.
    if (!open_) return;
    try {
        // Without a single Put the metadata stays as the constructor wrote it, planned zooms
        // included.
        if (putZooms_) {
            auto [low, high] = *putZooms_;
            // With 0 to 12 planned, 5 to 9 put and 3 to 6 held before, the file ends up saying 3
            // to 9.
            if (heldZooms_) low = std::min(low, heldZooms_->first), high = std::max(high, heldZooms_->second);
            // An UPDATE is enough because the constructor has inserted these three rows, whose
            // values are never empty.
            TSqliteStatement set = Prepare(db_.get(), "UPDATE metadata SET value = ?2 WHERE name = ?1");
            if (!set) throw Platform::EWriteError(ErrorOf(db_.get()));
            const std::pair<const char*, std::string> rows[] = {
                {"minzoom", std::to_string(low)}, {"maxzoom", std::to_string(high)}, {"center", centre_ + std::to_string(low)}};
            for (const auto& [name, value] : rows) {
                sqlite3_reset(set.get());
                sqlite3_bind_text(set.get(), 1, name, -1, SQLITE_STATIC);
                sqlite3_bind_text(set.get(), 2, value.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(set.get()) != SQLITE_DONE) throw Platform::EWriteError(ErrorOf(db_.get()));
            }
        }
        Exec("COMMIT");
    } catch (const Platform::Exception& e) {
        throw Platform::EWriteError("cannot commit MBTiles file '" + path_ + "': " + e.what());
    }
    // Cleared only once COMMIT has succeeded; after a throw the destructor still rolls back.
    open_ = false;
}

}  // namespace Tileosm
