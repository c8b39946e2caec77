// Modality and pointer scopes over the application, cursors by number and
// the operating-system modal phase that keeps input away from the window.
#include "platform/talmo/modality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/platform.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/talmoerror.h"

namespace {

// An application over a scripted back end. SetBackEnd takes the ownership, so window_ is taken as
// a plain pointer beforehand to let the tests drive and inspect the back end. Hearts are counted
// on their way to the base class, and dispatched events are logged as text instead of being
// handled.
class CPointerAppl : public CAppl {
  public:
    CPointerAppl() {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        window_ = backEnd.get();
        SetBackEnd(std::move(backEnd));
    }
    void PointerHeart(unsigned char force) override {
        ++hearts_;
        CAppl::PointerHeart(force);
    }
    CScriptedBackEnd* window_;
    int hearts_ = 0;
    std::vector<std::string> log_;

  protected:
    void Dispatch(const sTalmoEvent& e) override { log_.push_back(e.ToString()); }
};

TEST(PointerScopes, BusyScopeRestoresOnlyWhatItChanged) {
    CPointerAppl appl;
    {
        CPointerBusy busy;
        EXPECT_TRUE(appl.PointerBusy());
        EXPECT_EQ(appl.window_->Cursor(), kCursorWait);
        { CPointerBusy again; }
        // The inner scope has already gone here. It had recorded a busy pointer, so its destructor
        // did not call SetPointerReady, and the outer scope's state survives.
        EXPECT_TRUE(appl.PointerBusy()) << "the inner scope found it busy";
    }
    EXPECT_FALSE(appl.PointerBusy());
    EXPECT_EQ(appl.window_->Cursor(), kCursorArrow);
    // Two scopes with one heart at each end give 2 x 2 = 4. The check is a lower bound, so further
    // hearts from the application itself do not break it.
    EXPECT_GE(appl.hearts_, 4);
}

TEST(PointerScopes, SystemScopeShowsReadiesAndRestores) {
    CPointerAppl appl;
    // The cross is the cursor underneath everything that follows; the last line of the test looks
    // for it once the busy state is gone.
    ASSERT_EQ(appl.SetCursor(kCursorCross), 0);
    appl.HidePointer();
    appl.SetPointerBusy();
    EXPECT_FALSE(appl.window_->CursorShown());
    {
        CPointerSys sys;
        EXPECT_FALSE(appl.PointerHidden());
        EXPECT_FALSE(appl.PointerBusy());
        EXPECT_TRUE(appl.PointerSystem());
        EXPECT_TRUE(appl.window_->CursorShown());
        EXPECT_EQ(appl.window_->Cursor(), kCursorArrow);
        const int before = appl.hearts_;
        {
            // The nested scope records not hidden, not busy and already system, so its destructor
            // changes none of the three. The heart it still gives is what raises the count above
            // |before|.
            CPointerSys nested;  // already the system pointer: nothing to switch
        }
        EXPECT_TRUE(appl.PointerSystem());
        EXPECT_GT(appl.hearts_, before);
    }
    EXPECT_TRUE(appl.PointerHidden());
    EXPECT_TRUE(appl.PointerBusy());
    EXPECT_FALSE(appl.PointerSystem());
    // The outer scope has switched back from the system pointer and then set busy again, which
    // puts the wait cursor over the cross.
    EXPECT_EQ(appl.window_->Cursor(), kCursorWait);
    appl.SetPointerReady();
    EXPECT_EQ(appl.window_->Cursor(), kCursorCross);
}

TEST(PointerScopes, ModalityScopeRaisesTheLevelWithTheSystemPointer) {
    CPointerAppl appl;
    appl.SetPointerBusy();
    {
        CModality modal(1, 1, 1, 0);
        EXPECT_EQ(appl.Modality(), 1);
        EXPECT_TRUE(appl.PointerSystem());
        EXPECT_FALSE(appl.PointerBusy());
        EXPECT_EQ(appl.OsModality(), 0);
        // The levels add up: 1 from the first scope and 2 from this one make 3. Its |pointer| is
        // 0, so the system pointer remains the first scope's business, and its |os| is 1 where the
        // first had 0.
        CModality twoMore(2, 1, 0, 1);
        EXPECT_EQ(appl.Modality(), 3);
        EXPECT_EQ(appl.OsModality(), 1);
    }
    EXPECT_EQ(appl.Modality(), 0);
    EXPECT_EQ(appl.OsModality(), 0);
    // The scopes go in reverse order, twoMore first. The busy pointer set before the block comes
    // back when the first scope deletes its CPointerSys.
    EXPECT_TRUE(appl.PointerBusy());
}

TEST(PointerScopes, WithoutAnApplicationScopesDoNothing) {
    // The scopes below look at the same static pointer, so an application left over from another
    // test would make this one meaningless. Both constructors and destructors run with it null.
    ASSERT_EQ(CAppl::appl_, nullptr);
    CPointerBusy busy;
    CPointerSys sys;
    CModality modal(1, 1, 1, 1);
    COsModality os;
}

TEST(OsModality, InputGivenMeanwhileIsDropped) {
    CPointerAppl appl;
    appl.window_->Key(5, kVkSpace, ' ');
    appl.window_->Menu(6, 515);
    appl.window_->Quit(20);
    {
        COsModality os;
        // The clock moves past the key at 5 and the menu command at 6 but not to the quit at 20,
        // so the first two come in during the modal phase and the quit is left to end Run.
        appl.window_->Advance(10);
        appl.Loop()->Turn(0);
        appl.Loop()->Turn(0);
        appl.Loop()->Turn(0);
    }
    appl.Run();
    // The menu command is not the window's input: it still arrives.
    EXPECT_EQ(appl.log_, (std::vector<std::string>{"menu t=6 id=515", "quit t=20"}));
}

TEST(Cursors, ResourceCursorsByNumber) {
    CPointerAppl appl;
    sCursorImage image;
    image.width = 2;
    image.height = 3;
    image.hotX = 1;
    image.hotY = 2;
    // Width 2 times height 3 needs six pixels, and the hot spot (1, 2) is the last column and row
    // still inside the image.
    image.pixels = {1, 2, 3, 4, 5, 0xFF00FF00u};
    const std::string data = WriteCursorImage(image);
    // Record 131 is the same image without its first byte, so the record is found but cannot be
    // read; both that and a missing record give kTalmoNoResource.
    const std::vector<sResRecord> records = {{kCursorResType, 130, "", data},
                                             {kCursorResType, 131, "", data.substr(1)}};
    const std::string container = CResContainer::Write(records);
    appl.SetResourceEnv(new CResourceEnv(container.data(), container.size()));
    EXPECT_EQ(appl.SetCursor(130), 0);
    EXPECT_EQ(appl.window_->Cursor(), 130);
    EXPECT_EQ(appl.SetCursor(131), kTalmoNoResource) << "a cut record";
    EXPECT_EQ(appl.SetCursor(132), kTalmoNoResource) << "no record";
    // A refused cursor leaves the one set before it in place.
    EXPECT_EQ(appl.Cursor(), 130);
    sCursorImage back;
    std::string why;
    ASSERT_EQ(ReadCursorImage(data, &back, &why), 0) << why;
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_EQ(back.hotY, 2);
}

TEST(Cursors, MalformedRecordsAreRefusedWithAReason) {
    sCursorImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = {7};
    const std::string good = WriteCursorImage(image);
    // The edits below rely on two-byte fields with the high byte first. Width takes bytes 0 and 1,
    // so 0x10 in byte 0 over a low byte of 1 gives 16 x 256 + 1 = 4097, and clearing byte 1 gives
    // a width of 0.
    std::string hotOutside = good;
    hotOutside[5] = 1;  // hotX 1 of width 1
    std::string zeroWide = good;
    zeroWide[1] = 0;
    std::string huge = good;
    huge[0] = 0x10;  // 4097 wide
    // Besides the edited headers, the cases cover no data, data cut after seven bytes and one byte
    // too many.
    const std::string cases[] = {"",         good.substr(0, 7), good + "x",
                                 hotOutside, zeroWide,          huge};
    for (const std::string& data : cases) {
        sCursorImage out;
        std::string why;
        EXPECT_EQ(ReadCursorImage(data, &out, &why), kTalmoBadContainer) << data.size();
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(out.pixels.empty());
    }
}

}  // namespace
