// Downloads through real proxies: https by CONNECT, credentials up front
// after a proxy's first 407 (Basic and Digest, against squid), the forced
// reload as a setting, and a dead proxy named in the failure.
#include <tileosm/FetchInetFile.h>
#include <tileosm/ProxyAuth.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <platform/inet/InetTimeouts.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Squid.h>
#include <tests/support/Tinyproxy.h>

namespace {

using Tileosm::TFetchOutcome;
using Tileosm::TFetchResult;
using Tileosm::TProxyChallenge;
using VelkoraTest::ReadFile;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TScopedEnv;
using VelkoraTest::TSquid;
using VelkoraTest::TTempDir;
using VelkoraTest::TTinyproxy;

// Basic is listed first in the offer, yet Digest must be chosen, so the choice goes by scheme
// strength and not by order. The qop list "auth,auth-int" must come down to plain "auth", the form
// the expected response is computed with.
TEST(ProxyChallengeTest, DigestIsPreferredAndAnsweredAsTheProtocolComputesIt) {
    const auto digest = Tileosm::ParseProxyChallenge(
        {"Basic realm=\"x\"", "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""});
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->Scheme, TProxyChallenge::TScheme::Digest);
    EXPECT_EQ(digest->Qop, "auth");
    EXPECT_FALSE(digest->Stale);
    // The worked example of the Digest scheme's definition.
    const std::string value = Tileosm::ProxyAuthorization(*digest, "Mufasa", "Circle Of Life", "GET",
                                                          "/dir/index.html", 1, "0a4f113b");
    // The response is a hash over user, realm, password, method, URI, nonce, count, cnonce and
    // qop, so changing one argument of the call above makes this expected value useless.
    EXPECT_NE(value.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << value;
    // The request count is passed as 1 and must be written as eight hexadecimal digits, padded
    // with zeros.
    EXPECT_NE(value.find("nc=00000001"), std::string::npos) << value;
    EXPECT_NE(value.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << value;

    const struct {
        std::vector<std::string> Offered;
        bool Parsed;
        TProxyChallenge::TScheme Scheme;
    } kCases[] = {
        {{"Basic realm=\"p\""}, true, TProxyChallenge::TScheme::Basic},
        {{}, true, TProxyChallenge::TScheme::Basic},  // a 407 that names nothing
        {{"Digest realm=\"p\", nonce=\"n\", algorithm=SHA-256"}, false, {}},
        {{"Digest realm=\"p\", nonce=\"n\", algorithm=SHA-256", "basic realm=\"p\""}, true,
         TProxyChallenge::TScheme::Basic},
        {{"Digest realm=\"p\""}, false, {}},  // no nonce
        {{"Negotiate"}, false, {}},
    };
    // An unusable Digest offer is passed over rather than fatal: SHA-256 alone gives no challenge,
    // but with a Basic offer beside it Basic is taken, whatever the case of the scheme's name.
    for (const auto& c : kCases) {
        const auto parsed = Tileosm::ParseProxyChallenge(c.Offered);
        // An ASSERT, since a wrong parse makes the rest of the table pointless; the message checks
        // for the empty offer before it reads the first entry.
        ASSERT_EQ(parsed.has_value(), c.Parsed) << (c.Offered.empty() ? "none" : c.Offered[0]);
        if (parsed) {
            EXPECT_EQ(parsed->Scheme, c.Scheme);
        }
    }
    // The flag's value is matched without regard to case: TRUE counts as true.
    EXPECT_TRUE(Tileosm::ParseProxyChallenge({"Digest realm=\"p\", nonce=\"n\", stale=TRUE"})->Stale);
    // Basic carries the credentials as they are.
    EXPECT_EQ(Tileosm::ProxyAuthorization(TProxyChallenge{}, "Aladdin", "open sesame", "GET", "/", 1, ""),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

    // Method and URI must be the ones the proxy itself sees, because Digest hashes both. For https
    // that is CONNECT with host and port: the user part is dropped, the host is lowercased and 443
    // is filled in. For http it is GET with the absolute URL.
    std::string method, uri;
    Tileosm::ProxyRequestTarget("https://user@Tiles.Example.org/1/2/3.png", method, uri);
    EXPECT_EQ(method + " " + uri, "CONNECT tiles.example.org:443");
    Tileosm::ProxyRequestTarget("http://a.org:8080/1/2/3.png", method, uri);
    EXPECT_EQ(method + " " + uri, "GET http://a.org:8080/1/2/3.png");
}

// Runs real downloads through a proxy on the loopback address. The remembered proxy challenges and
// the default timeouts belong to the whole process, so both are reset around each test.
class ProxyNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A challenge remembered from an earlier test would let credentials go out up front, and
        // the tests that count the first 407 would come up one short.
        Tileosm::TProxyAuthMemory::Process().Clear();
        Platform::TInetTimeouts timeouts;
        timeouts.Connect = std::chrono::seconds(5);
        Platform::SetDefaultInetTimeouts(timeouts);
    }
    void TearDown() override {
        Tileosm::TProxyAuthMemory::Process().Clear();
        Platform::SetDefaultInetTimeouts(Platform::TInetTimeouts{});
    }

    // Every call stores to the same tile.png in the test's folder, so a test that checks the file
    // sees the outcome of its own downloads only.
    TFetchResult Fetch(const std::string& url, std::uint16_t proxyPort, const std::string& password = "s3cret-pass",
                       bool reload = false) {
        Tileosm::TFetchOptions options;
        options.Backoff = false;
        options.ProxyReload = reload;
        return Tileosm::FetchInetFile(url, folder_.File("tile.png"), "127.0.0.1", "tileuser", password, proxyPort,
                                      true, true, options);
    }

    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    static std::size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    TScopedEnv noProxyUpper_{"NO_PROXY", std::nullopt};
    TScopedEnv noProxyLower_{"no_proxy", std::nullopt};
    // Must stay above bundle_ and https_: members are built in declaration order and both use the
    // certificate, which is then also destroyed after them.
    VelkoraTest::TTestCertificate certificate_;
    TScopedEnv bundle_{"CURL_CA_BUNDLE", certificate_.CertFile()};
    TFaultTileServer plain_;
    TFaultTileServer https_{{0, &certificate_}};
    TTempDir folder_;
};

TEST_F(ProxyNetworkTest, HttpsGoesThroughTheProxyByConnect) {
    TTinyproxy proxy;
    const TFetchResult r = Fetch(https_.TileUrl(3, 2, 1), proxy.Port());
    ASSERT_TRUE(r.Stored()) << r.Reason;
    EXPECT_EQ(ReadFile(folder_.File("tile.png")), TFaultTileServer::ExpectedBody("3/2/1.png"));
    // Comparing the whole list also proves that the proxy got nothing but this one CONNECT, with
    // the port spelled out.
    EXPECT_EQ(proxy.Requests(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(https_.Port()) + " HTTP/1.1"});
    // Through the tunnel the tile server sees a plain request, with no
    // proxy's headers in it.
    const auto seen = https_.RequestsFor("3/2/1.png");
    // Has to be an ASSERT, since seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Target, "/3/2/1.png");
    EXPECT_EQ(seen[0].Header("Proxy-Authorization"), std::nullopt);
}

TEST_F(ProxyNetworkTest, ADeadProxyFailsTheDownloadAndIsNamed) {
    const VelkoraTest::TClosedPort closed;
    // Both kinds are tried because they meet the proxy differently: http would send it a GET,
    // https needs a tunnel first.
    for (const std::string& url : {plain_.TileUrl(1, 1, 1), https_.TileUrl(1, 1, 1)}) {
        const TFetchResult r = Fetch(url, closed.Port());
        EXPECT_EQ(r.Outcome, TFetchOutcome::Network) << url;
        EXPECT_NE(r.Reason.find("cannot reach the proxy 'http://127.0.0.1:" + std::to_string(closed.Port()) + "'"),
                  std::string::npos)
            << r.Reason;
        // The reason names the proxy's address but must not carry the password given to Fetch,
        // whose default starts with this text.
        EXPECT_EQ(r.Reason.find("s3cret"), std::string::npos) << r.Reason;
    }
    // With the proxy gone there must be no fallback to a direct connection, so neither origin may
    // have been contacted.
    EXPECT_TRUE(plain_.Requests().empty());
    EXPECT_TRUE(https_.Requests().empty());
    EXPECT_FALSE(ReadFile(folder_.File("tile.png")));
}

TEST_F(ProxyNetworkTest, AfterTheFirst407EachTileCostsOneRequestToTheProxy) {
    constexpr int kTiles = 8;
    for (const TSquid::TAuth auth : {TSquid::TAuth::Basic, TSquid::TAuth::Digest}) {
        const char* name = auth == TSquid::TAuth::Basic ? "Basic" : "Digest";
        // The origins live as long as the fixture and keep their logs across both schemes. With
        // one zoom for both, each tile path would show two requests and the check for exactly one
        // would fail.
        const int zoom = auth == TSquid::TAuth::Basic ? 5 : 6;
        TSquid squid({auth});
        for (const TFaultTileServer* origin : {&plain_, &https_}) {
            const bool tls = origin == &https_;
            SCOPED_TRACE(std::string(name) + (tls ? " https" : " http"));
            // Forgetting per origin gives each of the four runs its own first 407 to count.
            Tileosm::TProxyAuthMemory::Process().Clear();
            // One squid serves the http run and then the https run, so the lines already logged
            // are counted here and cut off below.
            const auto before = squid.Requests();
            for (int i = 0; i < kTiles; ++i) {
                const TFetchResult r = Fetch(origin->TileUrl(zoom, i, 7), squid.Port());
                ASSERT_TRUE(r.Stored()) << r.Reason;
            }
            auto lines = squid.Requests();
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before.size()));
            // One refused request, then one per tile; over https one
            // tunnel may carry several tiles (squid logs it once it closes).
            const std::string method = tls ? "CONNECT " : "GET ";
            if (tls) {
                EXPECT_LE(lines.size(), std::size_t{kTiles + 1}) << ::testing::PrintToString(lines);
            } else {
                EXPECT_EQ(lines.size(), std::size_t{kTiles + 1}) << ::testing::PrintToString(lines);
            }
            EXPECT_EQ(CountStarting(lines, method), lines.size());
            for (int i = 0; i < kTiles; ++i) {
                EXPECT_EQ(origin->RequestsFor(std::to_string(zoom) + "/" + std::to_string(i) + "/7.png").size(), 1u)
                    << i;
            }
            // The spaces keep 407 from matching inside a longer number. Exactly one refusal means
            // the remaining requests carried credentials from the start.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find(" 407 ") != std::string::npos; }),
                      1);
        }
    }
}

TEST_F(ProxyNetworkTest, WrongCredentialsAreReportedAsTheProxyRefusingThem) {
    TSquid squid({TSquid::TAuth::Digest});
    for (const std::string& url : {plain_.TileUrl(2, 1, 1), https_.TileUrl(2, 1, 1)}) {
        const TFetchResult r = Fetch(url, squid.Port(), "wrong-pass");
        // The proxy did answer, so this is an HTTP status and not a network failure, even for
        // https where the refusal comes before a tunnel exists.
        EXPECT_EQ(r.Outcome, TFetchOutcome::HttpStatus) << url;
        EXPECT_EQ(r.Status, 407);
        EXPECT_EQ(r.Reason.rfind("the proxy refused the credentials (HTTP 407", 0), 0u) << r.Reason;
        EXPECT_EQ(r.Reason.find("wrong-pass"), std::string::npos) << r.Reason;
    }
    // Bounded: a refusing proxy is asked a few times (its new nonces are
    // tried), not for ever.
    EXPECT_LE(squid.Requests().size(), 8u);
    EXPECT_TRUE(plain_.Requests().empty());
    EXPECT_TRUE(https_.Requests().empty());
}

TEST_F(ProxyNetworkTest, WithoutTheForcedReloadACachingProxyAnswers) {
    TSquid squid({TSquid::TAuth::None, "", "", true});
    // Each path is fetched twice. With the reload both fetches reach the origin, giving 2; without
    // it the second is answered from the cache, giving 1. Separate paths keep one case's cached
    // copy from serving the other.
    const struct {
        bool Reload;
        const char* Path;
        std::size_t OriginRequests;
    } kCases[] = {
        {true, "max-age/600/4/1/1.png", 2},
        {false, "max-age/600/4/1/2.png", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Reload ? "reload" : "no reload");
        for (int k = 0; k < 2; ++k) {
            Tileosm::TFetchOptions options;
            options.Backoff = false;
            options.ProxyReload = c.Reload;
            // Called directly because the fixture's Fetch always sends a user name, while this
            // proxy asks for no credentials.
            const TFetchResult r = Tileosm::FetchInetFile(plain_.Url(c.Path), folder_.File("tile.png"), "127.0.0.1",
                                                          "", "", squid.Port(), true, false, options);
            ASSERT_TRUE(r.Stored()) << r.Reason;
        }
        const auto seen = plain_.RequestsFor(c.Path);
        EXPECT_EQ(seen.size(), c.OriginRequests);
        for (const auto& request : seen) {
            // squid adds a Cache-Control of its own; no-cache is ours.
            EXPECT_EQ(request.Header("Pragma") == std::optional<std::string>("no-cache"), c.Reload);
            EXPECT_EQ(request.Header("Cache-Control") == std::optional<std::string>("no-cache"), c.Reload);
        }
    }
    const auto lines = squid.Requests();
    // Of the four requests only the second one without the reload may be a cache hit.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("_HIT") != std::string::npos; }),
              1)
        << ::testing::PrintToString(lines);
}

}  // namespace
