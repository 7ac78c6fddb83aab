// Threads and the main thread's synchronisation queue.
#include <platform/core/Thread.h>

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <system_error>

#include <platform/core/Exceptions.h>

namespace Platform {

namespace {


// One call handed to the main thread. A Synchronize request lives on the
// caller's stack until done; a queued one is owned by the queue and freed
// once it has run.
struct SyncRequest {
    const std::function<void()>* method = nullptr;
    bool done = false;
    std::exception_ptr error;
    // Queued calls only: the call itself and whom it belongs to.
    std::function<void()> owned;
    const void* owner = nullptr;
    bool queued = false;
};

// The queue of calls for the main thread. Thread ends are announced on the
// same condition, so the main thread's WaitFor wakes for either.
struct SyncQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable finished;
    std::deque<SyncRequest*> pending;

    static SyncQueue& Instance() {
        static SyncQueue queue;
        return queue;
    }

    // Caller holds the queue's lock; it is released while a call runs. The
    // first exception of a queued call is raised again once the queue is
    // empty, so an event loop sees what an event handler raised.
    // WaitFor passes raise = false: a thread being freed in a destructor must
    // not throw there, so the error of a queued call is dropped.
    bool RunPending(std::unique_lock<std::mutex>& lock, bool raise) {
        bool ran = false;
        std::exception_ptr queuedError;
        while (!pending.empty()) {
            SyncRequest* r = pending.front();
            pending.pop_front();
            lock.unlock();
            try {
                if (r->queued) {
                    r->owned();
                } else {
                    (*r->method)();
                }
            } catch (...) {
                r->error = std::current_exception();
            }
            if (r->queued) {
                if (r->error && !queuedError) queuedError = r->error;
                delete r;
                lock.lock();
            } else {
                lock.lock();
                r->done = true;
                finished.notify_all();
            }
            ran = true;
        }
        if (queuedError && raise) {
            lock.unlock();
            std::rethrow_exception(queuedError);
        }
        return ran;
    }

};

// The event loop's wake-up, called after the queue's lock is released: it may
// write to a display server, and the queue must not wait for that. Each
// function installed has its own count of running calls, so replacing it
// waits only for the calls of the one replaced, never for those of its
// successor that keep coming under load.
struct WakeupSlot {
    struct Installed {
        std::function<void()> call;
        int running = 0;
    };

    std::mutex mutex;
    std::condition_variable idle;
    std::shared_ptr<Installed> current;

    static WakeupSlot& Instance() {
        static WakeupSlot slot;
        return slot;
    }

    // Caller does not hold the queue's lock, and has made its call visible in
    // the queue before: the loop woken then finds it.
    void Wake() {
        std::shared_ptr<Installed> fn;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!current) return;
            fn = current;
            ++fn->running;
        }
        struct Done {
            WakeupSlot& slot;
            Installed& fn;
            ~Done() {
                std::lock_guard<std::mutex> lock(slot.mutex);
                if (--fn.running == 0) slot.idle.notify_all();
            }
        } done{*this, *fn};
        fn->call();
    }

    // Once this returns, no call of the function replaced is running (an
    // event loop may tear down what its wake-up uses right after).
    void Replace(std::function<void()> wake) {
        std::unique_lock<std::mutex> lock(mutex);
        std::shared_ptr<Installed> old = std::move(current);
        if (wake) {
            current = std::make_shared<Installed>();
            current->call = std::move(wake);
        }
        if (old) idle.wait(lock, [&] { return old->running == 0; });
    }
};

}  // namespace

bool IsMainThread() {
    // The process's first thread, not the one that loaded the library: a
    // QML engine loads its plugins (and so this library) on a thread of its
    // own, while the user interface stays on the first one.
    thread_local const bool isMain = ::gettid() == ::getpid();
    return isMain;
}

TThread::TThread(std::string name) : name_(std::move(name)) {}

TThread::~TThread() {
    // Normally TThreadFree has waited already; this is the last resort for a
    // thread object destroyed directly, and it must not leave a joinable thread.
    Terminate();
    WaitFor();
}

void TThread::Start() {
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (started_) throw EThreadError("cannot start thread '" + name_ + "': it was started already");
    try {
        thread_ = std::thread([this] { Body(); });
    } catch (const std::system_error& e) {
        throw EThreadError("cannot create thread '" + name_ + "': " + e.what());
    }
    started_ = true;
}

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

void TThread::Body() {
    if (!name_.empty()) {
        const std::string shortName = name_.substr(0, 15);
        pthread_setname_np(pthread_self(), shortName.c_str());
    }
    try {
        Execute();
    } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex_);
        fatal_ = std::current_exception();
    }
    auto& q = SyncQueue::Instance();
    std::lock_guard<std::mutex> lock(q.mutex);
    finished_.store(true, std::memory_order_release);
    q.changed.notify_all();
}

void TThread::WaitFor() {
    std::lock_guard<std::mutex> joinLock(joinMutex_);
    if (!started_) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        throw EThreadError("thread '" + name_ + "' cannot wait for itself");
    }
    auto& q = SyncQueue::Instance();
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        if (IsMainThread()) {
            while (!Finished()) {
                if (!q.RunPending(lock, false)) {
                    q.changed.wait(lock, [&] { return Finished() || !q.pending.empty(); });
                }
            }
        } else {
            q.changed.wait(lock, [&] { return Finished(); });
        }
    }
    if (thread_.joinable()) thread_.join();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return fatal_;
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    SyncRequest request;
    request.method = &method;
    auto& q = SyncQueue::Instance();
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        q.pending.push_back(&request);
        q.changed.notify_all();
        lock.unlock();
        WakeupSlot::Instance().Wake();
        lock.lock();
        q.finished.wait(lock, [&] { return request.done; });
    }
    if (request.error) std::rethrow_exception(request.error);
}

void QueueOnMainThread(const void* owner, std::function<void()> method) {
    auto request = std::make_unique<SyncRequest>();
    request->owned = std::move(method);
    request->owner = owner;
    request->queued = true;
    auto& q = SyncQueue::Instance();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.pending.push_back(request.release());
        q.changed.notify_all();
    }
    WakeupSlot::Instance().Wake();
}

void RemoveQueued(const void* owner) {
    auto& q = SyncQueue::Instance();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (auto it = q.pending.begin(); it != q.pending.end();) {
        if ((*it)->queued && (*it)->owner == owner) {
            delete *it;
            it = q.pending.erase(it);
        } else {
            ++it;
        }
    }
}

void SetMainThreadWakeup(std::function<void()> wake) { WakeupSlot::Instance().Replace(std::move(wake)); }

bool HasQueuedForMainThread() {
    auto& q = SyncQueue::Instance();
    std::lock_guard<std::mutex> lock(q.mutex);
    return !q.pending.empty();
}

void TThreadFree::operator()(TThread* thread) const {
    if (thread == nullptr) return;
    thread->Terminate();
    thread->WaitFor();
    delete thread;
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) throw EThreadError("CheckSynchronize must be called on the main thread");
    auto& q = SyncQueue::Instance();
    std::unique_lock<std::mutex> lock(q.mutex);
    if (q.pending.empty() && timeoutMs > 0) {
        q.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !q.pending.empty(); });
    }
    return q.RunPending(lock, true);
}

}  // namespace Platform
