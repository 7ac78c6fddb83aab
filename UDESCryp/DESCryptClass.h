// TDESCrypt as a component class: its published properties and the unit's
// palette registration.
#pragma once

#include <platform/core/Properties.h>

namespace UDESCryp {

// TDESCrypt's class entry: Name and Tag (inherited), Input (a password: read
// from a form, never written), Output (read-only, never stored) and Salt.
const Platform::TComponentClass& TDESCryptClass();

// Puts TDESCrypt on the palette page "Samples". Only a design host calls it.
void Register();

}  // namespace UDESCryp
