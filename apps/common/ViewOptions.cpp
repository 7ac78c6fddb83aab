// Parsing the map programs' command lines.
#include "ViewOptions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/inet/Inet.h>
#include <tileosm/Tileosm.h>

namespace VelkoraApp {

namespace {

// Reads the whole text as one finite number, or throws EUsage with option as the prefix of the
// message. ReadTrack passes a file and line as option, so the same check serves command line and
// track files.
double ParseDouble(const std::string& option, const std::string& text) {
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end pointer must reach the last character, so "55.7N" is refused, and so is "55.7 " with
    // a blank behind it. strtod also accepts "inf" and "nan"; isfinite keeps them out, and the
    // range checks in CheckLatLon rely on that, because every comparison with a NaN is false.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v)) {
        throw EUsage(option + ": '" + text + "' is not a number");
    }
    return v;
}

// Reads a whole decimal number from lo to hi, both ends included. The caller's bounds must fit an
// int, which they do by type, so the narrowing at the end loses nothing.
int ParseInt(const std::string& option, const std::string& text, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The range is tested on the long, before the cast. Text too large even for a long sets errno
    // to ERANGE and is refused with the same message; "10.5" stops at the point and fails the end
    // test.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || v < lo || v > hi) {
        throw EUsage(option + ": '" + text + "' is not a whole number " + std::to_string(lo) +
                     " .. " + std::to_string(hi));
    }
    return static_cast<int>(v);
}

// The limits themselves are allowed. 85.0511 degrees is about where the square Web Mercator map
// ends, so a latitude beyond it has no place on the tiles.
void CheckLatLon(const std::string& option, double lat, double lon) {
    if (lat < -85.0511 || lat > 85.0511) {
        throw EUsage(option + ": latitude " + std::to_string(lat) + " is outside -85.0511 .. 85.0511");
    }
    if (lon < -180 || lon > 180) {
        throw EUsage(option + ": longitude " + std::to_string(lon) + " is outside -180 .. 180");
    }
}

// Splits at the first two commas only, so the text may hold commas itself: "55.7,37.6,Cafe, open"
// has them at 4 and 9, which gives 55.7, 37.6 and "Cafe, open". The text may be empty, but its
// comma must be there.
TMarkerOption ParseMarker(const std::string& text) {
    const auto c1 = text.find(',');
    // With no first comma c2 becomes npos too, so the single test below covers both a missing
    // first and a missing second comma.
    const auto c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    if (c2 == std::string::npos) throw EUsage("--marker: '" + text + "' is not LAT,LON,TEXT");
    TMarkerOption m;
    m.Lat = ParseDouble("--marker", text.substr(0, c1));
    m.Lon = ParseDouble("--marker", text.substr(c1 + 1, c2 - c1 - 1));
    m.Text = text.substr(c2 + 1);
    CheckLatLon("--marker", m.Lat, m.Lon);
    return m;
}

// A track is a few thousand lines; anything far larger is a wrong file.
constexpr off_t kMaxTrackBytes = 64 << 20;
// Ten years: longer is no fallback but a cache that never asks again.
constexpr int kMaxExpiryFallbackSeconds = 10 * 365 * 24 * 3600;
// GPX and GeoJSON stream through their readers: a year of recordings fits.
constexpr off_t kMaxGeoFileBytes = off_t(1) << 30;

// Refuses, before anything starts, an input file that names a folder, a
// device, a pipe or a socket (reading one gives nothing, or never ends), or
// that is missing or too large.
void CheckInputFile(const std::string& option, const std::string& path,
                    off_t maxBytes = kMaxTrackBytes) {
    // stat follows symbolic links, so a link to a regular file is accepted and the size tested is
    // that of its target.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        throw EUsage(option + ": cannot read '" + path + "': " + std::strerror(errno));
    }
    // A folder is no regular file either; it is tested first to get the clearer message.
    if (S_ISDIR(st.st_mode)) throw EUsage(option + ": '" + path + "' is a folder, not a file");
    if (!S_ISREG(st.st_mode)) {
        throw EUsage(option + ": '" + path + "' is not a regular file (a device, a pipe or a socket)");
    }
    // A file of exactly maxBytes passes. The shift turns bytes into MiB for the message: 64 << 20
    // is shown as 64, and 1 << 30 as 1024.
    if (st.st_size > maxBytes) {
        throw EUsage(option + ": '" + path + "' is larger than " + std::to_string(maxBytes >> 20) + " MiB");
    }
}

// Header text with a control character in it is refused before anything
// starts; the message never quotes it (it may be a password).
void CheckHeaderOption(const std::string& option, std::string_view what, const std::string& text) {
    try {
        Platform::CheckHeaderText(what, text);
    } catch (const Platform::EArgumentError& e) {
        // Rethrown as EUsage so that the program ends with the status of a usage error, 2, and not
        // with the 1 of other exceptions.
        throw EUsage(option + ": " + e.what());
    }
}

// Takes the password out of the environment, bytes included: /proc shows
// the environment block the process started with, which unsetenv leaves.
std::optional<std::string> TakeEnvironmentSecret(const char* name) {
    // Returns nullopt only when the variable is not set; one that is set to nothing gives an empty
    // string and still counts as given.
    char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // The copy must come first: value points into the environment block that is wiped below.
    std::string secret = value;
    // getenv points just behind the '=', so going back by the name's length and one more reaches
    // the start of the entry. For a name of 4 letters that is 5 bytes.
    char* entry = value - std::strlen(name) - 1;  // "NAME=value"
    // Measured while the entry is still whole; it covers the name, the '=' and the value.
    const std::size_t entryLength = std::strlen(entry);
    ::unsetenv(name);
    // Wiped after unsetenv, which has to find the entry by its name; with the name zeroed first it
    // would match nothing and leave the entry in the list.
    std::memset(entry, 0, entryLength);
    return secret;
}

}  // namespace

// Builds the help text from shared parts and parts for one program. It is written by hand beside
// ParseViewOptions, so a changed option, default or range has to be changed in both. velkmap-qt
// takes the View text and replaces each "velkmap-view" in it with its own name.
std::string ViewUsage(TProgram program) {
    std::string u = program == TProgram::Render
                        ? "usage: velkmap-render [options] --output FILE.png\n"
                          "Renders one view of the map control to a PNG file.\n"
                        : "usage: velkmap-view [options]\n"
                          "Shows the map control in a window: drag to pan, wheel or +/- to zoom,\n"
                          "arrow keys to move by a tile, Escape or q to quit.\n";
    u += "\nView:\n"
         "  --size WxH          view size in pixels (default 800x600)\n"
         "  --lat DEG           centre latitude, north positive (default 55.75578)\n"
         "  --lon DEG           centre longitude, east positive (default 37.615149)\n"
         "  --zoom N            zoom level 0 .. 18 (default 10)\n"
         "  --no-overlay        hide the navigation overlay\n"
         "  --no-zoom-animation zooms jump instead of easing to the new level\n"
         "  --no-glide          a drag stops at its release instead of gliding on\n"
         "Tiles:\n"
         "  --server URL        tile server base URL, without a trailing slash, or\n"
         "                      mbtiles:PATH for the tiles of an MBTiles file\n"
         "  --attribution TEXT  the credit of the tiles' data, drawn in the view's corner\n"
         "  --cache DIR         tile cache folder (default $XDG_CACHE_HOME/velkora/tiles)\n"
         "  --offline           use cached tiles only\n"
         "  --expiry-fallback SECONDS  how long a tile fetched stays fresh when its server\n"
         "                      says nothing of it (no max-age, no Expires); default\n"
         "                      604800 (7 days); what a server says holds\n"
         "  --tile-size N       the side of the server's tiles: 256 (default) or 512,\n"
         "                      asked for with {r} as @2x (a base URL: /z/x/y@2x.png)\n"
         + std::string(program == TProgram::View
                           ? "                      (without it, a template holding {r} gets 512 at a\n"
                             "                      display scale of 1.5 or more)\n"
                           : "") +
         "  --proxy HOST:PORT   go through this HTTP proxy\n"
         "  --proxy-user NAME   proxy user name; the password is read from\n"
         "                      VELKORA_PROXY_PASSWORD"
         + std::string(program == TProgram::View ? " or asked for at start" : "") +
         "\n"
         "Overlay:\n"
         "  --marker LAT,LON,TEXT  a marker with a hint (repeatable)\n"
         "  --track FILE        a polyline from a file of lat,lon lines (repeatable)\n"
         "  --gpx FILE          a GPX file's tracks, routes and waypoints (repeatable)\n"
         "  --geojson FILE      a GeoJSON file's lines, polygon outlines and points (repeatable)\n"
         "  --cluster PIXELS    group markers closer than PIXELS (1 .. 1000) into counted\n"
         "                      clusters, made again at every zoom\n";
    // The options listed in these two branches, apart from --scale, are accepted by
    // ParseViewOptions for the same program only.
    if (program == TProgram::Render) {
        u += "Output:\n  --output FILE.png   where to write the picture (required)\n"
             "  --scale RATIO       a screen's device pixel ratio, 1 .. 4 (default 1): the picture\n"
             "                      has ceil(RATIO) device pixels per pixel of --size, drawn at\n"
             "                      that resolution (with --tile-size 512 at 2, the tiles as\n"
             "                      they are); a fractional ratio is the host's to reduce\n"
             "  --progressive       load through the non-blocking path (for comparison)\n";
    } else {
        u += "Display:\n"
             "  --scale R           draw at R device pixels per pixel (1 .. 4, fractions too)\n"
             "                      instead of the scale the display reports (none on X11)\n"
             "Testing:\n"
             "  --screenshot FILE.png  write the picture there when the window closes\n"
             "  --exit-after MS     close the window after MS milliseconds\n";
    }
    u += "  --help              this text\n";
    return u;
}

// Walks argv once, checking each value as it is read, then does the checks that need the whole
// command line. A single-valued option given twice keeps the last value; --marker, --track, --gpx
// and --geojson collect theirs in order.
TViewOptions ParseViewOptions(int argc, char** argv, TProgram program) {
    TViewOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const auto eq = arg.find('=');
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Gives the option's value, from behind the '=' or from the next argument. The second way
        // moves i on, so a branch must call it once only. hasValue, not an empty value, decides:
        // "--cache=" gives an empty value and leaves the next argument alone.
        const auto next = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) throw EUsage(arg + ": a value is missing");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad option elsewhere on the line still raises
            // EUsage instead of showing the help.
            o.Help = true;
        } else if (arg == "--size") {
            const std::string v = next();
            // Splits at the first 'x'. In "800x600x2" the height text is "600x2", which ParseInt
            // refuses.
            const auto x = v.find('x');
            if (x == std::string::npos) throw EUsage("--size: '" + v + "' is not WxH");
            o.Width = ParseInt("--size", v.substr(0, x), 1, 16384);
            o.Height = ParseInt("--size", v.substr(x + 1), 1, 16384);
        } else if (arg == "--lat") {
            o.Lat = ParseDouble(arg, next());
        } else if (arg == "--lon") {
            o.Lon = ParseDouble(arg, next());
        } else if (arg == "--zoom") {
            o.Zoom = ParseInt(arg, next(), 0, 18);
        } else if (arg == "--no-overlay") {
            o.ShowSet = false;
        } else if (arg == "--no-zoom-animation") {
            o.ZoomAnimation = false;
        } else if (arg == "--no-glide") {
            o.Glide = false;
        } else if (arg == "--server") {
            o.Server = next();
            // The 8 in substr below is the length of "mbtiles:"; what follows it is taken as the
            // path.
            if (o.Server.rfind("mbtiles:", 0) == 0) {
                // An MBTiles file is shown as the control reads it, row by
                // row: its size is no concern.
                CheckInputFile(arg, o.Server.substr(8), std::numeric_limits<off_t>::max());
            } else {
                while (!o.Server.empty() && o.Server.back() == '/') o.Server.pop_back();
                if (o.Server.rfind("http://", 0) != 0 && o.Server.rfind("https://", 0) != 0) {
                    throw EUsage("--server: '" + o.Server + "' is not an http or https URL, nor mbtiles:PATH");
                }
            }
            // An empty answer means no problem. Both kinds of server, URL and mbtiles:PATH, pass
            // through this check.
            if (std::string problem = Tileosm::TileUrlProblem(o.Server); !problem.empty()) {
                throw EUsage("--server: " + problem);
            }
        } else if (arg == "--attribution") {
            o.Attribution = next();
        } else if (arg == "--cache") {
            o.CachePath = next();
        } else if (arg == "--tile-size") {
            // The range alone would let 300 through; the test below leaves only the two sizes.
            o.TileSize = ParseInt(arg, next(), 256, 512);
            if (o.TileSize != 256 && o.TileSize != 512) {
                throw EUsage("--tile-size: " + std::to_string(o.TileSize) + " is neither 256 nor 512");
            }
            // Set for an explicit 256 too, which TileSize alone could not tell from the default.
            o.TileSizeChosen = true;
        } else if (arg == "--offline") {
            o.Offline = true;
        } else if (arg == "--expiry-fallback") {
            o.ExpiryFallbackSeconds = ParseInt(arg, next(), 0, kMaxExpiryFallbackSeconds);
        } else if (arg == "--proxy") {
            const std::string v = next();
            // The last colon separates the port, so a host with colons in it stays whole:
            // "[::1]:3128" gives "[::1]" and 3128. In "host:" the port text is empty, which
            // ParseInt refuses.
            const auto colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0) throw EUsage("--proxy: '" + v + "' is not HOST:PORT");
            o.ProxyServer = v.substr(0, colon);
            // The control keeps the port's 16 bits; they are read unsigned.
            o.ProxyPort = ParseInt("--proxy", v.substr(colon + 1), 1, 65535);
        } else if (arg == "--proxy-user") {
            o.ProxyUser = next();
            CheckHeaderOption(arg, "the proxy user name", o.ProxyUser);
        } else if (arg == "--marker") {
            o.Markers.push_back(ParseMarker(next()));
        } else if (arg == "--track") {
            o.Tracks.push_back(next());
            // Only the file's kind and size are checked here, so that a wrong path fails early;
            // the lines are parsed by ReadTrack.
            CheckInputFile(arg, o.Tracks.back());
        } else if (arg == "--gpx") {
            o.Gpx.push_back(next());
            CheckInputFile(arg, o.Gpx.back(), kMaxGeoFileBytes);
        } else if (arg == "--geojson") {
            o.GeoJson.push_back(next());
            CheckInputFile(arg, o.GeoJson.back(), kMaxGeoFileBytes);
        } else if (arg == "--cluster") {
            o.ClusterRadius = ParseInt(arg, next(), 1, 1000);
        } else if (arg == "--output" && program == TProgram::Render) {
            o.Output = next();
        } else if (arg == "--scale") {
            const std::string v = next();
            const double scale = ParseDouble(arg, v);
            if (!(scale >= 1 && scale <= 4)) throw EUsage("--scale: '" + v + "' is not a ratio from 1 to 4");
            o.Scale = scale;
        } else if (arg == "--progressive" && program == TProgram::Render) {
            o.Progressive = true;
        } else if (arg == "--screenshot" && program == TProgram::View) {
            o.ScreenshotOnExit = next();
        } else if (arg == "--exit-after" && program == TProgram::View) {
            // At most a day: 24 * 3600 * 1000 ms. 0 is refused because ExitAfterMs uses it for
            // running until closed.
            o.ExitAfterMs = ParseInt(arg, next(), 1, 86400000);
        } else {
            // An option of the other program ends here as well, such as --output in the viewer,
            // and so does any argument that is no option.
            throw EUsage("unknown option '" + arg + "' (see --help)");
        }
    }
    // Returns before the checks below, so --help works without --output. The password then stays
    // in the environment and CachePath may be empty.
    if (o.Help) return o;
    // Checked after the loop because latitude and longitude come from two options in either order.
    CheckLatLon("--lat/--lon", o.Lat, o.Lon);
    if (program == TProgram::Render && o.Output.empty()) throw EUsage("--output is required");
    // Taken whether or not a proxy is named, so the password does not stay in the environment of a
    // run that has no use for it.
    if (auto pw = TakeEnvironmentSecret("VELKORA_PROXY_PASSWORD")) {
        o.ProxyPassword = std::move(*pw);
        o.ProxyPasswordFromEnvironment = true;
        CheckHeaderOption("VELKORA_PROXY_PASSWORD", "the proxy password", o.ProxyPassword);
    }
    // The viewer asks on its terminal; a tool that cannot ask says how to
    // give it, instead of sending an empty password.
    if (program == TProgram::Render && !o.ProxyUser.empty() && !o.ProxyPasswordFromEnvironment) {
        throw EUsage("--proxy-user: no password: put it in the environment variable "
                     "VELKORA_PROXY_PASSWORD (never on the command line)");
    }
    if (o.CachePath.empty()) o.CachePath = DefaultCacheFolder();
    return o;
}

// A variable that is set but empty counts as not set; otherwise the path would start at the root,
// as "/velkora/tiles". With neither variable the folder is relative to the working directory.
std::string DefaultCacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/velkora/tiles";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.cache/velkora/tiles";
    }
    return "./Cache";
}

// Returns the points in file order, latitude first. One bad line fails the whole file; a file of
// only blank lines and comments gives an empty list.
std::vector<std::pair<double, double>> ReadTrack(const std::string& path) {
    // Checked again although the option was checked at parsing: the file may have changed since,
    // and other callers may not have checked it.
    CheckInputFile("--track", path);
    std::istringstream in;
    try {
        // The whole file is read into memory, which the size limit above keeps bounded.
        in.str(Platform::ReadFileBytes(path));
    } catch (const Platform::EFileError& e) {
        throw EUsage(std::string("--track: ") + e.what());
    }
    std::vector<std::pair<double, double>> points;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counts skipped lines too, so the number in a message is the one an editor shows.
        ++number;
        // '\r' counts as a blank, so the empty lines of a file with Windows line ends are skipped
        // too. A '#' may be indented.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto comma = line.find(',');
        const std::string where = "--track: " + path + " line " + std::to_string(number);
        if (comma == std::string::npos) throw EUsage(where + ": expected lat,lon");
        // ParseDouble refuses anything behind the number, so the blanks and the '\r' at a line's
        // end must go first. Blanks alone become an empty text, which it refuses as well.
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r");
            const auto e = s.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        const double lat = ParseDouble(where, trim(line.substr(0, comma)));
        // Takes everything behind the first comma, so a third field as in "55.7,37.6,120" leaves
        // "37.6,120" and is refused.
        const double lon = ParseDouble(where, trim(line.substr(comma + 1)));
        CheckLatLon(where, lat, lon);
        points.emplace_back(lat, lon);
    }
    return points;
}

}  // namespace VelkoraApp
