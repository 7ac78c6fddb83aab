// Test fixture for the map control: a loopback tile server of generated
// tiles, a fresh cache folder, and helpers to read the map layer's pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <platform/core/Thread.h>
#include <platform/graphics/Color.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <velkmap/Velkmap.h>

namespace VelkoraTest {

inline constexpr Platform::TColor kPlaceholderGrey = Platform::RGB(237, 236, 230);

// The colour of one pixel of a bitmap; kInvalidColor outside it.
inline Platform::TColor PixelOf(const Platform::TBitmap& b, int x, int y) {
    if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return Platform::kInvalidColor;
    return Platform::PixelToColor(b.ScanLine(y)[x]);
}

inline Platform::TColor TileColor(int z, int x, int y) {
    const TTileColour c = TileColour(z, x, y);
    return Platform::RGB(c.R, c.G, c.B);
}

// True when the pixel is one of the placeholder tile's (grey or a diagonal).
inline bool IsPlaceholder(const Platform::TBitmap& b, int x, int y) {
    const Platform::TColor c = PixelOf(b, x, y);
    return c == kPlaceholderGrey || c == Platform::clBlack;
}

class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<TFaultTileServer>();
        cache_ = std::make_unique<TTempDir>();
    }
    void TearDown() override {
        // Handlers capture the test body's locals, which are gone by now; the
        // control's last pass during destruction must not call them.
        if (map_) map_->SetOnCustomDraw({});
        map_.reset();
        // Serve what a redraw thread may have queued before it ended.
        while (Platform::CheckSynchronize(0)) {
        }
    }

    // A control sized w × h, pointed at the server and the cache folder.
    Velkmap::TVelkMap& NewMap(int w = 400, int h = 200) {
        map_ = std::make_unique<Velkmap::TVelkMap>(nullptr);
        map_->SetWidth(w);
        map_->SetHeight(h);
        map_->SiteOSM = server_->BaseUrl();
        map_->SetCachePath(cache_->Path() + "/");
        map_->MapResize();
        return *map_;
    }

    // The cache file of a tile, as the control names it.
    std::string CacheFile(int z, int x, int y) const {
        return cache_->Path() + "/" + std::to_string(z) + "_" + std::to_string(x) + "_" +
               std::to_string(y) + ".png";
    }

    // Runs queued redraw passes for up to ms milliseconds; returns how many
    // calls ran.
    static int ServeFor(int ms) {
        int ran = 0;
        for (int waited = 0; waited < ms; waited += 5) {
            while (Platform::CheckSynchronize(5)) ++ran;
        }
        return ran;
    }

    std::unique_ptr<TFaultTileServer> server_;
    std::unique_ptr<TTempDir> cache_;
    std::unique_ptr<Velkmap::TVelkMap> map_;
};

}  // namespace VelkoraTest
