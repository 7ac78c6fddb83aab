// Move-only owners of libcurl handles and the library's process-wide set-up.
#pragma once

#include <curl/curl.h>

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
