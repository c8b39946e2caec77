// Tests of the library's open, save and folder dialogs, worked by script.
#include "rastrel/imdialogs.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/talmo/filedialog.h"
#include "rastrel/imageq.h"
#include "rastrel/testformats_test.h"

namespace {

using Step = CScriptedFileDialogs::sStep;

// Drives the dialogs without a user: each test queues scripts of steps, calls the library, and
// then compares the results with what Shown() recorded for each dialog. Scripts are used up in the
// order they were queued, one for each dialog, so they must be in place before the call. The later
// tests reach the dialogs through saving an image, the folder chooser and the image links. The
// dialogs' memory outlives a single test, so scripts set the folder wherever the result depends on
// it.
constexpr std::uint32_t kDlgJpegType = 0x4A504547;  // 'JPEG'

Step DlgName(const std::string& text) {
    Step s;
    s.kind = Step::kName;
    s.text = text;
    return s;
}
Step DlgFolder(const std::string& text) {
    Step s;
    s.kind = Step::kFolder;
    s.text = text;
    return s;
}
// The index counts from 1, like the positions WriterFilterIndex returns.
Step DlgFilter(long index) {
    Step s;
    s.kind = Step::kFilter;
    s.number = index;
    return s;
}
// The index counts from 0, so 2 picks the third compression choice.
Step DlgExtra(long index) {
    Step s;
    s.kind = Step::kExtra;
    s.number = index;
    return s;
}
// A step left at its defaults presses OK.
Step DlgOk() {
    return Step{};
}

class ImageDialogTest : public rstest::LibraryTest {
  protected:
    // The 1-based position of |ext| in the save dialog's file types.
    static long WriterFilterIndex(const char* ext) {
        char filter[1024];
        CRastrel_InternalRW::BuildWriterFilter(filter, sizeof filter);
        // Room for a dot, three characters and the closing zero.
        char text[5];
        for (long i = 1;
             CRastrel_InternalRW::GetFilterExtension(i, filter, sizeof filter, text) == 0;
             ++i) {
            if (std::string(text) == ext) return i;
        }
        // 0 means the type is not offered, which is why callers first assert a result above 0.
        return 0;
    }
    // The test framework builds a new fixture for each test, so Shown() starts empty every time.
    CScriptedFileDialogs script_;
};

TEST_F(ImageDialogTest, ABmpNameWhileJpegIsChosenIsRefusedWithText) {
    const long jpeg = WriterFilterIndex(".jpg");
    ASSERT_GT(jpeg, 0);
    // The first OK is refused by the hook and the dialog stays open, so the second name belongs to
    // the same run and only one dialog is recorded.
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("photo.bmp"), DlgOk(),
                    DlgName("photo"), DlgOk()});
    CFileDialog dialog;
    dialog.Set_Target_FileType(kDlgJpegType);
    std::strcpy(dialog.Target_Extension(), ".jpg");
    // Both flags start at 1 to prove that PutFile clears them.
    unsigned char cancelled = 1, exists = 1;
    ASSERT_EQ(dialog.PutFile(cancelled, exists), 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(std::string(dialog.FileSpec().Path()), (scratch_ / "photo.jpg").string());
    EXPECT_EQ(dialog.Target_FileType(), kDlgJpegType);

    ASSERT_EQ(script_.Shown().size(), 1u);
    const auto& shown = script_.Shown()[0];
    EXPECT_EQ(shown.startFilter, jpeg);
    EXPECT_EQ(shown.startDefaultExtension, "jpg");
    ASSERT_EQ(shown.notices.size(), 1u);
    EXPECT_EQ(shown.notices[0], rsdialog::ExtensionRefusedText());
    // Without this check, two empty texts would also satisfy the comparison above.
    EXPECT_NE(shown.notices[0], "");
}

TEST_F(ImageDialogTest, TheExtensionCheckHeedsCase) {
    // "JPG" differs from "jpg", so OK is refused. No steps follow, and the run ends as a cancel.
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("photo.JPG"), DlgOk()});
    CFileDialog dialog;
    std::strcpy(dialog.Target_Extension(), ".jpg");
    unsigned char cancelled = 0, exists = 0;
    EXPECT_EQ(dialog.PutFile(cancelled, exists), kTalmoDialogCancelled);
    EXPECT_EQ(cancelled, 1);
    ASSERT_EQ(script_.Shown().size(), 1u);
    EXPECT_EQ(script_.Shown()[0].notices.size(), 1u);
}

TEST_F(ImageDialogTest, TheCompressionListFollowsTheChosenWriter) {
    const long fake = WriterFilterIndex(".fak");
    ASSERT_GT(fake, 0);
    script_.Expect(
        {DlgFolder(scratch_.path().string()), DlgExtra(2), DlgName("a"), DlgOk()});
    // Queued now but used by the second PutFile below.
    script_.Expect(
        {DlgFolder(scratch_.path().string()), DlgFilter(fake), DlgName("b"), DlgOk()});
    CFileDialog dialog;
    std::strcpy(dialog.Target_Extension(), ".jpg");
    dialog.Set_Target_SubTypeB1(9);  // beyond the list: the first is chosen
    unsigned char cancelled = 0, exists = 0;
    ASSERT_EQ(dialog.PutFile(cancelled, exists), 0);
    const auto& jpeg = script_.Shown()[0];
    EXPECT_TRUE(jpeg.startExtra.enabled);
    EXPECT_EQ(jpeg.startExtra.items.size(), 4u);
    EXPECT_EQ(jpeg.startExtra.selection, 0);
    // Selection 2 in the list is choice 3 for the writer.
    EXPECT_EQ(dialog.Target_SubTypeB1(), 3u);

    // The fake writer offers no choices: the list is disabled, subtype 0,
    // and the type's extension becomes the default.
    ASSERT_EQ(dialog.PutFile(cancelled, exists), 0);
    const auto& plain = script_.Shown()[1];
    EXPECT_FALSE(plain.endExtra.enabled);
    EXPECT_TRUE(plain.endExtra.items.empty());
    EXPECT_EQ(dialog.Target_SubTypeB1(), 0u);
    EXPECT_EQ(std::string(dialog.FileSpec().Path()), (scratch_ / "b.fak").string());
    EXPECT_EQ(dialog.Target_FileType(), rstest::kFakeType);
    EXPECT_EQ(std::string(dialog.Target_Extension()), ".fak");
}

TEST_F(ImageDialogTest, TheSecondSaveStartsInTheFirstOnesFolder) {
    const std::filesystem::path first = scratch_ / "renders";
    std::filesystem::create_directory(first);
    script_.Expect({DlgFolder(first.string()), DlgName("one"), DlgOk()});
    // This script names no folder, so the second dialog's folder can come only from what the first
    // one left behind.
    script_.ExpectChoice("two");
    for (int i = 0; i < 2; ++i) {
        CFileDialog dialog;  // no file of its own: the remembered folder
        unsigned char cancelled = 0, exists = 0;
        ASSERT_EQ(dialog.PutFile(cancelled, exists), 0);
    }
    ASSERT_EQ(script_.Shown().size(), 2u);
    EXPECT_EQ(script_.Shown()[1].startFolder, first.string());
    // FolderOf ends its result with a slash, while the recorded starting folder has none.
    EXPECT_EQ(rsutil::FolderOf(script_.Shown()[1].chosen), first.string() + "/");
}

TEST_F(ImageDialogTest, OpenGivesTheTypeAndReportsACancelAsSuccess) {
    const std::string fake = FakeFile("shot.fak", 2, 2);
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("shot.fak"), DlgOk()});
    script_.ExpectCancel();
    CFileDialog dialog;
    CFileSp file;
    std::uint32_t type = 0;
    unsigned char cancelled = 1;
    ASSERT_EQ(dialog.GetFile(file, type, cancelled), 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(std::string(file.Path()), fake);
    EXPECT_EQ(type, rstest::kFakeType);
    // With no type asked for, the open dialog starts at the first one.
    EXPECT_EQ(script_.Shown()[0].startFilter, 1);

    CFileSp other;
    // |other| is empty, so the starting folder has to come from the memory. The cancel is reported
    // through the flag, with status 0.
    EXPECT_EQ(dialog.GetFile(other, type, cancelled), 0);
    EXPECT_EQ(cancelled, 1);
    // The second dialog opened where the first chose.
    EXPECT_EQ(script_.Shown()[1].startFolder + "/", rsutil::FolderOf(fake));
}

// The image saved through SaveImageViaDialogNoPopup: 2 x 2.
class DialogSaveTest : public ImageDialogTest {
  protected:
    // The unique_ptr owns the image, so the adapter is detached before both go out of scope.
    // params.image points at that local adapter and must not be used once Save has returned,
    // whereas params.file points at the fixture's target_ and stays usable.
    long Save(sSaveImageParams& params) {
        std::unique_ptr<CImage> image(NewFlatImage(2, 2));
        CImageQ adapter(image.get(), kImageIs_CImage);
        params.image = &adapter;
        params.file = &target_;
        const long status = CRastrel_SaveImage::SaveImageViaDialogNoPopup(&params);
        adapter.Detach();
        return status;
    }
    FSSpec target_;
};

TEST_F(DialogSaveTest, ABeforeCallbackStopsTheSaveAfterTheDialog) {
    sSaveImageParams params;
    CRastrel_SaveImage::Construct_SaveImageParams(&params, false);
    std::strcpy(params.extension, ".fak");
    // Static, because a lambda without captures cannot reach an ordinary local variable.
    static std::string seen;
    params.beforeSave = [](sSaveImageParams* p) -> long {
        seen = p->file->path;
        return -12345;
    };
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("kept"), DlgOk()});
    // The callback's own value has to come back unchanged.
    EXPECT_EQ(Save(params), -12345);
    EXPECT_EQ(seen, (scratch_ / "kept.fak").string());
    EXPECT_FALSE(rsutil::FileExists(seen));
    // The dialog's choice is already in the parameters when the callback stops the save.
    EXPECT_EQ(params.type, rstest::kFakeType);
}

TEST_F(DialogSaveTest, ReplacingAFileThatFailsToWriteKeepsTheOriginal) {
    const std::string original = FakeFile("old.fak", 5, 5);
    sSaveImageParams params;
    CRastrel_SaveImage::Construct_SaveImageParams(&params, false);
    std::strcpy(params.extension, ".fak");
    // The log is shared by all users of the writer, so the failure is switched off again below
    // before the second save.
    rstest::CRecordingWriter::Log().failAtRow = 1;
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("old"), DlgOk()});
    EXPECT_EQ(Save(params), -36);
    // "old" becomes "old.fak", which is already there, so the flag is set even though the save
    // fails.
    EXPECT_EQ(params.fileExists, 1);
    std::string text;
    ASSERT_EQ(rsutil::ReadWholeFile(original, 64, text), 0);
    EXPECT_EQ(text, "5 5");
    // The folder must hold the original alone, with no partly written file left beside it.
    EXPECT_EQ(Names(), std::vector<std::string>{"old.fak"});

    rstest::CRecordingWriter::Log().failAtRow = -1;
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("old"), DlgOk()});
    EXPECT_EQ(Save(params), 0);
    ASSERT_EQ(rsutil::ReadWholeFile(original, 64, text), 0);
    // The same save without the failure does replace the contents, which shows that the first one
    // was stopped by the write error and not by the existing file.
    EXPECT_NE(text, "5 5");
    EXPECT_EQ(Names(), std::vector<std::string>{"old.fak"});
}

TEST_F(DialogSaveTest, ACancelledDialogWritesNothing) {
    sSaveImageParams params;
    CRastrel_SaveImage::Construct_SaveImageParams(&params, true);
    script_.ExpectCancel();
    EXPECT_EQ(Save(params), kTalmoDialogCancelled);
    // Nothing may be created before the user has confirmed.
    EXPECT_TRUE(Names().empty());
}

TEST_F(ImageDialogTest, TheFolderChooserOpensOnTheGivenFolderOrTheApplications) {
    const std::filesystem::path photos = scratch_ / "photos";
    std::filesystem::create_directories(photos / "inner");
    script_.ExpectChoice("inner");
    script_.ExpectCancel();
    // "x.jpg" is not a folder, so the chooser has to open on "photos", which contains it. The
    // scripted choice "inner" is then resolved against that folder.
    CFileSp file((photos / "x.jpg").c_str());
    ASSERT_EQ(rsdialog::ChooseFolder(file, true), 0);
    EXPECT_EQ(std::string(file.Path()), (photos / "inner").string());
    // Without |useGiven| the file's path is ignored for the start, and the cancel must leave the
    // earlier choice in |file|.
    EXPECT_EQ(rsdialog::ChooseFolder(file, false), kTalmoDialogCancelled);
    EXPECT_EQ(script_.Shown()[0].startFolder, photos.string());
    EXPECT_EQ(script_.Shown()[1].startFolder + "/", ApplicationFolder());
    EXPECT_EQ(std::string(file.Path()), (photos / "inner").string());
}

TEST_F(ImageDialogTest, LinksComeFromTheChosenFileOrFolder) {
    FakeFile("one.fak", 2, 2);
    FakeFile("two.fak", 3, 3);
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("two.fak"), DlgOk()});
    CImLink* link = nullptr;
    // A null file makes the link ask the user through the open dialog.
    ASSERT_EQ(CImLink::Acquire(link, nullptr, CImLink::kFile, nullptr, 0), 0);
    std::unique_ptr<CImLink> owned(link);
    EXPECT_EQ(std::string(link->FileSpec().Path()), (scratch_ / "two.fak").string());

    CImLinkList* list = nullptr;
    ASSERT_EQ(CImLinkListOps::Create_CImLinkList(list), 0);
    // The folder chooser is answered with a full path typed as the name.
    script_.Expect({DlgName(scratch_.path().string()), DlgOk()});
    EXPECT_EQ(CImLinkListOps::Append_CImLinks_ForCFileSp_To_CImLinkList(true, nullptr,
                                                                        true, list),
              0);
    // One link for each of the two files in the folder.
    EXPECT_EQ(list->Count(), 2u);
    script_.ExpectCancel();
    EXPECT_EQ(CImLinkListOps::Append_CImLinks_ForCFileSp_To_CImLinkList(true, nullptr,
                                                                        false, list),
              kTalmoDialogCancelled);
    // A cancel adds nothing and keeps the links already in the list.
    EXPECT_EQ(list->Count(), 2u);
    CImLinkListOps::Delete_CImLinkList(list);
}

TEST_F(ImageDialogTest, ATypeTheListDoesNotOfferStartsAtTheFirstType) {
    // Takes the fake writer out of the save list, so the ".fak" asked for below cannot be found
    // there.
    ASSERT_EQ(CRastrel_InternalRW::ActivateWriterMenuitem(0, ".fak", nullptr, false), 0);
    script_.Expect({DlgFolder(scratch_.path().string()), DlgName("x"), DlgOk()});
    CFileDialog dialog;
    std::strcpy(dialog.Target_Extension(), ".fak");
    unsigned char cancelled = 0, exists = 0;
    const long status = dialog.PutFile(cancelled, exists);
    // The writer table is shared, so the entry is put back before the assertion; a failing ASSERT
    // leaves the test at once and would skip the line.
    CRastrel_InternalRW::ActivateWriterMenuitem(0, ".fak", nullptr, true);
    ASSERT_EQ(status, 0);
    char filter[1024];
    CRastrel_InternalRW::BuildWriterFilter(filter, sizeof filter);
    char first[5];
    ASSERT_EQ(CRastrel_InternalRW::GetFilterExtension(1, filter, sizeof filter, first),
              0);
    EXPECT_EQ(script_.Shown()[0].startFilter, 1);
    // The expected extension is read from the table instead of being written out, so the test does
    // not depend on which type comes first.
    EXPECT_EQ(std::string(dialog.FileSpec().Path()), (scratch_ / "x").string() + first);
}

}  // namespace
