// Files and folders on POSIX.
#include <platform/core/Files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>

#include <platform/core/Exceptions.h>

namespace Platform {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string ErrnoText() { return SystemErrorText(errno); }

// Closes a descriptor, retrying nothing: after EINTR the descriptor is gone
// on Linux, and a second close could hit another thread's new descriptor.
int CloseFd(int fd) { return ::close(fd); }

}  // namespace

std::string NativePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const char sep = c == '\\' ? '/' : c;
        if (sep == '/' && !out.empty() && out.back() == '/') continue;
        out += sep;
    }
    return out;
}

bool FileOpenReadWrite(std::string_view path) {
    const int fd = ::open(NativePath(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    CloseFd(fd);
    return true;
}

bool FileOpenRead(std::string_view path) {
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    CloseFd(fd);
    return true;
}

bool FileExists(std::string_view path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(std::string_view path) {
    const std::string p = NativePath(path);
    return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}

bool RenameFile(std::string_view from, std::string_view to) {
    const std::string f = NativePath(from);
    const std::string t = NativePath(to);
    return ::rename(f.c_str(), t.c_str()) == 0;
}

bool ForceDirectories(std::string_view path) {
    std::string p = NativePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    if (DirectoryExists(p)) return true;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            const std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return DirectoryExists(p);
}

std::string ExtractFileName(std::string_view path) {
    const std::string p = NativePath(path);
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string ExtractFilePath(std::string_view path) {
    const std::string p = NativePath(path);
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ReadFileBytes(std::string_view path) {
    const std::string p = NativePath(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("cannot open file " + Quoted(p) + ": " + ErrnoText());
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string why = ErrnoText();
            CloseFd(fd);
            throw EReadError("cannot read file " + Quoted(p) + ": " + why);
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    CloseFd(fd);
    return data;
}

TFileWriter::TFileWriter(std::string_view path) : path_(NativePath(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError("cannot create file " + Quoted(path_) + ": " + ErrnoText());
}

TFileWriter::~TFileWriter() {
    if (fd_ >= 0) CloseFd(fd_);
}

TFileWriter::TFileWriter(TFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TFileWriter& TFileWriter::operator=(TFileWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) CloseFd(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void TFileWriter::Write(const void* data, std::size_t size) {
    if (fd_ < 0) throw EWriteError("cannot write file " + Quoted(path_) + ": it is closed");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EWriteError("cannot write file " + Quoted(path_) + ": " + ErrnoText());
        }
        if (n == 0) throw EWriteError("cannot write file " + Quoted(path_) + ": short write");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TFileWriter::Close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (CloseFd(fd) != 0 && errno != EINTR) {
        throw EWriteError("cannot close file " + Quoted(path_) + ": " + ErrnoText());
    }
}

namespace {

std::string TemporaryNameFor(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return target + ".part-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rd() % 100000);
}

// An unnamed file in the target's folder: nothing of it shows in the folder
// until it is linked, and it vanishes by itself when closed unlinked, also
// when the folder has become read-only meanwhile. -1 where the file system
// offers no such files.
int OpenUnnamedFile(const std::string& target) {
    const std::string folder = ExtractFilePath(target);
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

}  // namespace

TFileWriter TFileWriter::Adopt(int fd, std::string path) {
    TFileWriter w;
    w.fd_ = fd;
    w.path_ = std::move(path);
    return w;
}

TAtomicFile::TAtomicFile(std::string_view target) : target_(NativePath(target)) {
    const int fd = OpenUnnamedFile(target_);
    if (fd >= 0) {
        writer_ = TFileWriter::Adopt(fd, target_);
        return;
    }
    temporary_ = TemporaryNameFor(target_);
    writer_ = TFileWriter(temporary_);
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Write(const void* data, std::size_t size) {
    writer_.Write(data, size);
    size_ += size;
}

void TAtomicFile::LinkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(writer_.Descriptor());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST) {
        throw EWriteError("cannot store file " + Quoted(target_) + ": " + ErrnoText());
    }
    // Replacing an existing file: a name of our own first, then a rename,
    // so readers see the old file or the new one, never a mix.
    const std::string staged = TemporaryNameFor(target_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        throw EWriteError("cannot store file " + Quoted(target_) + ": " + ErrnoText());
    }
    if (::rename(staged.c_str(), target_.c_str()) != 0) {
        const std::string why = ErrnoText();
        ::unlink(staged.c_str());
        throw EWriteError("cannot rename " + Quoted(staged) + " to " + Quoted(target_) + ": " + why);
    }
}

void TAtomicFile::Commit() {
    if (done_) throw EWriteError("file " + Quoted(target_) + " was already committed or discarded");
    try {
        if (temporary_.empty()) {
            LinkUnnamed();
            writer_.Close();
        } else {
            writer_.Close();
            if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
                throw EWriteError("cannot rename " + Quoted(temporary_) + " to " + Quoted(target_) +
                                  ": " + ErrnoText());
            }
        }
    } catch (...) {
        Discard();
        throw;
    }
    done_ = true;
}

void TAtomicFile::Discard() noexcept {
    if (done_) return;
    done_ = true;
    try {
        writer_.Close();
    } catch (...) {
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

}  // namespace Platform
