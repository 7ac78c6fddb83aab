// GetInetFile against a loopback fault tile server and a real tinyproxy.
#include <tileosm/Tileosm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <platform/core/Files.h>
#include <platform/inet/InetTimeouts.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Tinyproxy.h>

namespace {

using VelkoraTest::FileNames;
using VelkoraTest::ReadFile;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TRecordedRequest;
using VelkoraTest::TScopedEnv;
using VelkoraTest::TTempDir;
using VelkoraTest::TTinyproxy;

const std::string kOldTile = "an older tile that must survive a failed download";

std::string Base64Decode(const std::string& text) {
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string Repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

class GetInetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A stall must be seen within a second here, not after thirty.
        Platform::TInetTimeouts timeouts;
        timeouts.Connect = std::chrono::seconds(5);
        timeouts.LowSpeedTime = std::chrono::seconds(1);
        Platform::SetDefaultInetTimeouts(timeouts);
    }
    void TearDown() override { Platform::SetDefaultInetTimeouts(Platform::TInetTimeouts{}); }

    bool Direct(const std::string& url, const std::string& file) {
        return Tileosm::GetInetFile(url, file, "", "", "", 0, false, false);
    }
    bool ThroughProxy(const TTinyproxy& proxy, const std::string& url, const std::string& file,
                      bool auth = false, const std::string& user = "",
                      const std::string& password = "") {
        return Tileosm::GetInetFile(url, file, "127.0.0.1", user, password,
                                    static_cast<std::int16_t>(proxy.Port()), true, auth);
    }

    // Loopback goes direct whatever proxy the environment names.
    TScopedEnv noProxyUpper_{"NO_PROXY", "127.0.0.1,localhost"};
    TScopedEnv noProxyLower_{"no_proxy", "127.0.0.1,localhost"};
    TFaultTileServer server_;
    TTempDir folder_;
};

// ---- What is stored, direct ------------------------------------------------

struct TStoredCase {
    const char* Name;
    const char* Path;
    // Bytes of the body before the stored part (the chunks before the marker).
    std::size_t SkippedBytes;
    // Where the body comes from, when the path redirects.
    const char* BodyPath = nullptr;
};

void PrintTo(const TStoredCase& c, std::ostream* out) { *out << c.Path; }

class StoredBodyTest : public GetInetFileTest, public ::testing::WithParamInterface<TStoredCase> {};

TEST_P(StoredBodyTest, StoresTheBodyFromTheMarkedChunkOn) {
    const TStoredCase& c = GetParam();
    const std::string target = folder_.File("1_2_3.png");
    VelkoraTest::WriteFile(target, kOldTile);

    ASSERT_TRUE(Direct(server_.Url(c.Path), target));

    const std::string body = TFaultTileServer::ExpectedBody(c.BodyPath ? c.BodyPath : c.Path);
    EXPECT_EQ(ReadFile(target), body.substr(c.SkippedBytes));
    EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"1_2_3.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, StoredBodyTest,
    ::testing::Values(
        TStoredCase{"Png", "1/2/3.png", 0},
        TStoredCase{"PngWithStatus404", "png404/1/2/3.png", 0},
        // Network pieces of 100 bytes still make 1024-byte chunks.
        TStoredCase{"HtmlChunkThenMarkedChunk", "marker-at/1024/segments/100/5/6/7.png", 1024},
        TStoredCase{"TwoHtmlChunksThenMarkedChunk", "marker-at/2048/segments/333/blob/4000.png",
                    2048},
        TStoredCase{"ChunkedEncodingInSmallPieces", "chunked/segments/7/blob/3000.png", 0},
        TStoredCase{"Redirected", "redirect/redirect/4/5/6.png", 0, "4/5/6.png"},
        // Two seconds at 64 bytes per 40 ms: longer than the stall limit, yet
        // it moves, so it completes.
        TStoredCase{"SlowTrickle", "trickle/40/blob/3000.png", 0},
        TStoredCase{"LargeBody", "blob/3000000.png", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
    const char* Name;
    const char* Path;
};

void PrintTo(const TRefusedCase& c, std::ostream* out) { *out << c.Path; }

class RefusedBodyTest : public GetInetFileTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedBodyTest, ReturnsFalseAndLeavesTheOldFileAlone) {
    const TRefusedCase& c = GetParam();
    const std::string target = folder_.File("1_2_3.png");
    VelkoraTest::WriteFile(target, kOldTile);

    EXPECT_FALSE(Direct(server_.Url(c.Path), target));

    EXPECT_EQ(ReadFile(target), kOldTile);
    // No temporary file is left beside it either.
    EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"1_2_3.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, RefusedBodyTest,
    ::testing::Values(
        TRefusedCase{"HtmlPage", "html"},
        TRefusedCase{"EmptyBody", "empty"},
        // The marker lies inside a chunk, not at its offsets 1..3.
        TRefusedCase{"MarkerOffTheChunkGrid", "marker-at/700/segments/50/1/2/3.png"},
        TRefusedCase{"ResetAfterMarker", "reset/blob/5000.png"},
        TRefusedCase{"StallAfterMarker", "stall/blob/5000.png"},
        TRefusedCase{"ShorterThanContentLength", "short/blob/5000.png"},
        TRefusedCase{"ChunkedCutOff", "chunked/reset/blob/5000.png"},
        TRefusedCase{"RedirectLoop", "redirect-loop/1/2/3.png"},
        TRefusedCase{"RedirectToFileScheme", "redirect-file/1/2/3.png"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(GetInetFileTest, FollowsAtMostTenRedirects) {
    const std::string target = folder_.File("t.png");
    EXPECT_FALSE(Direct(server_.Url("redirect-loop/1/2/3.png"), target));
    // The first request and ten redirected ones; the eleventh redirect is refused.
    EXPECT_EQ(server_.RequestsFor("redirect-loop/1/2/3.png").size(), 11u);
    EXPECT_TRUE(Direct(server_.Url(Repeat("redirect/", 10) + "1/2/3.png"), target));
}

TEST_F(GetInetFileTest, ServerThatCannotBeReachedGivesFalse) {
    const VelkoraTest::TClosedPort closed;
    const std::string target = folder_.File("t.png");
    EXPECT_FALSE(Direct("http://127.0.0.1:" + std::to_string(closed.Port()) + "/1/2/3.png", target));
    EXPECT_TRUE(FileNames(folder_.Path()).empty());
}

TEST_F(GetInetFileTest, DirectRequestIsSentOnceWithTheProgramAsAgentAndNoCacheHeaders) {
    const std::string target = folder_.File("t.png");
    // The proxy arguments have no effect without proxyuse: this port is closed.
    const VelkoraTest::TClosedPort closed;
    // A first request for this path gets an HTML page; a direct call makes
    // only that one request and so stores nothing.
    EXPECT_FALSE(Tileosm::GetInetFile(server_.Url("first-html/1/2/3.png"), target, "127.0.0.1",
                                      "user", "password",
                                      static_cast<std::int16_t>(closed.Port()), false, true));

    const auto requests = server_.RequestsFor("first-html/1/2/3.png");
    ASSERT_EQ(requests.size(), 1u);
    const TRecordedRequest& r = requests[0];
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Target, "/first-html/1/2/3.png");
    EXPECT_EQ(r.Header("User-Agent"), Platform::ExtractFileName(Platform::ExecutablePath()));
    EXPECT_EQ(r.Header("Cache-Control"), std::nullopt);
    EXPECT_EQ(r.Header("Pragma"), std::nullopt);
    EXPECT_EQ(r.Header("Proxy-Authorization"), std::nullopt);
}

TEST_F(GetInetFileTest, MissingFolderGivesFalseAndLeavesNothingOpen) {
    // The first call in a process sets the client library up once; count after it.
    ASSERT_TRUE(Direct(server_.TileUrl(1, 0, 0), folder_.File("warm.png")));
    const int before = VelkoraTest::OpenFdCount();

    const std::string target = folder_.File("no-such-folder/1_2_3.png");
    EXPECT_FALSE(Direct(server_.TileUrl(1, 2, 3), target));

    EXPECT_FALSE(Platform::FileExists(target));
    EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"warm.png"});
    EXPECT_EQ(VelkoraTest::OpenFdCount(), before);
}

TEST_F(GetInetFileTest, FiveConcurrentCallsShareNothing) {
    // Each thread fetches tiles of its own and one failing body, as five
    // loader workers would.
    constexpr int kThreads = 5;
    constexpr int kTilesEach = 6;
    std::vector<std::vector<bool>> results(kThreads, std::vector<bool>(kTilesEach + 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTilesEach; ++i) {
                results[t][i] = Direct(server_.Url("segments/200/" + std::to_string(t) + "/" +
                                                   std::to_string(i) + "/9.png"),
                                       folder_.File(std::to_string(t) + "_" + std::to_string(i)));
            }
            results[t][kTilesEach] =
                Direct(server_.Url("short/blob/20000.png"), folder_.File(std::to_string(t) + "_x"));
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kTilesEach; ++i) {
            EXPECT_TRUE(results[t][i]) << "thread " << t << " tile " << i;
            EXPECT_EQ(ReadFile(folder_.File(std::to_string(t) + "_" + std::to_string(i))),
                      TFaultTileServer::ExpectedBody(std::to_string(t) + "/" + std::to_string(i) +
                                                     "/9.png"));
        }
        EXPECT_FALSE(results[t][kTilesEach]) << "thread " << t;
    }
    EXPECT_EQ(FileNames(folder_.Path()).size(), static_cast<std::size_t>(kThreads * kTilesEach));
}

// ---- Through the named proxy ------------------------------------------------

TEST_F(GetInetFileTest, ProxyPathSendsTwiceWithNoCacheHeadersAndKeepsTheSecondAnswer) {
    TTinyproxy proxy;
    const std::string path = "first-html/3/4/5.png";
    const std::string target = folder_.File("3_4_5.png");

    // The first answer is an HTML page, the second the tile: true only when
    // the second response is the one read.
    ASSERT_TRUE(ThroughProxy(proxy, server_.Url(path), target));
    EXPECT_EQ(ReadFile(target), TFaultTileServer::ExpectedBody("3/4/5.png"));

    const auto requests = server_.RequestsFor(path);
    ASSERT_EQ(requests.size(), 2u);
    for (const TRecordedRequest& r : requests) {
        EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.Header("Pragma"), "no-cache");
        EXPECT_NE(r.Header("Via").value_or("").find("tinyproxy"), std::string::npos);
    }
    EXPECT_EQ(proxy.Requests(),
              std::vector<std::string>(2, "GET " + server_.Url(path) + " HTTP/1.1"));
}

TEST_F(GetInetFileTest, AuthenticatingProxyAdmitsOnlyTheRightCredentials) {
    TTinyproxy proxy({"tileuser", "s3cret-pass"});
    const struct {
        const char* Name;
        bool Auth;
        const char* User;
        const char* Password;
        bool Stored;
    } kCases[] = {
        {"right credentials", true, "tileuser", "s3cret-pass", true},
        {"wrong password", true, "tileuser", "wrong-pass", false},
        {"wrong user", true, "someone", "s3cret-pass", false},
        // Without proxyauth the credentials are never given.
        {"no credentials", false, "tileuser", "s3cret-pass", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        server_.ClearRequests();
        const std::string target = folder_.File("7_8_9.png");
        VelkoraTest::WriteFile(target, kOldTile);

        EXPECT_EQ(ThroughProxy(proxy, server_.TileUrl(7, 8, 9), target, c.Auth, c.User, c.Password),
                  c.Stored);

        EXPECT_EQ(ReadFile(target), c.Stored ? TFaultTileServer::ExpectedBody("7/8/9.png")
                                             : kOldTile);
        EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"7_8_9.png"});
        // The first request, without credentials, ends at the proxy; only an
        // admitted second one reaches the server.
        EXPECT_EQ(server_.Requests().size(), c.Stored ? 1u : 0u);
    }
}

TEST_F(GetInetFileTest, LongProxyUserNameIsCutToItsFirst81Characters) {
    const std::string user100 = Repeat("abcdefghij", 10);
    const std::string user81 = user100.substr(0, 81);
    const std::string target = folder_.File("1_1_1.png");
    {
        TTinyproxy proxy({user81, "pw"});
        EXPECT_TRUE(ThroughProxy(proxy, server_.TileUrl(1, 1, 1), target, true, user100, "pw"));
    }
    {
        // Had the whole name been sent, this proxy would admit it.
        TTinyproxy proxy({user100, "pw"});
        EXPECT_FALSE(ThroughProxy(proxy, server_.TileUrl(1, 1, 0), folder_.File("1_1_0.png"), true,
                                  user100, "pw"));
    }
}

TEST_F(GetInetFileTest, CredentialsAreCutByCharactersNotBytes) {
    // The fault server stands in as the proxy here, so the credentials it is
    // sent can be read back exactly.
    const std::string user = Repeat("\xC3\xBC", 100);              // 100 x U+00FC, 2 bytes each
    const std::string password = Repeat("\xE2\x82\xAC", 90);      // 90 x U+20AC, 3 bytes each
    const std::string target = folder_.File("2_1_1.png");
    ASSERT_TRUE(Tileosm::GetInetFile("http://tiles.invalid/2/1/1.png", target, "127.0.0.1", user,
                                     password, static_cast<std::int16_t>(server_.Port()), true,
                                     true));

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Target, "http://tiles.invalid/2/1/1.png");
    // The first request goes out before the credentials are set.
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), std::nullopt);
    const std::string sent = requests[1].Header("Proxy-Authorization").value_or("");
    ASSERT_EQ(sent.rfind("Basic ", 0), 0u) << sent;
    EXPECT_EQ(Base64Decode(sent.substr(6)), Repeat("\xC3\xBC", 81) + ":" + Repeat("\xE2\x82\xAC", 81));
}

TEST_F(GetInetFileTest, HttpsUrlWithProxyUseGoesDirect) {
    TTinyproxy proxy;
    ASSERT_TRUE(ThroughProxy(proxy, server_.TileUrl(1, 0, 1), folder_.File("1_0_1.png")));
    const auto proxied = proxy.Requests();
    ASSERT_EQ(proxied.size(), 2u);
    server_.ClearRequests();

    // The proxy list names a proxy for http only. The fault server speaks
    // plain HTTP, so the handshake fails, but it arrives there, not at the proxy.
    EXPECT_FALSE(ThroughProxy(proxy, "https://127.0.0.1:" + std::to_string(server_.Port()) +
                                         "/1/0/0.png",
                              folder_.File("1_0_0.png")));

    EXPECT_EQ(proxy.Requests(), proxied);
    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests[0].Tls);
    EXPECT_FALSE(Platform::FileExists(folder_.File("1_0_0.png")));
}

TEST_F(GetInetFileTest, WithoutProxyUseTheEnvironmentsProxyIsUsed) {
    TTinyproxy proxy;
    const TScopedEnv noUpper("NO_PROXY", std::nullopt);
    const TScopedEnv noLower("no_proxy", std::nullopt);
    const TScopedEnv httpProxy("http_proxy", proxy.Url());
    const std::string target = folder_.File("2_3_1.png");

    ASSERT_TRUE(Direct(server_.TileUrl(2, 3, 1), target));

    EXPECT_EQ(ReadFile(target), TFaultTileServer::ExpectedBody("2/3/1.png"));
    EXPECT_EQ(proxy.Requests(),
              std::vector<std::string>{"GET " + server_.TileUrl(2, 3, 1) + " HTTP/1.1"});
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].Header("Via").value_or("").find("tinyproxy"), std::string::npos);
    EXPECT_EQ(requests[0].Header("Cache-Control"), std::nullopt);
}

}  // namespace
