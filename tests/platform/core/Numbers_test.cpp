// Rounding to nearest with halves to even, and the checked conversions.
#include <platform/core/Numbers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <platform/core/Exceptions.h>

namespace {

TEST(NumbersTest, NearestSendsHalvesToEven) {
    const struct {
        double in;
        double out;
    } kCases[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {0.49999999999999994, 0},
                  {1.2, 1}, {-2.7, -3}, {1e15 + 0.5, 1e15}};
    for (const auto& c : kCases) {
        EXPECT_EQ(Platform::Nearest(c.in), c.out) << c.in;
    }
}

TEST(NumbersTest, CheckedConversionRaisesRangeErrorOutside32Bits) {
    EXPECT_EQ(Platform::CheckedInt32(2147483647.0, "t"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit in a 32-bit int.
    EXPECT_EQ(Platform::CheckedInt32(-2147483648.0, "t"), -2147483647 - 1);
    EXPECT_EQ(Platform::NearestInt32(2.5, "t"), 2);
    EXPECT_EQ(Platform::CeilInt32(-0.5, "t"), 0);
    EXPECT_EQ(Platform::CeilInt32(256.0 / 256.0, "t"), 1);
    // The first two are the nearest whole numbers outside the range; NaN fails every comparison
    // and needs catching too.
    for (double bad : {2147483648.0, -2147483649.0, std::nan(""),
                       std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(Platform::CheckedInt32(bad, "t"), Platform::ERangeError) << bad;
    }
    try {
        Platform::NearestInt32(1e12, "MetersToPixels");
        FAIL() << "no error";
    } catch (const Platform::ERangeError& e) {
        // The label passed by the caller must appear in the message.
        EXPECT_NE(std::string(e.what()).find("MetersToPixels"), std::string::npos) << e.what();
    }
}

}  // namespace
