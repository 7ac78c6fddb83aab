// Proxy credentials sent up front: the challenge a proxy gave once is
// answered on every later request, so each tile costs one request.
#include <tileosm/ProxyAuth.h>
#include <platform/core/Text.h>

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <random>

namespace Tileosm {

namespace {

// Only space and tab count as blanks, so any other control character stays part of the token or
// value being read.
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The auth-params of one challenge: name=token or name="quoted", comma
// separated; names in lower case.
std::map<std::string, std::string> Params(std::string_view s) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (IsSpace(s[i]) || s[i] == ',')) ++i;
        const std::size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ',' && !IsSpace(s[i])) ++i;
        std::string name = Platform::LowerAscii(s.substr(nameStart, i - nameStart));
        while (i < s.size() && IsSpace(s[i])) ++i;
        // A word with no "=" after it is dropped, and the scan resumes where it stopped. The
        // position has moved past the word by then, so the loop still advances.
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && IsSpace(s[i])) ++i;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                // The backslash is skipped and the character after it is taken as it stands, so an
                // escaped quote does not end the value. Quoted does the reverse when the value is
                // sent back.
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                value += s[i++];
            }
            // Steps over the closing quote. When the quote is missing this goes one past the end,
            // which the "i < s.size()" tests take as finished; the text read so far is kept as the
            // value.
            ++i;
        } else {
            while (i < s.size() && s[i] != ',' && !IsSpace(s[i])) value += s[i++];
        }
        // A name that comes twice keeps its last value; a value with no name before the "=" is
        // discarded.
        if (!name.empty()) out[name] = value;
    }
    return out;
}

std::string Hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < n; ++k) {
        out += kDigits[bytes[k] >> 4];
        out += kDigits[bytes[k] & 15];
    }
    return out;
}

std::string Md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
    return Hex(digest, size);
}

std::string Base64(std::string_view in) {
    static constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Each char goes through uint8_t first: where char is signed, a byte above 127 would
        // otherwise be sign-extended and overwrite its neighbours' bits. For example "a:b" is
        // 0x613A62, which splits into 24, 19, 41 and 34, giving "YTpi".
        const auto n = (std::uint32_t(std::uint8_t(in[i])) << 16) | (std::uint32_t(std::uint8_t(in[i + 1])) << 8) |
                       std::uint8_t(in[i + 2]);
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += kTable[(n >> 6) & 63];
        out += kTable[n & 63];
    }
    // One or two bytes are left over. One gives two characters and "==" ("a" becomes "YQ=="), two
    // give three characters and a single "=".
    if (i < in.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) n |= std::uint32_t(std::uint8_t(in[i + 1])) << 8;
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += i + 1 < in.size() ? kTable[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A quoted-string value: the user name may hold a quote or a backslash.
std::string Quoted(std::string_view v) {
    std::string out = "\"";
    for (const char c : v) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string ClientNonce() {
    // One generator per thread, seeded on the thread's first call, so no lock is needed here. Its
    // 64-bit number becomes 16 hex digits.
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t n = random();
    unsigned char bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(n >> (8 * k));
    return Hex(bytes, sizeof bytes);
}

}  // namespace

std::optional<TProxyChallenge> ParseProxyChallenge(const std::vector<std::string>& values) {
    if (values.empty()) return TProxyChallenge{};
    // Basic is only remembered while the loop goes on, so a usable Digest later in the list still
    // wins, whatever order the proxy sent them in.
    std::optional<TProxyChallenge> basic;
    for (const std::string& value : values) {
        std::size_t end = 0;
        while (end < value.size() && !IsSpace(value[end])) ++end;
        const std::string scheme = Platform::LowerAscii(std::string_view(value).substr(0, end));
        if (scheme == "basic") {
            basic = TProxyChallenge{};
            continue;
        }
        if (scheme != "digest") continue;
        const auto params = Params(std::string_view(value).substr(end));
        const auto get = [&params](const char* name) {
            const auto it = params.find(name);
            return it == params.end() ? std::string() : it->second;
        };
        const std::string algorithm = Platform::LowerAscii(get("algorithm"));
        // An absent algorithm means MD5. A Digest challenge that cannot be answered is passed over
        // rather than ending the search, so a later value can still be chosen.
        if (get("nonce").empty() || (!algorithm.empty() && algorithm != "md5")) continue;
        TProxyChallenge c;
        c.Scheme = TProxyChallenge::TScheme::Digest;
        c.Realm = get("realm");
        c.Nonce = get("nonce");
        c.Opaque = get("opaque");
        // qop is a list ("auth,auth-int"): only auth is answered.
        std::string compact(1, ',');
        // With blanks removed and a comma at both ends, the search below matches whole items only:
        // "auth-int, auth" becomes ",auth-int,auth," and matches, while "auth-int" alone does not.
        for (const char ch : Platform::LowerAscii(get("qop"))) {
            if (!IsSpace(ch)) compact += ch;
        }
        compact += ',';
        if (compact.find(",auth,") != std::string::npos) c.Qop = "auth";
        c.Stale = Platform::LowerAscii(get("stale")) == "true";
        return c;
    }
    return basic;
}

std::string ProxyAuthorization(const TProxyChallenge& challenge, std::string_view user,
                               std::string_view password, std::string_view method,
                               std::string_view uri, std::uint32_t nc, std::string_view cnonce) {
    if (challenge.Scheme == TProxyChallenge::TScheme::Basic) {
        return "Basic " + Base64(std::string(user) + ":" + std::string(password));
    }
    // The hash takes the user and realm unescaped; Quoted is applied only to the copies written
    // into the header.
    const std::string ha1 = Md5Hex(std::string(user) + ":" + challenge.Realm + ":" + std::string(password));
    const std::string ha2 = Md5Hex(std::string(method) + ":" + std::string(uri));
    // Eight hex digits and the terminator: a count of 1 is "00000001". The same text goes into the
    // hash and the nc field, which must agree for the proxy to get the same response.
    char count[9];
    std::snprintf(count, sizeof count, "%08x", static_cast<unsigned>(nc));
    std::string value = "Digest username=" + Quoted(user) + ", realm=" + Quoted(challenge.Realm) +
                        ", nonce=" + Quoted(challenge.Nonce) + ", uri=" + Quoted(uri);
    if (challenge.Qop == "auth") {
        const std::string response =
            Md5Hex(ha1 + ":" + challenge.Nonce + ":" + count + ":" + std::string(cnonce) + ":auth:" + ha2);
        value += ", qop=auth, nc=" + std::string(count) + ", cnonce=" + Quoted(cnonce) +
                 ", response=" + Quoted(response);
    } else {
        // Without qop neither the count nor the client nonce enters the hash, so neither is sent.
        value += ", response=" + Quoted(Md5Hex(ha1 + ":" + challenge.Nonce + ":" + ha2));
    }
    value += ", algorithm=MD5";
    if (!challenge.Opaque.empty()) value += ", opaque=" + Quoted(challenge.Opaque);
    return value;
}

void ProxyRequestTarget(std::string_view url, std::string& method, std::string& uri) {
    const auto mark = url.find("://");
    const std::string scheme = mark == std::string_view::npos ? "http" : Platform::LowerAscii(url.substr(0, mark));
    if (scheme != "https") {
        method = "GET";
        uri = std::string(url);
        return;
    }
    // The tunnel's target: the authority without user info, with its port.
    std::string_view rest = url.substr(mark + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string authority = Platform::LowerAscii(rest);
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    // A colon before the closing bracket belongs to an IPv6 address and is not a port separator:
    // "[::1]" gains ":443", while "[::1]:8080" stays as it is.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) authority += ":443";
    method = "CONNECT";
    uri = authority;
}

TProxyAuthMemory& TProxyAuthMemory::Process() {
    // Built on the first call, which the language makes safe between threads.
    static TProxyAuthMemory memory;
    return memory;
}

std::optional<std::string> TProxyAuthMemory::Authorization(const std::string& proxy, std::string_view user,
                                                           std::string_view password, std::string_view url) {
    TProxyChallenge challenge;
    std::uint32_t nc = 0;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        const auto it = proxies_.find(proxy);
        if (it == proxies_.end()) return std::nullopt;
        challenge = it->second.Challenge;
        // Incremented under the lock, before use: the first request after a new nonce sends 1, and
        // concurrent requests get different counts. The challenge is copied too, so the hashing
        // below runs without the lock.
        nc = ++it->second.Count;
    }
    std::string method, uri;
    ProxyRequestTarget(url, method, uri);
    return ProxyAuthorization(challenge, user, password, method, uri, nc, ClientNonce());
}

void TProxyAuthMemory::Learn(const std::string& proxy, const TProxyChallenge& challenge) {
    const std::lock_guard<std::mutex> guard(lock_);
    // A proxy not seen before gets a default entry with a count of 0, so its first Authorization
    // sends 1.
    TEntry& entry = proxies_[proxy];
    // A new nonce counts from 1 again; the same one keeps its count, so a
    // 407 that raced a newer request does not reuse a count.
    if (entry.Challenge.Nonce != challenge.Nonce || entry.Challenge.Scheme != challenge.Scheme) entry.Count = 0;
    // Stored even when the nonce is unchanged, since the other fields may differ.
    entry.Challenge = challenge;
}

void TProxyAuthMemory::Clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    proxies_.clear();
}

}  // namespace Tileosm
