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
