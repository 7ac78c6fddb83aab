// The transfer engine: one libcurl multi handle, driven by a thread of its
// own, that carries every transfer of the process.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <platform/inet/Curl.h>

namespace Platform {

class TInetAbort;

// How much the engine asks of one server at a time.
struct TTransferLimits {
    // @option StreamsPerHost = 100: transfers in flight on a server that
    // speaks HTTP/2, all on one connection. 100 is the least a server is
    // advised to allow at once, so common servers and CDNs take it without
    // a refused stream, and it covers every cell of a 1920×1080 view with
    // its margin (about 90) in one round trip. A server announcing a lower
    // limit gets no more streams than that on a connection; libcurl puts
    // the rest on further connections, at most ConnectionsPerHost.
    int StreamsPerHost = 100;
    // @option ConnectionsPerHost = 5: connections to a server that speaks
    // HTTP/1.1, each carrying one transfer at a time and kept for the next.
    int ConnectionsPerHost = 5;
};

// What the engine reports of a transfer, on the engine's thread.
class TTransferSink {
public:
    // The transfer has ended: result is libcurl's, failure is empty unless
    // the engine itself ended it ("aborted", or the driver's own error).
    // Called once per Add, unless Remove came first; the transfer is no
    // longer the engine's by then, but Remove must still be called.
    virtual void TransferDone(CURLcode result, const std::string& failure) = 0;

protected:
    ~TTransferSink() = default;
};

// Every transfer of the process goes through TTransferEngine::Process(), so
// that transfers to one server share its connections: over HTTP/2 all of
// them on one connection (ALPN decides, over TLS only), over HTTP/1.1 at
// most ConnectionsPerHost, reused. Transfers wait for their turn per server,
// by their Order. The engine's thread (velk-inet) sleeps
// in the sockets' wait until a socket, a timer or a caller wakes it.
class TTransferEngine {
public:
    // One transfer's place in the engine. Owned by the caller, who fills
    // Easy, Sink, Abort and HostKey before Add and keeps it until Remove
    // has returned.
    struct TTransfer {
        CURL* Easy = nullptr;
        TTransferSink* Sink = nullptr;
        // Watched by the engine: once aborted, the transfer is removed and
        // its sink told "aborted".
        TInetAbort* Abort = nullptr;
        // Transfers with the same key share the per-server limits: the
        // scheme, host and port, and the proxy they go through.
        std::string HostKey;
        // Of the transfers waiting for their server, the lowest order starts
        // first; equal orders in the order they were added.
        std::int64_t Order = 0;

    private:
        friend class TTransferEngine;
        enum class TStage { Idle, Added, Waiting, Running, Ending };
        TStage Stage = TStage::Idle;
        TTransferEngine* Engine = nullptr;
        bool RemoveAsked = false;
        bool ResumeAsked = false;
    };

    // Raises EInetError when libcurl cannot make the driver or the thread
    // cannot start.
    TTransferEngine();
    // Stops and joins the thread. Every transfer must have been removed.
    ~TTransferEngine();
    TTransferEngine(const TTransferEngine&) = delete;
    TTransferEngine& operator=(const TTransferEngine&) = delete;

    // The engine of every request of the process, made on first use and
    // kept until the process ends: a loader may be inside a transfer then.
    static TTransferEngine& Process();

    // Hands the transfer to the engine; from any thread. From now on the
    // easy handle's callbacks run on the engine's thread, until Remove.
    void Add(TTransfer& transfer);
    // Takes the transfer back: once this returns, none of its callbacks
    // runs and the engine holds nothing of it. Its connection is closed
    // only if its transfer was mid-way on HTTP/1.1; an HTTP/2 stream is
    // reset and the connection goes on. Any thread but the engine's; does
    // nothing for a transfer not added.
    void Remove(TTransfer& transfer);
    // Lets a transfer paused by its write callback go on.
    void Resume(TTransfer& transfer);

    // Limits for what starts from now on; thread-safe.
    void SetLimits(const TTransferLimits& limits);
    TTransferLimits Limits() const;

    // The driver that aborts wake; only for TInetAbort.
    CURLM* Driver() const { return multi_.Get(); }

private:
    enum class TProtocol { Unknown, Http1, Http2 };
    struct THost {
        TProtocol Protocol = TProtocol::Unknown;
        int Running = 0;
        std::deque<TTransfer*> Waiting;
    };

    void Run();
    // Caller holds lock_.
    void TakeRequestsLocked();
    void AdmitLocked();
    void CheckAbortsLocked();
    void DetachLocked(TTransfer& transfer);
    // Takes the transfer off the engine; its sink is told in TellEnded.
    void EndLocked(TTransfer& transfer, CURLcode result, std::string failure);
    // Engine thread, without the lock: tells the sinks, then frees the
    // transfers for their owners' Remove.
    void TellEnded();
    int LimitLocked(const THost& host) const;
    // libcurl's call once a transfer's connection is made, before its
    // request goes out; engine thread.
    static int OnConnected(void* transfer, char*, char*, int, int);
    void ApplyLimitsLocked();
    void Wake();

    TCurlMulti multi_;
    mutable std::mutex lock_;
    std::condition_variable detached_;
    bool stopping_ = false;
    bool limitsChanged_ = false;
    TTransferLimits limits_;
    std::vector<TTransfer*> requests_;
    std::vector<TTransfer*> live_;
    std::unordered_map<std::string, THost> hosts_;
    struct TEnded {
        TTransfer* Transfer;
        CURLcode Result;
        std::string Failure;
    };
    // Engine thread only.
    std::vector<TEnded> ended_;
    // A server's protocol was learned in the last round: admit before
    // sleeping.
    bool learned_ = false;
    std::thread thread_;
};

}  // namespace Platform
