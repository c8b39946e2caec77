// Tests of dropped files and command-line paths.
#include "rastrel/dragndrop.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// Tests the path splitting by a table of cases, the group handling by callbacks that write down
// what they were given, and the group record by playing a producer. The callbacks are plain
// functions, so they share one global log, which the fixture clears before each test. A test sets
// stopAt when it wants a file to break off the group, hands over the paths, and then compares the
// whole log, which checks the order of the calls as well as their arguments.
struct sSplitCase {
    const char* label;
    const char* text;
    std::vector<std::string> items;
};

class DropPathList : public ::testing::TestWithParam<sSplitCase> {};

TEST_P(DropPathList, SplitsAtBlanksAndKeepsQuotedBlanks) {
    EXPECT_EQ(CDragNDrop::SplitPathList(GetParam().text), GetParam().items);
}

// The cases cover the edges of the splitter: blanks in a row, a quote that starts a new item
// without a blank before it, a quote never closed, and empty quotes, which give no item. The
// labels become part of the test names, where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropPathList,
    ::testing::Values(
        sSplitCase{"Plain", "/a/b.jpg /c.tif", {"/a/b.jpg", "/c.tif"}},
        sSplitCase{"QuotedWithBlanks",
                   "\"/my photos/a b.jpg\" /c.tif",
                   {"/my photos/a b.jpg", "/c.tif"}},
        sSplitCase{
            "LeadingAndDoubleBlanks", "   /a.jpg    /b.jpg ", {"/a.jpg", "/b.jpg"}},
        sSplitCase{"QuoteEndsAnItem", "/a.jpg\"/b c.jpg\"", {"/a.jpg", "/b c.jpg"}},
        sSplitCase{"UnclosedQuote", "\"/open ended", {"/open ended"}},
        sSplitCase{"EmptyQuotes", "\"\" /a.jpg", {"/a.jpg"}},
        sSplitCase{"OnlyBlanks", "   ", {}}),
    [](const auto& param) { return std::string(param.param.label); });

// What the callbacks saw, in order.
struct sDropLog {
    std::vector<std::string> calls;
    long stopAt = 0;  // the 1-based file that answers 5 (0: none)
};
sDropLog gDropLog;

long DropBefore(unsigned long word) {
    gDropLog.calls.push_back("before " + std::to_string(word));
    // A non-zero answer, to show that the first callback can neither stop the group nor change its
    // result.
    return 3;  // ignored
}
long DropPerFile(const CFileSp* file, unsigned char isFolder, long indexB1,
                 unsigned long) {
    // The trailing slash is removed first so that a path such as "/x/" is logged under the name x.
    gDropLog.calls.push_back(std::to_string(indexB1) +
                             (isFolder ? " folder " : " file ") +
                             rsutil::NameOf(rsutil::RemoveTrailingSlash(file->Path())));
    // Indices start at 1, so a stopAt of 0 matches no file and the group runs to its end.
    return indexB1 == gDropLog.stopAt ? 5 : 0;
}
long DropAfter(unsigned long word) {
    gDropLog.calls.push_back("after " + std::to_string(word));
    return 0;
}

class DragNDropTest : public ::testing::Test {
  protected:
    // The log is global and would otherwise carry calls and stopAt over from the test before.
    void SetUp() override { gDropLog = sDropLog(); }
    testutil::ScratchDir scratch_;
};

TEST_F(DragNDropTest, AFolderIsFlaggedAndEveryFileComesInOrder) {
    std::filesystem::create_directory(scratch_ / "album");
    // The three paths differ in how they are judged: the first does not exist and counts as a
    // file, the second is a real folder, and "/x/" is a folder only by its trailing slash. The
    // second is not quoted, so the scratch path itself must hold no blanks.
    const std::string list = "\"" + (scratch_ / "a house.jpg").string() + "\" " +
                             (scratch_ / "album").string() + " /x/";
    CDragNDrop drop(nullptr, nullptr, &DropBefore, &DropPerFile, &DropAfter);
    EXPECT_EQ(drop.HandleDroppedFiles_From_StringOfPathnames(list.c_str(), 7), 0);
    EXPECT_EQ(gDropLog.calls,
              (std::vector<std::string>{"before 7", "1 file a house.jpg",
                                        "2 folder album", "3 folder x", "after 7"}));
    // The group is over, but its count and last index stay readable.
    EXPECT_EQ(drop.Get_NumberOfItemsBeingDropped(), 3);
    EXPECT_EQ(drop.Get_currentDroppedFileIndexB1(), 3);
}

TEST_F(DragNDropTest, APerFileAnswerStopsTheGroupButNotTheAfterCallback) {
    gDropLog.stopAt = 2;
    sTalmoEvent event;
    event.kind = eTalmoEvent::kDropFiles;
    // Nothing is created under these names, as a path need not exist to reach the callback.
    event.files = {"/p/one.jpg", "/p/two.jpg", "/p/three.jpg"};
    CDragNDrop drop(nullptr, nullptr, &DropBefore, &DropPerFile, &DropAfter);
    // The 5 comes from the second file. The log then lacks the third file but still ends with the
    // last callback.
    EXPECT_EQ(drop.HandleDroppedFiles_From_Event(event, 1), 5);
    EXPECT_EQ(gDropLog.calls, (std::vector<std::string>{"before 1", "1 file one.jpg",
                                                        "2 file two.jpg", "after 1"}));
    // The current file is the one that stopped the group, not the last in the list.
    EXPECT_EQ(std::string(drop.Get_currentDroppedFileSp()->Path()), "/p/two.jpg");
}

TEST_F(DragNDropTest, AnEmptyCommandLineDoesNothing) {
    CDragNDrop empty("", nullptr, &DropBefore, &DropPerFile, &DropAfter);
    // Three ways to an empty group: null with an empty command line, a text of blanks only, and an
    // event without files. The log stays empty, so not even the outer callbacks ran.
    EXPECT_EQ(empty.HandleDroppedFiles_From_StringOfPathnames(nullptr, 0), 0);
    EXPECT_EQ(empty.HandleDroppedFiles_From_StringOfPathnames("  ", 0), 0);
    sTalmoEvent nothing;
    nothing.kind = eTalmoEvent::kDropFiles;
    EXPECT_EQ(empty.HandleDroppedFiles_From_Event(nothing, 0), 0);
    EXPECT_TRUE(gDropLog.calls.empty());

    CDragNDrop given("/start/doc.3dv", nullptr, &DropBefore, &DropPerFile, &DropAfter);
    EXPECT_EQ(given.HandleDroppedFiles_From_StringOfPathnames(nullptr, 0), 0);
    // One path makes three calls: before, the file, and after.
    EXPECT_EQ(gDropLog.calls.size(), 3u);
}

TEST_F(DragNDropTest, MissingCallbacksAnswerZeroAndAnEmptyDropperAnswersNothing) {
    CDragNDrop bare(nullptr, nullptr, nullptr, nullptr, nullptr);
    // A missing per-file callback counts as an answer of 0, so the loop goes through both paths
    // and the count is still set.
    EXPECT_EQ(bare.HandleDroppedFiles_From_PathList({"/a.jpg", "/b.jpg"}, 0), 0);
    EXPECT_EQ(bare.Get_NumberOfItemsBeingDropped(), 2);

    CDragNDrop none;
    // The setters store their values even in an object that is not valid. The getters hide them,
    // which is why 0 and null are expected below.
    none.Set_NumberOfItemsBeingDropped(4);
    none.Inc_currentDroppedFileIndexB1();
    EXPECT_EQ(none.IsValid(), 0);
    EXPECT_EQ(none.Get_NumberOfItemsBeingDropped(), 0);
    EXPECT_EQ(none.Get_currentDroppedFileIndexB1(), 0);
    EXPECT_EQ(none.Get_currentDroppedFileSp(), nullptr);

    // Two integers serve as windows, because only their addresses are compared.
    int window = 0, other = 0;
    CDragNDrop copy(nullptr, &window, &DropBefore, &DropPerFile, &DropAfter);
    copy.Set_AcceptDroppedFileCapability_For_Windows(&other);
    const CDragNDrop copied(copy);
    EXPECT_TRUE(copied.AcceptsDropsOn(&window));
    EXPECT_TRUE(copied.AcceptsDropsOn(&other));
    EXPECT_EQ(copied.IsValid(), 1);
}

TEST(DroppedGroupRecord, CountsTheFilesOfEachGroupAndInAll) {
    sGroupOfFilesDrop* record = GetInfoForLastDroppedGroupOfFiles();
    // The total runs on for the whole program and other groups may have added to it, so the test
    // checks only the growth.
    const std::uint32_t before = record->total;
    rsdrop::RecordGroupStart(5);
    EXPECT_EQ(record->count, 5u);
    EXPECT_EQ(record->complete, 0);
    // Records indices 0 to 2 of the 5 files announced.
    for (std::uint32_t i = 0; i < 3; ++i) rsdrop::RecordGroupFile(i);
    rsdrop::RecordGroupEnd();
    EXPECT_EQ(record->recorded, 1);
    EXPECT_EQ(record->complete, 1);
    EXPECT_EQ(record->count, 3u);  // fewer written than expected
    EXPECT_EQ(record->total, before + 3);
    rsdrop::RecordGroupStart(2);
    // No file was recorded, so the count must be 0 although lastIndex still holds 2 from the group
    // before. Taking lastIndex + 1 would give 3.
    rsdrop::RecordGroupEnd();
    EXPECT_EQ(record->count, 0u);
    EXPECT_EQ(record->total, before + 3);
    EXPECT_EQ(record->reserved, 0u);
}

}  // namespace
