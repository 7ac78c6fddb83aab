// The map control's published properties, as a form file stores them, and
// the unit's Register procedure.
#include <velkmap/VelkMapClass.h>

#include <platform/core/Registry.h>
#include <velkmap/TilePipeline.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

namespace {

using Platform::TPropInfo;

// The list carries no enum values, so a name's position is its only link to TAlign: keep the names
// in the enum's order.
const std::vector<std::string> kAlignNames = {"alNone",  "alTop",    "alBottom", "alLeft",
                                              "alRight", "alClient", "alCustom"};

std::vector<TPropInfo> ImageProperties() {
    using Platform::TImage;
    // Tag is read and written through TComponent's own accessors with a 64-bit value, unlike the
    // int properties of TImage below.
    TPropInfo tag = Platform::IntProp<Platform::TComponent, std::int64_t>(
        "Tag", &Platform::TComponent::Tag, &Platform::TComponent::SetTag, 0);
    // Position and size declare no default, so a form always stores them, even at the
    // constructor's 400 x 200. Align and Cursor do declare one.
    return {
        Platform::IntProp<TImage, int>("Left", &TImage::Left, &TImage::SetLeft, std::nullopt),
        Platform::IntProp<TImage, int>("Top", &TImage::Top, &TImage::SetTop, std::nullopt),
        Platform::IntProp<TImage, int>("Width", &TImage::Width, &TImage::SetWidth, std::nullopt),
        Platform::IntProp<TImage, int>("Height", &TImage::Height, &TImage::SetHeight, std::nullopt),
        Platform::EnumProp<TImage, Platform::TAlign>("Align", kAlignNames, &TImage::Align,
                                                     &TImage::SetAlign, Platform::alNone),
        Platform::IntProp<TImage, int>("Cursor", &TImage::Cursor, &TImage::SetCursor,
                                       Platform::crDefault),
        tag,
        Platform::EventProp("OnMouseDown"),
        Platform::EventProp("OnMouseMove"),
        Platform::EventProp("OnMouseUp"),
    };
}

// Starts from the image control's list and appends the map's own properties, so the inherited ones
// come first. Building the entry creates no map.
Platform::TComponentClass MakeClass() {
    Platform::TComponentClass c;
    c.Name = "TVelkMap";
    // Each call runs the full constructor, which starts the five load threads and the redraw
    // thread.
    c.Create = [](Platform::TComponent* owner) { return new TVelkMap(owner); };
    c.Properties = ImageProperties();
    const std::string empty;
    auto add = [&](TPropInfo p) { c.Properties.push_back(std::move(p)); };
    add(Platform::BoolProp<TVelkMap>("Offline", &TVelkMap::Offline, &TVelkMap::SetOffline, false));
    // The default has to agree with the constructor, which sets fShowSet to true; otherwise a form
    // that leaves the property out would come back with a different value.
    add(Platform::BoolProp<TVelkMap>("ShowSet", &TVelkMap::ShowSet, &TVelkMap::SetShowSet, true));
    // No declared default: the constructor's ".\Cache\" is always stored.
    add(Platform::StringProp<TVelkMap>("CachePath", &TVelkMap::CachePath, &TVelkMap::SetCachePath,
                                       std::nullopt));
    add(Platform::EnumProp<TVelkMap, TStyleMap>("TypeMap", {"OpenStreetMap"}, &TVelkMap::TypeMap,
                                                &TVelkMap::SetTypeMap, TStyleMap::OpenStreetMap));
    // Events carry a name alone, without accessors or default. The small o in onMapMouseMove is
    // part of the published name.
    for (const char* e : {"OnCustomDraw", "OnBeginMapLoad", "OnEndMapLoad", "OnMapLoad",
                          "OnMapMouseClick", "onMapMouseMove"}) {
        add(Platform::EventProp(e));
    }
    add(Platform::StringProp<TVelkMap>("proxyserver", &TVelkMap::proxyserver,
                                       &TVelkMap::Setproxyserver, empty));
    add(Platform::StringProp<TVelkMap>("proxyuser", &TVelkMap::proxyuser, &TVelkMap::Setproxyuser,
                                       empty));
    TPropInfo password = Platform::StringProp<TVelkMap>(
        "proxypassword", &TVelkMap::proxypassword, &TVelkMap::Setproxypassword, empty);
    // Read when a form holds it, never written: set it at run time.
    password.Stored = false;
    // The entry is copied here, so Stored has to be cleared before this call.
    add(password);
    add(Platform::BoolProp<TVelkMap>("proxyuse", &TVelkMap::proxyuse, &TVelkMap::Setproxyuse, false));
    add(Platform::BoolProp<TVelkMap>("proxyauth", &TVelkMap::proxyauth, &TVelkMap::Setproxyauth,
                                     false));
    // The control keeps the port in 16 signed bits; the form holds the
    // unsigned port those bits mean, so 40000 is written as 40000. A form
    // that holds the signed value (-28135) is read as the port it stands
    // for (37401), and written back unsigned.
    TPropInfo port;
    port.Name = "proxyport";
    port.Kind = Platform::TPropKind::Integer;
    // The range spans both spellings of a port: the signed one down to -32768 and the unsigned one
    // up to 65535.
    port.Min = -32768;
    port.Max = 65535;
    // The cast to 16 unsigned bits comes before the widening: a kept -25536 gives 40000, where
    // widening directly would keep the minus sign.
    port.Get = [](const Platform::TComponent& c) {
        return Platform::TPropValue(static_cast<std::int64_t>(
            static_cast<std::uint16_t>(static_cast<const TVelkMap&>(c).proxyport())));
    };
    // A negative value is first moved up by 65536, so -28135 becomes 37401; the last cast then
    // keeps the same 16 bits as a signed number.
    port.Set = [](Platform::TComponent& c, const Platform::TPropValue& v) {
        const std::int64_t value = std::get<std::int64_t>(v);
        // Zero lies between Min and Max, so the bounds cannot exclude it and the setter must.
        if (value == 0) throw Platform::EConvertError("property proxyport: value 0 is no port (1..65535)");
        static_cast<TVelkMap&>(c).Setproxyport(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(value < 0 ? value + 65536 : value)));
    };
    // Matches the constructor's fproxyport of 8080, and is spelled as a 64-bit integer, the type
    // that Get and Set exchange.
    port.Default = Platform::TPropValue(std::int64_t{8080});
    add(port);
    // A 64-bit integer: bounds past 2 GiB are common.
    TPropInfo cacheMax = Platform::IntProp<TVelkMap, std::int64_t>(
        "CacheMaxBytes", &TVelkMap::CacheMaxBytes, &TVelkMap::SetCacheMaxBytes, kDefaultCacheMaxBytes);
    // Rules out negative bounds while still admitting 0.
    cacheMax.Min = 0;
    add(cacheMax);
    return c;
}

}  // namespace

const Platform::TComponentClass& TVelkMapClass() {
    // Built on the first call and kept until the program ends, so every caller gets the same
    // object and pointers to it stay valid, as Register needs.
    static const Platform::TComponentClass cls = MakeClass();
    return cls;
}

void Register() { Platform::RegisterComponents("Velkora", {&TVelkMapClass()}); }

}  // namespace Velkmap
