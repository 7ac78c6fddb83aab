// Command-line options shared by the map programs: the view, the tile
// source, the cache, the proxy and the overlay.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace VelkoraApp {

// A bad option or value; main prints it and exits with status 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMarkerOption {
    double Lat = 0;  // ordinary, north positive
    double Lon = 0;
    std::string Text;
};

struct TViewOptions {
    int Width = 800;
    int Height = 600;
    double Lat = 55.75578;  // ordinary, north positive
    double Lon = 37.615149;
    int Zoom = 10;
    std::string CachePath;  // empty: the user's cache folder
    std::string Server;     // empty: the control's default
    // The credit of the tiles' data ("Data: Natural Earth, GSHHG, GeoNames"),
    // drawn in the view's bottom-right corner; empty: the viewer names the
    // server, velkmap-render draws none.
    std::string Attribution;
    bool Offline = false;
    // Seconds a tile counts as fresh when its server sends neither max-age
    // nor Expires; nullopt: the control's default (7 days).
    std::optional<int> ExpiryFallbackSeconds;
    // The side of the server's tiles: 256, or 512 (its "@2x" tiles).
    int TileSize = 256;
    // --tile-size was given: the viewers keep TileSize at every device
    // pixel ratio instead of picking one (Tileosm::AutomaticTileSize).
    bool TileSizeChosen = false;
    bool ShowSet = true;
    // The viewers' motion: zooms eased over a quarter second, drags that
    // glide on after a quick release. Off: zooms jump, drags stop.
    bool ZoomAnimation = true;
    bool Glide = true;
    std::string ProxyServer;
    int ProxyPort = 8080;
    std::string ProxyUser;
    // Read from the environment variable VELKORA_PROXY_PASSWORD (or a prompt
    // in the viewer), never from the command line.
    std::string ProxyPassword;
    // The password came from VELKORA_PROXY_PASSWORD, which is then gone from
    // the process's environment.
    bool ProxyPasswordFromEnvironment = false;
    std::vector<TMarkerOption> Markers;
    std::vector<std::string> Tracks;
    // GPX and GeoJSON files: tracks, routes and lines as polylines, waypoints
    // and points as markers named by them.
    std::vector<std::string> Gpx;
    std::vector<std::string> GeoJson;
    // Groups the markers closer than this many pixels into counted
    // clusters; 0 (the default) draws every marker on its own.
    int ClusterRadius = 0;
    std::string Output;  // velkmap-render only
    // velkmap-render only: render through the non-blocking load, waiting
    // for its end, instead of LoadMap (for comparing the two).
    bool Progressive = false;
    // The device pixel ratio to draw at (1 .. 4): velkmap-render's picture
    // (1 when not given); in the viewers, instead of the display's scale,
    // which SDL reports on Wayland and macOS but not on X11 (velkmap-qt
    // passes it to Qt as its scale factor).
    std::optional<double> Scale;
    std::string ScreenshotOnExit;  // velkmap-view only
    int ExitAfterMs = 0;           // velkmap-view only: 0 runs until closed
    bool Help = false;
};

enum class TProgram { Render, View };

// Parses argv; raises EUsage with a message naming the option and the value.
// Takes VELKORA_PROXY_PASSWORD out of the environment: call it before any
// thread starts.
TViewOptions ParseViewOptions(int argc, char** argv, TProgram program);
std::string ViewUsage(TProgram program);

// $XDG_CACHE_HOME/velkora/tiles, or ~/.cache/velkora/tiles.
std::string DefaultCacheFolder();

// Reads a track file: one "lat,lon" pair per line (north positive), blank
// lines and lines starting with # skipped; EUsage naming the file and line,
// or the file when it cannot be read or is no regular file.
std::vector<std::pair<double, double>> ReadTrack(const std::string& path);

}  // namespace VelkoraApp
