// Recognising the public OpenStreetMap tile servers by the hosts a source
// expands to.
#include <tilepipe/PublicServer.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <tileosm/HostBackoff.h>
#include <tilepipe/LoadThread.h>

namespace Tilepipe {

namespace {

bool IsPublicOsmHost(std::string host) {
    if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    constexpr std::string_view kHost = "tile.openstreetmap.org";
    if (host == kHost) return true;
    return host.size() > kHost.size() && host.compare(host.size() - kHost.size() - 1, std::string::npos,
                                                      "." + std::string(kHost)) == 0;
}

}  // namespace

bool IsPublicOsmServer(const std::string& siteOSM) {
    if (IsMBTilesSource(siteOSM)) return false;
    // Every host the template can expand to: each {s} takes its names by
    // (x + y) modulo their count, so the sums up to the product of the
    // counts reach every combination. HostOfUrl decodes and normalises
    // each host as the client will reach it.
    std::uint64_t combinations = 1;
    for (std::size_t open = siteOSM.find('{'); open != std::string::npos; open = siteOSM.find('{', open + 1)) {
        const auto close = siteOSM.find('}', open);
        if (close == std::string::npos) break;
        const std::string name = siteOSM.substr(open + 1, close - open - 1);
        if (name == "s") combinations *= 3;
        if (name.rfind("s:", 0) == 0) {
            combinations *= static_cast<std::uint64_t>(std::count(name.begin(), name.end(), ',') + 1);
        }
        combinations = std::min<std::uint64_t>(combinations, 1u << 16);
    }
    for (std::uint64_t sum = 0; sum < combinations; ++sum) {
        const std::string url = TileUrl(siteOSM, 0, static_cast<std::int32_t>(sum), 0);
        if (IsPublicOsmHost(Tileosm::HostOfUrl(url))) return true;
    }
    return false;
}

}  // namespace Tilepipe
