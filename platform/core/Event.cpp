// Event objects and their handle table.
#include <platform/core/Event.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>

namespace Platform {

TEventObject::TEventObject(TEventReset reset, bool initialState)
    : reset_(reset), signalled_(initialState) {}

void TEventObject::SetEvent() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    if (reset_ == TEventReset::Auto) {
        cv_.notify_one();
    } else {
        cv_.notify_all();
    }
}

void TEventObject::ResetEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

TWaitResult TEventObject::WaitFor(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return signalled_; };
    if (timeoutMs == INFINITE) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return TWaitResult::wrTimeout;
    }
    if (reset_ == TEventReset::Auto) signalled_ = false;
    return TWaitResult::wrSignaled;
}

namespace {

// The process's table of open event handles: the one piece of kernel state
// the host layer keeps.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<THandle, std::shared_ptr<TEventObject>> events;
    THandle next = 1;

    static HandleTable& Instance() {
        static HandleTable table;
        return table;
    }

    std::shared_ptr<TEventObject> Find(THandle h) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = events.find(h);
        return it == events.end() ? nullptr : it->second;
    }
};

}  // namespace

THandle CreateEvent(TEventReset reset, bool initialState) {
    auto& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    THandle h = table.next;
    // Skip 0, the invalid value and handles still open after wrap-around.
    while (h == 0 || h == INVALID_HANDLE_VALUE || table.events.count(h) != 0) ++h;
    table.next = h + 1;
    table.events.emplace(h, std::make_shared<TEventObject>(reset, initialState));
    return h;
}

bool SetEvent(THandle handle) {
    auto e = HandleTable::Instance().Find(handle);
    if (!e) return false;
    e->SetEvent();
    return true;
}

bool ResetEvent(THandle handle) {
    auto e = HandleTable::Instance().Find(handle);
    if (!e) return false;
    e->ResetEvent();
    return true;
}

TWaitResult WaitForSingleObject(THandle handle, std::uint32_t timeoutMs) {
    auto e = HandleTable::Instance().Find(handle);
    if (!e) return TWaitResult::wrError;
    return e->WaitFor(timeoutMs);
}

bool CloseHandle(THandle handle) {
    auto& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.events.erase(handle) != 0;
}

void Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace Platform
