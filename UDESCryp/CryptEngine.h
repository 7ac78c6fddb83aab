// The unit's private crypt(3) engine: its tables, its process-wide state and the steps of one hash.
#pragma once

#include <cstdint>
#include <string>

namespace UDESCryp {

using TWord = std::uint32_t;

// One of the four combined S-box tables: entry 64·a + b holds E(P(output)) of the
// box pair for inputs a and b, as two words in expanded form.
using TSBoxTable = TWord[4096][2];

// A 64-bit DES result as two words, High the more significant.
struct TBlock64 {
    TWord High;
    TWord Low;
};

// The bit that expanded position k (0..23) occupies in its word: positions 0..11
// sit at bits 30..19, positions 12..23 at bits 14..3, so each 16-bit half of a
// word is eight times a 12-bit S-box pair input, i.e. a byte offset into a table.
constexpr TWord ExpandedBit(unsigned k) {
    return (TWord{1} << (14 - k % 12)) << (k < 12 ? 16 : 0);
}

// Tables, zero until BuildTables fills them once; never freed.
extern TWord KeyPC1Table[8][2][128];
extern TWord KeyPC2Table[8][128];
extern TWord PermExpandTable[4][256][2];
extern TSBoxTable SPETables[4];
extern std::uint8_t ExpansionInverse[64];
extern TWord FinalTable[16][64][2];
extern TWord KeySchedule[16][2];

// State besides the tables.
extern bool TablesBuilt;
// The salt bytes whose exchanges SPETables carry; "&&" until a salt is applied.
extern unsigned char CurrentSalt[2];
// The salt mask of CurrentSalt in expanded form (bits of positions 0..11 only).
extern TWord CurrentSaltBits;

// The 13-byte crypt(3) string of the key's first eight bytes (zero bytes count
// like any other) under the salt's first two bytes. Raises Platform::ERangeError
// for a salt of fewer than two bytes, leaving the salt state unchanged (the
// tables may have been built by then). Takes the engine lock; allocates nothing.
std::string CryptHash(const std::string& key, const std::string& salt);

// The steps below expect the engine lock held by the caller (CryptHash holds it).

// Fills every table from the DES constants and sets TablesBuilt; the tables must be zero.
void BuildTables();
// Brings SPETables to the salt's exchanges (building the tables first if need be);
// raises Platform::ERangeError before any change for a salt shorter than two bytes.
void SetupSalt(const std::string& salt);
// Exchanges, in every entry, the bits under the mask between the entry's two words.
void SwapSaltBits(TSBoxTable& table, TWord mask);
// Fills KeySchedule from the low seven bits of each of the eight key bytes.
void MakeKeySchedule(const unsigned char (&key)[8]);
// Runs `passes` DES encryptions of the expanded halves (L1, L2), (R1, R2) under
// KeySchedule and SPETables, then the final permutation.
TBlock64 RunDES(TWord L1, TWord L2, TWord R1, TWord R2, unsigned passes);
// Undoes the salt on the expanded halves and applies IP⁻¹: the 64-bit result.
TBlock64 FinalPermutation(TWord L1, TWord L2, TWord R1, TWord R2);
// The salt bytes (the first twice when the second is zero) and 11 alphabet characters of the result.
std::string EncodeResult(TWord high, TWord low, unsigned char s0, unsigned char s1);
// The salt value (0..63) of any byte: the alphabet's own values, the others by the same offsets.
unsigned SaltCharValue(unsigned char b);
// The alphabet character of a value 0..63: '.', '/', '0'..'9', 'A'..'Z', 'a'..'z'.
char ValueToChar(unsigned value);

}  // namespace UDESCryp
