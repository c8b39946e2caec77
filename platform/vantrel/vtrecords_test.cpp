// The controls' records: one resource file builds a control of every class
// with its record applied, and records of the wrong size, type or version
// are refused.
#include "platform/vantrel/vtrecords.h"

#include <gtest/gtest.h>

#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/vantrel_test.h"
#include "platform/vantrel/window.h"
#include "talmoui/elsystem.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

namespace {

// Builds resource records in memory and checks that the controls set up from them carry the stored
// values, that malformed records are refused, and that the library's starts and stops are counted.
// The record builders feed Env, which serves as the resource file for each set-up. An element and
// the control's own record belong together by sharing one name, so a renamed record has to be
// renamed in both places. Tests that build controls keep a CVtAppl alive throughout, since its
// constructor starts the library.
std::string CtrlRecord(std::uint32_t flags, float value, long mode,
                       const std::string& tip) {
    CRecordWriter w = VtWriter("ctrl", 328);
    w.U32(24, flags).F32(28, value).U32(32, std::uint32_t(mode)).F32(36, 0.3f);
    // The tip is the last field: 72 + 256 = 328, the size of the record, so a longer tip is cut to
    // what fits.
    w.Bytes(72, tip.substr(0, 256));
    if (flags & 0x80000000u) {
        w.Bytes(40, "shine");
    }
    return w.Str();
}

// The "all" set lists eight controls, and each gets an "elem" record here and a record of its own
// type below, both under the control's name. The loop gives the "elem" records ids 10 to 17, clear
// of the 30 to 33 used for the children.
std::vector<sResRecord> EveryClass() {
    std::vector<sResRecord> r;
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"ctrl", "button"}, {"wind", "window"}, {"dlgb", "dialog"}, {"sclt", "list"},
        {"scbr", "bar"},    {"grov", "groove"}, {"pnls", "panels"}, {"rszr", "resizer"}};
    r.push_back(Record("eset", 1, "all", VtEsetRecord(entries)));
    long id = 10;
    for (const auto& [type, name] : entries) {
        // The button's glow and the window's caption are looked up among the children, and the
        // panel checks need two panels, so these three controls get a child set.
        const std::string children = name == "panels"   ? "two panels"
                                     : name == "button" ? "button parts"
                                     : name == "window" ? "window parts"
                                                        : "";
        r.push_back(
            Record("elem", id++, name, VtElemRecord(name, {0, 0, 40, 60}, children)));
    }
    r.push_back(Record("eset", 3, "button parts", VtEsetRecord({{"imel", "shine"}})));
    r.push_back(Record("elem", 32, "shine", VtElemRecord("shine", {0, 0, 40, 60})));
    r.push_back(Record("eset", 4, "window parts", VtEsetRecord({{"txel", "caption"}})));
    r.push_back(Record("elem", 33, "caption", VtElemRecord("caption", {0, 0, 20, 60})));
    // Two-state, tip on over, own tracking, disabled opacity given; value 1.
    // The top bit of the flags only tells this writer to name the glow.
    r.push_back(
        Record("ctrl", 1, "button",
               CtrlRecord(0x80000000u | 0x1 | 0x8 | 0x10 | 0x40, 1.0f, 2, "Press me")));
    // Bit 0 of the flags makes the window resizable; bit 1 is clear, so it stays movable. 320 and
    // 200 are the minimum width and height. The name at 40 has to match a "txel" child, or the
    // window's set-up fails.
    r.push_back(Record("wind", 1, "window",
                       VtWriter("wind", 72)
                           .U32(24, 1)
                           .U32(28, 320)
                           .U32(32, 200)
                           .Bytes(40, "caption")
                           .Str()));
    // Bit 0 at offset 24 switches on the code at 28; with the bit clear the dialog would keep 0
    // and the code would go unread.
    r.push_back(Record("dlgb", 1, "dialog",
                       VtWriter("dlgb", 32).U32(24, 1).U32(28, FourCC_("CNCL")).Str()));
    r.push_back(Record("sclt", 1, "list", VtWriter("sclt", 64).U32(28, 2).Str()));
    r.push_back(Record("scbr", 1, "bar", VtWriter("scbr", 64).U32(28, 12).Str()));
    r.push_back(Record("grov", 1, "groove", VtWriter("grov", 64).U32(28, 6).Str()));
    r.push_back(Record("pnls", 1, "panels", VtWriter("pnls", 28).U32(24, 2).Str()));
    r.push_back(Record("rszr", 1, "resizer", VtWriter("rszr", 28).U32(24, 1).Str()));
    r.push_back(Record("eset", 2, "two panels",
                       VtEsetRecord({{"elem", "first"}, {"elem", "second"}})));
    r.push_back(Record("elem", 30, "first", VtElemRecord("first", {0, 0, 10, 10})));
    r.push_back(Record("elem", 31, "second", VtElemRecord("second", {0, 0, 10, 10})));
    return r;
}

// Looks a child up by name and checks its class. It returns a value, so it can't use the fatal
// ASSERT macros, which need a void function; it records the failure and answers null, and callers
// must check before they use the pointer.
template <class T>
T* Child(CElement& parent, const char* name) {
    CElement* found = nullptr;
    EXPECT_EQ(parent.FindByPathName(name, found), 0) << name;
    auto* typed = dynamic_cast<T*>(found);
    EXPECT_NE(typed, nullptr) << name << " is not of its class";
    return typed;
}

// One call builds the whole set under the canvas root, and each control is then fetched by name. A
// two-state answer of 1 or the escape code "CNCL" shows that the record was applied, because both
// are 0 by default.
TEST(VtRecordsTest, OneResourceFileBuildsAControlOfEveryClass) {
    // The environment outlives the elements set up from it.
    auto env = Env(EveryClass());
    CVtAppl appl;
    ASSERT_EQ(CTalmoUI::ercf->ConstructFromRes(&appl.Root(), *env, "all"), 0);

    CControl* button = Child<CControl>(appl.Root(), "button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->TwoState(), 1);
    EXPECT_EQ(button->GetValue(0), 1.0);
    EXPECT_EQ(button->DisplayTipOnOver(), 1);
    EXPECT_EQ(button->UseOwnTracking(), 1);
    EXPECT_EQ(button->TrackingMode(), 2);
    EXPECT_FLOAT_EQ(button->DisabledOpacity(), 0.3f);
    EXPECT_STREQ(button->TipText(), "Press me");
    EXPECT_EQ(button->ResEnv(), env.get());
    CElement* shine = nullptr;
    ASSERT_EQ(button->FindByPathName("shine", shine), 0);
    EXPECT_EQ(button->GlowingElement(), shine);
    // The glow's "elem" record marks it visible, so finding it hidden shows that the button's
    // set-up hid it.
    EXPECT_FALSE(shine->Visible());

    CWindow* window = Child<CWindow>(appl.Root(), "window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Resizable(), 1);
    EXPECT_EQ(window->MinimumSize().x, 320);
    EXPECT_EQ(window->MinimumSize().y, 200);
    ASSERT_NE(window->TitleElement(), nullptr);
    // The record only names the title element. A new title has to reach both the string the window
    // keeps and the text the element draws.
    ASSERT_EQ(window->SetTitle("Navigation"), 0);
    EXPECT_STREQ(window->Title(), "Navigation");
    EXPECT_STREQ(window->TitleElement()->TxDrawnText(), "Navigation");

    CDialogBox* dialog = Child<CDialogBox>(appl.Root(), "dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->EscapeCode(), FourCC_("CNCL"));

    CScrollList* list = Child<CScrollList>(appl.Root(), "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Mode(), CScrollList::kVertical);

    CScrollBar* bar = Child<CScrollBar>(appl.Root(), "bar");
    EXPECT_NE(bar, nullptr);
    CGroove* groove = Child<CGroove>(appl.Root(), "groove");
    EXPECT_NE(groove, nullptr);

    CPanelContainer* panels = Child<CPanelContainer>(appl.Root(), "panels");
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(panels->Panels(), 2);
    // Panels are numbered from 1. Both "elem" records mark their panel visible, so the hidden
    // first panel is the container's doing.
    EXPECT_EQ(panels->ShownPanel(), 2);
    EXPECT_FALSE(panels->Panel(1)->Visible());
    EXPECT_TRUE(panels->Panel(2)->Visible());

    CResizer* resizer = Child<CResizer>(appl.Root(), "resizer");
    ASSERT_NE(resizer, nullptr);
    EXPECT_EQ(resizer->ResizesWindow(), 1);
}

// One bad record. The type files the record and picks the class to build, while the header inside
// the bytes may say something else, as in WindowOfAnotherTypeInside.
struct sRefusedCase {
    const char* label;
    const char* type;   // the record's type
    std::string bytes;  // its bytes
};

class VtRefusedTest : public ::testing::TestWithParam<sRefusedCase> {};

TEST_P(VtRefusedTest, IsRefusedAndBuildsNothing) {
    CVtAppl appl;
    const sRefusedCase& c = GetParam();
    // The "elem" record is well formed, so the refusal has to come from the class's own record.
    auto env = Env({Record("elem", 1, "thing", VtElemRecord("thing", {0, 0, 20, 20})),
                    Record(c.type, 1, "thing", c.bytes)});
    const std::string type = c.type;
    long status = 0;
    // CreateFromRes takes a pointer of its own class, hence one branch for each. A type not named
    // here falls through to CPanelContainer, so a case for a further type needs its own branch.
    if (type == "ctrl") {
        CControl* made = nullptr;
        status = CControl::CreateFromRes(made, *env, "thing");
        EXPECT_EQ(made, nullptr);
    } else if (type == "wind") {
        CWindow* made = nullptr;
        status = CWindow::CreateFromRes(made, *env, "thing");
        EXPECT_EQ(made, nullptr);
    } else if (type == "sclt") {
        CScrollList* made = nullptr;
        status = CScrollList::CreateFromRes(made, *env, "thing");
        EXPECT_EQ(made, nullptr);
    } else {
        CPanelContainer* made = nullptr;
        status = CPanelContainer::CreateFromRes(made, *env, "thing");
        EXPECT_EQ(made, nullptr);
    }
    EXPECT_EQ(status, kVtRecordRefused);
}

// Overwrites the four characters after the type. The version must be four characters long too, or
// the size would change and the case would be refused for that instead.
std::string WithVersion(std::string bytes, const char* version) {
    return bytes.replace(4, 4, version);
}

// The sizes sit right beside the valid ones: 327 and 329 around 328, and 27 below 28. The version
// and type cases keep the right size, so only the header can cause their refusal. The label
// becomes part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Records, VtRefusedTest,
    ::testing::Values(
        sRefusedCase{"ControlOneByteShort", "ctrl", VtWriter("ctrl", 327).Str()},
        sRefusedCase{"ControlOneByteLong", "ctrl", VtWriter("ctrl", 329).Str()},
        sRefusedCase{"ControlOfVersion0200", "ctrl",
                     WithVersion(VtWriter("ctrl", 328).Str(), "0200")},
        sRefusedCase{"WindowOfAnotherTypeInside", "wind", VtWriter("ctrl", 72).Str()},
        sRefusedCase{"WindowEmpty", "wind", ""},
        sRefusedCase{"ListOfVersion0101", "sclt",
                     WithVersion(VtWriter("sclt", 64).Str(), "0101")},
        sRefusedCase{"PanelsTruncated", "pnls", VtWriter("pnls", 27).Str()}),
    [](const auto& p) { return std::string(p.param.label); });

// WithVtRecord_ turns "no such record" into 0, so a control with only an "elem" record is still
// built, unlike one whose record is refused.
TEST(VtRecordsTest, AMissingControlRecordKeepsTheDefaults) {
    CVtAppl appl;
    auto env = Env({Record("elem", 1, "plain", VtElemRecord("plain", {0, 0, 20, 20}))});
    CControl* made = nullptr;
    ASSERT_EQ(CControl::CreateFromRes(made, *env, "plain"), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->TwoState(), 0);
    EXPECT_EQ(made->BroadcastDraggingMessage(), 1);
    EXPECT_EQ(made->Enabled(), 1);
    EXPECT_STREQ(made->TipText(), "");
    // No parent took the control, so the test frees it, while the environment and the application
    // still exist.
    delete made;
}

// The tip field ends at byte 328, where the record ends too, so a read that went on looking for a
// NUL would leave the record's bytes.
TEST(VtRecordsTest, ATipLongerThanItsFieldIsReadBounded) {
    CVtAppl appl;
    // The 256-byte field full, no NUL: all 256 characters, nothing beyond.
    const std::string tip(256, 'x');
    auto env = Env({Record("elem", 1, "b", VtElemRecord("b", {0, 0, 20, 20})),
                    Record("ctrl", 1, "b", CtrlRecord(0, 0.0f, 0, tip))});
    CControl* made = nullptr;
    ASSERT_EQ(CControl::CreateFromRes(made, *env, "b"), 0);
    EXPECT_EQ(std::string(made->TipText()), tip);
    delete made;
}

// Two starts need two stops: the count goes 2, 1, 0, and the classes leave the registry only at 0.
// There is no CVtAppl here because its constructor starts the library itself and would put the
// counts off by one.
TEST(VtStartTest, StartsAreCountedAndTheLastStopRemovesTheClasses) {
    // The registry's key is the address of the type name, not its characters, so the library's own
    // array must be passed; an equal literal could have another address.
    const auto control = reinterpret_cast<std::intptr_t>(kCControlResType);
    const auto resizer = reinterpret_cast<std::intptr_t>(kCResizerResType);
    ASSERT_EQ(CTalmoVantrel::Initialize(), 1);
    ASSERT_EQ(CTalmoVantrel::Initialize(), 1);
    EXPECT_EQ(CTalmoVantrel::InitCount(), 2u);
    EXPECT_TRUE(CTalmoUI::ercf->IsERCFSubscriber(control));
    EXPECT_TRUE(CTalmoUI::ercf->IsERCFSubscriber(resizer));
    CTalmoVantrel::Terminate();
    EXPECT_TRUE(CTalmoUI::ercf->IsERCFSubscriber(control));
    // The framework kept running to look at its registry.
    CTalmoUI::Initialize();
    CTalmoVantrel::Terminate();
    EXPECT_EQ(CTalmoVantrel::InitCount(), 0u);
    EXPECT_FALSE(CTalmoUI::ercf->IsERCFSubscriber(control));
    EXPECT_FALSE(CTalmoUI::ercf->IsERCFSubscriber(resizer));
    // The framework's own classes stay.
    EXPECT_TRUE(CTalmoUI::ercf->IsERCFSubscriber(
        reinterpret_cast<std::intptr_t>(kCImElementResType)));
    CTalmoUI::Terminate();
    // A stop without a start does nothing.
    CTalmoVantrel::Terminate();
    EXPECT_EQ(CTalmoVantrel::InitCount(), 0u);
}

}  // namespace
