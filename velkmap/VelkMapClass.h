// The map control as a component class: its published properties and the
// unit's palette registration.
#pragma once

#include <platform/core/Properties.h>

namespace Velkmap {

// TVelkMap's class entry: the properties a form file stores, the inherited
// ones of the image control among them.
const Platform::TComponentClass& TVelkMapClass();

// Puts TVelkMap on the palette page "Velkora". Only a design host calls it.
void Register();

}  // namespace Velkmap
