// The map control's loader workers against hostile tile servers: each hostile
// load shows placeholders and caches nothing, and the same workers then serve
// the next load from a sound server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <platform/core/Files.h>
#include <platform/inet/InetTimeouts.h>
#include <tilepipe/HostStalls.h>
#include <tilepipe/LoadThread.h>
#include <tests/velkmap/MapFixture.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

namespace VelkoraTest {
namespace {

class HostileMapTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        Platform::TInetTimeouts timeouts;
        timeouts.Connect = std::chrono::seconds(5);
        timeouts.LowSpeedTime = std::chrono::seconds(1);
        Platform::SetDefaultInetTimeouts(timeouts);
    }
    void TearDown() override {
        MapTest::TearDown();
        Platform::SetDefaultInetTimeouts(Platform::TInetTimeouts{});
    }

    // At zoom 1 around (0, 0) a 400 × 200 control's first cells hold the
    // world's four tiles, cell (c, r) tile (c - 1, r - 1); the other visible
    // cells lie outside the world. All four download at once.
    Velkmap::TVelkMap& NewWorldMap() {
        auto& map = NewMap();
        map.zoom = 1;
        map.LAT = 0;
        map.LON = 0;
        return map;
    }

    // Visible cells hold the four tiles, or with placeholdersOnly nothing but
    // placeholders.
    void ExpectCells(const Velkmap::TVelkMap& map, bool placeholdersOnly) const {
        const auto& layer = map.MapLayer().Picture().Bitmap();
        for (int c = 1; c <= 4; ++c) {
            for (int r = 1; r <= 3; ++r) {
                const int x = (c - 1) * 256 + 128;
                const int y = (r - 1) * 256 + 128;
                if (placeholdersOnly || !Tileosm::CheckTile(1, c - 1, r - 1)) {
                    EXPECT_TRUE(IsPlaceholder(layer, x, y)) << "cell " << c << "," << r;
                } else {
                    EXPECT_EQ(PixelOf(layer, x, y), TileColor(1, c - 1, r - 1))
                        << "cell " << c << "," << r;
                }
            }
        }
    }

    std::vector<std::string> WorldTileFiles() const {
        return {"1_0_0.png", "1_0_1.png", "1_1_0.png", "1_1_1.png"};
    }

    TScopedEnv noProxyUpper_{"NO_PROXY", "127.0.0.1,localhost"};
    TScopedEnv noProxyLower_{"no_proxy", "127.0.0.1,localhost"};
};

TEST_F(HostileMapTest, WorkersGoOnServingAfterEachHostileServer) {
    const TClosedPort closed;
    const struct {
        const char* Name;
        std::string Site;
        // Requests that reach the fault server during the hostile load.
        std::size_t Requests;
    } kCases[] = {
        {"endless body", server_->Url("endless"), 4},
        {"marker then gigabytes", server_->Url("chunked/blob/4294967296.png"), 4},
        {"header flood", server_->Url("header-flood"), 4},
        {"slow drip", server_->Url("drip-headers/2000"), 4},
        {"redirect to another scheme", server_->Url("redirect-file"), 4},
        {"connection refused", "http://127.0.0.1:" + std::to_string(closed.Port()), 0},
    };
    auto& map = NewWorldMap();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        server_->ClearRequests();
        map.SiteOSM = c.Site;
        map.LoadMap(0, 0);
        ExpectCells(map, true);
        EXPECT_EQ(server_->Requests().size(), c.Requests);
        EXPECT_TRUE(FileNames(cache_->Path()).empty());

        map.SiteOSM = server_->BaseUrl();
        map.LoadMap(0, 0);
        ExpectCells(map, false);
        EXPECT_EQ(FileNames(cache_->Path()), WorldTileFiles());
        for (const std::string& name : WorldTileFiles()) Platform::DeleteFile(cache_->File(name));
    }
}

// A server that takes the connection and never answers: once the first
// transfers have stalled, the load's other cells of that host fail at once
// with the reason instead of each waiting out the same silence, so only the
// cells already in flight ever asked. The next load asks again.
TEST_F(HostileMapTest, AHostThatStallsIsGivenUpForTheRestOfTheLoad) {
    auto& map = NewMap();  // 20 cells, five workers
    map.SiteOSM = server_->Url("delay/20000");
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        server_->ClearRequests();
        map.LoadMap(0, 0);
        const Velkmap::TLoadStats& stats = map.LastLoadStats();
        EXPECT_EQ(stats.FailedNetwork, 20);
        const std::size_t asked = server_->Requests().size();
        EXPECT_GE(asked, 1u);
        EXPECT_LE(asked, 5u) << "cells asked after their host had stalled";
        EXPECT_NE(stats.FirstFailure.find("cannot download"), std::string::npos) << stats.FirstFailure;
    }
    EXPECT_TRUE(FileNames(cache_->Path()).empty());

    // What a cell given up on says, and that it asks nothing.
    server_->ClearRequests();
    Tilepipe::TTileJob job;
    job.filename = CacheFile(10, 618, 320);
    job.zoom = 10;
    job.xtile = 618;
    job.ytile = 320;
    job.Settings.SiteOSM = server_->BaseUrl();
    job.Settings.Stalls = std::make_shared<Tilepipe::THostStalls>();
    const std::string host = "127.0.0.1:" + std::to_string(server_->Port());
    job.Settings.Stalls->Stalled(host, "Operation too slow");
    Platform::TPngImage image;
    const Tilepipe::TTileResult r = Tilepipe::TLoadThread::DownloadTile(job, image);
    EXPECT_EQ(r.Outcome, Velkmap::TTileOutcome::FailedNetwork);
    EXPECT_EQ(r.Reason, server_->BaseUrl() + "/10/618/320.png: given up on " + host +
                            " for this load after a transfer timed out: Operation too slow");
    EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(HostileMapTest, GarbageAfterAValidPngIsStoredAsReceivedAndTheTileIsDrawn) {
    auto& map = NewWorldMap();
    map.SiteOSM = server_->Url("garbage/3000");
    // The second load draws from the cache files the first one stored.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        map.LoadMap(0, 0);
        // The decoder stops at the image's end chunk and never reads the junk.
        ExpectCells(map, false);
    }
    EXPECT_EQ(server_->Requests().size(), 4u);
    EXPECT_EQ(FileNames(cache_->Path()), WorldTileFiles());
    EXPECT_EQ(ReadFile(CacheFile(1, 1, 0)), TFaultTileServer::ExpectedBody("garbage/3000/1/1/0.png"));
}

}  // namespace
}  // namespace VelkoraTest
