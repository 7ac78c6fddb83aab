// A folder made read-only for the length of a scope, root included.
#include "FrozenFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace VelkoraTest {

TFrozenFolder::TFrozenFolder(std::string path) : path_(std::move(path)) {}

TFrozenFolder::~TFrozenFolder() { Thaw(); }

bool TFrozenFolder::SetImmutable(bool on) const {
    // Read access is enough here: the attribute is changed through ioctl, not by writing to the
    // folder.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit of the flags just read, so the folder's other attributes survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

bool TFrozenFolder::Freeze() {
    if (method_ != TMethod::None) return true;
    if (::geteuid() == 0) {
        if (!SetImmutable(true)) return false;
        // Recorded before the probe below, because Thaw undoes only the method stored here.
        method_ = TMethod::Immutable;
    } else {
        if (::chmod(path_.c_str(), 0555) != 0) return false;
        method_ = TMethod::Mode;
    }
    // A successful chmod or ioctl does not prove that writes are refused, so creating a file is
    // tried as well.
    const std::string probe = path_ + "/.frozen-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        Thaw();
        return false;
    }
    return true;
}

void TFrozenFolder::Thaw() {
    if (method_ == TMethod::Immutable) SetImmutable(false);
    if (method_ == TMethod::Mode) ::chmod(path_.c_str(), 0755);
    // Makes a repeated Thaw, such as the destructor's after an explicit one, do nothing.
    method_ = TMethod::None;
}

bool TFrozenFolder::Works(const std::string& parent) {
    const std::string folder = parent + "/frozen-check";
    std::filesystem::create_directory(folder);
    bool works = false;
    {
        // The inner scope thaws the folder before the removal below, which an immutable folder
        // would refuse.
        TFrozenFolder frozen(folder);
        works = frozen.Freeze();
    }
    std::filesystem::remove(folder);
    return works;
}

}  // namespace VelkoraTest
