// A folder made read-only for the length of a scope, root included.
#pragma once

#include <string>

namespace VelkoraTest {

// Makes a folder refuse new entries, renames and removals until Thaw or the
// end of the object's life. Tests run as root, whom mode 0555 does not stop:
// for root this sets the file system's immutable attribute, which only root
// can set and which binds root as well; other users get mode 0555. Where
// neither works (root on a file system without the attribute, or without
// the capability to set it) Freeze reports false and changes nothing.
class TFrozenFolder {
public:
    explicit TFrozenFolder(std::string path);
    ~TFrozenFolder();
    TFrozenFolder(const TFrozenFolder&) = delete;
    TFrozenFolder& operator=(const TFrozenFolder&) = delete;

    // True when the folder now refuses a new file.
    bool Freeze();
    void Thaw();

    // Whether this process can freeze a folder under parent at all.
    static bool Works(const std::string& parent);

private:
    bool SetImmutable(bool on) const;

    std::string path_;
    enum class TMethod { None, Immutable, Mode } method_ = TMethod::None;
};

}  // namespace VelkoraTest
