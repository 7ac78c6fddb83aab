// Fuzz target: CryptHash with arbitrary key and salt bytes, checked against
// the form of its result, its own equivalences and the system's crypt_r.
//
// Input: byte 0 is the key length (taken modulo 17, so keys run past the
// eight bytes that count), then the key, then the salt (any length).
#include <crypt.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <platform/core/Exceptions.h>
#include <UDESCryp/CryptEngine.h>

namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

[[noreturn]] void Broken(const char* what, const std::string& key, const std::string& salt, const std::string& got) {
    auto hex = [](const std::string& s) {
        std::string out;
        char buf[3];
        for (unsigned char c : s) {
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
        return out;
    };
    std::fprintf(stderr, "crypt fuzz: %s: key %s salt %s result %s\n", what, hex(key).c_str(), hex(salt).c_str(),
                 hex(got).c_str());
    std::abort();
}

int AlphabetValue(char c) {
    const char* p = c == '\0' ? nullptr : std::strchr(kAlphabet, c);
    return p == nullptr ? -1 : int(p - kAlphabet);
}

// A salt byte's value 0..63: the alphabet's own values, other bytes by the
// same offsets from '.', 'A' and 'a', and 0 where that leaves the range.
int SaltValue(char c) {
    const unsigned b = static_cast<unsigned char>(c);
    const unsigned d = (b >= 0x61 ? b - 59 : b >= 0x41 ? b - 53 : b - 46) & 0xFF;
    return d > 63 ? 0 : int(d);
}

// The system's traditional crypt(3), or "" when it refuses the salt.
std::string Reference(const std::string& key, const std::string& salt) {
    static const std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* result = crypt_r(key.c_str(), salt.c_str(), data.get());
    return result != nullptr && result[0] != '*' ? std::string(result) : std::string();
}

void CheckForm(const std::string& key, const std::string& salt, const std::string& hash) {
    if (hash.size() != 13) Broken("result is not 13 bytes", key, salt, hash);
    if (hash[0] != salt[0]) Broken("first byte is not the salt's first", key, salt, hash);
    if (hash[1] != (salt[1] == '\0' ? salt[0] : salt[1])) Broken("second byte is not the salt's second", key, salt, hash);
    for (std::size_t i = 2; i < 13; ++i) {
        if (AlphabetValue(hash[i]) < 0) Broken("result character outside the alphabet", key, salt, hash);
    }
    if (AlphabetValue(hash[12]) % 4 != 0) Broken("last character's value is no multiple of 4", key, salt, hash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t keyLength = std::min<std::size_t>(data[0] % 17, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::string salt(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);

    std::string hash;
    try {
        hash = UDESCryp::CryptHash(key, salt);
    } catch (const Platform::ERangeError&) {
        if (salt.size() >= 2) Broken("range error for a salt of two bytes or more", key, salt, "");
        return 0;
    }
    if (salt.size() < 2) Broken("no range error for a short salt", key, salt, hash);
    CheckForm(key, salt, hash);

    // Only the low seven bits of the first eight key bytes count.
    std::string seven = key.substr(0, 8);
    for (char& c : seven) c = char(c & 0x7F);
    if (UDESCryp::CryptHash(seven, salt) != hash) Broken("high bits or bytes past the eighth changed the result", key, salt, hash);

    // A salt byte acts as the alphabet character of its value, so with the
    // salt written in the alphabet the system's crypt_r gives the same last
    // 11 characters, for every key whose counted bytes hold no zero byte.
    const std::string counted = key.substr(0, 8);
    if (counted.find('\0') == std::string::npos) {
        const std::string canonical{kAlphabet[SaltValue(salt[0])], kAlphabet[SaltValue(salt[1])]};
        const std::string expected = Reference(counted, canonical);
        if (expected.size() != 13) Broken("the system's crypt_r refused an alphabet salt", key, canonical, expected);
        if (expected.compare(2, 11, hash, 2, 11) != 0) Broken("differs from the system's crypt_r", key, salt, hash);
    }
    return 0;
}
