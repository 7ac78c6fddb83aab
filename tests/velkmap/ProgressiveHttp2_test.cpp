// The non-blocking load over HTTP/2: its whole grid in flight at once on one
// connection, while the blocking load keeps to five tiles at a time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <platform/core/Event.h>
#include <platform/core/Files.h>
#include <platform/inet/Inet.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Nginx.h>
#include <velkmap/Velkmap.h>

namespace VelkoraTest {
namespace {

constexpr int kZoom = 10;

class ProgressiveHttp2Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificate_ = new TTestCertificate;
        Platform::SetDefaultInetCaFile(certificate_->CertFile());
        root_ = new TTempDir;
        // One real tile under every name the default 1920×1080 view at zoom
        // 10 (around column 618, row 321) can ask for.
        const std::string tile = TFaultTileServer::ExpectedBody("10/618/321.png");
        for (int x = 605; x < 632; ++x) {
            const std::string folder = root_->File("10/" + std::to_string(x));
            Platform::ForceDirectories(folder);
            for (int y = 310; y < 334; ++y) WriteFile(folder + "/" + std::to_string(y) + ".png", tile);
        }
    }
    static void TearDownTestSuite() {
        Platform::SetDefaultInetCaFile(std::nullopt);
        delete root_;
        delete certificate_;
    }

    std::unique_ptr<TNginx> Server() const {
        TNginx::TOptions options;
        options.Certificate = certificate_;
        options.Root = root_->Path();
        return std::make_unique<TNginx>(options);
    }

    // Every answer comes after delay (such as "0.3", in seconds).
    std::unique_ptr<Velkmap::TVelkMap> Map(const TNginx& server, const std::string& delay) const {
        auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
        map->SetWidth(1920);
        map->SetHeight(1080);
        map->SetCachePath(cache_.Path() + "/");
        map->SiteOSM = server.Url("sleep/" + delay);
        map->zoom = kZoom;
        map->MapResize();
        return map;
    }

    static TTestCertificate* certificate_;
    static TTempDir* root_;
    TTempDir cache_;
};

TTestCertificate* ProgressiveHttp2Test::certificate_ = nullptr;
TTempDir* ProgressiveHttp2Test::root_ = nullptr;

TEST_F(ProgressiveHttp2Test, ANonBlockingLoadHasItsWholeGridInFlightOnOneConnection) {
    const auto server = Server();
    auto map = Map(*server, "0.3");
    bool ended = false;
    map->SetOnEndMapLoad([&ended] { ended = true; });
    map->RequestLoad(0, 0);
    for (int waited = 0; waited < 20000 && !ended; waited += 5) Platform::CheckSynchronize(5);
    ASSERT_TRUE(ended);
    const Velkmap::TLoadStats stats = map->LastLoadStats();
    EXPECT_EQ(stats.Downloaded, stats.Cells);
    EXPECT_EQ(stats.Failed(), 0) << Velkmap::DescribeLoadStats(stats);
    ASSERT_TRUE(server->AwaitRequests(std::size_t(stats.Cells)));
    EXPECT_EQ(int(server->Requests().size()), stats.Cells);
    EXPECT_EQ(server->ConnectionsUsed(), 1);
    // Every cell's 300 ms answer overlapped every other's: the five loaders
    // handed them all to the engine.
    EXPECT_EQ(server->MostAtOnce(), stats.Cells);
}

TEST_F(ProgressiveHttp2Test, ABlockingLoadStillAsksForFiveTilesAtATime) {
    const auto server = Server();
    auto map = Map(*server, "0.1");
    map->LoadMap(0, 0);
    const Velkmap::TLoadStats stats = map->LastLoadStats();
    EXPECT_EQ(stats.Downloaded, stats.Cells);
    ASSERT_TRUE(server->AwaitRequests(std::size_t(stats.Cells)));
    EXPECT_EQ(server->MostAtOnce(), 5);
    EXPECT_EQ(server->ConnectionsUsed(), 1);
}

}  // namespace
}  // namespace VelkoraTest
