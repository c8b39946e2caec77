// The about box of the program's resources over a host canvas's root, run
// on the scripted back end: what closes it, what it gives back to the host
// however it ends, what it keeps from the host's children meanwhile, and
// its element's destruction after the event that closed it.
#include "app/dialogs/aboutbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/talmo/resourceenv.h"
#include "platform/vantrel/vantrel_test.h"
#include "talmoui/elsystem.h"
#include "talmoui/txelement.h"

namespace {

constexpr std::intptr_t kHostData = 1234;

int& LogoClicks() {
    static int clicks = 0;
    return clicks;
}

long HostProc(CElement* element, CElement*& handled, const C2iVector&, CPlatformData&) {
    handled = element;
    return 0;
}

long LogoProc(CElement* element, CElement*& handled, const C2iVector&, CPlatformData&) {
    ++LogoClicks();
    handled = element;
    return 0;
}

std::size_t Children(const CElement& element) {
    return element.Descendency() != nullptr ? element.Descendency()->Count() : 0;
}

class AboutBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env_ = std::make_unique<CResourceEnv>(CFileSp(MODEVA_DATA_DIR "/modeva.dat"));
        ASSERT_TRUE(env_->IsValid()) << env_->ErrorText();
        // A window-sized host, as the program's.
        const CImVector background(0xFF404040u);
        appl_.canvas =
            std::make_unique<CHoCanvas>(CiRect{0, 0, 768, 1024}, nullptr, 1,
                                        CElCanvas::kStyleDefault, &background, 0);
        Root().SetButton(HostProc);
        Root().SetUserData(CExObject::kUserData0, kHostData);
        // The desktop logo: in a corner, away from the box.
        logo_ = VtAdd<CElement>(Root(), "logo", CiRect{700, 950, 740, 1000});
        logo_->SetWanted(CElement::kWantsButton, 1);
        logo_->SetButton(LogoProc);
        LogoClicks() = 0;
    }
    void TearDown() override {
        // The elements go before the environment their images come from.
        appl_.ProcessASQ();
        appl_.canvas.reset();
    }
    CElement& Root() { return appl_.Root(); }
    std::uint32_t Now() const { return appl_.script->Now(); }
    // Runs |box| on the events scripted so far; |during| looks at it 5 ms
    // in. A box still up after 3 s is stopped.
    long Run(CAboutBox& box, const std::function<void()>& during = {}) {
        CMainLoop* loop = appl_.Loop();
        if (during) {
            loop->SetTimer(&look_, 1, 5, [&](long) {
                loop->KillAllTimers(&look_);
                during();
            });
        }
        loop->SetTimer(&guard_, 1, 3000, [&](long) {
            loop->KillAllTimers(&guard_);
            loop->StopNested();
        });
        const long status = box.Run();
        loop->KillAllTimers(&guard_);
        loop->KillAllTimers(&look_);
        return status;
    }
    void ExpectHostGivenBack() {
        EXPECT_EQ(Root().TButton(), &HostProc);
        EXPECT_EQ(Root().UserData(CExObject::kUserData0), kHostData);
        EXPECT_EQ(Root().WantedMask() & CElement::kStopsButton, 0u);
    }

    CVtAppl appl_;
    std::unique_ptr<CResourceEnv> env_;
    CElement* logo_ = nullptr;
    int look_ = 0;
    int guard_ = 0;
};

TEST_F(AboutBoxTest, WithoutAHostOrAnEnvironmentItIsNotValidAndTheCommandRefuses) {
    EXPECT_TRUE(CAboutBox(env_.get(), "$about box", &Root()).IsValid());
    EXPECT_FALSE(CAboutBox(env_.get(), "$about box", nullptr).IsValid());
    EXPECT_FALSE(CAboutBox(nullptr, "$about box", &Root()).IsValid());
    EXPECT_FALSE(CAboutBox(env_.get(), nullptr, &Root()).IsValid());
    EXPECT_EQ(RunAboutBox(env_.get(), nullptr), 1);
    EXPECT_EQ(RunAboutBox(nullptr, &Root()), 1);
    EXPECT_EQ(appl_.modalityLog, "");
    // A box that was made valid and then lost its parts refuses to run.
    CAboutBox box(env_.get(), "$about box", &Root());
    box.SetHost(nullptr);
    EXPECT_EQ(box.Run(), 1);
    box.SetHost(&Root());
    box.SetResourceEnv(nullptr);
    EXPECT_EQ(box.Run(), 1);
    EXPECT_EQ(appl_.modalityLog, "");
    ExpectHostGivenBack();
}

TEST_F(AboutBoxTest, AnEnvironmentWithoutTheBoxShowsNothing) {
    CResourceEnv dialogs(CFileSp(MODEVA_DATA_DIR "/velmos/data/Dialogs.dat"));
    ASSERT_TRUE(dialogs.IsValid());
    CAboutBox box(&dialogs, "$about box", &Root());
    EXPECT_NE(box.Run(), 0);
    EXPECT_EQ(appl_.modalityLog, "");
    EXPECT_EQ(Children(Root()), 1u);
    ExpectHostGivenBack();
}

TEST_F(AboutBoxTest,
       WhileItShowsItIsOnTopModalWithTheSystemPointerAndTakesTheHostsClicks) {
    appl_.SetPointerBusy();
    appl_.HidePointer();
    appl_.script->Key(Now() + 20, 'x', 'x');
    CAboutBox box(env_.get(), "$about box", &Root());
    bool looked = false;
    EXPECT_EQ(Run(box,
                  [&] {
                      looked = true;
                      CImElement* shown = box.Element();
                      ASSERT_NE(shown, nullptr);
                      EXPECT_EQ(shown->Parent(), &Root());
                      long priority = 0;
                      EXPECT_EQ(shown->Priority(priority), 0);
                      EXPECT_EQ(priority, 0x7FFFFFFF);
                      EXPECT_TRUE(shown->Visible());
                      EXPECT_EQ(appl_.Modality(), 1);
                      EXPECT_FALSE(appl_.PointerHidden());
                      EXPECT_FALSE(appl_.PointerBusy());
                      EXPECT_TRUE(appl_.PointerSystem());
                      EXPECT_EQ(Root().TButton(), &AboutBoxButtonProc);
                      EXPECT_EQ(Root().UserData(CExObject::kUserData0),
                                reinterpret_cast<std::intptr_t>(&box));
                      // The program's name and its version from the list.
                      CTxElement* title = nullptr;
                      CTxElement* version = nullptr;
                      EXPECT_EQ(shown->FindByPathName("$about title", title), 0);
                      EXPECT_EQ(shown->FindByPathName("$about version", version), 0);
                      ASSERT_NE(title, nullptr);
                      ASSERT_NE(version, nullptr);
                      EXPECT_STREQ(title->TxDrawnText(), "Modeva");
                      EXPECT_STREQ(version->TxDrawnText(), "Version 1.0");
                  }),
              0);
    EXPECT_TRUE(looked);
    EXPECT_EQ(appl_.modalityLog, "BE");
    EXPECT_EQ(appl_.Modality(), 0);
    EXPECT_TRUE(appl_.PointerHidden());
    EXPECT_TRUE(appl_.PointerBusy());
    EXPECT_FALSE(appl_.PointerSystem());
    ExpectHostGivenBack();
}

TEST_F(AboutBoxTest, AnyKeyOrClickClosesItAndAQuitEndsItTooTheHostGetsItsOwnBack) {
    struct sCase {
        const char* name;
        std::function<void(CVtAppl&, std::uint32_t at)> script;
        bool quits;
    };
    const sCase cases[] = {
        {"a letter", [](CVtAppl& a, std::uint32_t at) { a.script->Key(at, 'q', 'q'); },
         false},
        {"a function key",
         [](CVtAppl& a, std::uint32_t at) { a.script->Key(at, kVkF1 + 4, 0); }, false},
        {"a click on the box",
         [](CVtAppl& a, std::uint32_t at) { a.Click(at, 512, 363); }, false},
        {"a click on the host beside it",
         [](CVtAppl& a, std::uint32_t at) { a.Click(at, 100, 100); }, false},
        {"a click on the logo",
         [](CVtAppl& a, std::uint32_t at) { a.Click(at, 975, 720); }, false},
        {"the program quitting", [](CVtAppl& a, std::uint32_t at) { a.script->Quit(at); },
         true},
    };
    // The quit comes last: the program is leaving then.
    for (const sCase& c : cases) {
        appl_.canvas.reset();
        SetUp();
        const std::size_t before = Children(Root());
        c.script(appl_, Now() + 20);
        // A second click, had the first not closed it, on the logo.
        appl_.Click(Now() + 60, 975, 720);
        CAboutBox box(env_.get(), "$about box", &Root());
        EXPECT_EQ(Run(box), 0) << c.name;
        EXPECT_EQ(box.Element(), nullptr) << c.name;
        ExpectHostGivenBack();
        EXPECT_EQ(LogoClicks(), 0) << c.name;
        // The element goes after the event, from the queue; at once when
        // the loop ended without the box being closed.
        EXPECT_EQ(Children(Root()), c.quits ? before : before + 1) << c.name;
        appl_.ProcessASQ();
        EXPECT_EQ(Children(Root()), before) << c.name;
        if (!c.quits) {
            // The logo takes clicks again.
            appl_.RunScript(Now() + 100);
            EXPECT_EQ(LogoClicks(), 1) << c.name;
        }
    }
    EXPECT_EQ(appl_.modalityLog, "BEBEBEBEBEBE");
}

TEST_F(AboutBoxTest, ThePostedDestructionIsWithdrawnWhenTheTreeGoesFirst) {
    appl_.script->Key(Now() + 20, 'x', 'x');
    CAboutBox box(env_.get(), "$about box", &Root());
    ASSERT_EQ(Run(box), 0);
    ASSERT_EQ(Children(Root()), 2u);
    // The host's children go before the queue runs: the entry must not
    // touch the element that went with them.
    Root().DestroyDescendents();
    appl_.ProcessASQ();
    EXPECT_EQ(Children(Root()), 0u);
}

TEST_F(AboutBoxTest, DismissingABoxThatIsNotUpStopsNoLoop) {
    CAboutBox box(env_.get(), "$about box", &Root());
    EXPECT_EQ(box.Dismiss(), 15);
    ExpectHostGivenBack();
    CCFEntryParms none;
    EXPECT_EQ(DestroyPostedElementProc(none), 0);
}

}  // namespace
