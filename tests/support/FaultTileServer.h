// The loopback tile server of the tests: generated tiles whose colour encodes
// z/x/y, fault modes chosen by path, and a log of every request it saw.
//
// Paths are chains of modifiers ending in a body (see fault_tile_server.py):
//   "10/618/320.png"             the generated tile z=10, x=618, y=320
//   "10/618/320@2x.png"          the same at 512 pixels, blue z + 128
//   "blob/5000.png"              the PNG signature and 5000 filler bytes
//   "html", "empty"              an HTML error page (404), an empty body
//   "png404/1/2/3.png"           the tile with status 404 ("status/NNN/..." too)
//   "marker-at/1024/1/2/3.png"   1024 bytes of HTML, then the tile
//   "first-html/..."             the first request for the path gets HTML
//   "redirect/REST", "redirect-loop", "redirect-file"
//   "delay/MS/...", "segments/N/...", "trickle/MS/...", "chunked/..."
//   "stall/...", "short/...", "reset/..."  (half then silence; announced
//                                longer than sent; 2048 bytes then RST)
// and hostile ones:
//   "endless/..."                the body, then filler for ever, no length
//   "garbage/N/..."              N bytes of junk after the body
//   "header-flood/...", "header-line/N/..."  header lines for ever; one of N bytes
//   "drip/MS/...", "drip-headers/MS/..."  one byte every MS ms (the body after
//                                its first 4096 bytes; the header block)
//   "redirect-to/file/REST", "redirect-to/SCHEME/PORT/REST"  to another scheme
//   "proxy-auth/..."             407 unless the request has Proxy-Authorization
//   "close/..."                  the connection ends after the answer
//   "hold-off/NNN/S/..."         status NNN and a Retry-After of the seconds left
//                                for S seconds from the path's first request
// No answer goes on for more than a minute, whatever its mode.
// The server also answers requests in proxy form (absolute URL), logging the
// proxy headers it was sent. It logs every connection it accepts too, and
// with a certificate it speaks HTTPS only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace VelkoraTest {

// One request as the server saw it.
struct TRecordedRequest {
    // A connection that began with a TLS handshake; the other fields are empty.
    bool Tls = false;
    std::string Method;
    // The request target as sent: a path, or an absolute URL in proxy form.
    std::string Target;
    std::string Path;
    std::string Version;
    std::vector<std::pair<std::string, std::string>> Headers;

    // The first header of this name, compared without case.
    std::optional<std::string> Header(std::string_view name) const;
};

// One accepted connection.
struct TRecordedConnection {
    // Only on an HTTPS server: every connection is TLS there.
    bool Tls = false;
    // The TLS handshake succeeded; false for a client that gave up or did
    // not trust the certificate.
    bool Handshake = false;
    // The handshake resumed an earlier TLS session.
    bool Resumed = false;
};

// A self-signed certificate for 127.0.0.1 (an EC key, valid for two days),
// made with openssl in a temporary folder. Trusting CertFile() as the
// certificate bundle trusts exactly this server.
class TTestCertificate {
public:
    // Raises std::runtime_error when openssl fails.
    TTestCertificate();
    const std::string& CertFile() const { return cert_; }
    const std::string& KeyFile() const { return key_; }

private:
    std::unique_ptr<TTempDir> folder_;
    std::string cert_;
    std::string key_;
};

// Colour of the generated tile z/x/y: red = x mod 256, green = y mod 256,
// blue = z mod 256, fully opaque, every pixel the same.
struct TTileColour {
    std::uint8_t R, G, B;
};
TTileColour TileColour(int z, int x, int y);

class TFaultTileServer {
public:
    struct TOptions {
        // Added before every answer, in milliseconds.
        int LatencyMs = 0;
        // Set: speak HTTPS with this certificate, and nothing else.
        const TTestCertificate* Certificate = nullptr;
    };

    // Starts the server on a free port of 127.0.0.1 and waits until it
    // listens; raises std::runtime_error when it does not come up.
    TFaultTileServer();
    explicit TFaultTileServer(TOptions options);
    // Stops the server by its PID.
    ~TFaultTileServer();
    TFaultTileServer(const TFaultTileServer&) = delete;
    TFaultTileServer& operator=(const TFaultTileServer&) = delete;

    std::uint16_t Port() const { return port_; }
    pid_t Pid() const { return process_.Pid(); }
    // "http://127.0.0.1:PORT" ("https://..." with a certificate).
    std::string BaseUrl() const;
    // BaseUrl() + "/" + path (a leading slash of path is not doubled).
    std::string Url(std::string_view path) const;
    // BaseUrl() + "/z/x/y.png".
    std::string TileUrl(int z, int x, int y) const;

    // Every request seen so far, oldest first. A request is logged before it
    // is answered, so a call that has returned finds its requests here.
    std::vector<TRecordedRequest> Requests() const;
    // The requests whose path is path (with or without its leading slash).
    std::vector<TRecordedRequest> RequestsFor(std::string_view path) const;
    void ClearRequests();
    // Every connection accepted so far, oldest first; logged before its
    // first request is read.
    std::vector<TRecordedConnection> Connections() const;
    void ClearConnections();

    // The exact body the server sends for path, faults aside.
    static std::string ExpectedBody(std::string_view path);

private:
    std::unique_ptr<TTempDir> folder_;
    TChildProcess process_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
};

}  // namespace VelkoraTest
