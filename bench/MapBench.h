// What the benchmarks of the control share: the main thread's queue run
// dry, a trusted test certificate, the view's visible cells and whether a
// generated tile is on a bitmap, and counters averaged over iterations.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <platform/core/Thread.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Color.h>
#include <platform/inet/Inet.h>
#include <tests/support/FaultTileServer.h>

namespace VelkoraBench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs what the workers queued for the main thread until nothing is left.
inline void Serve() {
    while (Platform::CheckSynchronize(0)) {
    }
}

// One certificate for the whole run, trusted by every session the control
// makes (the default is read when a session is made).
inline const VelkoraTest::TTestCertificate& Certificate() {
    static const VelkoraTest::TTestCertificate cert;
    static const bool trusted = (Platform::SetDefaultInetCaFile(cert.CertFile()), true);
    (void)trusted;
    return cert;
}

// A cell of the layer that the view's window intersects, with a pixel
// inside that intersection.
struct TVisibleCell {
    int TileX;
    int TileY;
    int LayerX;  // the sampled pixel in the map layer
    int LayerY;
    int ViewX;  // the same pixel in the picture
    int ViewY;
};

// The cells that the window (left, top, width, height) of the layer
// intersects, column by column, each sampled at the middle of its part of
// the window; the layer's first cell is tile (tx0, ty0).
inline std::vector<TVisibleCell> VisibleCells(int left, int top, int width, int height, int tx0, int ty0) {
    std::vector<TVisibleCell> cells;
    for (int c = left / 256; c * 256 < left + width; ++c) {
        for (int r = top / 256; r * 256 < top + height; ++r) {
            const int lx = (std::max(c * 256, left) + std::min(c * 256 + 256, left + width)) / 2;
            const int ly = (std::max(r * 256, top) + std::min(r * 256 + 256, top + height)) / 2;
            cells.push_back({tx0 + c, ty0 + r, lx, ly, lx - left, ly - top});
        }
    }
    return cells;
}

// Whether pixel (x, y) of b has the colour of the fault tile server's tile
// zoom/tx/ty.
inline bool HoldsTile(const Platform::TBitmap& b, int x, int y, int zoom, int tx, int ty) {
    const auto want = VelkoraTest::TileColour(zoom, tx, ty);
    return Platform::PixelToColor(b.ScanLine(y)[x]) == Platform::RGB(want.R, want.G, want.B);
}

// When the visible cells' tiles arrived on a bitmap (the map layer or the
// picture): a cell counts once, the first time its sampled pixel there
// holds its tile.
struct TArrivals {
    enum class TWhere { Layer, View };

    TArrivals(const std::vector<TVisibleCell>& cells, TWhere where, int zoom)
        : Cells(cells), Where(where), Zoom(zoom), Seen(cells.size()) {}

    // Looks at b as it stands t ms into the load.
    void Look(const Platform::TBitmap& b, double t) {
        for (std::size_t i = 0; i < Cells.size(); ++i) {
            const TVisibleCell& v = Cells[i];
            const int x = Where == TWhere::Layer ? v.LayerX : v.ViewX;
            const int y = Where == TWhere::Layer ? v.LayerY : v.ViewY;
            if (Seen[i] || !HoldsTile(b, x, y, Zoom, v.TileX, v.TileY)) continue;
            Seen[i] = true;
            if (Count++ == 0) First = t;
            if (Count == int(Cells.size())) All = t;
        }
    }
    bool Complete() const { return Count == int(Cells.size()); }

    const std::vector<TVisibleCell>& Cells;
    const TWhere Where;
    const int Zoom;
    std::vector<bool> Seen;
    int Count = 0;
    // Milliseconds into the load when the first and the last cell arrived;
    // -1 until they have.
    double First = -1;
    double All = -1;
};

// Sums per-iteration values into averaging counters.
struct TSums {
    std::map<std::string, double> sums;
    void Add(const std::string& name, double v) { sums[name] += v; }
    void Report(benchmark::State& state) const {
        for (const auto& [name, sum] : sums) state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
    }
};

}  // namespace VelkoraBench
