// The crypt(3) engine: the reference's results on the standard domain, its own rules outside it.
#include <UDESCryp/CryptEngine.h>
#include <UDESCryp/UDESCryp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>

#include "CryptOracle.h"

using CryptOracle::Hex;
using CryptOracle::Reference;
using CryptOracle::ReferenceTail;
using UDESCryp::CryptHash;

namespace {

// Compares CryptHash with the oracle on keys and salts both accept, and with fixed rules for zero
// bytes, odd salt bytes and short salts. Where the raw salt differs from the one the oracle is
// given, the tests check the first two characters themselves and the rest against ReferenceTail.
// The engine keeps its tables and last salt between calls, so the fixture resets it before each
// test and some tests read that state directly. The operator new replacements at the end serve the
// allocation test, which switches their counting on through this flag.
std::atomic<bool> gCountAllocations{false};
// Atomic because the global operator new that raises it can run on any thread.
std::atomic<long> gAllocations{0};

// A character's index is its six-bit value: '.' is 0, 'A' is 12, 'a' is 38 and 'z' is 63.
// EquivalentSaltChar relies on this order.
const std::string kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Takes numbers because a string built from a literal would end at its first zero byte, and zero
// bytes are what several cases are about.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Starts each test as a freshly loaded module does.
class CryptEngineTest : public ::testing::Test {
protected:
    // Clears the built tables and the remembered salt; without it the tests that expect
    // TablesBuilt to be false would depend on which test ran before.
    void SetUp() override { UDESCryp::ResetEngine(); }
};

// The seed is fixed so that a mismatch can be reproduced. Key bytes start at 1, since the
// reference ends a key at a zero byte, and the salts stay within the alphabet.
TEST_F(CryptEngineTest, MatchesReferenceOnRandomKeysAndAlphabetSalts) {
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int> length(0, 8);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> saltChar(0, 63);
    std::uniform_int_distribution<int> keepSalt(0, 3);
    constexpr int kCount = 40000;
    std::string salt = "..";
    std::set<std::size_t> lengthsSeen;
    int mismatches = 0;
    std::string report;
    for (int i = 0; i < kCount; ++i) {
        std::string key;
        const int n = length(rng);
        for (int j = 0; j < n; ++j) key += static_cast<char>(byte(rng));
        // A quarter of the calls keep the salt, so both the swap and its skip are covered.
        if (keepSalt(rng) != 0) salt = {kAlphabet[saltChar(rng)], kAlphabet[saltChar(rng)]};
        lengthsSeen.insert(key.size());
        const std::string expected = Reference(key, salt);
        const std::string actual = CryptHash(key, salt);
        // The count rises only when the results differ, and the short circuit keeps the report to
        // the first five while the total stays exact.
        if (actual != expected && ++mismatches <= 5) {
            report += "key " + Hex(key) + " salt " + Hex(salt) + ": got " + Hex(actual) + ", expected " +
                      Hex(expected) + "\n";
        }
    }
    // Lengths 0 to 8 make nine, which shows that the run really included the empty key and the
    // full one.
    EXPECT_EQ(lengthsSeen.size(), 9u);
    EXPECT_EQ(mismatches, 0) << "of " << kCount << " hashes; first mismatches:\n" << report;
}

TEST_F(CryptEngineTest, KeyBytesOutsideTheStandardDomain) {
    // A byte 0x80 adds no key bits, as a zero byte does; but the reference stops
    // at a zero byte, so it is the stand-in that shows what all eight bytes give.
    const struct {
        const char* what;
        std::string key;
        // Only the low seven bits of a byte count, so 0xE1 stands for 0x61, 'a', and 0x80 for
        // zero.
        std::string sameAsReferenceOf;
        bool differsFromKeyCutAtZero;
    } kCases[] = {
        {"zero inside", Bytes({'a', 'b', 0, 'c', 'd'}), Bytes({'a', 'b', 0x80, 'c', 'd'}), true},
        {"zero first", Bytes({0, 'p', 'a', 's', 's'}), Bytes({0x80, 'p', 'a', 's', 's'}), true},
        {"zero eighth", Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}), "abcdefg", false},
        {"zeros only", Bytes({0, 0, 0}), "", false},
        {"zero, then past eight", Bytes({'a', 0, 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}),
         Bytes({'a', 0x80, 'c', 'd', 'e', 'f', 'g', 'h'}), true},
        {"past eight ignored", "password123", "password", false},
        {"high bits count low seven", Bytes({0xE1, 0xE2, 0xE3}), "abc", false},
    };
    for (const auto& c : kCases) {
        for (const std::string salt : {"ab", "Zz", ".."}) {
            const std::string actual = CryptHash(c.key, salt);
            EXPECT_EQ(actual, Reference(c.sameAsReferenceOf, salt)) << c.what << ", salt " << salt;
            // With no zero in the key, find gives npos and substr returns the whole key, so such
            // cases expect no difference.
            const std::string cut = c.key.substr(0, c.key.find('\0'));
            EXPECT_EQ(actual != Reference(cut, salt), c.differsFromKeyCutAtZero) << c.what << ", salt " << salt;
        }
    }
}

// The value every salt byte takes, written as the alphabet character of equal value.
char EquivalentSaltChar(int b) {
    // The first two ranges run on past the digits and capitals into the punctuation, so values
    // repeat: ':' is 0x3A - 0x2E = 12, the same as 'A', and '[' is 0x5B - 0x41 + 12 = 38, the same
    // as 'a'.
    if (b >= 0x2E && b <= 0x40) return kAlphabet[b - 0x2E];    // '.'..'9' 0..11, ':'..'@' 12..18
    if (b >= 0x41 && b <= 0x60) return kAlphabet[b - 0x41 + 12];  // 'A'..'Z' 12..37, '['..'`' 38..43
    if (b >= 0x61 && b <= 0x7A) return kAlphabet[b - 0x61 + 38];  // 'a'..'z' 38..63
    return '.';                                                  // below '.' and above 'z'
}

// Goes through all byte values in one salt position while the other holds a fixed letter, so a
// failure points at the position and the byte.
TEST_F(CryptEngineTest, EverySaltByteHashesAsItsValueAndStaysRawInTheResult) {
    const std::string key = "Tr0ub4dor";
    for (int b = 0; b < 256; ++b) {
        const char raw = static_cast<char>(b);
        const char equivalent = EquivalentSaltChar(b);
        const std::string first = CryptHash(key, std::string{raw, 'q'});
        EXPECT_EQ(first.substr(0, 2), (std::string{raw, 'q'})) << "first salt byte " << b;
        // The oracle gets the alphabet character of equal value, so only the tail can be compared;
        // the head holds the raw byte.
        EXPECT_EQ(first.substr(2), ReferenceTail(key, std::string{equivalent, 'q'})) << "first salt byte " << b;
        if (b == 0) continue;  // a zero second byte has its own rule
        const std::string second = CryptHash(key, std::string{'G', raw});
        EXPECT_EQ(second.substr(0, 2), (std::string{'G', raw})) << "second salt byte " << b;
        EXPECT_EQ(second.substr(2), ReferenceTail(key, std::string{'G', equivalent})) << "second salt byte " << b;
    }
}

TEST_F(CryptEngineTest, SaltsOfEqualValuesDifferOnlyInTheirFirstTwoCharacters) {
    // The pairs follow from the value of each byte: '`' is 43 like 'f', '@' is 18 like 'G', and
    // 0x7F, '{' and '}' lie above 'z' and count as 0 like '.'. The literal "\x7f" "7" is split
    // because a hex escape would otherwise take the 7 as a further digit.
    const struct {
        std::string a;
        std::string b;
    } kCases[] = {{"[x", "ax"}, {"`/", "f/"}, {"@Z", "GZ"}, {"\x7f" "7", ".7"}, {"{}", ".."}};
    for (const auto& c : kCases) {
        for (const std::string key : {"", "secret", "12345678"}) {
            const std::string ra = CryptHash(key, c.a);
            const std::string rb = CryptHash(key, c.b);
            EXPECT_EQ(ra.substr(2), rb.substr(2)) << Hex(c.a) << " vs " << Hex(c.b);
            EXPECT_EQ(ra.substr(0, 2), c.a);
            EXPECT_EQ(rb.substr(0, 2), c.b);
        }
    }
}

TEST_F(CryptEngineTest, ZeroSecondSaltByteRepeatsTheFirstAndActsAsDot) {
    // The last case has a third byte after the zero, which must change neither the head nor the
    // tail.
    const struct {
        std::string salt;
        std::string head;
        std::string equivalent;
    } kCases[] = {
        {Bytes({'x', 0}), "xx", "x."},
        {Bytes({'A', 0}), "AA", "A."},
        {Bytes({0x01, 0}), Bytes({0x01, 0x01}), ".."},
        {Bytes({0, 0}), Bytes({0, 0}), ".."},
        {Bytes({'x', 0, 'y'}), "xx", "x."},
    };
    for (const auto& c : kCases) {
        const std::string actual = CryptHash("letmein", c.salt);
        // Asserted rather than expected, because substr(2) throws on a result shorter than two
        // characters.
        ASSERT_EQ(actual.size(), 13u);
        EXPECT_EQ(actual.substr(0, 2), c.head) << Hex(c.salt);
        EXPECT_EQ(actual.substr(2), ReferenceTail("letmein", c.equivalent)) << Hex(c.salt);
    }
}

// '&' lies below '.', so both salt bytes have the value 0 and no salt bits are set. It is also the
// salt the engine holds after a reset, so this call may find nothing to swap and must still have
// the tables built.
TEST_F(CryptEngineTest, FirstComputationUnderAmpersandsFindsTheTablesAsBuilt) {
    ASSERT_FALSE(UDESCryp::TablesBuilt);
    const std::string actual = CryptHash("hunter2", "&&");
    EXPECT_TRUE(UDESCryp::TablesBuilt);
    EXPECT_EQ(UDESCryp::CurrentSaltBits, 0u);
    EXPECT_EQ(actual, "&&" + ReferenceTail("hunter2", ".."));
    // A different salt of the same value follows, so the remembered characters change while the
    // bits stay 0.
    EXPECT_EQ(CryptHash("hunter2", ".."), Reference("hunter2", ".."));
}

// Tries each short salt in two states: right after a reset, and after a good call has left another
// salt in place.
TEST_F(CryptEngineTest, ShortSaltIsRefusedBeforeAnythingChanges) {
    const struct {
        std::string salt;
        const char* message;
    } kCases[] = {
        {"", "cannot hash: the salt has 0 bytes, two are needed"},
        {"a", "cannot hash: the salt has 1 byte, two are needed"},
    };
    for (const auto& c : kCases) {
        // Refused on the very first call of the process too, after the tables are built.
        UDESCryp::ResetEngine();
        try {
            CryptHash("key", c.salt);
            ADD_FAILURE() << "no error for salt " << Hex(c.salt);
        } catch (const Platform::ERangeError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused call still builds the tables; what it must leave alone is the salt, here the
        // starting "&&".
        EXPECT_TRUE(UDESCryp::TablesBuilt);
        EXPECT_EQ(UDESCryp::CurrentSalt[0], '&');
        EXPECT_EQ(UDESCryp::CurrentSalt[1], '&');

        // Moves the engine to a salt other than the starting one, so that a refusal which reset
        // the salt or its bits would show.
        CryptHash("key", "zQ");
        const UDESCryp::TWord bits = UDESCryp::CurrentSaltBits;
        EXPECT_THROW(CryptHash("key", c.salt), Platform::ERangeError);
        EXPECT_EQ(UDESCryp::CurrentSalt[0], 'z');
        EXPECT_EQ(UDESCryp::CurrentSalt[1], 'Q');
        EXPECT_EQ(UDESCryp::CurrentSaltBits, bits);
    }
}

TEST_F(CryptEngineTest, AnySequenceOfSaltsGivesTheResultsOfFreshComputations) {
    // The steps mix repeated salts, returns to an earlier salt, refusals between good calls, and
    // "[b" next to "ab", which have equal values but different heads. A stale salt or head left by
    // one step would show in the next.
    const struct {
        std::string key;
        std::string salt;
    } kSteps[] = {
        {"alpha", "a"},  {"alpha", "ab"}, {"beta", "zz"},   {"alpha", "ab"}, {"gamma", ""},
        {"gamma", "zz"}, {"", "zz"},      {"delta", "[b"},  {"delta", "ab"}, {"delta", "[b"},
        {"eps", "&&"},   {"eps", "ab"},   {"eps", "\xff!"}, {"eps", "&&"},   {"zeta", "Q"},
        {"zeta", "./"},
    };
    std::vector<std::string> inSequence;
    for (const auto& step : kSteps) {
        try {
            inSequence.push_back(CryptHash(step.key, step.salt));
        } catch (const Platform::ERangeError&) {
            inSequence.push_back("refused");
        }
    }
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        UDESCryp::ResetEngine();
        // Short salts keep this text, the same one the first loop stores when it catches the
        // error, so refusals compare equal without a second try block.
        std::string fresh = "refused";
        if (kSteps[i].salt.size() >= 2) fresh = CryptHash(kSteps[i].key, kSteps[i].salt);
        EXPECT_EQ(inSequence[i], fresh) << "step " << i << ": key " << kSteps[i].key << ", salt "
                                        << Hex(kSteps[i].salt);
    }
}

TEST_F(CryptEngineTest, ResultIsThirteenBytesEndingInAValueThatIsAMultipleOfFour) {
    // The 64-bit result fills eleven six-bit characters, 66 bits, so the last one ends in two zero
    // bits. These are the alphabet's characters at 0, 4, 8 and so on up to 60.
    const std::string kLastChars = ".26AEIMQUYcgkosw";
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(0, 12);
    // Zero is included here, unlike in the comparison with the reference, because only the form of
    // the result is checked.
    std::uniform_int_distribution<int> byte(0, 255);
    std::set<char> lastSeen;
    for (int i = 0; i < 4000; ++i) {
        std::string key;
        const int n = length(rng);
        for (int j = 0; j < n; ++j) key += static_cast<char>(byte(rng));
        const std::string salt = {static_cast<char>(byte(rng)), static_cast<char>(byte(rng))};
        const std::string actual = CryptHash(key, salt);
        ASSERT_EQ(actual.size(), 13u) << "key " << Hex(key) << " salt " << Hex(salt);
        EXPECT_EQ(actual[0], salt[0]);
        EXPECT_EQ(actual[1], salt[1] == '\0' ? salt[0] : salt[1]);
        for (std::size_t k = 2; k < 12; ++k) {
            EXPECT_NE(kAlphabet.find(actual[k]), std::string::npos) << "key " << Hex(key) << " salt " << Hex(salt);
        }
        EXPECT_NE(kLastChars.find(actual[12]), std::string::npos) << "key " << Hex(key) << " salt " << Hex(salt);
        lastSeen.insert(actual[12]);
    }
    // Seeing all sixteen characters shows that the last position really varies and that the list
    // is no wider than it need be.
    EXPECT_EQ(lastSeen.size(), kLastChars.size());
}

TEST_F(CryptEngineTest, HashingAllocatesNothing) {
    const std::string keys[] = {"", "a", "password", "longer than eight"};
    // The repeated "ab" takes the path that keeps the salt; the other entries, and the return to
    // "ab" in the next round, make the engine swap it.
    const std::string salts[] = {"ab", "ab", "Zq", "\x01\x02"};
    // Builds the tables before counting starts, so that only the cost of later calls is measured.
    // The keys and salts are constructed before it for the same reason.
    CryptHash("warm", "up");
    gAllocations = 0;
    gCountAllocations = true;
    for (int round = 0; round < 10; ++round) {
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            // Thirteen characters fit the buffer inside std::string in the common standard
            // libraries, so returning the result by value needs no heap.
            const std::string result = CryptHash(keys[i], salts[i]);
            EXPECT_EQ(result.size(), 13u);
        }
    }
    // Switched off before the check, so that what the test framework allocates afterwards is not
    // counted.
    gCountAllocations = false;
    EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace

// Counting replacements of the global allocation functions, for the test above;
// kept out of line so that the compiler does not pair inlined new and free.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (gCountAllocations) ++gAllocations;
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // give a valid pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array is counted once and comes from malloc too.
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
// Each delete form must be replaced along with new: the memory comes from malloc, so it has to go
// back through free.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
