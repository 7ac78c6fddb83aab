// The connection cap and the time to ask, on shutdown(2).
#include "ClientTable.h"

#include <sys/socket.h>

#include <cassert>

namespace TileServer {

TClientTable::TClientTable(std::size_t cap, std::chrono::milliseconds timeout) : cap_(cap), timeout_(timeout) {
    assert(cap >= 1 && timeout.count() > 0);
}

TClientTable::TClient* TClientTable::Opened(int fd, TClock::time_point now) {
    std::lock_guard lock(mutex_);
    TClient& client = clients_.emplace_back();
    client.Fd = fd;
    client.Deadline = now + timeout_;
    client.Self = std::prev(clients_.end());
    ++live_;
    for (auto it = clients_.begin(); live_ > cap_ && it != clients_.end(); ++it) {
        if (!it->Busy && !it->Closing && &*it != &client) CloseLocked(*it);
    }
    return &client;
}

void TClientTable::Closed(TClient* client) {
    std::lock_guard lock(mutex_);
    if (!client->Closing) --live_;
    clients_.erase(client->Self);
}

unsigned TClientTable::RequestBegun(TClient* client) {
    std::lock_guard lock(mutex_);
    client->Busy = true;
    return ++client->Requests;
}

void TClientTable::Answered(TClient* client, TClock::time_point now) {
    std::lock_guard lock(mutex_);
    client->Busy = false;
    client->Deadline = now + timeout_;
}

void TClientTable::Sweep(TClock::time_point now) {
    std::lock_guard lock(mutex_);
    for (TClient& client : clients_) {
        if (!client.Busy && !client.Closing && client.Deadline <= now) CloseLocked(client);
    }
}

std::size_t TClientTable::Live() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void TClientTable::CloseLocked(TClient& client) {
    // The descriptor stays the library's: it is still open here, since the
    // library reports a connection closed, under our lock, before it closes
    // the socket.
    ::shutdown(client.Fd, SHUT_RDWR);
    client.Closing = true;
    --live_;
}

}  // namespace TileServer
