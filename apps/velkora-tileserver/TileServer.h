// The HTTP side: GET "/{z}/{x}/{y}.png" and "/{z}/{x}/{y}@2x.png" on the
// loopback interface.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "TileCache.h"
#include "TileRenderer.h"
#include "TileVersion.h"

namespace TileServer {

class TClientTable;

struct TTileServerSettings {
    // Milliseconds each request waits before it is answered, to show loading.
    int DelayMs = 0;
    // One line on standard output per request.
    bool Log = true;
    // Open connections kept at most; beyond them the oldest idle ones close.
    std::size_t MaxConnections = 1024;
    // Milliseconds a connection has, from its opening and from each answer,
    // to send a whole request.
    int ClientTimeoutMs = 5000;
    // Requests answered on one connection before the server closes it.
    unsigned MaxRequestsPerConnection = 1000;
    // Threads that serve connections; 0: one per core, 2 .. 8.
    int Threads = 0;
    // What the tiles are drawn from: each tile's ETag and Last-Modified.
    TDataVersion Version;
    // Seconds a client may keep a tile before it asks again (Cache-Control:
    // max-age); a tile it asks for again with its validators costs a 304.
    long MaxAgeSeconds = 86400;
};

// Answers a tile, at 256 pixels or at 512 for "@2x", from the cache or
// renders and keeps it, with a strong ETag, a Last-Modified date and a
// max-age, and 304 without rendering to a request whose If-None-Match or
// If-Modified-Since those validators meet; 404 for any other path and for tiles outside the world, 500 when rendering fails, 405 for a
// method other than GET and HEAD. Connections are served event-driven by a
// few threads, each watching many sockets: a client that is slow to ask
// holds a descriptor, never a thread, and is closed when its time is over.
class TTileServer {
public:
    // The renderer and the cache must outlive the server.
    TTileServer(const TTileRenderer& renderer, TTileCache& cache, TTileServerSettings settings);
    ~TTileServer();
    TTileServer(const TTileServer&) = delete;
    TTileServer& operator=(const TTileServer&) = delete;

    // Binds 127.0.0.1 at `port`, 0 for a free one, and listens; returns the
    // port. Raises Platform::EInetError when the address cannot be bound.
    int Bind(int port);
    // Serves until Stop; returns at once when Stop came first. Raises
    // Platform::EInetError when serving cannot start.
    void Run();
    // Ends Run, from any thread but the serving ones: returns once Run has
    // stopped accepting and closed its connections, or at once when Run has
    // ended or not begun.
    void Stop();

private:
    friend struct TServerCallbacks;

    // A descriptor closed with its owner.
    class TUniqueFd {
    public:
        TUniqueFd() = default;
        explicit TUniqueFd(int fd) : fd_(fd) {}
        ~TUniqueFd();
        TUniqueFd(TUniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        TUniqueFd& operator=(TUniqueFd&& other) noexcept;
        int Get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    struct TAnswer {
        int Status;
        std::string Body;
        const char* Type;
        // A tile's validators, sent with its 200 or 304; empty otherwise.
        std::string ETag;
        std::string LastModified;
    };
    // The request's conditional headers, each empty when not sent.
    struct TConditions {
        std::string_view IfNoneMatch;
        std::string_view IfModifiedSince;
    };
    // The answer to a GET of `path`; called on the serving threads.
    TAnswer Answer(const std::string& path, const TConditions& conditions);
    [[gnu::format(printf, 2, 3)]] void LogLine(const char* format, ...);

    enum class TRunState { Idle, Running, Ended };

    const TTileRenderer& renderer_;
    TTileCache& cache_;
    const TTileServerSettings settings_;
    // The same for every tile: formatted once.
    const std::string lastModified_;
    const std::string cacheControl_;
    std::unique_ptr<TClientTable> clients_;
    TUniqueFd listen_;
    int port_ = 0;
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    TRunState state_ = TRunState::Idle;
    bool stopRequested_ = false;
    std::mutex logMutex_;
};

}  // namespace TileServer
