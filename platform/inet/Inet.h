// The Internet client: a session names the user agent and the proxies; a
// request fetches one URL and hands its body out in blocking reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/inet/InetAbort.h>
#include <platform/inet/InetTimeouts.h>

namespace Platform {

// A response refused for its size: its Content-Length announces more than
// the request's maxBodySize (or the body grew past it).
class EInetTooLarge : public EInetError {
public:
    using EInetError::EInetError;
};

// A transfer given up for time: its connection did not open within the
// connect limit, or no byte came for the low-speed time (a stall).
class EInetTimedOut : public EInetError {
public:
    using EInetError::EInetError;
};

// How a URL is opened.
enum class TInetOpenFlags : unsigned {
    None = 0,
    // Forbid cached answers on the way: the request carries
    // "Cache-Control: no-cache" and "Pragma: no-cache". The client itself
    // keeps no cache, so nothing is ever written to one.
    Reload = 1,
};

// What a request sends beyond its URL.
struct TInetRequestHeaders {
    // Lines "Name: value" for the server (such as "If-None-Match: \"abc\"").
    std::vector<std::string> Server;
    // Lines for the proxy only: on the CONNECT of an https request, and on
    // the request itself when plain http goes through the proxy. They never
    // reach an https server. Proxy-Authorization goes here.
    std::vector<std::string> Proxy;
};

class TInetSession;

// One HTTP(S) transfer. Redirects are followed, at most 10, and only to http
// and https; a request begun on https follows only https (a redirect to http
// fails the request, saying so). The body streams through a buffer of
// 128 KiB: the transfer pauses while the buffer is full, so memory stays
// bounded whatever the body's size.
// A request belongs to one thread at a time. Requests share only what the
// process keeps for all of them (see TInetSession): a connection whose
// transfer ended cleanly goes back for the next request to the same server;
// one left mid-body (Close, SendRequest, a failure) is closed over HTTP/1.1,
// while over HTTP/2 only the request's stream is reset.
class TInetRequest {
public:
    ~TInetRequest();
    TInetRequest(TInetRequest&& other) noexcept;
    TInetRequest& operator=(TInetRequest&& other) noexcept;
    TInetRequest(const TInetRequest&) = delete;
    TInetRequest& operator=(const TInetRequest&) = delete;

    // Credentials for the proxy (Basic), used from the next SendRequest on.
    // They appear in no message this client produces.
    void SetProxyCredentials(std::string_view user, std::string_view password);
    // Sends the request again on this handle: what is left of the current
    // response is dropped (its connection closed if still open), and the new
    // response is the one that Read delivers. Returns once its headers have
    // arrived; raises EInetError when the transfer fails before that.
    void SendRequest();
    // Blocks until size bytes of the body are in buffer or the body has
    // ended, and returns the count: exactly size except for the last piece of
    // the body, and 0 once the body has ended. Raises EInetError when the
    // transfer has failed (connection lost, timeout, body shorter than its
    // Content-Length, redirect refused); bytes not yet read are then dropped.
    // The HTTP status is not looked at. A body refused for its size raises
    // EInetTooLarge.
    std::size_t Read(void* buffer, std::size_t size);
    // The final response's HTTP status (after interim answers and followed
    // redirects), as in 200 or 404; 0 after Close.
    int StatusCode() const;
    // That response's reason phrase as sent ("Not Found"), printable ASCII
    // only and at most 80 characters; often empty (HTTP/2 has none).
    const std::string& StatusText() const;
    // The first header of that response with this name, compared without
    // case, its value trimmed; nullopt when absent. At most 64 headers of at
    // most 1024 bytes each are kept, so a flood of headers costs no memory.
    // A proxy that refused the CONNECT of an https request is that
    // response: its status (such as 407) and its headers are the ones here.
    std::optional<std::string> ResponseHeader(std::string_view name) const;
    // Every header of that response with this name, in the order sent.
    std::vector<std::string> ResponseHeaders(std::string_view name) const;
    // For a request made by StartUrl: waits until the final response's
    // headers are in, and raises as OpenUrl does when the transfer failed
    // before them. Returns at once once they are in.
    void AwaitHeaders();
    // Ends the transfer and releases its connection; the destructor does the
    // same. Reads after Close return 0.
    void Close() noexcept;

private:
    friend class TInetSession;
    // Environment: no proxy set, libcurl reads the environment. Named: the
    // session's list decided; an empty Proxy then means direct.
    enum class TProxyMode { Environment, Named };
    struct TSetup {
        std::string Url;
        std::string Agent;
        TInetOpenFlags Flags;
        TInetTimeouts Timeouts;
        TProxyMode Mode;
        std::string Proxy;
        std::uint64_t MaxBodySize;
        std::string CaFile;
        TInetAbort* Abort = nullptr;
        std::vector<std::string> Headers;
        std::vector<std::string> ProxyHeaders;
        std::int64_t Order = 0;
    };
    struct TState;
    // Returns once the transfer is the engine's; ready may be empty.
    static TInetRequest Start(const TSetup& setup, std::function<void()> ready);
    // Every option a request's transfer is made with, in one place.
    static void SetOptions(TState& s, const TSetup& setup);
    explicit TInetRequest(std::unique_ptr<TState> state);
    std::unique_ptr<TState> state_;
};

// The certificates that https servers are checked against, for sessions made
// from now on: the name of a PEM file used instead of libcurl's default
// bundle, or empty for the default. Until set, the value of the environment
// variable CURL_CA_BUNDLE, which curl-based tools honour the same way.
// Servers are always verified; nothing here turns that off. Thread-safe.
std::string DefaultInetCaFile();
// Sets the default; std::nullopt gives it back to CURL_CA_BUNDLE.
void SetDefaultInetCaFile(std::optional<std::string> path);

// Connections the client has open in this process, in use or kept for
// reuse (at most 32 are kept). For tests and diagnostics that count the
// process's descriptors: these are expected, not leaked. Thread-safe.
int InetOpenConnectionCount();

// Raises EArgumentError when text that goes into a request header (a user
// agent, a proxy user name or password) holds a control character: a line
// break would end the header and start one of the text's own choosing.
// what names the text in the message ("the user agent"); the text itself is
// never quoted, as it may be a password.
void CheckHeaderText(std::string_view what, std::string_view text);

// What every request of a session shares: the user agent, the proxies, the
// time limits and the certificates trusted. Beyond that, every request of
// the process, whatever its session or thread, is carried by one transfer
// engine (TTransferEngine) with one cache of open connections, DNS answers
// and TLS sessions: over TLS a server that offers HTTP/2 gets every request
// on one connection, multiplexed; over HTTP/1.1 a request to a server that
// an earlier one has finished with reuses its connection (as many
// connections stay open as requests ran at once, at most the engine's
// ConnectionsPerHost), and a new TLS connection resumes an earlier session
// instead of a full handshake. A connection is reused only for the same
// server, proxy and proxy credentials. A session may be used from several
// threads.
class TInetSession {
public:
    // agent: the User-Agent header. proxyList: empty to take the system's
    // proxy settings, which on Linux are the http_proxy, https_proxy and
    // no_proxy variables of the environment; otherwise entries
    // "scheme=proxy-url" (or a bare "proxy-url" for every scheme), separated
    // by spaces or semicolons, as in "http=http://proxy:8080". A URL whose
    // scheme has no entry goes direct; no host bypasses a named proxy.
    // caFile: see DefaultInetCaFile.
    explicit TInetSession(std::string agent, std::string proxyList = {},
                          TInetTimeouts timeouts = DefaultInetTimeouts(),
                          std::string caFile = DefaultInetCaFile());

    // Starts the request and returns once the response headers have arrived.
    // Raises EInetError when the URL cannot be requested or the transfer
    // fails before its headers (server unreachable, timeout, headers too
    // large); when the proxy cannot be reached, the message names it. maxBodySize, when not 0, refuses a response whose
    // Content-Length announces more bytes, before any of its body is read,
    // with EInetTooLarge; a body without a length is not limited here.
    // abort, when given, ends the request (and its reads) once aborted.
    TInetRequest OpenUrl(std::string_view url, TInetOpenFlags flags = TInetOpenFlags::None,
                         std::uint64_t maxBodySize = 0, TInetAbort* abort = nullptr) const;
    // The same, sending extra request headers, each one "Name: value" line
    // (such as "If-None-Match: \"abc\""). A line holding CR, LF or NUL, or
    // without a colon, is refused with EInetError before anything is sent.
    TInetRequest OpenUrl(std::string_view url, TInetOpenFlags flags, std::uint64_t maxBodySize,
                         TInetAbort* abort, const std::vector<std::string>& headers) const;
    // The same with lines for the proxy as well (see TInetRequestHeaders),
    // checked in the same way.
    TInetRequest OpenUrl(std::string_view url, TInetOpenFlags flags, std::uint64_t maxBodySize,
                         TInetAbort* abort, const TInetRequestHeaders& headers) const;

    // The same, started ahead: returns at once, and ready (when given) runs
    // once, on the transfer engine's thread, when reading the answer would no longer
    // wait for the network: its transfer has ended, or it holds as much of
    // the body as a request keeps. ready must be quick and must not touch
    // the request; a caller then takes the answer with AwaitHeaders and
    // Read as after OpenUrl. Raises EInetError for what OpenUrl refuses
    // before sending (a bad header line, an abort already given). Of the
    // requests waiting for a turn at their server, the lowest order goes
    // first (see TTransferEngine).
    TInetRequest StartUrl(std::string_view url, TInetOpenFlags flags, std::uint64_t maxBodySize,
                          TInetAbort* abort, const TInetRequestHeaders& headers,
                          std::function<void()> ready, std::int64_t order = 0) const;

    const std::string& Agent() const { return agent_; }
    // The proxy that a URL of this scheme goes through: empty for direct, or
    // for the environment's choice when the session names no proxies.
    std::string ProxyFor(std::string_view scheme) const;
    bool NamesProxies() const { return !proxyList_.empty(); }
    const std::string& CaFile() const { return caFile_; }

private:
    std::string agent_;
    std::string proxyList_;
    TInetTimeouts timeouts_;
    std::string caFile_;
};

}  // namespace Platform
