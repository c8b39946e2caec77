// The image streamers over the image library: where a name is looked for,
// the content probe, the formats written through the library as
// ImageMagick and PIL read them back, the save dialog paths and the
// registration order.
#include "app/media/rastrelstreamer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drawing/pixels.h"
#include "model/hostservices.h"
#include "model/notificationhandler.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/shellhost.h"
#include "rastrel/exfile.h"
#include "rastrel/formattable.h"
#include "rastrel/imlink.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace {

// A document whose folder the streamers look in.
class CFolderDocument : public CShellDocument, public TNotificationHandler {
  public:
    void Notify(int) override {}
    void ShowMessage(const TUIString&) override {}
    // Reads the field at each call, so a test can change the folder after the document is attached
    // to the application. An empty field makes the streamer add no folder at all.
    TRefString DocumentFolder() override { return TRefString(folder.c_str()); }
    std::string folder;
};

// A 5 x 3 picture of distinct colours, opaque as the modeling core keeps
// it (alpha 0).
std::unique_ptr<TPixels> Picture() {
    auto pixels = std::make_unique<TPixels>(5, 3);
    TPixelsLock lock = TPixelsLock::LockForWriting(pixels.get());
    for (int i = 0; i < 15; ++i) {
        // Red rises by 17, green falls by 13 and blue steps by 71 modulo 256: pixel 4 is (68, 203,
        // 28). At i = 14 red is 238 and green 73, so only blue needs the mask. The top byte stays
        // 0.
        lock.Words()[i] = std::uint32_t(i * 17) << 16 | std::uint32_t(255 - i * 13) << 8 |
                          std::uint32_t((i * 71) & 0xFF);
    }
    return pixels;
}

// The picture's colours as 8-bit RGB bytes, rows top down.
std::string PictureBytes() {
    std::unique_ptr<TPixels> pixels = Picture();
    TPixelsLock lock = TPixelsLock::LockForReading(pixels.get());
    std::string bytes;
    for (int i = 0; i < 15; ++i) {
        const std::uint32_t w = lock.Words()[i];
        // Red, green, blue and no alpha, 45 bytes in all: the layout that both ImageMagick's
        // "rgb:-" and PIL's RGB tobytes() give, so the strings compare directly.
        bytes += char((w >> 16) & 0xFF);
        bytes += char((w >> 8) & 0xFF);
        bytes += char(w & 0xFF);
    }
    return bytes;
}

class RastrelStreamerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        CImLink::Initialize();
        NewApp();
    }
    // A test that sets a working folder may leave the process inside dir_; the starting folder is
    // entered again before dir_ is destroyed.
    void TearDown() override {
        app_.reset();
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    std::string Path(const std::string& name) { return (dir_ / name).string(); }
    void Touch(const fs::path& path) { testutil::WriteFileBytes(path, "x"); }
    // A new application (without a working folder) over the document.
    void NewApp() {
        // The old application goes before the new one is made; the assignment alone would
        // construct the second while the first still existed, and the streamers find theirs
        // through the one global CAppl::appl_.
        app_.reset();
        app_ = std::make_unique<CHeadlessShell>();
        app_->SetCurrentDocument(&document_);
    }

    std::unique_ptr<CHeadlessShell> app_;
    // Declared after app_ and so destroyed before it; TearDown resets app_ first, while the
    // document it was given still exists.
    CFolderDocument document_;
    testutil::ScratchDir dir_;
    std::string cwd_;
};

TEST_F(RastrelStreamerTest, ANameIsLookedForInTheWorkingFolderThenTheDocuments) {
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "doc");
    Touch(dir_ / "work" / "here.tif");
    const std::string work = Path("work") + "/";
    const std::string doc = Path("doc") + "/";
    struct sCase {
        const char* name;
        bool withWorkingFolder;
        std::string expected;
    };
    // A name with '/' comes back as it is, whether or not the file exists. "here.tif" is found in
    // the working folder; "gone.tif" is in neither folder and still gets the document's, which is
    // not tested. The last case has no working folder, so the copy in "work" is not considered.
    const sCase cases[] = {
        {"/abs/photo.tif", true, "/abs/photo.tif"},
        {"sub/photo.tif", true, "sub/photo.tif"},
        {"here.tif", true, work + "here.tif"},
        {"gone.tif", true, doc + "gone.tif"},
        {"here.tif", false, doc + "here.tif"},
    };
    for (const sCase& c : cases) {
        // A fresh application for each case, so that the working folder set for the earlier ones
        // does not reach the last.
        NewApp();
        if (c.withWorkingFolder) {
            ASSERT_TRUE(app_->SetWorkingFolder(work.c_str()));
        }
        document_.folder = doc;
        std::string resolved;
        EXPECT_EQ(TRastrelStreamer().ResolvePath(resolved, c.name), 0);
        EXPECT_EQ(resolved, c.expected) << c.name << " " << c.withWorkingFolder;
    }
    // Without a document the name stays as given.
    NewApp();
    app_->SetCurrentDocument(nullptr);
    std::string resolved;
    // Both prefixes are empty here. Making the name absolute is left to AcquireLink, which puts
    // the current directory in front.
    TRastrelStreamer().ResolvePath(resolved, "x.tif");
    EXPECT_EQ(resolved, "x.tif");
}

TEST_F(RastrelStreamerTest, OnlyFilesTheLibraryIdentifiesAreRecognised) {
    testutil::WriteFileBytes(dir_ / "notes.txt", "not an image at all\n");
    int status = 0;
    // The sides differ, so that a swap of width and height in ReadSize would show.
    testutil::RunCommand("convert -size 4x3 xc:red BMP3:" + Path("red.bmp"), status);
    ASSERT_EQ(status, 0);
    const TRastrelStreamer streamer;
    EXPECT_FALSE(streamer.Recognize(TRefString(Path("notes.txt").c_str())));
    EXPECT_FALSE(streamer.Recognize(TRefString(Path("missing.bmp").c_str())));
    EXPECT_TRUE(streamer.Recognize(TRefString(Path("red.bmp").c_str())));
    int width = 0, height = 0;
    EXPECT_FALSE(streamer.ReadSize(TRefString(Path("notes.txt").c_str()), width, height));
    ASSERT_TRUE(streamer.ReadSize(TRefString(Path("red.bmp").c_str()), width, height));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    // The base streamer names no format and writes nothing.
    EXPECT_TRUE(streamer.FormatName().IsEmpty());
    std::unique_ptr<TPixels> picture = Picture();
    // The path and picture would do for a real write, so the false comes from the base class
    // alone.
    EXPECT_FALSE(streamer.Write(TRefString(Path("base.tif").c_str()), picture.get()));
    EXPECT_FALSE(fs::exists(dir_ / "base.tif"));
}

TEST_F(RastrelStreamerTest, WrittenFormatsReadBackWithTheSamePixels) {
    const TTiffImageStreamer tiff;
    const TBmpImageStreamer bmp;
    const TPsdImageStreamer psd;
    const TPictImageStreamer pict;
    // pil tells whether PIL is asked to read the file too, ours whether the streamer's own Read
    // must give the picture back; PICT is checked through ImageMagick only.
    struct sCase {
        const TRastrelStreamer* streamer;
        const char* name;
        const char* format;
        bool pil;
        bool ours;
    };
    const sCase cases[] = {
        {&tiff, "out.tif", "tif", true, true},
        {&bmp, "out.bmp", "bmp", true, true},
        {&psd, "out.psd", "psd", true, true},
        {&pict, "out.pct", "pct", false, false},
    };
    // Relative names are written in the working folder.
    ASSERT_TRUE(app_->SetWorkingFolder((Path("") + "/").c_str()));
    const std::string expected = PictureBytes();
    std::unique_ptr<TPixels> picture = Picture();
    for (const sCase& c : cases) {
        EXPECT_EQ(std::string(c.streamer->FormatName().CharPointer()), c.format);
        ASSERT_TRUE(c.streamer->Write(TRefString(c.name), picture.get())) << c.name;
        // WriteAs enters the library's folder for the save; this holds only if the working folder
        // is restored on the way out.
        EXPECT_EQ(fs::current_path(), dir_.path()) << c.name;
        const std::string file = Path(c.name);
        ASSERT_TRUE(fs::exists(file)) << c.name;
        int status = 0;
        // "[0]" takes the first image of a file that may hold several, and "-alpha off" leaves
        // three bytes a pixel to match the expected string.
        const std::string magick = testutil::RunCommand(
            "convert '" + file + "[0]' -alpha off -depth 8 rgb:-", status);
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(magick, expected) << c.name;
        // Other programs see the picture opaque.
        const std::string opaque = testutil::RunCommand(
            "identify -format '%[opaque]' '" + file + "[0]'", status);
        // Either capitalisation of the answer is taken. It is true because WriteAs turns the alpha
        // over in its copy, from 0 to 255.
        EXPECT_EQ(opaque.substr(0, 4) == "True" || opaque.substr(0, 4) == "true", true)
            << c.name << " " << opaque;
        if (c.pil) {
            const std::string pil = testutil::RunCommand(
                "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB')"
                ".tobytes())\" '" +
                    file + "'",
                status);
            EXPECT_EQ(status, 0) << c.name;
            EXPECT_EQ(pil, expected) << c.name;
        }
        if (c.ours) {
            // The full path contains '/', so ResolvePath takes it unchanged.
            std::unique_ptr<TPixels> back = c.streamer->Read(TRefString(file.c_str()));
            ASSERT_NE(back, nullptr) << c.name;
            ASSERT_EQ(back->GetWidth(), 5);
            ASSERT_EQ(back->GetHeight(), 3);
            TPixelsLock a = TPixelsLock::LockForReading(back.get());
            TPixelsLock b = TPixelsLock::LockForReading(picture.get());
            for (int i = 0; i < 15; ++i) {
                // Whole words are compared, alpha included: Read must have brought the file's 255
                // back to the 0 that Picture() holds.
                EXPECT_EQ(a.Words()[i], b.Words()[i]) << c.name << " pixel " << i;
            }
        }
    }
}

TEST_F(RastrelStreamerTest, AReadShowsAHiddenMenuBarUnlessAModalStateIsActive) {
    std::unique_ptr<TPixels> picture = Picture();
    const TBmpImageStreamer bmp;
    ASSERT_TRUE(bmp.Write(TRefString(Path("menu.bmp").c_str()), picture.get()));
    // Read shows the menu bar only when Modality() is 0, so the bar must stay hidden exactly in
    // the modal pass.
    for (bool modal : {false, true}) {
        app_->MenuBar()->SetHidden(true);
        if (modal) {
            app_->BeginModality();
        }
        EXPECT_NE(bmp.Read(TRefString(Path("menu.bmp").c_str())), nullptr);
        EXPECT_EQ(app_->MenuBarHidden(), modal) << modal;
        // A read that fails shows it all the same.
        app_->MenuBar()->SetHidden(true);
        // The menu bar is looked at after the load and before its status. A null link would end
        // Read earlier, so the non-modal pass also needs AcquireLink to give a link for a file
        // that is not there.
        EXPECT_EQ(bmp.Read(TRefString(Path("missing.bmp").c_str())), nullptr);
        EXPECT_EQ(app_->MenuBarHidden(), modal) << modal;
        if (modal) {
            app_->EndModality();
        }
    }
}

TEST_F(RastrelStreamerTest, TheGifStreamerWritesNothing) {
    std::unique_ptr<TPixels> picture = Picture();
    const TGifImageStreamer gif;
    EXPECT_EQ(std::string(gif.FormatName().CharPointer()), "gif");
    // The GIF code has an extension, so WriteAs saves straight to the path without a dialog, and
    // the failure is the library's own status.
    EXPECT_FALSE(gif.Write(TRefString(Path("out.gif").c_str()), picture.get()));
    EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
}

TEST_F(RastrelStreamerTest, AnEmptyPathOrUnknownCodeAsksThroughTheSaveDialog) {
    std::unique_ptr<TPixels> picture = Picture();
    const TTiffImageStreamer tiff;
    {
        CScriptedFileDialogs dialogs;
        dialogs.ExpectCancel();
        // The TIFF code is valid, but an empty path is enough to send WriteAs to the dialog;
        // cancelling gives a status other than 0 and so false.
        EXPECT_FALSE(tiff.Write(TRefString(), picture.get()));
        EXPECT_EQ(dialogs.Shown().size(), 1u);
    }
    {
        CScriptedFileDialogs dialogs;
        dialogs.ExpectChoice(Path("chosen.bmp"));
        // Code 7 lies outside 0 to 4 and has no extension, so the dialog decides the file and the
        // path passed in is ignored, as the check for "x.tif" confirms.
        EXPECT_TRUE(tiff.WriteAs(TRefString(Path("x.tif").c_str()), picture.get(), 7));
        EXPECT_EQ(dialogs.Shown().size(), 1u);
        EXPECT_FALSE(fs::exists(dir_ / "x.tif"));
    }
}

TEST_F(RastrelStreamerTest, AskingForASaveFileGivesTheChoiceAndWritesNothing) {
    // Both outputs start with recognisable values, to show that a cancelled dialog leaves them
    // alone.
    CFileSp chosenFile(Path("before.png").c_str());
    TRefString extension("before");
    {
        CScriptedFileDialogs dialogs;
        dialogs.ExpectCancel();
        EXPECT_FALSE(AskImageSaveFileSpec(chosenFile, extension));
        EXPECT_STREQ(chosenFile.Path(), Path("before.png").c_str());
        EXPECT_STREQ(extension.CharPointer(), "before");
    }
    {
        // The user picks the TIFF type of the dialog's list.
        std::vector<char> filter(16384, '\0');
        CRastrel_InternalRW::BuildWriterFilter(filter.data(), filter.size());
        long tiff = 0;
        // Types count from 1. The loop stops at the first ".tif"; should the list end without one,
        // the empty text fails the test instead of letting the search run on.
        for (long i = 1; tiff == 0; ++i) {
            const std::string ext =
                CRastrel_InternalRW::FilterExtensionText(i, filter.data(), filter.size());
            ASSERT_FALSE(ext.empty());
            tiff = ext == ".tif" ? i : 0;
        }
        CScriptedFileDialogs dialogs;
        // The type is picked before the name is entered and OK pressed.
        dialogs.Expect({{CScriptedFileDialogs::sStep::kFilter, "", tiff},
                        {CScriptedFileDialogs::sStep::kName, Path("still.tif"), 0},
                        {CScriptedFileDialogs::sStep::kOk, "", 0}});
        ASSERT_TRUE(AskImageSaveFileSpec(chosenFile, extension));
        EXPECT_EQ(std::string(chosenFile.Path()), Path("still.tif"));
        // The callback keeps ".tif" and the answer starts after its dot.
        EXPECT_STREQ(extension.CharPointer(), "tif");
        // The callback answers kCaptureCode, which stops the save before a file is made.
        EXPECT_FALSE(fs::exists(dir_ / "still.tif"));
    }
    // No working folder was set here, so after both dialogs the process must be back where SetUp
    // found it.
    EXPECT_EQ(fs::current_path(), fs::path(cwd_));
}

}  // namespace
