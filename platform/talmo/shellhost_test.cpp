// Bounded indexed texts, the working folder and the document folder, in a
// temporary tree.
#include "platform/talmo/shellhost.h"

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;

// Tests bounded look-ups of indexed texts and changes of the working folder against real objects
// and the real file system. MakeEnv builds a one-list resource container in memory; its caller
// owns the returned environment, which the look-up tests keep in a unique_ptr. The folder tests
// share a fixture with a scratch tree and a headless shell, and they check the process's current
// directory, which is global state that has to be put back after each test.
CResourceEnv* MakeEnv() {
    std::vector<sResRecord> records(1);
    records[0].type = kIxTextResType;
    records[0].id = 1;
    records[0].name = "$texts";
    // Each entry serves one case: 0 fits, 1 is longer than the 2048 bytes offered, 2 ends in a
    // two-byte UTF-8 character, and 3 holds 0xFF, a byte that cannot occur in UTF-8.
    records[0].data = CResContainer::WriteTextList(
        {"short", std::string(3000, 'x'), "caf\xC3\xA9", "bad \xFF byte"});
    const std::string bytes = CResContainer::Write(records);
    return new CResourceEnv(bytes.data(), bytes.size());
}

TEST(LoadIndexedStringTest, CopiesTheEntryWithinTheBuffer) {
    std::unique_ptr<CResourceEnv> env(MakeEnv());
    // The look-up is told 2048 bytes; the 8 beyond keep their 'G' unless it writes too far.
    char buffer[2048 + 8];
    std::memset(buffer, 'G', sizeof buffer);
    EXPECT_EQ(LoadIndexedString(env.get(), "$texts", 0, buffer, 2048), kTalmoNoErr);
    EXPECT_STREQ(buffer, "short");

    // A text longer than the buffer is cut and terminated; the guard bytes
    // after the buffer stay untouched.
    EXPECT_EQ(LoadIndexedString(env.get(), "$texts", 1, buffer, 2048), kTalmoNoErr);
    // One of the 2048 bytes goes to the terminator, so 2047 of the 3000 remain. A cut text still
    // answers kTalmoNoErr, so the status does not reveal the cut.
    EXPECT_EQ(std::string(buffer), std::string(2047, 'x'));
    EXPECT_EQ(std::string(buffer + 2048, 8), std::string(8, 'G'));

    // Five bytes leave four for text, but the entry needs five: three letters plus two bytes for
    // the last character.
    char small[5];
    EXPECT_EQ(LoadIndexedString(env.get(), "$texts", 2, small, sizeof small),
              kTalmoNoErr);
    EXPECT_STREQ(small, "caf");  // the two-byte character does not fit whole
    EXPECT_EQ(LoadIndexedString(env.get(), "$texts", 3, buffer, 2048), kTalmoNoErr);
    EXPECT_STREQ(buffer, "bad ? byte");
}

TEST(LoadIndexedStringTest, MissingEntriesGiveTheEmptyText) {
    std::unique_ptr<CResourceEnv> env(MakeEnv());
    const struct {
        const CResourceEnv* env;
        const char* list;
        long index;
    } cases[] = {{env.get(), "$texts", 4},
                 {env.get(), "$texts", -1},
                 {env.get(), "$other", 0},
                 {env.get(), nullptr, 0},
                 {nullptr, "$texts", 0}};
    for (const auto& c : cases) {
        // Filled beforehand, so an empty result proves the look-up wrote the terminator.
        char buffer[16] = "previous";
        EXPECT_EQ(LoadIndexedString(c.env, c.list, c.index, buffer, sizeof buffer),
                  kTalmoNoResource);
        EXPECT_STREQ(buffer, "");
    }
    // The entry exists, so the answer can come only from the null buffer.
    EXPECT_EQ(LoadIndexedString(env.get(), "$texts", 0, nullptr, 16), kTalmoBadParameter);
}

// Runs each test in a scratch tree and restores the current directory.
class WorkingFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = fs::current_path(); }
    // Runs before the fixture's members are destroyed, so the process has left the scratch tree by
    // the time tree_ goes away.
    void TearDown() override { fs::current_path(saved_); }
    fs::path saved_;
    testutil::ScratchDir tree_;
    CHeadlessShell shell_;
};

TEST_F(WorkingFolderTest, EntersExistingFoldersAndCreatesMissingOnes) {
    fs::create_directory(tree_ / "there");
    ASSERT_TRUE(shell_.SetWorkingFolder((tree_ / "there").c_str()));
    // The current directory is reported with links resolved, so the expected path must be
    // canonical too; WorkingFolder keeps the text as it was given.
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "there"));
    EXPECT_EQ(std::string(shell_.WorkingFolder()), (tree_ / "there").string());

    ASSERT_TRUE(shell_.SetWorkingFolder((tree_ / "new").c_str()));
    EXPECT_TRUE(fs::is_directory(tree_ / "new"));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "new"));

    // Relative names resolve against the working folder.
    ASSERT_TRUE(shell_.SetWorkingFolder("inner"));
    EXPECT_TRUE(fs::is_directory(tree_ / "new" / "inner"));
}

TEST_F(WorkingFolderTest, FailureLeavesThePreviousFolderCurrent) {
    ASSERT_TRUE(shell_.SetWorkingFolder(tree_.path().c_str()));
    EXPECT_FALSE(shell_.SetWorkingFolder(nullptr));
    // Just the last level of a path is created, so a missing parent makes the call fail.
    EXPECT_FALSE(
        shell_.SetWorkingFolder((tree_ / "a" / "b").c_str()));  // two levels missing
    // A plain file can neither be entered nor replaced by a folder of the same name.
    testutil::WriteFileBytes(tree_ / "file", "x");
    EXPECT_FALSE(shell_.SetWorkingFolder((tree_ / "file").c_str()));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_.path()));
}

TEST_F(WorkingFolderTest, DocumentFolderIsEnteredOnlyWhenTheDocumentHasAFile) {
    fs::create_directory(tree_ / "docs");
    ASSERT_TRUE(shell_.SetWorkingFolder(tree_.path().c_str()));
    CShellDocument document;
    EXPECT_EQ(document.EnterDocumentFolder(), kTalmoNoErr);
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_.path()));

    // The file itself is never created: entering needs its folder alone.
    document.SetFile(CFileSp((tree_ / "docs" / "house.3dv").c_str()));
    EXPECT_EQ(document.EnterDocumentFolder(), kTalmoNoErr);
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs"));
    // EnterDocumentFolder takes no host, so it relies on the fixture's shell being the registered
    // application object.
    EXPECT_EQ(MShellHost::Of(CAppl::appl_), &shell_);
}

}  // namespace
