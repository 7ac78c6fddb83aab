// The main-thread queue served from Qt's event loop, woken when a call is
// queued, never by polling.
#include "MainThreadPump.h"

#include <atomic>
#include <exception>
#include <mutex>

#include <QObject>
#include <QtGlobal>

#include <platform/core/Thread.h>

namespace Velkora::MainThreadPump {

namespace {

// The platform's wake-up runs on whatever thread queued a call, possibly
// just after it was removed, so it reaches the pump only through this
// guarded pointer and posts a queued call (safe from any thread; Qt drops
// it if the pump goes). One post is outstanding at a time: a burst of tiles
// is one drain.
struct TPumpLink {
    std::mutex Lock;
    QObject* Receiver = nullptr;
    std::atomic<bool> Posted{false};
};

TPumpLink& Link() {
    // Outlives every thread that may still hold the wake-up.
    static TPumpLink* link = new TPumpLink;
    return *link;
}

void Drain() {
    Link().Posted.store(false, std::memory_order_release);
    try {
        Platform::CheckSynchronize(0);
    } catch (const std::exception& e) {
        // A queued call that failed must not take Qt's event loop down.
        qWarning("velkora-qt: a call queued for the main thread failed: %s", e.what());
    }
}

void Post() {
    TPumpLink& link = Link();
    if (link.Posted.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard<std::mutex> lock(link.Lock);
    if (link.Receiver == nullptr) {
        link.Posted.store(false, std::memory_order_release);
        return;
    }
    QMetaObject::invokeMethod(link.Receiver, &Drain, Qt::QueuedConnection);
}

int gUsers = 0;

}  // namespace

void Attach() {
    if (gUsers++ > 0) return;
    auto* receiver = new QObject;
    {
        std::lock_guard<std::mutex> lock(Link().Lock);
        Link().Receiver = receiver;
    }
    Platform::SetMainThreadWakeup(&Post);
    // Calls queued before the wake-up was there.
    if (Platform::HasQueuedForMainThread()) Post();
}

void Detach() {
    if (--gUsers > 0) return;
    Platform::SetMainThreadWakeup({});
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(Link().Lock);
        receiver = Link().Receiver;
        Link().Receiver = nullptr;
    }
    delete receiver;
    Link().Posted.store(false, std::memory_order_release);
}

}  // namespace Velkora::MainThreadPump
