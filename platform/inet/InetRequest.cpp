// Requests of the Internet client: one easy handle driven through its own
// multi handle, so that a read blocks only as long as its buffer needs; the
// connections themselves live in the process's share, so a multi handle's
// end closes none of them.
#include <platform/inet/Inet.h>

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/inet/Curl.h>

namespace Platform {

namespace {

// Bytes of body held between reads before the transfer pauses. One delivery
// of libcurl (at most CURL_MAX_WRITE_SIZE) may come on top.
constexpr std::size_t kPendingLimit = 32 * 1024;
// Longest wait on the sockets before libcurl's timers are looked at again.
constexpr int kPollMilliseconds = 1000;
// @option kMaxCachedConnections = 32: connections the shared cache keeps
// open (in use or idle) before it closes the oldest idle one. libcurl's
// default follows the handles of one multi handle, here always one, which
// would keep 4 and make five loaders reconnect all the time.
constexpr long kMaxCachedConnections = 32;

std::atomic<int> openConnections{0};

// libcurl opens and closes every socket of a connection through these, so
// the count holds whichever request, or the share, ends the connection.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    openConnections.fetch_add(1, std::memory_order_relaxed);
    return fd;
}

int CloseSocket(void*, curl_socket_t fd) {
    openConnections.fetch_sub(1, std::memory_order_relaxed);
    return ::close(fd);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

struct TInetRequest::TState {
    TCurlMulti multi;
    TCurlEasy easy;
    TCurlSlist headers;
    TCurlSlist proxyHeaders;
    std::string url;
    // The proxy named for this request; empty when direct or left to the
    // environment.
    std::string proxy;
    char errorText[CURL_ERROR_SIZE] = {};
    // Started on https: redirects may lead only to https.
    bool secure = false;

    bool added = false;
    bool paused = false;
    bool done = false;
    // The final response's headers are complete (or its body has begun).
    bool headersDone = false;
    CURLcode result = CURLE_OK;
    std::string driverError;

    std::vector<char> pending;
    std::size_t head = 0;
    std::size_t wanted = 0;

    // The header block being received: its status, and whether it redirects.
    long blockStatus = 0;
    std::string blockReason;
    bool blockHasLocation = false;
    // The proxy's CONNECT answer as the block began: a block during which
    // it changes is the proxy's answer to the tunnel, not the server's.
    long blockConnectCode = 0;
    // The final response's status line, once its header block has ended.
    long finalStatus = 0;
    std::string finalReason;
    // The header lines of the block being received, then of the final one.
    std::vector<std::pair<std::string, std::string>> blockHeaders;
    std::vector<std::pair<std::string, std::string>> finalHeaders;

    TInetAbort* abort = nullptr;

    ~TState() {
        // Before the driver goes: an Abort from another thread may wake it.
        if (abort != nullptr) abort->Unwatch(multi.Get());
        if (added) curl_multi_remove_handle(multi.Get(), easy.Get());
    }

    bool AbortRequested() const { return abort != nullptr && abort->Aborted(); }

    std::size_t Pending() const { return pending.size() - head; }
    bool Failed() const { return done && (result != CURLE_OK || !driverError.empty()); }

    std::string FailureText() const {
        std::string why;
        if (!driverError.empty()) {
            why = driverError;
        } else if (result == CURLE_UNSUPPORTED_PROTOCOL && blockStatus / 100 == 3 && blockHasLocation) {
            why = secure ? "refused a redirect from https to a URL that is not https"
                         : "refused a redirect to a URL that is not http or https";
        } else if (errorText[0] != '\0') {
            why = errorText;
        } else {
            why = curl_easy_strerror(result);
        }
        // The first hop was the proxy: say so, or the user hunts the tile
        // server for a fault of the proxy.
        if (!proxy.empty() && driverError.empty() &&
            (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_PROXY)) {
            return "cannot download '" + url + "': cannot reach the proxy '" + proxy + "': " + why;
        }
        return "cannot download '" + url + "': " + why;
    }

    [[noreturn]] void RaiseFailure() const {
        if (driverError.empty() && result == CURLE_FILESIZE_EXCEEDED) throw EInetTooLarge(FailureText());
        if (driverError.empty() && result == CURLE_OPERATION_TIMEDOUT) throw EInetTimedOut(FailureText());
        throw EInetError(FailureText());
    }

    void ResetResponse() {
        done = false;
        paused = false;
        headersDone = false;
        result = CURLE_OK;
        driverError.clear();
        errorText[0] = '\0';
        pending.clear();
        head = 0;
        blockStatus = 0;
        blockReason.clear();
        blockHasLocation = false;
        finalStatus = 0;
        finalReason.clear();
        blockHeaders.clear();
        finalHeaders.clear();
    }

    void Add() {
        const CURLMcode code = curl_multi_add_handle(multi.Get(), easy.Get());
        if (code != CURLM_OK) {
            throw EInetError("cannot start the request for '" + url +
                             "': " + curl_multi_strerror(code));
        }
        added = true;
    }

    void Remove() {
        if (!added) return;
        curl_multi_remove_handle(multi.Get(), easy.Get());
        added = false;
    }

    void CollectDone() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.Get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy.Get()) {
                done = true;
                result = message->data.result;
            }
        }
    }

    void DriverFailed(CURLMcode code) {
        done = true;
        driverError = curl_multi_strerror(code);
    }

    // Drives the transfer until enough() holds or the transfer has ended.
    template <class Enough>
    void Pump(Enough enough) {
        while (!enough() && !done) {
            if (AbortRequested()) {
                done = true;
                driverError = "aborted";
                break;
            }
            if (paused) {
                paused = false;
                curl_easy_pause(easy.Get(), CURLPAUSE_CONT);
                if (enough()) break;
            }
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi.Get(), &running);
            if (code != CURLM_OK) {
                DriverFailed(code);
                break;
            }
            CollectDone();
            if (enough() || done) break;
            // Paused with room again: no socket wait, resume at once.
            if (paused) continue;
            const CURLMcode waited = curl_multi_poll(multi.Get(), nullptr, 0, kPollMilliseconds, nullptr);
            if (waited != CURLM_OK) {
                DriverFailed(waited);
                break;
            }
        }
    }

    void AwaitHeaders() {
        Pump([this] { return headersDone; });
        if (Failed() && !headersDone && TakeConnectRefusal()) return;
        // A failure after the headers belongs to the body: Read reports it.
        if (Failed() && !headersDone) RaiseFailure();
    }

    // A proxy that answered the CONNECT of an https request with a refusal
    // (407, 403) has answered the request: its status and headers become the
    // response's, as they are when plain http goes through it.
    bool TakeConnectRefusal() {
        long code = 0;
        if (curl_easy_getinfo(easy.Get(), CURLINFO_HTTP_CONNECTCODE, &code) != CURLE_OK || code < 300) {
            return false;
        }
        finalStatus = code;
        finalReason = code == 407 ? "Proxy Authentication Required" : std::string();
        finalHeaders.clear();
        curl_header* previous = nullptr;
        while (curl_header* h = curl_easy_nextheader(easy.Get(), CURLH_CONNECT, -1, previous)) {
            previous = h;
            if (h->name == nullptr || h->value == nullptr) continue;
            KeepHeader(std::string(h->name) + ": " + h->value);
        }
        finalHeaders = std::move(blockHeaders);
        blockHeaders.clear();
        headersDone = true;
        return true;
    }

    static std::size_t OnBody(char* data, std::size_t, std::size_t count, void* user) {
        auto* self = static_cast<TState*>(user);
        if (self->Pending() >= std::max(kPendingLimit, self->wanted)) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->head > 0 && self->head == self->pending.size()) {
            self->pending.clear();
            self->head = 0;
        }
        self->pending.insert(self->pending.end(), data, data + count);
        self->headersDone = true;
        return count;
    }

    void KeepHeader(std::string_view line) {
        constexpr std::size_t kMostHeaders = 64;
        constexpr std::size_t kLongestHeader = 1024;
        if (blockHeaders.size() >= kMostHeaders || line.size() > kLongestHeader) return;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return;
        const auto trim = [](std::string_view v) {
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' ||
                                  v.back() == '\n')) {
                v.remove_suffix(1);
            }
            return std::string(v);
        };
        blockHeaders.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }

    long Info(CURLINFO info) const {
        long value = 0;
        if (curl_easy_getinfo(easy.Get(), info, &value) != CURLE_OK) return 0;
        return value;
    }

    static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* user) {
        auto* self = static_cast<TState*>(user);
        const std::string_view line(data, count);
        if (StartsWithNoCase(line, "http/")) {
            const auto space = line.find(' ');
            long status = 0;
            std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
            // Three digits at most: a longer run is no status, and cannot overflow.
            for (int digits = 0; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3;
                 ++i, ++digits) {
                status = status * 10 + (line[i] - '0');
            }
            // The reason phrase goes into messages: keep it one short,
            // printable line whatever the server sent.
            std::string reason;
            for (; i < line.size() && reason.size() < 80; ++i) {
                const char c = line[i];
                if (c >= ' ' && c <= '~') reason += c;
            }
            const auto first = reason.find_first_not_of(' ');
            reason = first == std::string::npos ? std::string() : reason.substr(first);
            while (!reason.empty() && reason.back() == ' ') reason.pop_back();
            self->blockStatus = status;
            self->blockConnectCode = self->Info(CURLINFO_HTTP_CONNECTCODE);
            self->blockReason = std::move(reason);
            self->blockHasLocation = false;
            self->blockHeaders.clear();
        } else if (line == "\r\n" || line == "\n") {
            // The CONNECT's answers reach here too (their headers are kept
            // for a refusal): libcurl sets the CONNECT code while it reads
            // them, and the server's code only once a server answers.
            const long connectCode = self->Info(CURLINFO_HTTP_CONNECTCODE);
            if (connectCode != self->blockConnectCode ||
                (connectCode != 0 && self->Info(CURLINFO_RESPONSE_CODE) == 0)) {
                self->blockHeaders.clear();
                return count;
            }
            const bool interim = self->blockStatus < 200;
            const bool redirect = self->blockStatus / 100 == 3 && self->blockHasLocation;
            if (!interim && !redirect && !self->headersDone) {
                self->headersDone = true;
                self->finalStatus = self->blockStatus;
                self->finalReason = self->blockReason;
                self->finalHeaders = std::move(self->blockHeaders);
                self->blockHeaders.clear();
            }
        } else {
            if (StartsWithNoCase(line, "location:")) self->blockHasLocation = true;
            self->KeepHeader(line);
        }
        return count;
    }
};

namespace {

template <class T>
void SetOption(CURL* easy, CURLoption option, T value, const std::string& url) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        throw EInetError("cannot set up the request for '" + url + "': " + curl_easy_strerror(code));
    }
}

// OpenSSL's own default key-exchange groups, in its order, named: left to
// its defaults, OpenSSL 3.0 spends some 8 ms of CPU on every new TLS
// connection working them out; named, a handshake on loopback takes about
// 1 ms. What goes on the wire is the same. Other TLS back ends keep theirs.
constexpr const char* kTlsGroups = "X25519:P-256:X448:P-521:P-384:ffdhe2048:ffdhe3072:ffdhe4096:ffdhe6144:ffdhe8192";

bool TlsIsOpenSsl() {
    static const bool openSsl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr && info->ssl_version != nullptr && std::strncmp(info->ssl_version, "OpenSSL/", 8) == 0;
    }();
    return openSsl;
}

}  // namespace

TInetRequest TInetRequest::Start(const TSetup& setup) {
    auto state = std::make_unique<TState>();
    TState& s = *state;
    s.url = setup.Url;
    CURL* easy = s.easy.Get();
    SetOption(easy, CURLOPT_SHARE, ProcessCurlShare().Get(), s.url);
    SetOption(easy, CURLOPT_URL, setup.Url.c_str(), s.url);
    SetOption(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket, s.url);
    SetOption(easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket, s.url);
    SetOption(easy, CURLOPT_USERAGENT, setup.Agent.c_str(), s.url);
    SetOption(easy, CURLOPT_NOSIGNAL, 1L, s.url);
    SetOption(easy, CURLOPT_ERRORBUFFER, s.errorText, s.url);
    SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https", s.url);
    // A tile asked for over https never comes back in the clear.
    s.secure = setup.Url.size() >= 8 && strncasecmp(setup.Url.c_str(), "https://", 8) == 0;
    SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, s.secure ? "https" : "http,https", s.url);
    SetOption(easy, CURLOPT_FOLLOWLOCATION, 1L, s.url);
    SetOption(easy, CURLOPT_MAXREDIRS, 10L, s.url);
    SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setup.Timeouts.Connect.count()),
              s.url);
    SetOption(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(setup.Timeouts.LowSpeedLimit), s.url);
    SetOption(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(setup.Timeouts.LowSpeedTime.count()),
              s.url);
    if (setup.MaxBodySize != 0) {
        const auto most = static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max());
        SetOption(easy, CURLOPT_MAXFILESIZE_LARGE,
                  static_cast<curl_off_t>(std::min(setup.MaxBodySize, most)), s.url);
    }
    SetOption(easy, CURLOPT_WRITEFUNCTION, &TState::OnBody, s.url);
    SetOption(easy, CURLOPT_WRITEDATA, &s, s.url);
    SetOption(easy, CURLOPT_HEADERFUNCTION, &TState::OnHeader, s.url);
    SetOption(easy, CURLOPT_HEADERDATA, &s, s.url);
    if (setup.Mode == TProxyMode::Named) {
        // An empty proxy switches off the environment's proxies too: the
        // session's list alone decides. A named proxy has no bypass list.
        SetOption(easy, CURLOPT_PROXY, setup.Proxy.c_str(), s.url);
        SetOption(easy, CURLOPT_NOPROXY, "", s.url);
        SetOption(easy, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC), s.url);
        s.proxy = setup.Proxy;
    }
    if (!setup.CaFile.empty()) SetOption(easy, CURLOPT_CAINFO, setup.CaFile.c_str(), s.url);
    if (TlsIsOpenSsl()) SetOption(easy, CURLOPT_SSL_EC_CURVES, kTlsGroups, s.url);
    const bool reload =
        (static_cast<unsigned>(setup.Flags) & static_cast<unsigned>(TInetOpenFlags::Reload)) != 0;
    if (reload) {
        s.headers.Append("Cache-Control: no-cache");
        s.headers.Append("Pragma: no-cache");
    }
    for (const std::string& line : setup.Headers) s.headers.Append(line.c_str());
    if (reload || !setup.Headers.empty()) SetOption(easy, CURLOPT_HTTPHEADER, s.headers.Get(), s.url);
    if (!setup.ProxyHeaders.empty()) {
        for (const std::string& line : setup.ProxyHeaders) s.proxyHeaders.Append(line.c_str());
        // Separate lists: the proxy's lines go on the CONNECT and on plain
        // http through the proxy, never inside an https tunnel.
        SetOption(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE), s.url);
        SetOption(easy, CURLOPT_PROXYHEADER, s.proxyHeaders.Get(), s.url);
    }
    const CURLMcode limited =
        curl_multi_setopt(s.multi.Get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    if (limited != CURLM_OK) {
        throw EInetError("cannot set up the request for '" + s.url +
                         "': " + curl_multi_strerror(limited));
    }
    if (setup.Abort != nullptr) {
        s.abort = setup.Abort;
        s.abort->Watch(s.multi.Get());
    }
    s.Add();
    s.AwaitHeaders();
    return TInetRequest(std::move(state));
}

TInetRequest::TInetRequest(std::unique_ptr<TState> state) : state_(std::move(state)) {}
TInetRequest::~TInetRequest() = default;
TInetRequest::TInetRequest(TInetRequest&& other) noexcept = default;
TInetRequest& TInetRequest::operator=(TInetRequest&& other) noexcept = default;

void TInetRequest::SetProxyCredentials(std::string_view user, std::string_view password) {
    if (!state_) throw EInetError("cannot set proxy credentials: the request is closed");
    TState& s = *state_;
    CheckHeaderText("the proxy user name", user);
    CheckHeaderText("the proxy password", password);
    // libcurl copies both strings; nothing here keeps or prints them.
    const std::string userText(user);
    const std::string passwordText(password);
    SetOption(s.easy.Get(), CURLOPT_PROXYUSERNAME, userText.c_str(), s.url);
    SetOption(s.easy.Get(), CURLOPT_PROXYPASSWORD, passwordText.c_str(), s.url);
}

void TInetRequest::SendRequest() {
    if (!state_) throw EInetError("cannot send a request again: the request is closed");
    TState& s = *state_;
    s.Remove();
    if (s.paused) curl_easy_pause(s.easy.Get(), CURLPAUSE_CONT);
    s.ResetResponse();
    s.Add();
    s.AwaitHeaders();
}

std::size_t TInetRequest::Read(void* buffer, std::size_t size) {
    if (!state_ || size == 0) return 0;
    TState& s = *state_;
    s.wanted = size;
    s.Pump([&s, size] { return s.Pending() >= size; });
    if (s.Failed()) s.RaiseFailure();
    const std::size_t n = std::min(size, s.Pending());
    if (n == 0) return 0;
    std::memcpy(buffer, s.pending.data() + s.head, n);
    s.head += n;
    if (s.head == s.pending.size()) {
        s.pending.clear();
        s.head = 0;
    } else if (s.head >= kPendingLimit) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.head));
        s.head = 0;
    }
    return n;
}

int InetOpenConnectionCount() { return openConnections.load(std::memory_order_relaxed); }

int TInetRequest::StatusCode() const {
    return state_ ? static_cast<int>(state_->finalStatus) : 0;
}

const std::string& TInetRequest::StatusText() const {
    static const std::string none;
    return state_ ? state_->finalReason : none;
}

std::optional<std::string> TInetRequest::ResponseHeader(std::string_view name) const {
    if (!state_) return std::nullopt;
    for (const auto& [key, value] : state_->finalHeaders) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(key[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return value;
    }
    return std::nullopt;
}

std::vector<std::string> TInetRequest::ResponseHeaders(std::string_view name) const {
    std::vector<std::string> values;
    if (!state_) return values;
    for (const auto& [key, value] : state_->finalHeaders) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(key[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) values.push_back(value);
    }
    return values;
}

void TInetRequest::Close() noexcept { state_.reset(); }

}  // namespace Platform
