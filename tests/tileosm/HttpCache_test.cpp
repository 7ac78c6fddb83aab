// The caching headers, the per-host back-off and conditional downloads
// against the loopback tile server.
#include <tileosm/FetchInetFile.h>
#include <tileosm/HostBackoff.h>
#include <tileosm/HttpCache.h>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <ctime>
#include <optional>
#include <thread>
#include <vector>
#include <string>

#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>

namespace {

using namespace std::chrono_literals;
using Tileosm::TFetchOutcome;
using VelkoraTest::ReadFile;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TTempDir;

// Runs the date, Retry-After and Cache-Control parsers on tables of text, then the back-off
// registry by itself, then fetches that tie them together against a local server. The parsers get
// kNow as the present, so the expected times are exact sums and not readings of the clock. A
// back-off goes from Refused, which returns the wait, to BlockedUntil, which reports it, and to
// Answered, which ends it; given a folder, the wait is also kept there for other registries. The
// fetch tests share one process-wide registry, which has to be cleared around each of them.
constexpr std::time_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// The third form names no zone and pads the day with a blank, yet gives kNow as well. The refused
// texts show that a named zone must be GMT, that 31 Feb is not rolled over into March, and that
// text after the date spoils it while blanks around it do not.
TEST(HttpCacheTest, ReadsTheThreeDateFormsAndRefusesTheRest) {
    const struct {
        const char* Text;
        std::optional<std::time_t> Expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNow},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNow},
        {"Sun Nov  6 08:49:37 1994", kNow},
        {"  Sun, 06 Nov 1994 08:49:37 GMT ", kNow},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT\r\nX-Injected: 1", std::nullopt},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Tileosm::ParseHttpDate(c.Text), c.Expected) << c.Text;
    EXPECT_EQ(Tileosm::FormatHttpDate(kNow), "Sun, 06 Nov 1994 08:49:37 GMT");
}

// A date becomes a wait by taking the present from it: 08:50:37 against kNow's 08:49:37 gives 60
// s, and a past date gives 0 s, not a negative wait. Too many digits end at 999999999 s instead of
// being refused. A sign or a fraction makes the value unreadable, which is not the same as 0 s: a
// fetch then uses the default wait.
TEST(HttpCacheTest, RetryAfterInSecondsOrAsADate) {
    const struct {
        const char* Text;
        std::optional<std::chrono::seconds> Expected;
    } cases[] = {
        {"120", 120s},
        {"0", 0s},
        {"Sun, 06 Nov 1994 08:50:37 GMT", 60s},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0s},  // in the past
        {"99999999999999999999", 999999999s},   // no overflow
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Tileosm::ParseRetryAfter(c.Text, kNow), c.Expected) << c.Text;
}

// no-cache comes before max-age, so max-age=600 beside it still expires at kNow; then come
// max-age, Expires and the fallback. An unreadable Expires counts as given and already past, while
// an unreadable max-age counts as not given. A past Expires comes out as kNow itself, not as the
// earlier time.
TEST(HttpCacheTest, ExpiryIsTheServersAndTheFallbackOnlyWhenItSaysNothing) {
    const std::chrono::seconds fallback = 7 * 24h;
    // The hours convert to 604800 s without loss, and count() hands that number to the plain
    // time_t sum.
    const std::time_t week = kNow + fallback.count();
    const struct {
        const char* CacheControl;
        const char* Expires;
        std::time_t Expected;
    } cases[] = {
        {"public, max-age=1209600", "", kNow + 1209600},
        {"max-age=20", "", kNow + 20},  // shorter than the fallback: it holds
        {"max-age=60, must-revalidate", "", kNow + 60},
        {"MAX-AGE=60", "", kNow + 60},
        {"max-age=0", "", kNow},
        {"", "Sun, 20 Nov 1994 08:49:37 GMT", kNow + 14 * 24 * 3600},
        {"", "Sun, 06 Nov 1994 08:50:37 GMT", kNow + 60},
        {"", "Sun, 06 Nov 1994 08:00:00 GMT", kNow},  // already past
        {"", "0", kNow},                              // unreadable: past
        {"max-age=30", "Sun, 20 Nov 1994 08:49:37 GMT", kNow + 30},  // max-age before Expires
        {"no-cache", "", kNow},
        {"no-cache, max-age=600", "", kNow},
        {"public", "", week},        // no expiry in it
        {"max-age=abc", "", week},   // unreadable max-age: as if absent
        {"", "", week},              // a server that says nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tileosm::ExpiryOf(c.CacheControl, c.Expires, kNow, fallback), c.Expected)
            << c.CacheControl << " | " << c.Expires;
    }
}

// no-cache sets MustRevalidate and not NoStore: such a tile may be kept but has to be asked about
// before use. The form that names a header field is treated like the bare one, and No-Store is
// matched whatever its case.
TEST(HttpCacheTest, CacheControlSaysWhatIsKeptAndWhatIsRevalidatedFirst) {
    const struct {
        const char* Value;
        bool NoStore;
        bool MustRevalidate;
    } cases[] = {
        {"max-age=600", false, false},
        {"no-store", true, false},
        {"public, No-Store, max-age=60", true, false},
        {"max-age=60, must-revalidate", false, true},
        {"proxy-revalidate", false, true},
        {"no-cache", false, true},
        {"no-cache=\"Set-Cookie\"", false, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const auto d = Tileosm::ParseCacheControl(c.Value);
        EXPECT_EQ(d.NoStore, c.NoStore) << c.Value;
        EXPECT_EQ(d.MustRevalidate, c.MustRevalidate) << c.Value;
    }
}

TEST(HttpCacheTest, ARecordRoundTripsOnTheTileAndOneSetElsewhereCannotInjectHeaders) {
    TTempDir folder;
    const std::string path = folder.File("1_2_3.png");
    EXPECT_FALSE(Tileosm::WriteTileMeta(path, {"\"v1\"", "", kNow})) << "no tile, no record";
    VelkoraTest::WriteFile(path, "tile");
    // The tag is a weak one, so the round trip covers the W/ prefix as well as the quotes.
    ASSERT_TRUE(Tileosm::WriteTileMeta(path, {"W/\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", kNow, true}));
    const auto meta = Tileosm::ReadTileMeta(path);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->ETag, "W/\"v1\"");
    EXPECT_EQ(meta->LastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(meta->Expires, kNow);
    EXPECT_TRUE(meta->MustRevalidate);
    EXPECT_EQ(VelkoraTest::FileNames(folder.Path()), std::vector<std::string>{"1_2_3.png"})
        << "the folder holds the tile only";
    EXPECT_EQ(ReadFile(path), "tile");

    // Written past WriteTileMeta, with the leading line intact. The tag has text after its closing
    // quote and the date is none, so each reads back as empty while the record as a whole still
    // counts.
    const std::string forged = "velkora-tile-meta 1\netag \"a\" X\nlast-modified never\nexpires 5\n";
    // Needs a temporary folder on a file system that takes user attributes. Flags of 0 create the
    // attribute or replace the one already there.
    ASSERT_EQ(::setxattr(path.c_str(), "user.velkora.tile", forged.data(), forged.size(), 0), 0);
    const auto edited = Tileosm::ReadTileMeta(path);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->ETag, "");
    EXPECT_EQ(edited->LastModified, "");
    ASSERT_EQ(::setxattr(path.c_str(), "user.velkora.tile", "junk", 4, 0), 0);
    // Without the leading line there is no record at all, not an empty one.
    EXPECT_FALSE(Tileosm::ReadTileMeta(path));
}

TEST(HostBackoffTest, NamesHostsWithTheirPorts) {
    // The default port is written out, so a URL that names its port and one that leaves it out
    // come to the same key and share one wait.
    EXPECT_EQ(Tileosm::HostOfUrl("http://Tile.Example.org/1/2/3.png"), "tile.example.org:80");
    EXPECT_EQ(Tileosm::HostOfUrl("https://user:pw@a.org:8443/x"), "a.org:8443");
    EXPECT_EQ(Tileosm::HostOfUrl("https://[::1]/x"), "[::1]:443");
    EXPECT_EQ(Tileosm::HostOfUrl("http:///x"), "");
    // As the client reaches them: decoded, without trailing dots or user info.
    EXPECT_EQ(Tileosm::HostOfUrl("https://tile%2eexample%2Eorg/x"), "tile.example.org:443");
    EXPECT_EQ(Tileosm::HostOfUrl("https://Tile.Example.org.:443/x"), "tile.example.org:443");
    // User info is split off before %40 is decoded, so the @ stays part of the host. Decoding
    // first would give b.org:80, another host's key.
    EXPECT_EQ(Tileosm::HostOfUrl("http://a.org%40b.org/x"), "a.org@b.org:80");
    EXPECT_EQ(Tileosm::HostOfUrl("http://evil.org@a.org/x"), "a.org:80");
}

TEST(HostBackoffTest, ARetryAfterOfNothingWaitsTheFloorDoubledUpToTheCap) {
    Tileosm::THostBackoff backoff;
    auto now = Tileosm::THostBackoff::Clock::now();
    std::vector<std::chrono::seconds> waits;
    for (int k = 0; k < 14; ++k) {
        waits.push_back(backoff.Refused("h:80", 0s, now));
        // Moves to the very end of the wait, so that the next refusal counts as a new one. A
        // refusal inside the wait would return the time left and not double it.
        now += waits.back();
    }
    EXPECT_EQ(waits[0], 1s);
    EXPECT_EQ(waits[1], 2s);
    EXPECT_EQ(waits[5], 32s);
    // Index 11 waits 2048 s; the 4096 s due at index 12 would pass the hour, so from there on the
    // wait stays at 3600 s.
    EXPECT_EQ(waits[13], 3600s);
    // A minute of a server that always says "now" costs a handful of requests.
    std::chrono::seconds sum{0};
    int inFirstMinute = 0;
    for (const auto w : waits) {
        // Here sum is the moment the request goes out, before its own wait is added: 0, 1, 3, 7,
        // 15 and 31 s fall within the minute, and the seventh request comes at 63 s.
        if (sum < 60s) ++inFirstMinute;
        sum += w;
    }
    EXPECT_LE(inFirstMinute, 6);
    // A time asked above the floor is kept as asked.
    Tileosm::THostBackoff fresh;
    EXPECT_EQ(fresh.Refused("h:80", 30s, now), 30s);
}

TEST(HostBackoffTest, AWaitKeptWithTheFolderHoldsForAnotherProcessAndEnds) {
    TTempDir folder;
    // Two registries stand for two processes sharing the cache folder.
    Tileosm::THostBackoff first;
    Tileosm::THostBackoff second;
    EXPECT_EQ(first.Refused("tiles.example.org:80", 30s, folder.Path()), 30s);
    const auto until = second.BlockedUntil("tiles.example.org:80", folder.Path());
    ASSERT_TRUE(until);
    // Leaves 5 s of slack for a slow machine and for an end time kept in whole seconds.
    EXPECT_GT(*until - Tileosm::THostBackoff::Clock::now(), 25s);
    EXPECT_FALSE(second.BlockedUntil("other.org:80", folder.Path()));
    // Its streak goes on in the other process: the next refusal doubles.
    EXPECT_EQ(first.Refused("s.org:80", 0s, folder.Path()), 1s);
    // The streak is read from the folder: this registry has seen no refusal of the host itself,
    // yet it gives 2 s and not the floor of 1 s.
    EXPECT_EQ(second.Refused("s.org:80", 0s, folder.Path()), 2s);
    Tileosm::THostBackoff third;
    EXPECT_EQ(third.Refused("s.org:80", 0s), 1s) << "without the folder it knows nothing";

    // An ended wait counts for nothing and goes.
    const std::string name = "user.velkora.backoff.old.org:80";
    // The value starts with the end of the wait in seconds since the epoch, here 5 s ago.
    const std::string ended = std::to_string(std::time(nullptr) - 5) + " 3";
    ASSERT_EQ(::setxattr(folder.Path().c_str(), name.c_str(), ended.data(), ended.size(), 0), 0);
    EXPECT_FALSE(second.BlockedUntil("old.org:80", folder.Path()));
    char buffer[64];
    // The lookup itself removes the ended wait. The value is far shorter than the buffer, so a
    // failing getxattr means that the attribute is gone, not that it did not fit.
    EXPECT_LT(::getxattr(folder.Path().c_str(), name.c_str(), buffer, sizeof buffer), 0);
    // A damaged one too.
    ASSERT_EQ(::setxattr(folder.Path().c_str(), name.c_str(), "junk", 4, 0), 0);
    EXPECT_FALSE(second.BlockedUntil("old.org:80", folder.Path()));
    // An answer ends it for everyone.
    second.Answered("tiles.example.org:80", folder.Path());
    Tileosm::THostBackoff fourth;
    // This registry has no memory of the host, so the result rests on the folder: Answered must
    // clear the wait there and not just in its own registry.
    EXPECT_FALSE(fourth.BlockedUntil("tiles.example.org:80", folder.Path()));
}

TEST(HostBackoffTest, DoublesTheDefaultWaitUpToAnHourAndStartsAgainAfterAnAnswer) {
    Tileosm::THostBackoff backoff;
    auto now = Tileosm::THostBackoff::Clock::now();
    // Each refusal comes just after the wait before it ended.
    const auto refusedAfterWait = [&](std::optional<std::chrono::seconds> asked = std::nullopt) {
        const auto wait = backoff.Refused("h:80", asked, now);
        // Captured by reference, so each call goes on from the time the last one reached.
        now += wait + 1s;
        return wait;
    };
    EXPECT_EQ(refusedAfterWait(), 60s);
    EXPECT_EQ(refusedAfterWait(), 120s);
    EXPECT_EQ(refusedAfterWait(), 240s);
    // After 240 s come 480, 960 and 1920 s; the next step, 3840 s, passes the hour, so the
    // remaining calls stay at the cap.
    for (int k = 0; k < 10; ++k) refusedAfterWait();
    EXPECT_EQ(refusedAfterWait(), 3600s);
    EXPECT_EQ(refusedAfterWait(7200s), 3600s) << "a Retry-After is capped too";

    // Refusals of requests sent together: one wait, not doubled.
    Tileosm::THostBackoff together;
    const auto t0 = Tileosm::THostBackoff::Clock::now();
    EXPECT_EQ(together.Refused("h:80", std::nullopt, t0), 60s);
    // What is left of the first wait, not a new one of 60 or 120 s.
    EXPECT_EQ(together.Refused("h:80", std::nullopt, t0 + 1s), 59s);
    EXPECT_TRUE(together.BlockedUntil("h:80", t0 + 59s));
    // The second refusal did not push the end back: it is still t0 + 60 s. Had it started a wait
    // of its own, the host would be blocked here.
    EXPECT_FALSE(together.BlockedUntil("h:80", t0 + 61s));
    EXPECT_FALSE(together.BlockedUntil("other:80", t0));

    backoff.Answered("h:80");
    EXPECT_EQ(refusedAfterWait(), 60s) << "an answer ends the streak";
}

// The registry outlives a test, and a wait left in it would keep a later fetch from the same host
// from being sent, so it is cleared before and after. The server and the folder are new for each
// test.
class FetchBackoffTest : public ::testing::Test {
protected:
    void SetUp() override { Tileosm::THostBackoff::Process().Clear(); }
    void TearDown() override { Tileosm::THostBackoff::Process().Clear(); }

    // Stores into one fixed file, so a test can tell from it whether a body arrived. Passing
    // options, even empty ones, picks the overload that heeds back-offs.
    Tileosm::TFetchResult Fetch(const std::string& path, const Tileosm::TFetchOptions& options = {}) {
        return Tileosm::FetchInetFile(server_.Url(path), folder_.File("tile.png"), "", "", "", 0, false,
                                      false, options);
    }

    TFaultTileServer server_;
    TTempDir folder_;
};

TEST_F(FetchBackoffTest, A429LeavesTheHostAloneForTheTimeItAsks) {
    const struct {
        const char* Path;
        int Status;
        std::chrono::seconds Wait;
    } cases[] = {
        {"retry-after/30/1/2/3.png", 429, 30s},
        {"retry-date/90/1/2/3.png", 429, 90s},
        {"status/503/1/2/3.png", 503, 60s},  // no Retry-After: the default
    };
    for (const auto& c : cases) {
        // Without this the wait of the case before would answer in place of the server.
        Tileosm::THostBackoff::Process().Clear();
        server_.ClearRequests();
        const auto first = Fetch(c.Path);
        EXPECT_EQ(first.Outcome, TFetchOutcome::BackedOff) << c.Path;
        EXPECT_EQ(first.Status, c.Status) << c.Path;
        // An HTTP date is in whole seconds and is read a moment after the
        // server wrote it (seconds on a loaded machine): a few less, never
        // the default.
        EXPECT_LE(first.Wait, c.Wait) << c.Path;
        EXPECT_GE(first.Wait, c.Wait - 5s) << c.Path;
        EXPECT_NE(first.Reason.find("server asks to wait"), std::string::npos) << first.Reason;

        // Another tile of the same host: the wait belongs to the host and not to the path. Status
        // 0 tells this local refusal from one the server sent.
        const auto second = Fetch("4/5/6.png");
        EXPECT_EQ(second.Outcome, TFetchOutcome::BackedOff) << c.Path;
        EXPECT_EQ(second.Status, 0) << "nothing was sent";
        EXPECT_EQ(server_.Requests().size(), 1u) << "the host was left alone after " << c.Path;
        EXPECT_FALSE(ReadFile(folder_.File("tile.png")));
    }
    // The old overloads, and so GetInetFile, know nothing of back-offs.
    const auto plain = Tileosm::FetchInetFile(server_.Url("4/5/6.png"), folder_.File("tile.png"), "", "",
                                              "", 0, false, false);
    EXPECT_EQ(plain.Outcome, TFetchOutcome::Stored);
}

TEST_F(FetchBackoffTest, NoRetryAfterMakesUsAskMoreThanAFewTimes) {
    // A loop as eager as a prefetch: asks again the moment it may.
    const struct {
        const char* Path;
    } cases[] = {{"retry-after/0/1/2/3.png"},
                 {"retry-date/-30/1/2/4.png"},
                 {"retry-raw/soon/1/2/5.png"},
                 {"status/503/retry-after/0/1/2/6.png"}};
    for (const auto& c : cases) {
        Tileosm::THostBackoff::Process().Clear();
        const auto end = std::chrono::steady_clock::now() + 3500ms;
        // Takes 3.5 s for each case, 14 s in all. Calls made during a wait also come back as
        // BackedOff, so the outcome cannot tell how often the server was asked; its own request
        // list does.
        while (std::chrono::steady_clock::now() < end) {
            const auto r = Fetch(c.Path);
            ASSERT_EQ(r.Outcome, TFetchOutcome::BackedOff) << c.Path;
            std::this_thread::sleep_for(20ms);
        }
        // 0 s, then 1 s later, then 2 s after that: three in 3.5 s (a
        // garbage Retry-After waits the default minute: one).
        const std::size_t asked = server_.RequestsFor(c.Path).size();
        EXPECT_GE(asked, 1u) << c.Path;
        EXPECT_LE(asked, 3u) << c.Path;
    }
}

TEST_F(FetchBackoffTest, AWaitIsKeptWithTheCacheFolderForTheNextProcess) {
    Tileosm::TFetchOptions options;
    options.BackoffFolder = folder_.Path();
    EXPECT_EQ(Fetch("retry-after/30/1/2/3.png", options).Outcome, TFetchOutcome::BackedOff);
    // What a new process knows: nothing but the folder.
    Tileosm::THostBackoff::Process().Clear();
    const auto r = Fetch("1/2/3.png", options);
    EXPECT_EQ(r.Outcome, TFetchOutcome::BackedOff);
    // Nothing was sent, so the wait was found in the folder before the request.
    EXPECT_EQ(r.Status, 0);
    EXPECT_GT(r.Wait, 25s);
    EXPECT_EQ(server_.Requests().size(), 1u);
    // Elsewhere (another cache folder) the host is free.
    Tileosm::THostBackoff::Process().Clear();
    EXPECT_EQ(Fetch("1/2/3.png").Outcome, TFetchOutcome::Stored);
}

TEST_F(FetchBackoffTest, TheWaitEndsAndA403IsAPlainRefusal) {
    EXPECT_EQ(Fetch("retry-after/1/1/2/3.png").Outcome, TFetchOutcome::BackedOff);
    // The 1 s asked for and a margin of 100 ms.
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(Fetch("1/2/3.png").Outcome, TFetchOutcome::Stored);
    const auto forbidden = Fetch("status/403/1/2/3.png");
    EXPECT_EQ(forbidden.Outcome, TFetchOutcome::HttpStatus);
    EXPECT_EQ(forbidden.Status, 403);
    EXPECT_EQ(forbidden.Reason, "HTTP 403 Forbidden");
    // HostOfUrl gives the key a wait would be kept under, port included, so this looks at the
    // entry the fetches use.
    EXPECT_FALSE(Tileosm::THostBackoff::Process().BlockedUntil(Tileosm::HostOfUrl(server_.BaseUrl())));
}

TEST_F(FetchBackoffTest, ETagAndLastModifiedRoundTripAndAMatchGets304) {
    Tileosm::TFetchOptions options;
    options.UserAgent = "velkora-test/1.0 Velkora/1.0";
    // The first fetch sends no condition, so it must bring a body, which the cases below compare
    // against.
    const auto stored = Fetch("etag/v1/max-age/600/1/2/3.png", options);
    ASSERT_EQ(stored.Outcome, TFetchOutcome::Stored);
    EXPECT_EQ(stored.ETag, "\"v1\"");
    EXPECT_EQ(stored.LastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(stored.CacheControl, "max-age=600");
    const auto body = ReadFile(folder_.File("tile.png"));

    const struct {
        const char* IfNoneMatch;
        const char* IfModifiedSince;
        TFetchOutcome Expected;
    } cases[] = {
        {"\"v1\"", "", TFetchOutcome::NotModified},
        {"", "Sun, 06 Nov 1994 08:49:37 GMT", TFetchOutcome::NotModified},
        {"\"v0\"", "", TFetchOutcome::Stored},               // changed: a new body
        {"\"v1\"\r\nX-Evil: 1", "", TFetchOutcome::Stored},  // not sent at all
    };
    for (const auto& c : cases) {
        server_.ClearRequests();
        // Both are set in each round, so that an empty one clears the value the case before left.
        options.IfNoneMatch = c.IfNoneMatch;
        options.IfModifiedSince = c.IfModifiedSince;
        const auto r = Fetch("etag/v1/max-age/600/1/2/3.png", options);
        EXPECT_EQ(r.Outcome, c.Expected) << c.IfNoneMatch << c.IfModifiedSince;
        EXPECT_EQ(ReadFile(folder_.File("tile.png")), body) << "a 304 leaves the file as it was";
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Header("User-Agent"), "velkora-test/1.0 Velkora/1.0");
        EXPECT_EQ(requests[0].Header("X-Evil"), std::nullopt);
        if (c.Expected == TFetchOutcome::NotModified) {
            // The first character of an empty text is zero, so this picks whichever of the two
            // headers the case fills in.
            EXPECT_EQ(requests[0].Header(*c.IfNoneMatch ? "If-None-Match" : "If-Modified-Since"),
                      std::string(*c.IfNoneMatch ? c.IfNoneMatch : c.IfModifiedSince));
        }
    }
}

}  // namespace
