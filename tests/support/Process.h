// A child process that the tests start and stop by its PID.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace VelkoraTest {

// Runs a program with its standard output and error sent to files. Stopped
// by SIGTERM to its own PID (then SIGKILL after two seconds) in Stop or the
// destructor, and reaped.
class TChildProcess {
public:
    TChildProcess() = default;
    // Starts argv[0] (a path or a name looked up in PATH); raises
    // std::runtime_error when it cannot be started.
    TChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                  const std::string& stderrPath);
    ~TChildProcess();
    TChildProcess(TChildProcess&& other) noexcept;
    TChildProcess& operator=(TChildProcess&& other) noexcept;
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // True while the child has not exited; reaps it when it has.
    bool Running();
    // Waits up to timeout for the child to end. Its exit code (128 + the
    // signal's number when a signal ended it) once it has ended and been
    // reaped here, else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Stop() noexcept;

private:
    void Reaped(int status);
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Runs a program to its end with its output and errors discarded; its exit
// code, or -1 when it could not be started or did not exit normally.
int RunQuietly(const std::vector<std::string>& argv);

}  // namespace VelkoraTest
