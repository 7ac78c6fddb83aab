// The engine's one entry, its process-wide lock and the reset that the unit's start-up runs.
#include <UDESCryp/CryptEngine.h>
#include <UDESCryp/UDESCryp.h>

#include <cstring>
#include <mutex>

namespace UDESCryp {

namespace {

// Every table and the salt state are shared and rewritten in place, so one hash at a time.
std::mutex EngineMutex;

}  // namespace

std::string CryptHash(const std::string& key, const std::string& salt) {
    std::lock_guard<std::mutex> lock(EngineMutex);
    SetupSalt(salt);
    unsigned char keyBytes[8] = {};
    std::memcpy(keyBytes, key.data(), key.size() < 8 ? key.size() : 8);
    MakeKeySchedule(keyBytes);
    const TBlock64 result = RunDES(0, 0, 0, 0, 25);
    return EncodeResult(result.High, result.Low, static_cast<unsigned char>(salt[0]),
                        static_cast<unsigned char>(salt[1]));
}

void ResetEngine() {
    std::lock_guard<std::mutex> lock(EngineMutex);
    // Zeroed as at load, since BuildTables only ORs bits into them.
    std::memset(KeyPC1Table, 0, sizeof KeyPC1Table);
    std::memset(KeyPC2Table, 0, sizeof KeyPC2Table);
    std::memset(PermExpandTable, 0, sizeof PermExpandTable);
    std::memset(SPETables, 0, sizeof SPETables);
    std::memset(ExpansionInverse, 0, sizeof ExpansionInverse);
    std::memset(FinalTable, 0, sizeof FinalTable);
    std::memset(KeySchedule, 0, sizeof KeySchedule);
    TablesBuilt = false;
    CurrentSalt[0] = '&';
    CurrentSalt[1] = '&';
    CurrentSaltBits = 0;
}

}  // namespace UDESCryp
