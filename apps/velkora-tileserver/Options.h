// The tile server's command line.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace TileServer {

// A bad option or value; main prints it and exits with status 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TServerOptions {
    int Port = 0;             // 0: a free port
    std::string DataFolder;   // default: the source tree's data/world-atlas
    std::size_t CacheTiles = 4096;
    int DelayMs = 0;
    std::size_t MaxConnections = 1024;
    int ClientTimeoutMs = 5000;
    long MaxAgeSeconds = 86400;
    bool Quiet = false;
    bool Help = false;
};

// Raises EUsage naming the option and the value.
TServerOptions ParseServerOptions(int argc, char** argv);
std::string ServerUsage();

}  // namespace TileServer
