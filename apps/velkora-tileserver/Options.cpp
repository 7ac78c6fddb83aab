// Parsing the tile server's command line.
#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <platform/core/Files.h>

namespace TileServer {
namespace {

// Turns the command line into a TServerOptions, starting from the struct's defaults and a data
// folder looked up at run time; a repeated option overwrites its earlier value. Numeric values
// pass through ParseWhole, whose bounds are checked before the result is narrowed to the field's
// type. The first bad option or value throws EUsage, so the caller gets a complete set of options
// or none.
long long ParseWhole(const std::string& option, const std::string& text, long long lo, long long hi) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "80x" leaves end short of the text.
    // Empty text needs its own test, because there end equals both start and finish. Overflow
    // shows only in errno, which strtoll never clears itself, hence the reset before the call.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || v < lo || v > hi) {
        throw EUsage(option + ": '" + text + "' is not a whole number " + std::to_string(lo) + " .. " +
                     std::to_string(hi));
    }
    return v;
}

}  // namespace

std::string DefaultDataFolder() {
    // An installed server finds the data installed beside it; one in the
    // build tree, the source tree's.
    const std::string installed = Platform::ExtractFilePath(Platform::ExecutablePath()) + "../share/velkora/data/world-atlas";
    // Normalising folds the ".." by text alone: /opt/bin/../share/velkora becomes
    // /opt/share/velkora.
    if (std::filesystem::is_directory(installed)) return std::filesystem::path(installed).lexically_normal().string();
    return VELKORA_TILESERVER_DATA;
}

std::string ServerUsage() {
    return "usage: velkora-tileserver [options]\n"
           "Serves map tiles rendered from Natural Earth data at\n"
           "http://127.0.0.1:PORT/{z}/{x}/{y}.png, zooms 0 .. 18, 256 pixels, and at\n"
           "http://127.0.0.1:PORT/{z}/{x}/{y}@2x.png at 512 pixels for dense screens.\n"
           "\n"
           "  --port N               port on 127.0.0.1, 0 for a free one (default 0)\n"
           "  --data DIR             folder of countries-50m.json and countries-110m.json\n"
           "                         (default " + DefaultDataFolder() + ")\n"
           "  --cache-tiles N        rendered tiles kept in memory (default 4096, 0 keeps none)\n"
           "  --delay-ms N           wait N ms before answering each request (default 0)\n"
           "  --max-connections N    open connections kept (default 1024); beyond them the\n"
           "                         oldest idle ones are closed\n"
           "  --client-timeout-ms N  time a connection has to send a whole request, from its\n"
           "                         opening and from each answer (default 5000)\n"
           "  --max-age SECONDS      how long a client may keep a tile before asking again\n"
           "                         (default 86400, a day); each tile carries an ETag and a\n"
           "                         Last-Modified date from the data and the program, and a\n"
           "                         client that asks with them gets 304 Not Modified\n"
           "  --quiet                no line per request\n"
           "  --help                 this text\n";
}

TServerOptions ParseServerOptions(int argc, char** argv) {
    TServerOptions o;
    o.DataFolder = DefaultDataFolder();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Splits at the first '=' only, so --data=a=b yields the value a=b. hasValue keeps --data=
        // apart from a bare --data: the first has an empty value, the second takes the next
        // argument.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Advances i when the value is a separate argument, so a branch may call it once at most,
        // and a flag not at all. The next argument is taken whatever it looks like: in "--port
        // --quiet" the text --quiet reaches ParseWhole and is refused.
        const auto next = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) throw EUsage(arg + ": a value is missing");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad option later in the line still throws.
            o.Help = true;
        } else if (arg == "--port") {
            o.Port = int(ParseWhole(arg, next(), 0, 65535));
        } else if (arg == "--data") {
            o.DataFolder = next();
        } else if (arg == "--cache-tiles") {
            o.CacheTiles = std::size_t(ParseWhole(arg, next(), 0, 10000000));
        } else if (arg == "--delay-ms") {
            o.DelayMs = int(ParseWhole(arg, next(), 0, 600000));
        } else if (arg == "--max-connections") {
            // The lower bound of 1 here and for the timeout matches what TClientTable's
            // constructor asserts.
            o.MaxConnections = std::size_t(ParseWhole(arg, next(), 1, 1000000));
        } else if (arg == "--client-timeout-ms") {
            o.ClientTimeoutMs = int(ParseWhole(arg, next(), 1, 3600000));
        } else if (arg == "--max-age") {
            // The upper bound, ten years, is 315360000 seconds and fits a 32-bit long.
            o.MaxAgeSeconds = long(ParseWhole(arg, next(), 0, 10LL * 365 * 86400));
        } else if (arg == "--quiet") {
            o.Quiet = true;
        } else {
            throw EUsage(std::string("unknown option '") + arg + "' (see --help)");
        }
    }
    return o;
}

}  // namespace TileServer
