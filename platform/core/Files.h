// Files and folders: path translation, the open tests, sequential writing,
// folder creation and the executable's path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// Turns a path written with backslash separators (".\Cache\\10_1_2.png")
// into a POSIX path ("./Cache/10_1_2.png"): every backslash becomes a slash
// and runs of separators collapse to one. Every file operation of the project
// passes its path through here, so both spellings name the same file.
std::string NativePath(std::string_view path);

// True when the file can be opened for reading and writing; it is closed
// again at once and its content is not looked at.
bool FileOpenReadWrite(std::string_view path);
// True when the file can be opened for reading.
bool FileOpenRead(std::string_view path);
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// Removes a file; true when it is gone afterwards.
bool DeleteFile(std::string_view path);

// Gives the file from the name to, replacing a file of that name in one
// step (both on one file system); true when it succeeded. Never raises.
bool RenameFile(std::string_view from, std::string_view to);

// Creates the folder and every missing parent; true when the folder exists
// afterwards. Never raises.
bool ForceDirectories(std::string_view path);

// The part after the last separator ("a/b/c.png" gives "c.png").
std::string ExtractFileName(std::string_view path);
// The part up to and including the last separator ("a/b/c.png" gives "a/b/").
std::string ExtractFilePath(std::string_view path);

// Full path of the running program's executable.
std::string ExecutablePath();

// Reads a whole file; raises EFOpenError or EReadError naming the file.
std::string ReadFileBytes(std::string_view path);

// A file created (or replaced) and written front to back. Every write is
// checked: a short or failed write raises EWriteError naming the file.
// The descriptor is closed by Close or the destructor.
class TFileWriter {
public:
    // A writer that holds no file.
    TFileWriter() = default;
    // Creates or truncates the file; raises EFCreateError naming it.
    explicit TFileWriter(std::string_view path);
    ~TFileWriter();
    TFileWriter(TFileWriter&& other) noexcept;
    TFileWriter& operator=(TFileWriter&& other) noexcept;
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    void Write(const void* data, std::size_t size);
    // Closes the file; a failing close (a late write error) raises EWriteError.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }
    // Takes over an open descriptor; path names the file in messages.
    static TFileWriter Adopt(int fd, std::string path);

private:
    int fd_ = -1;
    std::string path_;
};

// A file that others read lands whole or not at all: it is written to an
// unnamed file in the target's folder (or, where the file system has none, a
// temporary file beside the target) and linked or renamed over the target by
// Commit. Without Commit nothing is left and an existing target stays
// untouched; an unnamed file leaves nothing even when the folder turns
// read-only before the end.
class TAtomicFile {
public:
    // Raises EFCreateError when the temporary file cannot be created.
    explicit TAtomicFile(std::string_view target);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(const void* data, std::size_t size);
    // Flushes, closes and renames over the target; raises EWriteError.
    void Commit();
    // Removes the temporary file now; harmless when already done.
    void Discard() noexcept;
    std::size_t Size() const { return size_; }
    // The temporary file's name, or "" for an unnamed file.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    void LinkUnnamed();

    std::string target_;
    std::string temporary_;
    TFileWriter writer_;
    std::size_t size_ = 0;
    bool done_ = false;
};

}  // namespace Platform
