// Reading a PNG file's declared size, and the whole file only when that size
// is the one asked for.
#include <platform/graphics/PngHeader.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PngFixture.h"

namespace Platform {
namespace {

std::string Png(int width, int height) {
    return Fixture::WriteRgbaPng(std::vector<Fixture::TRgba>(std::size_t(width) * height, {1, 2, 3, 255}), width,
                                 height);
}

// A cache folder may hold anything under a tile's name: a folder, a pipe
// nobody writes to (an open would wait for ever), a link, or a 256×256
// header with a 2 GiB tail. Each is told apart without waiting and without
// reading what is past the bound.
TEST(PngFileOfSizeTest, ReadsTheWholeFileOnlyWhenItDeclaresTheSizeAskedFor) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velkora-pngheader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a-folder.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    const std::string tile = Png(256, 256);
    const std::uint64_t kLimit = tile.size() + 100000;
    {
        std::ofstream(dir / "giant.png", std::ios::binary) << tile;
        // Sparse: two gibibytes that take no room on the disk.
        std::filesystem::resize_file(dir / "giant.png", std::uintmax_t(2) << 30);
    }
    const struct {
        const char* Name;
        std::string Bytes;  // nothing written for "missing", the folder, the pipe, the giant and the links
        TPngLinks Links;
        TPngFileRead Expected;
    } cases[] = {
        {"missing.png", {}, TPngLinks::Follow, TPngFileRead::Missing},
        {"a-folder.png", {}, TPngLinks::Follow, TPngFileRead::NotRegular},
        {"pipe.png", {}, TPngLinks::Follow, TPngFileRead::NotRegular},
        {"text.png", "<html>not found</html>", TPngLinks::Follow, TPngFileRead::NotPng},
        {"signature-only.png", tile.substr(0, 12), TPngLinks::Follow, TPngFileRead::NotPng},
        {"wide.png", Png(300, 256), TPngLinks::Follow, TPngFileRead::WrongSize},
        {"tile.png", tile, TPngLinks::Follow, TPngFileRead::Read},
        // Past the first read's 64 KiB: the rest comes too, up to the bound.
        {"padded.png", tile + std::string(100000, 'x'), TPngLinks::Follow, TPngFileRead::Read},
        {"over.png", tile + std::string(100001, 'x'), TPngLinks::Follow, TPngFileRead::TooLarge},
        {"giant.png", {}, TPngLinks::Follow, TPngFileRead::TooLarge},
        {"link.png", {}, TPngLinks::Follow, TPngFileRead::Read},
        {"link.png", {}, TPngLinks::Refuse, TPngFileRead::Missing},
        {"pipe-link.png", {}, TPngLinks::Follow, TPngFileRead::NotRegular},
    };
    std::filesystem::create_symlink(dir / "tile.png", dir / "link.png");
    std::filesystem::create_symlink(dir / "pipe.png", dir / "pipe-link.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Links == TPngLinks::Refuse ? " refusing links" : ""));
        const std::string path = (dir / c.Name).string();
        if (!c.Bytes.empty()) std::ofstream(path, std::ios::binary) << c.Bytes;
        std::string bytes = "old";
        EXPECT_EQ(ReadPngFileOfSize(path, 256, 256, kLimit, bytes, c.Links), c.Expected);
        if (c.Expected == TPngFileRead::Read) {
            EXPECT_EQ(bytes, c.Bytes.empty() ? tile : c.Bytes);
        } else {
            EXPECT_LE(bytes.size(), kLimit + 1);
        }
        if (c.Links == TPngLinks::Refuse) continue;
        // The size alone agrees with it.
        const auto size = ReadPngSize(path);
        EXPECT_EQ(size.has_value(), c.Expected == TPngFileRead::Read || c.Expected == TPngFileRead::WrongSize ||
                                        c.Expected == TPngFileRead::TooLarge);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Platform
