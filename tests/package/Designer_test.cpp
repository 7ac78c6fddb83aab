// The command-line design host against the built library.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <tests/support/Fixtures.h>

namespace {

struct TResult {
    int status;
    std::string out;
};

TResult Designer(const std::string& args) {
    const std::string command = std::string(VELKORA_DESIGNER) + " " + args + " 2>&1";
    TResult r{-1, ""};
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) r.out += buffer;
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(DesignerTest, ListsExactlyTheTwoComponentsOnTheirPages) {
    const TResult r = Designer("palette");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Samples: TDESCrypt\nVelkora: TVelkMap\n");
}

TEST(DesignerTest, CreatesEditsAndReadsBackAForm) {
    VelkoraTest::TTempDir dir;
    const std::string form = dir.File("map.json");
    ASSERT_EQ(Designer("new TVelkMap " + form + " proxyport=3128 proxypassword=s3cret CachePath=" +
                       dir.File("tiles")).status, 0);
    const std::string text = VelkoraTest::ReadFile(form).value_or("");
    EXPECT_NE(text.find("3128"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    ASSERT_EQ(Designer("edit " + form + " Offline=true").status, 0);
    EXPECT_EQ(Designer("get " + form + " Offline").out, "true\n");
    EXPECT_EQ(Designer("get " + form + " proxyport").out, "3128\n");
}

TEST(DesignerTest, BadInputGivesOneClearError) {
    VelkoraTest::TTempDir dir;
    const TResult range = Designer("new TVelkMap " + dir.File("m.json") + " proxyport=40000");
    EXPECT_EQ(range.status, 1);
    EXPECT_NE(range.out.find("property proxyport: value 40000 is outside -32768..32767"),
              std::string::npos) << range.out;
    EXPECT_FALSE(VelkoraTest::ReadFile(dir.File("m.json")).has_value());
    const TResult missing = Designer("get " + dir.File("none.json") + " Offline");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.json"), std::string::npos) << missing.out;
    const TResult library = Designer("--library /nonexistent/libvelkora.so palette");
    EXPECT_EQ(library.status, 1);
    EXPECT_NE(library.out.find("cannot load /nonexistent/libvelkora.so"), std::string::npos);
}

}  // namespace
