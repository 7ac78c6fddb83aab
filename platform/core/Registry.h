// The component class registry (classes a form reader can create by name)
// and the design palette that RegisterComponents fills.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <platform/core/Properties.h>

namespace Platform {

// Makes a class creatable by name; registering the same name again replaces
// the entry. The class object must live as long as the process.
void RegisterClass(const TComponentClass& cls);
// The class of that name, or null.
const TComponentClass* FindClass(std::string_view name);

struct TPaletteEntry {
    std::string Page;
    std::string ClassName;
};

// Puts the classes on the palette page (and registers them as classes). A
// class already on the palette moves to the new page.
void RegisterComponents(const std::string& page, std::initializer_list<const TComponentClass*> classes);
// The palette, ordered by page name, then class name.
std::vector<TPaletteEntry> Palette();
// Empties the palette (a design host unloading a package).
void ClearPalette();

}  // namespace Platform
