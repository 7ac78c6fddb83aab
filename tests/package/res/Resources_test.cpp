// The package's images: each navigation image and placeholder at 1× and 2×,
// the 2× drawn at its size rather than enlarged, and the generator that
// reproduces the committed files byte for byte.
#include <package/res/Resources.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/graphics/PngImage.h>
#include <tests/support/Fixtures.h>

namespace {

constexpr const char* kDense[] = {"north", "south", "west", "east", "plus", "minus", "slider", "EMPTY", "LOAD"};

Platform::TPngImage Load(const std::string& name) {
    Platform::TPngImage image;
    image.LoadFromResourceName(name);
    return image;
}

TEST(PackageResourcesTest, EveryOverlayImageAndPlaceholderHasATwiceAsLargeTwin) {
    Velkora::RegisterPackageResources();
    for (const char* name : kDense) {
        const Platform::TPngImage one = Load(name), two = Load(std::string(name) + "@2x");
        EXPECT_EQ(two.Width(), 2 * one.Width()) << name;
        EXPECT_EQ(two.Height(), 2 * one.Height()) << name;
        // An enlargement repeats every pixel in a 2 × 2 block; shapes and
        // text drawn at the size split some blocks at their edges.
        int split = 0;
        for (int y = 0; y + 1 < two.Height(); y += 2) {
            for (int x = 0; x + 1 < two.Width(); x += 2) {
                const Platform::TPixel p = two.Pixel(x, y);
                split += two.Pixel(x + 1, y) != p || two.Pixel(x, y + 1) != p || two.Pixel(x + 1, y + 1) != p;
            }
        }
        EXPECT_GT(split, 0) << name << "@2x is an enlargement";
    }
    // The two sizes agree where a shape fills whole blocks: the button's
    // blue middle and the arrow's white base.
    const Platform::TPngImage north = Load("north"), north2 = Load("north@2x");
    for (const auto& [x, y] : {std::pair{2, 15}, std::pair{9, 9}, std::pair{9, 1}}) {
        EXPECT_EQ(north2.Pixel(2 * x, 2 * y), north.Pixel(x, y)) << x << "," << y;
        EXPECT_EQ(north2.Pixel(2 * x + 1, 2 * y + 1), north.Pixel(x, y)) << x << "," << y;
    }
    EXPECT_THROW(Load("TVELKMAP@2x"), Platform::EResNotFound) << "the palette image has one size";
}

TEST(PackageResourcesTest, TheGeneratorRedrawsTheCommittedImagesByteForByte) {
    VelkoraTest::TTempDir dir;
    const std::string command = std::string(VELKORA_RESGEN) + " " + dir.Path() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> files = {"TVELKMAP.png", "MAINICON.png"};
    for (const char* name : kDense) {
        files.push_back(std::string(name) + ".png");
        files.push_back(std::string(name) + "@2x.png");
    }
    for (const std::string& file : files) {
        EXPECT_EQ(Platform::ReadFileBytes(dir.File(file)), Platform::ReadFileBytes(VELKORA_SOURCE_DIR "/package/res/" + file))
            << file << " differs from the drawing: run the velkora-resgen-run target";
    }
}

}  // namespace
