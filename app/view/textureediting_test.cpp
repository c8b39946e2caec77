// Texture editing in an outside editor, on a saved document with one long
// box seen in navigation mode, the editor a stand-in script that logs how
// it was started: what the press writes and records, the question about a
// file already there, the revert with Option, and what the frames read
// back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/dialogs/genericdialog.h"
#include "app/document/editorstub_test.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/modevaview.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pixels.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/vantrel_test.h"
#include "render/drasktask.h"
#include "scene/camera/worldcamera.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using editorstub::AwaitLog;

// The JPEG writer the edit files go through.
const TJpegImageStreamer& Jpeg() {
    static TJpegImageStreamer jpeg(90);
    static const bool registered = TStreamerFactory::RegisterStreamer(".jpg\0", &jpeg);
    (void)registered;
    return jpeg;
}

class CEditAppl : public CVtAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    CShellDocument* document = nullptr;
};

// What ImageMagick's identify says of |path|: "width height".
std::string Identify(const fs::path& path) {
    int status = 0;
    return testutil::RunCommand("identify -format '%w %h' '" + path.string() + "'",
                                status);
}

class TextureEditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DraskStartup(nullptr, false));
        ASSERT_EQ(appl.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        Jpeg();
        appl.document = &doc;
        CScriptedFileDialogs dialogs;
        dialogs.ExpectChoice((dir_ / "house.3dv").string());
        ASSERT_EQ(doc.SaveAs(nullptr), 0);
        editor_ = editorstub::WriteLoggingProgram(dir_, "painter", log_, true);
        SetImageEditorHooks(
            {[this](std::string* path) {
                 *path = editor_;
                 return !noEditor_;
             },
             [](const std::string&, const std::string&) { return false; }});
        prefs.SetTextureEditFormat(2);  // jpg
        view = new CModevaView(CElemCreate(CiRect{0, 0, 240, 320}, 1, 1, 0, "view"),
                               nullptr);
        ASSERT_EQ(
            appl.Root().AddDescendent(view, 0x3FFFFFFF, 0, nullptr, CExSysCreation()), 0);
        ASSERT_EQ(doc.AddView(view), 0);
        view->SetPrefs(&prefs);
        box = AddBox("Beam");
    }
    void TearDown() override {
        for (std::uint32_t i = 0; i < Scene().PrimitiveCount(); ++i) {
            DropTextures(Scene().GetPrimitive(i));
        }
        if (dialog_ != nullptr) {
            appl.Root().DestroyDescendent(dialog_, 1, 0);
        }
        ASSERT_EQ(doc.RemoveView(view, 0), 0);
        appl.Root().DestroyDescendent(view, 1, 0);
        SetImageEditorHooks({});
        appl.document = nullptr;
        DraskShutdown();
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }

    // A box 8 long, 1 deep and 1 high named |name|, every face with a
    // 1024 x 1024 texture; the view in navigation mode fitted to it.
    TPrimitive* AddBox(const char* name) {
        auto made = std::make_unique<TCubePrimitive>(TRefString(name));
        const double values[] = {0, 0, 0, 0, 0, 0, 8, 1, 1};
        for (std::uint32_t i = 0; i < 9; ++i) {
            made->GetStateObject()->SetValue(i, values[i]);
        }
        TPrimitive* raw = made.get();
        EXPECT_TRUE(Scene().AddPrimitive(std::move(made)));
        TPixels texture(1024, 1024);
        texture.Fill(0x0000FF00);
        TDrask3DDrawHandler textures;
        for (std::uint32_t f = 0; f < raw->GetFaceCount(); ++f) {
            raw->SetFaceAttachment(textures, f, &texture);
        }
        Scene().SetEditLocked(kNavigationMode);
        view->RenderView(0);
        return raw;
    }
    // The textures of |primitive| leave the program's table.
    static void DropTextures(TPrimitive* primitive) {
        TDrask3DDrawHandler textures;
        for (std::uint32_t f = 0; f < primitive->GetFaceCount(); ++f) {
            textures.RemoveTexture(primitive->GetFaceAttachment(textures, f));
            primitive->SetFaceAttachment(textures, f, nullptr);
        }
    }
    TWorldScene& Scene() { return doc.Scene(); }
    TTextureEdits& Edits() { return Scene().GetTextureEdits(); }
    fs::path EditsFolder() { return dir_ / "house Edits"; }
    // The press of the edit-texture tool where the box's middle is seen.
    void PressMiddle() {
        fs::remove(log_);
        TVector3D middle;
        for (std::uint32_t i = 0; i < 8; ++i) {
            middle = middle + box->GetWorldVertex(i) * 0.125;
        }
        const TVector2D seen = Scene().GetWorldCamera().Project(middle);
        view->EditFaceTexture(C2iVector(std::lround(seen.x), std::lround(seen.y)));
    }
    // Whether the editor was started (within |ms|).
    bool EditorStarted(int ms = 300) {
        for (int i = 0; i < ms / 10; ++i) {
            if (fs::exists(log_)) {
                return true;
            }
            usleep(10000);
        }
        return false;
    }
    // The middle texel of the texture the listed face shows now; 0 for none.
    std::uint32_t ShownTexel() {
        TDrask3DDrawHandler textures;
        const TPixels* shown = TDrask3DDrawHandler::Texture(
            box->GetFaceAttachment(textures, Edits().GetFace(0)));
        if (shown == nullptr) {
            return 0;
        }
        const TPixelsLock lock = TPixelsLock::LockForReading(shown);
        return lock.Words()[(shown->GetHeight() / 2) * shown->GetWidth() +
                            shown->GetWidth() / 2] &
               0x00FFFFFF;
    }
    // Gives |path| the modification time |ns| nanoseconds into second
    // 2000000000, later than now.
    static void Stamp(const fs::path& path, long ns) {
        const std::chrono::sys_time<std::chrono::nanoseconds> at{
            std::chrono::seconds(2000000000) + std::chrono::nanoseconds(ns)};
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(at));
    }
    // |file| of the edits folder rewritten in |colour| at the size it has
    // (as an editor keeps it; 1500 x 187 when it is not there), stamped |ns|.
    void Rewrite(const std::string& file, std::uint32_t colour, long ns) {
        const fs::path path = EditsFolder() / file;
        int width = 1500;
        int height = 187;
        if (!Jpeg().ReadSize(TRefString(path.string().c_str()), width, height)) {
            width = 1500;
            height = 187;
        }
        TPixels pixels(width, height);
        pixels.Fill(colour);
        ASSERT_TRUE(Jpeg().Write(TRefString(path.string().c_str()), &pixels));
        Stamp(path, ns);
    }
    // The program's message dialog, answering |key| when it runs.
    void AnswerWith(char key) {
        if (dialog_ == nullptr) {
            env_ = std::make_unique<CResourceEnv>(
                CFileSp(MODEVA_DATA_DIR "/velmos/data/Dialogs.dat"));
            ASSERT_EQ(CGenericDialog::CreateFromRes(dialog_, env_.get(), "$d6 body"), 0);
            dialog_->Hide(0);
            ASSERT_EQ(appl.Root().AddDescendent(dialog_, 0x3FFFFFFF, 0, nullptr,
                                                CExSysCreation()),
                      0);
            CExObject parms{CExObjCreate()};
            ASSERT_EQ(dialog_->FinishCreate(parms), 0);
        }
        appl.script->Key(appl.script->Now() + 50, key, key);
    }

    testutil::ScratchDir dir_;
    const std::string log_ = (dir_ / "argv.log").string();
    std::string editor_;
    bool noEditor_ = false;
    std::string cwd_;
    CEditAppl appl;
    CModevaDoc doc;
    CModevaPrefs prefs;
    CModevaView* view = nullptr;
    TPrimitive* box = nullptr;
    std::unique_ptr<CResourceEnv> env_;
    CGenericDialog* dialog_ = nullptr;
};

TEST_F(TextureEditingTest, TheFaceGoesToTheEditorAndComesBackOnEachSave) {
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    const std::string file = Edits().GetFileName(0).CharPointer();
    EXPECT_EQ(file, "Beam-" + std::to_string(Edits().GetFace(0)) + ".jpg");
    // The editor and the file's absolute path, nothing more.
    EXPECT_EQ(AwaitLog(log_), editor_ + "\n" + (EditsFolder() / file).string() + "\n");
    // The long face's texture, stretched through its mapping, is cut down
    // to 1500 pixels a side.
    int width = 0;
    int height = 0;
    ASSERT_EQ(
        std::sscanf(Identify(EditsFolder() / file).c_str(), "%d %d", &width, &height), 2);
    EXPECT_EQ(std::max(width, height), 1500);
    EXPECT_GT(std::max(width, height), 2 * std::min(width, height));
    // Recorded with the file's own time: the next frame reads nothing back.
    std::int64_t time = 0;
    ASSERT_EQ(CFile::GetModificationTimeNs(
                  CFileSp((EditsFolder() / file).string().c_str()), time),
              0);
    EXPECT_EQ(Edits().GetTime(0), time);
    EXPECT_EQ(ShownTexel(), 0x0000FF00u);

    // Two saves within one second, each read back by the next frame.
    Rewrite(file, 0x00FF0000, 100000000);
    view->RenderView(0);
    EXPECT_EQ(ShownTexel() & 0x00F0F0F0, 0x00F00000u);
    Rewrite(file, 0x000000FF, 600000000);
    view->RenderView(0);
    EXPECT_EQ(ShownTexel() & 0x00F0F0F0, 0x000000F0u);
    EXPECT_EQ(Edits().GetCount(), 1u);
    // The working folder is the document's again.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(fs::path(here), dir_.path());

    // A second press on the listed face opens the file again as it is.
    const std::string bytes = testutil::ReadFileBytes(EditsFolder() / file);
    PressMiddle();
    EXPECT_TRUE(EditorStarted(3000));
    EXPECT_EQ(testutil::ReadFileBytes(EditsFolder() / file), bytes);
}

TEST_F(TextureEditingTest, OptionTakesTheEditBackAndStartsNothing) {
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    ASSERT_TRUE(EditorStarted(3000));
    appl.script->Key(appl.script->Now(), kVkMenu, 0, kModOption);
    appl.Loop()->Pump();
    ASSERT_TRUE(CPlatform::OptionDown());
    const std::uint32_t face = Edits().GetFace(0);
    PressMiddle();
    EXPECT_EQ(Edits().GetCount(), 0u);
    TDrask3DDrawHandler textures;
    EXPECT_EQ(box->GetFaceAttachment(textures, face), 0u);
    EXPECT_FALSE(EditorStarted());
    // The revert is one undo step away (the primitives are made again).
    DropTextures(box);
    Scene().Undo();
    EXPECT_EQ(Scene().GetTextureEdits().GetCount(), 1u);
}

TEST_F(TextureEditingTest, AFileAlreadyThereIsKeptReplacedOrLeftByTheAnswer) {
    struct sCase {
        char key;
        bool replaced;
        bool recorded;
    };
    const sCase cases[] = {{'y', false, true}, {'n', true, true}, {27, false, false}};
    // Which face the press picks, and its file.
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    const std::string file = Edits().GetFileName(0).CharPointer();
    ASSERT_TRUE(EditorStarted(3000));
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.key);
        Edits().Clear();
        Rewrite(file, 0x00123456, 0);
        const std::string before = testutil::ReadFileBytes(EditsFolder() / file);
        AnswerWith(c.key);
        PressMiddle();
        EXPECT_EQ(testutil::ReadFileBytes(EditsFolder() / file) != before, c.replaced);
        ASSERT_EQ(Edits().GetCount(), c.recorded ? 1u : 0u);
        EXPECT_EQ(EditorStarted(c.recorded ? 3000 : 300), c.recorded);
        if (c.key == 'y') {
            // The kept file's time: nothing to read back.
            EXPECT_EQ(Edits().GetTime(0), std::int64_t(2000000000) * 1000000000);
        }
        EXPECT_EQ(dialog_->Detail(0)->TxDrawnText(), std::string());
    }
}

TEST_F(TextureEditingTest, NamesTheListCannotTakeAndMissingWritersOrEditors) {
    // No writer for the extension: nothing written, yet recorded and
    // opened.
    prefs.SetTextureEditFormat(4);  // pict
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    const std::string file = Edits().GetFileName(0).CharPointer();
    EXPECT_EQ(file.substr(file.size() - 5), ".pict");
    EXPECT_FALSE(fs::exists(EditsFolder() / file));
    EXPECT_EQ(AwaitLog(log_), editor_ + "\n" + (EditsFolder() / file).string() + "\n");

    // No editor known: nothing at all.
    Edits().Clear();
    prefs.SetTextureEditFormat(2);
    noEditor_ = true;
    PressMiddle();
    EXPECT_EQ(Edits().GetCount(), 0u);
    EXPECT_TRUE(fs::is_empty(EditsFolder()));
    noEditor_ = false;

    // A primitive whose name holds "/": no file anywhere, no editor.
    DropTextures(box);
    Scene().DeletePrimitive(box);
    box = AddBox("Left/Wall");
    PressMiddle();
    EXPECT_EQ(Edits().GetCount(), 0u);
    EXPECT_TRUE(fs::is_empty(EditsFolder()));
    EXPECT_FALSE(fs::exists(EditsFolder() / "Left"));
    EXPECT_FALSE(EditorStarted());
}

TEST_F(TextureEditingTest, FilesThatDoNotReadAreSkippedAndKept) {
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    const std::string file = Edits().GetFileName(0).CharPointer();
    const fs::path path = EditsFolder() / file;
    struct sCase {
        const char* what;
        std::string command;
    };
    const sCase cases[] = {
        {"truncated", "head -c 200 '" + path.string() + "' > '" + path.string() +
                          ".cut' && mv '" + path.string() + ".cut' '" + path.string() +
                          "'"},
        {"not an image", "echo 'not a picture' > '" + path.string() + "'"},
        {"too many pixels", "convert -size 2300x2200 xc:red '" + path.string() + "'"},
    };
    long ns = 0;
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rewrite(file, 0x000000FF, ns += 1000);
        view->RenderView(0);
        ASSERT_EQ(ShownTexel() & 0x00F0F0F0, 0x000000F0u);
        ASSERT_EQ(std::system(c.command.c_str()), 0);
        Stamp(path, ns += 1000);
        EXPECT_EQ(view->RenderView(0), 0);
        EXPECT_EQ(Edits().GetCount(), 1u);
        EXPECT_EQ(ShownTexel() & 0x00F0F0F0, 0x000000F0u);
    }
}

TEST_F(TextureEditingTest, AnEditsFolderThatCannotBeEnteredWritesAndDropsNothing) {
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    ASSERT_TRUE(EditorStarted(3000));
    const std::uint32_t texel = ShownTexel();
    // A file where the folder should be.
    fs::remove_all(EditsFolder());
    testutil::WriteFileBytes(EditsFolder(), "in the way");
    // The frames find no file to drop the entry for, and read nothing.
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(Edits().GetCount(), 1u);
    EXPECT_EQ(ShownTexel(), texel);
    // Another face's press writes nothing and starts nothing.
    Edits().Clear();
    PressMiddle();
    EXPECT_EQ(Edits().GetCount(), 0u);
    EXPECT_FALSE(EditorStarted());
    EXPECT_EQ(testutil::ReadFileBytes(EditsFolder()), "in the way");
}

TEST_F(TextureEditingTest, AFaceWithoutTextureGoesAsABlankImage) {
    DropTextures(box);
    PressMiddle();
    ASSERT_EQ(Edits().GetCount(), 1u);
    const fs::path path = EditsFolder() / Edits().GetFileName(0).CharPointer();
    int status = 0;
    // 256 x 256 blank pixels through the long face's mapping, white.
    EXPECT_EQ(Identify(path), "1500 187");
    const std::string mean = testutil::RunCommand(
        "convert '" + path.string() + "' -format '%[fx:mean]' info:", status);
    EXPECT_GT(std::atof(mean.c_str()), 0.95) << mean;
    EXPECT_TRUE(EditorStarted(3000));
}

}  // namespace
