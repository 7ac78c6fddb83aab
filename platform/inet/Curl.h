// Move-only owners of libcurl handles and the library's process-wide set-up.
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <utility>

namespace Platform {

// Sets libcurl up once per process, before the first handle; raises
// EInetError when the library cannot start. Safe to call from any thread.
void CurlGlobalInit();

// An easy handle: one transfer's options and state.
class TCurlEasy {
public:
    // Raises EInetError when libcurl cannot make a handle.
    TCurlEasy();
    ~TCurlEasy();
    TCurlEasy(TCurlEasy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    TCurlEasy& operator=(TCurlEasy&& other) noexcept;
    TCurlEasy(const TCurlEasy&) = delete;
    TCurlEasy& operator=(const TCurlEasy&) = delete;

    CURL* Get() const { return handle_; }

private:
    CURL* handle_ = nullptr;
};

// A multi handle: drives easy handles without blocking on any one of them.
class TCurlMulti {
public:
    // Raises EInetError when libcurl cannot make a handle.
    TCurlMulti();
    ~TCurlMulti();
    TCurlMulti(TCurlMulti&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    TCurlMulti& operator=(TCurlMulti&& other) noexcept;
    TCurlMulti(const TCurlMulti&) = delete;
    TCurlMulti& operator=(const TCurlMulti&) = delete;

    CURLM* Get() const { return handle_; }

private:
    CURLM* handle_ = nullptr;
};

// A share handle: DNS answers and TLS sessions that every easy handle given
// it uses, from any thread, under the locks libcurl asks
// for (one mutex per kind of shared data). Neither copied nor moved: libcurl
// keeps a pointer to it for the lock calls.
class TCurlShare {
public:
    // Raises EInetError when libcurl cannot make or set up the handle.
    TCurlShare();
    // Every easy handle using the share must be gone by then.
    ~TCurlShare();
    TCurlShare(const TCurlShare&) = delete;
    TCurlShare& operator=(const TCurlShare&) = delete;

    CURLSH* Get() const { return handle_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void Unlock(CURL*, curl_lock_data data, void* user);

    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    CURLSH* handle_ = nullptr;
};

// The share of every request of this process; made on first use, from any
// thread, and kept until the process ends.
TCurlShare& ProcessCurlShare();

// A list of header lines as libcurl takes it.
class TCurlSlist {
public:
    TCurlSlist() = default;
    ~TCurlSlist();
    TCurlSlist(TCurlSlist&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    TCurlSlist& operator=(TCurlSlist&& other) noexcept;
    TCurlSlist(const TCurlSlist&) = delete;
    TCurlSlist& operator=(const TCurlSlist&) = delete;

    // Appends a copy of the line; raises EInetError when out of memory.
    void Append(const char* line);
    curl_slist* Get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace Platform
