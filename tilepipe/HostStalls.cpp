// The hosts a load has given up on.
#include <tilepipe/HostStalls.h>

namespace Tilepipe {

std::optional<std::string> THostStalls::GivenUp(const std::string& host) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto it = hosts_.find(host);
    if (it == hosts_.end()) return std::nullopt;
    return it->second;
}

void THostStalls::Stalled(const std::string& host, const std::string& reason) {
    const std::lock_guard<std::mutex> guard(lock_);
    hosts_.emplace(host, reason);
}

}  // namespace Tilepipe
