// The map control's defaults, its threads from construction to destruction,
// and the setters with side effects.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <platform/core/Event.h>
#include <platform/core/Files.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {


TEST(MapLifecycleTest, ANewControlHasTheDocumentedDefaults) {
    // The current folder belongs to the whole process, so the test works in an empty temporary one
    // and goes back at the end. Without that, a Cache folder left in the starting folder would
    // spoil the check that the constructor creates none.
    const auto cwd = std::filesystem::current_path();
    TTempDir dir;
    std::filesystem::current_path(dir.Path());
    {
        Velkmap::TVelkMap map(nullptr);
        EXPECT_EQ(map.Width(), 400);
        EXPECT_EQ(map.Height(), 200);
        EXPECT_DOUBLE_EQ(map.LAT, -55.75578);
        EXPECT_DOUBLE_EQ(map.LON, 37.615149);
        EXPECT_EQ(map.zoom, 10);
        EXPECT_TRUE(map.ShowSet());
        EXPECT_FALSE(map.Offline());
        EXPECT_EQ(map.CachePath(), ".\\Cache\\");
        EXPECT_EQ(map.TypeMap(), Velkmap::TStyleMap::OpenStreetMap);
        EXPECT_EQ(map.proxyport(), 8080);
        EXPECT_FALSE(map.proxyuse());
        EXPECT_FALSE(map.proxyauth());
        // The joined string is empty only if all three parts are.
        EXPECT_EQ(map.proxyserver() + map.proxyuser() + map.proxypassword(), "");
        EXPECT_EQ(map.ListLayers.Count(), 0);
        EXPECT_EQ(map.OffsetX, 0);
        EXPECT_EQ(map.OffsetY, 0);
        EXPECT_DOUBLE_EQ(map.FirstLAT, 0);
        EXPECT_FALSE(map.OnCustomDraw() || map.OnBeginMapLoad() || map.OnEndMapLoad() ||
                     map.OnMapLoad() || map.OnMapMouseClick() || map.onMapMouseMove());
        // Unlike the six events above, these three hold handlers as soon as the constructor
        // returns, so assigning to them replaces the control's own.
        EXPECT_TRUE(map.OnMouseDown.Assigned() && map.OnMouseMove.Assigned() &&
                    map.OnMouseUp.Assigned());
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(map.SiteOSM.rfind("http://", 0), 0u);
        EXPECT_NE(map.SiteOSM.back(), '/');
        EXPECT_EQ(map.Picture().Bitmap().Width(), 0) << "the constructor draws nothing";
        EXPECT_FALSE(Platform::DirectoryExists("Cache")) << "the constructor creates no folder";
        // The setter must not return early when the value is unchanged: creating the folder is a
        // side effect of the call itself.
        map.SetCachePath(map.CachePath());
        EXPECT_TRUE(Platform::DirectoryExists("Cache")) << "assigning the same value creates it";
    }
    std::filesystem::current_path(cwd);
}

TEST(MapLifecycleTest, DestroyingAControlEndsItsSixThreads) {
    // Counting relative to this value cancels out the threads the process already has.
    const int before = ThreadCount();
    {
        Velkmap::TVelkMap map(nullptr);
        EXPECT_EQ(ThreadCount(), before + 6);
    }
    EXPECT_EQ(ThreadCount(), before);
}

// The redraw thread blocks until this thread runs its pass, and this thread is the one in the
// destructor. Merely joining there would leave each waiting for the other, so the destructor has
// to serve the pass first.
TEST(MapLifecycleTest, DestroyingServesAPassTheRedrawThreadIsHandingOver) {
    const int before = ThreadCount();
    // Declared outside the block because the hook still writes to it while the map is being
    // destroyed.
    int repaints = 0;
    {
        Velkmap::TVelkMap map(nullptr);
        map.SetRepaintHook([&](Platform::TImage&) { ++repaints; });
        map.MapResize();
        map.ReDraw();
        // Let the redraw thread wake and block in its hand-over to us.
        Platform::Sleep(50);
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_GE(repaints, 1) << "the waiting pass ran during destruction";
    EXPECT_LE(repaints, 2);
}

TEST(MapLifecycleTest, DestroyingDuringALoadFromAServerThatNeverAnswersEnds) {
    // A loopback port that listens and never accepts: the connections are
    // made by the kernel and then nothing comes, ever. A hang here fails by
    // the suite's timeout.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroing leaves sin_port at 0, which lets bind pick any free port; getsockname below writes
    // the chosen one back into addr, in network byte order.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 64), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    VelkoraTest::TTempDir cache;
    // The control's own threads by name: the process's transfer engine, which
    // outlives any control, is not the control's to end.
    const auto controlThreads = [] {
        int n = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            // The comparisons are evaluated before the addition, so a matching name adds 1 and any
            // other adds 0. A thread that ends between the listing and the read leaves the name
            // empty and is not counted.
            n += name.rfind("velk-loader", 0) == 0 || name.rfind("velk-redraw", 0) == 0;
        }
        return n;
    };
    const int before = controlThreads();
    {
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(800);
        map.SetHeight(600);
        map.MapResize();
        map.SiteOSM = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
        // The folder is new and empty, so no tile can come from the cache and the load has to turn
        // to the silent server.
        map.SetCachePath(cache.Path() + "/");
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        map.SetZoomAnimation(Velkmap::TZoomAnimation::Eased);
        map.zoom = 12;
        map.RequestLoad(-55.75, 37.61);
        map.Prepare();
        map.ZoomIn();  // a zoom on the way as well
        // Guards the point of the test: if the load were already over, destruction would have
        // nothing to interrupt and the checks below would pass without proving anything.
        ASSERT_TRUE(map.Loading());
        EXPECT_EQ(controlThreads(), before + 6);
    }
    // The listening socket is still open here, so the loads were ended by the destructor and not
    // by the server side going away.
    EXPECT_EQ(controlThreads(), before);
    ::close(fd);
}

TEST(MapLifecycleTest, LayersGivesNilAtTheCountAndRaisesBelowZero) {
    Velkmap::TVelkMap map(nullptr);
    EXPECT_EQ(map.Layers(0), nullptr);
    Velkmap::TLayer* layer = map.AddLayer();
    EXPECT_EQ(map.Layers(0), layer);
    // With one layer the count is 1, so index 1 is again the position just past the end, as 0 was
    // for the empty list.
    EXPECT_EQ(map.Layers(1), nullptr);
    EXPECT_THROW(map.Layers(-1), Platform::EListError);
}

TEST(MapLifecycleTest, TwoControlsHaveTheirOwnRedrawThreads) {
    // Held by pointer so that it can be destroyed while the second control is still alive.
    auto first = std::make_unique<Velkmap::TVelkMap>(nullptr);
    Velkmap::TVelkMap second(nullptr);
    int repaints = 0;
    second.SetRepaintHook([&](Platform::TImage&) { ++repaints; });
    second.MapResize();
    first.reset();
    second.ReDraw();
    // The hook runs on this thread, inside CheckSynchronize, so a plain int is enough and the loop
    // has to keep calling it. The limit of 200 rounds turns a lost redraw into a failure instead
    // of a hang.
    for (int i = 0; i < 200 && repaints == 0; ++i) Platform::CheckSynchronize(5);
    EXPECT_EQ(repaints, 1);
}

}  // namespace
}  // namespace VelkoraTest
