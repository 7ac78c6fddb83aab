// Serving tiles on libmicrohttpd: its epoll mode, a pool of threads that
// each watch many connections, and our own table of who may stay open.
#include "TileServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <platform/core/Exceptions.h>
#include <tileosm/HttpCache.h>

#include "ClientTable.h"
#include "TilePath.h"

namespace TileServer {

TTileServer::TUniqueFd::~TUniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

TTileServer::TUniqueFd& TTileServer::TUniqueFd::operator=(TUniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// The library's callbacks, each handed the server as its closure.
struct TServerCallbacks {

    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* /*uploadData*/, std::size_t* uploadSize,
                                void** requestContext) {
        auto& server = *static_cast<TTileServer*>(cls);
        // The first call brings the header alone; answering there would
        // leave the library unsure of the body, and it would end keep-alive.
        if (*requestContext == nullptr) {
            *requestContext = &server;
            return MHD_YES;
        }
        // A body is not asked for: dropped as it comes, then answered 405.
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* client = info ? static_cast<TClientTable::TClient*>(info->socket_context) : nullptr;
        const unsigned requests = client ? server.clients_->RequestBegun(client) : 0;

        TTileServer::TAnswer answer{405, "only GET and HEAD are served\n", "text/plain", {}, {}};
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0) {
            const auto header = [connection](const char* name) -> std::string_view {
                const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
                return value ? value : "";
            };
            answer = server.Answer(url, {header(MHD_HTTP_HEADER_IF_NONE_MATCH), header(MHD_HTTP_HEADER_IF_MODIFIED_SINCE)});
        }
        // A 304 goes out with "Content-Length: 0" (the library states a
        // length on every answer); caches do not take a 304's length for
        // the stored tile's.
        MHD_Response* response =
            MHD_create_response_from_buffer(answer.Body.size(), answer.Body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        if (answer.Status != 304) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.Type);
        if (!answer.ETag.empty()) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answer.ETag.c_str());
            MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, answer.LastModified.c_str());
            MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, server.cacheControl_.c_str());
        }
        if (answer.Status == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        if (requests >= server.settings_.MaxRequestsPerConnection) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        }
        const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.Status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static void OnCompleted(void* cls, MHD_Connection* connection, void** /*requestContext*/,
                            MHD_RequestTerminationCode /*code*/) {
        auto& server = *static_cast<TTileServer*>(cls);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info && info->socket_context) {
            server.clients_->Answered(static_cast<TClientTable::TClient*>(info->socket_context),
                                      TClientTable::TClock::now());
        }
    }

    static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<TTileServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            *socketContext = info ? server.clients_->Opened(info->connect_fd, TClientTable::TClock::now()) : nullptr;
        } else if (*socketContext) {
            server.clients_->Closed(static_cast<TClientTable::TClient*>(*socketContext));
            *socketContext = nullptr;
        }
    }

    // Kept with the request lines: --quiet drops both, as a flood of broken
    // requests would otherwise flood standard error.
    static void OnLibraryMessage(void* cls, const char* format, va_list args) {
        auto& server = *static_cast<TTileServer*>(cls);
        if (!server.settings_.Log) return;
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard lock(server.logMutex_);
        std::fprintf(stderr, "velkora-tileserver: http: %s%s", text,
                     *text && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    }
};

namespace {

struct TDaemonStop {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};
using TDaemon = std::unique_ptr<MHD_Daemon, TDaemonStop>;

unsigned ServingThreads(int asked) {
    if (asked > 0) return unsigned(asked);
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

}  // namespace

TTileServer::TTileServer(const TTileRenderer& renderer, TTileCache& cache, TTileServerSettings settings)
    : renderer_(renderer),
      cache_(cache),
      settings_(settings),
      lastModified_(Tileosm::FormatHttpDate(settings.Version.Modified)),
      cacheControl_("max-age=" + std::to_string(std::max(settings.MaxAgeSeconds, 0L))),
      clients_(std::make_unique<TClientTable>(std::max<std::size_t>(settings.MaxConnections, 1),
                                              std::chrono::milliseconds(std::max(settings.ClientTimeoutMs, 1)))) {}

TTileServer::~TTileServer() = default;

int TTileServer::Bind(int port) {
    const auto fail = [port](const char* what) {
        throw Platform::EInetError(std::string("cannot listen on 127.0.0.1 port ") + std::to_string(port) + ": " +
                                   what + ": " + std::strerror(errno));
    };
    TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) fail("socket");
    const int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
    // A deep queue: a burst of connections waits for accept, not for SYN
    // retries.
    if (::listen(fd.Get(), 4096) != 0) fail("listen");
    socklen_t length = sizeof address;
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
    listen_ = std::move(fd);
    port_ = ntohs(address.sin_port);
    return port_;
}

void TTileServer::Run() {
    {
        std::lock_guard lock(stateMutex_);
        if (stopRequested_) return;
        state_ = TRunState::Running;
    }
    struct TEnded {
        TTileServer& server;
        ~TEnded() {
            std::lock_guard lock(server.stateMutex_);
            server.state_ = TRunState::Ended;
            server.stateChanged_.notify_all();
        }
    } ended{*this};

    if (listen_.Get() < 0) throw Platform::EInetError("cannot serve: the server is bound to no port");
    const unsigned timeoutSeconds = unsigned((settings_.ClientTimeoutMs + 999) / 1000);
    // The library's own cap is only the ceiling of descriptors: it splits it
    // among its threads and refuses beyond a thread's share, so the cap that
    // chooses whom to close is the table's.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const unsigned hardCap =
        unsigned(std::max<rlim_t>(settings_.MaxConnections + 64, std::min<rlim_t>(files.rlim_cur, 1u << 20) - 32));
    TDaemon daemon(MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
        &TServerCallbacks::OnRequest, this,
        MHD_OPTION_EXTERNAL_LOGGER, &TServerCallbacks::OnLibraryMessage, this,
        MHD_OPTION_LISTEN_SOCKET, listen_.Get(),
        MHD_OPTION_THREAD_POOL_SIZE, ServingThreads(settings_.Threads),
        MHD_OPTION_CONNECTION_LIMIT, hardCap,
        // Covers a client that reads its answer too slowly; the table covers
        // one that asks too slowly.
        MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds,
        MHD_OPTION_NOTIFY_CONNECTION, &TServerCallbacks::OnConnection, this,
        MHD_OPTION_NOTIFY_COMPLETED, &TServerCallbacks::OnCompleted, this,
        MHD_OPTION_END));
    if (!daemon) {
        throw Platform::EInetError(std::string("cannot serve on 127.0.0.1 port ") + std::to_string(port_));
    }

    const auto sweepEvery = std::chrono::milliseconds(std::clamp(settings_.ClientTimeoutMs / 5, 10, 500));
    std::unique_lock lock(stateMutex_);
    while (!stopRequested_) {
        if (!stateChanged_.wait_for(lock, sweepEvery, [this] { return stopRequested_; })) {
            clients_->Sweep(TClientTable::TClock::now());
        }
    }
    lock.unlock();
    // Quiesced first, so the listening socket stays ours to close.
    MHD_quiesce_daemon(daemon.get());
    daemon.reset();
}

void TTileServer::Stop() {
    std::unique_lock lock(stateMutex_);
    stopRequested_ = true;
    stateChanged_.notify_all();
    stateChanged_.wait(lock, [this] { return state_ != TRunState::Running; });
}

TTileServer::TAnswer TTileServer::Answer(const std::string& path, const TConditions& conditions) {
    if (settings_.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.DelayMs));
    const std::optional<TTileKey> key = ParseTilePath(path);
    if (!key) {
        LogLine("404 %s", path.c_str());
        return {404, "no such tile\n", "text/plain", {}, {}};
    }
    std::string etag = TileETag(settings_.Version, *key);
    // Every tile of the world can be drawn, so its validators are known
    // before it is: a revalidation costs no rendering.
    if (NotModified(conditions.IfNoneMatch, conditions.IfModifiedSince, etag, settings_.Version.Modified,
                    std::time(nullptr))) {
        LogLine("304 %s", path.c_str());
        return {304, {}, "image/png", std::move(etag), lastModified_};
    }
    // Two requests for the same new tile may both render it; the second
    // insert only replaces equal bytes.
    try {
        TTileData tile = cache_.Find(*key);
        if (tile) {
            LogLine("200 %s from memory", path.c_str());
        } else {
            const auto start = std::chrono::steady_clock::now();
            tile = std::make_shared<const std::string>(renderer_.RenderPng(*key));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            cache_.Insert(*key, tile);
            LogLine("200 %s rendered in %.1f ms, %zu bytes", path.c_str(), took.count(), tile->size());
        }
        return {200, *tile, "image/png", std::move(etag), lastModified_};
    } catch (const std::exception& e) {
        LogLine("500 %s: %s", path.c_str(), e.what());
        return {500, std::string("cannot render tile ") + key->ToString() + ": " + e.what() + "\n", "text/plain",
                {}, {}};
    }
}

void TTileServer::LogLine(const char* format, ...) {
    if (!settings_.Log) return;
    std::lock_guard lock(logMutex_);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

}  // namespace TileServer
