// The ask tablet run in the test host's modal loop: the answers of every
// button and key, a press released outside, a call while the tablet shows,
// the tablet cleared after each question and the look-up failures.
#include <functional>
#include <vector>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/iximage.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "tablets/tablets_test.h"

namespace {

using namespace tabletstest;

// "$ask tablet" -> "ask tablet container" (hidden) -> its text, the two
// image buttons (plain and lit images) and the three text buttons.
struct sAskTree {
    // With |withCancelAct| false the tree has no "ask tablet cancel act" and |cancelAct| stays
    // null, which gives a test a tablet that lacks one element. The pointers kept here merely
    // refer to elements of the tree; the struct has no destructor and frees nothing.
    sAskTree(CElement& root, CSpoolSys* spool, bool withCancelAct = true) {
        auto* owner =
            AddChild(root, new CElement(Named("$ask tablet", {0, 0, 480, 640}, 1)), 2);
        container = AddChild(
            *owner, new CElement(Named("ask tablet container", {100, 100, 300, 500}, 0)),
            1);
        text =
            AddChild(*container,
                     new CTxElement(Named("ask tablet text", {10, 10, 30, 390}, 1)), 1);
        ok = AddLitButton(*container, "ask tablet ok", {150, 300, 180, 380}, spool, 3);
        cancel =
            AddLitButton(*container, "ask tablet cancel", {150, 200, 180, 280}, spool, 3);
        // The texts act and dont act lie on the same rectangles as ok and cancel, so one set has
        // to be hidden while the other shows. The cases check this from both sides: act is hidden
        // for the yes/no question, ok for the one with three answers.
        act =
            AddChild(*container,
                     new CTxElement(Named("ask tablet act", {150, 300, 180, 380}, 1)), 4);
        dontAct = AddChild(
            *container,
            new CTxElement(Named("ask tablet dont act", {150, 200, 180, 280}, 1)), 5);
        if (withCancelAct) {
            cancelAct = AddChild(
                *container,
                new CTxElement(Named("ask tablet cancel act", {150, 100, 180, 180}, 1)),
                6);
        }
    }

    CElement* container = nullptr;
    CTxElement* text = nullptr;
    CImElement* ok = nullptr;
    CImElement* cancel = nullptr;
    CTxElement* act = nullptr;
    CTxElement* dontAct = nullptr;
    CTxElement* cancelAct = nullptr;
};

class TabletsAsk : public CTabletsHost {
  protected:
    void SetUp() override {
        CTabletsHost::SetUp();
        appl_.SetBackEnd(std::make_unique<CScriptedBackEnd>());
    }
    // Calls |ask| with |user| posted to run inside its modal loop.
    long Ask(const std::function<long()>& ask, const std::function<void()>& user) {
        // The user's part is queued before the call because |ask| returns only once its modal loop
        // has ended; posted afterwards it would come too late to answer the tablet. Tests of
        // refused questions skip this helper, as no loop runs for them.
        appl_.PostToASQ(user);
        return ask();
    }
    // |cancel| decides whether the cancel button shows: 1 shows it, 0 hides it. Hiding it does not
    // take Escape away, which is expected to answer 26 either way.
    long AskYesNo(const char* text, unsigned char cancel) {
        return Proc<TabletsAskYesNoProc>("ask_yesno")(text, cancel);
    }
    long AskYesNoCancel(const char* text) {
        return Proc<TabletsAskYesNoCancelProc>("ask_yesnocancel")(text, "Save", "Discard",
                                                                  "Cancel");
    }
    // A key as the host's canvas hands it to the container.
    static void Key(CElement* container, int vkey, std::uint32_t character,
                    std::uint32_t modifiers = 0) {
        CPlatformData data;
        data.message = static_cast<long>(eTalmoEvent::kKeyDown);
        data.wParam = vkey;
        data.lParam = character;
        data.modifiers = modifiers;
        CElement* handled = nullptr;
        // The key goes to the container and not to a button, so the element tree settles who
        // answers it. |handled| is not looked at afterwards; a test judges the key by the answer
        // the question returns.
        container->Key(handled, data);
    }
    // A click whose release lies at |local| of |button|.
    static void Click(CElement* button, C2iVector local) {
        const C2iVector at = button->LocalToTalmoDesktop(local);
        // The desktop pointer is moved to the same spot that is passed on as |local|, so the
        // button's procedure meets one release point whichever of the two it reads.
        CPlatform::SetPointerLoc(static_cast<int>(at.x), static_cast<int>(at.y));
        CPlatformData data;
        CElement* handled = nullptr;
        // Calling the button's own procedure skips any search for the element under the pointer.
        // That lets a test release at a point outside |button| and still have this button judge
        // the release.
        button->TButton()(button, handled, local, data);
    }
    // In the element's own coordinates, as Click and the heartbeat procedures take them: a left of
    // 0 and a right of 80 give 40 across.
    static C2iVector Middle(const CElement* e) {
        const CiRect r = e->LocalLocation();
        return C2iVector((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

// The cases run one after the other on a single tree, so each question after the first also shows
// that the one before it left the tablet fit to be asked again.
TEST_F(TabletsAsk, EveryButtonAndKeyGivesItsAnswer) {
    sAskTree tree(*root_, appl_.SpoolSys());
    ASSERT_EQ(Initialize(root_.get()), 0);
    // kYesNoHidden is ask_yesno called with 0 for its cancel button. kYesNoCancelIx is the
    // question with three answers, its texts taken from a CIxText instead of from strings.
    enum EWho { kYesNo, kYesNoHidden, kYesNoCancel, kYesNoCancelIx };
    struct sCase {
        EWho who;
        std::function<void(sAskTree&)> user;
        long answer;
        const char* what;
    };
    using Pick = CElement* (*)(sAskTree&);
    // |pick| is called when the returned function runs, inside the modal loop, not while the table
    // is built. This helper and |key| capture by value because the functions they return outlive
    // the helpers' own arguments.
    auto click = [](Pick pick) {
        return [pick](sAskTree& t) { Click(pick(t), Middle(pick(t))); };
    };
    auto key = [](int vkey, std::uint32_t c, std::uint32_t mods) {
        return [=](sAskTree& t) { Key(t.container, vkey, c, mods); };
    };
    // The return type is spelled out because the members are CImElement* and CTxElement*: a lambda
    // returning one of those does not convert to the function pointer type Pick.
    const Pick ok = [](sAskTree& t) -> CElement* { return t.ok; };
    const Pick cancel = [](sAskTree& t) -> CElement* { return t.cancel; };
    const Pick act = [](sAskTree& t) -> CElement* { return t.act; };
    const Pick dontAct = [](sAskTree& t) -> CElement* { return t.dontAct; };
    const Pick cancelAct = [](sAskTree& t) -> CElement* { return t.cancelAct; };
    // The same number stands for different ways out in the two questions. In yes/no, cancel and
    // Control+D give 24 and Escape gives 26; with three answers, cancel act and Escape give 24,
    // while dont act and Control+D give 26.
    const std::vector<sCase> cases = {
        {kYesNo, click(ok), 0, "ok"},
        {kYesNo, key(kVkReturn, '\r', 0), 0, "Enter"},
        {kYesNo, click(cancel), 24, "cancel"},
        {kYesNo, key('D', 'd', kModCommand), 24, "Control+d"},
        {kYesNo, key('D', 'D', kModCommand | kModShift), 24, "Control+D"},
        {kYesNo, key(kVkEscape, 27, 0), 26, "Escape"},
        {kYesNoHidden, key(kVkEscape, 27, 0), 26, "Escape, cancel hidden"},
        {kYesNoCancel, click(act), 0, "act"},
        {kYesNoCancel, key(kVkReturn, '\r', 0), 0, "Enter"},
        {kYesNoCancel, click(cancelAct), 24, "cancel act"},
        {kYesNoCancel, key(kVkEscape, 27, 0), 24, "Escape"},
        {kYesNoCancel, click(dontAct), 26, "dont act"},
        {kYesNoCancel, key('D', 'd', kModCommand), 26, "Control+D"},
        {kYesNoCancelIx, click(act), 0, "ix act"},
        {kYesNoCancelIx, key(kVkEscape, 27, 0), 24, "ix Escape"},
        {kYesNoCancelIx, click(dontAct), 26, "ix dont act"},
    };
    // The texts of the _ix question, from the container "asktexts".
    auto* holder = AddChild(*root_, new CEnvElement(Named("texts", {0, 0, 1, 1}, 0)), 1);
    auto unused = Env({});
    ASSERT_EQ(holder->SetupDescendencyResEnv(*unused, "asktexts.dat"), 0);
    // The checks below compare this question with the same strings that AskYesNoCancel passes as
    // literals, so the record in "asktexts.dat" has to keep the same wording.
    CIxText texts(*holder->DescendencyRes(), "question", 0);
    RunHost([&]() {
        for (const sCase& c : cases) {
            // Reset for each case, so a user function that never ran is caught by the check of
            // |shown| and not covered by the case before.
            bool shown = false;
            bool cancelShown = false;
            std::string asked;
            // What the tablet shows is read before the case acts and while the loop runs, since
            // the text is gone once the question returns. |asked| is a copy for the same reason.
            const auto user = [&]() {
                shown = tree.container->Visible() != 0;
                cancelShown = tree.cancel->Visible() != 0;
                asked = tree.text->TxString() != nullptr ? tree.text->TxString() : "";
                c.user(tree);
            };
            long answer = -1;
            switch (c.who) {
                case kYesNo:
                case kYesNoHidden:
                    answer =
                        Ask([&]() { return AskYesNo("Go on?", c.who == kYesNo); }, user);
                    EXPECT_EQ(asked, "Go on?") << c.what;
                    EXPECT_EQ(cancelShown, c.who == kYesNo) << c.what;
                    EXPECT_FALSE(tree.act->Visible()) << c.what;
                    break;
                case kYesNoCancel:
                    answer =
                        Ask([&]() { return AskYesNoCancel("Save the changes?"); }, user);
                    EXPECT_EQ(asked, "Save the changes?") << c.what;
                    EXPECT_STREQ(tree.dontAct->TxString(), "Discard") << c.what;
                    EXPECT_FALSE(tree.ok->Visible()) << c.what;
                    break;
                case kYesNoCancelIx:
                    answer = Ask(
                        [&]() {
                            return Proc<TabletsAskYesNoCancelIxProc>(
                                "ask_yesnocancel_ix")(&texts);
                        },
                        user);
                    EXPECT_EQ(asked, "Save the changes?") << c.what;
                    EXPECT_STREQ(tree.cancelAct->TxString(), "Cancel") << c.what;
                    break;
            }
            EXPECT_TRUE(shown) << c.what;
            EXPECT_EQ(answer, c.answer) << c.what;
            EXPECT_FALSE(tree.container->Visible()) << c.what;
            EXPECT_EQ(tree.text->TxString(), nullptr)
                << c.what << ": the text is cleared";
        }
    });
}

TEST_F(TabletsAsk, EmptyQuestions) {
    sAskTree tree(*root_, appl_.SpoolSys());
    ASSERT_EQ(Initialize(root_.get()), 0);
    // An empty and a null text are both turned down with 16 before a loop starts, which is why
    // these calls need neither RunHost nor a posted user.
    EXPECT_EQ(AskYesNo("", 1), 16);
    EXPECT_EQ(AskYesNo(nullptr, 1), 16);
    EXPECT_FALSE(tree.container->Visible());
    EXPECT_EQ(tree.text->TxString(), nullptr);
    RunHost([&]() {
        bool shown = false;
        // Unlike yes/no, the question with three answers accepts an empty text: the tablet shows
        // and Enter answers 0 as usual.
        const long answer = Ask([&]() { return AskYesNoCancel(""); },
                                [&]() {
                                    shown = tree.container->Visible() != 0;
                                    Key(tree.container, kVkReturn, '\r');
                                });
        EXPECT_TRUE(shown);
        EXPECT_EQ(answer, 0);
    });
}

TEST_F(TabletsAsk, AReleaseOutsideAnswersNothingAndTheLitButtonGoesBack) {
    sAskTree tree(*root_, appl_.SpoolSys());
    ASSERT_EQ(Initialize(root_.get()), 0);
    RunHost([&]() {
        bool stayed = false;
        bool lit = false;
        bool unlit = false;
        const long answer =
            Ask([&]() { return AskYesNo("Go on?", 1); },
                [&]() {
                    // The right edge itself already counts as outside: in a button reaching from 0
                    // to 80, 79 is the last column within and 80 is past it.
                    const CiRect r = tree.ok->LocalLocation();
                    // Released just past the right edge.
                    Click(tree.ok, C2iVector(r.right, r.top));
                    stayed = tree.container->Visible() != 0;
                    tree.ok->THeartbeat()(tree.ok, Middle(tree.ok));
                    tree.cancel->THeartbeat()(tree.cancel, Middle(tree.cancel));
                    lit = Lit(tree.ok) && Lit(tree.cancel);
                    tree.ok->THeartbeat()(tree.ok, C2iVector(r.right, r.top));
                    unlit = !Lit(tree.ok);
                    // Ok is lit once more before the answer, so both buttons are lit when the
                    // question ends. The last two checks then see the tablet's own reset and not
                    // the effect of the pointer leaving.
                    tree.ok->THeartbeat()(tree.ok, Middle(tree.ok));
                    Click(tree.cancel, Middle(tree.cancel));
                });
        EXPECT_TRUE(stayed) << "the tablet stays up";
        EXPECT_TRUE(lit);
        EXPECT_TRUE(unlit) << "the pointer left the button";
        // The 24 comes from the click on cancel. Had the release outside counted, ok would have
        // answered 0 first.
        EXPECT_EQ(answer, 24);
        EXPECT_FALSE(Lit(tree.ok)) << "ok back to its plain image";
        EXPECT_FALSE(Lit(tree.cancel));
    });
}

TEST_F(TabletsAsk, ACallWhileTheTabletShowsChangesNothing) {
    sAskTree tree(*root_, appl_.SpoolSys());
    ASSERT_EQ(Initialize(root_.get()), 0);
    RunHost([&]() {
        long again = -1;
        long againCancel = -1;
        const long answer = Ask([&]() { return AskYesNo("Go on?", 1); },
                                [&]() {
                                    // Answered, and asked again before the
                                    // loop ends: a late Escape must not
                                    // answer a second time.
                                    Key(tree.container, kVkReturn, '\r');
                                    // This still runs inside the posted function, so the first
                                    // question has not returned and its tablet is up. Both calls
                                    // must come back at once with 17, without a second loop and
                                    // without disturbing the answer already given.
                                    again = AskYesNo("Again?", 1);
                                    againCancel = AskYesNoCancel("Again?");
                                    // On its own this Escape would answer 26, so the 0 expected
                                    // below shows that the earlier Enter stands.
                                    Key(tree.container, kVkEscape, 27);
                                });
        EXPECT_EQ(again, 17);
        EXPECT_EQ(againCancel, 17);
        EXPECT_EQ(answer, 0) << "the running tablet answered once";
        EXPECT_FALSE(tree.container->Visible());
    });
}

TEST_F(TabletsAsk, AMissingElementAnswersBeforeAnythingShows) {
    sAskTree tree(*root_, appl_.SpoolSys(), /*withCancelAct=*/false);
    ASSERT_EQ(Initialize(root_.get()), 0);
    // Yes/no has no use for cancel act, yet it is refused with 14 as well: the tablet's elements
    // are looked up as a whole before a question is shown or its text set.
    EXPECT_EQ(AskYesNo("Go on?", 1), 14);
    EXPECT_EQ(AskYesNoCancel("Save?"), 14);
    EXPECT_FALSE(tree.container->Visible());
    EXPECT_EQ(tree.text->TxString(), nullptr);
}

TEST_F(TabletsAsk, WithoutTheTabletEveryQuestionIsRefused) {
    // Initialize succeeds on a root without the tablet, and the lack comes out only when a
    // question is asked. The answer 15 means no tablet at all, as against 14 for a tablet lacking
    // an element.
    ASSERT_EQ(Initialize(root_.get()), 0);
    EXPECT_EQ(AskYesNo("Go on?", 1), 15);
    EXPECT_EQ(AskYesNoCancel("Save?"), 15);
}

}  // namespace
