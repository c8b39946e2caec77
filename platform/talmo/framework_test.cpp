// The framework calls the shell makes beside the loop: process life and
// fatal ends, the machine's memory, error texts, the menu bar's switches,
// temporary and universal paths, read-only volumes, radix conversion,
// integer roots and the plug-in's life around the application's run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmomath.h"
#include "platform/talmo/tecanvas.h"
#include "testutil/testutil.h"

namespace {

// Drives the framework's process-wide services and a small application that hosts a plug-in.
// Several services keep static settings (the memory size, the error notifier, the radix
// character), so the tests that set them also put them back or clear them, or later tests in the
// same process would see them. Application tests replace the real event source with a scripted
// back end, whose events carry their own times. The plug-in tests record the plug-in's state
// during the run and at its end, and compare the log.
TEST(Framework, FatalityReportsAndEndsTheProcess) {
    // EXPECT_EXIT runs the call in a child process, so the test itself goes on. The last argument
    // is a regular expression searched for in the child's standard error output, and the exit code
    // must be 1.
    EXPECT_EXIT(
        Fatality_(nullptr, 0, "Not enough physical memory to run this application."),
        ::testing::ExitedWithCode(1),
        "Not enough physical memory to run this application.");
}

TEST(Framework, PhysicalMemoryIsTheMachinesUnlessOneIsSet) {
    EXPECT_GT(CWindowsEnv::PhysicalMemory(), 16u << 20);
    CWindowsEnv::SetPhysicalMemory(std::uint64_t(48) << 20);
    EXPECT_EQ(CWindowsEnv::PhysicalMemory(), std::uint64_t(48) << 20);
    // The value has no bits set in its lower 32, so a count kept in 32 bits would come out as 0.
    CWindowsEnv::SetPhysicalMemory(std::uint64_t(6) << 40);  // beyond 32 bits
    EXPECT_EQ(CWindowsEnv::PhysicalMemory(), std::uint64_t(6) << 40);
    // Zero withdraws the setting. The machine's real size is unknown here, so the test can just
    // check that the set value is gone.
    CWindowsEnv::SetPhysicalMemory(0);
    EXPECT_NE(CWindowsEnv::PhysicalMemory(), std::uint64_t(6) << 40);
}

TEST(Framework, ErrorTextsGoToTheNotifier) {
    std::vector<std::string> shown;
    // The notifier refers to the local vector, so the earlier one must be put back before the test
    // returns; a later error would otherwise write to a destroyed object.
    auto before =
        CPlatform::SetErrorNotifier([&](const char* text) { shown.push_back(text); });
    CPlatform::NotifyError("The file could not be read.");
    // A null text must arrive as an empty string, because the notifier builds a std::string from
    // the pointer it gets.
    CPlatform::NotifyError(nullptr);
    CPlatform::SetErrorNotifier(std::move(before));
    EXPECT_EQ(shown, (std::vector<std::string>{"The file could not be read.", ""}));
    EXPECT_EQ(TalmoSysInitialize_(0, 0, 0), 0);
    EXPECT_EQ(TalmoSysTerminate_(0), 0);
}

TEST(Framework, MenuBarSwitchesThroughThePlatform) {
    EXPECT_EQ(CPlatform::AppMenuBar(), nullptr);
    CAppl appl;
    ASSERT_EQ(appl.MakeCanvas(100, 50), 0);
    ASSERT_EQ(CPlatform::AppMenuBar(), appl.MenuBar());
    CPlatform::HideMenuBar();
    EXPECT_TRUE(appl.MenuBarHidden());
    // With the bar hidden the content starts at the very top of the canvas.
    EXPECT_EQ(appl.Canvas()->ContentArea().top, 0);
    CPlatform::ShowMenuBar();
    EXPECT_FALSE(appl.MenuBarHidden());
    EXPECT_EQ(appl.MenuBarHeight(), CMenuBar::kHeight);
    EXPECT_EQ(appl.SpObjectsEnv(), appl.SpoolSys());
}

TEST(Framework, DispatchHandsOutWhatCameWithoutWaiting) {
    class CCountingAppl : public CAppl {
      public:
        int events_ = 0;

      protected:
        void Dispatch(const sTalmoEvent&) override { ++events_; }
    } appl;
    auto backEnd = std::make_unique<CScriptedBackEnd>();
    // The application takes over the back end; this pointer is good for as long as the application
    // keeps it.
    CScriptedBackEnd* script = backEnd.get();
    appl.SetBackEnd(std::move(backEnd));
    script->Key(0, kVkTab, 9);
    script->Key(50, kVkTab, 9);
    CPlatform::Dispatch();
    EXPECT_EQ(appl.events_, 2) << "only the events that have happened";
    // The clock must still stand at 0. Reaching the second key, scripted for 50, would have meant
    // waiting.
    EXPECT_EQ(script->Now(), 0u);
}

TEST(Framework, TemporarySpecsAndUniversalPaths) {
    CFileSp temp;
    ASSERT_EQ(temp.MakeTemporarySpec(), 0);
    EXPECT_FALSE(temp.IsEmpty());
    // Exists returns a status and not a truth value, so nonzero means that the file is not there.
    EXPECT_NE(CFile::Exists(temp), 0) << "no file is left behind";
    CFileSp other;
    // The first path has no file on disk, so looking for existing files would not be enough to
    // make the second path differ.
    ASSERT_EQ(other.MakeTemporarySpec(), 0);
    EXPECT_STRNE(temp.Path(), other.Path());

    std::string resolved;
    // With the relative flag the leading bar is dropped and the others become slashes.
    EXPECT_EQ(
        CFileSp::ResolveUniversalRP("|help|index.html", &resolved, CFileSp::kRelative),
        0);
    EXPECT_EQ(resolved, "help/index.html");
    // An empty part between two bars, a parent folder part and a path without a leading bar are
    // all refused as bad parameters.
    EXPECT_EQ(CFileSp::ResolveUniversalRP("|a||b", &resolved, CFileSp::kRelative),
              kTalmoBadParameter);
    EXPECT_EQ(CFileSp::ResolveUniversalRP("|..|etc", &resolved, 0), kTalmoBadParameter);
    EXPECT_EQ(CFileSp::ResolveUniversalRP("plain", &resolved, 0), kTalmoBadParameter);
    EXPECT_EQ(CFileSp::ResolveUniversalRP("|x|y", &resolved, 0), 0);
    CFileSp set;
    // Setting a spec from a universal path must give the same path as resolving it without the
    // relative flag.
    ASSERT_EQ(set.Set("|x|y"), 0);
    EXPECT_EQ(resolved, set.Path());
}

TEST(Framework, ReadOnlyVolumesAreAsked) {
    testutil::ScratchDir dir;
    // The file itself does not exist, and the question is still answered when its folder does.
    // When the folder is missing too, as for the second spec, the answer is an error.
    CFileSp writable((dir / "absent.dat").string().c_str());
    // The value 9 is no valid answer, so reading 0 afterwards proves that the call wrote it.
    unsigned char readOnly = 9;
    ASSERT_EQ(CFile::IsOnReadOnlyVolume(writable, readOnly), 0);
    EXPECT_EQ(readOnly, 0);
    CFileSp nowhere("/no/such/folder/file");
    EXPECT_EQ(CFile::IsOnReadOnlyVolume(nowhere, readOnly), kTalmoFileNotFound);
    EXPECT_EQ(CFile::IsOnReadOnlyVolume(CFileSp(), readOnly), kTalmoBadParameter);
}

TEST(Framework, RadixFollowsTheLocaleBothWays) {
    CIntlSupport::SetRadix(',');
    // The text is an array and not a literal pointer because the conversion writes in place. One
    // character replaces another, so the length stays the same.
    char text[] = "1.25 x 3.5";
    CIntlSupport::ConvertToIntlRadix(text);
    EXPECT_STREQ(text, "1,25 x 3,5");
    CIntlSupport::ConvertFromIntlRadix(text);
    EXPECT_STREQ(text, "1.25 x 3.5");
    CIntlSupport::SetRadix('.');
    CIntlSupport::ConvertToIntlRadix(text);
    EXPECT_STREQ(text, "1.25 x 3.5");
    // Zero is not taken as a radix character; a usable one must be reported afterwards.
    CIntlSupport::SetRadix(0);
    EXPECT_NE(CIntlSupport::Radix(), 0);
    CIntlSupport::ConvertToIntlRadix(nullptr);
}

TEST(Framework, IntegerSquareRootIsExact) {
    // The large rows sit on either side of 0xFFFFFFFF squared. One below that square the root must
    // drop to 0xFFFFFFFE, but a square root taken in double rounds up to 0xFFFFFFFF. For the
    // largest 64-bit value the double result would be 1 << 32, which no longer fits in 32 bits.
    const std::uint64_t cases[][2] = {{0, 0},
                                      {1, 1},
                                      {3, 1},
                                      {4, 2},
                                      {1023, 31},
                                      {1024, 32},
                                      {0xFFFFFFFE00000001u, 0xFFFFFFFFu},
                                      {0xFFFFFFFE00000000u, 0xFFFFFFFEu},
                                      {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(CMath::isqrt_(c[0]), c[1]) << c[0];
    }
}

TEST(Framework, TextEditCopiesConvertUnlessTold) {
    CTeCanvas edit;
    edit.TeBegin("", 0);
    edit.TeSet("ok\xFF");  // a byte that is no UTF-8
    sTalmoEvent key;
    key.kind = eTalmoEvent::kKeyDown;
    key.character = 'a';
    EXPECT_TRUE(edit.Key(key));
    key.character = 8;  // backspace through the filter and the edit
    key.vkey = kVkBack;
    int filtered = 0;
    // The filter is set after the letter was typed, so it sees just the backspace. Its pass result
    // lets the key go on to the edit, which then removes the letter and leaves the original bytes.
    edit.SetKeyFilter([&](CTeCanvas*, sTalmoEvent* e) {
        filtered += e->vkey == kVkBack;
        return CTeCanvas::kFilterPass;
    });
    EXPECT_TRUE(edit.Key(key));
    EXPECT_EQ(filtered, 1);
    char out[8];
    EXPECT_EQ(edit.Text(), "ok\xFF");
    // The conversion touches the copy alone: Text() above still returns the odd byte, while here
    // it becomes a question mark.
    edit.TeTextCopy(out, sizeof out);
    EXPECT_STREQ(out, "ok?") << "converted to resource text";
    edit.SetNoConversion(true);
    edit.TeTextCopy(out, sizeof out);
    EXPECT_STREQ(out, "ok\xFF") << "as typed";
}

// The plug-in's life around the application's run: "initialize" with the
// canvas's root after start-up, "terminate" before RunEnd, neither when
// start-up stops the run.
class CHostAppl : public CAppl {
  public:
    // The menu event at time 5 gives a moment inside the run at which the plug-in's state is
    // logged, before the end at 10.
    explicit CHostAppl(bool stop) : stop_(stop) {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        backEnd->Menu(5, 257);
        backEnd->Quit(10);
        SetBackEnd(std::move(backEnd));
        auto plugIns = std::make_unique<CPlugInManager>(TALMO_TEST_PLUGIN_DIR);
        // The load status is kept for the tests to assert, because ASSERT cannot be used in a
        // constructor.
        loaded_ = plugIns->Load("libtalmo_plugin_withentry.so");
        SetPlugInManager(std::move(plugIns));
    }
    long loaded_;
    std::vector<std::string> log_;
    int root_ = 0;

  protected:
    long StartUp() override {
        MakeCanvas(40, 30);
        // The root has to be set during start-up, since the plug-in is given the canvas's root as
        // soon as start-up is over.
        Canvas()->SetRoot(&root_);
        // Start-up still returns 0, so it is the call to Stop that keeps the plug-in from being
        // initialized, not an error status.
        if (stop_) {
            Stop();
        }
        return 0;
    }
    void Dispatch(const sTalmoEvent& e) override {
        if (e.kind == eTalmoEvent::kMenu) {
            log_.push_back(State());
        }
    }
    void RunEnd() override { log_.push_back("runend " + State()); }

  private:
    // Asks the plug-in itself through two functions it exports. "1 root" means initialized with
    // the address of this object's own root.
    std::string State() {
        auto initialized = PlugIns()->Procedure<long (*)()>("initialized");
        auto root = PlugIns()->Procedure<void* (*)()>("root");
        return std::to_string(initialized()) + (root() == &root_ ? " root" : " other");
    }
    bool stop_;
};

TEST(Framework, PlugInInitializedWithTheRootAndTerminatedBeforeRunEnd) {
    CHostAppl appl(false);
    ASSERT_EQ(appl.loaded_, 0) << appl.PlugIns()->Message();
    appl.Run();
    // At RunEnd the plug-in already reports 0, so it was terminated first, though it still returns
    // the root it was given.
    EXPECT_EQ(appl.log_, (std::vector<std::string>{"1 root", "runend 0 root"}));
}

TEST(Framework, PlugInNotInitializedWhenStartUpStops) {
    CHostAppl appl(true);
    ASSERT_EQ(appl.loaded_, 0);
    appl.Run();
    ASSERT_EQ(appl.log_.size(), 1u);
    // The single entry shows that the menu event was not dispatched. The word after the number is
    // left out of the comparison because the plug-in got no root in this run.
    EXPECT_EQ(appl.log_[0].substr(0, 9), "runend 0 ");
}

}  // namespace
