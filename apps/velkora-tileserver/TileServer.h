// The HTTP side: GET "/{z}/{x}/{y}.png" on the loopback interface.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "TileCache.h"
#include "TileRenderer.h"

namespace httplib {
class Server;
}

namespace TileServer {

struct TTileServerSettings {
    // Milliseconds each request waits before it is answered, to show loading.
    int DelayMs = 0;
    // One line on standard output per request.
    bool Log = true;
};

// Answers a tile from the cache or renders and keeps it; 404 for any other
// path and for tiles outside the world, 500 when rendering fails. Requests
// are served on the HTTP library's worker threads, several at once.
class TTileServer {
public:
    // The renderer and the cache must outlive the server.
    TTileServer(const TTileRenderer& renderer, TTileCache& cache, TTileServerSettings settings);
    ~TTileServer();
    TTileServer(const TTileServer&) = delete;
    TTileServer& operator=(const TTileServer&) = delete;

    // Binds 127.0.0.1 at `port`, 0 for a free one; returns the port. Raises
    // Platform::EInetError when the address cannot be bound.
    int Bind(int port);
    // Serves until Stop; returns at once when Stop came first.
    void Run();
    // Ends Run, from any thread, also while Run is only starting: returns
    // once Run accepts no more connections (it returns when the requests in
    // progress are answered), or at once when Run has ended or not begun.
    void Stop();

private:
    struct TAnswer {
        int Status;
        std::string Body;
        const char* Type;
    };
    TAnswer Answer(const std::string& path);
    [[gnu::format(printf, 2, 3)]] void LogLine(const char* format, ...);

    enum class TRunState { Idle, Running, Ended };

    const TTileRenderer& renderer_;
    TTileCache& cache_;
    const TTileServerSettings settings_;
    std::unique_ptr<httplib::Server> http_;
    std::atomic<TRunState> state_{TRunState::Idle};
    std::atomic<bool> stopRequested_{false};
    std::mutex logMutex_;
};

}  // namespace TileServer
