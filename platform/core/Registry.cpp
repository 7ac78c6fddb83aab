// The class registry and the palette: process-wide, as a design host has one.
#include <platform/core/Registry.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace Platform {

namespace {

// Keeps two process-wide maps behind one mutex: class pointers by name, and palette pages by class
// name. Registration writes them, FindClass and Palette read them, and each function holds the
// lock throughout its access, so several threads may call them. Classes are kept as pointers,
// while palette entries are returned as copies.
struct RegistryState {
    std::mutex mutex;
    std::map<std::string, const TComponentClass*, std::less<>> classes;
    std::map<std::string, std::string, std::less<>> palette;  // class name -> page

    // Built on first use, so registrations made by static initialisers in other source files find
    // it ready.
    static RegistryState& Instance() {
        static RegistryState state;
        return state;
    }
};

}  // namespace

void RegisterClass(const TComponentClass& cls) {
    auto& s = RegistryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.classes[cls.Name] = &cls;
}

const TComponentClass* FindClass(std::string_view name) {
    auto& s = RegistryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.classes.find(name);
    return it == s.classes.end() ? nullptr : it->second;
}

void RegisterComponents(const std::string& page, std::initializer_list<const TComponentClass*> classes) {
    auto& s = RegistryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const TComponentClass* c : classes) {
        s.classes[c->Name] = c;
        s.palette[c->Name] = page;
    }
}

std::vector<TPaletteEntry> Palette() {
    auto& s = RegistryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<TPaletteEntry> out;
    for (const auto& [cls, page] : s.palette) out.push_back({page, cls});
    // The map is ordered by class name alone, so the page order has to be made here.
    std::sort(out.begin(), out.end(), [](const TPaletteEntry& a, const TPaletteEntry& b) {
        return a.Page != b.Page ? a.Page < b.Page : a.ClassName < b.ClassName;
    });
    return out;
}

void ClearPalette() {
    auto& s = RegistryState::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the pages go; FindClass still finds the classes.
    s.palette.clear();
}

}  // namespace Platform
