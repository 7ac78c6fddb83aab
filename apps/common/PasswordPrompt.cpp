// Asking the user for the proxy password on the terminal.
#include "PasswordPrompt.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <platform/inet/Inet.h>

namespace VelkoraApp {

namespace {

// The controlling terminal, opened for reading and writing, closed on scope
// exit.
class TTerminal {
  public:
    TTerminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~TTerminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    int Fd() const { return fd_; }

  private:
    int fd_;
};

// Turns the terminal's echo off for a scope and restores the former mode,
// also when reading throws.
class TEchoOff {
  public:
    explicit TEchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

    bool Active() const { return active_; }

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A prompt that cannot be shown still lets the user type.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void AskProxyPasswordIfNeeded(TViewOptions& options) {
    if (options.ProxyUser.empty() || options.ProxyPasswordFromEnvironment) return;
    TTerminal tty;
    if (tty.Fd() < 0) {
        throw EUsage(
            "--proxy-user: no terminal to ask for the password on; set VELKORA_PROXY_PASSWORD");
    }
    TEchoOff echoOff(tty.Fd());
    if (!echoOff.Active()) {
        throw EUsage(
            "--proxy-user: cannot turn the terminal's echo off; set VELKORA_PROXY_PASSWORD");
    }
    WriteAll(tty.Fd(), "proxy password for " + options.ProxyUser + ": ");
    std::string password;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(tty.Fd(), &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EUsage("--proxy-user: the password input ended before a line");
        if (c == '\n' || c == '\r') break;
        password.push_back(c);
    }
    try {
        Platform::CheckHeaderText("the proxy password", password);
    } catch (const Platform::EArgumentError& e) {
        throw EUsage(std::string("--proxy-user: ") + e.what());
    }
    options.ProxyPassword = std::move(password);
}

}  // namespace VelkoraApp
