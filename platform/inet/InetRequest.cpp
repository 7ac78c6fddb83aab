// Requests of the Internet client: one easy handle each, carried by the
// process's transfer engine; the caller's thread waits only for its own
// transfer's headers and body, which the engine's thread hands over.
#include <platform/inet/Inet.h>
#include <platform/core/Text.h>

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/inet/Curl.h>
#include <platform/inet/TransferEngine.h>

namespace Platform {

namespace {

// Bytes of body held between reads before the transfer pauses: room for a
// whole tile of common size, so that a transfer started ahead of its reader
// is complete in memory when the reader comes. One delivery of libcurl (at
// most CURL_MAX_WRITE_SIZE) may come on top.
constexpr std::size_t kPendingLimit = 128 * 1024;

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

// The server a request's limits are counted against: its scheme, host and
// port, and the proxy it goes through (a tunnel to one server is still that
// server's connection, but a plain proxy request is the proxy's).
std::string HostKeyOf(const std::string& url, const std::string& proxy) {
    std::string key;
    CURLU* parts = curl_url();
    if (parts != nullptr && curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) == CURLUE_OK) {
        const auto part = [parts](CURLUPart which, unsigned flags) {
            char* text = nullptr;
            std::string value;
            if (curl_url_get(parts, which, &text, flags) == CURLUE_OK && text != nullptr) value = text;
            curl_free(text);
            return value;
        };
        key = part(CURLUPART_SCHEME, 0) + "://" + part(CURLUPART_HOST, 0) + ":" +
              part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    } else {
        key = url;
    }
    if (parts != nullptr) curl_url_cleanup(parts);
    key = LowerAscii(key);
    if (!proxy.empty()) key += " via " + proxy;
    return key;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

struct TInetRequest::TState final : TTransferSink {
    TTransferEngine& engine = TTransferEngine::Process();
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
    TTransferEngine::TTransfer transfer;
    // The owner's thread only: the transfer is in the engine's hands.
    bool added = false;
    TInetAbort* abort = nullptr;

    // Guards what the engine's thread writes and the owner's thread reads:
    // everything below. The engine is never called with it held.
    std::mutex lock;
    std::condition_variable changed;
    bool paused = false;
    bool done = false;
    // The final response's headers are complete (or its body has begun).
    bool headersDone = false;
    CURLcode result = CURLE_OK;
    std::string driverError;

    std::vector<char> pending;
    std::size_t head = 0;
    std::size_t wanted = 0;
    // Started ahead: told once when a Read would no longer wait for the
    // network (the transfer has ended, or its buffer is full).
    std::function<void()> ready;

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

    ~TState() {
        // Before the driver goes: an Abort from another thread may wake it.
        if (abort != nullptr) abort->Unwatch(engine.Driver());
        Remove();
    }

    // Caller holds lock.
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

    // Caller holds lock.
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
        transfer.Easy = easy.Get();
        transfer.Sink = this;
        transfer.Abort = abort;
        engine.Add(transfer);
        added = true;
    }

    void Remove() {
        if (!added) return;
        engine.Remove(transfer);
        added = false;
    }

    void TransferDone(CURLcode code, const std::string& failure) override {
        std::function<void()> tell;
        {
            const std::lock_guard<std::mutex> guard(lock);
            done = true;
            result = code;
            driverError = failure;
            tell = std::exchange(ready, nullptr);
        }
        changed.notify_all();
        if (tell) tell();
    }

    // Waits until enough() holds or the transfer has ended; lets a paused
    // transfer go on when the reader needs more than is held.
    template <class Enough>
    void Await(std::unique_lock<std::mutex>& held, Enough enough) {
        while (!enough() && !done) {
            if (paused) {
                paused = false;
                held.unlock();
                engine.Resume(transfer);
                held.lock();
                continue;
            }
            changed.wait(held);
        }
    }

    void AwaitHeaders() {
        std::unique_lock<std::mutex> held(lock);
        Await(held, [this] { return headersDone; });
        // Ended by now when it failed: the easy handle is no longer the
        // engine's, and its CONNECT answer can be read here.
        if (Failed() && !headersDone && TakeConnectRefusal()) return;
        // A failure after the headers belongs to the body: Read reports it.
        if (Failed() && !headersDone) RaiseFailure();
    }

    // A proxy that answered the CONNECT of an https request with a refusal
    // (407, 403) has answered the request: its status and headers become the
    // response's, as they are when plain http goes through it. Caller holds
    // lock.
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
        std::function<void()> tell;
        bool pause = false;
        {
            const std::lock_guard<std::mutex> guard(self->lock);
            if (self->Pending() >= std::max(kPendingLimit, self->wanted)) {
                pause = true;
                self->paused = true;
                tell = std::exchange(self->ready, nullptr);
            } else {
                if (self->head > 0 && self->head == self->pending.size()) {
                    self->pending.clear();
                    self->head = 0;
                }
                self->pending.insert(self->pending.end(), data, data + count);
                self->headersDone = true;
            }
        }
        self->changed.notify_all();
        if (tell) tell();
        return pause ? CURL_WRITEFUNC_PAUSE : count;
    }

    // Caller holds lock.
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
        bool ended = false;
        {
            const std::lock_guard<std::mutex> guard(self->lock);
            ended = self->TakeHeaderLine(line);
        }
        if (ended) self->changed.notify_all();
        return count;
    }

    // Caller holds lock; engine thread. True once the final header block
    // has ended.
    bool TakeHeaderLine(std::string_view line) {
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
            blockStatus = status;
            blockConnectCode = Info(CURLINFO_HTTP_CONNECTCODE);
            blockReason = std::move(reason);
            blockHasLocation = false;
            blockHeaders.clear();
        } else if (line == "\r\n" || line == "\n") {
            // The CONNECT's answers reach here too (their headers are kept
            // for a refusal): libcurl sets the CONNECT code while it reads
            // them, and the server's code only once a server answers.
            const long connectCode = Info(CURLINFO_HTTP_CONNECTCODE);
            if (connectCode != blockConnectCode ||
                (connectCode != 0 && Info(CURLINFO_RESPONSE_CODE) == 0)) {
                blockHeaders.clear();
                return false;
            }
            const bool interim = blockStatus < 200;
            const bool redirect = blockStatus / 100 == 3 && blockHasLocation;
            if (!interim && !redirect && !headersDone) {
                headersDone = true;
                finalStatus = blockStatus;
                finalReason = blockReason;
                finalHeaders = std::move(blockHeaders);
                blockHeaders.clear();
                return true;
            }
        } else {
            if (StartsWithNoCase(line, "location:")) blockHasLocation = true;
            KeepHeader(line);
        }
        return false;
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

void TInetRequest::SetOptions(TState& s, const TSetup& setup) {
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
    // HTTP/2 where the server offers it over TLS; there a transfer waits
    // for a connection being made to its server rather than open one of its
    // own, so that it can share it. Over cleartext it would wait for the
    // first answer only to learn that nothing multiplexes.
    SetOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS), s.url);
    if (s.secure) SetOption(easy, CURLOPT_PIPEWAIT, 1L, s.url);
}

TInetRequest TInetRequest::Start(const TSetup& setup, std::function<void()> ready) {
    auto state = std::make_unique<TState>();
    TState& s = *state;
    s.url = setup.Url;
    if (setup.Abort != nullptr && setup.Abort->Aborted()) {
        s.driverError = "aborted";
        s.RaiseFailure();
    }
    SetOptions(s, setup);
    s.transfer.HostKey = HostKeyOf(setup.Url, setup.Mode == TProxyMode::Named ? setup.Proxy : std::string());
    s.transfer.Order = setup.Order;
    s.ready = std::move(ready);
    if (setup.Abort != nullptr) {
        s.abort = setup.Abort;
        s.abort->Watch(s.engine.Driver());
    }
    s.Add();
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
    bool paused = false;
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        paused = s.paused;
        s.ResetResponse();
        s.ready = nullptr;
    }
    // Out of the engine's hands now: a paused handle is let go here, so the
    // next transfer on it starts unpaused.
    if (paused) curl_easy_pause(s.easy.Get(), CURLPAUSE_CONT);
    s.Add();
    s.AwaitHeaders();
}

void TInetRequest::AwaitHeaders() {
    if (!state_) throw EInetError("cannot wait for an answer: the request is closed");
    state_->AwaitHeaders();
}

std::size_t TInetRequest::Read(void* buffer, std::size_t size) {
    if (!state_ || size == 0) return 0;
    TState& s = *state_;
    std::unique_lock<std::mutex> held(s.lock);
    s.wanted = size;
    s.Await(held, [&s, size] { return s.Pending() >= size; });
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
    // Room again: the transfer goes on while the caller works on this piece.
    if (s.paused && s.Pending() < kPendingLimit) {
        s.paused = false;
        held.unlock();
        s.engine.Resume(s.transfer);
    }
    return n;
}

int InetOpenConnectionCount() { return openConnections.load(std::memory_order_relaxed); }

int TInetRequest::StatusCode() const {
    if (!state_) return 0;
    const std::lock_guard<std::mutex> guard(state_->lock);
    return static_cast<int>(state_->finalStatus);
}

const std::string& TInetRequest::StatusText() const {
    static const std::string none;
    return state_ ? state_->finalReason : none;
}

std::optional<std::string> TInetRequest::ResponseHeader(std::string_view name) const {
    if (!state_) return std::nullopt;
    const std::lock_guard<std::mutex> guard(state_->lock);
    for (const auto& [key, value] : state_->finalHeaders) {
        if (EqualsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> TInetRequest::ResponseHeaders(std::string_view name) const {
    std::vector<std::string> values;
    if (!state_) return values;
    const std::lock_guard<std::mutex> guard(state_->lock);
    for (const auto& [key, value] : state_->finalHeaders) {
        if (EqualsNoCase(key, name)) values.push_back(value);
    }
    return values;
}

void TInetRequest::Close() noexcept { state_.reset(); }

}  // namespace Platform
