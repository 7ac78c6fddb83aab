// The units' counters and start-up bodies, and the unit table.
#include <package/Units.h>

#include <package/Velkora.h>
#include <UDESCryp/UDESCryp.h>

namespace Velkora {

TUnitCounter& TileosmUnit() {
    static TUnitCounter unit(nullptr);
    return unit;
}

TUnitCounter& VelkmapUnit() {
    static TUnitCounter unit(nullptr);
    return unit;
}

TUnitCounter& UDESCrypUnit() {
    static TUnitCounter unit(&UDESCryp::ResetEngine);
    return unit;
}

}  // namespace Velkora

namespace {

void UDESCrypInit() { Velkora::UDESCrypUnit().initialization(); }
void UDESCrypFInit() { Velkora::UDESCrypUnit().Finalization(); }

// Initialisation order: the host layer's units (which start on first use and
// need no entry here), the units without start-up work, then UDESCryp.
const TVelkoraUnitEntry kUnits[] = {
    {"SysInit", nullptr, nullptr},
    {"Platform.Core", nullptr, nullptr},
    {"Platform.Graphics", nullptr, nullptr},
    {"Platform.Inet", nullptr, nullptr},
    {"Platform.Forms", nullptr, nullptr},
    {"Tileosm", nullptr, nullptr},
    {"Velkmap", nullptr, nullptr},
    {"UDESCryp", &UDESCrypInit, &UDESCrypFInit},
    {"Velkora", nullptr, nullptr},
};

const TVelkoraPackageInfo kPackageInfo = {static_cast<int>(sizeof kUnits / sizeof kUnits[0]), kUnits};

}  // namespace

extern "C" {

void Initialize(void) {
    for (const auto& u : kUnits) {
        if (u.Init != nullptr) u.Init();
    }
}

void Finalize(void) {
    for (int i = kPackageInfo.UnitCount - 1; i >= 0; --i) {
        if (kUnits[i].FInit != nullptr) kUnits[i].FInit();
    }
}

const TVelkoraPackageInfo* GetPackageInfoTable(void) { return &kPackageInfo; }

const char* Velkora_Version(void) { return "1.0.0.0"; }

}  // extern "C"
