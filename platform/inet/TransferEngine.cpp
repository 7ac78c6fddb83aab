// The transfer engine's rounds: take what callers asked for, admit waiting
// transfers within their server's limit, drive the sockets, hand out what
// ended, and sleep until something happens.
#include <platform/inet/TransferEngine.h>

#include <openssl/ssl.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <utility>

#include <platform/core/Exceptions.h>
#include <platform/inet/InetAbort.h>

namespace Platform {

namespace {

// @option kMaxCachedConnections = 32: connections kept open (in use or idle)
// before the oldest idle one is closed; the default (four times the handles
// added) would close idle connections between two views.
constexpr long kMaxCachedConnections = 32;
// The longest sleep when libcurl has no timer running; any caller, socket or
// timer ends it sooner.
constexpr int kIdleWaitMilliseconds = 60 * 1000;

void SetMultiOption(CURLM* multi, CURLMoption option, long value) {
    const CURLMcode code = curl_multi_setopt(multi, option, value);
    if (code != CURLM_OK) {
        throw EInetError(std::string("cannot set up the transfer engine: ") + curl_multi_strerror(code));
    }
}

}  // namespace

TTransferEngine::TTransferEngine() {
    SetMultiOption(multi_.Get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    SetMultiOption(multi_.Get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    ApplyLimitsLocked();
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        throw EInetError(std::string("cannot start the transfer engine: ") + e.what());
    }
}

TTransferEngine::~TTransferEngine() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
}

TTransferEngine& TTransferEngine::Process() {
    // Never destroyed: a loader thread may still be inside a transfer when
    // the process ends, and must find the engine there.
    static TTransferEngine* const engine = new TTransferEngine;
    return *engine;
}

void TTransferEngine::Wake() { curl_multi_wakeup(multi_.Get()); }

void TTransferEngine::Add(TTransfer& transfer) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        transfer.Stage = TTransfer::TStage::Added;
        transfer.RemoveAsked = false;
        transfer.ResumeAsked = false;
        requests_.push_back(&transfer);
    }
    Wake();
}

void TTransferEngine::Remove(TTransfer& transfer) {
    std::unique_lock<std::mutex> lock(lock_);
    if (transfer.Stage == TTransfer::TStage::Idle) return;
    // An ending transfer is the engine's only while its sink is being told.
    if (transfer.Stage != TTransfer::TStage::Ending && !transfer.RemoveAsked) {
        transfer.RemoveAsked = true;
        if (std::find(requests_.begin(), requests_.end(), &transfer) == requests_.end()) {
            requests_.push_back(&transfer);
        }
        lock.unlock();
        Wake();
        lock.lock();
    }
    detached_.wait(lock, [&transfer] { return transfer.Stage == TTransfer::TStage::Idle; });
}

void TTransferEngine::Resume(TTransfer& transfer) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (transfer.Stage != TTransfer::TStage::Running || transfer.ResumeAsked) return;
        transfer.ResumeAsked = true;
        if (std::find(requests_.begin(), requests_.end(), &transfer) == requests_.end()) {
            requests_.push_back(&transfer);
        }
    }
    Wake();
}

void TTransferEngine::SetLimits(const TTransferLimits& limits) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        limits_.StreamsPerHost = std::max(1, limits.StreamsPerHost);
        limits_.ConnectionsPerHost = std::max(1, limits.ConnectionsPerHost);
        limitsChanged_ = true;
    }
    Wake();
}

TTransferLimits TTransferEngine::Limits() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return limits_;
}

void TTransferEngine::ApplyLimitsLocked() {
    SetMultiOption(multi_.Get(), CURLMOPT_MAX_HOST_CONNECTIONS, limits_.ConnectionsPerHost);
    SetMultiOption(multi_.Get(), CURLMOPT_MAX_CONCURRENT_STREAMS, limits_.StreamsPerHost);
    limitsChanged_ = false;
}

int TTransferEngine::LimitLocked(const THost& host) const {
    switch (host.Protocol) {
    case TProtocol::Http1: return limits_.ConnectionsPerHost;
    case TProtocol::Http2: return limits_.StreamsPerHost;
    case TProtocol::Unknown: break;
    }
    // A server not yet heard from over TLS gets one transfer, until its
    // connection says what it speaks (OnConnected): the others would wait
    // for that connection anyway (PIPEWAIT), and handed to libcurl before,
    // they would not keep their order over HTTP/1.1, where libcurl's own
    // queue for a busy server's connections does not keep it.
    return 1;
}

int TTransferEngine::OnConnected(void* data, char*, char*, int, int) {
    auto* transfer = static_cast<TTransfer*>(data);
    const curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(transfer->Easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr) {
        return CURL_PREREQFUNC_OK;
    }
    // No TLS handle: a cleartext connection, HTTP/1.1 by its server's key.
    if (tls->internals == nullptr) return CURL_PREREQFUNC_OK;
    // Another TLS library than the one this is built for: the HTTP/2 share,
    // and libcurl's order should the server speak HTTP/1.1.
    TProtocol protocol = TProtocol::Http2;
    if (tls->backend == CURLSSLBACKEND_OPENSSL) {
        const unsigned char* name = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &name, &length);
        const bool h2 = length == 2 && name[0] == 'h' && name[1] == '2';
        protocol = h2 ? TProtocol::Http2 : TProtocol::Http1;
    }
    TTransferEngine& engine = *transfer->Engine;
    const std::lock_guard<std::mutex> guard(engine.lock_);
    THost& host = engine.hosts_[transfer->HostKey];
    if (host.Protocol != protocol) {
        host.Protocol = protocol;
        engine.learned_ = true;
    }
    return CURL_PREREQFUNC_OK;
}

void TTransferEngine::DetachLocked(TTransfer& transfer) {
    if (transfer.Stage == TTransfer::TStage::Running) {
        curl_multi_remove_handle(multi_.Get(), transfer.Easy);
        --hosts_[transfer.HostKey].Running;
    } else if (transfer.Stage == TTransfer::TStage::Waiting) {
        auto& waiting = hosts_[transfer.HostKey].Waiting;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), &transfer), waiting.end());
    }
    live_.erase(std::remove(live_.begin(), live_.end(), &transfer), live_.end());
}

void TTransferEngine::TakeRequestsLocked() {
    if (limitsChanged_) ApplyLimitsLocked();
    std::vector<TTransfer*> requests;
    requests.swap(requests_);
    for (TTransfer* transfer : requests) {
        if (transfer->RemoveAsked) {
            DetachLocked(*transfer);
            transfer->Stage = TTransfer::TStage::Idle;
            transfer->RemoveAsked = false;
            transfer->ResumeAsked = false;
            detached_.notify_all();
            continue;
        }
        if (transfer->Stage == TTransfer::TStage::Added) {
            THost& host = hosts_[transfer->HostKey];
            // Cleartext HTTP never multiplexes here: no upgrade is asked for.
            if (host.Protocol == TProtocol::Unknown && transfer->HostKey.rfind("http:", 0) == 0) {
                host.Protocol = TProtocol::Http1;
            }
            // After every transfer of the same order or lower: a load's cells
            // are added by several threads at once, not quite in their order.
            const auto place = std::upper_bound(
                host.Waiting.begin(), host.Waiting.end(), transfer->Order,
                [](std::int64_t order, const TTransfer* waiting) { return order < waiting->Order; });
            host.Waiting.insert(place, transfer);
            transfer->Stage = TTransfer::TStage::Waiting;
            live_.push_back(transfer);
        }
        if (transfer->ResumeAsked) {
            transfer->ResumeAsked = false;
            // May deliver held data at once, through the callbacks, which take
            // only their request's own lock.
            if (transfer->Stage == TTransfer::TStage::Running) curl_easy_pause(transfer->Easy, CURLPAUSE_CONT);
        }
    }
}

void TTransferEngine::EndLocked(TTransfer& transfer, CURLcode result, std::string failure) {
    DetachLocked(transfer);
    transfer.Stage = TTransfer::TStage::Ending;
    ended_.push_back({&transfer, result, std::move(failure)});
}

void TTransferEngine::AdmitLocked() {
    for (auto& [key, host] : hosts_) {
        while (!host.Waiting.empty() && host.Running < LimitLocked(host)) {
            TTransfer* transfer = host.Waiting.front();
            host.Waiting.pop_front();
            transfer->Engine = this;
            curl_easy_setopt(transfer->Easy, CURLOPT_PRIVATE, static_cast<void*>(transfer));
            curl_easy_setopt(transfer->Easy, CURLOPT_PREREQFUNCTION, &TTransferEngine::OnConnected);
            curl_easy_setopt(transfer->Easy, CURLOPT_PREREQDATA, static_cast<void*>(transfer));
            const CURLMcode code = curl_multi_add_handle(multi_.Get(), transfer->Easy);
            if (code != CURLM_OK) {
                transfer->Stage = TTransfer::TStage::Added;
                EndLocked(*transfer, CURLE_FAILED_INIT, curl_multi_strerror(code));
                continue;
            }
            transfer->Stage = TTransfer::TStage::Running;
            ++host.Running;
        }
    }
}

void TTransferEngine::CheckAbortsLocked() {
    std::vector<TTransfer*> aborted;
    for (TTransfer* transfer : live_) {
        if (transfer->Abort != nullptr && transfer->Abort->Aborted()) aborted.push_back(transfer);
    }
    for (TTransfer* transfer : aborted) EndLocked(*transfer, CURLE_ABORTED_BY_CALLBACK, "aborted");
}

void TTransferEngine::TellEnded() {
    // The sinks take their requests' locks: called without the engine's.
    for (const TEnded& e : ended_) e.Transfer->Sink->TransferDone(e.Result, e.Failure);
    const std::lock_guard<std::mutex> guard(lock_);
    for (const TEnded& e : ended_) {
        e.Transfer->Stage = TTransfer::TStage::Idle;
        e.Transfer->RemoveAsked = false;
        e.Transfer->ResumeAsked = false;
        requests_.erase(std::remove(requests_.begin(), requests_.end(), e.Transfer), requests_.end());
    }
    ended_.clear();
    detached_.notify_all();
}

void TTransferEngine::Run() {
    pthread_setname_np(pthread_self(), "velk-inet");
    for (;;) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
            TakeRequestsLocked();
            CheckAbortsLocked();
            AdmitLocked();
        }
        if (!ended_.empty()) TellEnded();

        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi_.Get(), &running);
        std::vector<std::pair<TTransfer*, CURLcode>> finished;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.Get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            finished.emplace_back(static_cast<TTransfer*>(owner), message->data.result);
        }
        {
            const std::lock_guard<std::mutex> guard(lock_);
            for (auto& [transfer, result] : finished) {
                THost& host = hosts_[transfer->HostKey];
                if (result == CURLE_OK) {
                    long version = 0;
                    curl_easy_getinfo(transfer->Easy, CURLINFO_HTTP_VERSION, &version);
                    host.Protocol = version == CURL_HTTP_VERSION_2_0 ? TProtocol::Http2 : TProtocol::Http1;
                } else if (host.Protocol == TProtocol::Unknown) {
                    // No connection said what the server speaks (it may not
                    // answer at all): the others go five at a time, not one
                    // after another, until one does.
                    host.Protocol = TProtocol::Http1;
                }
                EndLocked(*transfer, result, {});
            }
            if (performed != CURLM_OK) {
                // The driver itself failed: nothing running can go on.
                for (TTransfer* transfer : std::vector<TTransfer*>(live_)) {
                    if (transfer->Stage == TTransfer::TStage::Running) {
                        EndLocked(*transfer, CURLE_FAILED_INIT, curl_multi_strerror(performed));
                    }
                }
            }
        }
        if (!ended_.empty()) {
            TellEnded();
            // What ended made room: admit before sleeping.
            continue;
        }
        if (std::exchange(learned_, false)) continue;
        curl_multi_poll(multi_.Get(), nullptr, 0, kIdleWaitMilliseconds, nullptr);
    }
}

}  // namespace Platform
