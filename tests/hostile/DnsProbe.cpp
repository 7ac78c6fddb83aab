// Run by the DNS test inside a fresh network namespace: makes sure it is cut
// off from every network, then fails a download whose host has no address.
// Prints what it found, one fact a line, for the test to check.
#include <tileosm/Tileosm.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/inet/Inet.h>
#include <platform/inet/InetTimeouts.h>

namespace {

const char* const kUrl = "http://tiles.velkora-test.invalid/1/2/3.png";
const std::string kOldTile = "an older tile that must survive a failed lookup";

// True when the only interface is a loopback that is down: then no packet,
// a name query included, can leave this process's namespace.
bool CutOff() {
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr) return false;
    bool onlyLoopbackDown = true;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (struct if_nameindex* i = names; i->if_index != 0; ++i) {
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", i->if_name);
        const bool known = probe >= 0 && ::ioctl(probe, SIOCGIFFLAGS, &request) == 0;
        const bool up = !known || (request.ifr_flags & IFF_UP) != 0;
        if (std::string(i->if_name) != "lo" || up) onlyLoopbackDown = false;
    }
    if (probe >= 0) ::close(probe);
    ::if_freenameindex(names);
    return onlyLoopbackDown;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (!CutOff()) {
        std::printf("isolated: no\n");
        return 3;
    }
    std::printf("isolated: yes\n");
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    Platform::TInetTimeouts timeouts;
    timeouts.Connect = std::chrono::seconds(5);
    timeouts.LowSpeedTime = std::chrono::seconds(1);
    Platform::SetDefaultInetTimeouts(timeouts);

    const std::string target = std::string(argv[1]) + "/1_2_3.png";
    {
        std::ofstream(target, std::ios::binary) << kOldTile;
    }
    const bool stored = Tileosm::GetInetFile(kUrl, target, "", "", "", 0, false, false);
    std::printf("stored: %s\n", stored ? "true" : "false");
    std::printf("old file: %s\n", ReadAll(target) == kOldTile ? "untouched" : "changed");

    try {
        const Platform::TInetSession session("dns-probe");
        session.OpenUrl(kUrl);
        std::printf("error: none\n");
    } catch (const Platform::EInetError& e) {
        std::printf("error: %s\n", e.what());
    }
    return 0;
}
