// Components on several threads share the one engine and still get the reference results.
#include <UDESCryp/UDESCryp.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CryptOracle.h"

using UDESCryp::TDESCrypt;

namespace {

struct TWorkerLoad {
    explicit TWorkerLoad(const char* s) : salt(s) {}

    std::string salt;
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
    int mismatches = 0;
    std::string firstMismatch;
};

void HashInLoop(TWorkerLoad& load, int rounds) {
    TDESCrypt crypt(nullptr);
    crypt.setSalt(load.salt);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < load.inputs.size(); ++i) {
            crypt.setInput(load.inputs[i]);
            if (!crypt.Execute() || crypt.Output() != load.expected[i]) {
                if (load.mismatches++ == 0) load.firstMismatch = load.inputs[i] + " -> " + crypt.Output();
            }
        }
    }
}

TEST(TDESCryptThreadTest, TwoComponentsOnTwoThreadsGetTheReferenceResults) {
    UDESCryp::ResetEngine();
    // Different salts, so every call on one thread undoes the other's arrangement.
    TWorkerLoad loads[2] = {TWorkerLoad("ab"), TWorkerLoad("Z9")};
    for (int i = 0; i < 50; ++i) {
        for (TWorkerLoad& load : loads) {
            load.inputs.push_back("pw" + std::to_string(i * 7919) + load.salt);
            // The reference is taken here, before the threads run.
            load.expected.push_back(CryptOracle::Reference(load.inputs.back().substr(0, 8), load.salt));
        }
    }
    std::thread first(HashInLoop, std::ref(loads[0]), 40);
    std::thread second(HashInLoop, std::ref(loads[1]), 40);
    first.join();
    second.join();
    for (const TWorkerLoad& load : loads) {
        EXPECT_EQ(load.mismatches, 0) << "salt " << load.salt << ", first: " << load.firstMismatch;
    }
}

}  // namespace
