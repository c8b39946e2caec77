// File references, "|" paths under the data folders, and POSIX files.
#include "platform/talmo/filesp.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

// Points the data folders at two scratch folders for the test.
class DataFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both roots get a velmos folder, so the test can put prefs.dat under either one.
        std::filesystem::create_directories(user_ / "velmos");
        std::filesystem::create_directories(install_ / "velmos");
        // The two overrides are static state of CFileSp, so they have to be in place before a test
        // calls Set on a "|" path.
        CFileSp::SetUserDataFolder(user_.path().string());
        CFileSp::SetInstallDataFolder(install_.path().string());
    }
    void TearDown() override {
        // An empty text restores the default folders; without this the overrides would outlast the
        // scratch folders and reach later tests in the process.
        CFileSp::SetUserDataFolder("");
        CFileSp::SetInstallDataFolder("");
    }
    testutil::ScratchDir user_;
    testutil::ScratchDir install_;
};

// Walks the lookup order by adding one file at a time: no file, then the install's only, then
// both. The order of the steps matters, since once the user's file exists it hides the install's.
TEST_F(DataFoldersTest, BarPathPrefersTheUsersFileThenTheInstallsThenTheUsersFolder) {
    CFileSp fileSp;
    const std::string user = user_.path().string() + "/velmos/prefs.dat";
    const std::string install = install_.path().string() + "/velmos/prefs.dat";

    ASSERT_EQ(fileSp.Set("|velmos|prefs.dat"), kTalmoNoErr);
    EXPECT_EQ(std::string(fileSp.Path()),
              user);  // neither exists: where it would be made

    testutil::WriteFileBytes(install, "install");
    // Path() only returns the string stored by the last Set, so the reference is set again after
    // each change on disk.
    fileSp.Set("|velmos|prefs.dat");
    EXPECT_EQ(std::string(fileSp.Path()), install);

    testutil::WriteFileBytes(user, "user");
    fileSp.Set("|velmos|prefs.dat");
    EXPECT_EQ(std::string(fileSp.Path()), user);
}

class HostileBarPathTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileBarPathTest, IsRefusedAndLeavesTheReferenceEmpty) {
    // Starts from a valid path, so that IsEmpty proves a refused Set clears the old path instead
    // of keeping it.
    CFileSp fileSp("/tmp/x");
    EXPECT_EQ(fileSp.Set(GetParam()), kTalmoBadParameter);
    EXPECT_TRUE(fileSp.IsEmpty());
}

// Covers empty components at the start, middle and end ("||a", "|a||b", "|a|"), a lone "|", "."
// and ".." components, a "/" within a component, and the empty path.
INSTANTIATE_TEST_SUITE_P(Paths, HostileBarPathTest,
                         ::testing::Values("|..|etc|passwd", "|a|..|..|b", "|", "||a",
                                           "|a||b", "|a|", "|.|a", "|a/../../b", ""));

// The folder keeps its trailing slash, so folder plus name gives the path back; only a bare name
// differs, gaining "./". A path ending in "/" has an empty file name.
TEST(FileSpTest, NamesSplitAtTheLastSlash) {
    struct {
        const char* path;
        const char* file;
        const char* folder;
    } const cases[] = {{"/a/b/c.txt", "c.txt", "/a/b/"},
                       {"c.txt", "c.txt", "./"},
                       {"/c", "c", "/"},
                       {"a/b/", "", "a/b/"}};
    for (const auto& c : cases) {
        CFileSp fileSp(c.path);
        EXPECT_EQ(fileSp.FileName(), c.file) << c.path;
        EXPECT_EQ(fileSp.DirectoryName(), c.folder) << c.path;
    }
}

TEST(FileTest, CreateWriteReadPositionAndDelete) {
    testutil::ScratchDir dir;
    const CFileSp fileSp((dir / "f.bin").string().c_str());
    EXPECT_EQ(CFile::Exists(fileSp), kTalmoFileNotFound);

    CFile file;
    ASSERT_EQ(file.Create(fileSp, false), kTalmoNoErr);
    ASSERT_EQ(file.Write("hello world", 11), kTalmoNoErr);
    std::uint64_t size = 0;
    ASSERT_EQ(file.GetSize(size), kTalmoNoErr);
    EXPECT_EQ(size, 11u);
    ASSERT_EQ(file.SetPosition(6), kTalmoNoErr);
    char buffer[16] = {};
    std::size_t count = 16;
    // Only 5 of the 16 bytes asked for remain after position 6 (11 - 6). The short read reports
    // end of file yet still delivers them, so a caller must look at count before dropping the
    // data.
    EXPECT_EQ(file.Read(buffer, count), kTalmoEndOfFile);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::string(buffer, count), "world");
    // The position moves by the bytes read, not by those asked for: 6 + 5 = 11.
    std::uint64_t at = 0;
    file.GetPosition(at);
    EXPECT_EQ(at, 11u);
    file.Close();

    CFile again;
    // A refused Create must leave the existing file in place, which the next check confirms.
    EXPECT_EQ(again.Create(fileSp, false), kTalmoFileExists);
    EXPECT_EQ(CFile::Exists(fileSp), kTalmoNoErr);
    EXPECT_EQ(CFile::Delete(fileSp), kTalmoNoErr);
    EXPECT_EQ(CFile::Delete(fileSp), kTalmoFileNotFound);
}

TEST(FileTest, FailuresGiveStatusesNotCrashes) {
    testutil::ScratchDir dir;
    CFile file;
    char buffer[4];
    // A failed read must also zero count, or a caller that looks only at count would take the
    // buffer as filled.
    std::size_t count = 4;
    EXPECT_EQ(file.Read(buffer, count), kTalmoNotOpen);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Write("x", 1), kTalmoNotOpen);
    EXPECT_EQ(file.Open(CFileSp((dir / "missing").string().c_str()), CFile::kReadOnly),
              kTalmoFileNotFound);
    // POSIX open() succeeds on a folder for reading, so this status needs a check beyond the open
    // itself.
    EXPECT_EQ(file.Open(CFileSp(dir.path().string().c_str()), CFile::kReadOnly),
              kTalmoFileNotFound);  // a folder is no file
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Open(CFileSp(), CFile::kReadOnly), kTalmoBadParameter);
}

TEST(FileTest, ModificationTimesAreWholeSecondsInSixtyFourBits) {
    testutil::ScratchDir dir;
    const std::filesystem::path path = dir / "edit.bmp";
    testutil::WriteFileBytes(path, "x");
    // A time past 2038 shows that nothing narrows it to 32 bits.
    const std::int64_t later = 4102444800;  // 2100-01-01
    // The epoch of file_clock is unspecified, so the Unix time is converted with from_sys rather
    // than used as a raw count.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(
                  std::chrono::sys_seconds(std::chrono::seconds(later))));
    std::int64_t seconds = 0;
    EXPECT_EQ(CFile::GetModificationTime(CFileSp(path.string().c_str()), seconds),
              kTalmoNoErr);
    EXPECT_EQ(seconds, later);

    // 7 is a marker: it must survive the failed call, showing that the output is written only on
    // success.
    seconds = 7;
    EXPECT_EQ(
        CFile::GetModificationTime(CFileSp((dir / "gone").string().c_str()), seconds),
        kTalmoFileNotFound);
    EXPECT_EQ(seconds, 7);
    EXPECT_EQ(CFile::GetModificationTime(CFileSp(), seconds), kTalmoBadParameter);
}

TEST(FileTest, ModificationTimesToTheNanosecond) {
    testutil::ScratchDir dir;
    const std::filesystem::path path = dir / "edit.bmp";
    testutil::WriteFileBytes(path, "x");
    // In nanoseconds this is 4102444800 * 10^9 + 123456789, which still fits a signed 64-bit
    // integer (about 9.22 * 10^18). The exact match below needs a scratch file system that stores
    // nanosecond times.
    const std::chrono::sys_time<std::chrono::nanoseconds> at{
        std::chrono::seconds(4102444800) + std::chrono::nanoseconds(123456789)};
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(at));
    std::int64_t ns = 0;
    EXPECT_EQ(CFile::GetModificationTimeNs(CFileSp(path.string().c_str()), ns),
              kTalmoNoErr);
    EXPECT_EQ(ns, 4102444800123456789);
    ns = 7;
    EXPECT_EQ(CFile::GetModificationTimeNs(CFileSp((dir / "gone").string().c_str()), ns),
              kTalmoFileNotFound);
    EXPECT_EQ(ns, 7);
}

}  // namespace
