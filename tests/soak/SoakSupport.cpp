// Shared pieces of the soak tests: budgets, process counts, grid checks.
#include "SoakSupport.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>

#include <platform/core/Event.h>
#include <platform/core/Exceptions.h>
#include <platform/core/Numbers.h>
#include <platform/core/Thread.h>
#include <platform/graphics/PngImage.h>
#include <platform/inet/Inet.h>
#include <platform/inet/TransferEngine.h>
#include <tests/support/Fixtures.h>
#include <tests/velkmap/MapFixture.h>
#include <tileosm/Tileosm.h>

namespace VelkoraTest {

namespace {

// Checks a map control from the outside during long runs: the expected tile grid is worked out
// afresh from the stored centre and zoom, then a few pixels of each cell are compared with it.
// ExpectedGrid and Inspect carry the cell checks, which differ in the cell states they accept. The
// rest bounds the run time, compares thread and descriptor counts, scans the cache folder and puts
// redraw load on the control. The pixel checks take no lock, so requesters should be stopped and
// queued redraws served before them.
constexpr int kDefaultSoakMs = 5000;

// Points of a cell, offsets from its top-left corner, that lie well away
// from the placeholder's diagonals: there the placeholder is plain grey.
constexpr struct {
    // Some points lie close to the left or top edge so that a cell cut off by the layer still gets
    // tested: with 30 columns visible, the points at dx 8 and 20 still count.
    int dx, dy;
} kProbes[] = {{40, 8}, {8, 40}, {128, 20}, {20, 128}, {235, 128}, {128, 235}};

struct TExpectedGrid {
    int zoom = 0;
    int cols = 0;
    int rows = 0;
    std::int32_t tx0 = 0;
    std::int32_t ty0 = 0;

    // nullopt: the placeholder.
    std::optional<Platform::TColor> Cell(int c, int r) const {
        // Cells count from 1, so cell 1 is tile tx0 itself; with tx0 617, column 2 is tile 618.
        const std::int32_t tx = tx0 + c - 1;
        const std::int32_t ty = ty0 + r - 1;
        if (tx < 0 || ty < 0 || !Tileosm::CheckTile(zoom, tx, ty)) return std::nullopt;
        return TileColor(zoom, tx, ty);
    }
};

// The grid a load of the stored centre and zoom gives for the layer's size:
// the first cell holds the tile half a layer left of and above the centre
// pixel, shifted by one tile of margin, and the rest follow it seamlessly.
TExpectedGrid ExpectedGrid(const Velkmap::TVelkMap& map, int layerW, int layerH) {
    TExpectedGrid g;
    g.zoom = map.zoom;
    double mx = 0;
    double my = 0;
    Tileosm::LatLonToMeters(map.LAT, map.LON, mx, my);
    std::int32_t px = 0;
    std::int32_t py = 0;
    Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(map.zoom), px, py);
    // The centre is held at 0 or above, but the corner is not: px 100 in a view 800 wide gives x0
    // -300. Cell and GridIsComplete therefore allow for a negative first tile.
    px = std::max(px, 0);
    py = std::max(py, 0);
    // The view's corner, half the view up and left of the centre: the first
    // cell holds it.
    const std::int32_t x0 = px - map.Width() / 2;
    const std::int32_t y0 = py - map.Height() / 2;
    Tileosm::PixelsToTile(x0, y0, g.tx0, g.ty0);
    // The extra column covers what rounding down drops: a layer 1100 wide gives 4 + 1, and column
    // 5 shows its first 76 pixels. At 1024 the fifth column starts right at the edge, and Inspect
    // reports it as Outside.
    g.cols = static_cast<int>(Platform::Nearest(layerW / 256.0)) + 1;
    g.rows = static_cast<int>(Platform::Nearest(layerH / 256.0)) + 1;
    return g;
}

std::string ColourText(Platform::TColor c) {
    std::ostringstream out;
    // Red is the low byte: 0x030201 prints as RGB(1,2,3).
    out << "RGB(" << (c & 0xFF) << "," << ((c >> 8) & 0xFF) << "," << ((c >> 16) & 0xFF) << ")";
    return out.str();
}

enum class TCellState { Outside, Tile, Placeholder, Wrong };

// What the cell (c, r) of the layer shows, against the expected grid.
TCellState Inspect(const Platform::TBitmap& layer, const TExpectedGrid& g, int c, int r,
                   std::string* why) {
    const int left = (c - 1) * 256;
    const int top = (r - 1) * 256;
    const auto want = g.Cell(c, r);
    // Both answers start as true and each visible probe can rule them out, so a cell that is part
    // tile, part placeholder ends as Wrong. A cell without an expected tile can end only as
    // Placeholder, Wrong or Outside.
    bool tile = true;
    bool placeholder = true;
    bool inside = false;
    for (const auto& p : kProbes) {
        const int x = left + p.dx;
        const int y = top + p.dy;
        // Just the right and bottom edges need a test, as left and top are never negative for
        // cells counted from 1.
        if (x >= layer.Width() || y >= layer.Height()) continue;
        inside = true;
        const Platform::TColor got = PixelOf(layer, x, y);
        if (!want || got != *want) tile = false;
        if (got != kPlaceholderGrey) placeholder = false;
        // The text is written once neither answer is left, so why is filled for Wrong and stays
        // untouched for a clean placeholder. Later probes overwrite it, which leaves the last
        // visible one named.
        if (!tile && !placeholder && why != nullptr) {
            std::ostringstream out;
            out << "cell " << c << "," << r << " (tile " << g.tx0 + c - 1 << "/" << g.ty0 + r - 1
                << " at zoom " << g.zoom << ") pixel " << x << "," << y << " is "
                << ColourText(got) << ", expected "
                << (want ? ColourText(*want) : std::string("the placeholder"));
            *why = out.str();
        }
    }
    if (!inside) return TCellState::Outside;
    if (tile) return TCellState::Tile;
    if (placeholder) return TCellState::Placeholder;
    return TCellState::Wrong;
}

}  // namespace

std::chrono::milliseconds SoakBudget() {
    if (const char* s = std::getenv("VELKORA_SOAK_SECONDS"); s != nullptr && *s != '\0') {
        // Fractions work: "0.5" gives 500 ms. Text that atof cannot read gives 0, and a TSoakLoop
        // then runs just its minimum of cycles.
        return std::chrono::milliseconds(static_cast<long long>(std::atof(s) * 1000));
    }
    return std::chrono::milliseconds(kDefaultSoakMs);
}

TSoakLoop::TSoakLoop(int minCycles, std::chrono::milliseconds budget)
    : end_(std::chrono::steady_clock::now() + budget), minCycles_(minCycles) {}

bool TSoakLoop::Next() {
    // The clock counts only once the minimum is reached, and a running cycle is not cut short.
    // With minCycles 3 and a spent budget, Next is true three times. Cycles() includes the current
    // cycle, so the first one sees 1.
    if (cycles_ >= minCycles_ && std::chrono::steady_clock::now() >= end_) return false;
    ++cycles_;
    return true;
}

// The Internet client's kept connections are its cache, not a leak; every
// other descriptor counts.
TProcessCounts TProcessCounts::Now() {
    // The transfer engine's thread and wake-up descriptors belong to the
    // process from its first download on: made before any count, they are
    // in the baseline and never look like something a control left behind.
    Platform::TTransferEngine::Process();
    // The counts are read one after another, not as one snapshot, so a process that is still
    // changing can give a mixed result; SettledCounts polls for that reason.
    return {ThreadCount(), OpenFdCount() - Platform::InetOpenConnectionCount()};
}

std::ostream& operator<<(std::ostream& out, const TProcessCounts& c) {
    return out << c.Threads << " threads, " << c.Descriptors << " descriptors";
}

TProcessCounts SettledCounts(const TProcessCounts& want) {
    TProcessCounts now = TProcessCounts::Now();
    // Waits for an exact match, so counts below want keep it waiting too. On a timeout the last
    // reading is returned without any error, and the caller has to compare it.
    for (int waited = 0; waited < 2000 && !(now == want); ++waited) {
        Platform::Sleep(1);
        now = TProcessCounts::Now();
    }
    return now;
}

::testing::AssertionResult GridIsComplete(Velkmap::TVelkMap& map) {
    const auto& layer = map.MapLayer().Picture().Bitmap();
    const TExpectedGrid g = ExpectedGrid(map, map.MapLayer().Width(), map.MapLayer().Height());
    // The sizes must agree before any cell is inspected: Inspect skips probes beyond the bitmap,
    // so one that is too small would turn missing cells into Outside and let them pass.
    if (layer.Width() != map.MapLayer().Width() || layer.Height() != map.MapLayer().Height()) {
        return ::testing::AssertionFailure() << "the map layer's bitmap is " << layer.Width() << "x"
                                             << layer.Height() << ", the layer "
                                             << map.MapLayer().Width() << "x"
                                             << map.MapLayer().Height();
    }
    const std::int32_t cornerX = std::max(g.tx0, 0);
    const std::int32_t cornerY = std::max(g.ty0, 0);
    // Either the computed column or the one held at 0 is accepted; they differ only when the
    // view's corner lies west of the world. The doubles are compared exactly, without a tolerance.
    if (map.FirstLON != Tileosm::x2lon(g.tx0, static_cast<std::uint8_t>(g.zoom)) &&
        map.FirstLON != Tileosm::x2lon(cornerX, static_cast<std::uint8_t>(g.zoom))) {
        return ::testing::AssertionFailure() << "FirstLON " << map.FirstLON
                                             << " is not the west edge of column " << g.tx0;
    }
    if (map.FirstLAT != -Tileosm::y2lat(g.ty0, static_cast<std::uint8_t>(g.zoom)) &&
        map.FirstLAT != -Tileosm::y2lat(cornerY, static_cast<std::uint8_t>(g.zoom))) {
        return ::testing::AssertionFailure() << "FirstLAT " << map.FirstLAT
                                             << " is not the north edge of row " << g.ty0;
    }
    for (int c = 1; c <= g.cols; ++c) {
        for (int r = 1; r <= g.rows; ++r) {
            std::string why;
            const TCellState s = Inspect(layer, g, c, r, &why);
            const bool wantTile = g.Cell(c, r).has_value();
            // Outside and Tile pass, and a placeholder passes where no tile is expected.
            if (s == TCellState::Wrong || (s == TCellState::Placeholder && wantTile)) {
                // Inspect gives no text for a cell that is wholly placeholder, so the missing tile
                // is described here.
                if (why.empty()) {
                    why = "cell " + std::to_string(c) + "," + std::to_string(r) +
                          " shows the placeholder, expected tile " + std::to_string(g.tx0 + c - 1) +
                          "/" + std::to_string(g.ty0 + r - 1) + " at zoom " +
                          std::to_string(g.zoom);
                }
                return ::testing::AssertionFailure() << why;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CellsAreTilesOrPlaceholders(Velkmap::TVelkMap& map, int* tiles) {
    const auto& layer = map.MapLayer().Picture().Bitmap();
    const TExpectedGrid g = ExpectedGrid(map, map.MapLayer().Width(), map.MapLayer().Height());
    int count = 0;
    for (int c = 1; c <= g.cols; ++c) {
        for (int r = 1; r <= g.rows; ++r) {
            std::string why;
            switch (Inspect(layer, g, c, r, &why)) {
                case TCellState::Wrong:
                    return ::testing::AssertionFailure() << why;
                case TCellState::Tile:
                    ++count;
                    break;
                // A placeholder is accepted even where a tile was expected, but it is not counted.
                default:
                    break;
            }
        }
    }
    // Written on success alone; after a failure the caller's value is unchanged.
    if (tiles != nullptr) *tiles = count;
    return ::testing::AssertionSuccess();
}

std::optional<bool> CellIsPlaceholder(Velkmap::TVelkMap& map, int index) {
    const auto& layer = map.MapLayer().Picture().Bitmap();
    const TExpectedGrid g = ExpectedGrid(map, map.MapLayer().Width(), map.MapLayer().Height());
    // The index runs down each column first: with 4 rows, index 6 is column 2, row 3. It must not
    // be negative.
    const TCellState s = Inspect(layer, g, index / g.rows + 1, index % g.rows + 1, nullptr);
    if (s == TCellState::Outside) return std::nullopt;
    // A Wrong cell gives false just as a proper tile does, so false does not prove that the tile
    // is right.
    return s == TCellState::Placeholder;
}

std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms make a missing folder an empty list instead of an exception. An error
    // during the walk ends it, and the names found so far are returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_directory()) {
            names.push_back(std::filesystem::relative(it->path(), folder).string());
        }
    }
    // Directory order is unspecified, so sorting makes two scans comparable.
    std::sort(names.begin(), names.end());
    return names;
}

::testing::AssertionResult HoldsOnlyCompleteTiles(const std::string& folder, int* files) {
    const std::vector<std::string> names = FilesUnder(folder);
    for (const std::string& name : names) {
        int z = 0;
        int x = 0;
        int y = 0;
        char tail = 0;
        // sscanf alone is too lenient: it takes "01_2_3.png" and ignores text after the g, as in
        // "1_2_3.png.tmp". Rebuilding the name from the numbers rejects both. A file in a
        // subfolder fails as well, because its name starts with the folder.
        if (std::sscanf(name.c_str(), "%d_%d_%d.pn%c", &z, &x, &y, &tail) != 4 || tail != 'g' ||
            name != std::to_string(z) + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png") {
            return ::testing::AssertionFailure() << "'" << name << "' in the cache is no tile file";
        }
        Platform::TPngImage image;
        try {
            image.LoadFromFile(folder + "/" + name);
        } catch (const Platform::Exception& e) {
            return ::testing::AssertionFailure() << "'" << name << "' does not decode: " << e.what();
        }
        const Platform::TColor want = TileColor(z, x, y);
        // The tile is one flat colour, so two opposite corners stand for the whole; the last pixel
        // catches an image whose end was never filled.
        if (image.Width() != 256 || image.Height() != 256 || image.Pixels(0, 0) != want ||
            image.Pixels(255, 255) != want) {
            return ::testing::AssertionFailure() << "'" << name << "' is not the tile it names";
        }
    }
    if (files != nullptr) *files = static_cast<int>(names.size());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ViewShowsTheMapWindow(Velkmap::TVelkMap& map) {
    const auto& view = map.Picture().Bitmap();
    const auto& layer = map.MapLayer().Picture().Bitmap();
    if (view.Width() != map.Width() || view.Height() != map.Height()) {
        return ::testing::AssertionFailure() << "the view is " << view.Width() << "x"
                                             << view.Height() << ", the control " << map.Width()
                                             << "x" << map.Height();
    }
    for (int y = 0; y < view.Height(); ++y) {
        // The view starts one margin tile into the layer, moved by the offset: with OffsetY -56,
        // view row 0 is layer row 200. Rows and columns that fall outside the layer are not
        // compared.
        const int ly = y + 256 + map.OffsetY;
        if (ly < 0 || ly >= layer.Height()) continue;
        for (int x = 0; x < view.Width(); ++x) {
            const int lx = x + 256 + map.OffsetX;
            if (lx < 0 || lx >= layer.Width()) continue;
            if (PixelOf(view, x, y) != PixelOf(layer, lx, ly)) {
                return ::testing::AssertionFailure()
                       << "view pixel " << x << "," << y << " is " << ColourText(PixelOf(view, x, y))
                       << ", the map layer's " << lx << "," << ly << " is "
                       << ColourText(PixelOf(layer, lx, ly));
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TRedrawRequesters::TRedrawRequesters(Velkmap::TVelkMap& map, int threads,
                                     std::chrono::microseconds pause, long limit) {
    for (int t = 0; t < threads; ++t) {
        // The threads start at once and use both this object and the map by reference, so both
        // must outlive them. The limit is per thread: 3 threads with a limit of 100 make up to 300
        // requests.
        threads_.emplace_back([this, &map, pause, limit] {
            // Relaxed order is enough, as the flag hands over no other data and Stop joins the
            // threads.
            for (long i = 0; i < limit && !stop_.load(std::memory_order_relaxed); ++i) {
                map.ReDraw();
                // Counted after ReDraw returns, so a call still in progress is not included.
                requests_.fetch_add(1, std::memory_order_relaxed);
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
        });
    }
}

// A std::thread destroyed while joinable ends the process, so the threads are joined here at the
// latest.
TRedrawRequesters::~TRedrawRequesters() { Stop(); }

void TRedrawRequesters::Stop() {
    // The flag must be set before the first join, or the wait would last until the limit. A thread
    // sees it after its current ReDraw and pause, so Stop can take that long.
    stop_ = true;
    for (auto& t : threads_) {
        // A joined thread is no longer joinable, which makes a second Stop harmless.
        if (t.joinable()) t.join();
    }
}

void ServeUntilQuiet(int quietMs) {
    // Each call served starts a new wait of quietMs, so this does not return while requests keep
    // coming faster than that.
    while (Platform::CheckSynchronize(quietMs)) {
    }
}

void WaitForIdleWorkers(Velkmap::TVelkMap& map) {
    // The workers sit at indexes 1 to 5 and are waited for in turn, without a timeout. One found
    // idle is not looked at again, so no new load may start meanwhile.
    for (int i = 1; i <= 5; ++i) {
        while (map.LoadThread[i]->Active.load(std::memory_order_acquire)) Platform::Sleep(1);
    }
}

}  // namespace VelkoraTest
