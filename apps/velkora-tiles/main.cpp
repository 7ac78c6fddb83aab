// velkora-tiles: the tile under a point, its global pixel, corners and URL path.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>
#include <tileosm/Tileosm.h>

#include "Prefetch.h"

namespace {

// Hands a leading prefetch or evict to its own routine; otherwise reads the options, projects the
// point to metres, then to global pixels, then to a tile, and prints the result. Parsing ends
// before any output, so a usage error leaves stdout empty. The point's latitude stays north
// negative through parsing and projection, and its sign is flipped only for the readable text.
constexpr int kExitUsage = 2;
// ParseZoom enforces this limit, but the usage text spells out 18 by hand, so the two must change
// together.
constexpr int kMaxZoom = 18;

constexpr const char* kUsage =
    "usage: velkora-tiles [--lat DEGREES] [--lon DEGREES] [--zoom LEVEL]\n"
    "\n"
    "Prints the tile under a point: its column and row, the point's global pixel,\n"
    "the tile's corner coordinates and its URL path on the tile server.\n"
    "\n"
    "  --lat DEGREES  latitude, north negative as the map control keeps it\n"
    "                 (-85.05112877980659 .. 85.05112877980659; default -55.75578)\n"
    "  --lon DEGREES  longitude, east positive (-180 .. 180; default 37.615149)\n"
    "  --zoom LEVEL   zoom level, 0 .. 18 (default 10)\n"
    "  --help         show this text\n"
    "\n"
    "Values may also be given as --lat=DEGREES.\n"
    "\n"
    "       velkora-tiles prefetch --bbox W,S,E,N --zooms FROM-TO --server URL --cache DIR ...\n"
    "       velkora-tiles evict --cache DIR --max-bytes N\n"
    "\n"
    "download a region for offline use, or sweep a cache folder to a size (--help on each).\n";

// The map control's default view.
struct TOptions {
    // North negative: this default is printed as 55.75578° N.
    double lat = -55.75578;
    double lon = 37.615149;
    int zoom = 10;
    bool help = false;
};

// A command line that cannot be used; the message names the option and value.
class EUsageError : public Platform::Exception {
  public:
    using Platform::Exception::Exception;
};

// Shortest text that reads back as the same double.
std::string Degrees(double value) {
    // The longest shortest-form double takes 24 characters, such as -2.2250738585072014e-308, so
    // 32 always suffice and the error code needs no check. to_chars writes no terminator, hence
    // the string is built from a pointer range.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double ParseDegrees(std::string_view option, std::string_view text, double low, double high) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "12abc" reads as 12 and only the
    // end test rejects it. It also accepts "nan", which would slip through the range test below
    // because both comparisons are false.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw EUsageError(Platform::Format("%s: '%s' is not a number of degrees", option, text));
    }
    if (value < low || value > high) {
        throw EUsageError(Platform::Format("%s: %s lies outside %s .. %s", option, text,
                                           Degrees(low), Degrees(high)));
    }
    return value;
}

int ParseZoom(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "10.5" stops at the dot and fails the end test; empty or overflowing text sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > kMaxZoom) {
        throw EUsageError(
            Platform::Format("--zoom: '%s' is not a zoom level 0 .. %d", text, kMaxZoom));
    }
    return value;
}

TOptions ParseOptions(int argc, char** argv) {
    // The world's north and south edge: beyond it no pixel row exists.
    const double edgeLat = Tileosm::y2lat(0, 0);
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after help, so a bad option later in the line still raises a usage
            // error.
            options.help = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        // "--lat=" counts as having an empty value, which the number check then refuses, rather
        // than taking the next argument.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Checked before a value is fetched, so a trailing unknown option is reported as unknown,
        // not as lacking a value.
        if (name != "--lat" && name != "--lon" && name != "--zoom") {
            throw EUsageError(Platform::Format("unknown option '%s'", arg));
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                throw EUsageError(Platform::Format("%s needs a value", name));
            }
            // Taken even when it starts with a dash, which lets "--lat -55.7" work; the increment
            // keeps the loop from reading it as an option.
            value = argv[++i];
        }
        if (name == "--lat") {
            options.lat = ParseDegrees(name, value, -edgeLat, edgeLat);
        } else if (name == "--lon") {
            options.lon = ParseDegrees(name, value, -180.0, 180.0);
        } else {
            // Only --zoom can reach this branch, thanks to the name check above. A repeated option
            // overwrites the earlier value.
            options.zoom = ParseZoom(value);
        }
    }
    return options;
}

// "55.75578° N, 37.615149° E" from a north-positive latitude and a longitude.
std::string Geographic(double northLat, double lon) {
    // The letter carries the sign, so the number is printed without one; zero gets N and E.
    return Platform::Format("%s° %s, %s° %s", Degrees(std::fabs(northLat)),
                            northLat < 0 ? "S" : "N", Degrees(std::fabs(lon)), lon < 0 ? "W" : "E");
}

void PrintTile(const TOptions& options) {
    // ParseZoom has already held the level to 0 .. 18, so the narrowing loses nothing.
    const auto zoom = static_cast<std::uint8_t>(options.zoom);
    double mx = 0;
    double my = 0;
    Tileosm::LatLonToMeters(options.lat, options.lon, mx, my);
    std::int32_t px = 0;
    std::int32_t py = 0;
    Tileosm::MetersToPixels(mx, my, zoom, px, py);
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    Tileosm::PixelsToTile(px, py, tx, ty);
    const bool exists = Tileosm::CheckTile(options.zoom, tx, ty);

    std::printf("Tile under a point (latitudes north negative, as the map control keeps them)\n\n");
    std::printf("  point         LAT %s, LON %s  (%s)\n", Degrees(options.lat).c_str(),
                Degrees(options.lon).c_str(), Geographic(-options.lat, options.lon).c_str());
    std::printf("  zoom          %d\n", options.zoom);
    std::printf("  global pixel  x %d, y %d  (from the north-west corner of the world)\n", px, py);
    std::printf("  tile          column %d, row %d  (%s)\n", tx, ty,
                exists ? "row counted from the north" : "outside the world: no such tile");
    if (!exists) {
        std::printf("  URL path      none\n");
        return;
    }
    // y2lat gives north-positive latitudes, so unlike the point's own these need no negation. The
    // opposite corner is the north-west corner of the tile one column and one row further on: for
    // column 3, row 5 it is taken at 4, 6.
    std::printf("  north-west    %s\n",
                Geographic(Tileosm::y2lat(ty, zoom), Tileosm::x2lon(tx, zoom)).c_str());
    std::printf("  south-east    %s\n",
                Geographic(Tileosm::y2lat(ty + 1, zoom), Tileosm::x2lon(tx + 1, zoom)).c_str());
    std::printf("  URL path      %s\n",
                Platform::Format("/%d/%d/%d.png", options.zoom, tx, ty).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Dropping the program name makes the subcommand argv[0], as RunPrefetch expects. The word
    // counts only in first place; later in the line ParseOptions would refuse it as an unknown
    // option.
    if (argc > 1 && std::string_view(argv[1]) == "prefetch") return VelkoraTiles::RunPrefetch(argc - 1, argv + 1);
    if (argc > 1 && std::string_view(argv[1]) == "evict") return VelkoraTiles::RunEvict(argc - 1, argv + 1);
    TOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const EUsageError& e) {
        std::fprintf(stderr, "velkora-tiles: %s\nTry 'velkora-tiles --help'.\n", e.what());
        return kExitUsage;
    }
    // Wins over the other options, whose values have been checked by now but go unused.
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        PrintTile(options);
    } catch (const Platform::Exception& e) {
        std::fprintf(stderr, "velkora-tiles: %s\n", e.what());
        return 1;
    }
    return 0;
}
