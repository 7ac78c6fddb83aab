// Published properties: a table per component class of what a form file
// stores (name, kind, read, write, declared default, stored or not).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform {

class TComponent;

enum class TPropKind { Boolean, Integer, String, Enumeration, Event };

// A property value: Boolean as bool, Integer as int64, String, Enumeration
// (the value's name) and Event (the handler method's name) as text.
using TPropValue = std::variant<bool, std::int64_t, std::string>;

struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::String;
    // Integer range that the field can hold; a value outside is refused.
    std::int64_t Min = std::numeric_limits<std::int64_t>::min();
    std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    // Enumeration value names, in order.
    std::vector<std::string> EnumNames;
    std::function<TPropValue(const TComponent&)> Get;
    // Empty for a read-only property.
    std::function<void(TComponent&, const TPropValue&)> Set;
    // The declared default: a value equal to it is not written.
    std::optional<TPropValue> Default;
    // False: never written to a form file (a secret, a computed value).
    bool Stored = true;
};

// Checks that a value has the property's kind and lies in its range or
// names one of its values; raises EConvertError saying what is wrong.
void CheckPropValue(const TPropInfo& info, const TPropValue& value);

// Property infos for the common kinds, bound to a class's reader and
// setter methods. C is the component class; the getter may return by value
// or by reference.
template <class C, class G, class S>
TPropInfo BoolProp(std::string name, G get, S set, std::optional<bool> def) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Boolean;
    p.Get = [get](const TComponent& c) {
        return TPropValue(static_cast<bool>((static_cast<const C&>(c).*get)()));
    };
    p.Set = [set](TComponent& c, const TPropValue& v) { (static_cast<C&>(c).*set)(std::get<bool>(v)); };
    if (def) p.Default = TPropValue(*def);
    return p;
}

template <class C, class T, class G, class S>
TPropInfo IntProp(std::string name, G get, S set, std::optional<std::int64_t> def) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Integer;
    p.Min = std::numeric_limits<T>::min();
    p.Max = std::numeric_limits<T>::max();
    p.Get = [get](const TComponent& c) {
        return TPropValue(static_cast<std::int64_t>((static_cast<const C&>(c).*get)()));
    };
    p.Set = [set](TComponent& c, const TPropValue& v) {
        (static_cast<C&>(c).*set)(static_cast<T>(std::get<std::int64_t>(v)));
    };
    if (def) p.Default = TPropValue(*def);
    return p;
}

template <class C, class G, class S>
TPropInfo StringProp(std::string name, G get, S set, std::optional<std::string> def) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::String;
    p.Get = [get](const TComponent& c) {
        return TPropValue(std::string((static_cast<const C&>(c).*get)()));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
        p.Set = [set](TComponent& c, const TPropValue& v) {
            (static_cast<C&>(c).*set)(std::get<std::string>(v));
        };
    }
    if (def) p.Default = TPropValue(*def);
    return p;
}

// An enumeration whose values are 0..names.size()-1 of type E.
template <class C, class E, class G, class S>
TPropInfo EnumProp(std::string name, std::vector<std::string> names, G get, S set,
                   std::optional<E> def) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Enumeration;
    p.EnumNames = names;
    p.Get = [get, names](const TComponent& c) {
        const auto i = static_cast<std::size_t>((static_cast<const C&>(c).*get)());
        return TPropValue(i < names.size() ? names[i] : std::to_string(i));
    };
    p.Set = [set, names](TComponent& c, const TPropValue& v) {
        const auto& s = std::get<std::string>(v);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == s) (static_cast<C&>(c).*set)(static_cast<E>(i));
        }
    };
    if (def) p.Default = TPropValue(names.at(static_cast<std::size_t>(*def)));
    return p;
}

// An event property: its value is the name of the handler method that a
// loading host binds; the component keeps the name (TComponent::EventBinding).
TPropInfo EventProp(std::string name);

// A component class as a registry and a form file know it.
struct TComponentClass {
    std::string Name;
    std::function<TComponent*(TComponent* owner)> Create;
    std::vector<TPropInfo> Properties;

    const TPropInfo* FindProperty(std::string_view name) const;
};

}  // namespace Platform
