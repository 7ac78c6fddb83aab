// The DES rounds on the block in expanded form, and the final permutation out of it.
#include <UDESCryp/CryptEngine.h>

#include <utility>

namespace UDESCryp {

namespace {

// The entry of a table at a byte offset. Each 16-bit half of a word in expanded
// form is already eight times an entry index (bits 2..0 and bit 31 are zero),
// so it is used as the offset as it stands, with no shift on the round's path.
inline const TWord* EntryAt(const TSBoxTable& table, TWord byteOffset) {
    return reinterpret_cast<const TWord*>(reinterpret_cast<const unsigned char*>(table) + byteOffset);
}

// One DES round: XORs the round function of the expanded half (R1, R2) under the
// subkey k into the expanded half (L1, L2).
inline void Round(const TWord (&k)[2], TWord R1, TWord R2, TWord& L1, TWord& L2) {
    const TWord s1 = k[0] ^ R1;
    const TWord s2 = k[1] ^ R2;
    const TWord* e0 = EntryAt(SPETables[0], s1 >> 16);
    const TWord* e1 = EntryAt(SPETables[1], s1 & 0xFFFFu);
    const TWord* e2 = EntryAt(SPETables[2], s2 >> 16);
    const TWord* e3 = EntryAt(SPETables[3], s2 & 0xFFFFu);
    L1 ^= e0[0] ^ e1[0] ^ e2[0] ^ e3[0];
    L2 ^= e0[1] ^ e1[1] ^ e2[1] ^ e3[1];
}

}  // namespace

TBlock64 RunDES(TWord L1, TWord L2, TWord R1, TWord R2, unsigned passes) {
    while (passes >= 1) {
        for (unsigned n = 0; n < 16; n += 2) {
            Round(KeySchedule[n], R1, R2, L1, L2);
            Round(KeySchedule[n + 1], L1, L2, R1, R2);
        }
        std::swap(L1, R1);
        std::swap(L2, R2);
        --passes;
    }
    return FinalPermutation(L1, L2, R1, R2);
}

TBlock64 FinalPermutation(TWord L1, TWord L2, TWord R1, TWord R2) {
    TWord x = (L1 ^ L2) & CurrentSaltBits;
    L1 ^= x;
    L2 ^= x;
    x = (R1 ^ R2) & CurrentSaltBits;
    R1 ^= x;
    R2 ^= x;

    const TWord words[4] = {L1 >> 3, L2 >> 3, R1 >> 3, R2 >> 3};
    TBlock64 result{0, 0};
    for (unsigned m = 0; m < 4; ++m) {
        const unsigned groups[4] = {(words[m] >> 22) & 0x3F, (words[m] >> 16) & 0x3F, (words[m] >> 6) & 0x3F,
                                    words[m] & 0x3F};
        for (unsigned i = 0; i < 4; ++i) {
            const TWord* entry = FinalTable[4 * m + i][groups[i]];
            result.High |= entry[0];
            result.Low |= entry[1];
        }
    }
    return result;
}

}  // namespace UDESCryp
