// The start-up and the end of the run without a window: the order of the
// steps, giving up from the host canvas on, the root fitted to the menu
// bar, the language from the locale, what the image library and the
// streamer factory hold afterwards, and element files that are missing or
// damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/interaction/camerapalette.h"
#include "app/main/modevaapp.h"
#include "app/main/splashscreen.h"
#include "app/media/rastrelstreamer.h"
#include "app/panels/animationpanel.h"
#include "app/panels/bottompanels.h"
#include "app/panels/imagebrowser.h"
#include "app/panels/modevaprogress.h"
#include "app/panels/toolbar.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "drawing/imagestreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pngstreamer.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/image.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/positioner.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/formattable.h"
#include "rastrel/imlink.h"
#include "talmoui/hocanvas.h"
#include "talmoui/hoelement.h"
#include "testutil/testutil.h"

namespace {

// The names the trace holds, in this order, after a start-up that succeeds. The tests compare the
// whole sequence, and the giving-up test looks a step up here and keeps the part up to it, so the
// names must stay unique within the list and be spelled as the application records them.
const std::vector<std::string> kStartUp = {"language",
                                           "controls",
                                           "menus",
                                           "menu bar",
                                           "host canvas",
                                           "root location",
                                           "layers",
                                           "splash",
                                           "logo",
                                           "interface",
                                           "splash progress off",
                                           "first document",
                                           "document folder",
                                           "image library",
                                           "streamers",
                                           "formats",
                                           "preferences",
                                           "splash gone",
                                           "show layers"};
// These steps follow a finished start-up and a given-up one alike. "controls" and "menus" occur in
// the start-up too, so only the position in the whole trace tells building from taking down.
const std::vector<std::string> kEnd = {
    "save preferences", "hide layers", "drop document", "destroy interface",
    "controls",         "host",        "menus"};

// An application whose start-up fails at the step named |failAt| (with
// |code|), and which stops once the start-up is done, so that the run goes
// straight to its end.
class CTracedApp : public CModevaApp {
  public:
    // An empty |failAt| matches no step, so the overrides below only forward. "splash" and "logo"
    // match none either: those cases fail through the resource file, and the name merely says
    // where the trace should end. |code| matters for "host canvas", "interface" and "first
    // document"; the damaged-tree cases ignore it.
    CTracedApp(std::string failAt, long code)
        : CModevaApp(Parms()), failAt_(std::move(failAt)), code_(code) {
        // The scripted back end and the canvas stand in for a window and must be there before Run.
        // The root's expected rectangle further down is worked out from this 1024 by 768.
        SetBackEnd(std::make_unique<CScriptedBackEnd>());
        MakeCanvas(1024, 768);
        // The members are already constructed when the body runs, so the address is that of a live
        // vector, which the application fills from then on.
        SetTrace(&trace_);
    }
    // Static, because it is called for the base's constructor argument, when no member of this
    // class exists yet.
    static CPlatformParms Parms() {
        CPlatformParms parms;
        return MakePlatformParms(parms, nullptr);
    }
    // Takes its readings here because the end of the run removes the host canvas, the layers and
    // the document; afterwards a test can look only at these copies. It also runs when the
    // start-up gave up, which is why the canvas and the layers are tested for null.
    void RunBegin() override {
        CModevaApp::RunBegin();
        // A layer that was never built counts as not shown, so the giving-up cases can expect
        // false whether the layer is hidden or absent.
        standardShown_ = StandardLayer() != nullptr && StandardLayer()->Visible() != 0;
        modalShown_ = ModalLayer() != nullptr && ModalLayer()->Visible() != 0;
        builtCanvas_ = HostCanvas() != nullptr;
        told_ = LastTold();
        if (HostCanvas() != nullptr) {
            CElement* found = nullptr;
            // Each lookup returns 0 when the whole path was found, with the names separated by
            // bars. Only the results count, so |found| is overwritten by one lookup after the
            // other. All three paths start at the same root, which must also be the canvas's own.
            CHoElement* root = HostCanvas()->HoElement();
            tabletsUnderWindowRoot_ =
                Canvas()->Root() == root &&
                root->FindByPathName("$ask tablet|ask tablet container", found) == 0 &&
                root->FindByPathName("$input tablet|input tablet container", found) ==
                    0 &&
                root->FindByPathName("$desktop|$standard layer|$vq desktop logo",
                                     found) == 0;
        }
        // Comes after the readings. Probes that call this method first can still inspect the
        // standing interface afterwards, since the taking down starts only once RunBegin has
        // returned.
        Stop();
    }
    // Either fails at once without building, or builds the real canvas and then damages its tree,
    // so that a later step fails by itself on what it cannot find.
    long CreateHostCanvas() override {
        if (failAt_ == "host canvas") {
            return SetErr_(code_);
        }
        const long status = CModevaApp::CreateHostCanvas();
        CHoElement* root = HostCanvas()->HoElement();
        if (failAt_ == "root location") {
            // The cast gives the null pointer its type. Without a positioner the root location
            // step has nothing to fit to the menu bar, and the start-up is expected to end with
            // kTalmoNothingFound.
            root->SetPositioner(static_cast<CPositioner*>(nullptr), 1);
        } else if (failAt_ == "layers") {
            CElement* standard = nullptr;
            // (Absent already when the resources lack the desktop.)
            if (root->FindByPathName("$desktop|$standard layer", standard) == 0 &&
                standard != nullptr) {
                // The layer is removed through its parent, so the layers step no longer finds it
                // below the desktop.
                standard->Parent()->DestroyDescendent(standard, 1, 0);
            }
        }
        // The base's own result goes back even when the tree was damaged: the host canvas step
        // counts as done, and the failure shows one step later for the root location or two for
        // the layers.
        return status;
    }
    // Fails in place of the base, so nothing of the interface is built in that case. Probes
    // override this method again to look at the state just before and after the construction.
    long CreateUserInterface() override {
        return failAt_ == "interface" ? SetErr_(code_)
                                      : CModevaApp::CreateUserInterface();
    }
    // By this step the interface is complete, so a failure here makes the end of the run take down
    // a fully built interface, unlike the earlier failures.
    long NewDocumentCommand() override {
        return failAt_ == "first document" ? SetErr_(code_)
                                           : CModevaApp::NewDocumentCommand();
    }

    // Written through the pointer handed over in the constructor. It belongs to this object and
    // not to the interface, so it still holds the end-of-run steps when Run has returned.
    std::vector<std::string> trace_;
    bool standardShown_ = false;
    bool modalShown_ = false;
    bool builtCanvas_ = false;
    // The host canvas's tree from the resources, its root the window's.
    bool tabletsUnderWindowRoot_ = false;
    // The code the user was last told when RunBegin took its readings; the tests expect 0 after a
    // start-up without trouble.
    long told_ = 0;

  private:
    std::string failAt_;
    long code_;
};

// Gives each test a data folder of its own and a plain "C" locale, whatever the environment the
// tests are run from.
class StartUpTest : public ::testing::Test {
  protected:
    // The variables belong to the process and must be set before an application runs, as the
    // language is its first step. LC_ALL and LC_MESSAGES are removed because either would outrank
    // LANG.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ::setenv("LANG", "C", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
    }
    testutil::ScratchDir data_;
};

// Covers the undisturbed run: the whole start-up, then at once the whole end, with nothing told to
// the user and the pointer no longer busy.
TEST_F(StartUpTest, RunsItsStepsInOrderAndTheEndOfTheRunInItsOwn) {
    CTracedApp app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    EXPECT_EQ(app.Run(), 0);
    // The expected trace is the two lists joined without a "give up" between them, 19 names and
    // then 7.
    std::vector<std::string> expected = kStartUp;
    expected.insert(expected.end(), kEnd.begin(), kEnd.end());
    EXPECT_EQ(app.trace_, expected);
    EXPECT_TRUE(app.standardShown_);
    EXPECT_TRUE(app.modalShown_);
    EXPECT_TRUE(app.tabletsUnderWindowRoot_);
    EXPECT_EQ(app.told_, 0);
    EXPECT_FALSE(app.PointerBusy());
    // Everything went with the end of the run.
    EXPECT_EQ(app.HostCanvas(), nullptr);
    EXPECT_EQ(app.StandardLayer(), nullptr);
    EXPECT_EQ(app.CurrentDoc(), nullptr);
}

// One way to fail. Where |code| is 0 the failure comes from a damaged tree or resource file, and
// |told| is the error the start-up arrives at by itself. The struct keeps bare pointers, so a path
// put into |resources| must come from a string that outlives the rows.
struct sGiveUpCase {
    const char* step;
    long code;  // made to fail with
    long told;  // what the user is told
    // The application's resource file: a file of elements lacks the splash.
    const char* resources = MODEVA_DATA_DIR "/modeva.dat";
};

// The application's resources compiled again without the element named
// |name|, into |to|.
std::string ResourcesWithout(const std::string& name, const std::filesystem::path& to) {
    // The element is renamed in the source instead of being cut out, which keeps the JSON well
    // formed. The quotes belong to the search text, so "$desktop" is replaced only where it is a
    // complete string and not where it merely begins a longer one. The loop ends because the
    // replacement does not contain the name.
    std::string source =
        testutil::ReadFileBytes(testutil::SourcePath("resources/modeva.json"));
    const std::string quoted = "\"" + name + "\"";
    for (std::size_t at = source.find(quoted); at != std::string::npos;
         at = source.find(quoted, at)) {
        source.replace(at, quoted.size(), "\"$left out\"");
    }
    // The edited source has the same name at each call and is overwritten when several files are
    // made in one folder. That works because the compiler has finished before the function
    // returns; only |to| has to differ.
    const std::filesystem::path json = to.parent_path() / "resources.json";
    testutil::WriteFileBytes(json, source);
    const std::string command =
        std::string(MODEVA_RESCOMP) + " '" + json.string() + "' '" + to.string() + "'";
    // A failed compilation gives an empty string, so callers must test for that before they use
    // the path.
    return std::system(command.c_str()) == 0 ? to.string() : std::string();
}

// Each case fails at one step and must show the same ending: the code returned and told, the trace
// broken off there, the layers never shown and the pointer released.
TEST_F(StartUpTest, GivingUpTellsStopsAndShowsNothing) {
    testutil::ScratchDir scratch;
    const std::string withoutLogo =
        ResourcesWithout("$velmarrow logo", scratch.path() / "nologo.dat");
    ASSERT_FALSE(withoutLogo.empty());
    const std::string withoutSplash =
        ResourcesWithout("$splash", scratch.path() / "nosplash.dat");
    ASSERT_FALSE(withoutSplash.empty());
    const std::string withoutDesktop =
        ResourcesWithout("$desktop", scratch.path() / "nodesktop.dat");
    ASSERT_FALSE(withoutDesktop.empty());
    // The rows keep c_str() pointers into the three strings above, which therefore have to stay
    // alive and unchanged until the loop is over.
    const sGiveUpCase cases[] = {
        {"host canvas", 9, 9},
        {"root location", 0, kTalmoNothingFound},
        {"layers", 0, kTalmoNothingFound},
        // The host canvas's tree lacks the desktop.
        {"layers", 0, kTalmoNothingFound, withoutDesktop.c_str()},
        {"interface", 6, 6},
        {"first document", 9, 9},
        {"splash", 0, kTalmoNoResource, withoutSplash.c_str()},
        // The splash is there, its logo is not.
        {"logo", 0, kTalmoNoResource, withoutLogo.c_str()},
    };
    // A fresh application for each row, so no trace or interface carries over from the failure
    // before. The step must be a name from kStartUp, since the expected part is cut one past the
    // place where it is found.
    for (const sGiveUpCase& c : cases) {
        CTracedApp app(c.step, c.code);
        ASSERT_EQ(app.OpenResourceFile(c.resources), 0);
        EXPECT_EQ(app.Run(), c.told) << c.step;
        // The steps up to the failing one, then the end of the run.
        std::vector<std::string> expected(
            kStartUp.begin(),
            std::find(kStartUp.begin(), kStartUp.end(), std::string(c.step)) + 1);
        // For "layers", the seventh name, this makes seven steps, "give up" and the seven of the
        // end: fifteen entries. A step recorded after the failing one would break the comparison.
        expected.push_back("give up");
        expected.insert(expected.end(), kEnd.begin(), kEnd.end());
        EXPECT_EQ(app.trace_, expected) << c.step;
        EXPECT_EQ(app.told_, c.told) << c.step;
        EXPECT_FALSE(app.standardShown_) << c.step;
        EXPECT_FALSE(app.modalShown_) << c.step;
        // Nothing built is taken down by the start-up itself.
        EXPECT_EQ(app.builtCanvas_, std::string(c.step) != "host canvas") << c.step;
        EXPECT_FALSE(app.PointerBusy()) << c.step;
    }
}

// Checks both what the positioner is asked for, its two offsets, and what results from it, the
// root's rectangle on the canvas.
TEST_F(StartUpTest, TheRootLeavesTheMenuBarsRowsFreeAboveAndBelow) {
    struct sProbe : CTracedApp {
        using CTracedApp::CTracedApp;
        // Goes straight to the application's RunBegin, past the readings of CTracedApp, and so has
        // to call Stop itself. The values are copied because the root is gone once Run returns.
        void RunBegin() override {
            CModevaApp::RunBegin();
            const CHoElement* root = HostCanvas()->HoElement();
            upper = root->Positioner()->UpperLeftOffset();
            lower = root->Positioner()->LowerRightOffset();
            location = root->Location();
            height = MenuBarHeight();
            Stop();
        }
        C2Vector upper, lower;
        CiRect location;
        // A value no menu bar can have, so a probe that never ran is not taken for a measured
        // height.
        int height = -1;
    } probe("", 0);
    ASSERT_EQ(probe.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    probe.Run();
    EXPECT_EQ(probe.height, 20);
    // One row more than the bar is kept free at each end. With a height of 20 the offsets are 21
    // and -21, and on the canvas 768 high the root reaches from 21 to 747; the sides keep the full
    // 1024.
    const float h1 = float(probe.height + 1);
    EXPECT_EQ(probe.upper.x, 0.0f);
    EXPECT_EQ(probe.upper.y, h1);
    EXPECT_EQ(probe.lower.x, 0.0f);
    EXPECT_EQ(probe.lower.y, -h1);
    EXPECT_EQ(probe.location.top, probe.height + 1);
    EXPECT_EQ(probe.location.bottom, 768 - (probe.height + 1));
    EXPECT_EQ(probe.location.left, 0);
    EXPECT_EQ(probe.location.right, 1024);
}

// Runs the application once for each combination of the three locale variables and reads the
// language at the moment the interface is about to be built.
TEST_F(StartUpTest, TheLanguageComesFromTheLocaleBeforeAnyText) {
    struct sCase {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        long language;
    };
    // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty value counts as unset: "C"
    // over two "ja_JP" gives 0, while two empty ones before "ja" give 1. The language code must
    // match whole, so "jam_JM" stays 0 although it begins with "ja".
    const sCase cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", 1}, {nullptr, nullptr, "C", 0},
        {nullptr, nullptr, "jam_JM", 0},      {nullptr, "ja_JP", "C", 1},
        {"C", "ja_JP", "ja_JP", 0},           {"", "", "ja", 1},
    };
    for (const sCase& c : cases) {
        // Null removes the variable, while an empty string sets it to nothing, and the table needs
        // both. Removing matters as well because the values of the row before are still in the
        // environment.
        const auto set = [](const char* name, const char* value) {
            if (value != nullptr) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        struct sProbe : CTracedApp {
            using CTracedApp::CTracedApp;
            // The first text is read by the interface's construction.
            long CreateUserInterface() override {
                // Copied before the base is called, which proves that the language was set ahead
                // of the construction and not during it.
                languageThen = CIntlSupport::language;
                return CTracedApp::CreateUserInterface();
            }
            // Neither of the expected values, so a start-up that never got as far as the interface
            // fails the comparison.
            long languageThen = -1;
        } app("", 0);
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        app.Run();
        EXPECT_EQ(app.languageThen, c.language) << (c.lang ? c.lang : "");
        EXPECT_EQ(app.trace_.front(), "language");
    }
    // The language is static and outlives the application; the last row leaves it at 1, so it is
    // put back for whatever runs next in this process.
    CIntlSupport::language = 0;
}

// The registrations are reached through static functions and are asked after the run has ended, so
// they must outlast the application that made them.
TEST_F(StartUpTest, AfterwardsTheStreamersAndTheImageLibrarysTableAreSet) {
    CTracedApp app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    app.Run();
    // A dynamic_cast of null is null, so the one check covers both a missing streamer and one of
    // the wrong kind. The lookup goes by name alone: none of the files named here is created.
    EXPECT_NE(dynamic_cast<const TJpegImageStreamer*>(
                  TStreamerFactory::FindStreamer("/photos/photo.JPEG")),
              nullptr);
    EXPECT_NE(
        dynamic_cast<const TJpegImageStreamer*>(TStreamerFactory::FindStreamer("a.jpg")),
        nullptr);
    EXPECT_NE(
        dynamic_cast<const TPNGImageStreamer*>(TStreamerFactory::FindStreamer("b.Png")),
        nullptr);
    // The image library's streamers answer their extensions, whatever the
    // case.
    for (const char* name : {"scan.TIFF", "/x/scan.tif"}) {
        EXPECT_NE(
            dynamic_cast<const TTiffImageStreamer*>(TStreamerFactory::FindStreamer(name)),
            nullptr)
            << name;
    }
    // Both the four-letter and the usual spelling must lead to the same kind of streamer, again in
    // either case.
    for (const char* name : {"a.giff", "a.GIF"}) {
        EXPECT_NE(
            dynamic_cast<const TGifImageStreamer*>(TStreamerFactory::FindStreamer(name)),
            nullptr)
            << name;
    }
    EXPECT_NE(
        dynamic_cast<const TBmpImageStreamer*>(TStreamerFactory::FindStreamer("a.bmp")),
        nullptr);
    EXPECT_NE(
        dynamic_cast<const TPsdImageStreamer*>(TStreamerFactory::FindStreamer("a.PSD")),
        nullptr);
    // PICT files are read by content only.
    EXPECT_EQ(
        dynamic_cast<const TPictImageStreamer*>(TStreamerFactory::FindStreamer("a.pct")),
        nullptr);
    // ".png" is an entry of the table under the name "PNG".
    const long png = CRastrel_InternalRW::FindReaderByExtension(
        CRastrel_InternalRW::ExtensionCodeFromString(".png"));
    // Stops the test when no reader was found, because the index is used on the table in the next
    // line.
    ASSERT_GE(png, 0);
    EXPECT_STREQ(CRastrel_InternalRW::Entry(png)->name, "PNG");
    // The nine are out of the open and save dialogs' filters; the others
    // stay.
    const auto patterns = [](bool reader) {
        // Returns the strings of one filter as lower-case lines. The buffer starts as zeros, so
        // whatever the filter leaves unwritten reads as an end.
        std::vector<char> buffer(16384, '\0');
        if (reader) {
            CRastrel_InternalRW::BuildReaderFilter(buffer.data(), buffer.size());
        } else {
            CRastrel_InternalRW::BuildWriterFilter(buffer.data(), buffer.size());
        }
        std::string all;
        // The filter is a row of null-terminated strings closed by an empty one. With "PNG" and
        // "*.png" in it, the index goes from 0 to 4 and then to 10, where the closing null ends
        // the loop. The newline put between them keeps a search from matching across two
        // neighbours.
        for (std::size_t i = 0; i + 1 < buffer.size() && buffer[i] != '\0';) {
            const std::string text(&buffer[i]);
            all += text + "\n";
            i += text.size() + 1;
        }
        // Lower case makes the searches independent of the spelling in the table. The cast is
        // needed because tolower is undefined for negative values, which a plain char can have.
        for (char& c : all) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        return all;
    };
    // The open and the save list are built by separate functions, so each is checked for what must
    // stay and what must be gone.
    for (bool reader : {true, false}) {
        const std::string filters = patterns(reader);
        EXPECT_NE(filters.find("*.png"), std::string::npos) << filters;
        // Cut short on purpose: it is found whether the list spells the extension jpg or jpeg.
        EXPECT_NE(filters.find("*.jp"), std::string::npos) << filters;
        // The search is for a part of the text, so a longer pattern that begins with one of these
        // extensions would fail the check too.
        for (const char* extension :
             {".emf", ".fpx", ".tga", ".pic", ".sgi", ".pnt", ".mac", ".dib", ".pct"}) {
            EXPECT_EQ(filters.find(std::string("*") + extension), std::string::npos)
                << extension << (reader ? " reader\n" : " writer\n") << filters;
        }
    }
    // Out of the lists, a format is still read by its extension: a targa
    // file made by an independent tool loads.
    const std::filesystem::path tga = data_.path() / "made.tga";
    // Needs ImageMagick's convert on the path. The unequal sides would show a reader that swaps
    // width and height.
    const std::string command =
        "convert -size 7x5 gradient:red-blue -type TrueColor '" + tga.string() + "'";
    // Ends the test here, so that a missing tool is not mistaken for a reader that cannot load the
    // file.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const CFileSp location(tga.string().c_str());
    void* loaded = nullptr;
    EXPECT_EQ(
        CImLink2::LoadImage_IntoType_FromCFileSp(&location, kImageIs_CImage, loaded), 0);
    // The loader hands back an untyped pointer. The cast is right because kImageIs_CImage was the
    // type asked for, and the unique_ptr deletes the image at the end of the test.
    const std::unique_ptr<CImage> image(static_cast<CImage*>(loaded));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 7);
    EXPECT_EQ(image->Height(), 5);
}

// The element files of the install folder copied into |to|, less |leaveOut|.
void CopyElementFilesLess(const std::filesystem::path& to, const std::string& leaveOut) {
    // Rebuilds the velmos/data folders below |to|, so that |to| itself can be set as the install
    // folder. It must not hold these files yet, since copy_file throws when its target exists. An
    // empty |leaveOut| equals no file name and so copies everything.
    std::filesystem::create_directories(to / "velmos" / "data");
    for (const auto& entry :
         std::filesystem::directory_iterator(MODEVA_DATA_DIR "/velmos/data")) {
        if (entry.path().filename() != leaveOut) {
            std::filesystem::copy_file(entry.path(),
                                       to / "velmos" / "data" / entry.path().filename());
        }
    }
}

// A file of elements that cannot be used costs only the parts built from it: the run still returns
// 0, tells nothing and passes through the same steps as an undisturbed one.
TEST_F(StartUpTest, AMissingOrTruncatedElementFileIsLeftOutAndTheStartUpCompletes) {
    struct sCase {
        const char* file;
        bool truncated;  // else missing
        bool dialogs;    // the dialogs are built
    };
    // The first row leaves nothing out and serves as the comparison. The dialogs depend on
    // Dialogs.dat alone, so the other files leave that column true.
    const sCase cases[] = {
        {"", false, true},
        {"Dialogs.dat", false, false},
        {"Dialogs.dat", true, false},
        {"ToolBar.dat", false, true},
        {"ToolBar.dat", true, true},
        {"ImageBrowser.dat", false, true},
        {"BottomPanels.dat", false, true},
        {"BottomPanels.dat", true, true},
        {"NavigationControls.dat", false, true},
        {"NavigationControls.dat", true, true},
    };
    const std::string dialogs =
        testutil::ReadFileBytes(MODEVA_DATA_DIR "/velmos/data/Dialogs.dat");
    // Makes sure that the half written below still has more than 32 bytes, so the case is a file
    // cut short and not an empty one.
    ASSERT_GT(dialogs.size(), 64u);
    for (const sCase& c : cases) {
        testutil::ScratchDir install;
        testutil::ScratchDir user;
        // For a truncated row the install folder stays complete. The damaged user's copy is still
        // the one that counts: the start-up does not fall back on the intact file, and the dialogs
        // or the palette stay unbuilt.
        CopyElementFilesLess(install.path(), c.truncated ? "" : c.file);
        // Both folders are static settings of CFileSp and have to be in place before the
        // application is run, because the interface's files are looked up through them.
        CFileSp::SetInstallDataFolder(install.path().string());
        CFileSp::SetUserDataFolder(user.path().string());
        if (c.truncated) {
            // The user's copy comes first: cut short, as by a full disc.
            std::filesystem::create_directories(user.path() / "velmos" / "data");
            testutil::WriteFileBytes(user.path() / "velmos" / "data" / c.file,
                                     dialogs.substr(0, dialogs.size() / 2));
        }
        struct sProbe : CTracedApp {
            using CTracedApp::CTracedApp;
            // The dialog and the palette go with the interface at the end of the run, so whether
            // they were built can be seen only here.
            void RunBegin() override {
                CTracedApp::RunBegin();
                dialogBuilt = GenericDialog() != nullptr;
                paletteBuilt = CCameraPalette::Live() != nullptr;
            }
            bool dialogBuilt = false;
            bool paletteBuilt = false;
        } app("", 0);
        ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        EXPECT_EQ(app.Run(), 0) << c.file;
        std::vector<std::string> expected = kStartUp;
        expected.insert(expected.end(), kEnd.begin(), kEnd.end());
        EXPECT_EQ(app.trace_, expected) << c.file << c.truncated;
        EXPECT_EQ(app.told_, 0) << c.file << c.truncated;
        EXPECT_TRUE(app.standardShown_) << c.file << c.truncated;
        EXPECT_EQ(app.dialogBuilt, c.dialogs) << c.file << c.truncated;
        // Missing or cut short, NavigationControls.dat is the one file in the table whose loss
        // leaves the palette out.
        EXPECT_EQ(app.paletteBuilt, std::string(c.file) != "NavigationControls.dat")
            << c.file << c.truncated;
        // Reset inside the loop, because the scratch folders of this row end with its body while
        // the static settings would go on naming them.
        CFileSp::SetInstallDataFolder("");
        CFileSp::SetUserDataFolder("");
    }
}

// The bottom panels lie along the standard layer's bottom, hold the
// progress bar, whose messages go to their status info, keep the floating
// window off and are the document's views; they go at the end.
TEST_F(StartUpTest, TheBottomPanelsAreBuiltWithTheStatusLineAndTheProgressBar) {
    struct sProbe : CTracedApp {
        using CTracedApp::CTracedApp;
        // Reduces the standing interface to a few flags, as the elements themselves are gone when
        // the expectations are checked.
        void RunBegin() override {
            CTracedApp::RunBegin();
            auto* bottom = dynamic_cast<CBottomPanels*>(BottomPanelsElement());
            // Leaving early keeps every flag false, so missing panels show up as failed
            // expectations and not as a null pointer used below.
            if (bottom == nullptr || StatusInfo() == nullptr) {
                return;
            }
            const CiRect layer = StandardLayer()->Location();
            const CiRect at = bottom->Location();
            // The panels' rectangle must be refused as a place for the floating window, while the
            // place where that window actually lies must be allowed.
            placed = bottom->Parent() == StandardLayer() && at.bottom == layer.bottom &&
                     !IsWindoidPlacementFree(at) &&
                     IsWindoidPlacementFree(WindoidElement()->Location());
            CModevaProgress* progress = nullptr;
            // The result is not looked at: |progress| stays null when the bar is not found, and
            // the next statement tests for that.
            bottom->FindByPathName("$modeva progress bar", progress);
            progressInside = progress != nullptr && progress->Parent() == bottom &&
                             progress->StatusText() == StatusText() &&
                             StatusText() != nullptr;
            // (Its width follows the messages it shows.)
            statusInBar = StatusInfo()->Parent() != nullptr &&
                          StatusInfo()->Parent()->Parent() == bottom;
            // Compares addresses as views, so an element passed in is first converted to its view
            // base and matches the pointer the document keeps.
            const auto listed = [this](const CTalmoView* view) {
                for (std::size_t i = 0; i < CurrentDoc()->ViewCount(); ++i) {
                    if (CurrentDoc()->View(i) == view) {
                        return true;
                    }
                }
                return false;
            };
            views = listed(bottom) && listed(bottom->AnimationPanel());
            finished = bottom->ShownTab() == CBottomPanels::kCreationTab &&
                       bottom->AnimationPanel()->FrameImage() != nullptr;
            // The pointer over the main view stops the heartbeat of the
            // panels around it, the status bar's too, and leaving gives it
            // back.
            CElement* const around[] = {CToolBar::Instance(), bottom,
                                        CCameraPalette::Live(), CImageBrowser::Instance(),
                                        StatusInfo()->Parent()};
            // True only if all five panels agree with |on|. A missing panel makes it false for
            // either value, so it cannot pass as a stopped one.
            const auto beating = [&around](bool on) {
                for (CElement* panel : around) {
                    if (panel == nullptr ||
                        (panel->Wanted(CElement::kWantsHeartbeat) != 0) != on) {
                        return false;
                    }
                }
                return true;
            };
            SetPanelsHeartbeatWanted(false, C2iVector(500, 300));
            const bool stopped = beating(false);
            SetPanelsHeartbeatWanted(true, C2iVector(500, 300));
            // The heartbeat must have gone from all the panels and come back to all of them, and
            // the five registered panels match the length of the array above.
            hover = stopped && beating(true) && Commands().HoverPanels().size() == 5;
        }
        bool hover = false;
        bool placed = false;
        bool progressInside = false;
        bool statusInBar = false;
        bool views = false;
        bool finished = false;
    } app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(app.placed);
    EXPECT_TRUE(app.progressInside);
    EXPECT_TRUE(app.statusInBar);
    EXPECT_TRUE(app.views);
    EXPECT_TRUE(app.finished);
    EXPECT_TRUE(app.hover);
    // The static pointers must be cleared when the interface goes; otherwise they would still
    // point at deleted panels when the next application starts.
    EXPECT_EQ(CBottomPanels::sInstance, nullptr);
    EXPECT_EQ(CAnimationPanel::sInstance, nullptr);
    EXPECT_EQ(app.StatusInfo(), nullptr);
}

// A bottom panels' file without the status info stops the start-up with 14.
TEST_F(StartUpTest, BottomPanelsWithoutTheStatusInfoStopTheStartUp) {
    // The opposite of a missing file, which is only left out: here the file loads, but an element
    // that the start-up needs is not in it.
    testutil::ScratchDir install;
    CopyElementFilesLess(install.path(), "BottomPanels.dat");
    std::string source = testutil::ReadFileBytes(
        testutil::SourcePath("resources/elements/BottomPanels.json"));
    const std::string name = "\"$status info\"";
    // Searching from the beginning each time still ends, because the new name does not contain the
    // old one.
    for (std::size_t at = source.find(name); at != std::string::npos;
         at = source.find(name)) {
        source.replace(at, name.size(), "\"$status gone\"");
    }
    const std::filesystem::path json = install.path() / "BottomPanels.json";
    testutil::WriteFileBytes(json, source);
    const std::filesystem::path dat =
        install.path() / "velmos" / "data" / "BottomPanels.dat";
    const std::string command =
        std::string(MODEVA_RESCOMP) + " '" + json.string() + "' '" + dat.string() + "'";
    // The compiled file takes the place that the copying left empty, so a failed compilation would
    // turn this into the missing-file case; the test stops instead.
    ASSERT_EQ(std::system(command.c_str()), 0);
    CFileSp::SetInstallDataFolder(install.path().string());
    CTracedApp app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    app.Run();
    EXPECT_EQ(app.told_, 14);
    EXPECT_EQ(CBottomPanels::sInstance, nullptr);
    CFileSp::SetInstallDataFolder("");
}

// Calls DestroyUserInterface twice by hand and leaves the third call to the end of the run, which
// must still return 0.
TEST_F(StartUpTest, ASecondTakingDownOfTheInterfaceDoesNothing) {
    struct sProbe : CTracedApp {
        using CTracedApp::CTracedApp;
        void RunBegin() override {
            CTracedApp::RunBegin();
            CElement* dialog = nullptr;
            // Shows that the dialog really was there; without this, not finding it later would
            // prove nothing.
            builtBefore = GenericDialog() != nullptr &&
                          ModalLayer()->FindByPathName("$d6 body", dialog) == 0;
            first = DestroyUserInterface();
            // Copied after the first call, so the comparison catches any step that the second one
            // records.
            const std::vector<std::string> traceThen = trace_;
            foundAfterFirst = ModalLayer()->FindByPathName("$d6 body", dialog) == 0;
            second = DestroyUserInterface();
            // Only what was built into the layers goes. The layers and the host canvas remain, as
            // they belong to the later host step of the end.
            unchanged = trace_ == traceThen && GenericDialog() == nullptr &&
                        ModalLayer() != nullptr && StandardLayer() != nullptr &&
                        HostCanvas() != nullptr;
        }
        bool builtBefore = false;
        // Starts as true, the failing value, so the test cannot pass if the probe never gets this
        // far.
        bool foundAfterFirst = true;
        bool unchanged = false;
        long first = -1;
        long second = -1;
    } app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    // The end of the run takes it down a third time.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(app.builtBefore);
    EXPECT_EQ(app.first, 0);
    EXPECT_FALSE(app.foundAfterFirst);
    EXPECT_EQ(app.second, 0);
    EXPECT_TRUE(app.unchanged);
}

// What the splash's indicator shows at each message of the interface's
// progress operation.
struct sIndicatorRecord {
    // The identity is the address of the record that was subscribed, which is how a static
    // function reaches its object. It returns 0 whether or not it recorded anything.
    static long Hook(std::intptr_t identity, const CCFEntryParms* parms, CCFEntryData*) {
        auto* self = reinterpret_cast<sIndicatorRecord*>(identity);
        CSplashScreen* splash = CSplashScreen::Instance();
        const long kind = parms->message;
        // Operations nested inside the interface's own are passed over; their begins and ends
        // would upset the count of nine messages.
        const bool outermost = parms->parm[1] == 0;
        if (outermost &&
            (kind == CProgress::kBegin || kind == CProgress::kAdvance ||
             kind == CProgress::kEnd) &&
            splash != nullptr && splash->Indicator() != nullptr) {
            // The two lists grow together, so the width at an index is the one seen at the message
            // with the same index.
            self->messages.push_back(parms->message);
            self->widths.push_back(splash->Indicator()->Location().Width());
        }
        return 0;
    }
    std::vector<long> messages;
    std::vector<long> widths;
};

TEST_F(StartUpTest, TheSplashGrowsToItsFullWidthAndTheLogoWaitsForTheClickToEnd) {
    struct sProbe : CTracedApp {
        using CTracedApp::CTracedApp;
        // The splash step comes before the interface step, so the live splash is there to be
        // measured. The full width is read from the indicator's image, not from its location,
        // which changes with the progress.
        long CreateUserInterface() override {
            CSplashScreen* splash = CSplashScreen::Instance();
            auto* image = dynamic_cast<CImElement*>(splash->Indicator());
            full = image != nullptr && image->Image() != nullptr
                       ? long(image->Image()->Width())
                       : -1;
            // The address given here is what the hook casts back. It is also the key for the
            // removal, which comes straight after the construction so that no later operation is
            // recorded.
            CProgress::SubscribeToTLCF(&record, &sIndicatorRecord::Hook);
            const long status = CTracedApp::CreateUserInterface();
            CProgress::RemoveFromTLCF(&record);
            return status;
        }
        void RunBegin() override {
            CTracedApp::RunBegin();
            splashAfter = CSplashScreen::Instance();
            // A press on the desktop logo: the about box comes after the
            // press was handled, from the queue.
            CElement* logo = nullptr;
            StandardLayer()->FindByPathName("$vq desktop logo", logo);
            ASSERT_NE(logo, nullptr);
            ASSERT_NE(logo->TButton(), nullptr);
            CElement* handled = nullptr;
            CPlatformData data;
            // The press itself returns 0 and names the logo as the element that handled it, but
            // only queues the about box: the trace still ends with "show layers" until ProcessASQ
            // works the queue off.
            EXPECT_EQ(logo->TButton()(logo, handled, C2iVector(), data), 0);
            EXPECT_EQ(handled, logo);
            EXPECT_EQ(trace_.back(), "show layers");
            ProcessASQ();
            EXPECT_EQ(trace_.back(), "about box");
        }
        sIndicatorRecord record;
        long full = 0;
        // Starts as a pointer that is not null and is never followed, so the later check for null
        // proves that the value was really read.
        CSplashScreen* splashAfter = reinterpret_cast<CSplashScreen*>(1);
    } app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    app.Run();
    // Also fails for the -1 that stands for an indicator without an image, before any width is
    // compared with it.
    ASSERT_GT(app.full, 0);
    // Begin, seven advances, end.
    ASSERT_EQ(app.record.messages.size(), 9u);
    EXPECT_EQ(app.record.messages.front(), CProgress::kBegin);
    EXPECT_EQ(app.record.messages.back(), CProgress::kEnd);
    // Equal neighbours are allowed, as the indicator may stand still between two messages, but it
    // must not shrink.
    for (std::size_t i = 1; i < app.record.widths.size(); ++i) {
        EXPECT_GE(app.record.widths[i], app.record.widths[i - 1]) << i;
    }
    // Read at the end message, when the indicator is hidden; hiding must not change its width.
    EXPECT_EQ(app.record.widths.back(), app.full);
    // The splash went before the layers were shown.
    EXPECT_EQ(app.splashAfter, nullptr);
}

// The browser and the tool bar are built in the standard layer, become the
// document's views after the floating window's and before the
// application's own, and go at the end; the
// progress bar's procedure is heard only while the interface stands.
TEST_F(StartUpTest, TheBrowserAndTheToolBarAreBuiltAttachedAndTakenDown) {
    struct sProbe : CTracedApp {
        using CTracedApp::CTracedApp;
        // The views and the count of progress procedures are read while the interface stands, and
        // again as null and zero once Run has returned.
        void RunBegin() override {
            CTracedApp::RunBegin();
            CImageBrowser* browser = CImageBrowser::Instance();
            CToolBar* bar = CToolBar::Instance();
            built = browser != nullptr && bar != nullptr &&
                    browser->Parent() == StandardLayer() &&
                    bar->Parent() == StandardLayer();
            // Only the progress bar's procedure may be left at this point. A second one would mean
            // that the splash had not withdrawn its own.
            hooks = CProgress::HookCount();
            if (built) {  // the start-up attached them
                // After the floating window and its view, before the bottom
                // panels, their animation panel and the application itself.
                const CTalmoDocument* doc = CurrentDoc();
                const auto* window = dynamic_cast<CWindoid*>(WindoidElement());
                CCameraPalette* palette = CCameraPalette::Live();
                const auto* bottom = dynamic_cast<CBottomPanels*>(BottomPanelsElement());
                // Fixes the whole list of eight views, so an added, missing or moved one fails.
                // The null tests come first in the chain because the later parts use these
                // pointers.
                order =
                    window != nullptr && palette != nullptr && bottom != nullptr &&
                    palette->Parent() == StandardLayer() && doc->ViewCount() == 8 &&
                    doc->View(0) == window && doc->View(1) == window->View() &&
                    doc->View(2) == browser && doc->View(3) == palette &&
                    doc->View(4) == bar && doc->View(5) == bottom &&
                    doc->View(6) == static_cast<CTalmoView*>(bottom->AnimationPanel()) &&
                    doc->View(7) == this;
                // Both heard the document open: edit mode leaves the texture
                // tool disabled, and the empty strip shows its placeholder.
                tool = bar->ToolButton(kToolEditTexture)->Enabled() == 0 &&
                       browser->Placeholder()->Visible() == 1;
            }
        }
        bool built = false;
        bool order = false;
        bool tool = false;
        std::size_t hooks = 0;
    } app("", 0);
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(app.built);
    EXPECT_TRUE(app.order);
    EXPECT_TRUE(app.tool);
    EXPECT_EQ(app.hooks, 1u) << "the progress bar's procedure";
    EXPECT_EQ(CImageBrowser::Instance(), nullptr);
    EXPECT_EQ(CToolBar::Instance(), nullptr);
    // Back to none, so no procedure remains subscribed for an element that has been deleted.
    EXPECT_EQ(CProgress::HookCount(), 0u);
}

}  // namespace
