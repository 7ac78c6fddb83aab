// velkora-tileserver: map tiles of our own rendering, served on loopback.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <platform/core/Files.h>

#include "Options.h"
#include "SignalWatch.h"
#include "TileCache.h"
#include "TileServer.h"
#include "TileVersion.h"
#include "WorldAtlas.h"

namespace {

// Each connection holds a descriptor: raises the soft limit towards the hard
// one so that `wanted` connections fit, and lowers `wanted` when they cannot.
std::size_t FitConnections(std::size_t wanted) {
    constexpr rlim_t kReserve = 64;  // data files, standard streams, epoll, the listening socket
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
    const rlim_t needed = rlim_t(wanted) + kReserve;
    if (files.rlim_cur < needed && files.rlim_cur != RLIM_INFINITY) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? needed : std::min(needed, files.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
        const std::size_t fit = files.rlim_cur > 2 * kReserve ? std::size_t(files.rlim_cur - kReserve) : 64;
        std::fprintf(stderr, "velkora-tileserver: %zu descriptors allowed: keeping at most %zu connections\n",
                     std::size_t(files.rlim_cur), fit);
        return fit;
    }
    return wanted;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace TileServer;
    TServerOptions options;
    try {
        options = ParseServerOptions(argc, argv);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "velkora-tileserver: %s\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fputs(ServerUsage().c_str(), stdout);
        return 0;
    }
    try {
        // A client that hangs up mid-response must not end the server.
        signal(SIGPIPE, SIG_IGN);
        const auto start = std::chrono::steady_clock::now();
        const auto renderer = LoadWorldAtlas(options.DataFolder);
        // The program too: a change to how tiles are drawn changes their bytes.
        std::vector<std::string> sources = WorldAtlasFiles(options.DataFolder);
        sources.push_back(Platform::ExecutablePath());
        const TDataVersion version = ReadDataVersion(sources);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("velkora-tileserver: loaded %s in %.0f ms\n", options.DataFolder.c_str(), took.count());
        TTileCache cache(options.CacheTiles);
        TTileServerSettings settings;
        settings.DelayMs = options.DelayMs;
        settings.Log = !options.Quiet;
        settings.MaxConnections = FitConnections(options.MaxConnections);
        settings.ClientTimeoutMs = options.ClientTimeoutMs;
        settings.Version = version;
        settings.MaxAgeSeconds = options.MaxAgeSeconds;
        TTileServer server(*renderer, cache, settings);
        const int port = server.Bind(options.Port);
        TSignalWatch watch([&server] { server.Stop(); });
        std::printf("listening on http://127.0.0.1:%d\n", port);
        std::fflush(stdout);
        server.Run();
        std::printf("velkora-tileserver: stopped\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkora-tileserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
