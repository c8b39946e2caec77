// Host services: resource texts and error messages, the document-folder
// operations in a temporary tree, the working folder around library calls,
// and the pool wrappers.
#include "model/hostservices.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/exceptions.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/rescontainer.h"
#include "platform/talmo/shellhost.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;

// An application whose "$engine strings" entry n reads "engine n" (70
// entries) and whose "$low ascii" entry n reads "Kind" + letter.
class HostServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::string> engine;
        for (int n = 1; n <= 70; ++n) {
            engine.push_back("engine " + std::to_string(n));
        }
        // Replaces the plain text with one that has two placeholders, so the Format call has
        // something to fill in.
        engine[64] = "Face %s of %s";  // entry 65
        std::vector<sResRecord> records(2);
        records[0].type = records[1].type = kIxTextResType;
        records[0].id = 1;
        records[0].name = "$engine strings";
        records[0].data = CResContainer::WriteTextList(engine);
        records[1].id = 2;
        records[1].name = "$low ascii";
        records[1].data = CResContainer::WriteTextList({"KindA", "KindB"});
        const std::string bytes = CResContainer::Write(records);
        // The records are serialised and read back through CResourceEnv, so the tests fetch their
        // texts from real resource data.
        shell_.SetResourceEnv(new CResourceEnv(bytes.data(), bytes.size()));
        // The current directory belongs to the whole process and the tests change it, so it is
        // noted here for TearDown.
        saved_ = fs::current_path();
    }
    // Runs before the fixture's members are destroyed, so the process has already left tree_ when
    // that member goes.
    void TearDown() override { fs::current_path(saved_); }

    CHeadlessShell shell_;
    fs::path saved_;
    testutil::ScratchDir tree_;
};

// Turns a text into a std::string for comparing, with an empty text answered before GetText is
// called.
std::string ServiceText(const TUIString& s) {
    return s.IsEmpty() ? "" : s.GetText();
}

TEST_F(HostServicesTest, EngineAndLowAsciiStringsCountFromOne) {
    EXPECT_EQ(ServiceText(GetEngineString(1)), "engine 1");
    EXPECT_EQ(ServiceText(GetEngineString(70)), "engine 70");
    // The arguments fill the placeholders from left to right, Box2 first and then 3.
    EXPECT_EQ(ServiceText(GetEngineString(65).Format("Box2", "3")), "Face Box2 of 3");
    EXPECT_EQ(GetLowAsciiString(2), TRefString("KindB"));
}

TEST_F(HostServicesTest, TextsBeyondTheirListsAreEmpty) {
    // Entry 71 is the first past the 70 in the list, and entry 0 becomes index -1; both must come
    // back empty.
    EXPECT_TRUE(GetEngineString(71).IsEmpty());
    EXPECT_TRUE(GetEngineString(0).IsEmpty());
    EXPECT_TRUE(GetLowAsciiString(3).IsEmpty());
    // With no resource environment even an entry that was there before reads as empty.
    shell_.SetResourceEnv(nullptr);
    EXPECT_TRUE(GetEngineString(1).IsEmpty());
}

TEST_F(HostServicesTest, ErrorMessagesMapCodesToEntries49To63) {
    for (int code = 0; code <= 13; ++code) {
        EXPECT_EQ(ServiceText(EngineErrorMessage(code)),
                  "engine " + std::to_string(49 + code))
            << code;
    }
    // One code just below the range, the first one above it and one far above share the single
    // fallback entry.
    for (int code : {-1, 14, 100}) {
        EXPECT_EQ(ServiceText(EngineErrorMessage(code)), "engine 63") << code;
    }
}

TEST_F(HostServicesTest, DocumentSubfolderIsEnteredAndCreatedInsideTheDocumentsFolder) {
    EXPECT_FALSE(EnterDocumentSubfolder(""));  // no document open

    fs::create_directory(tree_ / "docs");
    CShellDocument document;
    // Only the path is set; the house.3dv file itself is never created, as the operations need
    // just its folder.
    document.SetFile(CFileSp((tree_ / "docs" / "house.3dv").c_str()));
    shell_.SetCurrentDocument(&document);

    ASSERT_TRUE(EnterDocumentSubfolder(""));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs"));
    ASSERT_TRUE(EnterDocumentSubfolder("house Cache"));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs" / "house Cache"));
    // Entering again starts from the document's folder, not from here.
    ASSERT_TRUE(EnterDocumentSubfolder("house Temp"));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs" / "house Temp"));

    // Files relative to it.
    testutil::WriteFileBytes("Box2-3.jpg", "jpeg");
    // The bare names resolve in "house Temp", the current directory since the last successful
    // entry.
    EXPECT_TRUE(DocumentFileExists("Box2-3.jpg"));
    EXPECT_TRUE(DeleteDocumentFile("Box2-3.jpg"));
    EXPECT_FALSE(DocumentFileExists("Box2-3.jpg"));
    // A second removal finds nothing, so std::remove fails and the answer is false.
    EXPECT_FALSE(DeleteDocumentFile("Box2-3.jpg"));

    EXPECT_FALSE(RemoveDocumentFolder(""));
    // Works although the process stands in that folder, since the call first moves to "docs". The
    // folder is empty again because the jpg was deleted above.
    EXPECT_TRUE(RemoveDocumentFolder("house Temp"));
    EXPECT_FALSE(fs::exists(tree_ / "docs" / "house Temp"));
    EXPECT_FALSE(RemoveDocumentFolder("house Temp"));
    shell_.SetCurrentDocument(nullptr);
    // "house Cache" is still on disk, so the false answer comes from the missing document alone.
    EXPECT_FALSE(RemoveDocumentFolder("house Cache"));
}

TEST_F(HostServicesTest, FolderNamesThatLeaveTheDocumentsFolderAreRefused) {
    fs::create_directories(tree_ / "docs" / "sub");
    CShellDocument document;
    document.SetFile(CFileSp((tree_ / "docs" / "house.3dv").c_str()));
    shell_.SetCurrentDocument(&document);
    // The first two names are refused by comparison, the other two because they hold a slash.
    for (const char* name : {"..", ".", "../outside", "sub/inner"}) {
        EXPECT_FALSE(EnterDocumentSubfolder(name)) << name;
        EXPECT_FALSE(RemoveDocumentFolder(name)) << name;
    }
    // Checks the disk as well as the answers: nothing was created beside "docs", and the existing
    // "sub" was not removed.
    EXPECT_FALSE(fs::exists(tree_ / "outside"));
    EXPECT_TRUE(fs::exists(tree_ / "docs" / "sub"));
}

TEST_F(HostServicesTest, WorkingFolderIsSavedAndRestoredAroundTheImageLibrary) {
    fs::create_directories(tree_ / "library");
    fs::create_directories(tree_ / "work" / std::string(200, 'd') /
                           std::string(200, 'e'));
    // The two 200-character names alone exceed the 256 bytes CurrentDirectory starts with, so its
    // buffer has to grow.
    const fs::path deep = tree_ / "work" / std::string(200, 'd') / std::string(200, 'e');
    fs::current_path(deep);
    SetImageLibraryDirectory((tree_ / "library").string());
    EXPECT_EQ(SaveWorkingDirectory(), 0);
    EXPECT_EQ(EnterImageLibraryDirectory(), 0);
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "library"));
    EXPECT_EQ(RestoreWorkingDirectory(), 0);
    // A folder path longer than 259 characters comes back whole.
    EXPECT_EQ(fs::current_path(), fs::canonical(deep));

    SetImageLibraryDirectory((tree_ / "missing").string());
    // The change to a missing folder fails, yet the answer is still 0 and the deep folder stays
    // current.
    EXPECT_EQ(EnterImageLibraryDirectory(), 0);
    EXPECT_EQ(fs::current_path(), fs::canonical(deep));
    // The library folder is process-wide and outlives the fixture, so it is cleared for the tests
    // that follow.
    SetImageLibraryDirectory("");
}

TEST(PoolWrapperTest, AllocationFailureThrowsMemoryException) {
    void* block = PoolAllocate(16);
    PoolZero(block, 16);
    // Byte 15 is the last of the 16, so this shows the whole block was cleared.
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0);
    char source[4] = {'a', 'b', 'c', 'd'};
    CopyBytes(block, source, 4);
    EXPECT_EQ(static_cast<char*>(block)[3], 'd');
    CopyBytes(nullptr, nullptr, 0);
    PoolZero(nullptr, 8);
    PoolFree(block);
    PoolFree(nullptr);

    // A limit equal to the bytes in use leaves no room, so a request for a single byte must fail.
    CMemPool::Data()->SetLimit(CMemPool::Data()->BytesInUse());
    EXPECT_THROW(PoolAllocate(1), TMemoryException);
    // The pool is shared with other code in the process, so the limit must not outlast this test.
    CMemPool::Data()->ClearLimit();
}

// Each mask is 0xFF moved up by its shift, for example 0xFF << 16 for red; the four do not overlap
// and together fill 32 bits.
TEST(PixelChannelTest, MasksFollowTheShifts) {
    EXPECT_EQ(kAlphaMask, 0xFF000000u);
    EXPECT_EQ(kRedMask, 0x00FF0000u);
    EXPECT_EQ(kGreenMask, 0x0000FF00u);
    EXPECT_EQ(kBlueMask, 0x000000FFu);
}

}  // namespace
