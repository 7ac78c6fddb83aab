// The hosts a load has given up on because a transfer to them stalled.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Tilepipe {

// One per load, shared by its cells: once a transfer to a host has timed
// out (no byte within the stall time, or no connection), the load's other
// cells of that host fail at once with the reason instead of each waiting
// out the same silence. The next load asks the host again. Thread-safe.
class THostStalls {
public:
    // Why host was given up on in this load; nullopt while it is not.
    std::optional<std::string> GivenUp(const std::string& host) const;
    // A transfer to host timed out, for the reason given; the first reason
    // is kept.
    void Stalled(const std::string& host, const std::string& reason);

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string, std::less<>> hosts_;
};

}  // namespace Tilepipe
