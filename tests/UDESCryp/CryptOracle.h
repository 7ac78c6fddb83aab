// The system's crypt_r as the reference on the standard domain, and hex text for failure lines.
#pragma once

#include <crypt.h>

#include <memory>
#include <string>

namespace CryptOracle {

// The reference crypt(3) string of a key without zero bytes; empty when the reference refuses.
inline std::string Reference(const std::string& key, const std::string& salt) {
    thread_local std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    const char* result = crypt_r(key.c_str(), salt.c_str(), data.get());
    return result != nullptr && result[0] != '*' ? std::string(result) : std::string();
}

// The reference result's 11 characters after the salt.
inline std::string ReferenceTail(const std::string& key, const std::string& salt) {
    const std::string r = Reference(key, salt);
    return r.size() == 13 ? r.substr(2) : r;
}

inline std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out.empty() ? "(empty)" : out;
}

}  // namespace CryptOracle
