/*
 * Runs the persistent store against real files in a scratch folder. Values are written through one
 * store object and read back through a fresh one, so what is compared has passed through the file
 * and not just through memory. Damaged files are made by cutting or patching the bytes of a good
 * store, and the last test goes through the application's own calls.
 */
#include "platform/talmo/persstore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/talmo/appl.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

class PersStoreTest : public ::testing::Test {
  protected:
    testutil::ScratchDir dir_;
    // Neither "deep" nor "folder" is made by the fixture, so the first Add also has to create the
    // folders.
    std::string Path() const { return (dir_ / "deep/folder/persistent.dat").string(); }
};

TEST_F(PersStoreTest, ValuesSurviveAReloadByteForByte) {
    CPersStore store(Path());
    EXPECT_EQ(store.Load(), 0) << "no file yet is an empty store";
    // The explicit length 4 keeps the zero byte inside the string; without it the value would end
    // after "a".
    const std::string binary("a\0b\xff", 4);
    ASSERT_EQ(store.Add("rastrelIO", "rastrelPaths", binary), 0);
    ASSERT_EQ(store.Add("rastrelIO", "other", ""), 0);
    CPersStore again(Path());
    ASSERT_EQ(again.Load(), 0);
    std::string value = "unchanged";
    EXPECT_EQ(again.Atom("rastrelIO", "rastrelPaths", &value), 0);
    EXPECT_EQ(value, binary);
    EXPECT_EQ(again.Atom("rastrelIO", "other", &value), 0);
    EXPECT_EQ(value, "");
    value = "unchanged";
    EXPECT_EQ(again.Atom("rastrelIO", "missing", &value), kTalmoNoResource);
    EXPECT_EQ(value, "unchanged");
    // Only the store itself is left in the folder: the temporary is gone.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "deep/folder")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(PersStoreTest, MalformedStoreIsRefusedAndKeptAsideOnTheNextWrite) {
    CPersStore store(Path());
    ASSERT_EQ(store.Add("s", "k", "value"), 0);
    const std::string good = testutil::ReadFileBytes(Path());
    // The good store has 8 + 4 + 5 + 5 + 9 = 31 bytes. Cut at 3 the magic is incomplete; at 12 the
    // count says one entry but no bytes follow; at 30 the value's length says 5 and 4 bytes are
    // left.
    for (std::size_t cut : {std::size_t{3}, std::size_t{12}, good.size() - 1}) {
        const std::string bad = good.substr(0, cut);
        testutil::WriteFileBytes(Path(), bad);
        CPersStore reader(Path());
        EXPECT_EQ(reader.Load(), kTalmoBadContainer) << "cut at " << cut;
        ASSERT_EQ(reader.Add("s", "n", "1"), 0);
        EXPECT_EQ(testutil::ReadFileBytes(Path() + ".bad"), bad);
    }
    // A count far beyond the bytes left is refused before anything grows.
    std::string huge = good;
    // Bytes 8 to 11 hold the count, here 4294967295, while the 19 bytes after it have room for 19
    // / 12 = 1 entry at most.
    huge[8] = huge[9] = huge[10] = huge[11] = '\xff';
    testutil::WriteFileBytes(Path(), huge);
    CPersStore reader(Path());
    EXPECT_EQ(reader.Load(), kTalmoBadContainer);
}

TEST_F(PersStoreTest, ApplicationStoreLivesInTheUserDataFolder) {
    CFileSp::SetUserDataFolder(dir_.path().string());
    {
        CAppl appl;
        EXPECT_EQ(appl.PersAccess(), 0);
        EXPECT_EQ(appl.PersAdd("rastrelIO", "rastrelPaths", "x"), 0);
    }
    {
        // A second application, made after the first is gone, has to find the value in the file.
        CAppl appl;
        std::string value;
        EXPECT_EQ(appl.PersAtom("rastrelIO", "rastrelPaths", &value), 0);
        EXPECT_EQ(value, "x");
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "persistent.dat"));
    CFileSp::SetUserDataFolder("");
}

}  // namespace
