// The map control's published properties, as a form file stores them, and
// the unit's Register procedure.
#include <velkmap/VelkMapClass.h>

#include <platform/core/Registry.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

namespace {

using Platform::TPropInfo;

const std::vector<std::string> kAlignNames = {"alNone",  "alTop",    "alBottom", "alLeft",
                                              "alRight", "alClient", "alCustom"};

std::vector<TPropInfo> ImageProperties() {
    using Platform::TImage;
    TPropInfo tag = Platform::IntProp<Platform::TComponent, std::int64_t>(
        "Tag", &Platform::TComponent::Tag, &Platform::TComponent::SetTag, 0);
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

Platform::TComponentClass MakeClass() {
    Platform::TComponentClass c;
    c.Name = "TVelkMap";
    c.Create = [](Platform::TComponent* owner) { return new TVelkMap(owner); };
    c.Properties = ImageProperties();
    const std::string empty;
    auto add = [&](TPropInfo p) { c.Properties.push_back(std::move(p)); };
    add(Platform::BoolProp<TVelkMap>("Offline", &TVelkMap::Offline, &TVelkMap::SetOffline, false));
    add(Platform::BoolProp<TVelkMap>("ShowSet", &TVelkMap::ShowSet, &TVelkMap::SetShowSet, true));
    // No declared default: the constructor's ".\Cache\" is always stored.
    add(Platform::StringProp<TVelkMap>("CachePath", &TVelkMap::CachePath, &TVelkMap::SetCachePath,
                                       std::nullopt));
    add(Platform::EnumProp<TVelkMap, TStyleMap>("TypeMap", {"OpenStreetMap"}, &TVelkMap::TypeMap,
                                                &TVelkMap::SetTypeMap, TStyleMap::OpenStreetMap));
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
    add(password);
    add(Platform::BoolProp<TVelkMap>("proxyuse", &TVelkMap::proxyuse, &TVelkMap::Setproxyuse, false));
    add(Platform::BoolProp<TVelkMap>("proxyauth", &TVelkMap::proxyauth, &TVelkMap::Setproxyauth,
                                     false));
    add(Platform::IntProp<TVelkMap, std::int16_t>("proxyport", &TVelkMap::proxyport,
                                                  &TVelkMap::Setproxyport, 8080));
    return c;
}

}  // namespace

const Platform::TComponentClass& TVelkMapClass() {
    static const Platform::TComponentClass cls = MakeClass();
    return cls;
}

void Register() { Platform::RegisterComponents("Velkora", {&TVelkMapClass()}); }

}  // namespace Velkmap
