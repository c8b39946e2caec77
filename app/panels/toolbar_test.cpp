// The tool bar over its built element file: the tip, the tool presses and
// the zoom tool's double press, presses without a document, the apply
// buttons, and the tools' states in both scene modes.
#include "app/panels/toolbar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/panels/panelfixture_test.h"
#include "app/panels/panelformat.h"
#include "platform/talmo/timer.h"

namespace paneltest {
namespace {

// Holds one tool bar in an application's element tree, observing one document. Time comes from the
// member now, so a test decides how far apart two presses are.
class ToolBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(env.IsValid()) << env.ErrorText();
        ASSERT_EQ(CToolBar::Create(bar, env, "$body"), 0);
        ASSERT_EQ(appl.Root().AddDescendent(bar, 16, 0, nullptr, CExSysCreation()), 0);
        CExObject parms{CExObjCreate()};
        // The buttons are bound before the bar starts to observe the document, so a hint never
        // meets a half-built bar.
        ASSERT_EQ(bar->FinishCreate(parms), 0);
        appl.document = &doc;
        ASSERT_EQ(doc.AddView(bar), 0);
    }
    void TearDown() override {
        // The bar stops observing before it is destroyed; otherwise the document would keep a
        // pointer to a dead view. The null instance afterwards shows that the destructor ran.
        doc.RemoveView(bar, 0);
        appl.document = nullptr;
        appl.Root().DestroyDescendent(bar, 1, 0);
        EXPECT_EQ(CToolBar::Instance(), nullptr);
    }
    // Presses tool |mode| through its bound procedure at |ticks|.
    long Press(int mode, std::uint32_t ticks = 0) {
        // Turns ticks into the clock's unit at 3 ticks to 50, rounded up. 100 ticks become 1667,
        // and 1667 * 3 / 50 gives 100 again, while 1666 would give 99.
        now = (ticks * 50 + 2) / 3;
        CControl* button = bar->ToolButton(mode);
        CElement* handled = nullptr;
        CPlatformData data;
        // Calls the procedure bound by FinishCreate rather than PressTool, so the binding and the
        // handled element are tested too.
        const long status = button->TButton()(button, handled, C2iVector(), data);
        EXPECT_EQ(handled, button);
        return status;
    }
    // The tip expected for a tool, built from the kept format and not from the bar's present tip.
    std::string Tip(int mode) const {
        return FormatText(bar->TipFormat(), bar->ToolButton(mode)->TipText());
    }

    CPanelAppl appl;
    std::uint32_t now = 0;
    // The clock reads now through this, so now is declared before it and outlives it.
    CTimerSourceScope clock{[this] { return now; }};
    CResourceEnv env{CFileSp(ElementFile("ToolBar.dat").c_str())};
    CModevaDoc doc;
    CToolBar* bar = nullptr;
    CCommandRecorder recorder;
};

TEST_F(ToolBarTest, TheButtonsCarryTheModesAndTheTipNamesTheCurrentTool) {
    EXPECT_EQ(CToolBar::Instance(), bar);
    for (int mode = 0; mode < CToolBar::kTools; ++mode) {
        ASSERT_NE(bar->ToolButton(mode), nullptr);
        // PressTool takes the mode from user data 0, so this checks that the element file agrees
        // with the order of names in the code.
        EXPECT_EQ(bar->ToolButton(mode)->UserData(CExObject::kUserData0), mode);
        EXPECT_NE(bar->ToolButton(mode)->TipText()[0], '\0');
    }
    EXPECT_STREQ(bar->TipFormat(), "Tool: %s");
    EXPECT_EQ(bar->TipText(), "Tool: " + std::string(bar->ToolButton(0)->TipText()));
    // Nothing has moved the bar since FinishCreate recorded the rectangle.
    EXPECT_EQ(bar->DefaultRect(), bar->Location());
    EXPECT_EQ(bar->QuickApply()->UserData(CExObject::kUserData0), 1);
    EXPECT_EQ(bar->QualityApply()->UserData(CExObject::kUserData0), 2);
}

TEST_F(ToolBarTest, APressChoosesTheToolAndItsTip) {
    EXPECT_EQ(Press(kToolPan), 0);
    EXPECT_EQ(bar->CurrentTool(), kToolPan);
    EXPECT_EQ(doc.GetInteractionMode(), kToolPan);
    EXPECT_EQ(bar->TipText(), Tip(kToolPan));
}

// Only the application's document pointer is cleared; doc itself lives on, so the test can check
// that its mode stayed at select.
TEST_F(ToolBarTest, WithoutADocumentAPressChangesTheToolAndTipAndAnswersOne) {
    appl.document = nullptr;
    EXPECT_EQ(Press(kToolGlue), 1);
    EXPECT_EQ(bar->CurrentTool(), kToolGlue);
    EXPECT_EQ(bar->TipText(), Tip(kToolGlue));
    EXPECT_EQ(doc.GetInteractionMode(), kToolSelect);
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(ToolBarTest, ZoomPressesWithinTwentyTicksViewFromThePhotograph) {
    // Every zoom press counts from the one before: 100, 119, 138 make two
    // views; 158 is 20 ticks after 138 and makes none.
    for (const std::uint32_t ticks : {100u, 119u, 138u, 158u}) {
        EXPECT_EQ(Press(kToolZoom, ticks), 0);
        // Holds only if the tick count survives the conversion in Press unchanged.
        EXPECT_EQ(bar->LastZoomPress(), ticks);
    }
    EXPECT_EQ(recorder.Calls(),
              (std::vector<std::string>{"view from photograph", "view from photograph"}));
    // Another tool between does not reset the count.
    Press(kToolPan, 170);
    Press(kToolZoom, 175);
    EXPECT_EQ(recorder.Calls().size(), 3u);
}

TEST_F(ToolBarTest, TheFilledTipIsCutTo255BytesOnACharacterBoundary) {
    std::string tip;
    while (tip.size() < 300) {
        tip += "\xC3\xA9";  // two bytes a character
    }
    // The bar's tip changes only with the press that follows, which fills the format anew.
    bar->ToolButton(kToolPan)->SetTipText(tip.c_str());
    Press(kToolPan);
    const std::string shown = bar->TipText();
    // "Tool: " takes 6 bytes, leaving 249 of the 255. That is room for 124 whole characters of two
    // bytes, 248 in all, and 6 + 248 is 254.
    EXPECT_EQ(shown.size(), 254u) << "255 would cut a character in two";
    EXPECT_EQ(shown, ("Tool: " + tip).substr(0, 254));
}

TEST_F(ToolBarTest, TheApplyButtonsExtractAndResetTheirValue) {
    struct sCase {
        CControl* button;
        const char* call;
    };
    for (const sCase c : {sCase{bar->QuickApply(), "extract quick"},
                          sCase{bar->QualityApply(), "extract fine"}}) {
        // The value starts at 1, so the 0 found after the press must come from the procedure.
        c.button->SetValue(1.0, 0, 0, 0);
        CElement* handled = nullptr;
        CPlatformData data;
        EXPECT_EQ(c.button->TButton()(c.button, handled, C2iVector(), data), 0);
        EXPECT_EQ(recorder.Calls().back(), c.call);
        EXPECT_EQ(c.button->GetValue(0), 0.0);
    }
    // One call for each button: neither press ran the other extraction as well.
    EXPECT_EQ(recorder.Calls().size(), 2u);
}

// Sets the scene mode on the document, not on the bar, so the states can only arrive through the
// observer's Update.
TEST_F(ToolBarTest, TheToolsFollowTheDocumentInBothSceneModes) {
    struct sCase {
        std::uint32_t mode;
        float glue, addPoint, editTexture;  // opacities; 1.0 also means enabled
    };
    for (const sCase c :
         {sCase{kNavigationMode, 0.3f, 0.3f, 1.0f}, sCase{kEditMode, 1.0f, 1.0f, 0.3f}}) {
        ASSERT_EQ(doc.SetSceneMode(c.mode, true, true), 0);
        ASSERT_EQ(doc.InNavigationMode(), c.mode == kNavigationMode);
        const std::pair<int, float> rows[] = {{kToolGlue, c.glue},
                                              {kToolAddPoint, c.addPoint},
                                              {kToolEditTexture, c.editTexture},
                                              {kToolSelect, 1.0f},
                                              {kToolZoom, 1.0f},
                                              {kToolPan, 1.0f}};
        for (const auto& [tool, opacity] : rows) {
            CControl* button = bar->ToolButton(tool);
            // These three are never dimmed by the mode. Only their enabled state is compared; the
            // opacity in their rows goes unread.
            if (tool == kToolSelect || tool == kToolZoom || tool == kToolPan) {
                EXPECT_EQ(button->Enabled(), 1) << tool;
                continue;
            }
            EXPECT_FLOAT_EQ(button->ImOpacity(), opacity) << c.mode << " " << tool;
            EXPECT_EQ(button->Enabled(), opacity == 1.0f ? 1 : 0)
                << c.mode << " " << tool;
        }
    }
    // The document's tool becomes the bar's, selected and on.
    doc.SetInteractionMode(kToolPan, false, 0);
    EXPECT_EQ(bar->CurrentTool(), kToolPan);
    EXPECT_EQ(bar->ToolButton(kToolPan)->Selected(), 1);
    EXPECT_EQ(bar->ToolButton(kToolPan)->GetValue(0), 1.0);
    EXPECT_EQ(bar->TipText(), Tip(kToolPan));
}

TEST(ToolBarCreateTest, AMissingButtonFailsTheCreation) {
    CPanelAppl appl;
    CResourceEnv env{CFileSp(ElementFile("ToolBar.dat").c_str())};
    CToolBar* bar = nullptr;
    // A tool button's own record: a control without the buttons.
    ASSERT_EQ(CToolBar::Create(bar, env, "$zoom"), 0);
    CExObject parms{CExObjCreate()};
    EXPECT_EQ(bar->FinishCreate(parms), kTalmoNothingFound);
    // This bar was never added to an element tree, so the test deletes it itself.
    delete bar;
    EXPECT_NE(CToolBar::Create(bar, env, "$no such record"), 0);
    EXPECT_EQ(bar, nullptr);
}

// Each row gives a format, then the result of filling it with the text "Glue" and with the number
// 12. A format that does not hold exactly one conversion of the right kind comes back unchanged,
// even its "%%".
TEST(PanelFormatTest, AFormatIsFilledOnlyWithExactlyItsOneConversion) {
    struct sCase {
        const char* format;
        const char* text;
        const char* number;
    };
    for (const sCase c : {
             sCase{"Tool: %s", "Tool: Glue", "Tool: %s"},
             sCase{"%d photographs", "%d photographs", "12 photographs"},
             sCase{"100%% %s", "100% Glue", "100%% %s"},
             sCase{"%s and %s", "%s and %s", "%s and %s"},
             sCase{"%n%s", "%n%s", "%n%s"},
             sCase{"no conversion", "no conversion", "no conversion"},
             sCase{"ends in %", "ends in %", "ends in %"},
         }) {
        EXPECT_EQ(FormatText(c.format, "Glue"), c.text) << c.format;
        EXPECT_EQ(FormatNumber(c.format, 12), c.number) << c.format;
    }
    // The second character takes three bytes, so the string has four: a limit of 3 leaves only the
    // "a", and a limit of 4 keeps everything.
    EXPECT_EQ(CutUtf8("a\xE2\x82\xAC", 3), "a") << "never half of a character";
    EXPECT_EQ(CutUtf8("a\xE2\x82\xAC", 4), "a\xE2\x82\xAC");
}

}  // namespace
}  // namespace paneltest
