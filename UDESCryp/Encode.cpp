// Writing the 64-bit result as the 13-character crypt(3) string.
#include <UDESCryp/CryptEngine.h>

namespace UDESCryp {

namespace {

// '.' + v below 12, 'A' + (v - 12) below 38, 'a' + (v - 38) above: read from a
// table, since the three-way branch mispredicts on every other character.
constexpr char kAlphabet[65] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

char ValueToChar(unsigned value) { return kAlphabet[value & 0x3F]; }

std::string EncodeResult(TWord high, TWord low, unsigned char s0, unsigned char s1) {
    // 13 bytes fit the string's inline buffer: no allocation per hash.
    std::string out(13, '\0');
    out[0] = static_cast<char>(s0);
    out[1] = static_cast<char>(s1 == 0 ? s0 : s1);
    const std::uint64_t v = (std::uint64_t{high} << 32) | low;
    for (unsigned i = 0; i < 10; ++i) out[2 + i] = ValueToChar(static_cast<unsigned>((v >> (58 - 6 * i)) & 0x3F));
    out[12] = ValueToChar((low & 0xF) << 2);
    return out;
}

}  // namespace UDESCryp
