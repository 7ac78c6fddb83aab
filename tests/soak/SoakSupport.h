// Shared pieces of the soak tests: time budgets, the process's thread and
// descriptor counts, the expected tile grid of a load, and cache folder scans.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <velkmap/Velkmap.h>

namespace VelkoraTest {

// How long one soak test keeps cycling: VELKORA_SOAK_SECONDS when set (a
// longer soak by hand), otherwise a few seconds. Sanitizer builds get the
// same time and so run fewer cycles, which keeps them within CI's limits.
std::chrono::milliseconds SoakBudget();

// Keeps a loop going until its budget is spent, but for at least minCycles
// turns, so that a slow build still exercises every variant.
class TSoakLoop {
public:
    explicit TSoakLoop(int minCycles, std::chrono::milliseconds budget = SoakBudget());
    // True while another cycle should run; counts the cycles.
    bool Next();
    int Cycles() const { return cycles_; }

private:
    std::chrono::steady_clock::time_point end_;
    int minCycles_;
    int cycles_ = 0;
};


// What the process holds, to compare before and after a cycle.
struct TProcessCounts {
    int Threads = 0;
    // Open descriptors, less the connections the Internet client keeps.
    int Descriptors = 0;
    static TProcessCounts Now();
    bool operator==(const TProcessCounts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TProcessCounts& c);
// The counts once they match want, or as they are after two seconds: a
// joined thread's entry can outlive the join by a moment.
TProcessCounts SettledCounts(const TProcessCounts& want);

// Every grid cell of the control's map layer that lies in the layer shows
// the tile its load should have put there: the generated tile of its z/x/y,
// or the placeholder for a cell outside the world. The expected grid is
// worked out from the stored centre, zoom and layer size alone, so a stale
// tile of an earlier load, a missing tile or one drawn at the wrong place
// all fail. Also checks FirstLAT and FirstLON against the grid's corner.
::testing::AssertionResult GridIsComplete(Velkmap::TVelkMap& map);

// Every cell shows either its own tile or the placeholder (for loads whose
// tiles may rightly fail to be stored). Counts the cells that show tiles.
::testing::AssertionResult CellsAreTilesOrPlaceholders(Velkmap::TVelkMap& map, int* tiles = nullptr);

// Whether the grid cell with this load index (column by column) shows the
// placeholder; nullopt for a cell that lies beyond the layer's edge.
std::optional<bool> CellIsPlaceholder(Velkmap::TVelkMap& map, int index);

// Every file under folder, recursively, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string& folder);

// Every file under folder is a cache file named "z_x_y.png" that decodes to
// the generated tile of that z/x/y: no temporary, partial or foreign file.
// A folder that does not exist holds nothing and passes. Counts the files.
::testing::AssertionResult HoldsOnlyCompleteTiles(const std::string& folder, int* files = nullptr);

// The view equals the map layer's window (for a control with ShowSet false
// and no overlay layers).
::testing::AssertionResult ViewShowsTheMapWindow(Velkmap::TVelkMap& map);

// Plain threads that request redraws of one control, as other parts of an
// application may, until stopped or until each has made `limit` requests.
// Stop before the control is destroyed.
class TRedrawRequesters {
public:
    // pause: between two requests of one thread; zero for a tight loop.
    TRedrawRequesters(Velkmap::TVelkMap& map, int threads, std::chrono::microseconds pause,
                      long limit = 50'000'000);
    ~TRedrawRequesters();
    TRedrawRequesters(const TRedrawRequesters&) = delete;
    TRedrawRequesters& operator=(const TRedrawRequesters&) = delete;

    // Ends and joins the threads; harmless when done already.
    void Stop();
    long Requests() const { return requests_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> requests_{0};
    std::vector<std::thread> threads_;
};

// Runs queued Synchronize calls (redraw passes) until none arrives for
// quietMs milliseconds.
void ServeUntilQuiet(int quietMs = 30);

// Waits until no worker of the control holds a tile (after a load that an
// exception ended, whose tiles are still being drawn).
void WaitForIdleWorkers(Velkmap::TVelkMap& map);

}  // namespace VelkoraTest
