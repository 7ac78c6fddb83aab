// The resource table: names without regard to case, and the missing-name error.
#include <platform/graphics/Resources.h>

#include <gtest/gtest.h>

#include <platform/core/Exceptions.h>

namespace Platform {
namespace {

// Registers a three-byte resource and finds it under three spellings of its name, then checks that
// a second registration differing only in case is refused and that an unknown name raises an error
// quoting it.
TEST(ResourcesTest, NamesCompareWithoutCase) {
    // The explicit length keeps the zero byte in the middle; a plain literal would end there.
    RegisterResource("ResourcesTest_North", std::string_view("\x01\x00\x02", 3));
    for (const char* name : {"ResourcesTest_North", "resourcestest_north", "RESOURCESTEST_NORTH"}) {
        EXPECT_EQ(FindResource(name), std::string_view("\x01\x00\x02", 3)) << name;
    }
    EXPECT_THROW(RegisterResource("RESOURCESTEST_north", "other"), EGraphicsError);
    EXPECT_EQ(FindResource("resourcestest_north").size(), 3u);
}

TEST(ResourcesTest, UnknownNameRaisesResNotFound) {
    try {
        FindResource("ResourcesTest_Missing");
        FAIL() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_STREQ(e.what(), "resource 'ResourcesTest_Missing' not found");
    }
}

}  // namespace
}  // namespace Platform
