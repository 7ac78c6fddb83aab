// The TDESCrypt component: its setters' limits, Execute's outcomes and its place among components.
#include <UDESCryp/UDESCryp.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <platform/core/Exceptions.h>

#include "CryptOracle.h"

using CryptOracle::Hex;
using CryptOracle::Reference;
using CryptOracle::ReferenceTail;
using UDESCryp::TDESCrypt;

namespace {

enum class TOutcome { ReturnsFalse, ReturnsTrue, Raises };

const std::string kPrevious = Reference("before", "pv");

struct TExecuteCase {
    const char* what;
    bool executedBefore;  // Output already holds kPrevious
    std::string input;
    std::string salt;
    std::string storedInput;
    std::string storedSalt;
    TOutcome outcome;
    std::string output;
};

TEST(TDESCryptTest, ExecuteCases) {
    const std::string zeroInside("ab\0cdefgh", 9);
    const TExecuteCase kCases[] = {
        {"new component", false, "", "", "", "", TOutcome::ReturnsFalse, ""},
        {"cleared input empties output", true, "", "", "", "", TOutcome::ReturnsFalse, ""},
        {"empty input ignores a one-byte salt", true, "", "a", "", "a", TOutcome::ReturnsFalse, ""},
        {"empty salt", true, "secret", "", "secret", "", TOutcome::Raises, kPrevious},
        {"one-byte salt", true, "secret", "s", "secret", "s", TOutcome::Raises, kPrevious},
        {"one-byte salt, never executed", false, "secret", "s", "secret", "s", TOutcome::Raises, ""},
        {"two-byte salt", false, "secret", "ab", "secret", "ab", TOutcome::ReturnsTrue, Reference("secret", "ab")},
        {"replaces the previous output", true, "secret", "ab", "secret", "ab", TOutcome::ReturnsTrue,
         Reference("secret", "ab")},
        {"nine-byte input keeps eight", false, "password1", "ab", "password", "ab", TOutcome::ReturnsTrue,
         Reference("password", "ab")},
        {"input bytes kept raw, zero included", false, zeroInside, "ab", zeroInside.substr(0, 8), "ab",
         TOutcome::ReturnsTrue, Reference("ab\x80" "cdefg", "ab")},
        {"three-byte salt keeps two", false, "secret", "abc", "secret", "ab", TOutcome::ReturnsTrue,
         Reference("secret", "ab")},
        {"zero second salt byte", false, "secret", std::string("x\0", 2), "secret", std::string("x\0", 2),
         TOutcome::ReturnsTrue, "xx" + ReferenceTail("secret", "x.")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        TDESCrypt crypt(nullptr);
        if (c.executedBefore) {
            crypt.setInput("before");
            crypt.setSalt("pv");
            ASSERT_TRUE(crypt.Execute());
            ASSERT_EQ(crypt.Output(), kPrevious);
        }
        crypt.setInput(c.input);
        crypt.setSalt(c.salt);
        EXPECT_EQ(crypt.Input(), c.storedInput);
        EXPECT_EQ(crypt.Salt(), c.storedSalt);
        switch (c.outcome) {
            case TOutcome::ReturnsFalse:
                EXPECT_FALSE(crypt.Execute());
                break;
            case TOutcome::ReturnsTrue:
                EXPECT_TRUE(crypt.Execute());
                break;
            case TOutcome::Raises:
                EXPECT_THROW(crypt.Execute(), Platform::ERangeError);
                break;
        }
        EXPECT_EQ(Hex(crypt.Output()), Hex(c.output));
    }
}

TEST(TDESCryptTest, SettersAndLoadingLeaveOutputUntilExecute) {
    TDESCrypt crypt(nullptr);
    crypt.BeginLoading();
    crypt.setInput("stored");
    crypt.setSalt("st");
    crypt.Loaded();
    EXPECT_FALSE(crypt.ComponentState().Contains(Platform::TComponentStateFlag::csLoading));
    EXPECT_EQ(crypt.Output(), "");

    ASSERT_TRUE(crypt.Execute());
    crypt.setInput("other");
    crypt.setSalt("ot");
    EXPECT_EQ(crypt.Output(), Reference("stored", "st"));
}

TEST(TDESCryptTest, TwoComponentsInTurnGiveWhatEachGivesAlone) {
    const std::string inputs[] = {"first", "second", "third"};
    std::string aloneA[3];
    std::string aloneB[3];
    for (int i = 0; i < 3; ++i) {
        UDESCryp::ResetEngine();
        TDESCrypt a(nullptr);
        a.setInput(inputs[i]);
        a.setSalt("ab");
        a.Execute();
        aloneA[i] = a.Output();
        UDESCryp::ResetEngine();
        TDESCrypt b(nullptr);
        b.setInput(inputs[i]);
        b.setSalt("[b");
        b.Execute();
        aloneB[i] = b.Output();
    }
    UDESCryp::ResetEngine();
    TDESCrypt a(nullptr);
    TDESCrypt b(nullptr);
    a.setSalt("ab");
    b.setSalt("[b");
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            a.setInput(inputs[i]);
            b.setInput(inputs[i]);
            ASSERT_TRUE(a.Execute());
            ASSERT_TRUE(b.Execute());
            EXPECT_EQ(a.Output(), aloneA[i]);
            EXPECT_EQ(b.Output(), aloneB[i]);
            EXPECT_EQ(a.Output(), Reference(inputs[i], "ab"));
            EXPECT_EQ(b.Output().substr(2), a.Output().substr(2));
            EXPECT_EQ(b.Output().substr(0, 2), "[b");
        }
    }
}

TEST(TDESCryptTest, IsAnOwnedComponentNamedTDESCrypt) {
    auto owner = std::make_unique<Platform::TComponent>(nullptr);
    auto* crypt = new TDESCrypt(owner.get());
    EXPECT_EQ(crypt->ClassName(), "TDESCrypt");
    ASSERT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->Components(0), crypt);
    owner.reset();  // destroys the component it owns
}

}  // namespace
