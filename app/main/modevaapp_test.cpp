// The application object without a window: the platform parameters from
// the machine's memory, the refusal to run without a temporary folder,
// where error reports go, the quit command, the views, and the program's
// cursors as the built resources hold them.
#include "app/main/modevaapp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "model/uistring.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/talmocursor.h"
#include "testutil/testutil.h"

namespace {

// The unsigned long type carries the arithmetic of the table below: 4096 * kMiB is 2^32, one more
// than 32 bits can hold.
constexpr unsigned long kMiB = 1024ul * 1024;

// One row of the budget rule, both sizes in bytes.
struct sMemoryCase {
    unsigned long physical;
    unsigned long budget;
};

// The budget follows max(physical - 16, 16) in MiB: 16 leaves 0 and is raised to 16, 32 gives 16,
// 48 gives 32, and 4106 gives 4090.
TEST(PlatformParms, BudgetIsPhysicalMemoryLessSixteenMiBAtLeastSixteen) {
    const sMemoryCase cases[] = {
        {16 * kMiB, 16 * kMiB},
        {32 * kMiB, 16 * kMiB},
        {48 * kMiB, 32 * kMiB},
        // Past 32 bits: no wrap.
        {4096 * kMiB + 10 * kMiB, 4096 * kMiB - 6 * kMiB},
    };
    int instance = 0;
    for (const sMemoryCase& c : cases) {
        CWindowsEnv::SetPhysicalMemory(c.physical);
        // A fresh object for each row, so no field can pass on a value left by the row before.
        CPlatformParms parms;
        CPlatformParms& made = MakePlatformParms(parms, &instance);
        // The function fills the caller's object and returns a reference to that same object, not
        // to one of its own.
        EXPECT_EQ(&made, &parms);
        EXPECT_STREQ(parms.name, "Modeva 1.0");
        EXPECT_EQ(parms.memoryBudget, c.budget) << c.physical;
        EXPECT_EQ(parms.secondSize, 262144u);
        EXPECT_EQ(parms.memoryBudgetAgain, c.budget);
        EXPECT_EQ(parms.instance, &instance);
        EXPECT_EQ(parms.platformValue, 0);
        EXPECT_EQ(parms.platformValue2, 128);
        EXPECT_EQ(parms.platformFlag, 1);
    }
    // The size is set on the class and outlives this test; without this the last row's size would
    // carry over into later tests in the same process.
    CWindowsEnv::SetPhysicalMemory(0);
}

TEST(PlatformParmsDeathTest, TooLittleMemoryEndsTheProgramBeforeAnythingIsBuilt) {
    // In this style the child process starts the test binary anew instead of going on from a bare
    // fork, so threads already running here cannot upset it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A lock of its own, so that no running copy answers in its place.
    testutil::ScratchDir runtime;
    // The block runs in the child process, so the environment, memory size and hook it sets do not
    // reach the other tests. One byte below 16 MiB is refused, while the table above accepts
    // exactly 16 MiB.
    EXPECT_EXIT(
        {
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            CWindowsEnv::SetPhysicalMemory(16 * kMiB - 1);
            SetFatalityHook_([](const char* text) {
                // The hook runs at the moment of refusal, so the printed word shows whether the
                // application object existed by then; the pattern below demands "none".
                std::fprintf(stderr, "[%s] application %s\n", text,
                             CAppl::appl_ == nullptr ? "none" : "made");
            });
            ModevaMain(nullptr);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "\\[Not enough physical memory to run this application.\\] application none");
}

// A document that keeps the messages it is given.
class CMessageDoc : public CModevaDoc {
  public:
    // The list belongs to the test and must outlive the document, or at least its last message.
    explicit CMessageDoc(std::vector<std::string>* messages)
        : CModevaDoc(0), messages_(messages) {}
    void ShowMessage(const TUIString& message) override {
        // A std::string cannot be built from a null pointer, so a message without text is kept as
        // an empty entry and still counts.
        messages_->push_back(message.GetText() != nullptr ? message.GetText() : "");
    }

  private:
    std::vector<std::string>* messages_;
};

class ModevaAppTest : public ::testing::Test {
  protected:
    // Parms() is static because it runs before any member of the fixture exists.
    ModevaAppTest() : app_(Parms()) {}
    static CPlatformParms Parms() {
        CPlatformParms parms;
        // The function returns a reference to the local object; returning by value copies it
        // before the local goes.
        return MakePlatformParms(parms, nullptr);
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running without the resources.
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    }
    std::string ShellText(long index) {
        char text[256];
        LoadIndexedString(app_.ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }
    CModevaApp app_;
};

TEST_F(ModevaAppTest, IsTheApplicationAndTheShellHost) {
    EXPECT_EQ(CModevaApp::Get(), &app_);
    EXPECT_EQ(MShellHost::Of(CAppl::appl_), &app_);
    EXPECT_EQ(app_.CurrentDocument(), nullptr);
    EXPECT_EQ(app_.Name(), "Modeva 1.0");
}

TEST_F(ModevaAppTest, WithoutATemporaryFolderItReportsAndBuildsNoInterface) {
    const char* before = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer getenv gave; the pointer itself is later
    // tested only for null, which tells an unset variable from an empty one.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("TMPDIR", "/nonexistent/modeva-temporary", 1);
    // The folder variable is put back before the first expectation, so the result is kept in a
    // local until then.
    const long status = app_.Run();
    if (before != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_NE(status, 0);
    // Guards the next comparison: two empty strings would match and prove nothing.
    EXPECT_NE(ShellText(31), "");
    EXPECT_EQ(CPlatform::LastError(), ShellText(31));
    EXPECT_EQ(app_.Canvas(), nullptr);
    EXPECT_TRUE(app_.MenuBar()->BarMenus().empty());
}

TEST_F(ModevaAppTest, ErrorsGoToThePlatformWithoutADocumentAndToItsMessagesWithOne) {
    app_.NotifyError("first");
    EXPECT_EQ(CPlatform::LastError(), "first");
    // The framework's own reports come through the application.
    std::vector<std::string> messages;
    app_.SetCurrentDocument(new CMessageDoc(&messages));
    app_.NotifyError("second");
    CPlatform::NotifyError("third");
    EXPECT_EQ(messages, (std::vector<std::string>{"second", "third"}));
    // Detaches the document while the message list still exists; the list is a local and goes
    // before the fixture's application does.
    app_.SetCurrentDocument(nullptr);
    CPlatform::NotifyError("fourth");
    EXPECT_EQ(CPlatform::LastError(), "fourth");
}

TEST_F(ModevaAppTest, TheDocumentsOwnReportReachesThePlatformOnce) {
    // The program's document reports through the platform, which hands the
    // text to the application: that comes back once, to the platform.
    ASSERT_EQ(app_.NewDocument(), 0);
    app_.NotifyError("fifth");
    EXPECT_EQ(CPlatform::LastError(), "fifth");
    // The same path entered from the other end: the line above starts at the application, this one
    // at the document.
    app_.CurrentDoc()->ShowMessage(TUIString("sixth"));
    EXPECT_EQ(CPlatform::LastError(), "sixth");
}

TEST_F(ModevaAppTest, LongReportsAreCutToFitOnACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "\xC3\xA9";  // two bytes a character
    }
    app_.NotifyError(text.c_str());
    // The 200 characters make 400 bytes. 254 bytes are 127 whole characters; a 255th byte would be
    // the first half of the 128th.
    EXPECT_EQ(CPlatform::LastError(), text.substr(0, 254));
}

TEST_F(ModevaAppTest, TheQuitCommandEndsTheLoopOthersDoNot) {
    // Without a document the file menu does nothing.
    app_.HandleMenuCommand(kQuitCommand);
    EXPECT_FALSE(app_.Loop()->Quitting());
    ASSERT_EQ(app_.NewDocument(), 0);
    // This is 527, another command than quit, sent now that a document is there to receive it.
    app_.HandleMenuCommand(2 * 256 + 15);
    EXPECT_FALSE(app_.Loop()->Quitting());
    sTalmoEvent event;
    event.kind = eTalmoEvent::kMenu;
    event.menuId = kQuitCommand;
    // Quit arrives this time as a menu event, so the way from the menu bar to the command is
    // tested too.
    app_.HandleMenuBarMessage(event);
    EXPECT_TRUE(app_.Loop()->Quitting());
    EXPECT_FALSE(app_.PointerBusy());
}

TEST_F(ModevaAppTest, NewDocumentAttachesTheApplicationOnce) {
    ASSERT_EQ(app_.NewDocument(), 0);
    CModevaDoc* doc = app_.CurrentDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(app_.CurrentDocument(), doc);
    EXPECT_EQ(app_.AttachViews(1), 0);
    EXPECT_EQ(doc->View(0), &app_);
    // The accepted call above made the application view 0 of the document; this one is refused
    // with status 17.
    EXPECT_EQ(app_.AttachViews(0), 17);
    // A new document replaces the one before.
    ASSERT_EQ(app_.NewDocument(), 0);
    EXPECT_NE(app_.CurrentDoc(), nullptr);
    // The qualified name asks the view part of the application, which stays unattached until
    // AttachViews is called for the new document.
    EXPECT_EQ(app_.CTalmoView::Document(), nullptr);
}

TEST(ModevaResources, TheNineCursorsReadBack) {
    CResourceEnv env(CFileSp(MODEVA_DATA_DIR "/modeva.dat"));
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    for (long id : {1001, 1002, 1003, 1004, 1005, 1006, 1996, 1997, 1998}) {
        const sResRecord* record = env.Find(kCursorResType, id);
        ASSERT_NE(record, nullptr) << id;
        sCursorImage image;
        std::string why;
        ASSERT_EQ(ReadCursorImage(record->data, &image, &why), 0) << id << ": " << why;
        EXPECT_EQ(image.width, 32) << id;
        EXPECT_EQ(image.height, 32) << id;
        // The hot spot lies on a drawn pixel.
        EXPECT_EQ(image.pixels[image.hotY * 32 + image.hotX] >> 24, 0xFFu) << id;
        // For this cursor the hot spot is pixel 14 * 32 + 1 = 449, and its image holds only fully
        // transparent, opaque black and opaque white pixels.
        if (id == 1998) {
            EXPECT_EQ(image.hotX, 1);
            EXPECT_EQ(image.hotY, 14);
            for (std::uint32_t p : image.pixels) {
                EXPECT_TRUE(p == 0 || p == 0xFF000000u || p == 0xFFFFFFFFu)
                    << std::hex << p;
            }
        }
    }
}

TEST(ModevaPlugIns, TheDialogModuleLoadsAndAMissingOneIsOnlyReported) {
    {
        // The inner block ends this application before the second one below is made, so the two
        // never exist together.
        CAppl app;
        testing::internal::CaptureStderr();
        LoadPlugIns(app, MODEVA_PLUGIN_DIR);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(app.PlugIns(), nullptr);
        EXPECT_NE(app.PlugIns()->Procedure<void*>("initialize"), nullptr);
    }
    testutil::ScratchDir empty;
    CAppl app;
    testing::internal::CaptureStderr();
    LoadPlugIns(app, empty.path().string());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tablets.so"), std::string::npos) << said;
    ASSERT_NE(app.PlugIns(), nullptr) << "the program runs on with no module";
    // The plug-in object exists even when nothing was loaded: it holds no symbols, and calling
    // initialize over no modules counts as success.
    EXPECT_EQ(app.PlugIns()->Symbols()->Count(), 0u);
    EXPECT_EQ(app.PlugIns()->CallInitialize(nullptr), 0);
}

}  // namespace
