// Progress reports: the hooks hear begin, advance, message and end with
// their own data kept between events, an answer asks the operation to stop,
// and Get reads any nesting level.
#include "platform/talmo/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Drives CProgress objects through hooks that write what they hear into one shared list, then
// compares that list, the answers and the nesting levels with expected values. RecordingHook logs
// each event as identity, colon, event code and details; LeavingHook unsubscribes itself on its
// first event. The list, the answer and the subscriptions outlive a test, so the fixture resets
// the first two before each test and removes the hooks after it.
std::vector<std::string>& Heard() {
    static std::vector<std::string> heard;
    return heard;
}

// What RecordingHook answers to an event unless it reports a cancel; a test sets it to make every
// hook ask to stop.
long CancelAnswer = 0;

// Records each event; counts advances in its data's second word and, like
// a bar, answers 24 on an advance when the progress allows cancelling and
// the cancel key is down.
long RecordingHook(std::intptr_t identity, const CCFEntryParms* parms,
                   CCFEntryData* data) {
    const auto* progress = reinterpret_cast<const CProgress*>(parms->parm[0]);
    std::string line = std::to_string(identity) + ":" + std::to_string(parms->message);
    if (parms->message == CProgress::kBegin) {
        // The data lasts as long as the subscription, so the count has to restart here for each
        // progress object, nested ones included.
        data->data[1] = 0;
    } else if (parms->message == CProgress::kAdvance) {
        ++data->data[1];
        line += " n=" + std::to_string(data->data[1]) +
                " f=" + std::to_string(static_cast<int>(CProgress::Get(0) * 100));
        // The flag is tested first, so the cancel key is not even asked about for a progress that
        // does not allow cancelling.
        if (progress->AllowsCancelling() && CPlatform::UserCancelDown()) {
            Heard().push_back(line + " cancel");
            return 24;
        }
    } else if (parms->message == CProgress::kMessage) {
        line += " '" + std::string(progress->Message()) + "'";
    }
    Heard().push_back(line);
    return CancelAnswer;
}

long LeavingHook(std::intptr_t identity, const CCFEntryParms*, CCFEntryData*) {
    // This erases the entry Notify is calling at that moment, which exercises its second lookup.
    CProgress::RemoveFromTLCF(identity);
    Heard().push_back("left");
    return 0;
}

class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Heard().clear();
        CancelAnswer = 0;
    }
    void TearDown() override { CProgress::RemoveAllHooks(); }
};

TEST_F(ProgressTest, HooksHearEveryEventInOrderWithTheirData) {
    ASSERT_EQ(CProgress::SubscribeToTLCF(std::intptr_t(1), RecordingHook), 0);
    {
        CProgress progress(4, "start", 0);
        EXPECT_EQ(progress.Advance(nullptr, 1), 0);
        EXPECT_EQ(progress.Advance("half", 1), 0);
        EXPECT_EQ(progress.Advance(nullptr, 9), 0);  // never past the range
        EXPECT_EQ(progress.Reached(), 4u);
    }
    // Advance with a text reports twice, the message before the step. The last call asks for 9
    // steps with 2 left and ends at 100 percent. The 1:7 comes from the destructor, which is why
    // the progress lives in an inner block.
    const std::vector<std::string> expected = {
        "1:0", "1:2 n=1 f=25", "1:3 'half'", "1:2 n=2 f=50", "1:2 n=3 f=100", "1:7"};
    EXPECT_EQ(Heard(), expected);
}

TEST_F(ProgressTest, AnswerAsksToStopAndCancelNeedsTheFlag) {
    CAppl appl;
    auto backEnd = std::make_unique<CScriptedBackEnd>();
    sTalmoEvent escape;
    escape.kind = eTalmoEvent::kKeyDown;
    escape.vkey = kVkEscape;
    backEnd->Script(escape);
    appl.SetBackEnd(std::move(backEnd));
    CProgress::SubscribeToTLCF(std::intptr_t(2), RecordingHook);
    CProgress plain(10, nullptr, 0);
    EXPECT_EQ(plain.Advance(nullptr, 1), 0) << "the progress does not allow cancelling";
    CProgress cancellable(10, nullptr, CProgress::kAllowsCancel);
    // The Escape key scripted above now counts, and the hook's 24 comes back through Notify. The
    // line reads n=1 because this object's own kBegin restarted the count.
    EXPECT_EQ(cancellable.Advance(nullptr, 1), 24);
    EXPECT_EQ(Heard().back(), "2:2 n=1 f=10 cancel") << "Get(0) reads the outermost";
}

TEST_F(ProgressTest, GetReadsEachLevelAndRangeZeroIsNothingDone) {
    EXPECT_EQ(CProgress::Get(0), 0.0f) << "no progress runs";
    CProgress empty(0, nullptr, 0);
    // With a range of 0 there are no steps left, so reached_ stays 0 and Fraction answers 0
    // without dividing.
    empty.Advance(nullptr, 5);
    EXPECT_EQ(CProgress::Get(0), 0.0f);
    {
        CProgress inner(8, nullptr, 0);
        inner.Advance(nullptr, 2);
        EXPECT_EQ(inner.Level(), 1);
        EXPECT_EQ(CProgress::Depth(), 2);
        // The inner object stands at 2 of 8 steps, so level 1 reads 0.25 while level 0 is still
        // the empty one.
        EXPECT_FLOAT_EQ(CProgress::Get(1), 0.25f);
        EXPECT_EQ(CProgress::At(1), &inner);
    }
    EXPECT_EQ(CProgress::Depth(), 1);
    EXPECT_EQ(CProgress::At(1), nullptr);
    EXPECT_EQ(CProgress::Get(-1), 0.0f);
}

TEST_F(ProgressTest, SubscriptionsByIdentityReplaceAndLeave) {
    int element = 0;
    EXPECT_EQ(CProgress::SubscribeToTLCF(&element, RecordingHook), 0);
    EXPECT_EQ(CProgress::SubscribeToTLCF(&element, RecordingHook), 0);
    EXPECT_EQ(CProgress::HookCount(), 1u);
    EXPECT_EQ(CProgress::SubscribeToTLCF(std::intptr_t(9), nullptr), kTalmoBadParameter);
    // A hook that leaves while it hears is not heard again; the others are.
    CProgress::SubscribeToTLCF(std::intptr_t(3), LeavingHook);
    // Subscribed after the hook that leaves, so it shows that an entry vanishing ahead of it does
    // not make Notify skip it.
    CProgress::SubscribeToTLCF(std::intptr_t(4), RecordingHook);
    {
        CProgress progress(2, nullptr, 0);
        progress.Advance(nullptr, 1);
    }
    // Two recording hooks hear begin, advance and end, which makes six lines; the leaving hook
    // adds one at begin, seven in all.
    EXPECT_EQ(Heard().size(), 2u * 3u + 1u);
    EXPECT_EQ(CProgress::RemoveFromTLCF(&element), 0);
    EXPECT_EQ(CProgress::RemoveFromTLCF(&element), kTalmoNoResource);
    // The hook under 3 removed itself during kBegin, so nothing is left to remove and only the one
    // under 4 remains.
    EXPECT_EQ(CProgress::RemoveFromTLCF(std::intptr_t(3)), kTalmoNoResource);
    EXPECT_EQ(CProgress::HookCount(), 1u);
}

TEST_F(ProgressTest, FirstNonZeroAnswerWinsButEveryHookHears) {
    CancelAnswer = 7;
    CProgress::SubscribeToTLCF(std::intptr_t(5), RecordingHook);
    CProgress::SubscribeToTLCF(std::intptr_t(6), RecordingHook);
    CProgress progress(3, nullptr, 0);
    EXPECT_EQ(progress.Advance(nullptr, 1), 7);
    // Two hooks each heard begin and advance. A non-zero answer to begin stops nothing, since the
    // constructor ignores it, and kEnd has not been sent yet.
    EXPECT_EQ(Heard().size(), 4u);
}

}  // namespace
