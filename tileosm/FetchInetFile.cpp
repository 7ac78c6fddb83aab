// The HTTP tile download: one URL into one file, kept only when a 2xx answer
// carries the PNG marker, stays within the size cap and ended cleanly.
#include <tileosm/FetchInetFile.h>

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
constexpr int kProxyAuthenticationRequired = 407;

TFetchResult Failed(TFetchOutcome outcome, int status, std::string reason) {
    return {outcome, status, std::move(reason)};
}

std::string StatusLine(const Platform::TInetRequest& request) {
    std::string line = "HTTP " + std::to_string(request.StatusCode());
    if (!request.StatusText().empty()) line += " " + request.StatusText();
    return line;
}

TFetchOutcome OutcomeOf(TBodyStoreOutcome stored) {
    switch (stored) {
    case TBodyStoreOutcome::Stored: return TFetchOutcome::Stored;
    case TBodyStoreOutcome::NoMarker: return TFetchOutcome::NotPng;
    case TBodyStoreOutcome::TooLarge: return TFetchOutcome::TooLarge;
    case TBodyStoreOutcome::CannotStore: return TFetchOutcome::CannotStore;
    case TBodyStoreOutcome::ReadFailed: break;
    }
    return TFetchOutcome::Network;
}

}  // namespace

TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth) {
    return FetchInetFile(url, filename, proxyserver, proxyuser, proxypassword, proxyport, proxyuse,
                         proxyauth, nullptr);
}

TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth, Platform::TInetAbort* abort) {
    int status = 0;
    try {
        const std::string agent = Platform::ExtractFileName(Platform::ExecutablePath());
        const std::string proxyList =
            proxyuse ? "http=http://" + proxyserver + ":" + std::to_string(proxyport) : std::string();
        const Platform::TInetSession session(agent, proxyList);

        // A body announced longer than the cap is refused before it is read.
        Platform::TInetRequest request = session.OpenUrl(
            url, proxyuse ? Platform::TInetOpenFlags::Reload : Platform::TInetOpenFlags::None,
            kMaxTileBytes, abort);
        status = request.StatusCode();
        // The first request goes without credentials; only a proxy that asks
        // for them gets a second one, so every other answer costs one request.
        if (proxyuse && proxyauth && status == kProxyAuthenticationRequired) {
            request.SetProxyCredentials(Platform::CodePointPrefix(proxyuser, kCredentialLength),
                                        Platform::CodePointPrefix(proxypassword, kCredentialLength));
            status = 0;
            request.SendRequest();
            status = request.StatusCode();
        }
        if (status / 100 != 2) return Failed(TFetchOutcome::HttpStatus, status, StatusLine(request));

        bool tooLarge = false;
        TBodyStoreResult stored = StoreMarkedBodyReporting(
            [&request, &tooLarge](char* buffer, std::size_t size) {
                try {
                    return request.Read(buffer, size);
                } catch (const Platform::EInetTooLarge&) {
                    tooLarge = true;
                    throw;
                }
            },
            filename);
        // The file, if one was opened, is closed by now; the request after it.
        if (stored.Stored()) return {TFetchOutcome::Stored, status, {}};
        return Failed(tooLarge ? TFetchOutcome::TooLarge : OutcomeOf(stored.Outcome), status,
                      std::move(stored.Reason));
    } catch (const Platform::EInetTooLarge& e) {
        return Failed(TFetchOutcome::TooLarge, status, e.what());
    } catch (const Platform::EInetError& e) {
        return Failed(TFetchOutcome::Network, status, e.what());
    } catch (const Platform::EFileError& e) {
        return Failed(TFetchOutcome::CannotStore, status, e.what());
    } catch (const Platform::Exception& e) {
        return Failed(TFetchOutcome::Network, status, e.what());
    }
}

}  // namespace Tileosm
