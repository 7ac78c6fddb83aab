// The tile server's open connections: how many it keeps and how long each
// may take to ask.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>

namespace TileServer {

// Keeps the HTTP library from holding connections that ask for nothing. A
// connection has `timeout` from its opening, and from each answer it has
// received, to send a whole request; one that takes longer, idle or
// dripping its header a byte at a time, is closed. Beyond `cap` open
// connections the oldest one that is not being answered is closed. Closing
// means a shutdown of the socket: the library then sees the peer gone and
// releases the connection, so a slow client costs a descriptor and no
// thread. Every member may be called from any thread.
class TClientTable {
public:
    using TClock = std::chrono::steady_clock;
    struct TClient;

    // cap ≥ 1; timeout > 0.
    TClientTable(std::size_t cap, std::chrono::milliseconds timeout);
    TClientTable(const TClientTable&) = delete;
    TClientTable& operator=(const TClientTable&) = delete;

    // A connection on socket `fd` has opened; closes the oldest idle ones
    // while more than the cap are open. The record lives until Closed.
    TClient* Opened(int fd, TClock::time_point now);
    // The library has released the connection; its socket is still open.
    void Closed(TClient* client);
    // A whole request has arrived: the connection is busy until Answered.
    // The number of requests the connection has made, this one included.
    unsigned RequestBegun(TClient* client);
    void Answered(TClient* client, TClock::time_point now);
    // Closes every connection whose time to ask is over.
    void Sweep(TClock::time_point now);

    // Open connections not yet asked to close.
    std::size_t Live() const;

private:
    void CloseLocked(TClient& client);  // caller holds mutex_

    const std::size_t cap_;
    const std::chrono::milliseconds timeout_;
    mutable std::mutex mutex_;
    std::list<TClient> clients_;  // oldest first
    std::size_t live_ = 0;
};

struct TClientTable::TClient {
    int Fd = -1;
    TClock::time_point Deadline;
    bool Busy = false;
    bool Closing = false;
    unsigned Requests = 0;
    std::list<TClient>::iterator Self;
};

}  // namespace TileServer
