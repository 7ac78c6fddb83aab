// velkmap-render and velkmap-view as processes: input files that are no
// track files, and the proxy password gone from what /proc shows of them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/PngImage.h>
#include <tileosm/MBTiles.h>

#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/MapTools.h>
#include <tests/support/Process.h>

namespace {

using namespace std::chrono_literals;
using VelkoraTest::ReadFile;

using TTool = VelkoraTest::TMapTool;
const TTool kTools[] = {{"velkmap-render", VELKMAP_RENDER}, {"velkmap-view", VELKMAP_VIEW}};

// The tool's own arguments to run offline and headless beside `extra`.
std::vector<std::string> Argv(const TTool& tool, const VelkoraTest::TTempDir& dir,
                              const std::vector<std::string>& extra) {
    return VelkoraTest::MapToolArgv(tool, dir, {"--cache", dir.File("cache")}, 2000, extra);
}

class ToolsTest : public testing::Test {
protected:
    // The viewer without a display, on SDL's window-less driver.
    VelkoraTest::TScopedEnv video_{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(ToolsTest, ATrackThatIsNoReadableFileIsRefusedWithStatus2) {
    VelkoraTest::TTempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = dir.File("locked.txt");
    VelkoraTest::WriteFile(locked, "55.7,37.6\n");
    ::chmod(locked.c_str(), 0);
    struct TRow {
        std::string track;
        std::string message;
    };
    std::vector<TRow> rows = {
        {dir.Path(), "--track: '" + dir.Path() + "' is a folder, not a file"},
        {"/dev/null", "--track: '/dev/null' is not a regular file (a device, a pipe or a socket)"},
        {"/dev/zero", "--track: '/dev/zero' is not a regular file"},
        {fifo, "--track: '" + fifo + "' is not a regular file"},
        {dir.File("missing.txt"), "--track: cannot read '" + dir.File("missing.txt") + "': No such file or directory"},
        // A regular file whose reading fails, for root too.
        {"/proc/self/mem", "--track: cannot read file '/proc/self/mem': Input/output error"},
    };
    // Root reads a file of mode 000 all the same.
    if (::geteuid() != 0) rows.push_back({locked, "--track: cannot read file '" + locked + "': Permission denied"});
    for (const TTool& tool : kTools) {
        for (const TRow& row : rows) {
            VelkoraTest::TChildProcess p(Argv(tool, dir, {"--offline", "--track", row.track}), dir.File("out"),
                                         dir.File("err"));
            EXPECT_EQ(p.Wait(20s), 2) << tool.name << " --track " << row.track;
            const std::string err = ReadFile(dir.File("err")).value_or("");
            EXPECT_NE(err.find(std::string(tool.name) + ": " + row.message), std::string::npos)
                << tool.name << " --track " << row.track << ": " << err;
        }
    }
}

TEST_F(ToolsTest, RenderSaysHowToGiveAProxyPasswordAndTakesAnMBTilesServer) {
    VelkoraTest::TTempDir dir;
    const VelkoraTest::TScopedEnv none("VELKORA_PROXY_PASSWORD", std::nullopt);
    const TTool& render = kTools[0];
    {
        VelkoraTest::TChildProcess p(Argv(render, dir, {"--proxy", "127.0.0.1:3128", "--proxy-user", "me"}),
                                     dir.File("out"), dir.File("err"));
        EXPECT_EQ(p.Wait(20s), 2);
        EXPECT_NE(ReadFile(dir.File("err")).value_or("").find(
                      "velkmap-render: --proxy-user: no password: put it in the environment variable "
                      "VELKORA_PROXY_PASSWORD"),
                  std::string::npos)
            << ReadFile(dir.File("err")).value_or("");
    }
    // mbtiles:PATH is a source the tools take; its file is checked first.
    for (const TTool& tool : kTools) {
        VelkoraTest::TChildProcess p(Argv(tool, dir, {"--server", "mbtiles:" + dir.File("none.mbtiles")}),
                                     dir.File("out"), dir.File("err"));
        EXPECT_EQ(p.Wait(20s), 2) << tool.name;
        EXPECT_NE(ReadFile(dir.File("err")).value_or("").find("--server: cannot read '" + dir.File("none.mbtiles")),
                  std::string::npos)
            << ReadFile(dir.File("err")).value_or("");
    }
}

// Text bound for a request header, and a URL template short of a
// placeholder, are refused before anything starts; the password is never
// quoted back.
TEST_F(ToolsTest, HeaderTextAndBrokenTemplatesAreRefusedWithStatus2) {
    const struct {
        std::vector<std::string> Args;
        const char* Password;  // VELKORA_PROXY_PASSWORD, or nullptr
        const char* Message;
    } rows[] = {
        {{"--proxy", "127.0.0.1:9", "--proxy-user", "me\r\nX-Injected: yes"}, nullptr,
         "--proxy-user: the proxy user name holds a control character (0x0d at byte 3)"},
        {{"--proxy", "127.0.0.1:9", "--proxy-user", "me"}, "pw\nX-Injected: yes",
         "VELKORA_PROXY_PASSWORD: the proxy password holds a control character (0x0a at byte 3)"},
        {{"--server", "http://127.0.0.1:9/{z}/{y}.png"}, nullptr,
         "--server: tile URL template 'http://127.0.0.1:9/{z}/{y}.png' lacks {x}"},
        {{"--tile-size", "300"}, nullptr, "--tile-size: 300 is neither 256 nor 512"},
    };
    for (const TTool& tool : kTools) {
        for (const auto& row : rows) {
            VelkoraTest::TTempDir dir;
            std::optional<VelkoraTest::TScopedEnv> secret;
            if (row.Password != nullptr) secret.emplace("VELKORA_PROXY_PASSWORD", row.Password);
            VelkoraTest::TChildProcess p(Argv(tool, dir, row.Args), dir.File("out"), dir.File("err"));
            secret.reset();
            EXPECT_EQ(p.Wait(20s), 2) << tool.name << " " << row.Message;
            const std::string err = ReadFile(dir.File("err")).value_or("");
            EXPECT_NE(err.find(std::string(tool.name) + ": " + row.Message), std::string::npos) << err;
            EXPECT_EQ(err.find("X-Injected"), std::string::npos) << err;
        }
    }
}

// A proxy that asks for credentials, keeps the first request that brings
// them and answers that one never: the tool then waits on it while the test
// looks at /proc.
class TMuteProxy {
public:
    TMuteProxy() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(VelkoraTest::FreeLoopbackPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen for the proxy";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TMuteProxy() {
        stop_ = true;
        thread_.join();
        for (int c : clients_) ::close(c);
        ::close(fd_);
    }
    TMuteProxy(const TMuteProxy&) = delete;
    TMuteProxy& operator=(const TMuteProxy&) = delete;

    int Port() const { return port_; }
    // The first request header with credentials, or "" after `wait`.
    std::string FirstRequest(std::chrono::milliseconds wait) {
        for (const auto deadline = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < deadline;) {
            {
                std::lock_guard lock(mutex_);
                if (!first_.empty()) return first_;
            }
            std::this_thread::sleep_for(20ms);
        }
        return "";
    }

private:
    void Serve() {
        std::vector<std::string> partial;
        while (!stop_) {
            std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
            for (int c : clients_) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients_.push_back(c);
                    partial.emplace_back();
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) continue;
                std::string& text = partial[i - 1];
                text.append(buffer, std::size_t(n));
                if (text.find("\r\n\r\n") == std::string::npos) continue;
                if (text.find("\r\nProxy-Authorization: ") == std::string::npos) {
                    const std::string ask =
                        "HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"tiles\"\r\nContent-Length: 0\r\n\r\n";
                    (void)::send(fds[i].fd, ask.data(), ask.size(), MSG_NOSIGNAL);
                    text.clear();
                    continue;
                }
                std::lock_guard lock(mutex_);
                if (first_.empty()) first_ = text;
            }
        }
    }

    int fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> clients_;
    std::mutex mutex_;
    std::string first_;
    std::thread thread_;
};

// NUL-separated /proc text with the separators shown as spaces.
std::string ProcText(pid_t pid, const char* what) {
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/" + what).value_or("");
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    return text;
}

TEST_F(ToolsTest, TheProxyPasswordReachesTheProxyAndLeavesTheEnvironment) {
    const std::string password = "pw-7f3a91c2e4";
    for (const TTool& tool : kTools) {
        VelkoraTest::TTempDir dir;
        TMuteProxy proxy;
        std::optional<VelkoraTest::TChildProcess> p;
        {
            // Set for the child alone: it inherits the environment at start.
            VelkoraTest::TScopedEnv secret("VELKORA_PROXY_PASSWORD", password);
            p.emplace(Argv(tool, dir,
                           {"--server", "http://tiles.example.invalid", "--proxy",
                            "127.0.0.1:" + std::to_string(proxy.Port()), "--proxy-user", "me"}),
                      dir.File("out"), dir.File("err"));
        }
        // The tool has read its options once it asks the proxy for a tile.
        const std::string request = proxy.FirstRequest(20s);
        ASSERT_NE(request, "") << tool.name << " never reached the proxy: " << ReadFile(dir.File("err")).value_or("");
        // me:pw-7f3a91c2e4 in base64.
        EXPECT_NE(request.find("Proxy-Authorization: Basic bWU6cHctN2YzYTkxYzJlNA=="), std::string::npos)
            << tool.name << ": " << request;
        const std::string environ = ProcText(p->Pid(), "environ");
        const std::string cmdline = ProcText(p->Pid(), "cmdline");
        ASSERT_NE(cmdline, "") << tool.name << " ended early";
        EXPECT_EQ(environ.find(password), std::string::npos) << tool.name;
        EXPECT_EQ(environ.find("VELKORA_PROXY_PASSWORD"), std::string::npos) << tool.name;
        EXPECT_NE(environ.find("SDL_VIDEODRIVER=dummy"), std::string::npos) << "the rest stays: " << environ;
        EXPECT_EQ(cmdline.find(password), std::string::npos) << tool.name;
        p->Stop();
        EXPECT_EQ(ReadFile(dir.File("out")).value_or("").find(password), std::string::npos);
        EXPECT_EQ(ReadFile(dir.File("err")).value_or("").find(password), std::string::npos);
    }
}

TEST_F(ToolsTest, RenderSaysWhatFailedAndEndsWithStatus3WhenTilesCouldNotBeStored) {
    VelkoraTest::TFaultTileServer server;
    VelkoraTest::TTempDir dir;
    // A file where the cache folder should be.
    VelkoraTest::WriteFile(dir.File("cache"), "");
    const std::vector<std::string> argv = {VELKMAP_RENDER, "--server", server.BaseUrl(), "--cache",
                                           dir.File("cache") + "/tiles", "--output", dir.File("out.png")};
    VelkoraTest::TChildProcess failing(argv, dir.File("out"), dir.File("err"));
    EXPECT_EQ(failing.Wait(60s), 3);
    const std::string out = ReadFile(dir.File("out")).value_or("");
    const std::string err = ReadFile(dir.File("err")).value_or("");
    EXPECT_NE(out.find("30 tiles: 0 cached, 0 downloaded, 30 could not be stored"), std::string::npos) << out;
    EXPECT_NE(err.find("velkmap-render: 30 of 30 tiles could not be stored: cache folder " + dir.File("cache") +
                       "/tiles/ cannot be created"),
              std::string::npos)
        << err;
    EXPECT_TRUE(VelkoraTest::ReadFile(dir.File("out.png")).has_value()) << "the picture is written all the same";

    // A folder that works: every tile downloaded, status 0.
    VelkoraTest::TChildProcess working({VELKMAP_RENDER, "--server", server.BaseUrl(), "--cache", dir.File("good"),
                                        "--output", dir.File("out.png")},
                                       dir.File("out"), dir.File("err"));
    EXPECT_EQ(working.Wait(60s), 0);
    EXPECT_NE(ReadFile(dir.File("out")).value_or("").find("30 tiles: 0 cached, 30 downloaded"), std::string::npos);

    // The server's 512 tiles, in the same folder beside the 256 ones.
    VelkoraTest::TChildProcess doubled({VELKMAP_RENDER, "--server", server.BaseUrl(), "--tile-size", "512",
                                        "--cache", dir.File("good"), "--output", dir.File("out.png")},
                                       dir.File("out"), dir.File("err"));
    EXPECT_EQ(doubled.Wait(60s), 0) << ReadFile(dir.File("err")).value_or("");
    EXPECT_NE(ReadFile(dir.File("out")).value_or("").find("30 tiles: 0 cached, 30 downloaded"), std::string::npos)
        << ReadFile(dir.File("out")).value_or("");
    EXPECT_EQ(server.RequestsFor("10/618/320@2x.png").size(), 1u);
    EXPECT_TRUE(ReadFile(dir.File("good/10_618_320@2x.png")).has_value());
    EXPECT_TRUE(ReadFile(dir.File("good/10_618_320.png")).has_value());
}

// Whatever lies in the cache under a tile's or a pin file's name, the
// render writes its picture and ends: a pipe is neither read as a tile nor
// waited on by the sweep, whose thread the end does not wait for either.
// A server whose tiles are not of the side the source is given: every tile
// refused, and both the count and the sentence name that side.
TEST_F(ToolsTest, RenderNamesTheDeclaredSideOfTheTilesItRefused) {
    VelkoraTest::TFaultTileServer server;
    VelkoraTest::TTempDir dir;
    const struct {
        std::string Side;
        std::string Template;  // the server answers with tiles of the other side
    } cases[] = {{"512", "/{z}/{x}/{y}.png"}, {"256", "/{z}/{x}/{y}@2x.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Side);
        VelkoraTest::TChildProcess p({VELKMAP_RENDER, "--server", server.BaseUrl() + c.Template, "--tile-size",
                                      c.Side, "--cache", dir.File("cache" + c.Side), "--output", dir.File("out.png")},
                                     dir.File("out"), dir.File("err"));
        EXPECT_EQ(p.Wait(60s), 3);
        const std::string square = c.Side + "x" + c.Side;
        const std::string out = ReadFile(dir.File("out")).value_or("");
        const std::string err = ReadFile(dir.File("err")).value_or("");
        EXPECT_NE(out.find("30 refused (not a " + square + " PNG)"), std::string::npos) << out;
        EXPECT_NE(err.find("velkmap-render: 30 of 30 tiles were refused: not " + square + " PNG tiles ("),
                  std::string::npos)
            << err;
    }
}

TEST_F(ToolsTest, RenderEndsBesidePipesInItsCacheFolder) {
    VelkoraTest::TFaultTileServer server;
    VelkoraTest::TTempDir dir;
    const std::string cache = dir.File("cache");
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((cache + "/velkora-pin-0000000000000000.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((cache + "/10_618_320.png").c_str(), 0600), 0);
    VelkoraTest::TChildProcess p({VELKMAP_RENDER, "--server", server.BaseUrl(), "--cache", cache, "--output",
                                  dir.File("out.png")},
                                 dir.File("out"), dir.File("err"));
    EXPECT_EQ(p.Wait(60s), 3) << ReadFile(dir.File("err")).value_or("");
    const std::string out = ReadFile(dir.File("out")).value_or("");
    EXPECT_NE(out.find("30 tiles: 0 cached, 29 downloaded"), std::string::npos) << out;
    EXPECT_NE(ReadFile(dir.File("err")).value_or("").find("' is not a regular file"), std::string::npos);
    EXPECT_TRUE(VelkoraTest::ReadFile(dir.File("out.png")).has_value());
}

// The paths a render asked for, one per request.
std::vector<std::string> PathsOf(const VelkoraTest::TFaultTileServer& server) {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests()) paths.push_back(r.Path);
    return paths;
}

TEST_F(ToolsTest, RenderAsksForTheCellsOfItsGridAndNothingElse) {
    VelkoraTest::TFaultTileServer server;
    const struct {
        std::vector<std::string> view;
        int zoom;
        bool proxy;
    } kViews[] = {
        {{}, 10, false},  // the default view
        {{"--size", "300x200", "--lat", "84", "--lon", "-179", "--zoom", "2"}, 2, false},  // the world's corner
        {{"--size", "256x256", "--lat", "0", "--lon", "0", "--zoom", "0"}, 0, false},
        {{"--size", "500x400", "--lat", "-33.9", "--lon", "18.4", "--zoom", "12"}, 12, true},
    };
    for (const auto& v : kViews) {
        VelkoraTest::TTempDir dir;
        server.ClearRequests();
        std::vector<std::string> argv = {VELKMAP_RENDER, "--cache", dir.File("cache"), "--output", dir.File("out.png")};
        if (v.proxy) {
            // The server answers in proxy form too; the host is never looked up.
            argv.insert(argv.end(), {"--server", "http://tiles.invalid", "--proxy",
                                     "127.0.0.1:" + std::to_string(server.Port())});
        } else {
            argv.insert(argv.end(), {"--server", server.BaseUrl()});
        }
        argv.insert(argv.end(), v.view.begin(), v.view.end());
        const std::string what = "zoom " + std::to_string(v.zoom) + (v.proxy ? " through a proxy" : "");
        VelkoraTest::TChildProcess p(argv, dir.File("out"), dir.File("err"));
        ASSERT_EQ(p.Wait(60s), 0) << what << ": " << ReadFile(dir.File("err")).value_or("");
        const std::string out = ReadFile(dir.File("out")).value_or("");
        int cells = 0, downloaded = 0;
        const auto stats = out.find("velkmap-render: ", out.find('\n'));
        ASSERT_EQ(std::sscanf(out.c_str() + stats, "velkmap-render: %d tiles: 0 cached, %d downloaded", &cells,
                              &downloaded), 2)
            << out;

        // Every request a cell of the view's zoom, asked once, and each a
        // tile the render stored: nothing besides the grid, nothing twice.
        std::vector<std::string> paths = PathsOf(server);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << what;
        EXPECT_EQ(int(paths.size()), downloaded) << what;
        std::set<std::string> stored;
        for (const std::string& name : VelkoraTest::FileNames(dir.File("cache"))) {
            int z = 0, x = 0, y = 0;
            char end = 0;
            if (std::sscanf(name.c_str(), "%d_%d_%d.pn%c", &z, &x, &y, &end) == 4 && end == 'g') {
                stored.insert("/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png");
            }
        }
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), stored) << what;
        // The cells in the world form one block of columns by rows.
        std::set<int> columns, rows;
        for (const std::string& path : paths) {
            int z = -1, x = 0, y = 0;
            ASSERT_EQ(std::sscanf(path.c_str(), "/%d/%d/%d.png", &z, &x, &y), 3) << path;
            EXPECT_EQ(z, v.zoom) << what << ": " << path;
            columns.insert(x);
            rows.insert(y);
        }
        EXPECT_EQ(paths.size(), columns.size() * rows.size()) << what;
        if (v.zoom == 10) {
            EXPECT_EQ(cells, 30);
        }
    }
}

TEST_F(ToolsTest, TheExpiryFallbackOptionSetsHowLongTilesThatSayNothingStayFresh) {
    VelkoraTest::TFaultTileServer server;  // no max-age, no Expires
    VelkoraTest::TTempDir dir;
    const auto render = [&](const std::string& cache, const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {VELKMAP_RENDER, "--server", server.BaseUrl(), "--cache", dir.File(cache),
                                         "--size", "300x200", "--output", dir.File("out.png")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        VelkoraTest::TChildProcess p(argv, dir.File("out"), dir.File("err"));
        EXPECT_EQ(p.Wait(60s), 0) << ReadFile(dir.File("err")).value_or("");
        return ReadFile(dir.File("out")).value_or("");
    };
    render("short", {"--expiry-fallback", "1"});
    render("default", {});
    std::this_thread::sleep_for(2100ms);
    EXPECT_NE(render("short", {"--expiry-fallback", "1"}).find("16 tiles: 16 cached, 0 downloaded, 16 of the cached ones being revalidated"),
              std::string::npos);
    const std::string fresh = render("default", {});
    EXPECT_NE(fresh.find("16 tiles: 16 cached, 0 downloaded"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("revalidated"), std::string::npos) << fresh;

    for (const TTool& tool : kTools) {
        VelkoraTest::TChildProcess p(Argv(tool, dir, {"--offline", "--expiry-fallback", "soon"}), dir.File("out"),
                                     dir.File("err"));
        EXPECT_EQ(p.Wait(20s), 2) << tool.name;
        EXPECT_NE(ReadFile(dir.File("err")).value_or("").find("--expiry-fallback: 'soon' is not a whole number 0 .. "),
                  std::string::npos)
            << ReadFile(dir.File("err")).value_or("");
    }
}

TEST_F(ToolsTest, RenderShowsTheTilesOfAnMBTilesFile) {
    VelkoraTest::TTempDir dir;
    // The world tile in four quarters, each its own colour.
    Platform::TBitmap tile;
    tile.SetSize(256, 256);
    const Platform::TPixel kQuarters[] = {0xFFC03020, 0xFF2060C0, 0xFF30A040, 0xFFE0D010};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) tile.ScanLine(y)[x] = kQuarters[(y / 128) * 2 + x / 128];
    }
    tile.SavePng(dir.File("tile.png"), Platform::TPngFormat::Rgba);
    {
        Tileosm::TMBTilesWriter writer(dir.File("world.mbtiles"), {});
        writer.Put(0, 0, 0, ReadFile(dir.File("tile.png")).value());
        writer.Commit();
    }
    VelkoraTest::TChildProcess p({VELKMAP_RENDER, "--server", "mbtiles:" + dir.File("world.mbtiles"), "--cache",
                                  dir.File("cache"), "--size", "256x256", "--lat", "0", "--lon", "0", "--zoom", "0",
                                  "--no-overlay", "--output", dir.File("out.png")},
                                 dir.File("out"), dir.File("err"));
    ASSERT_EQ(p.Wait(60s), 0) << ReadFile(dir.File("err")).value_or("");
    Platform::TPngImage shown;
    shown.LoadFromFile(dir.File("out.png"));
    ASSERT_EQ(shown.Width(), 256);
    ASSERT_EQ(shown.Height(), 256);
    const struct {
        int x, y, quarter;
    } kPoints[] = {{0, 0, 0}, {127, 127, 0}, {128, 0, 1}, {255, 127, 1}, {0, 128, 2}, {127, 255, 2},
                   {128, 128, 3}, {255, 255, 3}};
    for (const auto& pt : kPoints) {
        EXPECT_EQ(shown.Pixel(pt.x, pt.y), kQuarters[pt.quarter]) << pt.x << "," << pt.y;
    }
    EXPECT_TRUE(VelkoraTest::FileNames(dir.File("cache")).empty()) << "a file's tiles are not copied to the cache";
}

}  // namespace

namespace {

// --scale draws the picture at a device pixel ratio: ceil(ratio) device
// pixels per pixel of --size, from the server's @2x tiles with --tile-size
// 512; a ratio outside 1 .. 4 is refused.
TEST_F(ToolsTest, RenderDrawsAtADevicePixelRatio) {
    VelkoraTest::TFaultTileServer server;
    const struct {
        const char* Ratio;
        int Scale;
    } kRatios[] = {{"2", 2}, {"1.5", 2}, {"3", 3}};
    for (const auto& r : kRatios) {
        SCOPED_TRACE(r.Ratio);
        VelkoraTest::TTempDir dir;
        VelkoraTest::TChildProcess p({VELKMAP_RENDER, "--server", server.BaseUrl(), "--cache", dir.File("cache"),
                                      "--tile-size", "512", "--scale", r.Ratio, "--size", "300x200", "--no-overlay",
                                      "--output", dir.File("out.png")},
                                     dir.File("out"), dir.File("err"));
        ASSERT_EQ(p.Wait(60s), 0) << ReadFile(dir.File("err")).value_or("");
        Platform::TPngImage shown;
        shown.LoadFromFile(dir.File("out.png"));
        EXPECT_EQ(shown.Width(), 300 * r.Scale);
        EXPECT_EQ(shown.Height(), 200 * r.Scale);
        // The test server's @2x tiles are blue z + 128.
        EXPECT_EQ(shown.Pixel(150 * r.Scale, 100 * r.Scale) & 0xFF, 138u);
        for (const std::string& path : PathsOf(server)) EXPECT_NE(path.find("@2x.png"), std::string::npos) << path;
        server.ClearRequests();
    }
    for (const char* bad : {"0.5", "4.5", "0", "two", "nan"}) {
        VelkoraTest::TTempDir dir;
        VelkoraTest::TChildProcess p({VELKMAP_RENDER, "--server", server.BaseUrl(), "--cache", dir.File("cache"),
                                      "--scale", bad, "--output", dir.File("out.png")},
                                     dir.File("out"), dir.File("err"));
        EXPECT_EQ(p.Wait(60s), 2) << bad;
        EXPECT_NE(ReadFile(dir.File("err")).value_or("").find("--scale"), std::string::npos) << bad;
    }
    EXPECT_TRUE(PathsOf(server).empty());
}

}  // namespace
