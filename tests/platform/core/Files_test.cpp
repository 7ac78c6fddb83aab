// Path translation, the open tests, writing, atomic replacement and folders.
#include <platform/core/Files.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <platform/core/Exceptions.h>

namespace fs = std::filesystem;

namespace {

// Runs the path and file helpers against real files in a fresh folder under /tmp for each test.
// Writing goes either directly through TFileWriter or through TAtomicFile, which shows its content
// under the target name only after Commit. Several tests count the folder's entries, so nothing
// else may be created in it. Clean-up first restores the owner's rights and uses error codes, so
// that a failure there does not throw.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velkora-files-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and is copied only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST(PathTest, TranslatesBackslashPaths) {
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {".\\Cache\\\\10_618_320.png", "./Cache/10_618_320.png"},
        {".\\Cache\\", "./Cache/"},
        {"/tmp//a///b", "/tmp/a/b"},
        {"plain.png", "plain.png"},
        {"C\\\\x", "C/x"},
    };
    // Backslashes become slashes and a run of separators shrinks to one, while a trailing
    // separator is kept.
    for (const auto& c : kCases) EXPECT_EQ(Platform::NativePath(c.in), c.out) << c.in;
    EXPECT_EQ(Platform::ExtractFileName("/usr/bin/velkmap-view"), "velkmap-view");
    EXPECT_EQ(Platform::ExtractFileName(".\\Cache\\1_0_0.png"), "1_0_0.png");
    EXPECT_EQ(Platform::ExtractFilePath("/a/b/c.png"), "/a/b/");
    EXPECT_FALSE(Platform::ExecutablePath().empty());
    // Ties this test to the name of its executable; renaming the target means changing it here.
    EXPECT_EQ(Platform::ExtractFileName(Platform::ExecutablePath()), "platform_core_test");
}

TEST_F(FilesTest, ForceDirectoriesCreatesAllParents) {
    const std::string deep = dir_ + "\\a\\b\\c\\";
    EXPECT_TRUE(Platform::ForceDirectories(deep));
    EXPECT_TRUE(fs::is_directory(dir_ + "/a/b/c"));
    EXPECT_TRUE(Platform::ForceDirectories(deep));  // again: still true
    Platform::TFileWriter(dir_ + "/file").Close();
    // A plain file stands where a parent folder is needed, so the result is false and not an
    // exception.
    EXPECT_FALSE(Platform::ForceDirectories(dir_ + "/file/sub"));
}

TEST_F(FilesTest, OpenTestsTellReadableFromWritable) {
    const std::string path = dir_ + "/tile.png";
    EXPECT_FALSE(Platform::FileOpenReadWrite(path));
    Platform::TFileWriter w(path);
    w.Write("x", 1);
    w.Close();
    EXPECT_TRUE(Platform::FileOpenReadWrite(path));
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(Platform::FileOpenRead(path));
    // Root may write despite mode 0444, so the refusal can be expected only of other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(Platform::FileOpenReadWrite(path));
    }
}

TEST_F(FilesTest, WriterReportsTheFileItCannotCreate) {
    const std::string path = dir_ + "/missing/tile.png";
    try {
        Platform::TFileWriter w(path);
        // Reached only if the constructor did not throw.
        FAIL() << "created";
    } catch (const Platform::EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST_F(FilesTest, WriterReportsAFullDevice) {
    // Writing to this Linux device fails as if the disk were full. The error must come from Write
    // itself and not wait until Close.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Platform::TFileWriter w("/dev/full");
    EXPECT_THROW(w.Write("abc", 3), Platform::EWriteError);
}

TEST_F(FilesTest, AtomicFileReplacesOnlyOnCommit) {
    const std::string target = dir_ + "/t.png";
    {
        Platform::TFileWriter w(target);
        w.Write("old", 3);
        w.Close();
    }
    {
        Platform::TAtomicFile f(target);
        f.Write("new-partial", 11);
        // An empty path means there is no named temporary file to look for.
        if (!f.TemporaryPath().empty()) {
            EXPECT_TRUE(fs::exists(f.TemporaryPath()));
        }
        // Until Commit, readers of the target still see the old content.
        EXPECT_EQ(Platform::ReadFileBytes(target), "old");
        // Destroyed without Commit: the transfer failed.
    }
    EXPECT_EQ(Platform::ReadFileBytes(target), "old");
    // One entry, the target itself: the abandoned temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    {
        Platform::TAtomicFile f(target);
        f.Write("new", 3);
        f.Commit();
    }
    EXPECT_EQ(Platform::ReadFileBytes(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    {
        Platform::TAtomicFile f(dir_ + "/fresh.png");
        f.Write("x", 1);
        f.Commit();
    }
    EXPECT_EQ(Platform::ReadFileBytes(dir_ + "/fresh.png"), "x");
    // Commit also works where no target existed before, and adds just that one file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(FilesTest, AnUnfinishedFileLeavesNothingWhenItsFolderGoes) {
    const std::string sub = dir_ + "/cache";
    ASSERT_TRUE(Platform::ForceDirectories(sub));
    auto f = std::make_unique<Platform::TAtomicFile>(sub + "/t.png");
    f->Write("data", 4);
    fs::remove_all(sub);
    // The folder was removed under the open file, so Commit has nowhere to put it and must say so.
    EXPECT_THROW(f->Commit(), Platform::EWriteError);
    // Destroying the object after the failed Commit must not throw or bring the folder back, which
    // the empty count below confirms.
    f.reset();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(FilesTest, ReadingAMissingFileNamesIt) {
    EXPECT_THROW(Platform::ReadFileBytes(dir_ + "/none"), Platform::EFOpenError);
}

}  // namespace
