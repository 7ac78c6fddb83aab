// Unit UDESCryp: the TDESCrypt component, the traditional DES-based crypt(3) string of a password.
#pragma once

#include <string>

#include <platform/core/Component.h>

namespace UDESCryp {

// Computes the 13-character crypt(3) string of Input (up to 8 bytes) under Salt
// (2 bytes) into Output. Strings hold raw bytes, any value, zero included.
// Used on the thread that owns it; Execute of several components, on any
// threads, share one engine that serialises them.
class TDESCrypt : public Platform::TComponent {
public:
    explicit TDESCrypt(Platform::TComponent* AOwner);
    ~TDESCrypt() override;

    std::string ClassName() const override { return "TDESCrypt"; }

    // Loading a form computes nothing: Output stays as it is until Execute.
    void Loaded() override;

    // The password; at most 8 bytes. Default empty.
    const std::string& Input() const { return FInput; }
    // The last result of Execute: empty, or 13 bytes beginning with the salt bytes.
    const std::string& Output() const { return FOutput; }
    // The two salt characters; at most 2 bytes. Default empty.
    const std::string& Salt() const { return FSalt; }

    // Keeps the value's first 8 bytes; Output is left as it is.
    void setInput(const std::string& value);
    // Keeps the value's first 2 bytes; Output is left as it is.
    void setSalt(const std::string& value);

    // Hashes Input under Salt into Output and returns true. An empty Input empties
    // Output and returns false without looking at Salt. A non-empty Input with a
    // Salt shorter than two bytes raises Platform::ERangeError and leaves Output unchanged.
    bool Execute();

private:
    void AutoInitialize();
    void AutoDestroy();

    std::string FInput;
    std::string FOutput;
    std::string FSalt;
};

// Puts the process-wide engine back to its state at load: salt "&&", no salt
// bits, tables zero and to be built on the next hash. The unit's start-up calls it.
void ResetEngine();

}  // namespace UDESCryp
