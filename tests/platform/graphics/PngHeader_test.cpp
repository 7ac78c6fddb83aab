// Reading a PNG file's declared size, and the whole file only when that size
// is the one asked for.
#include <platform/graphics/PngHeader.h>

#include <gtest/gtest.h>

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

TEST(PngFileOfSizeTest, ReadsTheWholeFileOnlyWhenItDeclaresTheSizeAskedFor) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velkora-pngheader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a-folder.png");
    const std::string tile = Png(256, 256);
    const struct {
        const char* Name;
        std::string Bytes;  // nothing written for "missing" and the folder
        TPngFileRead Expected;
    } cases[] = {
        {"missing.png", {}, TPngFileRead::Missing},
        {"a-folder.png", {}, TPngFileRead::NotPng},
        {"text.png", "<html>not found</html>", TPngFileRead::NotPng},
        {"signature-only.png", tile.substr(0, 12), TPngFileRead::NotPng},
        {"wide.png", Png(300, 256), TPngFileRead::WrongSize},
        {"tile.png", tile, TPngFileRead::Read},
        // Past the first read's 64 KiB: the rest comes too.
        {"padded.png", tile + std::string(200000, 'x'), TPngFileRead::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = (dir / c.Name).string();
        if (!c.Bytes.empty()) std::ofstream(path, std::ios::binary) << c.Bytes;
        std::string bytes = "old";
        EXPECT_EQ(ReadPngFileOfSize(path, 256, 256, bytes), c.Expected);
        if (c.Expected == TPngFileRead::Read) {
            EXPECT_EQ(bytes, c.Bytes);
        }
        // The size alone agrees with it.
        const auto size = ReadPngSize(path);
        EXPECT_EQ(size.has_value(), c.Expected == TPngFileRead::Read || c.Expected == TPngFileRead::WrongSize);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Platform
