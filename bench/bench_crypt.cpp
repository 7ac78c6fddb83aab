// Hashes per second of the crypt(3) engine beside libxcrypt's crypt_r on the same keys, and the table build.
#include <benchmark/benchmark.h>
#include <crypt.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <UDESCryp/CryptEngine.h>
#include <UDESCryp/UDESCryp.h>

namespace {

constexpr std::size_t kKeyCount = 1024;  // a power of two, indexed by a mask

const std::string kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Eight printable bytes each: the common password shape, and inside both implementations' domain.
const std::vector<std::string>& Keys() {
    static const std::vector<std::string> keys = [] {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> printable(0x21, 0x7E);
        std::vector<std::string> out(kKeyCount);
        for (std::string& key : out) {
            for (int i = 0; i < 8; ++i) key += static_cast<char>(printable(rng));
        }
        return out;
    }();
    return keys;
}

// Salts of which no two neighbours are equal, so every call changes the salt.
const std::vector<std::string>& ChangingSalts() {
    static const std::vector<std::string> salts = [] {
        std::mt19937 rng(54321);
        std::uniform_int_distribution<int> index(0, 63);
        std::vector<std::string> out;
        while (out.size() < kKeyCount) {
            std::string salt = {kAlphabet[index(rng)], kAlphabet[index(rng)]};
            if (!out.empty() && salt == out.back()) continue;
            out.push_back(salt);
        }
        if (out.front() == out.back()) out.front()[0] = out.front()[0] == '.' ? '/' : '.';
        return out;
    }();
    return salts;
}

void BM_CryptHash_FixedSalt(benchmark::State& state) {
    const auto& keys = Keys();
    const std::string salt = "ab";
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UDESCryp::CryptHash(keys[i++ & (kKeyCount - 1)], salt));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_crypt_r_FixedSalt(benchmark::State& state) {
    const auto& keys = Keys();
    auto data = std::make_unique<crypt_data>();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypt_r(keys[i++ & (kKeyCount - 1)].c_str(), "ab", data.get()));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CryptHash_ChangingSalt(benchmark::State& state) {
    const auto& keys = Keys();
    const auto& salts = ChangingSalts();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & (kKeyCount - 1);
        benchmark::DoNotOptimize(UDESCryp::CryptHash(keys[k], salts[k]));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_crypt_r_ChangingSalt(benchmark::State& state) {
    const auto& keys = Keys();
    const auto& salts = ChangingSalts();
    auto data = std::make_unique<crypt_data>();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & (kKeyCount - 1);
        benchmark::DoNotOptimize(crypt_r(keys[k].c_str(), salts[k].c_str(), data.get()));
    }
    state.SetItemsProcessed(state.iterations());
}

// The salt change alone: one exchange pass over the four S-box tables.
void BM_SaltSwapPass(benchmark::State& state) {
    UDESCryp::CryptHash("", "..");
    const UDESCryp::TWord mask = UDESCryp::ExpandedBit(3) | UDESCryp::ExpandedBit(8);
    for (auto _ : state) {
        for (UDESCryp::TSBoxTable& table : UDESCryp::SPETables) UDESCryp::SwapSaltBits(table, mask);
        benchmark::ClobberMemory();
    }
    // Each pass toggles the arrangement: leave the tables matching CurrentSaltBits.
    if (state.iterations() % 2 != 0) {
        for (UDESCryp::TSBoxTable& table : UDESCryp::SPETables) UDESCryp::SwapSaltBits(table, mask);
    }
    state.SetItemsProcessed(state.iterations());
}

// The one-time cost of the first hash of a process: building every table.
// Single-threaded here, so the engine lock that BuildTables expects is not needed.
void BM_BuildTables(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        UDESCryp::ResetEngine();
        state.ResumeTiming();
        UDESCryp::BuildTables();
        benchmark::ClobberMemory();
    }
    UDESCryp::ResetEngine();
}

}  // namespace

BENCHMARK(BM_CryptHash_FixedSalt);
BENCHMARK(BM_crypt_r_FixedSalt);
BENCHMARK(BM_CryptHash_ChangingSalt);
BENCHMARK(BM_crypt_r_ChangingSalt);
BENCHMARK(BM_SaltSwapPass);
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
