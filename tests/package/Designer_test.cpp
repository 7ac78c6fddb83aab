// The command-line design host against the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <tests/support/Fixtures.h>

namespace {

// Runs the designer as a separate process through the shell and judges it by its exit status and
// its output. Commands share nothing but the form files in a temporary folder, so "new" or a
// hand-written form has to come before "get" or "edit" on the same path. Expected messages and
// values are matched as text, which makes the designer's wording part of what these tests fix.
struct TResult {
    int status;
    std::string out;
};

// Runs the designer in `folder` (the test's own folder when empty).
TResult Designer(const std::string& args, const std::string& folder = "") {
    // The folder is quoted but the arguments are not, so the shell splits them at spaces. With &&
    // the designer does not start when cd fails, and 2>&1 sends its error messages down the one
    // pipe that is read.
    const std::string command =
        (folder.empty() ? "" : "cd '" + folder + "' && ") + std::string(VELKORA_DESIGNER) + " " + args + " 2>&1";
    // The status -1 means no exit code was obtained; real exit codes are 0 to 255, so the two
    // cannot be confused.
    TResult r{-1, ""};
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) r.out += buffer;
    // The pipe is read to its end before pclose, since a designer still writing could otherwise be
    // cut off. pclose then waits for the process and returns its wait status, not the exit code
    // itself.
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
    // A port above 32767 is stored and read back as the port, not its
    // signed 16 bits.
    ASSERT_EQ(Designer("new TVelkMap " + form + " proxyport=40000 proxypassword=s3cret CachePath=" +
                       dir.File("tiles")).status, 0);
    // A missing file becomes empty text, so the searches below report a failed expectation instead
    // of reading an empty optional.
    const std::string text = VelkoraTest::ReadFile(form).value_or("");
    EXPECT_NE(text.find("\"proxyport\": 40000"), std::string::npos) << text;
    // The password was given on the command line but must not reach the file in any form that
    // contains it.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    ASSERT_EQ(Designer("edit " + form + " Offline=true").status, 0);
    EXPECT_EQ(Designer("get " + form + " Offline").out, "true\n");
    // The port is read again after the edit, which shows that changing one property keeps the
    // others.
    EXPECT_EQ(Designer("get " + form + " proxyport").out, "40000\n");
}

TEST(DesignerTest, AFormHoldingTheSignedPortLoadsAsThePortItStandsFor) {
    VelkoraTest::TTempDir dir;
    const std::string form = dir.File("map.json");
    ASSERT_EQ(Designer("new TVelkMap " + form + " proxyport=40000").status, 0);
    std::string text = VelkoraTest::ReadFile(form).value_or("");
    const auto at = text.find("\"proxyport\": 40000");
    // This has to stop the test, because replace throws when given npos as its position.
    ASSERT_NE(at, std::string::npos) << text;
    // The 16 signed bits of port 37401, as other writers of forms store it.
    text.replace(at, 19, "\"proxyport\": -28135");
    VelkoraTest::WriteFile(form, text);
    // Negative ports are taken modulo 65536: 65536 - 28135 = 37401.
    EXPECT_EQ(Designer("get " + form + " proxyport").out, "37401\n");
    // Written back as ports are written: unsigned.
    ASSERT_EQ(Designer("edit " + form + " Offline=true").status, 0);
    EXPECT_NE(VelkoraTest::ReadFile(form).value_or("").find("\"proxyport\": 37401"), std::string::npos);
    // Zero lies inside the accepted number range of -32768..65535, so it is refused by a check and
    // a message of its own.
    const TResult zero = Designer("edit " + form + " proxyport=0");
    EXPECT_EQ(zero.status, 1);
    EXPECT_NE(zero.out.find("property proxyport: value 0 is no port"), std::string::npos) << zero.out;
}

TEST(DesignerTest, BadInputGivesOneClearError) {
    VelkoraTest::TTempDir dir;
    // 65536 is the first value past the upper end; the lower end is negative because signed 16-bit
    // ports are accepted too.
    const TResult range = Designer("new TVelkMap " + dir.File("m.json") + " proxyport=65536");
    EXPECT_EQ(range.status, 1);
    EXPECT_NE(range.out.find("property proxyport: value 65536 is outside -32768..65535"),
              std::string::npos) << range.out;
    // A refused "new" leaves no form file behind.
    EXPECT_FALSE(VelkoraTest::ReadFile(dir.File("m.json")).has_value());
    const TResult missing = Designer("get " + dir.File("none.json") + " Offline");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.json"), std::string::npos) << missing.out;
    const TResult library = Designer("--library /nonexistent/libvelkora.so palette");
    EXPECT_EQ(library.status, 1);
    EXPECT_NE(library.out.find("cannot load /nonexistent/libvelkora.so"), std::string::npos);
}

// Every path under `root`, relative to it, in order.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        paths.push_back(std::filesystem::relative(e.path(), root).string());
    }
    // Directory iteration has no fixed order, so two listings can be compared only after sorting.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(DesignerTest, APathInAFormIsOnlyAValueAtDesignTime) {
    VelkoraTest::TTempDir dir;
    // Two levels deep, so that "../../elsewhere/" resolves to a folder directly under the
    // temporary one. A folder created by mistake would therefore show up in Tree.
    const std::string work = dir.File("a/b");
    std::filesystem::create_directories(work);
    VelkoraTest::WriteFile(work + "/map.json", R"({"format":"velkora-form","version":1,"component":{
        "class":"TVelkMap","properties":{"CachePath":"../../elsewhere/","Offline":true}}})");
    const std::vector<std::string> before = Tree(dir.Path());

    // The value comes back in quotes and exactly as stored, neither resolved nor normalised.
    EXPECT_EQ(Designer("get map.json CachePath", work).out, "\"../../elsewhere/\"\n");
    const TResult edit = Designer("edit map.json Offline=false CachePath=../../other/ --out map2.json", work);
    EXPECT_EQ(edit.status, 0) << edit.out;
    const TResult made = Designer("new TVelkMap map3.json CachePath=../../third/", work);
    EXPECT_EQ(made.status, 0) << made.out;

    std::vector<std::string> after = Tree(dir.Path());
    // Only the two forms written on purpose are new.
    std::erase(after, "a/b/map2.json");
    std::erase(after, "a/b/map3.json");
    // Compares names only: a folder made from one of the three CachePath values would be an extra
    // entry here.
    EXPECT_EQ(after, before);
    EXPECT_EQ(Designer("get map2.json CachePath", work).out, "\"../../other/\"\n");
}

TEST(DesignerTest, AKeyGivenTwiceIsRefusedNamingItAndTheComponent) {
    VelkoraTest::TTempDir dir;
    const std::string form = dir.File("twice.json");
    VelkoraTest::WriteFile(form, R"({"format":"velkora-form","version":1,"component":{
        "class":"TVelkMap","name":"Map1","properties":{"Width":10,"Width":20}}})");
    // The edit does not touch Width, yet the form is refused on reading. The whole output is
    // compared below, so a second message would fail the test as well.
    const TResult r = Designer("edit " + form + " Offline=true");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "velkora-designer: form file '" + form + "', component Map1: key 'Width' given twice\n");
}

}  // namespace
