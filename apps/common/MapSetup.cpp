// Configuring a map control from the programs' options.
#include "MapSetup.h"

#include <platform/core/Files.h>

#include <platform/graphics/Canvas.h>

namespace VelkoraApp {

namespace {

// The marker at a device scale: the same drawing, traced at that resolution.
void DrawMarkerAt(Platform::TBitmap& bitmap, int scale) {
    bitmap.SetSize(16 * scale, 16 * scale);
    bitmap.Fill(Platform::kWhitePixel);
    Platform::TCanvas& c = bitmap.Canvas();
    c.SetScale(scale);
    c.Pen.Color = Platform::RGB(110, 0, 0);
    c.Pen.Width = 1;
    c.Brush.Color = Platform::RGB(220, 30, 30);
    c.Brush.Style = Platform::bsSolid;
    c.Ellipse(1, 1, 15, 15);
}

}  // namespace

void DrawMarkerPicture(Platform::TBitmap& bitmap) { DrawMarkerAt(bitmap, 1); }

std::string ToolUserAgent(const std::string& tool) {
    return tool + "/" VELKORA_VERSION " Velkora/" VELKORA_VERSION;
}

void ConfigureMap(Velkmap::TVelkMap& map, const TViewOptions& o, TOverlay& overlay) {
    map.SetWidth(o.Width);
    map.SetHeight(o.Height);
    // The control keeps latitudes north negative.
    map.LAT = -o.Lat;
    map.LON = o.Lon;
    map.zoom = o.Zoom;
    if (!o.Server.empty()) map.SiteOSM = o.Server;
    map.SetAttribution(o.Attribution.empty() ? Velkmap::RequiredAttribution(map.SiteOSM) : o.Attribution);
    map.SetUserAgent(ToolUserAgent(Platform::ExtractFileName(Platform::ExecutablePath())));
    map.SetCachePath(o.CachePath + "/");
    map.SetOffline(o.Offline);
    if (o.ExpiryFallbackSeconds) map.SetExpiryFloorSeconds(*o.ExpiryFallbackSeconds);
    map.SetTileSize(o.TileSize);
    // A caching proxy may answer; public servers ask for no no-cache headers.
    map.SetProxyReload(false);
    // Both take effect on the non-blocking path only, which the viewers use.
    map.SetZoomAnimation(o.ZoomAnimation ? Velkmap::TZoomAnimation::Eased : Velkmap::TZoomAnimation::Off);
    map.SetKineticPan(o.Glide ? Velkmap::TKineticPan::Glide : Velkmap::TKineticPan::Off);
    if (!o.ProxyServer.empty()) {
        map.Setproxyuse(true);
        map.Setproxyserver(o.ProxyServer);
        // Ports above 32767 go in as their 16 bits, read back unsigned.
        map.Setproxyport(static_cast<std::int16_t>(static_cast<std::uint16_t>(o.ProxyPort)));
        if (!o.ProxyUser.empty()) {
            map.Setproxyauth(true);
            map.Setproxyuser(o.ProxyUser);
            map.Setproxypassword(o.ProxyPassword);
        }
    }
    if (o.Markers.empty() && o.Tracks.empty() && o.Gpx.empty() && o.GeoJson.empty()) return;

    Velkmap::TLayer* layer = map.AddLayer();
    if (o.ClusterRadius > 0) {
        layer->SetClusterRadius(o.ClusterRadius);
        layer->SetClusterMode(Velkmap::TClusterMode::Grouped);
    }
    for (const std::string& file : o.Tracks) {
        Velkmap::TArrayLatLon points = Velkmap::NewArrayLatLon();
        for (const auto& [lat, lon] : ReadTrack(file)) points->push_back({-lat, lon});
        overlay.Tracks.emplace_back(
            layer->AddShape(points, 3, Platform::RGB(200, 0, 90), Platform::psSolid));
    }
    Overlays::TGeoStyle geoStyle;
    geoStyle.MarkerPicture = DrawMarkerPicture;
    const auto addGeo = [&](const char* option, const std::string& file, bool gpx) {
        try {
            const Overlays::TGeoData data = gpx ? Overlays::ReadGpx(file) : Overlays::ReadGeoJson(file);
            Overlays::AddGeoData(*layer, data, overlay.Geo, geoStyle);
        } catch (const Overlays::EGeoFileError& e) {
            throw EUsage(std::string(option) + ": " + e.what());
        }
    };
    for (const std::string& file : o.Gpx) addGeo("--gpx", file, true);
    for (const std::string& file : o.GeoJson) addGeo("--geojson", file, false);
    for (const TMarkerOption& m : o.Markers) {
        Velkmap::TBMPObject* marker = layer->AddBitmap(-m.Lat, m.Lon, m.Text, !m.Text.empty(), 0, 0);
        DrawMarkerPicture(*marker->BitMap);
        // Drawn again at twice the resolution for screens of twice the density.
        marker->BitMap2x = std::make_unique<Platform::TBitmap>();
        DrawMarkerAt(*marker->BitMap2x, 2);
        overlay.Markers.emplace_back(marker);
    }
}

}  // namespace VelkoraApp
