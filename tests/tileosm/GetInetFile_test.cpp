// GetInetFile against a loopback fault tile server and a real tinyproxy.
#include <tileosm/Tileosm.h>
#include <tileosm/FetchInetFile.h>
#include <tileosm/ProxyAuth.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

using Tileosm::TFetchOutcome;
using Tileosm::TFetchResult;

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
        Tileosm::TProxyAuthMemory::Process().Clear();
    }
    void TearDown() override {
        Platform::SetDefaultInetTimeouts(Platform::TInetTimeouts{});
        Tileosm::TProxyAuthMemory::Process().Clear();
    }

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
        // Only a 2xx answer is a tile, whatever its body.
        TRefusedCase{"PngWithStatus404", "png404/1/2/3.png"},
        TRefusedCase{"PngWithStatus500", "status/500/1/2/3.png"},
        TRefusedCase{"PngWithStatus304", "status/304/1/2/3.png"},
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

// ---- Connections, DNS answers and TLS sessions reused ------------------------

// A view's worth of tiles fetched by five threads, as the loaders do; 1 for
// each tile stored. (Not vector<bool>: its elements share words.)
std::vector<char> FetchView(const std::function<std::string(int)>& url, const TTempDir& folder,
                            int tiles) {
    std::vector<char> stored(static_cast<std::size_t>(tiles));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < tiles; i = next++) {
                stored[static_cast<std::size_t>(i)] = Tileosm::GetInetFile(
                    url(i), folder.File(std::to_string(i) + ".png"), "", "", "", 0, false, false);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    return stored;
}

TEST_F(GetInetFileTest, FiveThreadsFetchAWholeViewOverAtMostFiveConnections) {
    constexpr int kTiles = 77;  // a 1920x1080 view with its margin
    const auto stored = FetchView(
        [&](int i) { return server_.Url("segments/2000/blob/16000.png?tile=" + std::to_string(i)); },
        folder_, kTiles);

    EXPECT_EQ(std::count(stored.begin(), stored.end(), 1), kTiles);
    EXPECT_EQ(server_.Requests().size(), static_cast<std::size_t>(kTiles));
    const auto connections = server_.Connections();
    EXPECT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), 5u);
}

TEST_F(GetInetFileTest, AConnectionLeftMidBodyIsNotReused) {
    // A refused answer is left unread; the next request must not find its
    // rest on the connection.
    ASSERT_FALSE(Direct(server_.Url("png404/blob/3000000.png"), folder_.File("a.png")));
    ASSERT_TRUE(Direct(server_.TileUrl(1, 0, 0), folder_.File("b.png")));
    ASSERT_TRUE(Direct(server_.TileUrl(1, 0, 1), folder_.File("c.png")));
    EXPECT_EQ(ReadFile(folder_.File("c.png")), TFaultTileServer::ExpectedBody("1/0/1.png"));
    // The first connection closed, the second kept for the third request.
    EXPECT_EQ(server_.Connections().size(), 2u);
}

class HttpsDownloadTest : public GetInetFileTest {
protected:
    VelkoraTest::TTestCertificate certificate_;
    TFaultTileServer https_{{0, &certificate_}};
};

TEST_F(HttpsDownloadTest, AnUntrustedCertificateIsRefused) {
    // Nothing names the test's certificate: the system's bundle does not know it.
    const TScopedEnv bundle("CURL_CA_BUNDLE", std::nullopt);
    const TFetchResult r = Tileosm::FetchInetFile(https_.TileUrl(1, 2, 3), folder_.File("t.png"), "",
                                                  "", "", 0, false, false);
    EXPECT_EQ(r.Outcome, TFetchOutcome::Network);
    EXPECT_NE(r.Reason.find("certificate"), std::string::npos) << r.Reason;
    EXPECT_FALSE(Platform::FileExists(folder_.File("t.png")));
    // The server logs the failed handshake after the client has given up.
    auto connections = https_.Connections();
    for (int i = 0; i < 500 && connections.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connections = https_.Connections();
    }
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_FALSE(connections[0].Handshake);
}

TEST_F(HttpsDownloadTest, AWholeViewGoesOverAtMostFiveConnections) {
    const TScopedEnv bundle("CURL_CA_BUNDLE", certificate_.CertFile());
    constexpr int kTiles = 77;
    const auto stored = FetchView(
        [&](int i) { return https_.Url("blob/16000.png?tile=" + std::to_string(i)); }, folder_,
        kTiles);

    EXPECT_EQ(std::count(stored.begin(), stored.end(), 1), kTiles);
    EXPECT_EQ(ReadFile(folder_.File("76.png")), TFaultTileServer::ExpectedBody("blob/16000.png"));
    const auto connections = https_.Connections();
    EXPECT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), 5u);
    for (const auto& c : connections) EXPECT_TRUE(c.Tls && c.Handshake);
}

TEST_F(HttpsDownloadTest, NewConnectionsResumeTheTlsSession) {
    const TScopedEnv bundle("CURL_CA_BUNDLE", certificate_.CertFile());
    // The server ends every connection after its answer, so each tile
    // needs a new one; only the first may need a full handshake.
    constexpr int kTiles = 6;
    for (int i = 0; i < kTiles; ++i) {
        ASSERT_TRUE(Direct(https_.Url("close/2/1/" + std::to_string(i) + ".png"),
                           folder_.File(std::to_string(i) + ".png")))
            << i;
    }
    const auto connections = https_.Connections();
    ASSERT_EQ(connections.size(), static_cast<std::size_t>(kTiles));
    EXPECT_FALSE(connections[0].Resumed);
    for (std::size_t i = 1; i < connections.size(); ++i) {
        EXPECT_TRUE(connections[i].Resumed) << "connection " << i;
    }
}

// ---- Why nothing was stored -------------------------------------------------

const char* OutcomeName(TFetchOutcome outcome) {
    switch (outcome) {
    case TFetchOutcome::Stored: return "Stored";
    case TFetchOutcome::NotPng: return "NotPng";
    case TFetchOutcome::TooLarge: return "TooLarge";
    case TFetchOutcome::HttpStatus: return "HttpStatus";
    case TFetchOutcome::Network: return "Network";
    case TFetchOutcome::CannotStore: return "CannotStore";
    case TFetchOutcome::NotModified: return "NotModified";
    case TFetchOutcome::BackedOff: return "BackedOff";
    }
    return "?";
}

TEST_F(GetInetFileTest, FetchSaysWhyNothingWasStored) {
    const struct {
        const char* Path;
        TFetchOutcome Outcome;
        // -1: not looked at.
        int Status;
        // The start of the reason.
        const char* Reason;
    } kCases[] = {
        {"1/2/3.png", TFetchOutcome::Stored, 200, ""},
        {"status/200/html", TFetchOutcome::NotPng, 200, "no 1024-byte chunk carries the PNG marker"},
        {"marker-at/700/1/2/3.png", TFetchOutcome::NotPng, 200, "no 1024-byte chunk"},
        // Refused by its Content-Length, before its headers are done.
        {"blob/17000000.png", TFetchOutcome::TooLarge, -1, "cannot download '"},
        // No length: refused once it grows past the cap.
        {"endless/1/2/3.png", TFetchOutcome::TooLarge, 200, "the body is longer than 16777216 bytes"},
        {"png404/1/2/3.png", TFetchOutcome::HttpStatus, 404, "HTTP 404 Not Found"},
        {"status/500/1/2/3.png", TFetchOutcome::HttpStatus, 500, "HTTP 500 Internal Server Error"},
        {"redirect/status/503/1/2/3.png", TFetchOutcome::HttpStatus, 503,
         "HTTP 503 Service Unavailable"},
        {"reset/blob/5000.png", TFetchOutcome::Network, 200, "cannot download '"},
        {"redirect-file/1/2/3.png", TFetchOutcome::Network, 0, "cannot download '"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Path);
        const std::string target = folder_.File("1_2_3.png");
        VelkoraTest::WriteFile(target, kOldTile);

        const TFetchResult r =
            Tileosm::FetchInetFile(server_.Url(c.Path), target, "", "", "", 0, false, false);

        EXPECT_STREQ(OutcomeName(r.Outcome), OutcomeName(c.Outcome)) << r.Reason;
        EXPECT_EQ(r.Stored(), c.Outcome == TFetchOutcome::Stored);
        if (c.Status >= 0) {
            EXPECT_EQ(r.Status, c.Status);
        }
        EXPECT_EQ(r.Reason.rfind(c.Reason, 0), 0u) << r.Reason;
        EXPECT_EQ(r.Reason.find('\n'), std::string::npos) << r.Reason;
        EXPECT_EQ(ReadFile(target), r.Stored() ? TFaultTileServer::ExpectedBody(c.Path) : kOldTile);
        EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"1_2_3.png"});
    }

    const VelkoraTest::TClosedPort closed;
    const TFetchResult unreachable = Tileosm::FetchInetFile(
        "http://127.0.0.1:" + std::to_string(closed.Port()) + "/1/2/3.png", folder_.File("x.png"),
        "", "", "", 0, false, false);
    EXPECT_EQ(unreachable.Outcome, TFetchOutcome::Network);
    EXPECT_EQ(unreachable.Status, 0);
    EXPECT_NE(unreachable.Reason.find("cannot download"), std::string::npos) << unreachable.Reason;
}

TEST_F(GetInetFileTest, FetchNamesTheTileFileAndTheSystemsWordsWhenItCannotStore) {
    VelkoraTest::WriteFile(folder_.File("plain-file"), "not a folder");
    const struct {
        std::string Target;
        const char* Why;
    } kCases[] = {
        {folder_.File("no-such-folder/1_2_3.png"), "No such file or directory"},
        {folder_.File("plain-file/1_2_3.png"), "Not a directory"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Target);
        const TFetchResult r =
            Tileosm::FetchInetFile(server_.TileUrl(1, 2, 3), c.Target, "", "", "", 0, false, false);
        EXPECT_EQ(r.Outcome, TFetchOutcome::CannotStore);
        EXPECT_EQ(r.Status, 200);
        EXPECT_EQ(r.Reason, "cannot create tile file '" + c.Target + "': " + c.Why);
    }
    // The folder is the caller's business: nothing was made for the tile.
    EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"plain-file"});
}

// ---- Through the named proxy ------------------------------------------------

TEST_F(GetInetFileTest, ProxyPathSendsOnceWithNoCacheHeaders) {
    TTinyproxy proxy;
    const std::string path = "3/4/5.png";
    const std::string target = folder_.File("3_4_5.png");

    ASSERT_TRUE(ThroughProxy(proxy, server_.Url(path), target));
    EXPECT_EQ(ReadFile(target), TFaultTileServer::ExpectedBody(path));

    const auto requests = server_.RequestsFor(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
    EXPECT_NE(requests[0].Header("Via").value_or("").find("tinyproxy"), std::string::npos);
    EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"GET " + server_.Url(path) + " HTTP/1.1"});

    // A refused first answer is not asked for again either, proxyauth or not.
    for (const bool auth : {false, true}) {
        SCOPED_TRACE(auth ? "with proxyauth" : "without proxyauth");
        server_.ClearRequests();
        EXPECT_FALSE(ThroughProxy(proxy, server_.Url("png404/3/4/6.png"),
                                  folder_.File("3_4_6.png"), auth, "user", "pw"));
        EXPECT_EQ(server_.Requests().size(), 1u);
    }
}

TEST_F(GetInetFileTest, ProxyOnAPortAboveTheSignedRangeIsUsed) {
    TTinyproxy proxy({"", "", true});
    ASSERT_GT(proxy.Port(), 32767);
    const std::string target = folder_.File("4_5_6.png");

    // The port travels as its 16 bits, a negative int16_t.
    ASSERT_TRUE(ThroughProxy(proxy, server_.TileUrl(4, 5, 6), target));

    EXPECT_EQ(ReadFile(target), TFaultTileServer::ExpectedBody("4/5/6.png"));
    EXPECT_EQ(proxy.Requests(),
              std::vector<std::string>{"GET " + server_.TileUrl(4, 5, 6) + " HTTP/1.1"});
}

TEST_F(GetInetFileTest, AuthenticatingProxyAdmitsOnlyTheRightCredentials) {
    TTinyproxy proxy({"tileuser", "s3cret-pass"});
    const struct {
        const char* Name;
        bool Auth;
        const char* User;
        const char* Password;
        bool Stored;
        // Requests the proxy sees: the very first one goes without
        // credentials, which it answers 407, then with proxyauth the one
        // with them; from then on they go with the first request.
        std::size_t ProxyRequests;
    } kCases[] = {
        {"right credentials", true, "tileuser", "s3cret-pass", true, 2},
        {"wrong password", true, "tileuser", "wrong-pass", false, 1},
        {"wrong user", true, "someone", "s3cret-pass", false, 1},
        // Without proxyauth the credentials are never given.
        {"no credentials", false, "tileuser", "s3cret-pass", false, 1},
    };
    std::size_t proxied = 0;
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
        // Only an admitted request reaches the server, and only once.
        EXPECT_EQ(server_.Requests().size(), c.Stored ? 1u : 0u);
        EXPECT_EQ(proxy.Requests().size() - proxied, c.ProxyRequests);
        proxied = proxy.Requests().size();
    }
}

TEST_F(GetInetFileTest, ProxyRefusalIsReportedAsItsStatusWithoutTheSecret) {
    const std::string secret = "s3cret-pass";
    TTinyproxy proxy({"tileuser", secret});
    const struct {
        const char* Name;
        bool Auth;
        const char* Password;
        // tinyproxy answers wrong credentials with 401, none with 407.
        int Status;
        const char* Reason;
    } kCases[] = {{"wrong password", true, "wrong-s3cret-pass", 401, "HTTP 401 Unauthorized"},
                  {"no proxyauth", false, "s3cret-pass", 407,
                   "the proxy asks for credentials (HTTP 407 Proxy Authentication Required)"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        const TFetchResult r =
            Tileosm::FetchInetFile(server_.TileUrl(7, 8, 9), folder_.File("7_8_9.png"), "127.0.0.1",
                                   "tileuser", c.Password, proxy.Port(), true, c.Auth);
        EXPECT_EQ(r.Outcome, TFetchOutcome::HttpStatus);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(r.Reason, c.Reason);
        EXPECT_EQ(r.Reason.find(secret), std::string::npos) << r.Reason;
    }
    // A proxy that cannot be reached: the failure names no secret either.
    const VelkoraTest::TClosedPort closed;
    const TFetchResult r = Tileosm::FetchInetFile(server_.TileUrl(7, 8, 9), folder_.File("7_8_9.png"),
                                                  "127.0.0.1", "tileuser", secret, closed.Port(),
                                                  true, true);
    EXPECT_EQ(r.Outcome, TFetchOutcome::Network);
    EXPECT_EQ(r.Reason.find(secret), std::string::npos) << r.Reason;
    EXPECT_TRUE(FileNames(folder_.Path()).empty());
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
    const std::string url = "http://tiles.invalid/proxy-auth/2/1/1.png";
    ASSERT_TRUE(Tileosm::GetInetFile(url, target, "127.0.0.1", user, password,
                                     static_cast<std::int16_t>(server_.Port()), true, true));

    // It answers 407 to a request without credentials, as a proxy would.
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Target, url);
    // The first request goes out before the credentials are set.
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), std::nullopt);
    const std::string sent = requests[1].Header("Proxy-Authorization").value_or("");
    ASSERT_EQ(sent.rfind("Basic ", 0), 0u) << sent;
    EXPECT_EQ(Base64Decode(sent.substr(6)), Repeat("\xC3\xBC", 81) + ":" + Repeat("\xE2\x82\xAC", 81));
}

TEST_F(GetInetFileTest, HttpsUrlWithProxyUseGoesThroughTheProxyToo) {
    TTinyproxy proxy;
    // The fault server speaks plain HTTP, so the handshake fails, but the
    // tunnel to it was asked of the proxy, and the handshake came through it.
    EXPECT_FALSE(ThroughProxy(proxy, "https://127.0.0.1:" + std::to_string(server_.Port()) +
                                         "/1/0/0.png",
                              folder_.File("1_0_0.png")));

    EXPECT_EQ(proxy.Requests(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server_.Port()) + " HTTP/1.1"});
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
