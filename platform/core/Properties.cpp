// Property values: checks and event properties.
#include <platform/core/Properties.h>

#include <algorithm>

#include <platform/core/Component.h>
#include <platform/core/Exceptions.h>

namespace Platform {

// Checks a value against its property's declared kind and limits, builds the table entry for an
// event, and looks entries up by name. The check only reads and throws, storing and converting
// nothing, so it has to come before Set, whose std::get raises std::bad_variant_access on a value
// of the wrong kind. String and event values share one text check.
void CheckPropValue(const TPropInfo& info, const TPropValue& value) {
    switch (info.Kind) {
        case TPropKind::Boolean:
            if (!std::holds_alternative<bool>(value)) {
                throw EConvertError("property " + info.Name + " expects true or false");
            }
            break;
        case TPropKind::Integer: {
            const auto* n = std::get_if<std::int64_t>(&value);
            if (n == nullptr) throw EConvertError("property " + info.Name + " expects an integer");
            // Both ends are allowed: with the limits IntProp takes from std::int8_t, 127 passes
            // and 128 is refused, so the setter's narrowing cast keeps a checked value intact.
            if (*n < info.Min || *n > info.Max) {
                throw EConvertError("property " + info.Name + ": value " + std::to_string(*n) +
                                    " is outside " + std::to_string(info.Min) + ".." +
                                    std::to_string(info.Max));
            }
            break;
        }
        case TPropKind::String:
        case TPropKind::Event:
            if (!std::holds_alternative<std::string>(value)) {
                throw EConvertError("property " + info.Name + " expects a text");
            }
            break;
        case TPropKind::Enumeration: {
            const auto* s = std::get_if<std::string>(&value);
            if (s == nullptr ||
                std::find(info.EnumNames.begin(), info.EnumNames.end(), *s) == info.EnumNames.end()) {
                std::string names;
                for (const auto& n : info.EnumNames) names += (names.empty() ? "" : ", ") + n;
                throw EConvertError("property " + info.Name + " expects one of " + names);
            }
            break;
        }
    }
}

TPropInfo EventProp(std::string name) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Event;
    // Each lambda holds its own copy of the name, as the entry outlives this call.
    p.Get = [name](const TComponent& c) { return TPropValue(c.EventBinding(name)); };
    p.Set = [name](TComponent& c, const TPropValue& v) {
        c.SetEventBinding(name, std::get<std::string>(v));
    };
    p.Default = TPropValue(std::string());
    return p;
}

// Matches case-sensitively; the pointer leads into Properties and holds only until that vector
// changes.
const TPropInfo* TComponentClass::FindProperty(std::string_view name) const {
    for (const auto& p : Properties) {
        if (p.Name == name) return &p;
    }
    return nullptr;
}

}  // namespace Platform
