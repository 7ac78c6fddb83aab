// Storage of the engine's tables and salt state, process-wide for the module's lifetime.
#include <UDESCryp/CryptEngine.h>

namespace UDESCryp {

alignas(64) TWord KeyPC1Table[8][2][128];
alignas(64) TWord KeyPC2Table[8][128];
alignas(64) TWord PermExpandTable[4][256][2];
alignas(64) TSBoxTable SPETables[4];
alignas(64) std::uint8_t ExpansionInverse[64];
alignas(64) TWord FinalTable[16][64][2];
alignas(64) TWord KeySchedule[16][2];

bool TablesBuilt = false;
unsigned char CurrentSalt[2] = {'&', '&'};
TWord CurrentSaltBits = 0;

}  // namespace UDESCryp
