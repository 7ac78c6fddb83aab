// Recognising the public OpenStreetMap tile servers by their host name.
#include <tileosm/PublicServer.h>

#include <string_view>

#include <tileosm/HostBackoff.h>

namespace Tileosm {

bool IsPublicOsmServer(const std::string& url) {
    std::string host = HostOfUrl(url);
    if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    // "tile.openstreetmap.org." is the same host to DNS.
    while (!host.empty() && host.back() == '.') host.pop_back();
    constexpr std::string_view kHost = "tile.openstreetmap.org";
    if (host == kHost) return true;
    return host.size() > kHost.size() && host.compare(host.size() - kHost.size() - 1, std::string::npos,
                                                      "." + std::string(kHost)) == 0;
}

}  // namespace Tileosm
