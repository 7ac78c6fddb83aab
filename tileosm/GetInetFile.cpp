// The HTTP tile download: one URL into one file, kept only when the body
// carries the PNG marker, stays within the size cap and ended cleanly.
#include <tileosm/Tileosm.h>

#include <cstddef>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/inet/Inet.h>
#include <tileosm/InetBody.h>

namespace Tileosm {

namespace {

constexpr std::size_t kCredentialLength = 81;

}  // namespace

bool GetInetFile(const std::string& url, const std::string& filename,
                 const std::string& proxyserver, const std::string& proxyuser,
                 const std::string& proxypassword, std::int16_t proxyport, bool proxyuse,
                 bool proxyauth) {
    try {
        const std::string user = Platform::CodePointPrefix(proxyuser, kCredentialLength);
        const std::string password = Platform::CodePointPrefix(proxypassword, kCredentialLength);
        const std::string agent = Platform::ExtractFileName(Platform::ExecutablePath());
        const std::string proxyList =
            proxyuse ? "http=http://" + proxyserver + ":" + std::to_string(proxyport) : std::string();
        const Platform::TInetSession session(agent, proxyList);

        // A body announced longer than the cap is refused before it is read.
        Platform::TInetRequest request = session.OpenUrl(
            url, proxyuse ? Platform::TInetOpenFlags::Reload : Platform::TInetOpenFlags::None,
            kMaxTileBytes);
        if (proxyuse) {
            if (proxyauth) request.SetProxyCredentials(user, password);
            // The request goes out a second time; this response is the one kept.
            request.SendRequest();
        }

        // The file, if one was opened, is closed before the request.
        return StoreMarkedBody(
            [&request](char* buffer, std::size_t size) { return request.Read(buffer, size); },
            filename);
    } catch (const Platform::Exception&) {
        return false;
    }
}

}  // namespace Tileosm
