// The process's memory of proxies that asked for credentials, and the
// Proxy-Authorization header (Basic or Digest) sent to them up front.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tileosm {

// What a proxy's Proxy-Authenticate headers offer, Digest preferred.
struct TProxyChallenge {
    enum class TScheme { Basic, Digest };
    TScheme Scheme = TScheme::Basic;
    // Digest only.
    std::string Realm;
    std::string Nonce;
    std::string Opaque;
    // "auth" when the proxy offers it (the only quality of protection sent),
    // else empty for the old form without a client nonce.
    std::string Qop;
    // A Digest challenge whose nonce has run out, not a refusal of the user.
    bool Stale = false;
};

// The challenge to answer among the Proxy-Authenticate values of one 407:
// Digest (MD5) when offered, else Basic; nullopt when neither is (or the
// Digest one lacks its nonce or asks for another algorithm and no Basic is
// offered). A 407 with no Proxy-Authenticate at all is taken as Basic.
std::optional<TProxyChallenge> ParseProxyChallenge(const std::vector<std::string>& values);

// The value of a Proxy-Authorization header answering challenge for one
// request: method and uri are the request line's ("GET" and the absolute
// URL for plain http through a proxy, "CONNECT" and "host:port" for https).
// nc counts the uses of a Digest nonce from 1; cnonce is the client's nonce.
std::string ProxyAuthorization(const TProxyChallenge& challenge, std::string_view user,
                               std::string_view password, std::string_view method,
                               std::string_view uri, std::uint32_t nc, std::string_view cnonce);

// The request line's method and target for a URL sent through a proxy, as
// ProxyAuthorization wants them.
void ProxyRequestTarget(std::string_view url, std::string& method, std::string& uri);

// Proxies ("host:port") that answered 407, with the challenge they sent
// last. Thread-safe; one per process (Process()). Holds no password.
class TProxyAuthMemory {
public:
    static TProxyAuthMemory& Process();

    // The header to send up front to proxy, or nullopt when it has not asked
    // for credentials yet. Counts the Digest nonce's use.
    std::optional<std::string> Authorization(const std::string& proxy, std::string_view user,
                                             std::string_view password, std::string_view url);
    // The proxy asked (again) with this challenge.
    void Learn(const std::string& proxy, const TProxyChallenge& challenge);
    // Forgets every proxy (tests).
    void Clear();

private:
    struct TEntry {
        TProxyChallenge Challenge;
        std::uint32_t Count = 0;
    };
    std::mutex lock_;
    std::map<std::string, TEntry, std::less<>> proxies_;
};

}  // namespace Tileosm
