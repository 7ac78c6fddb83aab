// The loopback tile server of the tests, run as a Python child process.
#include <tests/support/FaultTileServer.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace VelkoraTest {

namespace {

// Runs the Python tile server as a child process and talks to it through files in a temporary
// folder. The constructor starts the child and waits for the port line in its redirected output;
// the URL methods then build on that port. The child's request and connection logs are JSON lines,
// which are parsed anew on each query, so nothing is cached here and clearing means truncating the
// file. ExpectedBody runs the same script separately and needs no running server.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can have, hence
        // the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string WithoutLeadingSlash(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(path);
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "/" + string.
std::string WithLeadingSlash(std::string_view path) {
    // Gives exactly one leading slash: "a", "/a" and "//a" all become "/a", and an empty path
    // becomes "/".
    std::string out("/");
    out += WithoutLeadingSlash(path);
    return out;
}

}  // namespace

std::optional<std::string> TRecordedRequest::Header(std::string_view name) const {
    // Headers keep their logged order, repeats included, so the first match is returned.
    for (const auto& [key, value] : Headers) {
        if (EqualNoCase(key, name)) return value;
    }
    return std::nullopt;
}

TTileColour TileColour(int z, int x, int y) {
    // Tile 10/618/320 gives red 106 (618 - 512), green 64 (320 - 256) and blue 10. Tiles 256
    // columns or rows apart share a colour.
    return {static_cast<std::uint8_t>(x & 255), static_cast<std::uint8_t>(y & 255),
            static_cast<std::uint8_t>(z & 255)};
}

TFaultTileServer::TFaultTileServer() : TFaultTileServer(TOptions{}) {}

TTestCertificate::TTestCertificate()
    : folder_(std::make_unique<TTempDir>()),
      cert_(folder_->File("cert.pem")),
      key_(folder_->File("key.pem")) {
    // The key is left unencrypted (-nodes) so that openssl asks for no passphrase. The address is
    // also given as subjectAltName, since clients may ignore the common name when they check the
    // host.
    TChildProcess openssl({VELKORA_TEST_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_, "-out", cert_,
                           "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                           "subjectAltName=IP:127.0.0.1"},
                          folder_->File("stdout"), folder_->File("stderr"));
    const std::optional<int> code = openssl.Wait(std::chrono::seconds(30));
    // An empty optional also compares unequal to 0, so a missing exit code counts as a failure.
    // Exit code 0 is not enough either: both files must be readable.
    if (code != 0 || !ReadFile(cert_) || !ReadFile(key_)) {
        throw std::runtime_error("openssl could not make a test certificate: " +
                                 ReadFile(folder_->File("stderr")).value_or(""));
    }
}

TFaultTileServer::TFaultTileServer(TOptions options)
    : folder_(std::make_unique<TTempDir>()), tls_(options.Certificate != nullptr) {
    // The child's standard output goes to this file, which is how its port number gets back here.
    const std::string portFile = folder_->File("stdout");
    std::vector<std::string> argv = {VELKORA_TEST_PYTHON, VELKORA_FAULT_SERVER_SCRIPT, "--log",
                                     folder_->File("requests.jsonl"), "--connections",
                                     folder_->File("connections.jsonl"), "--latency-ms",
                                     std::to_string(options.LatencyMs)};
    if (options.Certificate != nullptr) {
        // Only the file paths are handed on; the certificate object itself is not kept.
        argv.insert(argv.end(), {"--tls-cert", options.Certificate->CertFile(), "--tls-key",
                                 options.Certificate->KeyFile()});
    }
    process_ = TChildProcess(argv, portFile, folder_->File("stderr"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting for the newline avoids parsing a half-written number, such as "port 54" out of
        // "port 54321".
        if (const auto text = ReadFile(portFile); text && text->find('\n') != std::string::npos) {
            if (text->rfind("port ", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(text->substr(5)));
            break;
        }
        // A child that has ended will print no port, so the wait stops at once instead of running
        // the full 15 seconds.
        if (!process_.Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Port 0 covers each way to fail: the deadline passed, the child ended, or its first line was
    // not a port.
    if (port_ == 0) {
        const auto why = ReadFile(folder_->File("stderr"));
        // The destructor does not run when a constructor throws, so the child is stopped here.
        process_.Stop();
        throw std::runtime_error("the fault tile server did not start: " + why.value_or(""));
    }
}

// The child is stopped before the members go; folder_ is declared before process_ and so is
// destroyed after it.
TFaultTileServer::~TFaultTileServer() { process_.Stop(); }

std::string TFaultTileServer::BaseUrl() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string TFaultTileServer::Url(std::string_view path) const {
    return BaseUrl() + WithLeadingSlash(path);
}

std::string TFaultTileServer::TileUrl(int z, int x, int y) const {
    return BaseUrl() + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" +
           std::to_string(y) + ".png";
}

std::vector<TRecordedRequest> TFaultTileServer::Requests() const {
    std::vector<TRecordedRequest> requests;
    // A log that does not exist yet reads as no requests.
    std::ifstream in(folder_->File("requests.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto entry = nlohmann::json::parse(line);
        TRecordedRequest r;
        // Absent fields take their defaults, so an entry with nothing but "tls" still gives a
        // valid record.
        r.Tls = entry.value("tls", false);
        r.Method = entry.value("method", "");
        r.Target = entry.value("target", "");
        r.Path = entry.value("path", "");
        r.Version = entry.value("version", "");
        // The test is needed because [] on a const JSON object requires the key to exist.
        if (entry.contains("headers")) {
            for (const auto& h : entry["headers"]) {
                r.Headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
            }
        }
        requests.push_back(std::move(r));
    }
    return requests;
}

std::vector<TRecordedRequest> TFaultTileServer::RequestsFor(std::string_view path) const {
    const std::string wanted = WithLeadingSlash(path);
    std::vector<TRecordedRequest> matching;
    for (auto& r : Requests()) {
        // Moving is fine because Requests() returns a fresh list that nobody else holds.
        if (r.Path == wanted) matching.push_back(std::move(r));
    }
    return matching;
}

void TFaultTileServer::ClearRequests() {
    // Opening with trunc empties the log, and the temporary stream closes it again at once.
    std::ofstream(folder_->File("requests.jsonl"), std::ios::trunc);
}

std::vector<TRecordedConnection> TFaultTileServer::Connections() const {
    std::vector<TRecordedConnection> connections;
    std::ifstream in(folder_->File("connections.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto entry = nlohmann::json::parse(line);
        // Without a "handshake" field the value follows from "tls": true for a plain connection,
        // false for a TLS one.
        connections.push_back({entry.value("tls", false), entry.value("handshake", !entry.value("tls", false)),
                               entry.value("resumed", false)});
    }
    return connections;
}

void TFaultTileServer::ClearConnections() {
    std::ofstream(folder_->File("connections.jsonl"), std::ios::trunc);
}

std::string TFaultTileServer::ExpectedBody(std::string_view path) {
    TTempDir folder;
    TChildProcess child({VELKORA_TEST_PYTHON, VELKORA_FAULT_SERVER_SCRIPT, "--body",
                         WithLeadingSlash(path)},
                        folder.File("body"), folder.File("stderr"));
    while (child.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read after the child has ended, so that the body is not caught half written.
    const auto body = ReadFile(folder.File("body"));
    if (!body) throw std::runtime_error("cannot read the expected body of " + std::string(path));
    return *body;
}

}  // namespace VelkoraTest
