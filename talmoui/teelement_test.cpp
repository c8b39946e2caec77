// The text-edit element: keys through the element tree with their
// modifiers, the caret drawn where the edit's caret is and blinking on the
// heartbeat, the selection behind the text, and a masked edit that draws
// bullets only.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/timer.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/teelement.h"

namespace {

class TeElementDrawTest : public ::testing::Test {
  protected:
    TeElementDrawTest() : clock_([this] { return now; }) {
        edit.SetTxLogicalOrigin(C2Vector(4.0f, 20.0f), 1, 1, 0);
        style = new CFoStyle("$helvetica 12 black");
        EXPECT_TRUE(style->IsValid());
        EXPECT_EQ(edit.SetTxStyle(style, 1, 1, 1, 0), 0);
    }
    ~TeElementDrawTest() override { edit.TeCanvas().Wipe(); }

    // A key as the host canvas passes it on.
    long Key(int vkey, std::uint32_t character, std::uint32_t modifiers = 0) {
        CPlatformData data;
        data.message = static_cast<long>(eTalmoEvent::kKeyDown);
        data.wParam = vkey;
        data.lParam = static_cast<std::intptr_t>(character);
        data.modifiers = modifiers;
        CElement* handled = nullptr;
        const long result = edit.Key(handled, data);
        EXPECT_EQ(handled, &edit);
        return result;
    }
    // The element drawn on white.
    std::unique_ptr<CImage> Drawn() {
        auto image =
            std::make_unique<CImage>(CImCreation(appl.SpoolSys(), 200, 30), CImParms());
        image->SetIVs(CImVector(0xFFFFFFFFu));
        EXPECT_EQ(edit.Render(edit.TxLayer(), image.get()), 0);
        return image;
    }
    static std::uint32_t At(CImage& image, long x, long y) {
        image.Hold();
        const std::uint32_t v = image.Pixels()[y * image.Width() + x];
        image.Release(0, 0);
        return v;
    }

    std::uint32_t now = 1000;
    CAppl appl;
    CTimerSourceScope clock_;
    CTeElement edit{Create("edit", CiRect{0, 0, 30, 200})};
    CFoStyle* style = nullptr;
};

TEST_F(TeElementDrawTest, TheCaretFollowsTheEditAndBlinksOnTheHeartbeat) {
    ASSERT_EQ(edit.BeginTeEdit(0), 0);
    EXPECT_TRUE(edit.Wanted(CElement::kWantsKey));
    for (char32_t c : std::u32string(U"Hello")) {
        ASSERT_EQ(Key(0, std::uint32_t(c)), 0);
    }
    EXPECT_STREQ(edit.TxDrawnText(), "Hello");
    const CiRect atEnd = edit.CaretArea();
    ASSERT_FALSE(atEnd.IsEmpty());
    EXPECT_EQ(atEnd.Width(), 1);
    ASSERT_EQ(Key(kVkLeft, 0), 0);
    const CiRect before = edit.CaretArea();
    EXPECT_LT(before.left, atEnd.left);
    EXPECT_GT(before.left, 4);
    // The caret is drawn in the text's colour; it blinks every 500 ms.
    struct Case {
        std::uint32_t ms;
        bool shown;
    } const cases[] = {{1000 + 499, true},
                       {1000 + 500, false},
                       {1000 + 999, false},
                       {1000 + 1000, true}};
    for (const Case& c : cases) {
        now = c.ms;
        ASSERT_EQ(edit.Heartbeat(C2iVector()), 0);
        EXPECT_EQ(edit.CaretShown(), c.shown) << c.ms;
        auto image = Drawn();
        const long mid = (before.top + before.bottom) / 2;
        EXPECT_EQ(At(*image, before.left, mid) == 0xFF000000u, c.shown) << c.ms;
    }
    // A key shows it again at once.
    now = 1000 + 1600;
    ASSERT_EQ(edit.Heartbeat(C2iVector()), 0);
    EXPECT_FALSE(edit.CaretShown());
    ASSERT_EQ(Key(kVkHome, 0), 0);
    EXPECT_TRUE(edit.CaretShown());
    EXPECT_EQ(edit.CaretArea().left, 4);
    edit.EndTeEdit();
    EXPECT_FALSE(edit.CaretShown());
    EXPECT_TRUE(edit.CaretArea().IsEmpty());
}

TEST_F(TeElementDrawTest, ShiftSelectsThroughTheTreeAndTheSelectionIsHighlighted) {
    edit.SetTxLocalString("abcdef", 0, 1, 1, 1, 0);
    ASSERT_EQ(edit.BeginTeEdit(0), 0);
    ASSERT_EQ(Key(kVkLeft, 0, kModShift), 0);
    ASSERT_EQ(Key(kVkLeft, 0, kModShift), 0);
    EXPECT_EQ(edit.TeCanvas().SelStart(), 4u);
    EXPECT_EQ(edit.TeCanvas().SelEnd(), 6u);
    auto image = Drawn();
    const CiRect caret = edit.CaretArea();
    // The band between the caret and the end of the text is blue-ish; the
    // start of the text is not.
    const std::uint32_t band = At(*image, caret.left + 2, caret.top + 1);
    EXPECT_GT(band & 0xFF, (band >> 16) & 0xFF) << std::hex << band;
    EXPECT_EQ(At(*image, 2, caret.top + 1), 0xFFFFFFFFu);
}

TEST_F(TeElementDrawTest, AMaskedEditDrawsBulletsOnly) {
    edit.SetTeOptions(CTeElement::kTeOptMasked);
    ASSERT_EQ(edit.BeginTeEdit(0), 0);
    for (char32_t c : std::u32string(U"secret")) {
        ASSERT_EQ(Key(0, std::uint32_t(c)), 0);
    }
    EXPECT_STREQ(
        edit.TxDrawnText(),
        "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(std::string(edit.TeText().c_str()), "secret");
    edit.EndTeEdit();
    // What is drawn equals a plain text element showing six bullets.
    auto masked = Drawn();
    CTxElement plain(Create("plain", CiRect{0, 0, 30, 200}));
    plain.SetTxLogicalOrigin(C2Vector(4.0f, 20.0f), 1, 1, 0);
    auto* same = new CFoStyle("$helvetica 12 black");
    ASSERT_EQ(plain.SetTxStyle(same, 1, 1, 1, 0), 0);
    plain.SetTxLocalString(edit.TxDrawnText(), 0, 1, 1, 1, 0);
    plain.SetTxDestructString(1);
    auto image =
        std::make_unique<CImage>(CImCreation(appl.SpoolSys(), 200, 30), CImParms());
    image->SetIVs(CImVector(0xFFFFFFFFu));
    ASSERT_EQ(plain.Render(plain.TxLayer(), image.get()), 0);
    masked->Hold();
    image->Hold();
    EXPECT_EQ(std::memcmp(masked->Pixels(), image->Pixels(), 200 * 30 * 4), 0);
    masked->Release(0, 0);
    image->Release(0, 0);
}

}  // namespace
