// The HTTP tile download: one URL into one file, kept only when the body
// carries the PNG marker and the transfer ended cleanly.
#include <tileosm/Tileosm.h>

#include <cstddef>
#include <optional>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/inet/Inet.h>

namespace Tileosm {

namespace {

constexpr std::size_t kChunkSize = 1024;
constexpr std::size_t kCredentialLength = 81;

// Bytes 1..3 of the PNG signature; byte 0 and bytes 4..7 are not looked at.
bool HasPngMarker(const char* chunk, std::size_t size) {
    return size >= 4 && chunk[1] == 'P' && chunk[2] == 'N' && chunk[3] == 'G';
}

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

        Platform::TInetRequest request = session.OpenUrl(
            url, proxyuse ? Platform::TInetOpenFlags::Reload : Platform::TInetOpenFlags::None);
        if (proxyuse) {
            if (proxyauth) request.SetProxyCredentials(user, password);
            // The request goes out a second time; this response is the one kept.
            request.SendRequest();
        }

        // Lands under filename only by Commit, after the body has ended
        // without error; every other way out removes the temporary file.
        std::optional<Platform::TAtomicFile> file;
        char chunk[kChunkSize];
        for (;;) {
            const std::size_t n = request.Read(chunk, sizeof chunk);
            if (n == 0) break;
            if (!file && HasPngMarker(chunk, n)) file.emplace(filename);
            if (file) file->Write(chunk, n);
        }
        // The file is closed before the request, also on the ways out by
        // exception, where it is discarded first.
        if (!file) return false;
        file->Commit();
        return true;
    } catch (const Platform::Exception&) {
        return false;
    }
}

}  // namespace Tileosm
