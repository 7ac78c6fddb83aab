// The palette: pages, moving a class, clearing.
#include <platform/core/Registry.h>

#include <gtest/gtest.h>

namespace {

TEST(RegistryTest, PaletteListsClassesByPageAndClass) {
    // Static because FindClass later returns the address of this very object, so the registry
    // refers to it and does not keep a copy.
    static const Platform::TComponentClass a{"TAlpha", nullptr, {}};
    static const Platform::TComponentClass b{"TBeta", nullptr, {}};
    Platform::ClearPalette();
    Platform::RegisterComponents("Zeta", {&a});
    Platform::RegisterComponents("Eta", {&b});
    auto p = Platform::Palette();
    ASSERT_EQ(p.size(), 2u);
    // Pages come sorted by name: Eta precedes Zeta although Zeta was registered first.
    EXPECT_EQ(p[0].Page + ":" + p[0].ClassName, "Eta:TBeta");
    EXPECT_EQ(p[1].Page + ":" + p[1].ClassName, "Zeta:TAlpha");
    EXPECT_EQ(Platform::FindClass("TAlpha"), &a);
    // Moves TAlpha to another page, so the count stays at two.
    Platform::RegisterComponents("Eta", {&a});
    EXPECT_EQ(Platform::Palette().size(), 2u);
    Platform::ClearPalette();
    EXPECT_TRUE(Platform::Palette().empty());
    EXPECT_EQ(Platform::FindClass("TNone"), nullptr);
}

}  // namespace
