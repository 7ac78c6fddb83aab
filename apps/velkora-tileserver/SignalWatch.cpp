// The signal watch on sigwait.
#include "SignalWatch.h"

#include <pthread.h>
#include <signal.h>

namespace TileServer {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

TSignalWatch::TSignalWatch(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set] {
        int signal = 0;
        sigwait(&set, &signal);
        if (!closing_) onSignal_();
    });
}

TSignalWatch::~TSignalWatch() {
    closing_ = true;
    // Wakes sigwait when no signal has come; harmless when one has.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace TileServer
