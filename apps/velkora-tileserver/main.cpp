// velkora-tileserver: map tiles of our own rendering, served on loopback.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "Options.h"
#include "SignalWatch.h"
#include "TileCache.h"
#include "TileServer.h"
#include "WorldAtlas.h"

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
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("velkora-tileserver: loaded %s in %.0f ms\n", options.DataFolder.c_str(), took.count());
        TTileCache cache(options.CacheTiles);
        TTileServer server(*renderer, cache, {options.DelayMs, !options.Quiet});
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
