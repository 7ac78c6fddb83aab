// Building the engine's lookup tables from the DES constants, once per process.
#include <UDESCryp/CryptEngine.h>
#include <UDESCryp/DesStandard.h>

namespace UDESCryp {

namespace {

void BuildKeyPC1Table() {
    for (unsigned b = 0; b < 56; ++b) {
        const unsigned c = PC1[b] - 1u;
        const TWord bit = TWord{1} << (27 - b % 28);
        for (unsigned v = 0; v < 128; ++v) {
            if ((v >> (6 - c % 8)) & 1) KeyPC1Table[c / 8][b / 28][v] |= bit;
        }
    }
}

void BuildKeyPC2Table() {
    for (unsigned b = 0; b < 48; ++b) {
        const unsigned c = PC2[b] - 1u;
        for (unsigned v = 0; v < 128; ++v) {
            if ((v >> (6 - c % 7)) & 1) KeyPC2Table[c / 7][v] |= ExpandedBit(b % 24);
        }
    }
}

void BuildPermExpandTable() {
    for (unsigned b = 0; b < 48; ++b) {
        const unsigned c = P[E[b] - 1u] - 1u;
        for (unsigned v = 0; v < 256; ++v) {
            if ((v >> (7 - c % 8)) & 1) PermExpandTable[c / 8][v][b / 24] |= ExpandedBit(b % 24);
        }
    }
}

void BuildSPETables() {
    for (unsigned t = 0; t < 4; ++t) {
        for (unsigned a = 0; a < 64; ++a) {
            for (unsigned b = 0; b < 64; ++b) {
                const TWord o = (16 * SBoxValue(2 * t + 1, a) + SBoxValue(2 * t + 2, b)) << (24 - 8 * t);
                TWord* entry = SPETables[t][64 * a + b];
                for (unsigned p = 0; p < 4; ++p) {
                    const TWord* part = PermExpandTable[p][(o >> (24 - 8 * p)) & 0xFF];
                    entry[0] |= part[0];
                    entry[1] |= part[1];
                }
            }
        }
    }
}

void BuildExpansionInverse() {
    // Downward, so each of the bits that E takes twice keeps its lower position.
    for (unsigned b = 48; b-- > 0;) {
        ExpansionInverse[E[b] - 1u] = static_cast<std::uint8_t>(b);
        ExpansionInverse[E[b] - 1u + 32] = static_cast<std::uint8_t>(b + 48);
    }
}

void BuildFinalTable() {
    for (unsigned b = 0; b < 64; ++b) {
        const unsigned w = b / 32;
        const TWord resultBit = TWord{1} << (31 - b % 32);
        const unsigned e = ExpansionInverse[IPInverse[b] - 1u];
        const unsigned g = e / 6;
        const unsigned q = e % 6;
        for (unsigned v = 0; v < 64; ++v) {
            if ((v >> (5 - q)) & 1) FinalTable[g][v][w] |= resultBit;
        }
    }
}

}  // namespace

void BuildTables() {
    BuildKeyPC1Table();
    BuildKeyPC2Table();
    BuildPermExpandTable();
    BuildSPETables();
    BuildExpansionInverse();
    BuildFinalTable();
    TablesBuilt = true;
}

}  // namespace UDESCryp
