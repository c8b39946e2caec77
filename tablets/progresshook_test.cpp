// The progress bar on a scripted clock: shown only once a run has lasted a
// second, its indicator widened to the fraction done and never narrowed
// within a run, the opening text cut to the buffer on a character
// boundary, the message followed, the bar hidden at the end, and a held
// Escape cancelling a run that allows it.
#include <cstring>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/mempool.h"
#include "tablets/tablets_test.h"

namespace {

using namespace tabletstest;

class TabletsProgress : public CTabletsHost {
  protected:
    // Initializes the module over the root, which holds a bar.
    void Start() {
        ASSERT_EQ(Initialize(root_.get()), 0);
        ASSERT_EQ(CProgress::HookCount(), 1u);
    }
    void SetUp() override {
        CTabletsHost::SetUp();
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        clock_ = backEnd.get();
        clock_->Advance(5000);
        appl_.SetBackEnd(std::move(backEnd));
    }
    // Holds Escape down from now on.
    void HoldEscape() {
        sTalmoEvent escape;
        escape.kind = eTalmoEvent::kKeyDown;
        escape.vkey = kVkEscape;
        escape.time = clock_->Now();
        clock_->Script(escape);
    }
    // The main loop's clock, which the framework's timer reads.
    CScriptedBackEnd* clock_ = nullptr;
};

TEST_F(TabletsProgress, TheBarShowsOnlyAfterASecond) {
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    struct sCase {
        std::uint32_t afterMs;
        bool shown;
    } cases[] = {{500, false}, {1000, false} /* 60 ticks */, {1017, true} /* 61 */};
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.afterMs);
        {
            CProgress run(10, nullptr, 0);
            EXPECT_FALSE(tree.bar->Visible());
            clock_->Advance(c.afterMs);
            EXPECT_EQ(run.Advance(nullptr, 1), 0);
            EXPECT_EQ(tree.bar->Visible() != 0, c.shown);
        }
        EXPECT_FALSE(tree.bar->Visible()) << "the end hides the bar";
    }
}

TEST_F(TabletsProgress, TheElapsedTimeHoldsWhereTheTickProductWraps) {
    // Ticks taken as milliseconds x 3 / 50 in 32 bits wrap at 2^32 / 3
    // milliseconds; a run across that moment lasts what it lasts.
    clock_->Advance(1431655500u - clock_->Now());
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    CProgress run(10, nullptr, 0);
    clock_->Advance(500);
    run.Advance(nullptr, 1);
    EXPECT_FALSE(tree.bar->Visible()) << "half a second";
    clock_->Advance(600);
    run.Advance(nullptr, 1);
    EXPECT_TRUE(tree.bar->Visible()) << "1.1 seconds";
}

TEST_F(TabletsProgress, TheIndicatorFollowsTheFractionDone) {
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    struct sCase {
        unsigned long range;
        unsigned long steps;
        long width;
    } cases[] = {{1000, 333, 67}, {2, 1, 100}, {3, 2, 133}, {1000, 1000, 200}, {7, 0, 0}};
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.steps);
        CProgress run(c.range, nullptr, 0);
        EXPECT_EQ(tree.IndicatorWidth(), 0) << "a start shuts the indicator";
        run.Advance(nullptr, c.steps);
        EXPECT_EQ(tree.IndicatorWidth(), c.width);
        EXPECT_EQ(tree.indicator->Location().left, kIndicatorLeft);
    }
}

TEST_F(TabletsProgress, AShrinkingFractionKeepsTheWidth) {
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    auto outer = std::make_unique<CProgress>(10, nullptr, 0);
    outer->Advance(nullptr, 5);
    EXPECT_EQ(tree.IndicatorWidth(), 100);
    CProgress inner(10, nullptr, 0);  // its start shuts the indicator
    inner.Advance(nullptr, 3);
    EXPECT_EQ(tree.IndicatorWidth(), 100) << "the bar shows the outermost run: 0.5";
    outer.reset();
    inner.Advance(nullptr, 0);
    ASSERT_FLOAT_EQ(CProgress::Get(0), 0.3f);
    EXPECT_EQ(tree.IndicatorWidth(), 100) << "0.3 after 0.5 does not narrow it";
}

TEST_F(TabletsProgress, TheOpeningTextComesFromTheBarsListCutToTheBuffer) {
    struct sCase {
        const char* container;
        std::size_t bytes;
        const char* begins;
    } cases[] = {
        {nullptr, 26, "processing, please wait..."},
        {"longstrings.dat", 63,
         "Fitting every camera and primitive to the pins of all photograp"},
        // 62 bytes and a two-byte character the cut at 63 would split.
        {"widestrings.dat", 62,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.container ? c.container : "no list");
        root_ = std::make_unique<CElement>(Named("root", {0, 0, 480, 640}, 1));
        sProgressTree tree(*root_, appl_.SpoolSys(), c.container);
        ASSERT_EQ(Initialize(root_.get()), 0);
        {
            CProgress run(10, nullptr, 0);
            EXPECT_EQ(tree.MessageText(), std::string(c.begins));
            EXPECT_EQ(tree.MessageText().size(), c.bytes);
        }
        ASSERT_EQ(Terminate(), 0);
    }
}

TEST_F(TabletsProgress, TheMessageFollowsTheRun) {
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    CProgress run(10, "ignored at the start", 0);
    run.SetMessage("Solving the model...");
    EXPECT_EQ(tree.MessageText(), "Solving the model...");
    run.Advance("Extracting textures", 1);
    EXPECT_EQ(tree.MessageText(), "Extracting textures");
}

TEST_F(TabletsProgress, EscapeCancelsOnlyARunThatAllowsIt) {
    HoldEscape();
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    CProgress plain(10, nullptr, 0);
    EXPECT_EQ(plain.Advance(nullptr, 1), 0);
    CProgress cancellable(10, nullptr, CProgress::kAllowsCancel);
    EXPECT_EQ(cancellable.Advance(nullptr, 1), 24);
}

TEST_F(TabletsProgress, AStartWithPartsMissingStillResetsAndRuns) {
    // Without "pr message" the indicator still resets and grows.
    {
        sProgressTree tree(*root_, appl_.SpoolSys(), nullptr, /*withMessage=*/false);
        Start();
        CProgress run(4, nullptr, 0);
        EXPECT_EQ(tree.IndicatorWidth(), 0);
        run.Advance(nullptr, 1);
        EXPECT_EQ(tree.IndicatorWidth(), 50);
        EXPECT_EQ(run.SetMessage("no element shows it"), 0);
    }
    ASSERT_EQ(Terminate(), 0);
    // Without the indicator an advance widens nothing; the bar still shows
    // and cancels.
    HoldEscape();
    root_ = std::make_unique<CElement>(Named("root", {0, 0, 480, 640}, 1));
    sProgressTree bare(*root_, appl_.SpoolSys(), nullptr, true, /*withIndicator=*/false);
    Start();
    CProgress run(4, nullptr, CProgress::kAllowsCancel);
    clock_->Advance(1100);
    EXPECT_EQ(run.Advance(nullptr, 2), 24);
    EXPECT_TRUE(bare.bar->Visible());
}

TEST_F(TabletsProgress, AStartWithoutMemoryForTheTextStillResets) {
    sProgressTree tree(*root_, appl_.SpoolSys(), nullptr);
    Start();
    CMemPool* pool = CMemPool::Objects();
    pool->SetLimit(pool->BytesInUse());
    CProgress run(4, nullptr, 0);
    pool->ClearLimit();
    EXPECT_EQ(tree.MessageText(), "");
    EXPECT_EQ(tree.IndicatorWidth(), 0);
    run.Advance(nullptr, 2);
    EXPECT_EQ(tree.IndicatorWidth(), 100);
}

TEST_F(TabletsProgress, ABarWithoutItsInnerBarAnswersTheLookUp) {
    // "$progress bar" holds no "progress bar": every event answers the
    // look-up's status (6, no level below it), which the run takes as a
    // request to stop.
    AddChild(*root_, new CElement(Named("$progress bar", {0, 0, 10, 10}, 1)), 1);
    ASSERT_EQ(Initialize(root_.get()), 0);
    CProgress run(4, nullptr, 0);
    EXPECT_EQ(run.Advance(nullptr, 1), 6);
}

}  // namespace
