// Format, Trim and the UTF-8 helpers.
#include <platform/core/Text.h>

#include <gtest/gtest.h>

#include <platform/core/Exceptions.h>

namespace {

using Platform::Format;

// Covers the formatting directives, trimming, comparison without case and cutting of UTF-8 text.
// Format checks each argument against its directive and raises an error on a mismatch, so wrong
// calls do not print nonsense. The text helpers work on bytes or on whole code points, and the
// samples mix ASCII with multi-byte letters to tell the two apart.
TEST(TextTest, FormatsTheDirectivesTheUnitsUse) {
    // The argument already ends in a backslash and the format adds another, so the double one is
    // expected here.
    EXPECT_EQ(Format("%s\\%d_%d_%d.png", std::string(".\\Cache\\"), 10, 618, 320),
              ".\\Cache\\\\10_618_320.png");
    EXPECT_EQ(Format("/%d/%d/%d.png", 0, 0, 0), "/0/0/0.png");
    EXPECT_EQ(Format("%.f km", 7827.15170), "7827 km");
    EXPECT_EQ(Format("%.f m", 955.46), "955 m");
    EXPECT_EQ(Format("%.f", 2.5), "2");  // halves to even
    EXPECT_EQ(Format("%.f", 3.5), "4");
    EXPECT_EQ(Format("%.2f%%", 12.345678), "12.35%");
    EXPECT_EQ(Format("%d", -32768), "-32768");
    EXPECT_EQ(Format("%x", 255), "ff");
}

TEST(TextTest, TakesPercentSignsInArgumentsLiterally) {
    // Inserted text is not scanned again, so its own %d and %s take no arguments.
    EXPECT_EQ(Format("%s/%d", std::string("http://h/%d%s"), 1), "http://h/%d%s/1");
}

TEST(TextTest, MismatchedArgumentsRaiseConvertError) {
    EXPECT_THROW(Format("%d", std::string("x")), Platform::EConvertError);
    EXPECT_THROW(Format("%s", 1), Platform::EConvertError);
    EXPECT_THROW(Format("%d %d", 1), Platform::EConvertError);
    // One argument too many is an error, just like one too few.
    EXPECT_THROW(Format("%d", 1, 2), Platform::EConvertError);
    EXPECT_THROW(Format("%q", 1), Platform::EConvertError);
    // A lone percent sign at the end is an unfinished directive; a literal one is written %%.
    EXPECT_THROW(Format("100%"), Platform::EConvertError);
}

TEST(TextTest, TrimRemovesSpacesAndControlsOnly) {
    EXPECT_EQ(Platform::Trim("  \t hint \r\n"), "hint");
    EXPECT_EQ(Platform::Trim("    "), "");
    EXPECT_EQ(Platform::Trim(" a b "), "a b");
    EXPECT_EQ(Platform::Trim("\xD0\x97\xD0\xB0 "), "\xD0\x97\xD0\xB0");  // Cyrillic kept whole
}

TEST(TextTest, ProtocolTokensCompareWithoutTheCaseOfAsciiLettersOnly) {
    EXPECT_EQ(Platform::LowerAscii("HTTPS://Tile.Example.ORG:443/Z"), "https://tile.example.org:443/z");
    // Bytes above 0x7F (UTF-8) and punctuation stay as they are.
    EXPECT_EQ(Platform::LowerAscii("\xC3\x89T\xC3\xA9-_@[]"), "\xC3\x89t\xC3\xA9-_@[]");
    // The last two pairs differ only in the bit 0x20 that separates upper from lower case in
    // ASCII, so a comparison that simply ignored this bit would wrongly call them equal.
    const struct { const char* a; const char* b; bool same; } kCases[] = {
        {"ETag", "etag", true},           {"Retry-After", "RETRY-AFTER", true},
        {"", "", true},                   {"etag", "etags", false},
        {"[", "{", false},                {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(Platform::EqualsNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(TextTest, CountsAndCutsCodePoints) {
    const std::string word = "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80";  // four Cyrillic letters
    EXPECT_EQ(Platform::CodePointCount(word), 4u);
    // Two code points are four bytes here; cutting after two bytes would leave one letter.
    EXPECT_EQ(Platform::CodePointPrefix(word, 2), "\xD0\x97\xD0\xB0");
    // A limit beyond the length returns the whole text.
    EXPECT_EQ(Platform::CodePointPrefix("abc", 81), "abc");
    EXPECT_EQ(Platform::CodePointPrefix(std::string(100, 'u'), 81), std::string(81, 'u'));
    EXPECT_EQ(Platform::DecodeUtf8(word), U"\u0417\u0430\u0433\u0440");
    EXPECT_EQ(Platform::DecodeUtf8("a\xFF"), U"a\uFFFD");
    // A lead byte without its second byte becomes one replacement character, as does the invalid
    // byte 0xFF above.
    EXPECT_EQ(Platform::DecodeUtf8("\xD0"), U"\uFFFD");
}

}  // namespace
