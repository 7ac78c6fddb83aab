// The 16 subkeys of a key, in expanded form.
#include <UDESCryp/CryptEngine.h>
#include <UDESCryp/DesStandard.h>

namespace UDESCryp {

namespace {

constexpr TWord Rotate28(TWord v, unsigned r) { return ((v << r) | (v >> (28 - r))) & 0x0FFFFFFFu; }

}  // namespace

void MakeKeySchedule(const unsigned char (&key)[8]) {
    TWord C = 0;
    TWord D = 0;
    for (unsigned p = 0; p < 8; ++p) {
        C |= KeyPC1Table[p][0][key[p] & 0x7F];
        D |= KeyPC1Table[p][1][key[p] & 0x7F];
    }
    for (unsigned n = 0; n < 16; ++n) {
        C = Rotate28(C, KeyShifts[n]);
        D = Rotate28(D, KeyShifts[n]);
        KeySchedule[n][0] = KeyPC2Table[0][(C >> 21) & 0x7F] | KeyPC2Table[1][(C >> 14) & 0x7F] |
                            KeyPC2Table[2][(C >> 7) & 0x7F] | KeyPC2Table[3][C & 0x7F];
        KeySchedule[n][1] = KeyPC2Table[4][(D >> 21) & 0x7F] | KeyPC2Table[5][(D >> 14) & 0x7F] |
                            KeyPC2Table[6][(D >> 7) & 0x7F] | KeyPC2Table[7][D & 0x7F];
    }
}

}  // namespace UDESCryp
