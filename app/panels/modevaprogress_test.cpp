// The progress element under a clock of the test's own: when it shows, how
// far its indicator grows, cancelling, the message and the end of a run.
#include "app/panels/modevaprogress.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "app/panels/panelfixture_test.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/timer.h"
#include "talmoui/txelement.h"

namespace paneltest {
namespace {

// Tests the progress element against a clock that reads |now|, so each test decides how much time
// has passed. SetUp creates the subscribed bar and hands it to the root; TearDown destroys it
// there and checks that no procedure stays behind. Most tests let the life of a CProgress object
// drive the bar: its construction begins a run, Advance moves it and its destruction ends it. One
// test withdraws the procedure and calls it directly, to inspect the stored width. The creation
// failures are tested without the fixture, since they leave no bar to attach.
class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(env.IsValid()) << env.ErrorText();
        ASSERT_EQ(CModevaProgress::CreateAndSubscribe(bar, env, "$modeva progress bar"),
                  0);
        ASSERT_EQ(appl.Root().AddDescendent(bar, 16, 0, nullptr, CExSysCreation()), 0);
    }
    void TearDown() override {
        appl.Root().DestroyDescendent(bar, 1, 0);
        EXPECT_EQ(CProgress::HookCount(), 0u) << "the element withdraws its procedure";
    }
    long IndicatorWidth() const { return bar->Indicator()->Location().Width(); }
    // Ticks of 1/60 second as milliseconds of the clock, rounded up.
    static std::uint32_t Ms(std::uint32_t ticks) { return (ticks * 50 + 2) / 3; }

    CPanelAppl appl;
    // Declared before |clock|, whose function reads it: members are destroyed in reverse order, so
    // |now| outlives the clock scope.
    std::uint32_t now = 0;
    CTimerSourceScope clock{[this] { return now; }};
    CResourceEnv env{CFileSp(ApplicationResources().c_str())};
    CModevaProgress* bar = nullptr;
};

TEST_F(ProgressTest, TheBarIsHiddenAtFirstAndItsIndicatorIsTheFullImageWide) {
    EXPECT_EQ(bar->Visible(), 0);
    auto* indicator = dynamic_cast<CImElement*>(bar->Indicator());
    ASSERT_NE(indicator, nullptr);
    ASSERT_NE(indicator->Image(), nullptr);
    // The widths expected in the other tests are fractions of these 200 pixels.
    EXPECT_EQ(indicator->Image()->Width(), 200);
    EXPECT_EQ(IndicatorWidth(), 200);
}

TEST_F(ProgressTest, ARunShowsOnlyAfterSixtyTicks) {
    // The run begins at 5000 ms to prove that time counts from the begin: measured from 0 it would
    // already be 300 ticks, and the first advance would show the bar.
    now = 5000;
    CProgress progress(100, nullptr, 0);
    EXPECT_EQ(IndicatorWidth(), 0) << "a begin collapses the indicator";
    for (const std::uint32_t ticks : {0u, 30u, 60u}) {
        // 60 ticks are exactly 1000 ms and must still leave the bar hidden, because the procedure
        // asks for more than 60.
        now = 5000 + Ms(ticks);
        progress.Advance(nullptr, 1);
        EXPECT_EQ(bar->Visible(), 0) << ticks << " ticks";
    }
    // 1015 ms is 3045 / 50, cut to 60.
    now = 5000 + Ms(60) + 15;  // still 60 ticks
    progress.Advance(nullptr, 1);
    EXPECT_EQ(bar->Visible(), 0);
    // Ms(61) is 1017 ms, the first whole millisecond that counts as 61 ticks.
    now = 5000 + Ms(61);
    progress.Advance(nullptr, 1);
    EXPECT_EQ(bar->Visible(), 1);
    EXPECT_EQ(bar->Indicator()->Visible(), 1);
    EXPECT_EQ(IndicatorWidth(), 10) << "5 of 100 steps of 200 pixels";
}

TEST_F(ProgressTest, ARunUnderOneSecondNeverShows) {
    {
        CProgress progress(10, nullptr, 0);
        for (int step = 0; step < 10; ++step) {
            // Ten steps of 99 ms end at 990 ms, which is 59 ticks.
            now += 99;
            progress.Advance(nullptr, 1);
            EXPECT_EQ(bar->Visible(), 0);
        }
        // The indicator reaches its full width although the bar was never shown: growth does not
        // depend on visibility.
        EXPECT_EQ(IndicatorWidth(), 200);
    }
    EXPECT_EQ(bar->Visible(), 0);
}

TEST_F(ProgressTest, TheIndicatorGrowsToTheFractionAndNeverShrinks) {
    // Otherwise the CProgress objects below would send their own begin, advance and end messages
    // to the bar, besides those sent by hand.
    ASSERT_EQ(CProgress::RemoveFromTLCF(bar), 0);  // driven by hand below
    CCFEntryData data;
    CCFEntryParms parms;
    const auto send = [&](long event, const CProgress& progress) {
        parms.message = event;
        parms.parm[0] = reinterpret_cast<std::intptr_t>(&progress);
        return ProgressIndicatorProc(reinterpret_cast<std::intptr_t>(bar), &parms, &data);
    };
    {
        CProgress third(1000, nullptr, 0);
        EXPECT_EQ(send(CProgress::kBegin, third), 0);
        EXPECT_EQ(IndicatorWidth(), 0);
        EXPECT_EQ(data.data[1], 0);
        third.Advance(nullptr, 333);
        EXPECT_EQ(send(CProgress::kAdvance, third), 0);
        EXPECT_EQ(IndicatorWidth(), 67);
        EXPECT_EQ(data.data[1], 67);
    }
    {
        // The block above has ended |third|, so |half| is now the outermost progress, the one
        // whose fraction the procedure reads. No begin is sent for it, so the stored 67 stays and
        // the target of 100 exceeds it.
        CProgress half(10, nullptr, 0);
        half.Advance(nullptr, 5);
        send(CProgress::kAdvance, half);
        EXPECT_EQ(IndicatorWidth(), 100);
    }
    CProgress less(10, nullptr, 0);
    less.Advance(nullptr, 3);
    // 0.3 of 200 is 60, below the stored 100, so neither the location nor the record changes.
    send(CProgress::kAdvance, less);
    EXPECT_EQ(IndicatorWidth(), 100) << "0.3 after 0.5 keeps the width";
    EXPECT_EQ(data.data[1], 100);
}

TEST_F(ProgressTest, TheCancelKeyStopsOnlyARunThatAllowsIt) {
    struct sCase {
        unsigned char flags;
        bool escape;
        long answer;
    };
    // The key with the flag cancels; the key alone and the flag alone do not.
    for (const sCase c : {sCase{CProgress::kAllowsCancel, true, kTalmoCancelled},
                          sCase{0, true, 0}, sCase{CProgress::kAllowsCancel, false, 0}}) {
        if (c.escape) {
            appl.Script(eTalmoEvent::kKeyDown, 0, 0, 0, kVkEscape);
        }
        CProgress progress(10, nullptr, c.flags);
        EXPECT_EQ(progress.Advance(nullptr, 1), c.answer)
            << int(c.flags) << " " << c.escape;
        if (c.escape) {
            // The key is let go so that it is not still held in the next case.
            appl.Script(eTalmoEvent::kKeyUp, 0, 0, 0, kVkEscape);
        }
    }
}

TEST_F(ProgressTest, TheMessageGoesToTheStatusTextAndTheEndHidesAndEmptiesIt) {
    auto* status = new CTxElement(CElemCreate(CiRect(0, 0, 20, 200), 1, 1));
    status->SetTxDestructString(1);
    ASSERT_EQ(appl.Root().AddDescendent(status, 16, 0, nullptr, CExSysCreation()), 0);
    bar->SetStatusText(status);
    {
        CProgress progress(4, nullptr, 0);
        // The text must arrive at once, before any advance.
        progress.SetMessage("Extracting the textures");
        ASSERT_NE(status->TxString(), nullptr);
        EXPECT_STREQ(status->TxString(), "Extracting the textures");
        // 2000 ms after the begin is 120 ticks, so the next advance also shows the bar.
        now = 2000;
        progress.Advance("Photograph 2", 1);
        EXPECT_STREQ(status->TxString(), "Photograph 2");
        EXPECT_EQ(bar->Visible(), 1);
    }
    // The end of the block destroyed |progress|, and that sent the end message.
    EXPECT_EQ(bar->Visible(), 0);
    EXPECT_EQ(bar->Indicator()->Visible(), 0);
    // A null string and an empty one both count as emptied.
    EXPECT_TRUE(status->TxString() == nullptr || status->TxString()[0] == '\0');
}

TEST(ProgressCreateTest, AMissingIndicatorOrElementFailsAndLeavesNothing) {
    CPanelAppl appl;
    CResourceEnv env{CFileSp(ApplicationResources().c_str())};
    CModevaProgress* bar = nullptr;
    // The splash holds no progress indicator of this name.
    EXPECT_EQ(CModevaProgress::Create(bar, env, "$splash"), kTalmoNothingFound);
    EXPECT_EQ(bar, nullptr);
    // Here the element itself cannot be created, so the failure comes before the indicator is
    // looked for and before anything is subscribed.
    EXPECT_NE(CModevaProgress::CreateAndSubscribe(bar, env, "$no such element"), 0);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(CProgress::HookCount(), 0u);
}

}  // namespace
}  // namespace paneltest
