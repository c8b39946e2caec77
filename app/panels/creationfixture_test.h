// The creation panel's tests' fixture: an application on the scripted back
// end that is the shell host of a real document, with the program's
// resource file; the panel container "$panels" built from the built
// BottomPanels.dat under its root (the creation panel inside it made by the
// element registry), finished as the bottom panels finish it; and a
// recorder standing in for the document's CreatePrimitive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/numberdialog.h"
#include "app/document/modevadoc.h"
#include "app/panels/creationpanel.h"
#include "app/panels/primitiveselector.h"
#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/control.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/tipmanager.h"
#include "platform/vantrel/vantrel_test.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/elsystem.h"
#include "testutil/testutil.h"

namespace creationtest {

inline const char* const kBottomPanelsFile =
    MODEVA_DATA_DIR "/velmos/data/BottomPanels.dat";
inline const char* const kDialogsFile = MODEVA_DATA_DIR "/velmos/data/Dialogs.dat";
inline const char* const kProgramResources = MODEVA_DATA_DIR "/modeva.dat";

// What reached the document's CreatePrimitive: "kind stacked align
// concentric extra" per call.
inline std::vector<std::string>& Created() {
    static std::vector<std::string> calls;
    return calls;
}

inline long RecordCreate(CModevaDoc&, int kind, bool stacked, bool align, bool concentric,
                         std::int32_t extra) {
    Created().push_back(std::to_string(kind) + " " + std::to_string(stacked) + " " +
                        std::to_string(align) + " " + std::to_string(concentric) + " " +
                        std::to_string(extra));
    return 0;
}

// The scripted application as the document's shell host, on a canvas wide
// enough for the whole panel.
class CPanelHost : public CVtAppl, public MShellHost {
  public:
    CPanelHost() {
        const CImVector bk(0xFF808080u);
        canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 400, 1280}, nullptr, 1,
                                             CElCanvas::kStyleDefault, &bk, 0);
    }
    CShellDocument* CurrentDocument() const override { return document; }
    CShellDocument* document = nullptr;
};

class CreationFixture : public ::testing::Test {
  public:
    void SetUp() override {
        Created().clear();
        CCreationPanel::Initialize();
        CPrimitiveSelector::Initialize();
        host_.SetResourceEnv(new CResourceEnv(CFileSp(kProgramResources)));
        ASSERT_TRUE(host_.ResourceEnv()->IsValid()) << host_.ResourceEnv()->ErrorText();
        env_ = std::make_unique<CResourceEnv>(CFileSp(kBottomPanelsFile));
        ASSERT_TRUE(env_->IsValid()) << env_->ErrorText();
        ASSERT_EQ(CPanelContainer::CreateFromRes(panels_, *env_, "$panels"), 0);
        ASSERT_EQ(
            host_.Root().AddDescendent(panels_, 0x3FFFFFFF, 0, nullptr, CExSysCreation()),
            0);
        ASSERT_EQ(panels_->FindByPathName("$creation panel", panel_), 0);
        ASSERT_EQ(panel_, CCreationPanel::Instance());
        CExObject parms{CExObjCreate()};
        parms.SetUserData(CExObject::kUserData0,
                          reinterpret_cast<std::intptr_t>(env_.get()));
        parms.SetUserData(CExObject::kUserData1, reinterpret_cast<std::intptr_t>(&tips_));
        ASSERT_EQ(panel_->FinishCreate(parms), 0);
    }

    void TearDown() override {
        CCreationPanel::SetCreateProc(nullptr);
        if (panels_ != nullptr) {
            host_.Root().DestroyDescendent(panels_, 1, 0);
        }
        if (numberDialog_ != nullptr) {
            host_.Root().DestroyDescendent(numberDialog_, 1, 0);
        }
        host_.document = nullptr;
        document_.reset();
        CPrimitiveSelector::Terminate();
        CCreationPanel::Terminate();
    }

    // A new document, current in the host; its photograph is the
    // placeholder, which does not open.
    CModevaDoc& NewDocument() {
        host_.document = nullptr;
        document_ = std::make_unique<CModevaDoc>();
        host_.document = document_.get();
        return *document_;
    }

    // Gives the document a current photograph of the file photo.png, which
    // is written (so that it opens) unless |missing|.
    void MakePhotograph(bool missing = false) {
        TWorldImage* current = document_->AddPlaceholderPhotograph();
        ASSERT_NE(current, nullptr);
        ASSERT_TRUE(current->Rename(TRefString(PhotoPath().c_str())));
        if (!missing) {
            WritePhotoFile();
        }
    }
    std::string PhotoPath() const { return (scratch_ / "photo.png").string(); }
    void WritePhotoFile() {
        static TPNGImageStreamer png;
        static const bool registered = TStreamerFactory::RegisterStreamer(".png\0", &png);
        (void)registered;
        TPixels pixels(8, 6);
        ASSERT_TRUE(png.Write(TRefString(PhotoPath().c_str()), &pixels));
    }

    // The number dialog of the program's dialog file, live and placed.
    CGetNumberDialog& NumberDialog() {
        if (numberDialog_ == nullptr) {
            dialogsEnv_ = std::make_unique<CResourceEnv>(CFileSp(kDialogsFile));
            EXPECT_EQ(CGetNumberDialog::CreateFromRes(numberDialog_, dialogsEnv_.get(),
                                                      "$d8 body"),
                      0);
            numberDialog_->Hide(0);
            EXPECT_EQ(host_.Root().AddDescendent(numberDialog_, 0x3FFFFFFF, 0, nullptr,
                                                 CExSysCreation()),
                      0);
            EXPECT_EQ(numberDialog_->SetupOnce(), 0);
            numberDialog_->CenterOnScreen(0);
        }
        return *numberDialog_;
    }

    // The selector of tile |n| (from 0) of the strip.
    CPrimitiveSelector* Tile(unsigned long n) {
        CElement* child = nullptr;
        CElSystem* tiles = panel_->PrimitivesArea()->Descendency();
        if (tiles == nullptr || tiles->Element(n, child) != 0) {
            return nullptr;
        }
        return dynamic_cast<CPrimitiveSelector*>(child);
    }
    std::vector<CControl*> Icons() {
        std::vector<CControl*> icons;
        for (unsigned long n = 0; Tile(n) != nullptr; ++n) {
            icons.push_back(Tile(n)->IconControl());
        }
        return icons;
    }
    CControl* Floor() { return panel_->FloorSelector()->IconControl(); }

    // The middle of |element| on the desktop.
    static C2iVector Middle(CElement& element) {
        const CiRect r = element.LocalToTalmoDesktop(element.LocalLocation());
        return C2iVector(r.left + r.Width() / 2, r.top + r.Height() / 2);
    }
    // A click |ms| from now on tile |n| (the strip scrolled to show it),
    // with |mods| held.
    void ClickTile(std::uint32_t ms, unsigned long n, std::uint32_t mods = 0) {
        panel_->PrimitivesList()->ScrollTo(-long(n) * CCreationPanel::kTileStep, 0);
        const C2iVector at = Middle(*Tile(n)->IconControl());
        Click(ms, at, mods);
    }
    // The key of |mods| (one of Shift, Control, Alt) goes down 5 ms before
    // the press and up 5 ms after the release.
    void Click(std::uint32_t ms, const C2iVector& at, std::uint32_t mods = 0) {
        const int vkey = mods == kModShift     ? kVkShift
                         : mods == kModControl ? kVkControl
                         : mods == kModAlt     ? kVkMenu
                                               : 0;
        if (vkey != 0) {
            sTalmoEvent held = VtEvent(eTalmoEvent::kKeyDown, Now() + ms - 5, 0, 0, vkey);
            held.modifiers = mods;
            host_.script->Script(held);
        }
        host_.script->Script(VtEvent(eTalmoEvent::kButtonDown, Now() + ms, at.x, at.y));
        host_.script->Script(
            VtEvent(eTalmoEvent::kButtonUp, Now() + ms + 10, at.x, at.y));
        if (vkey != 0) {
            host_.script->Script(
                VtEvent(eTalmoEvent::kKeyUp, Now() + ms + 15, 0, 0, vkey));
        }
    }
    void Key(std::uint32_t ms, int vkey, std::uint32_t character = 0) {
        host_.script->Key(Now() + ms, vkey, character);
    }
    std::uint32_t Now() const { return host_.script->Now(); }
    // Runs the scripted events of the next |ms|.
    void Run(std::uint32_t ms) { host_.RunScript(Now() + ms); }

    CPanelHost host_;
    CTipManager tips_{nullptr};
    testutil::ScratchDir scratch_;
    std::unique_ptr<CResourceEnv> env_;
    std::unique_ptr<CResourceEnv> dialogsEnv_;
    std::unique_ptr<CModevaDoc> document_;
    CPanelContainer* panels_ = nullptr;
    CCreationPanel* panel_ = nullptr;
    CGetNumberDialog* numberDialog_ = nullptr;
};

}  // namespace creationtest
