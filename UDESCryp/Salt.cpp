// Salt handling: the value of a salt byte and the exchange of salt bits inside the S-box tables.
#include <UDESCryp/CryptEngine.h>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

namespace UDESCryp {

unsigned SaltCharValue(unsigned char b) {
    const unsigned d = (b >= 0x61 ? b - 59u : b >= 0x41 ? b - 53u : b - 46u) & 0xFFu;
    return d > 63 ? 0 : d;
}

namespace {

// On a changing salt this pass is most of the cost of a hash, so it stays a plain
// loop over the contiguous pairs that the compiler vectorises.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void SwapPairs(TSBoxTable& table, TWord mask) {
    for (TWord(&entry)[2] : table) {
        const TWord x = (entry[0] ^ entry[1]) & mask;
        entry[0] ^= x;
        entry[1] ^= x;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define UDESCRYP_SWAP_AVX2 1
// The same loop at twice the baseline SSE2 width. Chosen at the call rather than
// by an ifunc, which runs before the sanitizers' runtimes are ready.
__attribute__((target("avx2"))) void SwapPairsAvx2(TSBoxTable& table, TWord mask) { SwapPairs(table, mask); }
#endif

}  // namespace

void SwapSaltBits(TSBoxTable& table, TWord mask) {
#if defined(UDESCRYP_SWAP_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        SwapPairsAvx2(table, mask);
        return;
    }
#endif
    SwapPairs(table, mask);
}

void SetupSalt(const std::string& salt) {
    if (!TablesBuilt) BuildTables();
    if (salt.size() < 2) {
        throw Platform::ERangeError(Platform::Format("cannot hash: the salt has %d %s, two are needed",
                                                     static_cast<int>(salt.size()),
                                                     salt.size() == 1 ? "byte" : "bytes"));
    }
    const auto s0 = static_cast<unsigned char>(salt[0]);
    const auto s1 = static_cast<unsigned char>(salt[1]);
    if (s0 == CurrentSalt[0] && s1 == CurrentSalt[1]) return;
    CurrentSalt[0] = s0;
    CurrentSalt[1] = s1;

    TWord mask = 0;
    const unsigned values[2] = {SaltCharValue(s0), SaltCharValue(s1)};
    for (unsigned i = 0; i < 2; ++i) {
        for (unsigned j = 0; j < 6; ++j) {
            if ((values[i] >> j) & 1) mask |= ExpandedBit(6 * i + j);
        }
    }
    // Exchanging under old XOR new turns the old arrangement into the new one in one pass.
    const TWord change = CurrentSaltBits ^ mask;
    for (TSBoxTable& table : SPETables) SwapSaltBits(table, change);
    CurrentSaltBits = mask;
}

}  // namespace UDESCryp
