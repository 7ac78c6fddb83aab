// velkora-tileserver as a process on loopback: tiles as PNG at 256 and 512
// pixels, 404 outside the world, a burst of concurrent requests, slow and idle clients beside a
// normal one, the connection cap and the time-outs, the delay, the port
// options, a missing data folder and a clean stop on SIGTERM.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <platform/graphics/PngImage.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>
#include <tileosm/HttpCache.h>

#include "TileStyle.h"

namespace {

using namespace std::chrono_literals;
using VelkoraTest::ReadFile;

// A server started for the test and stopped by its PID.
class TServer {
public:
    // Returns once the server has printed its port, so a test can connect straight away. If the
    // server exits or stays silent for 30 seconds, the failure is recorded with its stderr and
    // port_ stays 0. The test body still runs then, because a constructor cannot use a fatal
    // assertion.
    explicit TServer(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {VELKORA_TILESERVER};
        argv.insert(argv.end(), options.begin(), options.end());
        process_ = VelkoraTest::TChildProcess(argv, Out(), dir_.File("err"));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        const std::string marker = "listening on http://127.0.0.1:";
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = ReadFile(Out()).value_or("");
            if (const auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != std::string::npos) {
                port_ = std::atoi(out.c_str() + at + marker.size());
                return;
            }
            // A server that has exited will not print its line any more, so the wait ends here
            // instead of running out the 30 seconds.
            if (!process_.Running()) break;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the server did not listen; stderr: " << ReadFile(dir_.File("err")).value_or("");
    }

    int Port() const { return port_; }
    std::string Out() const { return dir_.File("out"); }
    std::string Err() const { return ReadFile(dir_.File("err")).value_or(""); }
    VelkoraTest::TChildProcess& Process() { return process_; }
    // Each call makes a client of its own and so a new connection. The result is false when no
    // answer came, which is why tests check it before they read the status.
    httplib::Result Get(const std::string& path) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(30, 0);
        return client.Get(path.c_str());
    }

private:
    // Members are destroyed in reverse order, so process_ goes before the folder that holds its
    // output files. Keep dir_ first.
    VelkoraTest::TTempDir dir_;
    VelkoraTest::TChildProcess process_;
    int port_ = 0;
};

class TileServerHttpTest : public testing::Test {
protected:
    // One server serves the whole suite, so tiles rendered by one test may come from memory in the
    // next, and no test here may stop it. Port 0 leaves the choice of port to the system; TServer
    // reads the real one from the output.
    static void SetUpTestSuite() { server_ = new TServer({"--port", "0", "--quiet"}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Static because GoogleTest builds a new fixture object for each test, while the server has to
    // outlive them.
    static TServer* server_;
};

TServer* TileServerHttpTest::server_ = nullptr;

// A raw loopback connection, for clients that behave as no HTTP library does.
class TRawClient {
public:
    // A failed socket or connect does not fail the test here; it only leaves Connected() false for
    // the caller to check.
    explicit TRawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~TRawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(std::string_view bytes) {
        // True only if the socket took all the bytes in one call. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE would end the test process,
        // and some tests do write after the server may have closed.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until the server closes the connection or `wait` passes; true
    // when it closed. What arrived meanwhile is in Received().
    bool ClosedWithin(std::chrono::milliseconds wait) {
        // Fixed once before the loop, so data that keeps trickling in cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The check for time left must come before poll, which takes a negative time-out as
            // waiting without end. A rest below one millisecond is cut to 0 and counts as passed.
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close. An error such as a connection reset counts as closed too.
            if (n <= 0) return true;
            received_.append(buffer, std::size_t(n));
        }
    }
    const std::string& Received() const { return received_; }

private:
    int fd_;
    bool connected_ = false;
    std::string received_;
};

Platform::TPngImage Decode(const std::string& body) {
    Platform::TPngImage image;
    image.LoadFromMemory(body.data(), body.size());
    return image;
}

TEST_F(TileServerHttpTest, AnswersTilesAsPngImagesOf256Pixels) {
    for (const char* path : {"/0/0/0.png", "/2/1/1.png", "/10/618/320.png", "/18/262143/262143.png"}) {
        const auto r = server_->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png") << path;
        const Platform::TPngImage image = Decode(r->body);
        EXPECT_EQ(image.Width(), 256) << path;
        EXPECT_EQ(image.Height(), 256) << path;
    }
    // The world tile: the Gulf of Guinea at 0°, 0° is sea, the Sahara land.
    const Platform::TPngImage world = Decode(server_->Get("/0/0/0.png")->body);
    // The point 0°, 0° falls on pixel 128, 128 of the 256-pixel world tile, so 126, 126 lies two
    // pixels to its north-west.
    EXPECT_EQ(world.Pixels(126, 126), TileServer::TTileStyle{}.Sea);
    EXPECT_NE(world.Pixels(135, 110), TileServer::TTileStyle{}.Sea);
    // A repeated tile comes back the same.
    EXPECT_EQ(server_->Get("/10/618/320.png")->body, server_->Get("/10/618/320.png")->body);
}

TEST_F(TileServerHttpTest, AnswersDenseTilesOf512PixelsBesideTheOthers) {
    const auto one = server_->Get("/10/618/320.png");
    const auto two = server_->Get("/10/618/320@2x.png");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->status, 200);
    EXPECT_EQ(two->get_header_value("Content-Type"), "image/png");
    const Platform::TPngImage dense = Decode(two->body);
    EXPECT_EQ(dense.Width(), 512);
    EXPECT_EQ(dense.Height(), 512);
    // The same ground: the Gulf of Guinea and the Sahara of the world tile.
    const Platform::TPngImage world = Decode(server_->Get("/0/0/0@2x.png")->body);
    // These are the pixels of the 256-pixel test doubled: 126 becomes 252, 135 becomes 270 and 110
    // becomes 220.
    EXPECT_EQ(world.Pixels(252, 252), TileServer::TTileStyle{}.Sea);
    EXPECT_NE(world.Pixels(270, 220), TileServer::TTileStyle{}.Sea);
    // Kept apart in the server's memory: each answers as it first did.
    EXPECT_EQ(server_->Get("/10/618/320.png")->body, one->body);
    EXPECT_EQ(server_->Get("/10/618/320@2x.png")->body, two->body);
    for (const char* path : {"/10/618/320@1x.png", "/10/618/320@3x.png", "/10/618/320@2X.png", "/10/618/320@2x.jpg",
                             "/10/618/320.png@2x", "/2/4/0@2x.png", "/10/618/320@2x@2x.png"}) {
        const auto r = server_->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
}

TEST_F(TileServerHttpTest, AnswersNotFoundOutsideTheWorldAndForOtherPathsAndRefusesOtherMethods) {
    for (const char* path : {"/19/0/0.png", "/2/4/0.png", "/2/0/4.png", "/0/0/1.png", "/-1/0/0.png",
                             "/99999999999/0/0.png", "/0/0/0.jpg", "/0/0.png", "/a/b/c.png", "/", "/0/0/0.png/x"}) {
        const auto r = server_->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
    httplib::Client client("127.0.0.1", server_->Port());
    // The path is that of a valid tile, so only the method can be the cause of the refusal.
    const auto post = client.Post("/0/0/0.png", "abcde", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(TileServerHttpTest, TilesCarryValidatorsAndARequestThatHasThemGets304WithoutABody) {
    httplib::Client client("127.0.0.1", server_->Port());
    const auto first = client.Get("/3/4/2.png");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const std::string tag = first->get_header_value("ETag");
    const std::string modified = first->get_header_value("Last-Modified");
    EXPECT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << "a strong tag: " << tag;
    EXPECT_TRUE(Tileosm::ParseHttpDate(modified)) << modified;
    EXPECT_EQ(first->get_header_value("Cache-Control"), "max-age=86400");
    // The tag has to differ by density as well as by position; otherwise a client could be told
    // that its copy of another tile is still good.
    EXPECT_NE(client.Get("/3/4/2@2x.png")->get_header_value("ETag"), tag);
    EXPECT_NE(client.Get("/3/4/3.png")->get_header_value("ETag"), tag);

    // The first three cases match: the tag alone, the tag in weak form within a list, and the very
    // date sent. In the fourth the date would match, but If-None-Match takes precedence and its
    // tag does not, so the tile is sent. The fifth date is one second too early, and the last tag
    // belongs to the neighbouring tile.
    const struct {
        httplib::Headers headers;
        int status;
    } kCases[] = {
        {{{"If-None-Match", tag}}, 304},
        {{{"If-None-Match", "\"elsewhere\", W/" + tag}}, 304},
        {{{"If-Modified-Since", modified}}, 304},
        {{{"If-None-Match", "\"elsewhere\""}, {"If-Modified-Since", modified}}, 200},
        {{{"If-Modified-Since", Tileosm::FormatHttpDate(*Tileosm::ParseHttpDate(modified) - 1)}}, 200},
        {{{"If-None-Match", client.Get("/3/4/3.png")->get_header_value("ETag")}}, 200},
    };
    for (const auto& c : kCases) {
        const auto r = client.Get("/3/4/2.png", c.headers);
        ASSERT_TRUE(r);
        const std::string asked = c.headers.begin()->first + ": " + c.headers.begin()->second;
        EXPECT_EQ(r->status, c.status) << asked;
        // Checked for both statuses: a 304 has to repeat the tag and the max-age too, since the
        // client renews its stored copy from those headers.
        EXPECT_EQ(r->get_header_value("ETag"), tag) << asked;
        EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=86400") << asked;
        if (c.status == 304) {
            EXPECT_TRUE(r->body.empty()) << asked;
        } else {
            EXPECT_EQ(r->body, first->body) << asked;
        }
    }
    const auto head = client.Head("/3/4/2.png", {{"If-None-Match", tag}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 304);
    // What is no tile has no validators.
    const auto missing = client.Get("/3/9/2.png", {{"If-None-Match", "*"}});
    ASSERT_TRUE(missing);
    // The star matches whatever exists, so a 304 here would mean that the condition was weighed
    // before the path was found to name no tile.
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->has_header("ETag"));
}

TEST_F(TileServerHttpTest, AnswersEveryRequestOfAConcurrentBurst) {
    constexpr int kThreads = 16;
    // 200 / 16 is 12 in whole numbers, and the added 1 makes 13 requests per thread, 208 in all,
    // so the burst never falls below 200.
    constexpr int kPerThread = 200 / kThreads + 1;
    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    std::atomic<int> answered{0}, good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The rest is
        // captured by reference and stays valid until the joins below.
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", server_->Port());
            client.set_read_timeout(30, 0);
            for (int i = 0; i < kPerThread; ++i) {
                // Zooms 3 to 8 over a few neighbouring tiles, so that threads
                // ask for the same tiles at the same time too.
                const int z = 3 + (t + i) % 6;
                char path[64];
                // At zoom 3 this gives columns 4 to 6 and rows 2 to 3, inside the 0 to 7 of that
                // zoom. Higher zooms start from larger powers of two and have the same small
                // spread, so the paths stay within the world.
                std::snprintf(path, sizeof path, "/%d/%d/%d.png", z, (1 << (z - 1)) + i % 3, (1 << (z - 2)) + t % 2);
                const auto r = client.Get(path);
                // A request without an answer is only skipped here; it shows up as a shortfall in
                // the count after the joins.
                if (!r) continue;
                ++answered;
                if (r->status != 200 || r->body.substr(1, 3) != "PNG") continue;
                ++good;
                std::lock_guard lock(mutex);
                // emplace leaves an existing entry alone, so the first body stored for a path is
                // what later answers are compared with. The map is shared by the threads, hence
                // the lock.
                const auto [it, added] = bodies.emplace(path, r->body);
                EXPECT_TRUE(added || it->second == r->body) << path << " changed between answers";
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Two counts tell apart requests that got no answer and answers that were not a PNG with
    // status 200.
    EXPECT_EQ(answered.load(), kThreads * kPerThread);
    EXPECT_EQ(good.load(), kThreads * kPerThread);
    EXPECT_TRUE(server_->Process().Running());
    EXPECT_EQ(server_->Get("/0/0/0.png")->status, 200);
}

// Fresh connections, as a tile loader that meets a closed keep-alive makes.
void ExpectEveryTileAnswered(const TServer& server, int count) {
    for (int i = 0; i < count; ++i) {
        httplib::Client client("127.0.0.1", server.Port());
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        // Zoom 4 has 16 columns, so the path stays valid for any count and repeats after 16 tiles.
        const std::string path = "/4/" + std::to_string(i % 16) + "/5.png";
        const auto r = client.Get(path.c_str());
        // A fatal failure leaves only this function. The caller carries on, which the test with
        // the drip thread relies on to reach its join.
        ASSERT_TRUE(r) << path << ": " << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200) << path;
    }
}

TEST(TileServerClientsTest, ServesANormalClientBesideSlowAndIdleOnes) {
    TServer server({"--quiet"});
    std::vector<std::unique_ptr<TRawClient>> idle, slow;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<TRawClient>(server.Port()));
    for (int i = 0; i < 100; ++i) slow.push_back(std::make_unique<TRawClient>(server.Port()));
    // The request line goes out without the blank line that ends the headers, so the server holds
    // 100 requests it cannot answer yet.
    for (const auto& c : slow) ASSERT_TRUE(c->Connected() && c->Send("GET /0/0/0.png HTTP/1.1\r\n"));
    std::atomic<bool> done{false};
    // One header line from each slow client every 100 ms while the normal
    // client asks for its tiles.
    std::thread drip([&] {
        for (int line = 0; !done; ++line) {
            // The result of Send is ignored, because the server may close a slow connection while
            // the loop still runs.
            for (const auto& c : slow) c->Send("X-Drip-" + std::to_string(line) + ": 1\r\n");
            std::this_thread::sleep_for(100ms);
        }
    });
    ExpectEveryTileAnswered(server, 40);
    // Has to be set before the join, or the drip loop would not end. The join in turn comes before
    // slow and done go out of scope, as the thread uses both.
    done = true;
    drip.join();
    EXPECT_TRUE(server.Process().Running());
}

TEST(TileServerClientsTest, ClosesTheOldestIdleConnectionsBeyondTheCap) {
    // The time-out of 60 seconds is far longer than the test should take, so connections that
    // close early do so because of the cap of 50.
    TServer server({"--quiet", "--max-connections", "50", "--client-timeout-ms", "60000"});
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<TRawClient>(server.Port()));
        ASSERT_TRUE(idle.back()->Connected());
        // Opened one after the other, so that the server sees them in order.
        std::this_thread::sleep_for(1ms);
    }
    ExpectEveryTileAnswered(server, 5);
    // The newest stay; the oldest were closed for them, a few either side of
    // the line may swap as several threads accept.
    for (int i = 0; i < 140; ++i) EXPECT_TRUE(idle[std::size_t(i)]->ClosedWithin(5s)) << "connection " << i;
    // With 200 connections and a cap of 50, about the first 150 have to go, and the five tile
    // requests can move that line up a little. Connections 140 to 159 are therefore left
    // unchecked. A result of false means still open after 10 ms.
    for (int i = 160; i < 200; ++i) EXPECT_FALSE(idle[std::size_t(i)]->ClosedWithin(10ms)) << "connection " << i;
}

TEST(TileServerClientsTest, ClosesConnectionsThatTakeTooLongToAsk) {
    // Four clients meet a limit of 400 ms: one sends nothing, one never completes its request, one
    // asks at once and then stays idle, and one finishes its request after about 100 ms.
    TServer server({"--quiet", "--client-timeout-ms", "400"});
    TRawClient idle(server.Port());
    TRawClient dripping(server.Port());
    TRawClient answered(server.Port());
    TRawClient slowButInTime(server.Port());
    ASSERT_TRUE(answered.Send("GET /1/0/0.png HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(dripping.Send("GET /1/0/0.png HTTP/1.1\r\n"));
    ASSERT_TRUE(slowButInTime.Send("GET /1/1/0.png HTTP/1.1\r\n"));
    std::this_thread::sleep_for(100ms);
    // Asking for the close makes the server end this connection after the answer, so ClosedWithin
    // below does not depend on the idle time-out.
    ASSERT_TRUE(slowButInTime.Send("Host: x\r\nConnection: close\r\n\r\n"));
    // A byte every 50 ms keeps the dripping client busy but never done.
    for (int i = 0; i < 16; ++i) {
        // Sixteen rounds last about 800 ms, twice the limit. Send may fail once the server has
        // closed the connection, so its result is not checked.
        dripping.Send("X");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(idle.ClosedWithin(5s));
    EXPECT_EQ(idle.Received(), "");
    EXPECT_TRUE(dripping.ClosedWithin(5s));
    EXPECT_EQ(dripping.Received().find("200 OK"), std::string::npos) << dripping.Received();
    // After its answer the keep-alive connection gets the same time again.
    EXPECT_TRUE(answered.ClosedWithin(5s));
    // rfind with position 0 looks only at the start, so this asks whether the reply begins with
    // the status line.
    EXPECT_EQ(answered.Received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answered.Received().substr(0, 100);
    EXPECT_TRUE(slowButInTime.ClosedWithin(5s));
    EXPECT_EQ(slowButInTime.Received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ExpectEveryTileAnswered(server, 3);
}

TEST(TileServerClientsTest, ClosesAKeepAliveConnectionAfterItsThousandthRequest) {
    TServer server({"--quiet"});
    TRawClient client(server.Port());
    std::string requests;
    // HEAD answers carry no body, so the replies stay small and no image bytes get in the way of
    // counting status lines. The requests are 37 bytes each, about 37 KB in all, sent without
    // waiting for answers.
    for (int i = 0; i < 1001; ++i) requests += "HEAD /0/0/0.png HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(client.Send(requests));
    EXPECT_TRUE(client.ClosedWithin(10s));
    const std::string& got = client.Received();
    std::size_t answers = 0;
    for (std::size_t at = got.find("HTTP/1.1 200 OK"); at != std::string::npos; at = got.find("HTTP/1.1 200 OK", at + 1)) {
        ++answers;
    }
    // One request more than the limit was sent, so 1001 here would mean that the limit did not
    // hold.
    EXPECT_EQ(answers, 1000u);
    EXPECT_NE(got.find("Connection: close"), std::string::npos);
}

TEST(TileServerOptionsTest, DelaysEachAnswer) {
    TServer slow({"--delay-ms", "300", "--quiet"});
    const auto start = std::chrono::steady_clock::now();
    const auto r = slow.Get("/1/0/0.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The measured time includes connecting and rendering, so only the lower bound can be checked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(TileServerOptionsTest, ListensOnTheGivenPortAndLogsEachRequest) {
    const int port = VelkoraTest::FreeLoopbackPort();
    // Started without --quiet, because the request lines are what the test reads. Port() comes
    // from the server's own output, so comparing it shows that the option took effect.
    TServer server({"--port", std::to_string(port)});
    EXPECT_EQ(server.Port(), port);
    ASSERT_EQ(server.Get("/3/4/2.png")->status, 200);
    // The same tile again: the first request has to render it and this one finds it in memory,
    // which gives the two different log lines looked for below.
    ASSERT_EQ(server.Get("/3/4/2.png")->status, 200);
    ASSERT_EQ(server.Get("/3/9/2.png")->status, 404);
    const std::string out = ReadFile(server.Out()).value_or("");
    EXPECT_NE(out.find("200 /3/4/2.png rendered in "), std::string::npos) << out;
    EXPECT_NE(out.find("200 /3/4/2.png from memory"), std::string::npos) << out;
    EXPECT_NE(out.find("404 /3/9/2.png"), std::string::npos) << out;
}

TEST(TileServerOptionsTest, SetsTheMaxAgeAndRevalidatesATileWithoutRenderingIt) {
    TServer server({"--max-age", "5"});
    const auto r = server.Get("/4/3/5.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=5");
    // The tile's twin at twice the density, never asked for, from its tag.
    const std::string dense = server.Get("/4/3/5@2x.png")->get_header_value("ETag");
    // A new process starts with an empty tile memory, so the 304 can only rest on a tag worked out
    // afresh. The log without the word rendered shows that this took no drawing.
    TServer again({"--max-age", "5"});
    httplib::Client client("127.0.0.1", again.Port());
    const auto revalidated = client.Get("/4/3/5@2x.png", {{"If-None-Match", dense}});
    ASSERT_TRUE(revalidated);
    EXPECT_EQ(revalidated->status, 304) << "a second server on the same data and program gives the same tags";
    const std::string out = ReadFile(again.Out()).value_or("");
    EXPECT_NE(out.find("304 /4/3/5@2x.png"), std::string::npos) << out;
    EXPECT_EQ(out.find("rendered"), std::string::npos) << out;
}

TEST(TileServerOptionsTest, StopsCleanlyOnSigterm) {
    TServer server({"--quiet"});
    ASSERT_EQ(server.Get("/0/0/0.png")->status, 200);
    ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
    // An exit status of 0 shows that the server handled the signal and ended by itself; a process
    // killed by SIGTERM would not report it.
    EXPECT_EQ(server.Process().Wait(10s), 0) << server.Err();
    EXPECT_NE(ReadFile(server.Out()).value_or("").find("velkora-tileserver: stopped"), std::string::npos);
}

// Runs the server to its end and gives its exit status and standard error.
std::pair<int, std::string> RunToEnd(const std::vector<std::string>& options) {
    VelkoraTest::TTempDir dir;
    std::vector<std::string> argv = {VELKORA_TILESERVER};
    argv.insert(argv.end(), options.begin(), options.end());
    VelkoraTest::TChildProcess p(argv, dir.File("out"), dir.File("err"));
    const std::optional<int> code = p.Wait(30s);
    // The value -1 stands for no exit status within 30 seconds and cannot be confused with the 1
    // and 2 that the callers expect. The error file is read while dir still exists.
    return {code.value_or(-1), ReadFile(dir.File("err")).value_or("")};
}

TEST(TileServerOptionsTest, FailsWithAClearMessage) {
    // The exit status tells two kinds of failure apart: 1 when the server cannot start with valid
    // options, as with a missing folder or a port in use, and 2 when an option's value is refused.
    const auto [missingCode, missing] = RunToEnd({"--data", "/nonexistent-velkora"});
    EXPECT_EQ(missingCode, 1);
    EXPECT_NE(missing.find("cannot open file '/nonexistent-velkora/countries-50m.json'"), std::string::npos)
        << missing;

    // Holds its port until the end of the test, so the server below finds it occupied.
    VelkoraTest::TSilentListener taken;
    const auto [takenCode, inUse] = RunToEnd({"--port", std::to_string(taken.Port())});
    EXPECT_EQ(takenCode, 1);
    EXPECT_NE(inUse.find(std::string("cannot listen on 127.0.0.1 port ") + std::to_string(taken.Port())), std::string::npos)
        << inUse;

    const auto [usageCode, usage] = RunToEnd({"--port", "70000"});
    EXPECT_EQ(usageCode, 2);
    EXPECT_NE(usage.find("--port: '70000' is not a whole number 0 .. 65535"), std::string::npos) << usage;
    const auto [ageCode, age] = RunToEnd({"--max-age", "-1"});
    EXPECT_EQ(ageCode, 2);
    // The text looked for stops before the upper bound, so the test does not depend on the largest
    // max-age allowed.
    EXPECT_NE(age.find("--max-age: '-1' is not a whole number 0 .. "), std::string::npos) << age;
}

}  // namespace
