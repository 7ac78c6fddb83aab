// The C entries a design host uses: palette, components, properties, forms.
#include <package/Velkora.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include <UDESCryp/DESCryptClass.h>
#include <platform/core/Registry.h>
#include <platform/forms/FormFile.h>
#include <velkmap/VelkMapClass.h>

namespace {

using Json = nlohmann::json;

// Wraps the platform's class registry, palette and form files in C functions that pass components
// as opaque pointers and property values as JSON text. Creating a component or reading a form
// first registers both classes, then yields an object in design state that the host owns;
// properties are found through the class registered under the component's name. The entries that
// take an error buffer turn standard exceptions into a message there, cut to fit and always
// terminated; a null or zero-sized buffer is left alone.
void SetError(char* error, size_t size, const std::string& text) {
    if (error == nullptr || size == 0) return;
    std::strncpy(error, text.c_str(), size - 1);
    error[size - 1] = '\0';
}

// Makes both classes creatable by name (a form needs them even when nothing
// was put on a palette).
void EnsureClasses() {
    Platform::RegisterClass(Velkmap::TVelkMapClass());
    Platform::RegisterClass(UDESCryp::TDESCryptClass());
}

// Null when no class is registered under the component's class name; both property functions treat
// that like a missing property.
const Platform::TComponentClass* ClassOf(const Platform::TComponent& c) {
    return Platform::FindClass(c.ClassName());
}

// Only these three kinds are converted. 42 is accepted, but 42.0 parses as a floating-point number
// and is refused, as are null, arrays and objects.
Platform::TPropValue FromJson(const Json& j) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_string()) return j.get<std::string>();
    throw Platform::EConvertError("expects true, false, an integer or a text");
}

}  // namespace

extern "C" {

void Velkmap_Register(void) { Velkmap::Register(); }
void UDESCryp_Register(void) { UDESCryp::Register(); }

int Velkora_PaletteCount(void) { return static_cast<int>(Platform::Palette().size()); }

const char* Velkora_PaletteEntry(int index) {
    // Static so that the returned pointer outlives the call; the next successful call overwrites
    // it.
    static std::string text;
    const auto palette = Platform::Palette();
    if (index < 0 || index >= static_cast<int>(palette.size())) return nullptr;
    text = palette[static_cast<std::size_t>(index)].Page + ": " +
           palette[static_cast<std::size_t>(index)].ClassName;
    return text.c_str();
}

// The caller owns the result and gives it back through Velkora_DestroyComponent. A null class name
// is looked up as an empty one.
void* Velkora_CreateComponent(const char* className, char* error, size_t errorSize) {
    EnsureClasses();
    const Platform::TComponentClass* cls = Platform::FindClass(className == nullptr ? "" : className);
    if (cls == nullptr) {
        SetError(error, errorSize, std::string("unknown class ") + (className ? className : "(null)"));
        return nullptr;
    }
    try {
        // In design state before the host sets a property: setters then act
        // on no path the host names.
        Platform::TComponent* c = cls->Create(nullptr);
        Platform::BeginDesigning(*c);
        return c;
    } catch (const std::exception& e) {
        SetError(error, errorSize, std::string("cannot create ") + className + ": " + e.what());
        return nullptr;
    }
}

// The cast is valid only for a pointer that left this interface as a TComponent. Deleting null
// does nothing.
void Velkora_DestroyComponent(void* component) { delete static_cast<Platform::TComponent*>(component); }

// The component is touched only in the last step: the property must exist, be writable, and its
// value must parse and pass the check before the setter runs.
int Velkora_SetProperty(void* component, const char* name, const char* value, char* error,
                        size_t errorSize) {
    auto* c = static_cast<Platform::TComponent*>(component);
    const std::string prop = name == nullptr ? "" : name;
    try {
        const Platform::TComponentClass* cls = ClassOf(*c);
        const Platform::TPropInfo* info = cls == nullptr ? nullptr : cls->FindProperty(prop);
        if (info == nullptr) throw Platform::EConvertError("no such property of " + c->ClassName());
        if (!info->Set) throw Platform::EConvertError("the property is read-only");
        const Platform::TPropValue v = FromJson(Json::parse(value == nullptr ? "" : value));
        Platform::CheckPropValue(*info, v);
        info->Set(*c, v);
        return 1;
    } catch (const std::exception& e) {
        const std::string why = e.what();
        // rfind with position 0 tests only the start of the text, so a message that already begins
        // with "property " does not get the prefix twice.
        SetError(error, errorSize, why.rfind("property ", 0) == 0 ? why : "property " + prop + ": " + why);
        return 0;
    }
}

const char* Velkora_GetProperty(void* component, const char* name) {
    static std::string text;
    auto* c = static_cast<Platform::TComponent*>(component);
    const Platform::TComponentClass* cls = ClassOf(*c);
    const Platform::TPropInfo* info = cls == nullptr ? nullptr : cls->FindProperty(name ? name : "");
    // A property without a getter also gives null.
    if (info == nullptr || !info->Get) return nullptr;
    Json j;
    // Whichever alternative the value holds, the assignment picks the matching JSON type, so a
    // text comes back quoted and a number bare.
    std::visit([&](const auto& x) { j = x; }, info->Get(*c));
    // A byte string that is no UTF-8 shows its bytes replaced.
    text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.c_str();
}

void* Velkora_ReadForm(const char* path, char* error, size_t errorSize) {
    EnsureClasses();
    try {
        // release hands ownership to the host, since no smart pointer can cross the C interface.
        return Platform::ReadComponentFile(path == nullptr ? "" : path, {}, Platform::TFormState::Designing).release();
    } catch (const std::exception& e) {
        SetError(error, errorSize, e.what());
        return nullptr;
    }
}

int Velkora_WriteForm(void* component, const char* path, char* error, size_t errorSize) {
    try {
        Platform::WriteComponentFile(path == nullptr ? "" : path,
                                     *static_cast<Platform::TComponent*>(component));
        return 1;
    } catch (const std::exception& e) {
        SetError(error, errorSize, e.what());
        return 0;
    }
}

}  // extern "C"
