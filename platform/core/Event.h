// Event objects (auto-reset and manual-reset), kernel-style handles to them,
// and Sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

enum class TEventReset { Auto, Manual };
enum class TWaitResult { wrSignaled, wrTimeout, wrError };

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

// An event that threads wait on. An auto-reset event lets one waiter through
// per Set and does not count: several Sets before a wait give one wake-up.
// Safe on any thread.
class TEventObject {
public:
    TEventObject(TEventReset reset, bool initialState);
    TEventObject(const TEventObject&) = delete;
    TEventObject& operator=(const TEventObject&) = delete;

    void SetEvent();
    void ResetEvent();
    // Waits up to timeoutMs milliseconds (INFINITE: no time-out).
    TWaitResult WaitFor(std::uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    TEventReset reset_;
    bool signalled_;
};

// Kernel-style handles to event objects, for components that keep a handle
// field. 0 is never a handle; INVALID_HANDLE_VALUE marks a closed one.
using THandle = std::uint32_t;
inline constexpr THandle INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// A new event; returns 0 when none can be created.
THandle CreateEvent(TEventReset reset, bool initialState);
// False for a handle that is not an open event.
bool SetEvent(THandle handle);
bool ResetEvent(THandle handle);
// wrError at once for a handle that is not an open event.
TWaitResult WaitForSingleObject(THandle handle, std::uint32_t timeoutMs);
// A waiter already inside WaitForSingleObject keeps the object alive until
// it returns.
bool CloseHandle(THandle handle);

void Sleep(std::uint32_t milliseconds);

}  // namespace Platform
