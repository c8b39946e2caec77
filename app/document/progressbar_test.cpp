// The progress bar: the views hear it come and go, the busy pointer, the
// framework's progress it drives (never backwards), a step the user stops,
// a cancelled operation's report, the message limit and the timer.
#include "app/document/progressbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/timer.h"

namespace {

// Runs progress bars inside a headless shell and watches them from outside. The view here records
// the hints the document passes on, a replaced notifier collects the reports, and CProgress is
// asked for its depth, range and position. Several tests close the bar in an inner block, because
// its destructor sends the last hint and reports a cancelled operation.
class CHintRecorder : public CTalmoView {
  public:
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back(hint);
        return 0;
    }
    std::vector<long> hints;
};

// A progress hook that asks every advance to stop.
long StoppingHook(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    // Other messages get 0, so that only the advance is refused and not the progress's start or
    // end.
    return parms->message == CProgress::kAdvance ? 1 : 0;
}

class ProgressBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        previous_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { reports_.push_back(text); });
        app_.SetCurrentDocument(&doc_);
        ASSERT_EQ(doc_.AddView(&views_), 0);
    }
    // Undoes SetUp in reverse, so that the document has let go of the view and the shell of the
    // document before the members are destroyed. The notifier captures this fixture and must not
    // outlast it.
    void TearDown() override {
        doc_.RemoveView(&views_, 0);
        app_.SetCurrentDocument(nullptr);
        CPlatform::SetErrorNotifier(std::move(previous_));
    }
    std::string Shell(long index) {
        char text[1024];
        LoadIndexedString(app_.ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }

    CHeadlessShell app_;
    CHintRecorder views_;
    CModevaDoc doc_;
    std::vector<std::string> reports_;
    CPlatform::ErrorNotifier previous_;
};

TEST_F(ProgressBarTest, TheViewsHearItComeAndGoUnderTheBusyPointer) {
    {
        CProgressBar bar(2, 12);
        EXPECT_EQ(views_.hints, std::vector<long>{kHintProgressCreated});
        EXPECT_TRUE(app_.PointerBusy());
        ASSERT_EQ(CProgress::Depth(), 1);
        // The range is the distance from 2 to 12, not the maximum.
        EXPECT_EQ(CProgress::At(0)->Range(), 10u);
        EXPECT_TRUE(CProgress::At(0)->AllowsCancelling());
        bar.SetRange(0, 4);
        // The range starts a progress of its own, not an inner one.
        ASSERT_EQ(CProgress::Depth(), 1);
        EXPECT_EQ(CProgress::At(0)->Range(), 4u);
    }
    EXPECT_EQ(views_.hints,
              (std::vector<long>{kHintProgressCreated, kHintProgressDestroyed}));
    EXPECT_FALSE(app_.PointerBusy());
    EXPECT_EQ(CProgress::Depth(), 0);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ProgressBarTest, ValuesMoveItOnClampedAndNeverBack) {
    CProgressBar bar(2, 12);
    struct sCase {
        std::int32_t value;
        unsigned long reached;
    };
    // The cases share one bar, so their order matters. Less the minimum 2, value 7 reaches 5; 5
    // and -3 lie behind that and move nothing; 9 reaches 7; 40 is clamped to 10, where 12 already
    // stands.
    const sCase cases[] = {{7, 5}, {5, 5}, {-3, 5}, {9, 7}, {40, 10}, {12, 10}};
    for (const sCase& c : cases) {
        bar.SetValue(c.value);
        EXPECT_EQ(bar.Progress()->Reached(), c.reached) << c.value;
    }
    // Step does no clamping of its own, so this shows that CProgress stops at its range.
    bar.Step();
    EXPECT_EQ(bar.Progress()->Reached(), 10u);
    EXPECT_FALSE(bar.IsCancelled());
    CProgressBar fromZero(6);
    fromZero.SetValue(5);
    fromZero.SetValue(3);
    EXPECT_EQ(fromZero.Progress()->Reached(), 5u);
}

TEST_F(ProgressBarTest, AStepTheUserStopsAbortsAndIsReported) {
    // The number 77 identifies the subscription and must be the same in the removal below, or the
    // hook would go on refusing advances in later tests.
    ASSERT_EQ(CProgress::SubscribeToTLCF(std::intptr_t(77), StoppingHook), 0);
    {
        CProgressBar bar(3);
        bar.Step();
        EXPECT_TRUE(bar.IsCancelled());
        // An aborted bar takes no more messages.
        bar.SetMessage(TUIString("later"));
        EXPECT_STREQ(bar.Progress()->Message(), "");
    }
    CProgress::RemoveFromTLCF(std::intptr_t(77));
    ASSERT_FALSE(Shell(32).empty());
    // Exactly one report: the destructor adds none, since Cancel was not called.
    EXPECT_EQ(reports_, std::vector<std::string>{Shell(32)});
}

TEST_F(ProgressBarTest, ACancelledOperationIsReportedAtTheEnd) {
    {
        CProgressBar bar(3);
        bar.Cancel();
        EXPECT_TRUE(bar.IsCancelled());
        // Nothing is reported while the bar lives; the text comes when the block ends.
        EXPECT_TRUE(reports_.empty());
    }
    ASSERT_FALSE(Shell(11).empty());
    EXPECT_EQ(reports_, std::vector<std::string>{Shell(11)});
}

TEST_F(ProgressBarTest, MessagesAreCutOnACharacterBoundary) {
    CProgressBar bar(3);
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "\xC3\xA9";
    }
    bar.SetMessage(TUIString(text.c_str()));
    // The text has 600 characters of two bytes each. With the terminator 1023 bytes would fit, but
    // that would split the 512th character, so 511 whole ones remain, which is 1022 bytes.
    EXPECT_EQ(std::string(bar.Progress()->Message()), text.substr(0, 1022));
    bar.SetMessage(TUIString());
    EXPECT_STREQ(bar.Progress()->Message(), "");
}

TEST_F(ProgressBarTest, TheTimerCountsFromItsStart) {
    // After the bar, whose busy pointer starts the main loop and its clock.
    CProgressBar bar;
    std::uint32_t now = 0xFFFFFF00u;
    CTimerSourceScope clock([&now] { return now; });
    bar.StartTimer();
    // The clock goes from 0xFFFFFF00 past zero to 0x50.
    now += 0x150;  // across the clock's wrap
    EXPECT_EQ(bar.ElapsedMilliseconds(), 0x150u);
}

TEST(ProgressBarAlone, WorksWithoutADocument) {
    // No current document is set, so the bar's hints have nowhere to go, yet the steps and the
    // busy pointer must still work.
    CHeadlessShell app;
    CProgressBar bar(4);
    bar.Step();
    EXPECT_EQ(bar.Progress()->Reached(), 1u);
    EXPECT_TRUE(app.PointerBusy());
}

}  // namespace
