// The TDESCrypt component around the crypt(3) engine.
#include <UDESCryp/UDESCryp.h>

#include <utility>

#include <UDESCryp/CryptEngine.h>

namespace UDESCryp {

namespace {

constexpr std::size_t kInputBytes = 8;
constexpr std::size_t kSaltBytes = 2;

}  // namespace

TDESCrypt::TDESCrypt(Platform::TComponent* AOwner) : Platform::TComponent(AOwner) { AutoInitialize(); }

TDESCrypt::~TDESCrypt() { AutoDestroy(); }

void TDESCrypt::Loaded() { Platform::TComponent::Loaded(); }

void TDESCrypt::setInput(const std::string& value) { FInput = value.substr(0, kInputBytes); }

void TDESCrypt::setSalt(const std::string& value) { FSalt = value.substr(0, kSaltBytes); }

bool TDESCrypt::Execute() {
    if (FInput.empty()) {
        FOutput.clear();
        return false;
    }
    std::string result = CryptHash(FInput, FSalt);
    FOutput = std::move(result);
    return !FOutput.empty();
}

void TDESCrypt::AutoInitialize() {
    FInput.clear();
    FOutput.clear();
    FSalt.clear();
}

void TDESCrypt::AutoDestroy() {}

}  // namespace UDESCryp
