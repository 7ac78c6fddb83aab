// Threads: start modes, stop requests, Synchronize and the main thread's
// WaitFor serving it, kept exceptions.
#include <platform/core/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <platform/core/Event.h>
#include <platform/core/Exceptions.h>

namespace {

using Platform::TThreadStartMode;

// Loops until Terminated() turns true and raises passes once per turn, so a test can see from
// passes that Execute has begun. Nothing else ends the loop.
class Counter : public Platform::TThread {
public:
    Counter() : TThread("test-counter") {}
    std::atomic<int> passes{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            ++passes;
            Platform::Sleep(1);
        }
    }
};

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterStart) {
    auto t = Platform::CreateThread<Counter>(TThreadStartMode::Suspended);
    // Gives a thread that was wrongly started the time to raise passes; without the pause the zero
    // below would prove little.
    Platform::Sleep(20);
    EXPECT_EQ(t->passes.load(), 0);
    EXPECT_FALSE(t->Started());
    t->Start();
    while (t->passes.load() == 0) Platform::Sleep(1);
    // passes is above zero, so Execute is known to be running and a second Start has to be
    // refused.
    EXPECT_THROW(t->Start(), Platform::EThreadError);
    // Has to come before WaitFor: Counter leaves its loop only on a stop request, so waiting first
    // would never return.
    t->Terminate();
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
}

TEST(ThreadTest, FreeingAThreadStopsAndJoinsIt) {
    auto t = Platform::CreateThread<Counter>(TThreadStartMode::Running);
    while (t->passes.load() == 0) Platform::Sleep(1);
    t.reset();  // must return: terminate, then wait
    SUCCEED();
}

// Each Synchronize blocks this thread until the main thread has run the call, so it moves on only
// while the test is inside CheckSynchronize or WaitFor. In the loop ranOnMain goes up only if the
// call really is on the main thread.
class Synchroniser : public Platform::TThread {
public:
    std::atomic<int> ranOnMain{0};
    std::atomic<bool> syncError{false};

protected:
    void Execute() override {
        while (!Terminated()) {
            Synchronize([this] {
                if (Platform::IsMainThread()) ++ranOnMain;
            });
        }
        // One more call after the stop request: WaitFor on the main thread
        // must serve it or the two threads wait for each other.
        Synchronize([this] { ++ranOnMain; });
        // The lambda throws on the main thread, but the exception has to come out of Synchronize
        // here, in the worker, with its type kept. Only then is syncError set.
        try {
            Synchronize([] { throw std::runtime_error("inside"); });
        } catch (const std::runtime_error&) {
            syncError = true;
        }
    }
};

TEST(ThreadTest, SynchronizeRunsOnTheMainThreadAndWaitForServesIt) {
    auto t = Platform::CreateThread<Synchroniser>(TThreadStartMode::Running);
    while (t->ranOnMain.load() < 3) Platform::CheckSynchronize(10);
    t->Terminate();
    // From here on the test no longer calls CheckSynchronize, so WaitFor itself must run whatever
    // the worker still hands over: perhaps one more loop call, then the two calls after the loop.
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    // Three loop calls were counted before Terminate and the call after the loop adds one, so 3 +
    // 1 = 4 is the least. The worker may fit in another loop call before it sees the request,
    // hence no exact count.
    EXPECT_GE(t->ranOnMain.load(), 4);
    EXPECT_TRUE(t->syncError.load()) << "an exception of the synchronised call reaches the caller";
    EXPECT_FALSE(Platform::CheckSynchronize(0));
}

class Thrower : public Platform::TThread {
protected:
    void Execute() override { throw Platform::ERangeError("boom"); }
};

TEST(ThreadTest, ExceptionEscapingExecuteIsKept) {
    auto t = Platform::CreateThread<Thrower>(TThreadStartMode::Running);
    t->WaitFor();
    // ASSERT ends the test here when nothing was kept, because std::rethrow_exception must not be
    // given a null pointer.
    ASSERT_TRUE(t->FatalException());
    EXPECT_THROW(std::rethrow_exception(t->FatalException()), Platform::ERangeError);
}

TEST(ThreadTest, CheckSynchronizeBelongsToTheMainThread) {
    std::atomic<bool> raised{false};
    std::thread other([&] {
        try {
            Platform::CheckSynchronize(0);
        } catch (const Platform::EThreadError&) {
            // Caught inside the thread function, since an exception that leaves a std::thread ends
            // the process through std::terminate.
            raised = true;
        }
    });
    other.join();
    EXPECT_TRUE(raised.load());
}

TEST(ThreadTest, QueuedCallsRunInOrderOnTheMainThreadAndWakeTheLoop) {
    std::atomic<int> wakes{0};
    Platform::SetMainThreadWakeup([&] { ++wakes; });
    std::vector<int> order;
    // Only the addresses of these two matter: they are the owner keys by which RemoveQueued picks
    // the calls to drop.
    const int owner = 0;
    const int other = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            // i is captured by value because the call runs long after the loop has moved on. order
            // is touched only by calls on the main thread and needs no lock.
            Platform::QueueOnMainThread(&owner, [&order, i] {
                EXPECT_TRUE(Platform::IsMainThread());
                order.push_back(i);
            });
        }
        Platform::QueueOnMainThread(&other, [&order] { order.push_back(99); });
    });
    worker.join();
    // The lambda refers to the local wakes, so it is taken out before the test returns; a call
    // queued by a later test would otherwise reach a dead variable.
    Platform::SetMainThreadWakeup({});
    EXPECT_EQ(wakes.load(), 4) << "each queued call wakes the loop once";
    EXPECT_TRUE(order.empty()) << "queuing returns before the call runs";
    EXPECT_TRUE(Platform::HasQueuedForMainThread());
    // A removed owner's calls never run; the others do, in order.
    Platform::RemoveQueued(&other);
    EXPECT_TRUE(Platform::CheckSynchronize(0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(Platform::HasQueuedForMainThread());
}

TEST(ThreadTest, AQueuedCallsExceptionReachesTheLoopAfterTheOthersRan) {
    int ran = 0;
    Platform::QueueOnMainThread(nullptr, [] { throw Platform::ERangeError("from a handler"); });
    Platform::QueueOnMainThread(nullptr, [&ran] { ++ran; });
    EXPECT_THROW(Platform::CheckSynchronize(0), Platform::ERangeError);
    EXPECT_EQ(ran, 1);
    // Both calls left the queue in the pass that threw, so a second pass finds nothing to run and
    // does not raise the error again.
    EXPECT_FALSE(Platform::CheckSynchronize(0));
}

// An event loop as the viewers run one: it sleeps until a wake-up and then
// runs what is queued, never polling. A wake-up that came before its call
// was in the queue would leave that call waiting with the loop asleep.
class WakeTokens {
public:
    // The count is raised under the lock, so a token posted while nobody waits is not lost: the
    // next Take finds posted_ above zero and returns without sleeping.
    void Post() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++posted_;
        changed_.notify_all();
    }
    // Takes every token posted; false when none came within ms.
    bool Take(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return posted_ > 0; })) {
            return false;
        }
        // Three posts may be taken by a single Take, so the caller has to serve the whole queue
        // afterwards and not one call per token.
        posted_ = 0;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int posted_ = 0;
};

class Caller : public Platform::TThread {
public:
    Caller(int calls, int& ran) : TThread("test-caller"), calls_(calls), ran_(ran) {}

protected:
    void Execute() override {
        // Terminated() is not looked at, so a stop request does not cut the calls short and the
        // total stays exact. The lambda runs on the main thread, which is why a plain int behind
        // ran_ is enough.
        for (int i = 0; i < calls_; ++i) Synchronize([this] { ++ran_; });
    }

private:
    int calls_;
    int& ran_;
};

TEST(ThreadTest, ALoopThatSleepsUntilWokenServesEveryCallOfManyThreads) {
    constexpr int kQueuers = 6;
    constexpr int kCallers = 2;
    constexpr int kCalls = 400;
    WakeTokens tokens;
    std::atomic<int> wakes{0};
    Platform::SetMainThreadWakeup([&] {
        ++wakes;
        tokens.Post();
    });
    int ran = 0;  // main thread only
    std::vector<std::thread> queuers;
    for (int t = 0; t < kQueuers; ++t) {
        queuers.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) Platform::QueueOnMainThread(&tokens, [&ran] { ++ran; });
        });
    }
    std::vector<Platform::TThreadPtr<Caller>> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.push_back(Platform::CreateThread<Caller>(TThreadStartMode::Running, kCalls, ran));
    }
    // (6 + 2) * 400 = 3200 calls, each of which raises ran by one.
    const int total = (kQueuers + kCallers) * kCalls;
    bool lost = false;
    while (ran < total) {
        // The tokens are taken before the queue is served. A call queued during the pass posts a
        // new token, so the next turn picks it up.
        if (tokens.Take(5000)) {
            Platform::CheckSynchronize(0);
        } else if (Platform::HasQueuedForMainThread() && !tokens.Take(1000)) {
            lost = true;
            break;
        }
    }
    EXPECT_FALSE(lost) << "a call waited in the queue with no wake-up after it; " << ran << " of "
                       << total << " ran";
    Platform::SetMainThreadWakeup({});
    for (auto& q : queuers) q.join();
    for (auto& c : callers) {
        c->Terminate();
        c->WaitFor();  // serves what is left when a wake-up was lost
    }
    while (Platform::CheckSynchronize(0)) {
    }
    EXPECT_EQ(ran, total);
    EXPECT_EQ(wakes.load(), total) << "each call wakes the loop once";
}

TEST(ThreadTest, ReplacingTheWakeupWaitsForItsRunningCallWhileTheQueueStaysFree) {
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    std::atomic<bool> entered{false};
    std::atomic<bool> exited{false};
    // Only its first call is held up.
    Platform::SetMainThreadWakeup([&] {
        if (entered.exchange(true)) return;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [&] { return open; });
        // Set only after the gate has opened, so the replacer can tell from it whether the old
        // call was over when SetMainThreadWakeup returned.
        exited = true;
    });
    const auto openGate = [&] {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    };
    bool ranOnMain = false;
    std::thread queuer([&] { Platform::QueueOnMainThread(nullptr, [&] { ranOnMain = true; }); });
    while (!entered) Platform::Sleep(1);

    // The wake-up is held up (a slow display server): the queue must not be.
    auto looked = std::async(std::launch::async, [] { return Platform::HasQueuedForMainThread(); });
    // The query runs on another thread with a time limit, so a lock held during the wake-up gives
    // a failed check instead of a hung main thread.
    const bool queueFree = looked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(queueFree) << "the queue's lock is held while the wake-up runs";
    // With the queue blocked, get and CheckSynchronize would wait while the gate is still closed,
    // so they are skipped and the test goes on to open it.
    if (queueFree) {
        EXPECT_TRUE(looked.get()) << "the call is in the queue before its wake-up";
        EXPECT_TRUE(Platform::CheckSynchronize(0));
        EXPECT_TRUE(ranOnMain);
    }

    std::atomic<bool> returned{false};
    std::atomic<bool> oldDoneAtReturn{false};
    std::atomic<int> newWakes{0};
    std::atomic<bool> newSawItsCall{false};
    std::thread replacer([&] {
        Platform::SetMainThreadWakeup([&] {
            newSawItsCall = Platform::HasQueuedForMainThread();
            ++newWakes;
        });
        oldDoneAtReturn = exited.load();
        returned = true;
    });
    // Once the new function is in, calls queued meanwhile wake through it
    // without waiting for the old one to end. Each call is removed before
    // the next, so the new function sees only its own.
    if (queueFree) {
        const int owner = 0;
        std::thread later([&] {
            // The replacer may not have put its function in yet; early calls then go to the old
            // one, which returns at once because entered is set. The loop tries up to 5000 times,
            // a millisecond or more apart, and stops at the first call that reaches the new
            // function, hence the count of exactly one below.
            for (int i = 0; i < 5000 && newWakes == 0; ++i) {
                Platform::QueueOnMainThread(&owner, [] {});
                if (newWakes == 0) Platform::RemoveQueued(&owner);
                Platform::Sleep(1);
            }
        });
        later.join();
        EXPECT_EQ(newWakes.load(), 1);
        EXPECT_TRUE(newSawItsCall.load()) << "the wake-up came before its call was in the queue";
    }
    Platform::Sleep(30);
    EXPECT_FALSE(returned.load()) << "replacing returned while the old wake-up still ran";
    // Must precede the joins: the queuer is stuck in the old function and the replacer waits for
    // that function to end.
    openGate();
    queuer.join();
    replacer.join();
    EXPECT_TRUE(oldDoneAtReturn.load()) << "the replaced wake-up was still running";
    Platform::SetMainThreadWakeup({});
    // Drops the future of std::async, which waits for a task still running. If the query was
    // blocked, it can finish only now that the gate is open.
    looked = {};
    while (Platform::CheckSynchronize(0)) {
    }
}

TEST(ThreadTest, AReplacedWakeupNeverRunsAgainWhileManyThreadsQueue) {
    constexpr int kQueuers = 4;
    constexpr int kGenerations = 200;
    struct Generation {
        std::atomic<int> running{0};
        std::atomic<bool> replaced{false};
    };
    // Atomics cannot be moved, so each Generation sits behind a pointer. All of them live to the
    // end of the test, so a late call still finds its own and is counted.
    std::vector<std::unique_ptr<Generation>> generations;
    for (int g = 0; g < kGenerations; ++g) generations.push_back(std::make_unique<Generation>());
    std::atomic<int> wakes{0};
    std::atomic<int> lateCalls{0};
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    const auto install = [&](int g) {
        Generation* gen = generations[size_t(g)].get();
        Platform::SetMainThreadWakeup([gen, &wakes, &lateCalls] {
            ++gen->running;
            if (gen->replaced) ++lateCalls;
            // Stretches the time between entry and exit, which makes it likelier that a
            // replacement falls into a running call.
            std::this_thread::yield();
            ++wakes;
            --gen->running;
        });
    };
    install(0);
    std::vector<std::thread> queuers;
    for (int t = 0; t < kQueuers; ++t) {
        queuers.emplace_back([&] {
            while (!stop) {
                Platform::QueueOnMainThread(&queued, [] {});
                ++queued;
            }
        });
    }
    int stillRunning = 0;
    for (int g = 1; g < kGenerations; ++g) {
        install(g);
        Generation& old = *generations[size_t(g - 1)];
        // install(g) has returned, so no call of the previous function may be in progress.
        // replaced is set only after this look; a call that begins later sees it and counts as
        // late.
        if (old.running != 0) ++stillRunning;
        old.replaced = true;
        Platform::CheckSynchronize(0);
    }
    stop = true;
    // The queuers end before the wake-up is removed; otherwise calls would be queued with no
    // function to count them, and queued would exceed wakes.
    for (auto& q : queuers) q.join();
    Platform::SetMainThreadWakeup({});
    while (Platform::CheckSynchronize(0)) {
    }
    EXPECT_EQ(stillRunning, 0) << "a wake-up was running after its replacement returned";
    EXPECT_EQ(lateCalls.load(), 0) << "a replaced wake-up was called";
    EXPECT_EQ(wakes.load(), queued.load()) << "every call woke the loop once, across replacements";
}

}  // namespace
