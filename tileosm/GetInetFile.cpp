// The HTTP tile download as a yes or no: FetchInetFile without the reason.
#include <tileosm/Tileosm.h>

#include <tileosm/FetchInetFile.h>

namespace Tileosm {

bool GetInetFile(const std::string& url, const std::string& filename,
                 const std::string& proxyserver, const std::string& proxyuser,
                 const std::string& proxypassword, std::int16_t proxyport, bool proxyuse,
                 bool proxyauth) {
    // The port's 16 bits are an unsigned number: 40000 arrives as -25536.
    return FetchInetFile(url, filename, proxyserver, proxyuser, proxypassword,
                         static_cast<std::uint16_t>(proxyport), proxyuse, proxyauth)
        .Stored();
}

}  // namespace Tileosm
