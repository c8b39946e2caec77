// The document: opening documents the scene's own writer made (missing,
// read-only, malformed, with missing photographs), saving through a
// temporary file (a failing write leaves the old file), save as and its
// folder rule, the name, undo, the modes, the core's notifications and the
// throwing away of a never-saved document's texture edits.
#include "app/document/modevadoc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "model/hostservices.h"
#include "model/primitives/boxprimitives.h"
#include "model/stream.h"
#include "model/uistring.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/textureedits.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace {

// An application that is also an observer (as the program's is) and
// records the pointer's state at every pointer heart.
class CRecordingShell : public CHeadlessShell, public CTalmoView {
  public:
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        updates.push_back(hint);
        return 0;
    }
    void PointerHeart(unsigned char force) override {
        hearts.push_back(PointerBusy());
        CHeadlessShell::PointerHeart(force);
    }
    std::vector<long> updates;
    std::vector<bool> hearts;
};

// A view that records its hints and their first value.
class CHintView : public CTalmoView {
  public:
    long Update(long hint, std::intptr_t a, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back(hint);
        values.push_back(a);
        return 0;
    }
    std::vector<long> hints;
    std::vector<std::intptr_t> values;
};

// The main view's part the document calls.
class CFakeMainView : public CHintView, public MMainView {
  public:
    void ReleaseRendering() override { ++releases; }
    void ResetInteraction() override { ++resets; }
    int releases = 0;
    int resets = 0;
};

long ReadOnlyVolume(const CFileSp&, unsigned char& readOnly) {
    readOnly = 1;
    return 0;
}

void RegisterPng() {
    static TPNGImageStreamer png;
    static const bool registered = TStreamerFactory::RegisterStreamer(".png\0", &png);
    (void)registered;
}

// A photograph file of |name| in |folder|.
void WritePhoto(const fs::path& folder, const std::string& name) {
    TPixels pixels(8, 6);
    ASSERT_TRUE(TPNGImageStreamer().Write(TRefString((folder / name).c_str()), &pixels));
}

// The scene text of |scene|, as its writer makes it.
std::string SceneText(TWorldScene& scene) {
    TStringStream out;
    scene.Write(out);
    return out.GetText();
}

// Writes a document with a box and, for each of |photos|, a photograph of
// that name (relative to the document's folder) holding one pin on the box.
void WriteDocument(const fs::path& path, const std::vector<std::string>& photos) {
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    for (const std::string& name : photos) {
        ASSERT_TRUE(
            scene.AddImage(std::make_unique<TWorldImage>(TRefString(name.c_str()))));
        scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            10, 20, TVertexName(TRefString("Box"), 0), TRefString(name.c_str())));
    }
    TStdIOStream stream(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText);
    ASSERT_TRUE(stream.IsOpen());
    scene.Write(stream);
    ASSERT_TRUE(stream.Close());
}

class ModevaDocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        previous_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { messages_.push_back(text); });
        RegisterPng();
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
    }
    void TearDown() override {
        app_.SetCurrentDocument(nullptr);
        CPlatform::SetErrorNotifier(std::move(previous_));
        CModevaDoc::SetReadOnlyProbe(nullptr);
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }

    // A new document, the application's current one.
    std::unique_ptr<CModevaDoc> NewDoc(const char* name = nullptr) {
        auto doc = std::make_unique<CModevaDoc>(name);
        app_.SetCurrentDocument(doc.get());
        return doc;
    }
    std::string Engine(long n) {
        const TUIString text = GetEngineString(n);
        return text.GetText() != nullptr ? text.GetText() : "";
    }
    std::string Shell(long index) {
        char text[1024];
        LoadIndexedString(app_.ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }
    std::string Path(const std::string& name) { return (dir_ / name).string(); }

    CRecordingShell app_;
    testutil::ScratchDir dir_;
    std::vector<std::string> messages_;
    CPlatform::ErrorNotifier previous_;
    std::string cwd_;
};

// ---- open ----------------------------------------------------------------------

TEST_F(ModevaDocTest, OnlyNamesHoldingLowerCaseExtensionAreOpened) {
    WritePhoto(dir_.path(), "a.png");
    struct sCase {
        const char* name;
        long result;
    };
    for (const sCase& c : {sCase{"plan.3DV", 1}, sCase{"plan.3dv.bak", 0}}) {
        WriteDocument(dir_ / c.name, {"a.png"});
        messages_.clear();
        auto doc = NewDoc();
        EXPECT_EQ(doc->Open(CFileSp(Path(c.name).c_str())), c.result) << c.name;
        EXPECT_TRUE(messages_.empty()) << c.name;
        EXPECT_EQ(doc->HasFile(), c.result == 0 ? 1 : 0) << c.name;
    }
}

TEST_F(ModevaDocTest, ARelativeNameIsTakenFromTheCurrentFolder) {
    fs::create_directory(dir_ / "sub");
    WriteDocument(dir_ / "sub" / "plan.3dv", {});
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    auto doc = NewDoc();
    ASSERT_EQ(doc->Open(CFileSp("sub/plan.3dv")), 0);
    EXPECT_EQ(std::string(doc->File().Path()), Path("sub/plan.3dv"));
    EXPECT_EQ(fs::current_path(), dir_ / "sub");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ModevaDocTest, AMissingFileIsNamedAndLeavesThePlaceholder) {
    auto doc = NewDoc();
    EXPECT_EQ(doc->Open(CFileSp(Path("gone.3dv").c_str())), 1);
    EXPECT_EQ(messages_, std::vector<std::string>{"gone.3dv" + Engine(4)});
    ASSERT_EQ(doc->Scene().ImageCount(), 1u);
    EXPECT_TRUE(doc->Scene().GetImage(0)->GetNameRef().IsEmpty());
    EXPECT_EQ(doc->Scene().GetCurrentImage(), doc->Scene().GetImage(0));
}

TEST_F(ModevaDocTest, AReadOnlyVolumeIsRefused) {
    WriteDocument(dir_ / "plan.3dv", {});
    CModevaDoc::SetReadOnlyProbe(&ReadOnlyVolume);
    auto doc = NewDoc();
    EXPECT_EQ(doc->Open(CFileSp(Path("plan.3dv").c_str())), 1);
    ASSERT_FALSE(Shell(46).empty());
    EXPECT_EQ(messages_, std::vector<std::string>{Shell(46)});
    EXPECT_EQ(doc->Scene().ImageCount(), 1u);
    EXPECT_EQ(doc->HasFile(), 0);
}

TEST_F(ModevaDocTest, AMalformedDocumentGivesTheErrorAndItsLine) {
    WriteDocument(dir_ / "plan.3dv", {});
    std::string text = testutil::ReadFileBytes(dir_ / "plan.3dv");
    text += "\n\nimage { \"a.png\" { camera { x } } }\n";
    testutil::WriteFileBytes(dir_ / "bad.3dv", text);
    // What the scene's own reader says of it.
    int code = -1;
    std::uint32_t line = 0;
    {
        TWorldScene scene;
        TStdIOStream in(Path("bad.3dv").c_str(), TStdIOStream::kRead,
                        TStdIOStream::kText);
        try {
            scene.Read(in);
        } catch (MPersistent::EError e) {
            code = e;
        }
        line = in.GetLine();
    }
    ASSERT_GT(code, 0);
    auto doc = NewDoc();
    EXPECT_EQ(doc->Open(CFileSp(Path("bad.3dv").c_str())), 1);
    const std::string expected = std::string(EngineErrorMessage(code).GetText()) + " (" +
                                 Engine(6) + " " + std::to_string(line) + ").";
    EXPECT_EQ(messages_, std::vector<std::string>{expected});
    EXPECT_GT(line, 3u);
    // The stream and the progress went with the refusal.
    EXPECT_EQ(CProgress::Depth(), 0);
    EXPECT_FALSE(app_.PointerBusy());
}

TEST_F(ModevaDocTest, AFolderOfADocumentsNameIsNotAnEmptyDocument) {
    fs::create_directory(dir_ / "folder.3dv");
    auto doc = NewDoc();
    EXPECT_EQ(doc->Open(CFileSp(Path("folder.3dv").c_str())), 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind(EngineErrorMessage(0).GetText(), 0), 0u) << messages_[0];
}

TEST_F(ModevaDocTest, MissingPhotographsAreRemovedWithTheirPins) {
    WritePhoto(dir_.path(), "a.png");
    struct sCase {
        std::vector<std::string> photos;
        std::string message;  // empty: none
        std::uint32_t images;
        unsigned char placeholderOnly;
    };
    const std::vector<sCase> cases = {
        {{"a.png", "b.png"}, Engine(8) + " b.png  " + Engine(10), 1, 0},
        {{"b.png", "c.png"}, Engine(9) + " b.png c.png  " + Engine(11), 1, 1},
        {{}, "", 1, 1},
        {{"a.png"}, "", 1, 0},
    };
    for (const sCase& c : cases) {
        WriteDocument(dir_ / "plan.3dv", c.photos);
        messages_.clear();
        auto doc = NewDoc();
        ASSERT_EQ(doc->Open(CFileSp(Path("plan.3dv").c_str())), 0) << c.message;
        EXPECT_EQ(messages_, c.message.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.message});
        TWorldScene& scene = doc->Scene();
        ASSERT_EQ(scene.ImageCount(), c.images) << c.message;
        EXPECT_EQ(doc->PlaceholderOnly(), c.placeholderOnly) << c.message;
        ASSERT_NE(scene.GetCurrentImage(), nullptr) << c.message;
        EXPECT_EQ(scene.GetCurrentImage(), scene.GetImage(0));
        EXPECT_EQ(scene.FindImage(TRefString("b.png")), nullptr);
        // Only the pins of the photographs that remain are kept.
        std::uint32_t pins = 0;
        for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
            EXPECT_STREQ(scene.GetConstraint(i)->GetImageName().CharPointer(), "a.png");
            ++pins;
        }
        EXPECT_EQ(pins, c.placeholderOnly != 0 ? 0u : 1u) << c.message;
        EXPECT_FALSE(doc->IsModified());
    }
}

// ---- save ----------------------------------------------------------------------

TEST_F(ModevaDocTest, SavingClearsTheModificationAndWritesTheSameTextTwice) {
    WritePhoto(dir_.path(), "a.png");
    WriteDocument(dir_ / "plan.3dv", {"a.png"});
    CHintView view;
    auto doc = NewDoc();
    ASSERT_EQ(doc->Open(CFileSp(Path("plan.3dv").c_str())), 0);
    EXPECT_FALSE(doc->IsModified());
    ASSERT_TRUE(doc->Scene().SaveUndoState());
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(doc->AddView(&view), 0);
    ASSERT_EQ(doc->Save(), 0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(view.hints.back(), kHintDocumentSaved);
    const std::string first = testutil::ReadFileBytes(dir_ / "plan.3dv");
    testutil::ScratchDir copies;
    testutil::WriteFileBytes(copies / "first.3dv", first);
    fs::permissions(dir_ / "plan.3dv", fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read);
    ASSERT_EQ(doc->Save(), 0);
    // The new file took the old one's place and its permissions.
    EXPECT_EQ(fs::status(dir_ / "plan.3dv").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::system(("cmp -s '" + Path("plan.3dv") + "' '" +
                           (copies / "first.3dv").string() + "'")
                              .c_str()),
              0);
    // No temporary file stays beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 2u);
    // The scene's own reader reads what was saved to the same scene.
    TWorldScene reread;
    TStdIOStream in(Path("plan.3dv").c_str(), TStdIOStream::kRead, TStdIOStream::kText);
    reread.Read(in);
    EXPECT_EQ(SceneText(reread), SceneText(doc->Scene()));
    doc->RemoveView(&view, 0);
}

TEST_F(ModevaDocTest, AWriteFailingHalfWayLeavesTheOldFile) {
    WritePhoto(dir_.path(), "a.png");
    WriteDocument(dir_ / "plan.3dv", {"a.png"});
    const std::string before = testutil::ReadFileBytes(dir_ / "plan.3dv");
    auto doc = NewDoc();
    ASSERT_EQ(doc->Open(CFileSp(Path("plan.3dv").c_str())), 0);
    // Enough for the new text not to fit.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(doc->Scene().AddPrimitive(std::make_unique<TCubePrimitive>(
            TRefString(("Box" + std::to_string(i)).c_str()))));
    }
    ASSERT_TRUE(doc->Scene().SaveUndoState());
    const TChangeStamp saved = doc->SavedStamp();
    // Files may grow to 64 bytes only: the write fails after them.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const long status = doc->Save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testutil::ReadFileBytes(dir_ / "plan.3dv"), before);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->SavedStamp(), saved);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind(EngineErrorMessage(0).GetText(), 0), 0u) << messages_[0];
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(ModevaDocTest, AFolderGoneBeforeTheSaveIsAWriteError) {
    fs::create_directory(dir_ / "sub");
    WriteDocument(dir_ / "sub" / "plan.3dv", {});
    auto doc = NewDoc();
    ASSERT_EQ(doc->Open(CFileSp(Path("sub/plan.3dv").c_str())), 0);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    fs::remove_all(dir_ / "sub");
    ASSERT_TRUE(doc->Scene().SaveUndoState());
    EXPECT_EQ(doc->Save(), 1);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ModevaDocTest, SaveAsStaysInThePhotographsFolderAndEndsInTheExtension) {
    fs::create_directory(dir_ / "A");
    fs::create_directory(dir_ / "B");
    auto doc = NewDoc();
    doc->UsePhotographFolder(Path("A") + "/");
    CScriptedFileDialogs dialogs;
    using sStep = CScriptedFileDialogs::sStep;
    dialogs.Expect({sStep{sStep::kFolder, Path("B"), 0}, sStep{sStep::kName, "house", 0},
                    sStep{sStep::kOk, "", 0}});
    EXPECT_EQ(doc->Save(), 1);
    ASSERT_FALSE(Shell(33).empty());
    EXPECT_EQ(messages_,
              std::vector<std::string>{TUIString(Shell(33).c_str())
                                           .Format(TUIString((Path("A") + "/").c_str()))
                                           .GetText()});
    EXPECT_FALSE(fs::exists(dir_ / "B" / "house.3dv"));
    EXPECT_EQ(doc->HasFile(), 0);
    // The dialog proposed the untitled name in the photographs' folder.
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].startName, Shell(30) + ".3dv");
    EXPECT_EQ(dialogs.Shown()[0].startFolder, Path("A"));

    dialogs.Expect({sStep{sStep::kName, "house.old", 0}, sStep{sStep::kOk, "", 0}});
    EXPECT_EQ(doc->Save(), 0);
    EXPECT_TRUE(fs::exists(dir_ / "A" / "house.old.3dv"));
    EXPECT_EQ(doc->HasFile(), 1);
    EXPECT_STREQ(doc->Name(), "house.old.3dv");
}

TEST_F(ModevaDocTest, AnUpperCaseExtensionSavesAsLowerCaseAndReopens) {
    auto doc = NewDoc();
    CScriptedFileDialogs dialogs;
    dialogs.ExpectChoice(Path("House.3DV"));
    ASSERT_EQ(doc->SaveAs(nullptr), 0);
    EXPECT_TRUE(fs::exists(dir_ / "House.3dv"));
    EXPECT_FALSE(fs::exists(dir_ / "House.3DV"));
    EXPECT_STREQ(doc->Name(), "House.3dv");
    auto reopened = NewDoc();
    EXPECT_EQ(reopened->Open(CFileSp(Path("House.3dv").c_str())), 0);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ModevaDocTest, ACancelledDialogSavesNothing) {
    auto doc = NewDoc();
    CScriptedFileDialogs dialogs;
    dialogs.ExpectCancel();
    EXPECT_EQ(doc->Save(), kTalmoDialogCancelled);
    EXPECT_EQ(doc->HasFile(), 0);
    EXPECT_TRUE(messages_.empty());
}

// ---- names ---------------------------------------------------------------------

TEST_F(ModevaDocTest, DocumentNameDropsOnlyAnExactExtension) {
    for (const char* name : {"house.3dv", ".3dv"}) {
        WriteDocument(dir_ / name, {});
        auto doc = NewDoc();
        EXPECT_STREQ(doc->DocumentName().CharPointer(), "");
        ASSERT_EQ(doc->Open(CFileSp(Path(name).c_str())), 0);
        EXPECT_STREQ(doc->DocumentName().CharPointer(), "") << "before Name";
        EXPECT_STREQ(doc->Name(), name);
        EXPECT_STREQ(doc->DocumentName().CharPointer(),
                     std::string(name) == ".3dv" ? ".3dv" : "house");
        EXPECT_EQ(std::string(doc->DocumentFolder().CharPointer()), Path(""));
    }
    auto named = NewDoc("house.3DV");
    EXPECT_STREQ(named->DocumentName().CharPointer(), "house.3DV");
    // Without a file the name is dropped.
    EXPECT_EQ(named->Name(), nullptr);
    EXPECT_STREQ(named->DocumentName().CharPointer(), "");
    EXPECT_STREQ(named->DocumentFolder().CharPointer(), "");
}

// ---- undo ----------------------------------------------------------------------

TEST_F(ModevaDocTest, UndoWithNothingToUndoOnlyTurnsThePointer) {
    CFakeMainView view;
    auto doc = NewDoc();
    ASSERT_EQ(doc->AddView(&view), 0);
    app_.hearts.clear();
    doc->Undo();
    doc->Redo();
    EXPECT_TRUE(view.hints.empty());
    EXPECT_EQ(view.resets, 0);
    // The pointer was busy, then ready, for each of the two.
    std::vector<bool> states;
    for (bool busy : app_.hearts) {
        if (states.empty() || states.back() != busy) {
            states.push_back(busy);
        }
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false}));
    doc->RemoveView(&view, 0);
}

TEST_F(ModevaDocTest, UndoAndRedoStepThroughTheHistory) {
    CFakeMainView view;
    auto doc = NewDoc();
    doc->AddPlaceholderPhotograph();
    ASSERT_EQ(doc->AddView(&view), 0);
    TWorldScene& scene = doc->Scene();
    ASSERT_TRUE(scene.SaveUndoState());
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    view.hints.clear();
    doc->Undo();
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
    EXPECT_EQ(view.hints.back(), kHintUndone);
    EXPECT_EQ(view.resets, 1);
    EXPECT_EQ(doc->PlaceholderOnly(), 1);
    doc->Redo();
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
    EXPECT_EQ(view.hints.back(), kHintRedone);
    doc->RemoveView(&view, 0);
}

// ---- modes ---------------------------------------------------------------------

class ModevaDocModes : public ModevaDocTest {
  protected:
    void SetUp() override {
        ModevaDocTest::SetUp();
        doc_ = NewDoc();
        photo_ = doc_->AddPlaceholderPhotograph();
        ASSERT_NE(photo_, nullptr);
        ASSERT_EQ(doc_->AddView(&view_), 0);
    }
    void TearDown() override {
        doc_->RemoveView(&view_, 0);
        doc_.reset();
        ModevaDocTest::TearDown();
    }
    void AddBox() {
        ASSERT_TRUE(doc_->Scene().AddPrimitive(
            std::make_unique<TCubePrimitive>(TRefString("Box"))));
    }
    void AddPin() {
        doc_->Scene().AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            1, 2, TVertexName(TRefString("Box"), 0), photo_->GetNameRef()));
    }
    std::unique_ptr<CModevaDoc> doc_;
    TWorldImage* photo_ = nullptr;
    CFakeMainView view_;
};

TEST_F(ModevaDocModes, NavigationNeedsPrimitivesAndAPin) {
    EXPECT_FALSE(doc_->InNavigationMode());
    EXPECT_TRUE(doc_->CanSetSceneMode(0));
    EXPECT_FALSE(doc_->CanSetSceneMode(1));
    AddBox();
    EXPECT_FALSE(doc_->CanSetSceneMode(1));
    EXPECT_EQ(doc_->SetSceneMode(1, false, false), 0);
    EXPECT_FALSE(doc_->InNavigationMode());
    EXPECT_TRUE(view_.hints.empty());
    AddPin();
    EXPECT_TRUE(doc_->CanSetSceneMode(1));
    EXPECT_EQ(doc_->SetSceneMode(1, false, false), 0);
    EXPECT_TRUE(doc_->InNavigationMode());
    EXPECT_EQ(view_.hints, (std::vector<long>{kHintGeometryChanged, kHintSceneMode}));
    EXPECT_EQ(view_.values.back(), 0);
    // The same mode again: nothing without the notify flag.
    view_.hints.clear();
    EXPECT_EQ(doc_->SetSceneMode(1, false, false), 0);
    EXPECT_TRUE(view_.hints.empty());
    EXPECT_EQ(doc_->SetSceneMode(1, true, true), 0);
    EXPECT_EQ(view_.hints, std::vector<long>{kHintSceneMode});
    EXPECT_EQ(view_.values.back(), 1);
}

TEST_F(ModevaDocModes, EditModeTakesThePhotographsCameraOnlyWhenItDiffers) {
    struct sCase {
        TVector3D eyeOffset;
        TVector3D angleOffset;
        bool copied;
    };
    const sCase cases[] = {
        {TVector3D(0.005, 0, 0), TVector3D(0, 0.02, 0), true},
        {TVector3D(0, 0.02, 0), TVector3D(0, 0, 0), true},
        {TVector3D(0.005, 0, 0), TVector3D(0, 0.006, 0.007), false},
        {TVector3D(0, 0, 0), TVector3D(0, 0, 0), false},
    };
    for (const sCase& c : cases) {
        ASSERT_EQ(doc_->SetSceneMode(1, false, true), 0);
        ASSERT_TRUE(doc_->InNavigationMode());
        TWorldCamera& photo = photo_->GetCamera();
        photo.SetEye(TVector3D(1, 2, 3));
        photo.SetAngles(TVector3D(0.1, 0.2, 0.3));
        TWorldCamera& world = doc_->Scene().GetWorldCamera();
        const TVector3D eye = TVector3D(1, 2, 3) + c.eyeOffset;
        world.SetEye(eye);
        world.SetAngles(TVector3D(0.1, 0.2, 0.3) + c.angleOffset);
        ASSERT_EQ(doc_->SetSceneMode(0, false, false), 0);
        EXPECT_FALSE(doc_->InNavigationMode());
        const TVector3D after = doc_->Scene().GetWorldCamera().GetEye();
        const TVector3D expected = c.copied ? TVector3D(1, 2, 3) : eye;
        EXPECT_NEAR(after.x, expected.x, 1e-12) << c.copied;
        EXPECT_NEAR(after.y, expected.y, 1e-12) << c.copied;
        EXPECT_NEAR(after.z, expected.z, 1e-12) << c.copied;
    }
}

TEST_F(ModevaDocModes, TheToolsFollowTheMode) {
    // The edit-texture tool without primitives: chosen, edit mode stays.
    doc_->SetInteractionMode(kToolEditTexture, false, 0x1205);
    EXPECT_EQ(doc_->GetInteractionMode(), kToolEditTexture);
    EXPECT_FALSE(doc_->InNavigationMode());
    EXPECT_EQ(view_.hints, std::vector<long>{kHintInteractionMode});
    EXPECT_EQ(view_.values, std::vector<std::intptr_t>{0x05});
    // The same tool again sends nothing.
    doc_->SetInteractionMode(kToolEditTexture, false, 0);
    EXPECT_EQ(view_.hints.size(), 1u);

    AddBox();
    AddPin();
    doc_->SetInteractionMode(kToolSelect, false, 0);
    doc_->SetInteractionMode(kToolEditTexture, false, 0);
    EXPECT_TRUE(doc_->InNavigationMode());
    // Back in edit mode the edit-texture tool gives way to select.
    doc_->SetSceneMode(0, false, false);
    EXPECT_EQ(doc_->GetInteractionMode(), kToolSelect);
    // The glue tool gives way in navigation mode; add point goes back.
    doc_->SetInteractionMode(kToolGlue, false, 0);
    doc_->SetSceneMode(1, false, false);
    EXPECT_EQ(doc_->GetInteractionMode(), kToolSelect);
    doc_->SetInteractionMode(kToolAddPoint, true, 0);
    EXPECT_FALSE(doc_->InNavigationMode());
    EXPECT_EQ(doc_->GetInteractionMode(), kToolAddPoint);
}

TEST_F(ModevaDocModes, TheCoresEventsBecomeHints) {
    struct sCase {
        int code;
        long hint;  // -1: none to the views
        int applicationUpdates;
        int releases;
    };
    const sCase cases[] = {
        {0, -1, 1, 0}, {1, -1, 1, 0},  {2, -1, 0, 1}, {3, 0, 0, 0}, {4, 0, 0, 0},
        {5, 4, 0, 0},  {6, 100, 0, 0}, {7, 5, 0, 0},  {8, 0, 0, 0},
    };
    for (const sCase& c : cases) {
        view_.hints.clear();
        app_.updates.clear();
        view_.releases = 0;
        doc_->Notify(c.code);
        EXPECT_EQ(view_.hints,
                  c.hint < 0 ? std::vector<long>{} : std::vector<long>{c.hint})
            << c.code;
        EXPECT_EQ(app_.updates.size(), static_cast<std::size_t>(c.applicationUpdates))
            << c.code;
        EXPECT_EQ(view_.releases, c.releases) << c.code;
    }
    EXPECT_EQ(doc_->MainView(), &view_);
}

TEST_F(ModevaDocTest, MessagesGoToThePlatformWithoutTheMessageDialog) {
    auto doc = NewDoc();
    doc->ShowMessage(TUIString("Look"));
    doc->ShowMessage(TUIString());
    EXPECT_EQ(messages_, std::vector<std::string>{"Look"});
    // Without a main view the core's events touch no view.
    doc->Notify(2);
    EXPECT_EQ(doc->MainView(), nullptr);
}

// ---- the end of a document -----------------------------------------------------

TEST_F(ModevaDocTest, ANeverSavedDocumentThrowsAwayItsListedEditsOnly) {
    struct sCase {
        bool unlisted;  // a file the list does not name lies in the folder
        bool folderStays;
    };
    for (const sCase& c : {sCase{false, false}, sCase{true, true}}) {
        const fs::path edits = dir_ / " Edits";
        fs::create_directory(edits);
        testutil::WriteFileBytes(edits / "Box-1.jpg", "x");
        testutil::WriteFileBytes(dir_ / "keep.jpg", "x");
        if (c.unlisted) {
            testutil::WriteFileBytes(edits / "mine.jpg", "x");
        }
        {
            auto doc = NewDoc();
            doc->UsePhotographFolder(Path(""));
            TTextureEdits& list = doc->Scene().GetTextureEdits();
            ASSERT_TRUE(list.Add(TRefString("Box"), 1, TRefString("Box-1.jpg"), 0));
            EXPECT_FALSE(list.Add(TRefString("Box"), 2, TRefString("../keep.jpg"), 0));
            app_.SetCurrentDocument(nullptr);
        }
        EXPECT_FALSE(fs::exists(edits / "Box-1.jpg"));
        EXPECT_TRUE(fs::exists(dir_ / "keep.jpg"));
        EXPECT_EQ(fs::exists(edits), c.folderStays);
        fs::remove_all(edits);
    }
}

TEST_F(ModevaDocTest, ASavedDocumentKeepsItsEdits) {
    WriteDocument(dir_ / "plan.3dv", {});
    fs::create_directory(dir_ / " Edits");
    testutil::WriteFileBytes(dir_ / " Edits" / "Box-1.jpg", "x");
    {
        auto doc = NewDoc();
        ASSERT_EQ(doc->Open(CFileSp(Path("plan.3dv").c_str())), 0);
        ASSERT_TRUE(doc->Scene().GetTextureEdits().Add(TRefString("Box"), 1,
                                                       TRefString("Box-1.jpg"), 0));
        app_.SetCurrentDocument(nullptr);
    }
    EXPECT_TRUE(fs::exists(dir_ / " Edits" / "Box-1.jpg"));
}

TEST_F(ModevaDocTest, TheDocumentIsTheScenesHandlerWhileItLives) {
    auto doc = NewDoc();
    EXPECT_EQ(doc->Scene().GetNotificationHandler(), doc.get());
    EXPECT_EQ(doc->Scene().GetEditLocked(), 0u);
    EXPECT_EQ(doc->PlaceholderOnly(), 1);
    EXPECT_EQ(doc->GetInteractionMode(), 0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_STREQ(CModevaDoc::CreatorCode(), "*.3dv");
    EXPECT_STREQ(CModevaDoc::TypeCode(), "*.3dv");
    EXPECT_EQ(doc->EnterDocumentFolder(), 0);
}

}  // namespace
