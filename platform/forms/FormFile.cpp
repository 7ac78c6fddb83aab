// Form file reading and writing on nlohmann::json (key order kept).
#include <platform/forms/FormFile.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <platform/core/Files.h>
#include <platform/core/Registry.h>

namespace Platform {

namespace {

using Json = nlohmann::ordered_json;

// Turns form text into a tree of components and such a tree back into text. Reading goes in
// stages: the text is parsed under a watch for repeated keys, CheckNode turns the JSON into Node
// values without creating a component, Build creates the components and sets their properties,
// then Loaded runs and the binder gets the events. Place carries the position along, so that a
// problem is raised as EFormError with file, component and property. The Node tree must outlive
// the last stage, because the list of created components points into it. Writing walks the live
// components through the same class registry.
constexpr const char* kFormat = "velkora-form";
// The reader demands exactly this number, so raising it makes files written before unreadable
// unless the check in ReadComponentText changes too.
constexpr int kVersion = 1;
// Deeper trees are refused: reading and writing recurse once per level.
constexpr int kMaxNesting = 64;

// Where in the file a problem lies, for messages.
struct Place {
    // A reference, not a copy: a Place must not outlive the file name it was made with.
    const std::string& file;
    std::string component;
    std::string property;

    // Empty parts are left out, so one type serves problems of the file, of a component and of a
    // property: "form file 'a', component Main.Map, property Left: ..." when all three are known.
    [[noreturn]] void Fail(const std::string& why) const {
        std::string where = "form file '" + file + "'";
        if (!component.empty()) where += ", component " + component;
        if (!property.empty()) where += ", property " + property;
        throw EFormError(where + ": " + why);
    }
};

// The JSON type must fit the kind exactly, with no conversion: 3.0 is no integer and "true" is no
// boolean.
TPropValue ToValue(const Json& j, const TPropInfo& info, const Place& at) {
    TPropValue v;
    switch (info.Kind) {
        case TPropKind::Boolean:
            if (!j.is_boolean()) at.Fail("expects true or false");
            v = j.get<bool>();
            break;
        case TPropKind::Integer:
            if (!j.is_number_integer()) at.Fail("expects an integer");
            // The parser holds a non-negative number as unsigned. Converted first,
            // 18446744073709551615 would become -1 and could pass as a small value, so it is
            // compared with Max while still unsigned.
            if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(info.Max)) {
                at.Fail("value " + j.dump() + " is out of range");
            }
            v = j.get<std::int64_t>();
            break;
        case TPropKind::String:
        case TPropKind::Enumeration:
        case TPropKind::Event:
            if (!j.is_string()) at.Fail("expects a text");
            v = j.get<std::string>();
            break;
    }
    // The value's own rules are checked here, before any component exists; the error is raised
    // again with the place added.
    try {
        CheckPropValue(info, v);
    } catch (const EConvertError& e) {
        at.Fail(e.what());
    }
    return v;
}

// Steps from the document to a value: a key of an object or an index of an
// array.
using JsonStep = std::variant<std::string, std::size_t>;

struct Duplicate {
    std::vector<JsonStep> where;  // to the object holding the key twice
    std::string key;
};

// Watches the parser for a key given twice in one object, which the JSON
// type would keep once, silently.
class DuplicateWatch {
public:
    // Called by the parser at each step. frames_ mirrors the objects and arrays open at that
    // moment, so its last entry is the innermost one.
    bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        // An element of an array is counted when it begins, before its own frame is pushed; index
        // is therefore one more than the position of the current element.
        if ((event == E::object_start || event == E::array_start || event == E::value) && !frames_.empty() &&
            frames_.back().array) {
            ++frames_.back().index;
        }
        switch (event) {
            case E::object_start: frames_.push_back(Frame{false, 0, {}, {}}); break;
            case E::array_start: frames_.push_back(Frame{true, 0, {}, {}}); break;
            case E::object_end:
            case E::array_end: frames_.pop_back(); break;
            case E::key: {
                Frame& top = frames_.back();
                top.key = parsed.get<std::string>();
                // Only the first repeat is recorded, since one is enough to refuse the text.
                if (!top.keys.insert(top.key).second && !found_) found_ = Found(top.key);
                break;
            }
            case E::value: break;
        }
        // True keeps the value in the document; the watch only observes.
        return true;
    }
    const std::optional<Duplicate>& Found() const { return found_; }

private:
    struct Frame {
        bool array;
        std::size_t index = 0;  // elements begun, in an array
        std::string key;        // the latest key, in an object
        std::set<std::string> keys;
    };
    // Leaves out the innermost frame, which is the object holding the key itself. For
    // {"a":[{"x":1,"x":2}]} the frames are object, array, object, and the steps come out as "a",
    // 0.
    Duplicate Found(const std::string& key) const {
        Duplicate d{{}, key};
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            if (frames_[i].array) {
                d.where.emplace_back(frames_[i].index - 1);
            } else {
                d.where.emplace_back(frames_[i].key);
            }
        }
        return d;
    }
    std::vector<Frame> frames_;
    std::optional<Duplicate> found_;
};

// The component a step list leads into, named as CheckNode names it: ""
// outside any component.
std::string ComponentPathOf(const Json& doc, const std::vector<JsonStep>& where) {
    if (where.empty() || where[0] != JsonStep(std::string("component")) || !doc.contains("component")) return "";
    std::string path;
    const Json* node = &doc["component"];
    // After "component" the steps lead deeper in pairs, "children" and an index; any other step
    // stays inside the current component. With a root Main whose second child is Map, the steps
    // "component", "children", 1, "properties" give "Main.Map".
    for (std::size_t i = 1;; i += 2) {
        std::string label = "?";
        if (node->is_object()) {
            if (node->contains("name") && (*node)["name"].is_string() && !(*node)["name"].get<std::string>().empty()) {
                label = (*node)["name"].get<std::string>();
            } else if (node->contains("class") && (*node)["class"].is_string()) {
                label = (*node)["class"].get<std::string>();
            }
        }
        path = path.empty() ? label : path + "." + label;
        if (i + 1 >= where.size() || where[i] != JsonStep(std::string("children"))) return path;
        const std::size_t index = std::get<std::size_t>(where[i + 1]);
        const Json& kids = (*node)["children"];
        // The index was recorded during parsing, and a key repeated later may have replaced the
        // array since. The path then ends at the parent.
        if (!kids.is_array() || index >= kids.size()) return path;
        node = &kids[index];
    }
}

// One component as read and checked, ready to be created.
struct Node {
    const TComponentClass* cls = nullptr;
    std::string name;
    std::vector<std::pair<const TPropInfo*, TPropValue>> properties;
    std::vector<Node> children;
};

// Checks one component and, by recursion, its children. path names the parent, and depth is 0 for
// the root, so depth 64 is the last one accepted.
Node CheckNode(const Json& j, const std::string& file, const std::string& path, int depth) {
    Place at{file, path, ""};
    if (depth > kMaxNesting) {
        at.Fail("components nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    if (!j.is_object()) at.Fail("a component must be an object");
    Node node;
    // Unknown keys are refused rather than skipped: a misspelt "children" would otherwise drop a
    // whole subtree without a word.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        if (key != "class" && key != "name" && key != "properties" && key != "children") {
            at.Fail("unknown key '" + key + "'");
        }
    }
    if (!j.contains("class") || !j["class"].is_string()) at.Fail("missing its class name");
    const std::string className = j["class"].get<std::string>();
    node.cls = FindClass(className);
    if (node.cls == nullptr) at.Fail("unknown class " + className);
    if (j.contains("name")) {
        if (!j["name"].is_string()) at.Fail("name must be a text");
        node.name = j["name"].get<std::string>();
    }
    // Until here messages could name only the parent; from now on they name this component, by its
    // class when it has no name.
    at.component = (node.name.empty() ? className : node.name);
    if (!path.empty()) at.component = path + "." + at.component;
    if (j.contains("properties")) {
        const Json& props = j["properties"];
        if (!props.is_object()) at.Fail("properties must be an object");
        for (auto it = props.begin(); it != props.end(); ++it) {
            Place pat{file, at.component, it.key()};
            const TPropInfo* info = node.cls->FindProperty(it.key());
            if (info == nullptr) pat.Fail("no such property of " + className);
            if (!info->Set) pat.Fail("the property is read-only");
            // Properties stay in the order of the file, which is the order in which Build calls
            // the setters. The info pointer refers to the class's own entry and is not owned.
            node.properties.emplace_back(info, ToValue(it.value(), *info, pat));
        }
    }
    if (j.contains("children")) {
        const Json& kids = j["children"];
        if (!kids.is_array()) at.Fail("children must be an array");
        for (const Json& kid : kids) {
            node.children.push_back(CheckNode(kid, file, at.component, depth + 1));
        }
    }
    return node;
}

struct Created {
    TComponent* component;
    // Points into the checked tree, which must neither change nor go away while this entry is in
    // use.
    const Node* node;
    std::string path;
};

// Creates depth first: a component gets its properties before its children exist, and made lists
// each owner ahead of what it owns.
void Build(const Node& node, TComponent* owner, const std::string& file, const std::string& parent,
           TFormState state, std::unique_ptr<TComponent>* rootOut, std::vector<Created>& made) {
    const std::string path =
        (parent.empty() ? "" : parent + ".") + (node.name.empty() ? node.cls->Name : node.name);
    TComponent* c = nullptr;
    try {
        c = node.cls->Create(owner);
    } catch (const std::exception& e) {
        Place{file, path, ""}.Fail(std::string("cannot create it: ") + e.what());
    }
    // The caller's pointer takes the root at once, so that an exception from any later step
    // destroys it. Children are passed no rootOut, as their owner holds them.
    if (rootOut != nullptr) rootOut->reset(c);
    // Comes before the name and the properties, and also reaches components that the constructor
    // may have created itself.
    if (state == TFormState::Designing) BeginDesigning(*c);
    c->BeginLoading();
    c->SetName(node.name);
    made.push_back({c, &node, path});
    for (const auto& [info, value] : node.properties) {
        try {
            info->Set(*c, value);
        } catch (const std::exception& e) {
            Place{file, path, info->Name}.Fail(e.what());
        }
    }
    for (const Node& kid : node.children) Build(kid, c, file, path, state, nullptr, made);
}

// The JSON type keeps insertion order, so the keys appear as class, name, properties, children.
Json WriteNode(const TComponent& c, const TComponentClass& cls) {
    Json j;
    j["class"] = cls.Name;
    if (!c.Name().empty()) j["name"] = c.Name();
    Json props = Json::object();
    for (const TPropInfo& p : cls.Properties) {
        // A property without a setter is left out because CheckNode would refuse it as read-only
        // on the way back.
        if (!p.Stored || !p.Get || !p.Set) continue;
        const TPropValue v = p.Get(c);
        // A property that declares no default is written whatever its value.
        if (p.Default && *p.Default == v) continue;
        std::visit([&](const auto& x) { props[p.Name] = x; }, v);
    }
    if (!props.empty()) j["properties"] = std::move(props);
    Json kids = Json::array();
    for (int i = 0; i < c.ComponentCount(); ++i) {
        const TComponent* kid = c.Components(i);
        // A child of an unregistered class is left out together with everything it owns.
        if (const TComponentClass* kc = FindClass(kid->ClassName())) kids.push_back(WriteNode(*kid, *kc));
    }
    if (!kids.empty()) j["children"] = std::move(kids);
    return j;
}

}  // namespace

void BeginDesigning(TComponent& component) {
    component.SetDesigning(true);
    for (int i = 0; i < component.ComponentCount(); ++i) BeginDesigning(*component.Components(i));
}

std::unique_ptr<TComponent> ReadComponentText(std::string_view text, const std::string& sourceName,
                                              const TEventBinder& binder, TFormState state) {
    Place at{sourceName, "", ""};
    Json doc;
    DuplicateWatch watch;
    try {
        // Json::parse takes the callback by value. Without std::ref it would fill a copy, and
        // watch.Found() below would stay empty.
        doc = Json::parse(text.begin(), text.end(), std::ref(watch));
    } catch (const Json::exception& e) {
        at.Fail(std::string("malformed text: ") + e.what());
    }
    if (const auto& twice = watch.Found()) {
        Place{sourceName, ComponentPathOf(doc, twice->where), ""}.Fail("key '" + twice->key + "' given twice");
    }
    if (!doc.is_object()) at.Fail("the text must be an object");
    if (!doc.contains("format") || doc["format"] != kFormat) {
        at.Fail("not a velkora form (missing \"format\")");
    }
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        doc["version"].get<std::int64_t>() != kVersion) {
        at.Fail("unsupported version");
    }
    if (!doc.contains("component")) at.Fail("no component");
    // The whole tree is checked before Build creates the first component. It stays alive to the
    // end of the function, as made points into it.
    const Node root = CheckNode(doc["component"], sourceName, "", 0);

    std::unique_ptr<TComponent> result;
    std::vector<Created> made;
    Build(root, nullptr, sourceName, "", state, &result, made);
    // Runs only after the last component has been built, owners before the components they own.
    for (const Created& m : made) {
        try {
            m.component->Loaded();
        } catch (const std::exception& e) {
            Place{sourceName, m.path, ""}.Fail(std::string("cannot finish loading: ") + e.what());
        }
    }
    if (binder) {
        for (const Created& m : made) {
            for (const auto& [info, value] : m.node->properties) {
                if (info->Kind != TPropKind::Event) continue;
                const auto& handler = std::get<std::string>(value);
                // An empty handler name means that the event is not bound.
                if (handler.empty()) continue;
                try {
                    binder(*m.component, info->Name, handler);
                } catch (const std::exception& e) {
                    Place{sourceName, m.path, info->Name}.Fail(e.what());
                }
            }
        }
    }
    return result;
}

// A file that cannot be read is reported as EFormError too, so callers have one type to catch for
// it.
std::unique_ptr<TComponent> ReadComponentFile(const std::string& path, const TEventBinder& binder,
                                              TFormState state) {
    std::string text;
    try {
        text = ReadFileBytes(path);
    } catch (const EFileError& e) {
        throw EFormError(std::string("form file '") + path + "': " + e.what());
    }
    return ReadComponentText(text, path, binder, state);
}

std::string WriteComponentText(const TComponent& root) {
    // An unregistered root is an error, while WriteNode passes over unregistered children: without
    // the root there would be nothing to write.
    const TComponentClass* cls = FindClass(root.ClassName());
    if (cls == nullptr) throw EFormError("cannot write class " + root.ClassName() + ": it is not registered");
    Json doc;
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    doc["component"] = WriteNode(root, *cls);
    try {
        return doc.dump(2) + "\n";
    } catch (const Json::type_error& e) {
        // A text property holding bytes that are no UTF-8.
        throw EFormError("cannot write " + root.ClassName() + " " + root.Name() +
                         ": a text property is not valid UTF-8 (" + e.what() + ")");
    }
}

void WriteComponentFile(const std::string& path, const TComponent& root) {
    // The text is complete before the file is opened, so a value that cannot be written fails
    // without touching the target.
    const std::string text = WriteComponentText(root);
    TAtomicFile file(path);
    file.Write(text.data(), text.size());
    file.Commit();
}

}  // namespace Platform
