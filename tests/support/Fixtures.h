// Small fixtures: temporary folders, file contents, descriptor counts and
// environment variables set for one scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelkoraTest {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name.
    std::string File(std::string_view name) const;

private:
    std::string path_;
};

// Names of the entries of a folder, sorted.
std::vector<std::string> FileNames(const std::string& folder);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view data);
// Number of open descriptors of this process.
int OpenFdCount();
// Number of threads of this process. A sanitizer's runtime starts a thread
// of its own with the first thread a program creates; the first call starts
// and joins one, so that every count includes it.
int ThreadCount();
// A TCP port of 127.0.0.1 that is free at the time of the call, from 20000
// to 32767: outside Linux's ephemeral range, and within reach of a 16-bit
// signed proxy port.
std::uint16_t FreeLoopbackPort();
// The same from 61000 to 65535: above Linux's ephemeral range, and out of
// reach of a port read as a signed 16-bit number.
std::uint16_t FreeHighLoopbackPort();

// A loopback port held bound but not listening, so that a connection to it
// is refused for as long as this object lives, whatever else runs meanwhile.
class TClosedPort {
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that listens but never accepts: the kernel completes a
// client's connection and holds it in the backlog, where Contacted() sees
// it. Tells whether anything tried to reach the port at all.
class TSilentListener {
public:
    TSilentListener();
    ~TSilentListener();
    TSilentListener(const TSilentListener&) = delete;
    TSilentListener& operator=(const TSilentListener&) = delete;

    std::uint16_t Port() const { return port_; }
    // True once a connection is waiting to be accepted.
    bool Contacted() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Sets (or, with nullopt, removes) an environment variable and puts back the
// old state on destruction. Not for use while other threads run.
class TScopedEnv {
public:
    TScopedEnv(std::string name, std::optional<std::string> value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace VelkoraTest
