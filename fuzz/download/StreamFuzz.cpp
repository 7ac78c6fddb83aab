// Fuzz target: the download's body store fed by an in-process stream whose
// bytes, read sizes, size cap and failure point come from the input.
//
// Input: byte 0 flags (bit 0: a file of the target's name exists before;
// bit 1: the stream fails once byte 2 × 24 bytes are out), byte 1 the cap
// (0: the tile cap, else byte 1 × 24 bytes), byte 2 the failure point,
// byte 3 the number n of read sizes less one (mod 8), then n bytes of read
// sizes (1 + byte × 5 each, used in turn), then the body.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <tileosm/InetBody.h>

namespace {

const std::string kOldContent = "the file that was there before";

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "download stream fuzz: %s\n", what);
    std::abort();
}

const std::string& Folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/velkora-fuzz-download-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot create the work folder");
        std::atexit([] { ::rmdir(Folder().c_str()); });
        return pattern;
    }();
    return folder;
}

std::vector<std::string> Entries() {
    std::vector<std::string> names;
    DIR* dir = ::opendir(Folder().c_str());
    if (dir == nullptr) Broken("cannot list the work folder");
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string Target() { return Folder() + "/tile.png"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TInput {
    bool Existing = false;
    bool Fails = false;
    std::size_t Limit = Tileosm::kMaxTileBytes;
    std::size_t FailAt = 0;
    std::vector<std::size_t> ReadSizes;
    std::string Body;
};

TInput Parse(const std::uint8_t* data, std::size_t size) {
    const auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    TInput in;
    in.Existing = (at(0) & 1) != 0;
    in.Fails = (at(0) & 2) != 0;
    if (at(1) != 0) in.Limit = std::size_t{at(1)} * 24;
    in.FailAt = std::size_t{at(2)} * 24;
    const std::size_t n = (at(3) % 8) + 1;
    for (std::size_t i = 0; i < n; ++i) in.ReadSizes.push_back(1 + std::size_t{at(4 + i)} * 5);
    const std::size_t bodyStart = 4 + n;
    if (bodyStart < size) in.Body.assign(reinterpret_cast<const char*>(data) + bodyStart, size - bodyStart);
    return in;
}

// What the store must do with this input, worked out apart from it: the
// offset the stored part starts at, or npos for false.
std::size_t ExpectedStart(const TInput& in) {
    if (in.Fails && in.FailAt <= in.Body.size()) return std::string::npos;
    if (in.Body.size() > in.Limit) return std::string::npos;
    for (std::size_t start = 0; start < in.Body.size(); start += Tileosm::kChunkSize) {
        const std::size_t length = std::min(Tileosm::kChunkSize, in.Body.size() - start);
        if (length >= 4 && in.Body[start + 1] == 'P' && in.Body[start + 2] == 'N' &&
            in.Body[start + 3] == 'G') {
            return start;
        }
    }
    return std::string::npos;
}

// Sizes of the files this process has open in the work folder, named or not,
// the target aside.
std::vector<std::size_t> OpenFileSizes() {
    std::vector<std::size_t> sizes;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) Broken("cannot list the open descriptors");
    const std::string prefix = Folder() + "/";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(n));
        if (path.rfind(prefix, 0) != 0 || path == Target()) continue;
        struct stat info {};
        if (::stat(link.c_str(), &info) == 0) sizes.push_back(static_cast<std::size_t>(info.st_size));
    }
    ::closedir(dir);
    return sizes;
}

// While the store reads: the old file as it was, at most one other name,
// and no unfinished file longer than the cap.
void CheckFolderMidway(const TInput& in) {
    std::size_t others = 0;
    for (const std::string& name : Entries()) {
        if (name == "tile.png") {
            if (!in.Existing) Broken("the target appeared before the body ended");
            if (ReadAll(Target()) != kOldContent) Broken("the old file changed before the body ended");
            continue;
        }
        ++others;
    }
    if (others > 1) Broken("more than one unfinished file");
    for (const std::size_t size : OpenFileSizes()) {
        if (size > in.Limit) Broken("an unfinished file passed the cap");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TInput in = Parse(data, size);
    if (in.Existing) {
        std::ofstream(Target(), std::ios::binary) << kOldContent;
    }

    std::size_t delivered = 0;
    std::size_t nextSize = 0;
    bool ended = false;
    // The folder is looked at once per chunk's worth of body, and where the
    // stream fails, so that runs stay fast.
    std::size_t lookedAt = SIZE_MAX;
    const auto read = [&](char* buffer, std::size_t wanted) -> std::size_t {
        if (ended) Broken("read again after the end of the body");
        if (wanted == 0 || wanted > Tileosm::kChunkSize) Broken("asked for no bytes or more than a chunk");
        const bool failsNow = in.Fails && delivered == in.FailAt;
        if (failsNow || delivered / Tileosm::kChunkSize != lookedAt) {
            lookedAt = delivered / Tileosm::kChunkSize;
            CheckFolderMidway(in);
        }
        if (failsNow) throw Platform::EInetError("the stream broke off");
        std::size_t n = std::min(wanted, in.ReadSizes[nextSize++ % in.ReadSizes.size()]);
        n = std::min(n, in.Body.size() - delivered);
        if (in.Fails) n = std::min(n, in.FailAt - delivered);
        std::copy_n(in.Body.data() + delivered, n, buffer);
        delivered += n;
        if (delivered > in.Limit + 1) Broken("read more than one byte past the cap");
        if (n == 0) ended = true;
        return n;
    };

    const bool stored = Tileosm::StoreMarkedBody(read, Target(), in.Limit);

    const std::size_t start = ExpectedStart(in);
    const std::vector<std::string> names = Entries();
    if (stored != (start != std::string::npos)) Broken("the result differs from the expected one");
    if (stored) {
        if (names != std::vector<std::string>{"tile.png"}) Broken("a stored body left other files");
        if (ReadAll(Target()) != in.Body.substr(start)) Broken("the stored file differs from the body");
    } else if (in.Existing) {
        if (names != std::vector<std::string>{"tile.png"}) Broken("a refused body left other files");
        if (ReadAll(Target()) != kOldContent) Broken("a refused body changed the old file");
    } else if (!names.empty()) {
        Broken("a refused body left a file");
    }

    for (const std::string& name : names) ::unlink((Folder() + "/" + name).c_str());
    return 0;
}
