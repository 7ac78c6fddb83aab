// TDESCrypt's property table and the unit's Register procedure.
#include <UDESCryp/DESCryptClass.h>

#include <platform/core/Registry.h>
#include <UDESCryp/UDESCryp.h>

namespace UDESCryp {

namespace {

Platform::TComponentClass MakeClass() {
    Platform::TComponentClass c;
    c.Name = "TDESCrypt";
    c.Create = [](Platform::TComponent* owner) { return new TDESCrypt(owner); };
    const std::string empty;
    c.Properties = {
        Platform::IntProp<Platform::TComponent, std::int64_t>("Tag", &Platform::TComponent::Tag,
                                                              &Platform::TComponent::SetTag, 0),
        Platform::StringProp<TDESCrypt>("Input", &TDESCrypt::Input, &TDESCrypt::setInput, empty),
        Platform::StringProp<TDESCrypt>("Output", &TDESCrypt::Output, nullptr, empty),
        Platform::StringProp<TDESCrypt>("Salt", &TDESCrypt::Salt, &TDESCrypt::setSalt, empty),
    };
    // Input is a password: a form found holding one is still read, but it is
    // never written back in the clear. Output is computed, never stored.
    c.Properties[1].Stored = false;
    c.Properties[2].Stored = false;
    return c;
}

}  // namespace

const Platform::TComponentClass& TDESCryptClass() {
    static const Platform::TComponentClass cls = MakeClass();
    return cls;
}

void Register() { Platform::RegisterComponents("Samples", {&TDESCryptClass()}); }

}  // namespace UDESCryp
