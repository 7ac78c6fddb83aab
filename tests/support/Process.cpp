// A child process that the tests start and stop by its PID.
#include <tests/support/Process.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

// Spawns programs with their streams redirected and sees that they are reaped. In TChildProcess,
// pid_ is positive while a child is still to be reaped and -1 otherwise; it is cleared on reaping
// so that no signal goes to a PID the system has since reused. Running polls and records the exit
// code through Reaped, and Wait repeats Running until a deadline. Stop reaps by itself and records
// no code. RunQuietly stands apart and blocks until its program ends.
extern char** environ;

namespace VelkoraTest {

TChildProcess::TChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                             const std::string& stderrPath) {
    if (argv.empty()) throw std::runtime_error("cannot start a process without a program");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers; these point into argv's strings, which outlive the
    // call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        throw std::runtime_error("cannot start '" + argv[0] + "': " + std::strerror(rc));
    }
    pid_ = pid;
}

TChildProcess::~TChildProcess() { Stop(); }

// The source is left with -1, so its destructor stops nothing and one object owns the child.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(std::exchange(other.exitCode_, std::nullopt)) {}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be stopped first, or its PID would be lost with the process
        // still running.
        Stop();
        pid_ = std::exchange(other.pid_, -1);
        exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    }
    return *this;
}

void TChildProcess::Reaped(int status) {
    pid_ = -1;
    if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // The shell's convention: SIGKILL (9) gives 137, SIGTERM (15) gives 143.
        exitCode_ = 128 + WTERMSIG(status);
    }
}

bool TChildProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        Reaped(status);
        return false;
    }
    // The child was already reaped elsewhere, so its exit code is unknown and exitCode_ stays
    // empty.
    if (r < 0 && errno == ECHILD) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is checked before the deadline, so a zero timeout still notices a child that has
    // ended. Later calls return the stored code again.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}

void TChildProcess::Stop() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // A result of 0 means the child still runs, and EINTR means ask again; other errors leave
        // nothing to wait for.
        if (r == pid_ || (r < 0 && errno != EINTR)) break;
        // SIGKILL cannot be caught or ignored, so the wait after it may block.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

int RunQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program ended by a signal gives -1 here, unlike the 128 + number of TChildProcess.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace VelkoraTest
