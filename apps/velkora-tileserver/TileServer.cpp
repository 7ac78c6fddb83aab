// Serving tiles on the HTTP library.
#include "TileServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include <platform/core/Exceptions.h>

#include "TilePath.h"

namespace TileServer {

TTileServer::TTileServer(const TTileRenderer& renderer, TTileCache& cache, TTileServerSettings settings)
    : renderer_(renderer), cache_(cache), settings_(settings), http_(std::make_unique<httplib::Server>()) {
    http_->Get("/.*", [this](const httplib::Request& request, httplib::Response& response) {
        TAnswer answer = Answer(request.path);
        response.status = answer.Status;
        response.set_content(std::move(answer.Body), answer.Type);
    });
}

TTileServer::~TTileServer() = default;

int TTileServer::Bind(int port) {
    const bool bound = port == 0 ? (port = http_->bind_to_any_port("127.0.0.1")) > 0
                                 : http_->bind_to_port("127.0.0.1", port);
    if (!bound) throw Platform::EInetError(std::string("cannot listen on 127.0.0.1 port ") + std::to_string(port));
    return port;
}

void TTileServer::Run() {
    // Raised before stopRequested_ is read, as Stop raises its flag before it
    // reads the state: one of the two sees the other.
    state_ = TRunState::Running;
    if (!stopRequested_) http_->listen_after_bind();
    state_ = TRunState::Ended;
}

void TTileServer::Stop() {
    stopRequested_ = true;
    // The library ignores a stop that comes before its accept loop has begun,
    // so wait for the loop; stop it once, a second stop would find no socket.
    while (state_ == TRunState::Running) {
        if (http_->is_running()) {
            http_->stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TTileServer::TAnswer TTileServer::Answer(const std::string& path) {
    if (settings_.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.DelayMs));
    const std::optional<TTileKey> key = ParseTilePath(path);
    if (!key) {
        LogLine("404 %s", path.c_str());
        return {404, "no such tile\n", "text/plain"};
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
        return {200, *tile, "image/png"};
    } catch (const std::exception& e) {
        LogLine("500 %s: %s", path.c_str(), e.what());
        return {500, std::string("cannot render tile ") + key->ToString() + ": " + e.what() + "\n", "text/plain"};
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
