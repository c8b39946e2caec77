// The camera palette built from the program's NavigationControls.dat, in a
// host canvas of the scripted back end, over a document whose scene holds a
// box and a photograph without pins (so that the document itself would not
// allow navigation mode).
#include "app/interaction/camerapalette.h"

#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "app/document/modevadoc.h"
#include "model/matrix3d.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/vantrel_test.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/txelement.h"

namespace palettetest {

class TPaletteAppl : public CVtAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    // Whether the pointer was hidden at some point.
    void PointerHeart(unsigned char force) override {
        sawHidden = sawHidden || PointerHidden();
        CVtAppl::PointerHeart(force);
    }
    CShellDocument* document = nullptr;
    bool sawHidden = false;
};

class CameraPaletteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        appl.document = &doc;
        env = std::make_unique<CResourceEnv>(
            CFileSp(MODEVA_DATA_DIR "/velmos/data/NavigationControls.dat"));
        ASSERT_TRUE(env->IsValid());
        ASSERT_EQ(CCameraPalette::Create(palette, *env, "$body"), 0);
        // From its place on the desktop to the canvas's origin.
        ASSERT_EQ(palette->SetLocation(
                      palette->Location().Offset(-palette->Location().TopLeft()), 0),
                  0);
        ASSERT_EQ(
            appl.Root().AddDescendent(palette, 0x3FFFFFFF, 0, nullptr, CExSysCreation()),
            0);
        CExObject parms{CExObjCreate()};
        ASSERT_EQ(palette->FinishCreate(parms), 0);
        ASSERT_EQ(doc.AddView(palette), 0);

        TWorldScene& scene = doc.Scene();
        auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
        const double values[] = {0, 0, 0, 0, 0, 0, 4, 4, 3};
        for (std::uint32_t i = 0; i < 9; ++i)
            box->GetStateObject()->SetValue(i, values[i]);
        ASSERT_TRUE(scene.AddPrimitive(std::move(box)));
        auto photo = std::make_unique<TWorldImage>(TRefString("front.jpg"));
        TWorldImage* raw = photo.get();
        ASSERT_TRUE(scene.AddImage(std::move(photo)));
        scene.SetCurrentImage(raw);
        TWorldCamera& camera = scene.GetWorldCamera();
        camera.SetScreenFromBox(TBox2D(0, 0, 320, 240));
        const TVector3D eye(2, -20, 12);
        camera.SetEye(eye);
        camera.SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0, 0, 1)));
        camera.SetFocalLength(35);
        scene.SetEditLocked(kEditMode);
        appl.script->Advance(1000);
    }
    void TearDown() override {
        if (palette != nullptr) {
            ASSERT_EQ(doc.RemoveView(palette, 0), 0);
            appl.Root().DestroyDescendent(palette, 1, 0);
        }
        EXPECT_EQ(CCameraPalette::Live(), nullptr);
        appl.document = nullptr;
    }
    TWorldCamera& Camera() { return doc.Scene().GetWorldCamera(); }
    // A press at |from|, |moves| moves by |step| each (every move measured
    // from the press point, where the palette puts the pointer back) and the
    // release, run through the main loop.
    void DragBy(C2iVector from, C2iVector step, int moves) {
        std::uint32_t t = appl.script->Now() + 10;
        appl.Press(t, int(from.x), int(from.y));
        for (int i = 0; i < moves; ++i) {
            t += 20;
            appl.script->Move(t, int(from.x + step.x), int(from.y + step.y));
        }
        appl.Release(t + 20, int(from.x + step.x * (moves > 0 ? 1 : 0)),
                     int(from.y + step.y * (moves > 0 ? 1 : 0)));
        appl.RunScript(t + 40);
    }
    // The palette's controls, in desktop points (the palette stands at the
    // canvas's origin).
    static constexpr C2iVector kTrackball{48, 132};
    static constexpr C2iVector kFieldOfView{108, 104};
    static constexpr C2iVector kBanking{108, 136};
    static constexpr C2iVector kEditButton{30, 189};

    // The resources outlive the elements made from them.
    std::unique_ptr<CResourceEnv> env;
    TPaletteAppl appl;
    CModevaDoc doc;
    CCameraPalette* palette = nullptr;
};

TEST_F(CameraPaletteTest, TheResourceHoldsEveryPartAndTheDefaultPlace) {
    EXPECT_EQ(CCameraPalette::Live(), palette);
    EXPECT_EQ(palette->Location().Width(), kCameraPaletteDefaultRect.Width());
    EXPECT_EQ(palette->Location().Height(), kCameraPaletteDefaultRect.Height());
    ASSERT_NE(palette->EditTitle(), nullptr);
    ASSERT_NE(palette->ViewTitle(), nullptr);
    EXPECT_EQ(palette->EditTitle()->TxStyle(), palette->WhiteStyle());
    EXPECT_EQ(palette->ViewTitle()->TxStyle(), palette->BlackStyle());
    CIxText popup(*env, "$camera popup", -1);
    EXPECT_TRUE(popup.IsValid());
    EXPECT_GT(popup.entries_, 0u);
}

TEST_F(CameraPaletteTest, AMissingPartFailsTheFinish) {
    // One palette lives at a time: the fixture's goes first.
    ASSERT_EQ(doc.RemoveView(palette, 0), 0);
    appl.Root().DestroyDescendent(palette, 1, 0);
    palette = nullptr;
    EXPECT_EQ(CCameraPalette::Live(), nullptr);
    auto bare = Env({Record("elem", 1, "$body", VtElemRecord("$body", {0, 0, 20, 20}))});
    CCameraPalette* other = nullptr;
    ASSERT_EQ(CCameraPalette::Create(other, *bare, "$body"), 0);
    EXPECT_EQ(CCameraPalette::Live(), other);
    CExObject parms{CExObjCreate()};
    EXPECT_EQ(other->FinishCreate(parms), 14);
    delete other;
    EXPECT_EQ(CCameraPalette::Live(), nullptr);
    EXPECT_NE(CCameraPalette::Create(other, *env, "$no such body"), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(CCameraPalette::Live(), nullptr);
}

// The pads overlap: "$yz pan" wins over "$xy pan", which wins over "$xz
// pan", and only opaque pixels count.
TEST_F(CameraPaletteTest, PanModeByOpaquePadInOrder) {
    struct sCase {
        C2iVector at;
        int mode;
    } cases[] = {
        {{15, 36}, 1},   // yz alone
        {{56, 36}, 1},   // yz over xy
        {{36, 60}, 1},   // yz over xz
        {{95, 36}, 0},   // xy alone
        {{70, 56}, 0},   // xy over xz
        {{56, 84}, 3},   // xz alone
        {{10, 86}, -1},  // the xz pad's transparent corner
        {{120, 60}, -1},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.at.x * 1000 + c.at.y);
        EXPECT_EQ(palette->PanModeAt(c.at), c.mode);
    }
}

// A pan drag moves the eye in the plane of the pad under the press: the xz
// pad forwards and sideways, the yz pad up and forwards; a press on no
// opaque pixel moves nothing.
TEST_F(CameraPaletteTest, PanDragsMoveTheEyeByThePadUnderThePress) {
    struct sCase {
        C2iVector at, step;
        bool moves;
        bool keepsHeight;
    } cases[] = {
        {{56, 84}, {0, 10}, true, false},
        {{56, 84}, {10, 0}, true, true},
        {{15, 36}, {10, 0}, true, false},
        {{10, 86}, {10, 10}, false, true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.at.x * 1000 + c.at.y);
        const TVector3D eye(2, -20, 12);
        Camera().SetEye(eye);
        Camera().SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0, 0, 1)));
        DragBy(c.at, c.step, 2);
        const TVector3D moved = Camera().GetEye() - eye;
        EXPECT_EQ(moved.Length() > 1e-6, c.moves);
        if (c.moves) {
            EXPECT_EQ(std::fabs(moved.z) < 1e-9, c.keepsHeight);
        }
    }
}

// The trackball enters navigation mode even where the document refuses it
// to the view button and turns the model while the pointer is hidden and
// kept at the press point; a drag that comes back to its press point
// restores the camera it started from.
TEST_F(CameraPaletteTest, TrackballDragTurnsAndDraggingBackRestores) {
    ASSERT_FALSE(doc.CanSetSceneMode(kNavigationMode));
    const TVector3D eye = Camera().GetEye();
    DragBy(kTrackball, C2iVector(10, 4), 5);
    EXPECT_TRUE(doc.InNavigationMode());
    EXPECT_EQ(palette->AccumulatedPoint().x - palette->PressPoint().x, 60);
    EXPECT_EQ(palette->AccumulatedPoint().y - palette->PressPoint().y, 24);
    EXPECT_GT((Camera().GetEye() - eye).Length(), 0.5);
    EXPECT_TRUE(appl.sawHidden);
    EXPECT_FALSE(appl.PointerHidden());
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    EXPECT_EQ(C2iVector(x, y), kTrackball);
    EXPECT_EQ(palette->ViewTitle()->TxStyle(), palette->WhiteStyle());

    const TVector3D turned = Camera().GetEye();
    const TMatrix3D turnedRotation = Camera().GetRotation();
    const std::uint32_t t = appl.script->Now() + 10;
    appl.Press(t, int(kTrackball.x), int(kTrackball.y));
    appl.script->Move(t + 20, int(kTrackball.x + 30), int(kTrackball.y - 7));
    appl.script->Move(t + 40, int(kTrackball.x - 30), int(kTrackball.y + 7));
    appl.Release(t + 60, int(kTrackball.x), int(kTrackball.y));
    appl.RunScript(t + 80);
    EXPECT_NEAR((Camera().GetEye() - turned).Length(), 0.0, 1e-12);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(Camera().GetRotation()[r][c], turnedRotation[r][c], 1e-12);
        }
    }
}

TEST_F(CameraPaletteTest, OptionOnTheFieldOfViewButtonSetsSixtyDegreesAndIgnoresTheDrag) {
    appl.script->Key(appl.script->Now(), kVkMenu, 0, kModOption);
    DragBy(kFieldOfView, C2iVector(0, 25), 3);
    EXPECT_DOUBLE_EQ(Camera().GetFocalLength(), 25.0 / std::tan(std::numbers::pi / 3));
    appl.script->Script(VtEvent(eTalmoEvent::kKeyUp, appl.script->Now(), 0, 0, kVkMenu));
    DragBy(kFieldOfView, C2iVector(0, 25), 2);  // 50 pixels: 1.1^0.5
    EXPECT_NEAR(Camera().GetFocalLength(),
                25.0 / std::tan(std::numbers::pi / 3) * std::pow(1.1, double(0.5f)),
                1e-9);
}

TEST_F(CameraPaletteTest, OptionOnTheBankingButtonLevelsTheHorizon) {
    const TVector3D eye(3, -18, 9);
    Camera().SetEye(eye);
    Camera().SetAngles(
        CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0), TVector3D(0.4, 0.1, 1)));
    appl.script->Key(appl.script->Now(), kVkMenu, 0, kModOption);
    DragBy(kBanking, C2iVector(20, 0), 2);
    EXPECT_NEAR(Camera().GetRotation()[0][2], 0.0, 1e-6);
    EXPECT_TRUE(doc.InNavigationMode());
}

TEST_F(CameraPaletteTest, ModeButtonsAskTheDocumentAndTitlesFollowTheMode) {
    // Without pins the document keeps edit mode.
    DragBy(kEditButton, C2iVector(0, 0), 0);
    EXPECT_FALSE(doc.InNavigationMode());
    // Navigation mode through the document: the titles follow (hint 6).
    ASSERT_EQ(doc.SetSceneMode(kNavigationMode, true, true), 0);
    EXPECT_EQ(palette->ViewTitle()->TxStyle(), palette->WhiteStyle());
    EXPECT_EQ(palette->EditTitle()->TxStyle(), palette->BlackStyle());
    DragBy(kEditButton, C2iVector(0, 0), 0);
    EXPECT_FALSE(doc.InNavigationMode());
    EXPECT_EQ(palette->EditTitle()->TxStyle(), palette->WhiteStyle());
    EXPECT_EQ(palette->ViewTitle()->TxStyle(), palette->BlackStyle());
}

}  // namespace palettetest
