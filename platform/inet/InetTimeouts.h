// Time limits of the Internet client, so that a stalled server cannot hold a
// caller for ever.
#pragma once

#include <chrono>
#include <cstdint>

namespace Platform {

struct TInetTimeouts {
    // @option Connect = 15 s: longest wait for the TCP connection (and TLS
    // handshake) to the server or proxy, name resolution included.
    std::chrono::milliseconds Connect{15000};
    // @option LowSpeedLimit = 1 byte/s, LowSpeedTime = 30 s: a transfer that
    // moves fewer than LowSpeedLimit bytes per second for LowSpeedTime is
    // aborted as failed. A slow transfer that keeps moving is never cut off:
    // there is no limit on a transfer's total time.
    std::uint32_t LowSpeedLimit = 1;
    std::chrono::seconds LowSpeedTime{30};
};

// The limits that new requests take. Thread-safe.
TInetTimeouts DefaultInetTimeouts();
// Replaces the limits for requests opened from now on; meant for tests and
// tools that need a stall detected sooner. Thread-safe.
void SetDefaultInetTimeouts(const TInetTimeouts& timeouts);

}  // namespace Platform
