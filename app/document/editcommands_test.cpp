// The document's editing commands: adding photographs made by ImageMagick
// through the image library's open dialog (each refusal with its message),
// the creation table plain and stacked, the texture level bias, the key
// frame commands and the playback without a view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/media/rastrelstreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pngstreamer.h"
#include "model/extractionsettings.h"
#include "model/primitives/boxprimitives.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "rastrel/imlink.h"
#include "scene/camera/worldcamera.h"
#include "scene/keyframeinterpolator.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace {

// A view that keeps every hint with its first two values.
class CCommandHints : public CTalmoView {
  public:
    // The values can be addresses cast to integers, so a test may read through them only while the
    // object behind them still exists.
    struct sHint {
        long hint;
        std::intptr_t a;
        std::intptr_t b;
    };
    // Returns 0 because PlayAnimation stops at the first other status.
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t,
                std::intptr_t) override {
        hints.push_back({hint, a, b});
        return 0;
    }
    // Drops the values, so that a test can compare the order and number of hints in one
    // expectation.
    std::vector<long> Hints() const {
        std::vector<long> numbers;
        for (const sHint& h : hints) {
            numbers.push_back(h.hint);
        }
        return numbers;
    }
    std::vector<sHint> hints;
};

// Derives from both bases because the document finds its main view as an MMainView and then casts
// it to CTalmoView before sending a refresh. With one base missing, PlayAnimation would return
// without playing.
class CCommandMainView : public CCommandHints, public MMainView {
  public:
    void ReleaseRendering() override {}
    void ResetInteraction() override { ++resets; }
    int resets = 0;
};

// Preferences of the document's choosing.
class CCommandPreferences : public CModevaDoc::MPreferences {
  public:
    // The two divisors lead to different level biases, -2 for 16 and 0 for 1, so a mix-up of quick
    // and final extraction shows.
    std::uint32_t QuickTextureReduction() const override { return 16; }
    std::uint32_t FinalTextureReduction() const override { return 1; }
    bool SharedTextures() const override { return true; }
    long SetSoloMode(bool on, bool) override {
        soloCalls.push_back(on);
        return 0;
    }
    std::vector<bool> soloCalls;
};

// Answers 0 for the probe itself and reports read-only through the flag, so it reaches the refusal
// with its message and not the path of a failed probe.
long PhotographOnReadOnlyVolume(const CFileSp&, unsigned char& readOnly) {
    readOnly = 1;
    return 0;
}

// Runs ImageMagick's convert through the shell, so that program must be installed and the
// arguments must need no quoting. A fatal failure here returns from this helper only; the calling
// test goes on.
void MakeImage(const std::string& arguments) {
    const std::string command = "convert " + arguments + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class EditCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        // Messages that the commands show arrive at this notifier, which lets the tests compare
        // texts without any window. It captures the fixture, so TearDown has to put the former
        // notifier back.
        previous_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { messages_.push_back(text); });
        // The streamers are static because a fixture is built for each test while they are
        // registered for the process. Later tests register the same two objects again.
        static const TJpegImageStreamer jpeg(90, false);
        static const TPNGImageStreamer png(false);
        RegisterImageStreamers(jpeg, png);
        CImLink::Initialize();
        // AddPhotograph moves the process's working folder, so the starting one is remembered here
        // and restored in TearDown.
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        doc_ = std::make_unique<CModevaDoc>();
        app_.SetCurrentDocument(doc_.get());
        doc_->AddPlaceholderPhotograph();
        // The view is attached last, so its list holds nothing from the placeholder's arrival.
        doc_->AddView(&view_);
    }
    void TearDown() override {
        // The view leaves the document, and the application lets go of it, before the document is
        // destroyed.
        doc_->RemoveView(&view_, 0);
        app_.SetCurrentDocument(nullptr);
        doc_.reset();
        CPlatform::SetErrorNotifier(std::move(previous_));
        CModevaDoc::SetReadOnlyProbe(nullptr);
        // The tests install local preference objects; the process-wide pointer must not carry one
        // of them into the next test.
        CModevaDoc::SetPreferences(nullptr);
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    // Loads the expected text from the same resource as the commands, so the tests depend on the
    // text numbers and not on the wording.
    std::string Shell(long index) {
        char text[1024];
        LoadIndexedString(app_.ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }
    std::string Path(const std::string& name) { return (dir_ / name).string(); }
    // AddPhotograph with the user choosing |path| in the open dialog.
    long AddChosen(const std::string& path) {
        // The scripted dialog is local and covers this one call. Messages and hints are cleared
        // just before it, so what they hold afterwards comes from this photograph alone.
        CScriptedFileDialogs dialogs;
        dialogs.ExpectChoice(path);
        messages_.clear();
        view_.hints.clear();
        return doc_->AddPhotograph();
    }
    // The scene owns the box; the returned pointer is for selecting it and is valid while the box
    // stays in the scene.
    TPrimitive* AddBox(const char* name) {
        auto box = std::make_unique<TCubePrimitive>(TRefString(name));
        TPrimitive* added = box.get();
        EXPECT_TRUE(doc_->Scene().AddPrimitive(std::move(box)));
        return added;
    }

    CHeadlessShell app_;
    std::unique_ptr<CModevaDoc> doc_;
    CCommandHints view_;
    testutil::ScratchDir dir_;
    std::vector<std::string> messages_;
    CPlatform::ErrorNotifier previous_;
    std::string cwd_;
};

// ---- photographs -------------------------------------------------------------

TEST_F(EditCommandsTest, TheFirstPhotographReplacesThePlaceholderAndGivesTheFolder) {
    // The picture is made first, but the dialog is cancelled once before it is chosen: a cancel
    // has to return 0 and leave the placeholder alone.
    MakeImage("-size 40x30 xc:blue " + Path("front.jpg"));
    {
        CScriptedFileDialogs dialogs;
        dialogs.ExpectCancel();
        EXPECT_EQ(doc_->AddPhotograph(), 0);
    }
    EXPECT_EQ(doc_->Scene().ImageCount(), 1u);
    EXPECT_EQ(doc_->PlaceholderOnly(), 1);

    // Adding a photograph goes back to edit mode.
    doc_->SetSceneMode(kNavigationMode, false, true);
    // Makes sure that the later return to edit mode is a real change and not the starting state.
    ASSERT_TRUE(doc_->InNavigationMode());
    ASSERT_EQ(AddChosen(Path("front.jpg")), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(doc_->InNavigationMode());
    ASSERT_EQ(doc_->Scene().ImageCount(), 1u);
    TWorldImage* photo = doc_->Scene().GetImage(0);
    EXPECT_STREQ(photo->GetNameRef().CharPointer(), "front.jpg");
    EXPECT_EQ(doc_->Scene().GetCurrentImage(), photo);
    EXPECT_EQ(doc_->PlaceholderOnly(), 0);
    EXPECT_EQ(doc_->HasPhotographFolder(), 1);
    // The document has not been saved to a file, so its own folder is still empty although the
    // photographs' folder is already known.
    EXPECT_EQ(std::string(doc_->DocumentFolder().CharPointer()).empty(), true);
    // The working folder must now be the photograph's folder, because AddPhotograph passes it to
    // the shell host.
    EXPECT_EQ(fs::current_path(), dir_.path());
    ASSERT_FALSE(view_.hints.empty());
    // Looks at the last hint alone, since leaving navigation mode may have sent others before it.
    const CCommandHints::sHint& added = view_.hints.back();
    EXPECT_EQ(added.hint, kHintPhotoAdded);
    EXPECT_EQ(added.a, -1);
    // The hint carries the address of the image's name. Reading it is valid here because the
    // photograph is still in the scene.
    EXPECT_STREQ(reinterpret_cast<const TRefString*>(added.b)->CharPointer(),
                 "front.jpg");
    EXPECT_TRUE(doc_->CurrentPhotographOpens());
    EXPECT_TRUE(doc_->Scene().CanUndo());
}

TEST_F(EditCommandsTest, PhotographsThatCannotJoinAreRefusedWithTheirMessage) {
    fs::create_directories(dir_ / "other");
    MakeImage("-size 40x30 xc:blue " + Path("front.jpg"));
    MakeImage("-size 40x30 xc:green " + Path("other/side.jpg"));
    MakeImage("-size 40x30 xc:red " + Path("side.gif"));
    // These two pictures stand on either side of the pixel limit: 5,000,000 pixels and, with one
    // more row, 5,002,500.
    MakeImage("-size 2500x2000 xc:white " + Path("large.png"));
    MakeImage("-size 2500x2001 xc:white " + Path("larger.png"));
    MakeImage("-size 40x30 xc:red " + Path("whole.png"));
    testutil::WriteFileBytes(dir_ / "notes.txt", "a text, not a picture\n");
    testutil::WriteFileBytes(dir_ / "notes.jpg", "a text, not a picture\n");
    testutil::WriteFileBytes(dir_ / "empty.png", "");
    // The first 20 bytes of a PNG: the signature and half a header.
    testutil::WriteFileBytes(dir_ / "cut.png",
                             testutil::ReadFileBytes(dir_ / "whole.png").substr(0, 20));
    // The first photograph settles the folder, and the cases below are judged against it; without
    // it, other/side.jpg would itself be accepted as the first.
    ASSERT_EQ(AddChosen(Path("front.jpg")), 0);

    const std::string folderText = Shell(35);
    ASSERT_NE(folderText.find("%s"), std::string::npos);
    // Puts the expected folder in the place of the "%s" by hand. The folder is expected with a
    // slash at its end, which dir_.path() does not add.
    const std::string otherFolder = folderText.substr(0, folderText.find("%s")) +
                                    dir_.path().string() + "/" +
                                    folderText.substr(folderText.find("%s") + 2);
    struct sCase {
        const char* name;
        std::string message;
    };
    // Each file fails at a different step or in a different way. The other side.jpg has a new
    // name, so it passes the duplicate test and reaches the folder test. The GIF is a real
    // picture, but only JPEG and PNG streamers are registered. The cut PNG ends right after the
    // width field, so no height can be read.
    const sCase cases[] = {
        {"front.jpg", Shell(34)}, {"other/side.jpg", otherFolder},
        {"notes.txt", Shell(36)}, {"notes.jpg", Shell(36)},
        {"side.gif", Shell(36)},  {"cut.png", Shell(36)},
        {"empty.png", Shell(36)}, {"larger.png", Shell(45)},
    };
    // A refusal must leave the number of images unchanged and send no hint, so the cases do not
    // influence one another. Comparing the whole message list also catches a second message.
    for (const sCase& c : cases) {
        EXPECT_EQ(AddChosen(Path(c.name)), 1) << c.name;
        EXPECT_EQ(messages_, std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(doc_->Scene().ImageCount(), 1u) << c.name;
        EXPECT_TRUE(view_.hints.empty()) << c.name;
    }
    // Exactly 5,000,000 pixels are accepted.
    EXPECT_EQ(AddChosen(Path("large.png")), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(doc_->Scene().ImageCount(), 2u);
    EXPECT_STREQ(doc_->Scene().GetCurrentImage()->GetNameRef().CharPointer(),
                 "large.png");
}

TEST_F(EditCommandsTest, APhotographOnAPhotographOnReadOnlyVolumeIsRefused) {
    MakeImage("-size 40x30 xc:blue " + Path("front.jpg"));
    // The probe is asked before the scene or the folder is changed, so after the refusal the
    // placeholder is still alone and no folder has been adopted.
    CModevaDoc::SetReadOnlyProbe(&PhotographOnReadOnlyVolume);
    EXPECT_EQ(AddChosen(Path("front.jpg")), 1);
    EXPECT_EQ(messages_, std::vector<std::string>{Shell(46)});
    EXPECT_EQ(doc_->PlaceholderOnly(), 1);
    EXPECT_EQ(doc_->HasPhotographFolder(), 0);
}

TEST_F(EditCommandsTest, DeletingTheCurrentPhotographNeedsAnother) {
    MakeImage("-size 40x30 xc:blue " + Path("front.jpg"));
    MakeImage("-size 40x30 xc:green " + Path("side.jpg"));
    ASSERT_EQ(AddChosen(Path("front.jpg")), 0);
    view_.hints.clear();
    // With a single image the command returns success, and the empty hint list shows that nothing
    // was done.
    EXPECT_EQ(doc_->DeleteCurrentPhotograph(), 0);
    EXPECT_TRUE(view_.hints.empty());
    // The second photograph becomes the current one when it is added, so it is the one deleted
    // next, and front.jpg has to take over as current.
    ASSERT_EQ(AddChosen(Path("side.jpg")), 0);
    view_.hints.clear();
    EXPECT_EQ(doc_->DeleteCurrentPhotograph(), 0);
    ASSERT_EQ(doc_->Scene().ImageCount(), 1u);
    EXPECT_STREQ(doc_->Scene().GetCurrentImage()->GetNameRef().CharPointer(),
                 "front.jpg");
    EXPECT_EQ(view_.Hints(), std::vector<long>{kHintPhotoDeleted});
}

TEST_F(EditCommandsTest, ChoosingAPhotographPutsTheWorldCameraOnItsCamera) {
    // Goes straight into the scene without AddPhotograph, so no file is needed; the last
    // expectation of the test relies on that absence.
    auto image = std::make_unique<TWorldImage>(TRefString("far.jpg"));
    TWorldImage* far = image.get();
    ASSERT_TRUE(doc_->Scene().AddImage(std::move(image)));
    far->GetCamera().SetEye(TVector3D(7, -3, 2));
    far->GetCamera().SetFocalLength(31);
    view_.hints.clear();
    EXPECT_EQ(doc_->SetCurrentPhotograph(far), 0);
    EXPECT_EQ(doc_->Scene().GetCurrentImage(), far);
    TWorldCamera& world = doc_->Scene().GetWorldCamera();
    // An exact zero is asked for because the camera's values are handed over and not computed.
    EXPECT_EQ((world.GetEye() - TVector3D(7, -3, 2)).Length(), 0.0);
    EXPECT_EQ(world.GetFocalLength(), 31.0);
    ASSERT_EQ(view_.hints.size(), 1u);
    EXPECT_EQ(view_.hints[0].hint, kHintPhotoCurrent);
    // The address itself is compared, so the hint must point to this image's name and not to an
    // equal one.
    EXPECT_EQ(view_.hints[0].a, reinterpret_cast<std::intptr_t>(&far->GetNameRef()));
    // The world camera wanders off; viewing from the photograph brings it
    // back.
    world.SetEye(TVector3D(0, 0, 9));
    view_.hints.clear();
    EXPECT_EQ(doc_->ViewFromCurrentPhotograph(), 0);
    EXPECT_EQ((world.GetEye() - TVector3D(7, -3, 2)).Length(), 0.0);
    EXPECT_EQ(view_.Hints(), std::vector<long>{kHintGeometryChanged});
    // The file is not there: the photograph does not open.
    EXPECT_FALSE(doc_->CurrentPhotographOpens());
}

TEST_F(EditCommandsTest, TextureExtractionTakesItsSettingsFromThePreferences) {
    CCommandPreferences preferences;
    CModevaDoc::SetPreferences(&preferences);
    // The extraction settings are global, so they are copied here and put back at the end for the
    // tests that follow.
    const sTextureExtractionSettings saved = TextureExtractionSettings();
    struct sCase {
        bool final;
        std::int32_t bias;
    };
    // Quick extraction has divisor 16, with root 4 and two halvings, so bias -2; final extraction
    // has divisor 1, so bias 0.
    for (const sCase& c : {sCase{false, -2}, sCase{true, 0}}) {
        // Starts from the opposite value, so that true afterwards can only have come from the
        // preferences.
        SetUseSharedTextures(false);
        view_.hints.clear();
        EXPECT_EQ(doc_->ExtractTextures(c.final), 0);
        EXPECT_EQ(GetTextureFinalQuality(), c.final);
        EXPECT_EQ(GetTextureLevelBias(), c.bias) << c.final;
        EXPECT_TRUE(GetUseSharedTextures());
        ASSERT_FALSE(view_.hints.empty());
        EXPECT_EQ(view_.hints.back().hint, kHintTexturesExtracted);
    }
    TextureExtractionSettings() = saved;
}

// ---- primitives ----------------------------------------------------------------

TEST_F(EditCommandsTest, EveryKindOfTheTableIsCreatedPlainAndStacked) {
    struct sKind {
        int kind;
        std::int32_t extra;
    };
    std::vector<sKind> kinds;
    for (int kind = 1; kind <= 20; ++kind) {
        // Kinds 13 and 16 are given a count, 4 and 3; the other kinds get 0 as their extra value.
        kinds.push_back({kind, kind == 13 ? 4 : kind == 16 ? 3 : 0});
    }
    // Kind 16 is tried again with two character codes as the extra value. They are positive
    // numbers, so CreatePrimitive passes them on unchanged.
    kinds.push_back({16, 'c'});
    kinds.push_back({16, 'b'});
    for (const sKind& k : kinds) {
        for (bool stacked : {false, true}) {
            // Each combination starts with a fresh document, so counts and selection do not build
            // up. The view is taken off and the current document cleared first, because the
            // assignment below destroys the old document.
            doc_->RemoveView(&view_, 0);
            app_.SetCurrentDocument(nullptr);
            doc_ = std::make_unique<CModevaDoc>();
            app_.SetCurrentDocument(doc_.get());
            doc_->AddPlaceholderPhotograph();
            doc_->AddView(&view_);
            // Stacking needs a selected primitive. The plain rounds have one too, which shows that
            // a selection does not get in their way.
            TPrimitive* base = AddBox("Base");
            doc_->Scene().SetSelectedPrimitive(base);
            messages_.clear();
            view_.hints.clear();
            const std::uint32_t before = doc_->Scene().PrimitiveCount();
            const long status =
                doc_->CreatePrimitive(k.kind, stacked, false, false, k.extra);
            const std::string where =
                std::to_string(k.kind) + (stacked ? " stacked" : " plain");
            // Kinds 19 and 20 cannot be stacked. They answer 0 like a success, so the message, the
            // unchanged count and the missing hint are what tell the refusal apart.
            if (stacked && (k.kind == 19 || k.kind == 20)) {
                EXPECT_EQ(status, 0) << where;
                EXPECT_EQ(messages_,
                          std::vector<std::string>{Shell(k.kind == 19 ? 38 : 39)})
                    << where;
                EXPECT_EQ(doc_->Scene().PrimitiveCount(), before) << where;
                EXPECT_TRUE(view_.hints.empty()) << where;
                continue;
            }
            EXPECT_EQ(status, 0) << where;
            EXPECT_TRUE(messages_.empty()) << where;
            // Asks only for growth, so a kind is free to create more than one primitive.
            EXPECT_GT(doc_->Scene().PrimitiveCount(), before) << where;
            ASSERT_FALSE(view_.hints.empty()) << where;
            EXPECT_EQ(view_.hints.back().hint, kHintPrimitiveCreated) << where;
            if (stacked) {
                // IsStacked asks about the selection, and the base was a plain box, so this also
                // requires the new primitive to have become the selected one.
                EXPECT_TRUE(doc_->IsStacked()) << where;
            }
        }
    }
}

TEST_F(EditCommandsTest, UnknownKindsAndStackingWithoutSelectionCreateNothing) {
    // 0 and 21 lie just outside the valid range at either end. The kind is tested first, so the
    // message about it is the only one shown.
    for (int kind : {0, 21, -1}) {
        messages_.clear();
        EXPECT_EQ(doc_->CreatePrimitive(kind, false, false, false, 0), 0) << kind;
        EXPECT_EQ(messages_, std::vector<std::string>{"$$$ Unknown primitive"}) << kind;
    }
    // Kind 19 cannot be stacked at all, yet without a selection it must give the message about the
    // selection, because that test comes first.
    for (int kind : {2, 19}) {
        messages_.clear();
        EXPECT_EQ(doc_->CreatePrimitive(kind, true, false, false, 0), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{Shell(37)});
    }
    // A count the scene refuses: answered 1, no hint.
    view_.hints.clear();
    // The negative count is turned into one above the allowed maximum, and the scene's refusal
    // comes back as 1, unlike the refusals above, which answer 0.
    EXPECT_EQ(doc_->CreatePrimitive(16, false, false, false, -3), 1);
    EXPECT_EQ(doc_->Scene().PrimitiveCount(), 0u);
    EXPECT_TRUE(view_.hints.empty());
    EXPECT_EQ(doc_->RequireSelection(), 1);
}

TEST_F(EditCommandsTest, SelectionCommandsRefuseWhatTheirQueryRefuses) {
    using Command = long (CModevaDoc::*)();
    // These commands have the same signature, so one loop covers them. Nothing is selected, so
    // their queries say no, and each must answer 1 without telling the views.
    const Command commands[] = {&CModevaDoc::UnfixY,
                                &CModevaDoc::UnfixP,
                                &CModevaDoc::UnfixO,
                                &CModevaDoc::Rotate90,
                                &CModevaDoc::Unstack,
                                &CModevaDoc::DeletePins,
                                &CModevaDoc::DeletePinsInPhotograph};
    for (Command command : commands) {
        view_.hints.clear();
        EXPECT_EQ((doc_.get()->*command)(), 1);
        EXPECT_TRUE(view_.hints.empty());
    }
    // A box stacked on another comes off it.
    doc_->Scene().SetSelectedPrimitive(AddBox("Base"));
    // The stacked box becomes the selection, so the commands below act on it and no longer on the
    // base.
    ASSERT_EQ(doc_->CreatePrimitive(2, true, false, false, 0), 0);
    ASSERT_TRUE(doc_->IsStacked());
    view_.hints.clear();
    EXPECT_EQ(doc_->Unstack(), 0);
    EXPECT_FALSE(doc_->IsStacked());
    ASSERT_FALSE(view_.hints.empty());
    EXPECT_EQ(view_.hints.back().hint, kHintParametersChanged);
    // Unpinned, it turns by a quarter.
    ASSERT_TRUE(doc_->CanRotate90());
    view_.hints.clear();
    EXPECT_EQ(doc_->Rotate90(), 0);
    ASSERT_FALSE(view_.hints.empty());
    EXPECT_EQ(view_.hints.back().hint, kHintParametersChanged);
    EXPECT_EQ(doc_->CloneSelection(false), 0);
    // The base, the stacked box and its clone.
    EXPECT_EQ(doc_->Scene().PrimitiveCount(), 3u);
}

TEST_F(EditCommandsTest, DeletingTheSelectionEndsSoloMode) {
    CCommandPreferences preferences;
    CModevaDoc::SetPreferences(&preferences);
    // Without a selection the command returns before it reaches the preferences, so solo mode is
    // left alone.
    EXPECT_EQ(doc_->DeleteSelection(), 0);
    EXPECT_TRUE(preferences.soloCalls.empty());
    doc_->Scene().SetSelectedPrimitive(AddBox("Box"));
    ASSERT_TRUE(doc_->HasSelection());
    EXPECT_EQ(doc_->DeleteSelection(), 0);
    EXPECT_EQ(doc_->Scene().PrimitiveCount(), 0u);
    EXPECT_FALSE(doc_->HasSelection());
    // One call, with false: solo mode is switched off exactly once.
    EXPECT_EQ(preferences.soloCalls, std::vector<bool>{false});
    EXPECT_EQ(view_.Hints(), std::vector<long>{kHintPrimitiveDeleted});
}

// ---- textures ------------------------------------------------------------------

TEST(TextureLevelBiasTest, DivisorsGiveTheirLevels) {
    struct sCase {
        std::uint32_t divisor;
        std::int32_t bias;
    };
    // The square root and the logarithm both round down: 2 has root 1 and gives 0, and 4095 has
    // root 63, five halvings and so the same -5 as 1024. The largest ordinary divisor has root
    // 65535 and gives -15, while the value one above it is the marker for -20.
    const sCase cases[] = {{0, 0},
                           {1, 0},
                           {2, 0},
                           {4, -1},
                           {8, -1},
                           {16, -2},
                           {64, -3},
                           {256, -4},
                           {1024, -5},
                           {4095, -5},
                           {0xFFFFFFFFu, -20},
                           {0xFFFFFFFEu, -15}};
    for (const sCase& c : cases) {
        EXPECT_EQ(CModevaDoc::TextureLevelBias(c.divisor), c.bias) << c.divisor;
    }
}

// ---- key frames ----------------------------------------------------------------

TEST_F(EditCommandsTest, KeyframesGoWhereAskedAndTellTheirIndex) {
    TWorldCamera& world = doc_->Scene().GetWorldCamera();
    // Three key frames with focal lengths 10, 11 and 12 form the starting state for the cases
    // below.
    for (int i = 0; i < 3; ++i) {
        world.SetFocalLength(10 + i);
        ASSERT_EQ(doc_->AddKeyframe(-1), 0);
    }
    view_.hints.clear();
    // a is the index that the hint should report and focalAt the index where the new key frame
    // should be found; the latter is cast back to an integer for the look-up.
    struct sCase {
        std::int32_t position;
        std::intptr_t a;
        double focalAt;
    };
    // With three key frames, -1 and 3 both append at index 3, and 1 inserts before the second key
    // frame.
    const sCase cases[] = {{-1, 3, 3}, {3, 3, 3}, {1, 1, 1}};
    // Starts well above 12 and grows with each case, so the focal length shows which key frame was
    // found.
    double focal = 50;
    for (const sCase& c : cases) {
        world.SetFocalLength(focal);
        const std::int32_t before = doc_->Scene().GetKeyframes().KeyframeCount();
        view_.hints.clear();
        ASSERT_EQ(doc_->AddKeyframe(c.position), 0);
        ASSERT_EQ(view_.hints.size(), 1u);
        EXPECT_EQ(view_.hints[0].hint, kHintKeyframeAdded);
        EXPECT_EQ(view_.hints[0].a, c.a) << c.position;
        // The hint passes the address of the scene's world camera itself, not that of the stored
        // key frame.
        EXPECT_EQ(view_.hints[0].b, reinterpret_cast<std::intptr_t>(&world));
        EXPECT_EQ(doc_->Scene().GetKeyframes().KeyframeCount(), before + 1);
        EXPECT_DOUBLE_EQ(doc_->Scene()
                             .GetKeyframes()
                             .GetKeyframe(std::int32_t(c.focalAt))
                             ->GetFocalLength(),
                         focal)
            << c.position;
        focal += 1;
        // Each re-run starts from three key frames.
        doc_->Scene().GetKeyframes().RemoveKeyframe(std::int32_t(c.focalAt));
    }
    EXPECT_TRUE(doc_->CanPlayAnimation());

    const std::int32_t count = doc_->Scene().GetKeyframes().KeyframeCount();
    view_.hints.clear();
    // One past the end, far past it and negative: each is ignored with status 0 and no hint.
    for (std::int32_t index : {count, count + 5, -1}) {
        EXPECT_EQ(doc_->RemoveKeyframe(index), 0);
    }
    EXPECT_TRUE(view_.hints.empty());
    EXPECT_EQ(doc_->Scene().GetKeyframes().KeyframeCount(), count);
    EXPECT_EQ(doc_->RemoveLastKeyframe(), 0);
    ASSERT_EQ(view_.hints.size(), 1u);
    EXPECT_EQ(view_.hints[0].hint, kHintKeyframeRemoved);
    // The last index is taken from the count before the removal.
    EXPECT_EQ(view_.hints[0].a, count - 1);
    EXPECT_EQ(doc_->ClearKeyframes(), 0);
    EXPECT_FALSE(doc_->HasKeyframes());
    // On an empty list this returns 0 and sends nothing, so the list compared next holds just the
    // two earlier hints.
    EXPECT_EQ(doc_->RemoveLastKeyframe(), 0);
    EXPECT_EQ(view_.Hints(),
              (std::vector<long>{kHintKeyframeRemoved, kHintKeyframesCleared}));
}

TEST_F(EditCommandsTest, PlaybackNeedsTheMainViewAndShowsEveryFrame) {
    TWorldCamera& world = doc_->Scene().GetWorldCamera();
    // Two key frames with different focal lengths, so the camera's movement can be read from one
    // number.
    for (double f : {20.0, 40.0}) {
        world.SetFocalLength(f);
        ASSERT_EQ(doc_->AddKeyframe(-1), 0);
    }
    ASSERT_TRUE(doc_->Scene().GetKeyframes().SetDuration(1));
    // A value that neither key frame has: if it is still there afterwards, playback did not touch
    // the camera.
    world.SetFocalLength(99);
    view_.hints.clear();
    EXPECT_EQ(doc_->PlayAnimation(), 0);
    EXPECT_DOUBLE_EQ(world.GetFocalLength(), 99);
    // The fixture's view is attached but is not a main view, so it gets no refresh and nothing is
    // played.
    EXPECT_TRUE(view_.hints.empty());

    CCommandMainView main;
    // The document holds a pointer to this local view, so it is taken off again before the test
    // ends.
    doc_->AddView(&main);
    EXPECT_EQ(doc_->PlayAnimation(), 0);
    const std::int32_t frames = doc_->Scene().GetKeyframes().FrameCount();
    // More than two frames means that there are poses between the two key frames to show.
    ASSERT_GT(frames, 2);
    // Every frame but the last, which Step poses and ends on.
    const std::vector<long> seen = main.Hints();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kHintRefresh), frames - 1);
    // The last pose is set although it brings no refresh, so the camera ends on the second key
    // frame.
    EXPECT_NEAR(world.GetFocalLength(), 40.0, 1e-6);
    doc_->RemoveView(&main, 0);
}

}  // namespace
