// GetInetFile and the Internet client against hostile tile servers: bodies
// without end or far too long, header floods, drips, garbage and redirects to
// other schemes. Every refused download leaves the cache as it was.
#include <tileosm/Tileosm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/inet/Inet.h>
#include <platform/inet/InetTimeouts.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>

namespace {

using VelkoraTest::FileNames;
using VelkoraTest::ReadFile;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TScopedEnv;
using VelkoraTest::TTempDir;

const std::string kOldTile = "an older tile that must survive a hostile server";
// The PNG signature that blob/N.png sends before its N filler bytes.
constexpr long long kSignatureBytes = 8;
constexpr long long kCap = 16LL * 1024 * 1024;

std::string Blob(long long totalBytes) {
    return "blob/" + std::to_string(totalBytes - kSignatureBytes) + ".png";
}

class HostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLowSpeedLimit(1);
        VelkoraTest::WriteFile(target_, kOldTile);
    }
    // A drip must be caught within about a second here, not after thirty.
    static void SetLowSpeedLimit(std::uint32_t bytesPerSecond) {
        Platform::TInetTimeouts timeouts;
        timeouts.Connect = std::chrono::seconds(5);
        timeouts.LowSpeedLimit = bytesPerSecond;
        timeouts.LowSpeedTime = std::chrono::seconds(1);
        Platform::SetDefaultInetTimeouts(timeouts);
    }
    void TearDown() override { Platform::SetDefaultInetTimeouts(Platform::TInetTimeouts{}); }

    bool Direct(const std::string& url) {
        return Tileosm::GetInetFile(url, target_, "", "", "", 0, false, false);
    }
    void ExpectUntouched() const {
        EXPECT_EQ(ReadFile(target_), kOldTile);
        EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"1_2_3.png"});
    }

    TScopedEnv noProxyUpper_{"NO_PROXY", "127.0.0.1,localhost"};
    TScopedEnv noProxyLower_{"no_proxy", "127.0.0.1,localhost"};
    TFaultTileServer server_;
    TTempDir folder_;
    const std::string target_ = folder_.File("1_2_3.png");
};

struct THostileCase {
    const char* Name;
    std::string Path;
    bool Stored;
    // Bytes per second below which the transfer is aborted after a second.
    std::uint32_t LowSpeedLimit = 1;
};

void PrintTo(const THostileCase& c, std::ostream* out) { *out << c.Path; }

class HostileBodyTest : public HostileTest, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(HostileBodyTest, EndsWithinTheLimitsAndLeavesOnlyCompleteFiles) {
    const THostileCase& c = GetParam();
    SetLowSpeedLimit(c.LowSpeedLimit);

    EXPECT_EQ(Direct(server_.Url(c.Path)), c.Stored);

    EXPECT_EQ(server_.RequestsFor(c.Path).size(), 1u);
    if (c.Stored) {
        EXPECT_EQ(ReadFile(target_), TFaultTileServer::ExpectedBody(c.Path));
        EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"1_2_3.png"});
    } else {
        ExpectUntouched();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileBodyTest,
    ::testing::Values(
        // No marker ever comes, and the body never ends: only the cap ends it.
        THostileCase{"EndlessUnmarkedBody", "endless/html", false},
        THostileCase{"EndlessMarkedBody", "endless/1/2/3.png", false},
        THostileCase{"EndlessChunkedMarkedBody", "chunked/endless/1/2/3.png", false},
        // Announced by its Content-Length: refused before the body is read.
        THostileCase{"MarkerThenGigabytes", Blob(4LL << 30), false},
        // Not announced: the cap ends it in flow.
        THostileCase{"MarkerThenGigabytesChunked", "chunked/" + Blob(4LL << 30), false},
        THostileCase{"BodyOfExactlyTheCap", Blob(kCap), true},
        THostileCase{"BodyOneBytePastTheCap", Blob(kCap + 1), false},
        THostileCase{"ChunkedBodyOfExactlyTheCap", "chunked/" + Blob(kCap), true},
        THostileCase{"ChunkedBodyOneBytePastTheCap", "chunked/" + Blob(kCap + 1), false},
        // The client library refuses a header block past its size limit.
        THostileCase{"HeaderFlood", "header-flood/1/2/3.png", false},
        THostileCase{"HugeHeaderLine", "header-line/200000/1/2/3.png", false},
        // One byte every two seconds: the low-speed abort ends both. After
        // the drip's first 4096 bytes the client's speed, an average over
        // its last five seconds, stays above 1 byte/s for that long; a higher
        // least speed keeps the case short.
        THostileCase{"SlowDripAfterTheMarker", "drip/2000/blob/20000.png", false, 8192},
        THostileCase{"SlowDripOfTheHeaders", "drip-headers/2000/1/2/3.png", false},
        // Stored as received; decoding decides what the map shows.
        THostileCase{"GarbageAfterAValidPng", "garbage/5000/1/2/3.png", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HostileTest, RedirectsToOtherSchemesAreNotFollowed) {
    // Whatever a followed redirect would reach: a real tile on disk, or a
    // port that notes any connection.
    const TTempDir elsewhere;
    const std::string tileOnDisk = elsewhere.File("real.png");
    VelkoraTest::WriteFile(tileOnDisk, TFaultTileServer::ExpectedBody("1/2/3.png"));
    const VelkoraTest::TSilentListener listener;
    const std::string port = std::to_string(listener.Port());

    std::vector<std::string> paths = {"redirect-to/file" + tileOnDisk};
    for (const char* scheme : {"ftp", "gopher", "dict", "telnet", "imap", "smtp", "mqtt", "scp"}) {
        paths.push_back(std::string("redirect-to/") + scheme + "/" + port + "/1/2/3.png");
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        VelkoraTest::WriteFile(target_, kOldTile);
        EXPECT_FALSE(Direct(server_.Url(path)));
        EXPECT_EQ(server_.RequestsFor(path).size(), 1u);
        ExpectUntouched();
    }
    EXPECT_FALSE(listener.Contacted());
}

TEST_F(HostileTest, TheClientRefusesAnAnnouncedBodyOverItsLimitBeforeReadingIt) {
    constexpr std::uint64_t kLimit = 1 << 20;
    const Platform::TInetSession session("hostile-test");
    const std::string over = server_.Url(Blob(kLimit + 1));
    try {
        session.OpenUrl(over, Platform::TInetOpenFlags::None, kLimit);
        ADD_FAILURE() << "an announced body past the limit was opened";
    } catch (const Platform::EInetError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot download '" + over + "': Maximum file size exceeded");
    }

    // At the limit it is read whole; without a length the client does not
    // limit it (the body store's cap does).
    for (const std::string& path : {Blob(kLimit), "chunked/" + Blob(kLimit + 1)}) {
        SCOPED_TRACE(path);
        Platform::TInetRequest request =
            session.OpenUrl(server_.Url(path), Platform::TInetOpenFlags::None, kLimit);
        std::vector<char> buffer(64 * 1024);
        std::uint64_t total = 0;
        while (const std::size_t n = request.Read(buffer.data(), buffer.size())) total += n;
        EXPECT_EQ(total, path == Blob(kLimit) ? kLimit : kLimit + 1);
    }
}

TEST_F(HostileTest, TheClientRefusesHeaderBlocksPastItsLimits) {
    const Platform::TInetSession session("hostile-test");
    const struct {
        const char* Path;
        const char* Why;
    } kCases[] = {
        {"header-flood/1/2/3.png", "Too large response headers: "},
        // The client library's answer to a line past its 100 KiB line limit.
        {"header-line/200000/1/2/3.png", "Out of memory"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Path);
        const std::string url = server_.Url(c.Path);
        try {
            session.OpenUrl(url);
            ADD_FAILURE() << "the header block was taken";
        } catch (const Platform::EInetError& e) {
            // Built by appending: GCC 12 warns falsely (-Wrestrict) on chained +.
            std::string expected = "cannot download '";
            expected += url;
            expected += "': ";
            expected += c.Why;
            EXPECT_EQ(std::string_view(e.what()).substr(0, expected.size()), expected);
        }
    }
}

}  // namespace
