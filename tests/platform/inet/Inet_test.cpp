// The Internet client's reads, failures, aborts and proxy choice, against the
// loopback fault tile server.
#include <platform/inet/Inet.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <platform/core/Event.h>
#include <platform/core/Exceptions.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>

namespace {

using Platform::TInetOpenFlags;
using Platform::TInetSession;
using VelkoraTest::TFaultTileServer;
using VelkoraTest::TScopedEnv;

// Drives the Internet client against a loopback server whose URL paths choose the behaviour:
// delays, short bodies, redirects or a given status. The fixture gives a test its own server and
// session, and sets the proxy exemptions first, so that loopback requests go direct whatever proxy
// the environment names. A test opens a URL, drains it with ReadSizes or a Read loop until 0 or an
// exception, and then compares bytes, status or the requests the server recorded. Tests of proxies
// and certificates build sessions of their own.
class InetTest : public ::testing::Test {
protected:
    TScopedEnv noProxyUpper_{"NO_PROXY", "127.0.0.1,localhost"};
    TScopedEnv noProxyLower_{"no_proxy", "127.0.0.1,localhost"};
    TFaultTileServer server_;
    TInetSession session_{"inet-test"};
};

// Reads until a call returns 0 and records every count, that last 0 included, so a caller can
// check both the sizes and the end. Only the n bytes just read go into body, because the rest of
// the buffer may hold bytes of an earlier read. A failed transfer leaves through the exception
// that Read throws.
std::vector<std::size_t> ReadSizes(Platform::TInetRequest& request, std::size_t size,
                                   std::string* body = nullptr) {
    std::vector<std::size_t> sizes;
    std::string buffer(size, '\0');
    for (;;) {
        const std::size_t n = request.Read(buffer.data(), size);
        sizes.push_back(n);
        if (body) body->append(buffer.data(), n);
        if (n == 0) return sizes;
    }
}

TEST_F(InetTest, ReadsFillTheirBufferWhateverTheNetworkPieces) {
    // 5008 bytes, sent 7 at a time: four full reads, the rest, then the end.
    const std::string path = "segments/7/blob/5000.png";
    auto request = session_.OpenUrl(server_.Url(path));
    std::string body;
    // Four reads of 1024 take 4096 bytes, which leaves 5008 - 4096 = 912 for the fifth. A short
    // count before that would mean Read had passed on the network's small pieces.
    EXPECT_EQ(ReadSizes(request, 1024, &body),
              (std::vector<std::size_t>{1024, 1024, 1024, 1024, 912, 0}));
    EXPECT_EQ(body, TFaultTileServer::ExpectedBody(path));
    // The end stays the end.
    char more[16];
    EXPECT_EQ(request.Read(more, sizeof more), 0u);
}

TEST_F(InetTest, ReadsLargerThanTheInternalBufferAreFilledToo) {
    // The body is 8 bytes longer than the number in its path, as 5000 gives 5008 above. This one
    // is therefore 300000 bytes: three full reads and the closing 0.
    auto request = session_.OpenUrl(server_.Url("blob/299992.png"));
    EXPECT_EQ(ReadSizes(request, 100000), (std::vector<std::size_t>{100000, 100000, 100000, 0}));
}

TEST_F(InetTest, FailedTransferRaisesWhileAnEmptyBodyJustEnds) {
    auto empty = session_.OpenUrl(server_.Url("empty"));
    // An empty body gives 0 on the first read, and no exception.
    EXPECT_EQ(ReadSizes(empty, 1024), std::vector<std::size_t>{0});

    const std::string url = server_.Url("short/blob/5000.png");
    auto cut = session_.OpenUrl(url);
    char buffer[1024];
    try {
        // A 0 from Read means the body is complete, so a body cut short has to leave this loop by
        // an exception. Reaching FAIL would mean that the loss had passed for a normal end.
        while (cut.Read(buffer, sizeof buffer) > 0) {
        }
        FAIL() << "a body shorter than its Content-Length ended without error";
    } catch (const Platform::EInetError& e) {
        // A search with rfind from position 0 can match only at the start, so this checks the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot download '" + url + "': ", 0), 0u)
            << e.what();
    }
}

TEST_F(InetTest, AnAbortEndsAWaitForHeadersAndABodyFromAnotherThread) {
    // A minute's wait for the headers, and a body whose second half never
    // comes: without the abort either would hold this test for a minute.
    for (const char* path : {"delay/60000/1/2/3.png", "stall/blob/5000.png"}) {
        SCOPED_TRACE(path);
        Platform::TInetAbort abort;
        // The abort comes 100 ms later from a second thread, which gives this one time to be
        // blocked. On the delay path that is inside OpenUrl, which waits for the headers; on the
        // stall path it is inside Read. Both calls therefore stand in the try block.
        std::thread aborter([&abort] {
            Platform::Sleep(100);
            abort.Abort();
        });
        try {
            auto request = session_.OpenUrl(server_.Url(path), Platform::TInetOpenFlags::None, 0, &abort);
            char buffer[1024];
            while (request.Read(buffer, sizeof buffer) > 0) {
            }
            ADD_FAILURE() << "the transfer ended without error";
        } catch (const Platform::EInetError& e) {
            EXPECT_NE(std::string(e.what()).find("aborted"), std::string::npos) << e.what();
        }
        // The join stands after the catch so that both outcomes reach it. The thread holds a
        // reference to abort, so it must end before the token does, and destroying a std::thread
        // that was not joined ends the program.
        aborter.join();
        // A request opened with an aborted token fails at once.
        EXPECT_THROW(session_.OpenUrl(server_.Url("1/2/3.png"), Platform::TInetOpenFlags::None, 0, &abort),
                     Platform::EInetError);
    }
    // Other requests are untouched.
    auto fine = session_.OpenUrl(server_.Url("1/2/3.png"));
    // More than one entry means that at least one read gave bytes before the final 0.
    EXPECT_GT(ReadSizes(fine, 1024).size(), 1u);
}

TEST_F(InetTest, OpeningAnUnreachableServerRaises) {
    const VelkoraTest::TClosedPort closed;
    const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/1/2/3.png";
    EXPECT_THROW(session_.OpenUrl(url), Platform::EInetError);
}

TEST_F(InetTest, ProxyPasswordStaysOutOfErrorMessages) {
    // The fault server plays the proxy and cuts the body short.
    const TInetSession session("inet-test", "http=http://127.0.0.1:" + std::to_string(server_.Port()));
    // Names under .invalid never resolve, so an answer can only have come through the proxy. The
    // path cuts the body short to provoke an error message.
    auto request = session.OpenUrl("http://tiles.invalid/short/blob/5000.png");
    request.SetProxyCredentials("proxy-user", "pa55-w0rd-secret");
    // OpenUrl has already sent the request once, without credentials. This sends it again with
    // them, which is why the server has two requests on record below.
    request.SendRequest();
    char buffer[1024];
    try {
        while (request.Read(buffer, sizeof buffer) > 0) {
        }
        FAIL() << "the short body ended without error";
    } catch (const Platform::EInetError& e) {
        EXPECT_EQ(std::string(e.what()).find("pa55-w0rd-secret"), std::string::npos) << e.what();
    }
    // The second request carried the credentials, so they were in use.
    const auto requests = server_.Requests();
    // This is an ASSERT because requests[1] would be out of range if the second request were
    // missing.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].Header("Proxy-Authorization").has_value());
}

TEST_F(InetTest, ReloadForbidsCachedAnswers) {
    // The returned requests are dropped at once; the test looks only at the headers the server
    // received. The two paths differ so that each request can be found by its own.
    session_.OpenUrl(server_.Url("1/0/0.png"), TInetOpenFlags::Reload);
    session_.OpenUrl(server_.Url("1/0/1.png"));
    const auto reload = server_.RequestsFor("1/0/0.png");
    const auto plain = server_.RequestsFor("1/0/1.png");
    ASSERT_EQ(reload.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(reload[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(reload[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(plain[0].Header("Cache-Control"), std::nullopt);
    EXPECT_EQ(plain[0].Header("Pragma"), std::nullopt);
    EXPECT_EQ(plain[0].Header("User-Agent"), "inet-test");
}

TEST_F(InetTest, StatusIsTheFinalAnswersAfterRedirects) {
    const struct {
        const char* Path;
        int Status;
        const char* Text;
    } kCases[] = {
        {"1/2/3.png", 200, "OK"},
        {"png404/1/2/3.png", 404, "Not Found"},
        {"redirect/redirect/status/500/1/2/3.png", 500, "Internal Server Error"},
        {"status/204/empty", 204, "No Content"},
        {"status/299/1/2/3.png", 299, ""},
    };
    // An error status is an answer and not an exception, so OpenUrl returns normally for 404 and
    // 500. The redirect case must report the 500 at the end of the chain, not the status of a
    // redirect on the way.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Path);
        auto request = session_.OpenUrl(server_.Url(c.Path));
        EXPECT_EQ(request.StatusCode(), c.Status);
        // The text is empty for 299, a code without a standard reason phrase.
        EXPECT_EQ(request.StatusText(), c.Text);
        request.Close();
        // Close discards the answer, and the status goes back to 0, which is no HTTP status.
        EXPECT_EQ(request.StatusCode(), 0);
    }
}

TEST_F(InetTest, SendingAgainGivesTheNewAnswersStatus) {
    // The fault server plays a proxy that asks for credentials.
    const TInetSession session("inet-test", "http=http://127.0.0.1:" + std::to_string(server_.Port()));
    auto request = session.OpenUrl("http://tiles.invalid/proxy-auth/1/2/3.png");
    // A 407 does not raise either, so the request stays usable and can be sent again with
    // credentials.
    EXPECT_EQ(request.StatusCode(), 407);
    EXPECT_EQ(request.StatusText(), "Proxy Authentication Required");
    request.SetProxyCredentials("user", "pw");
    // The second answer replaces the first as a whole: status and body below must both belong to
    // it, with nothing left over from the 407.
    request.SendRequest();
    EXPECT_EQ(request.StatusCode(), 200);
    std::string body;
    ReadSizes(request, 1024, &body);
    EXPECT_EQ(body, TFaultTileServer::ExpectedBody("1/2/3.png"));
}

TEST_F(InetTest, BodyAnnouncedLongerThanTheLimitRaisesTooLarge) {
    // The body is 5008 bytes, so 5007 is one too few. The exception comes from OpenUrl, since the
    // announced length is known before any of the body is read.
    EXPECT_THROW(session_.OpenUrl(server_.Url("blob/5000.png"), TInetOpenFlags::None, 5007),
                 Platform::EInetTooLarge);
    // Exactly at the limit is fine.
    auto request = session_.OpenUrl(server_.Url("blob/5000.png"), TInetOpenFlags::None, 5008);
    EXPECT_EQ(ReadSizes(request, 8192), (std::vector<std::size_t>{5008, 0}));
}

TEST(InetTlsTest, TheSessionsCertificateFileDecidesWhichServerIsTrusted) {
    const TScopedEnv noUpper("NO_PROXY", "127.0.0.1");
    const TScopedEnv noLower("no_proxy", "127.0.0.1");
    const VelkoraTest::TTestCertificate certificate;
    // The server does not use this second certificate, so a session that trusts only this one has
    // to refuse the connection.
    const VelkoraTest::TTestCertificate stranger;
    const TFaultTileServer server({0, &certificate});
    const std::string url = server.Url("1/2/3.png");

    const TInetSession trusting("inet-test", {}, Platform::DefaultInetTimeouts(),
                                certificate.CertFile());
    EXPECT_EQ(trusting.OpenUrl(url).StatusCode(), 200);
    // Another certificate, or a file that is not there, trusts nothing here.
    for (const std::string& file : {stranger.CertFile(), std::string("/nonexistent/ca.pem")}) {
        SCOPED_TRACE(file);
        const TInetSession session("inet-test", {}, Platform::DefaultInetTimeouts(), file);
        EXPECT_THROW(session.OpenUrl(url), Platform::EInetError);
    }

    // The default follows CURL_CA_BUNDLE until a program sets its own.
    {
        const TScopedEnv bundle("CURL_CA_BUNDLE", certificate.CertFile());
        EXPECT_EQ(Platform::DefaultInetCaFile(), certificate.CertFile());
        // This session names no file of its own and so depends on the default, which the variable
        // supplies at this point.
        EXPECT_EQ(TInetSession("inet-test").OpenUrl(url).StatusCode(), 200);
        // A file set by the program outranks the variable, which is still in force here.
        Platform::SetDefaultInetCaFile(stranger.CertFile());
        EXPECT_EQ(Platform::DefaultInetCaFile(), stranger.CertFile());
        EXPECT_THROW(TInetSession("inet-test").OpenUrl(url), Platform::EInetError);
        // Passing nullopt takes the program's choice away, and the variable counts again. The
        // default belongs to the whole process, so leaving the stranger's file set would break
        // later tests that rely on it.
        Platform::SetDefaultInetCaFile(std::nullopt);
        EXPECT_EQ(Platform::DefaultInetCaFile(), certificate.CertFile());
    }
}

TEST(InetSessionTest, ProxyListNamesAProxyPerScheme) {
    // Entries may be separated by a space or a semicolon, and schemes compare without case. A
    // scheme that is not listed gives an empty string, while an entry without "scheme=" serves
    // https too. The text after the equals sign comes back as it stands, even with -5 for a port.
    const struct {
        const char* List;
        const char* Scheme;
        const char* Proxy;
    } kCases[] = {
        {"http=http://proxy:8080", "http", "http://proxy:8080"},
        {"http=http://proxy:8080", "HTTP", "http://proxy:8080"},
        {"http=http://proxy:8080", "https", ""},
        {"https=http://a:1 http=http://b:2", "http", "http://b:2"},
        {"https=http://a:1;http=http://b:2", "https", "http://a:1"},
        {"http://any:3128", "https", "http://any:3128"},
        {"http=http://proxy:-5", "http", "http://proxy:-5"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.List) + " for " + c.Scheme);
        EXPECT_EQ(TInetSession("agent", c.List).ProxyFor(c.Scheme), c.Proxy);
    }
}

}  // namespace

// A request begun on https never continues in the clear; from http, moving
// up to https is fine, and so is staying on either.
TEST(InetTlsTest, RedirectsFromHttpsFollowOnlyHttps) {
    const TScopedEnv noUpper("NO_PROXY", "127.0.0.1");
    const TScopedEnv noLower("no_proxy", "127.0.0.1");
    const VelkoraTest::TTestCertificate certificate;
    const TFaultTileServer secure({0, &certificate});
    const TFaultTileServer plain;
    const TInetSession session("inet-test", {}, Platform::DefaultInetTimeouts(), certificate.CertFile());
    // Builds the path that makes a server redirect to the given scheme on the port of the server
    // passed in. The server whose Url wraps the path does the redirecting: secure.Url(to("http",
    // plain)) starts on https and points at the plain server.
    const auto to = [](const char* scheme, const TFaultTileServer& server) {
        return std::string("redirect-to/") + scheme + "/" + std::to_string(server.Port()) + "/1/2/3.png";
    };
    const struct {
        const char* Name;
        std::string Url;
        const char* Failure;  // nullptr: followed to a 200
    } kCases[] = {
        {"https to http", secure.Url(to("http", plain)), "refused a redirect from https to a URL that is not https"},
        {"https to https", secure.Url(to("https", secure)), nullptr},
        {"http to https", plain.Url(to("https", secure)), nullptr},
        {"http to http", plain.Url(to("http", plain)), nullptr},
        {"http to ftp", plain.Url(to("ftp", plain)), "refused a redirect to a URL that is not http or https"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        // The count is taken anew for each case, because earlier ones may have reached the plain
        // server. From https a refused redirect must leave it unchanged; from http to ftp it grows
        // by one, the first request itself.
        const std::size_t plainBefore = plain.Requests().size();
        if (c.Failure == nullptr) {
            EXPECT_EQ(session.OpenUrl(c.Url).StatusCode(), 200);
            continue;
        }
        try {
            session.OpenUrl(c.Url);
            ADD_FAILURE() << "the redirect was followed";
        } catch (const Platform::EInetError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot download '" + c.Url + "': " + c.Failure);
        }
        // Nothing went to the plain server after the redirect was refused.
        EXPECT_EQ(plain.Requests().size(), plainBefore + (c.Url.starts_with("http:") ? 1 : 0));
    }
}

// A line break in a user agent or credential would end its header and
// start one of the text's own; every control character is refused before
// anything is sent, and a message never quotes the text.
TEST_F(InetTest, HeaderTextWithControlCharactersIsRefused) {
    // Positions in the messages count from 1: in "evil" followed by CR, the CR is byte 5. The NUL
    // case gives its length, 5, because a string built from the bare literal would end after "ab".
    const struct {
        const char* Name;
        std::string Text;
        const char* Detail;  // nullptr: accepted
    } kCases[] = {
        {"CR LF and a header", "evil\r\nX-Injected: yes", "(0x0d at byte 5)"},
        {"bare LF", "a\nb", "(0x0a at byte 2)"},
        {"NUL inside", std::string("ab\0cd", 5), "(0x00 at byte 3)"},
        {"tab", "a\tb", "(0x09 at byte 2)"},
        {"DEL", "a\x7f", "(0x7f at byte 2)"},
        {"printable", "app/2.1 (tiles; ~\"q\"=1) Velkora/1.0", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        if (c.Detail == nullptr) {
            EXPECT_EQ(TInetSession(c.Text).OpenUrl(server_.Url("1/2/3.png")).StatusCode(), 200);
            // The accepted text must arrive unchanged, quotes, tilde and semicolon included;
            // back() is the request just made.
            EXPECT_EQ(server_.Requests().back().Header("User-Agent"), c.Text);
            continue;
        }
        try {
            // The constructor itself refuses the text, so no request can be made with it.
            TInetSession session(c.Text);
            ADD_FAILURE() << "the user agent was taken";
        } catch (const Platform::EArgumentError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("the user agent holds a control character ") + c.Detail +
                          "; it goes into a request header");
        }
        // This request comes from the fixture's session, whose user agent is fine, so only the
        // credentials can be refused below.
        auto request = session_.OpenUrl(server_.Url("1/2/3.png"));
        try {
            request.SetProxyCredentials("user", c.Text);
            ADD_FAILURE() << "the password was taken";
        } catch (const Platform::EArgumentError& e) {
            EXPECT_EQ(std::string(e.what()).find(c.Text), std::string::npos);
            EXPECT_TRUE(std::string(e.what()).starts_with("the proxy password holds a control character"));
        }
        EXPECT_THROW(request.SetProxyCredentials(c.Text, "pw"), Platform::EArgumentError);
    }
    // Looks through everything the server received during the test, so a header smuggled in by an
    // earlier case would show here too.
    for (const auto& r : server_.Requests()) EXPECT_FALSE(r.Header("X-Injected").has_value());
}
