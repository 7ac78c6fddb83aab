// The transfer engine against a real HTTP/2 server: multiplexing, the
// per-server limits over both protocols, cancelled transfers, connections
// the server closes and streams it resets, and a slow stream among fast ones.
#include <platform/inet/TransferEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/inet/Inet.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Nginx.h>

namespace {

using Platform::TInetAbort;
using Platform::TInetRequest;
using Platform::TInetSession;
using Platform::TTransferEngine;
using Platform::TTransferLimits;
using VelkoraTest::THttp2Offer;
using VelkoraTest::TNginx;
using VelkoraTest::TTempDir;
using VelkoraTest::TTestCertificate;

// Runs many transfers at once against a local nginx and judges them by what each returned and by
// the server's log of protocols, connections and start times. SetUp writes the files, Server
// starts nginx over them, Urls builds the addresses, FetchAll starts all its transfers before
// reading the first, and ReadAll turns an outcome into a string. The engine belongs to the
// process, so limits set by a test hold for every session until TearDown restores them. Tests call
// AwaitRequests before counting log lines.
constexpr int kFiles = 40;

// Text and length both depend on the index, so swapped or truncated answers show up. Body(0) has 6
// + 100 = 106 bytes, Body(39) has 7 + 100 + 37 * 39 = 1550.
std::string Body(int i) { return "tile " + std::to_string(i) + std::string(100 + 37 * i, 'x'); }

// Every request of the process uses the one engine: its limits are set per
// test and put back after.
class TransferEngineTest : public ::testing::Test {
protected:
    // Making the certificate the process default lets session_, which names no file, trust the
    // servers. Googletest runs this once per suite, so it runs again for the suite of the derived
    // fixture.
    static void SetUpTestSuite() {
        certificate_ = new TTestCertificate;
        Platform::SetDefaultInetCaFile(certificate_->CertFile());
    }
    // The default is cleared before the certificate is deleted, so that it does not go on naming
    // that certificate's file.
    static void TearDownTestSuite() {
        Platform::SetDefaultInetCaFile(std::nullopt);
        delete certificate_;
    }

    void SetUp() override {
        saved_ = TTransferEngine::Process().Limits();
        for (int i = 0; i < kFiles; ++i) VelkoraTest::WriteFile(root_.File(std::to_string(i) + ".txt"), Body(i));
    }
    void TearDown() override { TTransferEngine::Process().SetLimits(saved_); }

    // The options point at the suite's certificate and the fixture's directory. Tests keep the
    // returned server in a local variable, so it is gone before either of them.
    std::unique_ptr<TNginx> Server(THttp2Offer offer, int keepalive = 0, int streams = 0) {
        TNginx::TOptions options;
        options.Certificate = certificate_;
        options.Http2 = offer;
        options.Root = root_.Path();
        options.KeepaliveRequests = keepalive;
        options.MaxConcurrentStreams = streams;
        return std::make_unique<TNginx>(options);
    }

    // Starts every URL at once, then reads each answer: the body, or the
    // error's message prefixed with "error: ".
    std::vector<std::string> FetchAll(const std::vector<std::string>& urls,
                                      const std::vector<TInetAbort*>& aborts = {}) {
        std::vector<TInetRequest> requests;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // The list of tokens may be shorter than the list of URLs; transfers past its end get
            // none.
            TInetAbort* abort = i < aborts.size() ? aborts[i] : nullptr;
            requests.push_back(session_.StartUrl(urls[i], Platform::TInetOpenFlags::None, 0, abort, {},
                                                 [this] { ++readies_; }));
        }
        std::vector<std::string> answers;
        // Answers are read in the order of the URLs, not in the order they finish, so answers[i]
        // belongs to urls[i].
        for (auto& request : requests) answers.push_back(ReadAll(request));
        return answers;
    }

    // Failures in the headers and in the body both become text, so one failed transfer does not
    // keep FetchAll from reading the others. The body is drained before the status is looked at,
    // and for a status other than 200 it is dropped.
    static std::string ReadAll(TInetRequest& request) {
        try {
            request.AwaitHeaders();
            std::string body;
            char buffer[4096];
            while (const std::size_t n = request.Read(buffer, sizeof buffer)) body.append(buffer, n);
            if (request.StatusCode() != 200) return "status " + std::to_string(request.StatusCode());
            return body;
        } catch (const Platform::EInetError& e) {
            return std::string("error: ") + e.what();
        }
    }

    // The prefix goes between the server's address and the file name; "sleep/0.3/" holds an answer
    // back for 0.3 seconds, and an empty prefix asks for the file directly.
    std::vector<std::string> Urls(const TNginx& server, const std::string& prefix, int count) const {
        std::vector<std::string> urls;
        for (int i = 0; i < count; ++i) urls.push_back(server.Url(prefix + std::to_string(i) + ".txt"));
        return urls;
    }

    static TTestCertificate* certificate_;
    TTempDir root_;
    TInetSession session_{"engine-test"};
    TTransferLimits saved_;
    std::atomic<int> readies_{0};
};

TTestCertificate* TransferEngineTest::certificate_ = nullptr;

TEST_F(TransferEngineTest, ManyTransfersToAnHttp2ServerShareOneConnectionAndAllArrive) {
    const auto server = Server(THttp2Offer::Offered);
    // The pause makes the transfers overlap, so the log can show all 40 in flight together. One
    // after another they would need 40 * 0.3 = 12 seconds.
    const auto answers = FetchAll(Urls(*server, "sleep/0.3/", kFiles));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(answers[i], Body(i)) << "transfer " << i;
    EXPECT_EQ(readies_.load(), kFiles) << "each started transfer says once that it is ready";
    ASSERT_TRUE(server->AwaitRequests(kFiles));
    const auto log = server->Requests();
    ASSERT_EQ(log.size(), std::size_t{kFiles});
    for (const auto& line : log) EXPECT_EQ(line.Protocol, "HTTP/2.0");
    EXPECT_EQ(server->ConnectionsUsed(), 1);
    EXPECT_EQ(server->MostAtOnce(), kFiles) << "every transfer was in flight at once";
}

TEST_F(TransferEngineTest, ASlowStreamDoesNotHoldUpTheOthersOnItsConnection) {
    const auto server = Server(THttp2Offer::Offered);
    // The slow transfer starts first, so its stream is already open on the connection when the ten
    // quick ones arrive.
    TInetRequest slow = session_.StartUrl(server->Url("sleep/3/0.txt"), Platform::TInetOpenFlags::None, 0,
                                          nullptr, {}, nullptr);
    const auto answers = FetchAll(Urls(*server, "", 10));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(answers[i], Body(i));
    // The slow answer has not ended: nothing of it is in the log yet.
    ASSERT_TRUE(server->AwaitRequests(10));
    // Exactly ten lines show that the quick answers were complete while the three-second one was
    // still running.
    EXPECT_EQ(server->Requests().size(), 10u);
    EXPECT_EQ(ReadAll(slow), Body(0));
    ASSERT_TRUE(server->AwaitRequests(11));
    EXPECT_EQ(server->ConnectionsUsed(), 1);
}

// One row pairs a protocol and its limits with the expected log. The first number in Limits bounds
// HTTP/2 transfers, the second HTTP/1.1 connections: {4, 5} over HTTP/2 gives 4 at once on one
// connection, {100, 2} over HTTP/1.1 gives 2 at once on two.
struct TLimitCase {
    const char* Name;
    THttp2Offer Offer;
    TTransferLimits Limits;
    // What the server's log shows.
    const char* Protocol;
    int MostAtOnce;
    int Connections;
};

class TransferEngineLimitTest : public TransferEngineTest,
                                public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(TransferEngineLimitTest, TransfersInFlightPerServerStayWithinTheLimitOfItsProtocol) {
    const TLimitCase& c = GetParam();
    TTransferEngine::Process().SetLimits(c.Limits);
    const auto server = Server(c.Offer);
    // With 24 transfers the rows that expect 5, 4 or 2 at once have to queue, while the HTTP/2
    // defaults let all 24 run together. At 2 at once there are 12 rounds of 0.2 seconds.
    const int count = 24;
    const auto answers = FetchAll(Urls(*server, "sleep/0.2/", count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(answers[i], Body(i)) << "transfer " << i;
    ASSERT_TRUE(server->AwaitRequests(std::size_t(count)));
    const auto log = server->Requests();
    ASSERT_EQ(log.size(), std::size_t(count));
    for (const auto& line : log) EXPECT_EQ(line.Protocol, c.Protocol);
    // Equality is asked for, not an upper bound: an engine that ran one transfer at a time would
    // keep every limit but fail here.
    EXPECT_EQ(server->MostAtOnce(), c.MostAtOnce);
    EXPECT_EQ(server->ConnectionsUsed(), c.Connections);
}

// The last argument names each case after its Name field. Googletest wants such names unique and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Limits, TransferEngineLimitTest,
    ::testing::Values(TLimitCase{"Http2Defaults", THttp2Offer::Offered, {}, "HTTP/2.0", 24, 1},
                      TLimitCase{"Http2FourStreams", THttp2Offer::Offered, {4, 5}, "HTTP/2.0", 4, 1},
                      TLimitCase{"Http1Defaults", THttp2Offer::Refused, {}, "HTTP/1.1", 5, 5},
                      TLimitCase{"Http1TwoConnections", THttp2Offer::Refused, {100, 2}, "HTTP/1.1", 2, 2}),
    [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

TEST_F(TransferEngineTest, TransfersWaitingForAnHttp1ServerGoInTheirOrderNotTheirArrival) {
    const auto server = Server(THttp2Offer::Refused);
    // Five slow transfers hold the five connections while thirty more are
    // added last to first; those then go by order, five at a time.
    std::vector<TInetRequest> gates;
    // The order -1 puts these five ahead of the orders 0 to 29 used below.
    for (int i = 0; i < 5; ++i) {
        gates.push_back(session_.StartUrl(server->Url("sleep/1/" + std::to_string(i) + ".txt"),
                                          Platform::TInetOpenFlags::None, 0, nullptr, {}, [] {}, -1));
    }
    std::vector<TInetRequest> requests;
    for (int order = 29; order >= 0; --order) {
        requests.push_back(session_.StartUrl(server->Url("sleep/0.05/" + std::to_string(order) + ".txt"),
                                             Platform::TInetOpenFlags::None, 0, nullptr, {}, [] {}, order));
    }
    for (auto& gate : gates) ReadAll(gate);
    // The requests were added from order 29 down, so requests[0] fetches file 29 and requests[i]
    // file 29 - i.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(ReadAll(requests[std::size_t(i)]), Body(29 - i));
    // A request that started before one of a lower order would do so by a
    // whole round of 50 ms.
    ASSERT_TRUE(server->AwaitRequests(35));
    std::map<int, double> started;
    for (const auto& line : server->Requests()) {
        // The prefix is 12 characters long, so "/sleep/0.05/7.txt" leaves "7.txt", and stoi stops
        // at the dot and gives 7. The five gates lie under "/sleep/1/" and are passed over.
        if (line.Uri.rfind("/sleep/0.05/", 0) == 0) started[std::stoi(line.Uri.substr(12))] = line.Start;
    }
    // All 30 must be present, because started[low] below would quietly insert a start time of 0
    // for a missing one.
    ASSERT_EQ(started.size(), 30u);
    for (int low = 0; low < 30; ++low) {
        for (int high = low + 1; high < 30; ++high) {
            // Transfers of one round start almost together and may be logged slightly out of
            // order, hence the allowance of 10 ms, well under the 50 ms of a round.
            EXPECT_LE(started[low], started[high] + 0.010) << low << " started after " << high;
        }
    }
    EXPECT_EQ(server->ConnectionsUsed(), 5);
}

TEST_F(TransferEngineTest, NoConnectionCarriesMoreStreamsThanTheServerAllows) {
    // The server allows 6 streams on a connection, so 24 transfers need 24 / 6 = 4 connections to
    // run all at once.
    const auto server = Server(THttp2Offer::Offered, 0, 6);
    const auto answers = FetchAll(Urls(*server, "sleep/0.2/", 24));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(answers[i], Body(i)) << "transfer " << i;
    ASSERT_TRUE(server->AwaitRequests(24));
    std::set<long> connections;
    for (const auto& line : server->Requests()) connections.insert(line.Connection);
    // The limit holds for a single connection, so the peak is checked for each one in the log and
    // not for the server as a whole.
    for (const long connection : connections) EXPECT_LE(server->MostAtOnce(connection), 6);
    EXPECT_LE(server->ConnectionsUsed(), TTransferEngine::Process().Limits().ConnectionsPerHost);
}

TEST_F(TransferEngineTest, CancelledTransfersEndAtOnceAndTheirConnectionGoesOn) {
    const auto server = Server(THttp2Offer::Offered);
    // Warm the connection, so that every transfer below finds it.
    ASSERT_EQ(FetchAll({server->Url("0.txt")})[0], Body(0));
    // Each token has its own allocation, so the raw pointers in aborts stay valid while this
    // vector grows. It is declared before the requests and therefore outlives them.
    std::vector<std::unique_ptr<TInetAbort>> tokens;
    std::vector<TInetAbort*> aborts;
    std::vector<std::string> urls;
    for (int i = 0; i < 10; ++i) {
        tokens.push_back(std::make_unique<TInetAbort>());
        aborts.push_back(tokens.back().get());
        // The even ones would take a minute; they are cancelled.
        urls.push_back(server->Url((i % 2 == 0 ? "sleep/60/" : "sleep/0.3/") + std::to_string(i) + ".txt"));
    }
    std::vector<TInetRequest> requests;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        requests.push_back(session_.StartUrl(urls[i], Platform::TInetOpenFlags::None, 0, aborts[i], {}, nullptr));
    }
    // All ten transfers have been started by now, so these aborts hit five streams that share a
    // connection with five others.
    for (std::size_t i = 0; i < urls.size(); i += 2) aborts[i]->Abort();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string answer = ReadAll(requests[i]);
        if (i % 2 == 0) {
            EXPECT_EQ(answer, "error: cannot download '" + urls[i] + "': aborted");
        } else {
            EXPECT_EQ(answer, Body(static_cast<int>(i)));
        }
    }
    // The survivors and one more request came on the warm connection.
    EXPECT_EQ(FetchAll({server->Url("1.txt")})[0], Body(1));
    // One request to warm the connection, five odd-numbered survivors and the last one make 7.
    ASSERT_TRUE(server->AwaitRequests(7));
    EXPECT_EQ(server->ConnectionsUsed(), 1);
}

TEST_F(TransferEngineTest, ConnectionsTheServerEndsAreReplacedWithoutLosingATransfer) {
    // GOAWAY after every fifth answer: 30 transfers need at least six.
    const auto server = Server(THttp2Offer::Offered, 5);
    const auto answers = FetchAll(Urls(*server, "sleep/0.05/", 30));
    for (int i = 0; i < 30; ++i) EXPECT_EQ(answers[i], Body(i)) << "transfer " << i;
    ASSERT_TRUE(server->AwaitRequests(30));
    // At five answers a connection, 30 / 5 = 6 is the least that can do; more are allowed.
    EXPECT_GE(server->ConnectionsUsed(), 6);
}

TEST_F(TransferEngineTest, AResetStreamFailsAloneAndTheOthersArrive) {
    const auto server = Server(THttp2Offer::Offered);
    std::vector<std::string> urls = Urls(*server, "sleep/0.2/", 8);
    // The insertion moves the later URLs up by one: index 4 now fetches file 3, which is why the
    // loop below expects Body(i - 1) past the reset one.
    urls.insert(urls.begin() + 3, server->Url("reset/3.txt"));
    const auto answers = FetchAll(urls);
    EXPECT_EQ(answers[3].rfind("error: cannot download '" + urls[3] + "': ", 0), 0u) << answers[3];
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (i == 3) continue;
        EXPECT_EQ(answers[i], Body(static_cast<int>(i < 3 ? i : i - 1))) << "transfer " << i;
    }
    // Eight good transfers and the reset one make 9 calls.
    EXPECT_EQ(readies_.load(), 9) << "a failed transfer is ready too";
}

TEST_F(TransferEngineTest, BlockingRequestsFromManyThreadsShareTheConnection) {
    const auto server = Server(THttp2Offer::Offered);
    // The vector has its full size before the threads start and each writes only its own element,
    // so no lock is needed.
    std::vector<std::string> answers(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // The index is captured by value, since the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            try {
                TInetRequest request = session_.OpenUrl(server->Url("sleep/0.2/" + std::to_string(i) + ".txt"));
                answers[i] = ReadAll(request);
            } catch (const Platform::EInetError& e) {
                // An exception that left the thread would end the whole program; kept as text, it
                // fails the comparison for this index instead.
                answers[i] = e.what();
            }
        });
    }
    // The answers may be read only after every thread has ended.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i], Body(i));
    ASSERT_TRUE(server->AwaitRequests(16));
    EXPECT_EQ(server->ConnectionsUsed(), 1);
}

}  // namespace
