// Fuzz target: arbitrary texts through the form-file reader, with TVelkMap,
// TDESCrypt and a probe class that has every property kind and no threads.
// A read either raises one EFormError and leaves nothing alive, or gives a
// tree that the writer writes and the reader reads back to the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include <platform/core/Component.h>
#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Properties.h>
#include <platform/core/Registry.h>
#include <platform/forms/FormFile.h>
#include <UDESCryp/DESCryptClass.h>
#include <velkmap/VelkMapClass.h>

namespace {

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "forms fuzz: %s\n", what.c_str());
    std::abort();
}

enum class TProbeMode { pmFirst, pmSecond, pmThird };

int LiveProbes = 0;

// A component with one property of every kind. Fails on purpose where the
// reader has to undo: a Text of "fail" in its setter, "fail-loaded" in Loaded.
class TFuzzProbe : public Platform::TComponent {
public:
    explicit TFuzzProbe(Platform::TComponent* owner) : TComponent(owner) { ++LiveProbes; }
    ~TFuzzProbe() override { --LiveProbes; }

    std::string ClassName() const override { return "TFuzzProbe"; }
    void Loaded() override {
        TComponent::Loaded();
        ++LoadedCalls;
        if (fText == "fail-loaded") throw Platform::Exception("probe refuses to finish loading");
    }

    bool Flag() const { return fFlag; }
    void SetFlag(bool v) { fFlag = v; }
    std::int16_t Small() const { return fSmall; }
    void SetSmall(std::int16_t v) { fSmall = v; }
    std::uint8_t Byte() const { return fByte; }
    void SetByte(std::uint8_t v) { fByte = v; }
    const std::string& Text() const { return fText; }
    void SetText(const std::string& v) {
        if (v == "fail") throw Platform::EConvertError("probe refuses the text 'fail'");
        fText = v;
    }
    TProbeMode Mode() const { return fMode; }
    void SetMode(TProbeMode v) { fMode = v; }

    int LoadedCalls = 0;

private:
    bool fFlag = false;
    std::int16_t fSmall = 0;
    std::uint8_t fByte = 7;
    std::string fText;
    TProbeMode fMode = TProbeMode::pmFirst;
};

const Platform::TComponentClass& ProbeClass() {
    static const Platform::TComponentClass cls = [] {
        Platform::TComponentClass c;
        c.Name = "TFuzzProbe";
        c.Create = [](Platform::TComponent* owner) { return new TFuzzProbe(owner); };
        c.Properties = {
            Platform::IntProp<Platform::TComponent, std::int64_t>("Tag", &Platform::TComponent::Tag,
                                                                  &Platform::TComponent::SetTag, 0),
            Platform::BoolProp<TFuzzProbe>("Flag", &TFuzzProbe::Flag, &TFuzzProbe::SetFlag, false),
            Platform::IntProp<TFuzzProbe, std::int16_t>("Small", &TFuzzProbe::Small, &TFuzzProbe::SetSmall, 0),
            Platform::IntProp<TFuzzProbe, std::uint8_t>("Byte", &TFuzzProbe::Byte, &TFuzzProbe::SetByte, 7),
            Platform::StringProp<TFuzzProbe>("Text", &TFuzzProbe::Text, &TFuzzProbe::SetText, std::string()),
            Platform::StringProp<TFuzzProbe>("Computed", &TFuzzProbe::Text, nullptr, std::nullopt),
            Platform::EnumProp<TFuzzProbe, TProbeMode>("Mode", {"pmFirst", "pmSecond", "pmThird"},
                                                       &TFuzzProbe::Mode, &TFuzzProbe::SetMode,
                                                       TProbeMode::pmFirst),
            Platform::EventProp("OnPing"),
        };
        c.Properties[5].Stored = false;
        return c;
    }();
    return cls;
}

std::string Scratch;

// A relative cache path is put below the run's scratch folder for the real
// setter and read back without it. An absolute path, a ".." part or a zero
// byte is refused before the real setter runs.
std::string FenceCachePath(const std::string& path) {
    const std::string p = Platform::NativePath(path);
    if (p.find('\0') != std::string::npos) throw Platform::EConvertError("cache path holds a zero byte");
    if (!p.empty() && p.front() == '/') throw Platform::EConvertError("cache path is absolute");
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t end = std::min(p.find('/', start), p.size());
        if (p.compare(start, end - start, "..") == 0) throw Platform::EConvertError("cache path leaves its folder");
        start = end + 1;
    }
    return Scratch + "/" + path;
}

std::string UnfenceCachePath(const std::string& path) {
    const std::string prefix = Scratch + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// TVelkMap as registered, with its CachePath fenced in.
const Platform::TComponentClass& FencedMapClass() {
    static const Platform::TComponentClass cls = [] {
        Platform::TComponentClass c = Velkmap::TVelkMapClass();
        for (Platform::TPropInfo& p : c.Properties) {
            if (p.Name != "CachePath") continue;
            p.Set = [set = p.Set](Platform::TComponent& component, const Platform::TPropValue& v) {
                set(component, Platform::TPropValue(FenceCachePath(std::get<std::string>(v))));
            };
            p.Get = [get = p.Get](const Platform::TComponent& component) {
                return Platform::TPropValue(UnfenceCachePath(std::get<std::string>(get(component))));
            };
        }
        return c;
    }();
    return cls;
}

void RemoveScratch() {
    std::error_code ec;
    std::filesystem::remove_all(Scratch, ec);
}

// Empties the scratch folder of the folders a cache path made.
void ClearScratch() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Scratch, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// Every probe of the tree saw Loaded once, and no component is still loading.
void CheckLoaded(const Platform::TComponent& c) {
    if (const auto* probe = dynamic_cast<const TFuzzProbe*>(&c)) {
        if (probe->LoadedCalls != 1) Broken("a probe saw Loaded " + std::to_string(probe->LoadedCalls) + " times");
    }
    if (c.ComponentState().Contains(Platform::TComponentStateFlag::csLoading)) {
        Broken(c.ClassName() + " " + c.Name() + " is still marked loading");
    }
    for (int i = 0; i < c.ComponentCount(); ++i) CheckLoaded(*c.Components(i));
}

// Binds every handler but those beginning with '!', which fail.
void Bind(Platform::TComponent& component, const std::string& event, const std::string& handler) {
    if (handler[0] == '!') throw Platform::Exception("no handler method " + handler);
    component.SetEventBinding(event, handler);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // TVelkMap's CachePath setter makes folders: they go to a scratch folder
    // of the run's own (the current folder stays, for libFuzzer's paths).
    std::string pattern = (std::filesystem::temp_directory_path() / "velkora-fuzz-forms-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot create the scratch folder");
    Scratch = Platform::NativePath(pattern);
    std::atexit(RemoveScratch);

    Platform::RegisterClass(FencedMapClass());
    Platform::RegisterClass(UDESCryp::TDESCryptClass());
    Platform::RegisterClass(ProbeClass());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<Platform::TComponent> root;
    try {
        root = Platform::ReadComponentText(text, "fuzz.form", Bind);
    } catch (const Platform::EFormError& e) {
        if (LiveProbes != 0) Broken("a failed read left " + std::to_string(LiveProbes) + " probes alive");
        if (!std::string_view(e.what()).starts_with("form file 'fuzz.form'")) {
            Broken("message does not name the file: " + e.Message());
        }
        ClearScratch();
        return 0;
    } catch (const std::exception& e) {
        Broken(std::string("the reader raised another error than EFormError: ") + e.what());
    }
    if (!root) Broken("a read gave no component and raised nothing");
    CheckLoaded(*root);

    std::string written;
    try {
        written = Platform::WriteComponentText(*root);
    } catch (const Platform::EFormError&) {
        // A text property holding bytes that are no UTF-8 cannot be written.
        root.reset();
        ClearScratch();
        return 0;
    }
    root.reset();
    if (LiveProbes != 0) Broken("destroying the tree left probes alive");

    std::unique_ptr<Platform::TComponent> again;
    try {
        again = Platform::ReadComponentText(written, "fuzz.form", Bind);
    } catch (const Platform::EFormError& e) {
        Broken("the written form cannot be read back: " + e.Message() + "\n" + written);
    }
    const std::string rewritten = Platform::WriteComponentText(*again);
    if (rewritten != written) Broken("reading back changed the form:\n" + written + "---\n" + rewritten);
    again.reset();
    ClearScratch();
    return 0;
}
