// Move-only owners of libcurl handles and the library's process-wide set-up.
#include <platform/inet/Curl.h>

#include <mutex>
#include <string>

#include <platform/core/Exceptions.h>

namespace Platform {

void CurlGlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_ALL); });
    if (result != CURLE_OK) {
        throw EInetError(std::string("cannot start the Internet client: ") +
                         curl_easy_strerror(result));
    }
}

TCurlEasy::TCurlEasy() {
    CurlGlobalInit();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) throw EInetError("cannot create an Internet request handle");
}

TCurlEasy::~TCurlEasy() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

TCurlEasy& TCurlEasy::operator=(TCurlEasy&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

TCurlMulti::TCurlMulti() {
    CurlGlobalInit();
    handle_ = curl_multi_init();
    if (handle_ == nullptr) throw EInetError("cannot create an Internet transfer driver");
}

TCurlMulti::~TCurlMulti() {
    if (handle_ != nullptr) curl_multi_cleanup(handle_);
}

TCurlMulti& TCurlMulti::operator=(TCurlMulti&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) curl_multi_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

TCurlShare::TCurlShare() {
    CurlGlobalInit();
    handle_ = curl_share_init();
    if (handle_ == nullptr) throw EInetError("cannot create the Internet connection cache");
    const auto set = [this](CURLSHoption option, auto value) {
        const CURLSHcode code = curl_share_setopt(handle_, option, value);
        if (code != CURLSHE_OK) {
            curl_share_cleanup(handle_);
            handle_ = nullptr;
            throw EInetError(std::string("cannot set up the Internet connection cache: ") +
                             curl_share_strerror(code));
        }
    };
    set(CURLSHOPT_LOCKFUNC, &TCurlShare::Lock);
    set(CURLSHOPT_UNLOCKFUNC, &TCurlShare::Unlock);
    set(CURLSHOPT_USERDATA, static_cast<void*>(this));
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TCurlShare::~TCurlShare() {
    // Refused (CURLSHE_IN_USE) only while an easy handle still uses it; the
    // handle is then left to the process's end rather than freed under it.
    if (handle_ != nullptr) curl_share_cleanup(handle_);
}

void TCurlShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Shared and single access both take the one mutex: the sections are
    // short, and a reader-writer lock would buy nothing measurable here.
    static_cast<TCurlShare*>(user)->locks_.at(static_cast<std::size_t>(data)).lock();
}

void TCurlShare::Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<TCurlShare*>(user)->locks_.at(static_cast<std::size_t>(data)).unlock();
}

TCurlShare& ProcessCurlShare() {
    // Process-wide, on purpose: a DNS answer or a TLS session is worth
    // having only if the next request finds it, and every tile request is a
    // fresh easy handle. (Connections are kept by the transfer engine's own
    // multi handle, which every request goes through.) A function-local
    // static is made once, thread-safely, on first use. It is never
    // destroyed: a loader thread may still be inside a transfer while the
    // process ends, and must not find the share's locks gone.
    static TCurlShare* const share = new TCurlShare;
    return *share;
}

TCurlSlist::~TCurlSlist() {
    if (list_ != nullptr) curl_slist_free_all(list_);
}

TCurlSlist& TCurlSlist::operator=(TCurlSlist&& other) noexcept {
    if (this != &other) {
        if (list_ != nullptr) curl_slist_free_all(list_);
        list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
}

void TCurlSlist::Append(const char* line) {
    curl_slist* grown = curl_slist_append(list_, line);
    if (grown == nullptr) throw EInetError("cannot add a request header: out of memory");
    list_ = grown;
}

}  // namespace Platform
