// The preferences: the setters' one rule, the packed colours, and the file
// as independent readers see it (Python's struct reads what Save wrote,
// files Python made load), with the short, damaged and unwritable cases.
#include "app/prefs/modevaprefs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/document/talmodocument.h"
#include "drawing/scenedraw/overlay2d.h"
#include "model/extractionsettings.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"
#include "testutil/testutil.h"

namespace {

// The document the preferences' changes go to: it keeps every hint.
class CHintDocument : public CTalmoDocument, public CShellDocument {
  public:
    long Reserved1(std::int32_t) override { return 0; }
    long Reserved2(std::int32_t) override { return 0; }
};

// Stands in for an editor view and keeps what the preferences tell the document's views, so that a
// test can count the hints of one setter call and choose the status they come back with.
class CHintView : public CTalmoView {
  public:
    // Only the hint and its first value are kept, the two things a setter can vary; the remaining
    // three values are dropped.
    long Update(long hint, std::intptr_t a, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back({hint, long(a)});
        return answer;
    }
    // Grows over the whole test, in order of arrival, so a test that counts hints clears it first.
    std::vector<std::pair<long, long>> hints;
    // 0 lets an update succeed; anything else plays a view that refuses, and the setter or Load
    // that notified is expected to hand the number back.
    long answer = 0;
};

// The caller owns the element; the tests wrap it in a unique_ptr, since sPrefsWindows owns
// nothing. Here a CiRect lists top, left, bottom, right: {0, 0, 800, 1024} is 1024 wide and 800
// high.
CElement* MakeElement(const char* name, CiRect at) {
    return new CElement(CElemCreate(at, 1, 1, 0, name, nullptr, nullptr));
}

class PrefsTest : public ::testing::Test {
  protected:
    // The setters reach view_ through the shell's current document, so both steps are needed
    // before any hint can arrive. The folders of file_ do not exist yet: Save or the Python writer
    // has to make them.
    void SetUp() override {
        shell_.SetCurrentDocument(&document_);
        ASSERT_EQ(document_.AddView(&view_), 0);
        file_ = CFileSp((dir_.path() / "velmos" / "data" / "preferences.dat").c_str());
    }
    // The file writer and the overlay settings are class-wide and would outlive the test, so both
    // are put back here. The view is detached while the document still exists, because view_,
    // declared after document_, is destroyed before it.
    void TearDown() override {
        document_.RemoveView(&view_, 0);
        CModevaPrefs::SetFileWriter(nullptr);
        TOverlaySettings::Reset();
    }

    std::string FilePath() const { return file_.Path(); }

    // Runs |code| (Python) with the file's path as sys.argv[1]; its output.
    std::string Python(const std::string& code) {
        const std::string script = (dir_.path() / "probe.py").string();
        testutil::WriteFileBytes(script, code);
        // Errors are joined to the output, so a Python traceback or a failed assert shows up in
        // the result. This is why tests that only write a file compare the output with an empty
        // string.
        const std::string command = "python3 " + script + " '" + FilePath() + "' 2>&1";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            // A line longer than the buffer arrives in several pieces, which the appending joins
            // again.
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                out += buffer;
            }
            ::pclose(pipe);
        }
        return out;
    }

    testutil::ScratchDir dir_;
    CHeadlessShell shell_;
    CHintDocument document_;
    CHintView view_;
    CFileSp file_;
};

// A Python script that writes the 354 bytes of a file to sys.argv[1] with
// |fields| (Python expressions) replacing the defaults it starts from, cut
// to |size| bytes (-1: whole).
std::string PythonWriter(const std::string& edits, int size = -1) {
    // The list index is the field number: 0 to 9 are the flags and numbers, 10 the path, 11 the
    // format, 12 to 23 the corners, 24 to 29 the colours. '<' packs without padding: 1 + 12 + 6 +
    // 259 + 4 + 48 + 24 = 354. The path thus starts at byte 19, the format at 278, the corners at
    // 282 and the colours at 330. |edits| must end in a newline, and a slice it assigns must keep
    // its length. The cut comes after the length check.
    return "import struct, sys\n"
           "f = [0, 4, 1, 512, 0, 0, 0, 0, 1, 1, b'', 2] + [0.0] * 12 + "
           "[0x4C4C4C, 0xFFFF00, 0xFF0000, 0xFFFFFF, 0xBFBFBF, 0x00FFFF]\n" +
           edits +
           "data = struct.pack('<B3I6B259si12f6I', *f)\n"
           "assert len(data) == 354\n" +
           (size >= 0 ? "data = data[:" + std::to_string(size) + "]\n" : "") +
           "import os\nos.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
           "open(sys.argv[1], 'wb').write(data)\n";
}

TEST_F(PrefsTest, DefaultsAndTheClassWideValues) {
    ::SetMaxTextureSize(99);
    ::SetUseSharedTextures(true);
    // The class-wide values were just set to something else, so the checks below hold only if the
    // constructor itself puts them back.
    CModevaPrefs prefs;
    EXPECT_FALSE(prefs.SoloMode());
    EXPECT_FALSE(prefs.BackgroundImage());
    EXPECT_EQ(prefs.FinalTextureReduction(), 1u);
    EXPECT_EQ(prefs.QuickTextureReduction(), 4u);
    EXPECT_EQ(prefs.TextureEditFormat(), 2);
    EXPECT_STREQ(prefs.TextureEditExtension(), "jpg");
    EXPECT_TRUE(prefs.MaintainWindows());
    EXPECT_TRUE(prefs.ActiveGuide());
    EXPECT_EQ(prefs.BackgroundColor(), 0x4C4C4Cu);
    EXPECT_FALSE(prefs.Loaded());
    EXPECT_FALSE(CModevaPrefs::UseSharedTextures());
    // The same flag is read through the free function too: the extraction code's own setting must
    // have changed, not merely a copy in the preferences.
    EXPECT_FALSE(GetUseSharedTextures());
    EXPECT_EQ(GetMaxTextureSize(), 512);
    EXPECT_EQ(CModevaPrefs::OutlineColor(), 0xFFFF00u);
    EXPECT_EQ(CModevaPrefs::SelectionColor(), 0xFF0000u);
    EXPECT_EQ(CModevaPrefs::StressColor(), 0xFFFFFFu);
    EXPECT_EQ(CModevaPrefs::ShadowColor(), 0xBFBFBFu);
    EXPECT_EQ(CModevaPrefs::ConstraintColor(), 0x00FFFFu);
    EXPECT_TRUE(prefs.EditorLocation().GetPath().empty());
}

TEST_F(PrefsTest, EverySetterNotifiesItsHintOnceAndOnlyForAChange) {
    CModevaPrefs prefs;
    struct sCase {
        const char* what;
        std::function<long(bool notify)> set;
        long hint;
        long first;
    };
    // Each value differs from its default, so the first call is a real change. 0xFFFFFFFF as a
    // divisor shows that values are stored unchecked, and the guide's first value 1 is its
    // |refresh| argument.
    const std::vector<sCase> cases = {
        {"shared", [&](bool n) { return prefs.SetUseSharedTextures(true, n); }, 40, 0},
        {"quick", [&](bool n) { return prefs.SetQuickTextureReduction(64, n); }, 40, 0},
        {"final", [&](bool n) { return prefs.SetFinalTextureReduction(0xFFFFFFFF, n); },
         40, 0},
        {"size", [&](bool n) { return prefs.SetMaxTextureSize(2048, n); }, 40, 0},
        {"solo", [&](bool n) { return prefs.SetSoloMode(true, n); }, 51, 0},
        {"backdrop", [&](bool n) { return prefs.SetBackgroundImage(true, n); }, 51, 0},
        {"stress", [&](bool n) { return prefs.SetStressDisplay(true, n); }, 51, 0},
        {"shadows", [&](bool n) { return prefs.SetShadows(true, n); }, 51, 0},
        {"outline", [&](bool n) { return prefs.SetOutlineColor(0x123456, n); }, 51, 0},
        {"maintain", [&](bool n) { return prefs.SetMaintainWindows(false, n); }, 52, 0},
        {"guide", [&](bool n) { return prefs.SetActiveGuide(false, n, true); }, 52, 1},
    };
    // Each case runs twice with the same value: the first call must leave one hint, the second
    // must leave the count at one.
    for (const sCase& c : cases) {
        view_.hints.clear();
        EXPECT_EQ(c.set(true), 0) << c.what;
        ASSERT_EQ(view_.hints.size(), 1u) << c.what;
        EXPECT_EQ(view_.hints[0].first, c.hint) << c.what;
        EXPECT_EQ(view_.hints[0].second, c.first) << c.what;
        // The same value again: nothing.
        EXPECT_EQ(c.set(true), 0) << c.what;
        EXPECT_EQ(view_.hints.size(), 1u) << c.what;
    }
    EXPECT_TRUE(GetUseSharedTextures());
    EXPECT_EQ(GetMaxTextureSize(), 2048);
    EXPECT_EQ(prefs.FinalTextureReduction(), 0xFFFFFFFFu);
    // A refusing view's status is answered and left in err_.
    view_.answer = 77;
    EXPECT_EQ(prefs.SetSoloMode(false, true), 77);
    EXPECT_EQ(err_, 77);
    // The value is stored before the views are told, so a refusal does not undo it: solo mode,
    // switched on by the table above, is off now.
    EXPECT_FALSE(prefs.SoloMode());
    // Without notify nothing is heard; without a document neither.
    view_.hints.clear();
    EXPECT_EQ(prefs.SetShadows(false, false), 0);
    shell_.SetCurrentDocument(nullptr);
    // This is a change with notify set, and view_ would still answer 77; the 0 shows that no view
    // was asked.
    EXPECT_EQ(prefs.SetShadows(true, true), 0);
    EXPECT_TRUE(view_.hints.empty());
}

TEST_F(PrefsTest, ColoursPackByTruncationAndTheBackgroundStaysExact) {
    CModevaPrefs prefs;
    // 0.5 * 255 is 127.5, truncated to 127 or 7F; rounding would give 80.
    EXPECT_EQ(CModevaPrefs::PackColor(TColor(1.0, 0.5, 0.0)), 0xFF7F00u);
    // Out-of-range channels end at the nearest limit and NaN at 0. Masking alone would not do
    // that: 2.0 * 255 is 510, whose low 8 bits are FE, not FF.
    EXPECT_EQ(CModevaPrefs::PackColor(TColor(2.0, -1.0, std::nan(""))), 0xFF0000u);
    ASSERT_EQ(prefs.SetStressColor(0x212121, false), 0);
    // 0x21 is 33. Stored as 33 times 1/255 and multiplied by 255 again, it falls just below 33 and
    // truncates to 32, or 0x20.
    EXPECT_EQ(CModevaPrefs::StressColor(), 0x202020u);
    EXPECT_DOUBLE_EQ(TOverlaySettings::stressColor.r, 33 * 0.00392156862745098);
    prefs.SetBackgroundColor(0x212121, false);
    // The background is kept as the packed number and never turned into channels, so it loses
    // nothing on the way.
    EXPECT_EQ(prefs.BackgroundColor(), 0x212121u);
    // The current packed value of another colour is no change; its packed
    // form given to this one is stored.
    view_.hints.clear();
    EXPECT_EQ(prefs.SetOutlineColor(0xFFFF00, true), 0);
    EXPECT_TRUE(view_.hints.empty());
    // FF0000 is the selection colour's default; a setter compares only with its own colour, so
    // this counts as a change.
    EXPECT_EQ(prefs.SetOutlineColor(0xFF0000, true), 0);
    EXPECT_EQ(CModevaPrefs::OutlineColor(), 0xFF0000u);
    EXPECT_EQ(view_.hints.size(), 1u);
    // The background colour ignores the update's status.
    view_.answer = 5;
    prefs.SetBackgroundColor(0x010203, true);
    EXPECT_EQ(prefs.BackgroundColor(), 0x010203u);
}

TEST_F(PrefsTest, TextureEditFormatsAndTheirExtensions) {
    CModevaPrefs prefs;
    const std::pair<int, const char*> cases[] = {
        {0, "tif"}, {1, "bmp"}, {2, "jpg"}, {3, "psd"}, {4, "pict"}, {7, ""}, {-1, ""}};
    // 7 and -1 have no extension but are still stored as given; the extension is then an empty
    // string, not null, as the string comparison needs.
    for (const auto& [index, extension] : cases) {
        view_.hints.clear();
        prefs.SetTextureEditFormat(index);
        EXPECT_EQ(prefs.TextureEditFormat(), index);
        EXPECT_STREQ(prefs.TextureEditExtension(), extension) << index;
        EXPECT_TRUE(view_.hints.empty());
    }
}

TEST_F(PrefsTest, PythonReadsTheSavedFileField_by_field) {
    CModevaPrefs prefs;
    std::unique_ptr<CElement> desk(MakeElement("desk", CiRect{0, 0, 800, 1024}));
    std::unique_ptr<CElement> nav(MakeElement("nav", CiRect{64, 128, 320, 512}));
    sPrefsWindows windows;
    windows.desktopLayer = desk.get();
    windows.navigation = nav.get();
    prefs.SetWindows(windows);
    // Without the flag Save would write nothing, as no file was loaded here.
    prefs.SetLoaded(true);
    prefs.SetQuickTextureReduction(16, false);
    prefs.SetSoloMode(true, false);
    prefs.SetTextureEditFormat(3);
    prefs.SetStressColor(0x212121, false);
    CEditorLocation editor;
    ASSERT_EQ(editor.Set("/usr/bin/editor"), 0);
    prefs.SetEditorLocation(editor);
    ASSERT_EQ(prefs.Save(file_), 0);
    // Corners are stored x first, as fractions of the desktop's width and height: 128/1024 =
    // 0.125, 64/800 = 0.08, 512/1024 = 0.5, 320/800 = 0.4. They are rounded before printing
    // because a 32-bit float does not hold 0.08 exactly. v[27] is the stress colour, which comes
    // out as 202020 after its trip through the channels.
    const std::string out = Python(
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "v = struct.unpack('<B3I6B259si12f6I', data)\n"
        "print(len(data), v[0], v[1], v[2], v[3], v[4], v[8], v[9], "
        "v[10].split(b'\\0')[0].decode(), v[11], tuple(round(x, 6) for x in v[12:16]), "
        "'%06X' % v[24], "
        "'%06X' % v[25], '%06X' % v[27])\n");
    EXPECT_EQ(out,
              "354 0 16 1 512 1 1 1 /usr/bin/editor 3 (0.125, 0.08, 0.5, 0.4) 4C4C4C "
              "FFFF00 202020\n");
}

TEST_F(PrefsTest, FilesPythonMadeLoad) {
    ASSERT_EQ(Python(PythonWriter("f[1] = 256; f[4] = 1; f[10] = b'/opt/ed'; f[11] = 4; "
                                  "f[24] = 0x112233; f[25] = 0x212121\n")),
              "");
    CModevaPrefs prefs;
    // From here on the list holds only what Load sends; a hint for each field read would make the
    // count below fail.
    view_.hints.clear();
    ASSERT_EQ(prefs.Load(file_), 0);
    EXPECT_TRUE(prefs.Loaded());
    EXPECT_EQ(prefs.QuickTextureReduction(), 256u);
    EXPECT_TRUE(prefs.SoloMode());
    EXPECT_EQ(prefs.EditorLocation().GetPath(), "/opt/ed");
    EXPECT_STREQ(prefs.TextureEditExtension(), "pict");
    EXPECT_EQ(prefs.BackgroundColor(), 0x112233u);
    // 33 comes back as 32 at once.
    EXPECT_EQ(CModevaPrefs::OutlineColor(), 0x202020u);
    // One display update at the end, no other.
    ASSERT_EQ(view_.hints.size(), 1u);
    EXPECT_EQ(view_.hints[0].first, 51);
}

TEST_F(PrefsTest, PlacesComeBackThroughTheFloatFractions) {
    // Every edge comes back, also where the float falls a hair short of it
    // (5 of a 1000-wide layer is saved below 0.005; truncated it loaded as
    // 4, and the window crept a pixel on every run): saved again, nothing
    // moves.
    struct sCase {
        long width;
        long left;
        long loaded;
    };
    // The widths of 1024 are the easy cases: dividing by a power of two is exact in a float, so
    // 5/1024 comes back as 5 even when truncated. The other widths give fractions a float can only
    // approximate.
    for (const sCase& c : {sCase{1000, 5, 5}, sCase{1024, 5, 5}, sCase{1024, 333, 333},
                           sCase{726, 60, 60}, sCase{726, 602, 602}}) {
        std::unique_ptr<CElement> desk(MakeElement("desk", CiRect{0, 0, 1024, c.width}));
        std::unique_ptr<CElement> bar(
            MakeElement("bar", CiRect{40, c.left, 80, c.left + 300}));
        sPrefsWindows windows;
        windows.desktopLayer = desk.get();
        windows.toolBar = bar.get();
        CModevaPrefs saving;
        saving.SetWindows(windows);
        saving.SetLoaded(true);
        ASSERT_EQ(saving.Save(file_), 0);
        // The bar is moved away first, so only the stored place can bring it back, and a second
        // preferences object does the loading, so nothing remembered by the first can help.
        bar->SetLocation(CiRect{0, 0, 40, 300}, 0);
        CModevaPrefs loading;
        loading.SetWindows(windows);
        ASSERT_EQ(loading.Load(file_), 0);
        EXPECT_EQ(bar->Location().left, c.loaded) << c.width << " " << c.left;
        EXPECT_EQ(bar->Location().top, 40);
        // Only the tool bar's top left corner is in the file; its size has to come from the
        // element itself.
        EXPECT_EQ(bar->Location().Width(), 300);
    }
}

TEST_F(PrefsTest, TheBrowserKeepsItsWidthAndTheLargerHeight) {
    std::unique_ptr<CElement> desk(MakeElement("desk", CiRect{0, 0, 1000, 1000}));
    // 200 high and 150 wide, which the two cases compare with the stored rectangle.
    std::unique_ptr<CElement> browser(MakeElement("browser", CiRect{0, 0, 200, 150}));
    sPrefsWindows windows;
    windows.desktopLayer = desk.get();
    windows.browser = browser.get();
    struct sCase {
        const char* stored;  // fractions: left, top, right, bottom
        CiRect want;
    };
    // On a 1000 by 1000 desktop both cases start at left 500, top 250. The stored heights are 0.05
    // * 1000 = 50, less than 200, so the bottom is 250 + 200 = 450, and 500, which gives 750. The
    // stored right edge of 900 is ignored: 500 + 150 = 650.
    const sCase cases[] = {
        // lower than its height: the height stays
        {"0.5, 0.25, 0.9, 0.3", CiRect{250, 500, 450, 650}},
        // taller: the stored height
        {"0.5, 0.25, 0.9, 0.75", CiRect{250, 500, 750, 650}},
    };
    // Fields 20 to 23 are the browser's two corners.
    for (const sCase& c : cases) {
        ASSERT_EQ(Python(PythonWriter(std::string("f[20:24] = [") + c.stored + "]\n")),
                  "");
        CModevaPrefs prefs;
        prefs.SetWindows(windows);
        ASSERT_EQ(prefs.Load(file_), 0);
        const CiRect r = browser->Location();
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.bottom, c.want.bottom);
        EXPECT_EQ(r.right, c.want.right);
        // The cases share one element and Load may have changed its height, so it goes back to its
        // first rectangle.
        browser->SetLocation(CiRect{0, 0, 200, 150}, 0);
    }
}

TEST_F(PrefsTest, MaintainWindowsOffReadsNeitherPlacesNorColours) {
    ASSERT_EQ(
        Python(PythonWriter("f[8] = 0; f[12:14] = [0.5, 0.5]; f[14:16] = [0.9, 0.9]; "
                            "f[24:30] = [1, 2, 3, 4, 5, 6]\n")),
        "");
    std::unique_ptr<CElement> desk(MakeElement("desk", CiRect{0, 0, 1000, 1000}));
    std::unique_ptr<CElement> nav(MakeElement("nav", CiRect{10, 20, 110, 220}));
    sPrefsWindows windows;
    windows.desktopLayer = desk.get();
    windows.navigation = nav.get();
    CModevaPrefs prefs;
    prefs.SetWindows(windows);
    // The stored rectangle is a valid one, from 500 to 900 both ways, so the flag alone keeps the
    // window at left 20 and bottom 110.
    ASSERT_EQ(prefs.Load(file_), 0);
    EXPECT_FALSE(prefs.MaintainWindows());
    EXPECT_EQ(nav->Location().left, 20);
    EXPECT_EQ(nav->Location().bottom, 110);
    EXPECT_EQ(prefs.BackgroundColor(), 0x4C4C4Cu);
    EXPECT_EQ(CModevaPrefs::ConstraintColor(), 0x00FFFFu);
}

TEST_F(PrefsTest, ShortAndDamagedFilesKeepWhatTheyDoNotHold) {
    std::unique_ptr<CElement> desk(MakeElement("desk", CiRect{0, 0, 1000, 1000}));
    std::unique_ptr<CElement> nav(MakeElement("nav", CiRect{10, 20, 110, 220}));
    std::unique_ptr<CElement> bar(MakeElement("bar", CiRect{5, 5, 25, 105}));
    sPrefsWindows windows;
    windows.desktopLayer = desk.get();
    windows.navigation = nav.get();
    windows.toolBar = bar.get();
    const std::string nan = "float('nan')";
    struct sCase {
        const char* what;
        std::string edits;
        int size;
    };
    // The 100 bytes end inside the path. The 300 hold the navigation window's corners whole, but
    // these are all zero, an empty rectangle, and end two bytes into the tool bar's. Five NaNs
    // cover the navigation window and the tool bar's x, so one bad half is enough to keep a window
    // in place. 1e30 is a finite float, so only the 32-bit range check can stop it.
    const sCase cases[] = {
        {"100 bytes", "f[1] = 64\n", 100},
        {"300 bytes", "f[1] = 64\n", 300},
        {"NaN corners", "f[1] = 64; f[12:17] = [" + nan + "] * 5; f[24:30] = [0] * 6\n",
         -1},
        {"a place beyond 32 bits",
         "f[1] = 64; f[12:14] = [1e30, 0.1]; f[16:18] = [-1e12, 0.5]\n", -1},
        {"an inverted rectangle",
         "f[1] = 64; f[12:16] = [0.5, 0.5, 0.2, 0.9]; f[16:18] = [" + nan + "] * 2\n",
         -1},
    };
    for (const sCase& c : cases) {
        ASSERT_EQ(Python(PythonWriter(c.edits, c.size)), "") << c.what;
        CModevaPrefs prefs;
        // A colour that is not the default, set after the constructor has reset the class-wide
        // ones, tells a kept value from a reset one.
        prefs.SetStressColor(0x808080, false);
        prefs.SetWindows(windows);
        ASSERT_EQ(prefs.Load(file_), 0) << c.what;
        EXPECT_EQ(prefs.QuickTextureReduction(), 64u) << c.what;
        // The elements are shared by the cases and never put back, since none of the files may
        // move them.
        EXPECT_EQ(nav->Location().left, 20) << c.what;
        EXPECT_EQ(nav->Location().Width(), 200) << c.what;
        EXPECT_EQ(nav->Location().Height(), 100) << c.what;
        EXPECT_EQ(bar->Location().left, 5) << c.what;
        // The whole files do carry colours, which Load takes even when the places are unusable, so
        // the check is for the short ones only.
        if (c.size >= 0) {
            // No colour was there to read.
            EXPECT_EQ(CModevaPrefs::StressColor(), 0x808080u) << c.what;
            EXPECT_EQ(prefs.BackgroundColor(), 0x4C4C4Cu) << c.what;
        }
    }
    // 300 bytes hold the path and the format, 100 do not.
    ASSERT_EQ(Python(PythonWriter("f[10] = b'/bin/x'; f[11] = 0\n", 100)), "");
    CModevaPrefs shortOne;
    ASSERT_EQ(shortOne.Load(file_), 0);
    // The cut leaves 81 bytes of the path field, with all of "/bin/x" and its zero byte among
    // them, yet the path stays empty: a field counts only when it is there in full.
    EXPECT_EQ(shortOne.EditorLocation().GetPath(), "");
    EXPECT_EQ(shortOne.TextureEditFormat(), 2);
    ASSERT_EQ(Python(PythonWriter("f[10] = b'/bin/x'; f[11] = 0\n", 300)), "");
    CModevaPrefs longer;
    ASSERT_EQ(longer.Load(file_), 0);
    EXPECT_EQ(longer.EditorLocation().GetPath(), "/bin/x");
    EXPECT_EQ(longer.TextureEditFormat(), 0);
}

TEST_F(PrefsTest, EditorPathsThatDoNotFitAreEmpty) {
    // 259 bytes without a zero byte load as no path.
    ASSERT_EQ(Python(PythonWriter("f[10] = b'/' * 259\n")), "");
    CModevaPrefs prefs;
    ASSERT_EQ(prefs.Load(file_), 0);
    EXPECT_EQ(prefs.EditorLocation().GetPath(), "");
    // A path of 258 bytes is written whole; one of 259 is written empty.
    for (std::size_t n : {std::size_t(258), std::size_t(259)}) {
        // With the zero byte a path of 258 bytes fills the 259 exactly; one byte more no longer
        // fits. The field is left uninitialised, so Write itself must set what is read back.
        CEditorLocation location;
        ASSERT_EQ(location.Set(("/" + std::string(n - 1, 'a')).c_str()), 0);
        unsigned char field[CEditorLocation::kPathBytes];
        location.Write(field);
        const std::string written(
            reinterpret_cast<const char*>(field),
            strnlen(reinterpret_cast<const char*>(field), sizeof field));
        EXPECT_EQ(written.size(), n == 258 ? n : 0u);
    }
}

TEST_F(PrefsTest, SaveWritesOnlyAfterALoadAndCreatesTheFolders) {
    CModevaPrefs prefs;
    // Before any load the file is left as it is.
    ASSERT_EQ(Python(PythonWriter("f[1] = 1024\n")), "");
    const std::string before = testutil::ReadFileBytes(FilePath());
    prefs.SetQuickTextureReduction(7, false);
    // Skipping the write is no error: the answer is 0, and the changed reduction would have shown
    // in the bytes had they been written.
    EXPECT_EQ(prefs.Save(file_), 0);
    EXPECT_EQ(testutil::ReadFileBytes(FilePath()), before);
    // No file: the defaults stay, and the file is written at the end.
    std::remove(FilePath().c_str());
    CModevaPrefs fresh;
    ASSERT_EQ(fresh.Load(file_), 0);
    // A missing file leaves the flag unset, so Save would go on writing nothing until the caller
    // sets it.
    EXPECT_FALSE(fresh.Loaded());
    EXPECT_EQ(fresh.QuickTextureReduction(), 4u);
    fresh.SetLoaded(true);  // what the start-up does whatever the outcome
    ASSERT_EQ(fresh.Save(file_), 0);
    EXPECT_EQ(testutil::ReadFileBytes(FilePath()).size(), 354u);
    // The folders are made.
    const CFileSp deep((dir_.path() / "a" / "b" / "prefs.dat").c_str());
    ASSERT_EQ(fresh.Save(deep), 0);
    EXPECT_EQ(testutil::ReadFileBytes(deep.Path()).size(), 354u);
}

TEST_F(PrefsTest, AFailedWriteKeepsTheOldFile) {
    ASSERT_EQ(Python(PythonWriter("f[1] = 1024\n")), "");
    const std::string before = testutil::ReadFileBytes(FilePath());
    CModevaPrefs prefs;
    // Sets the flag directly instead of loading, which lets Save go ahead.
    prefs.SetLoaded(true);
    prefs.SetQuickTextureReduction(7, false);
    // The write stops after 100 bytes.
    CModevaPrefs::SetFileWriter([](int fd, const void* bytes, std::size_t) {
        (void)!::write(fd, bytes, 100);
        // The 100 bytes really are in the temporary file when the error is answered, so Save has a
        // partly written file to get rid of.
        return kTalmoIOError;
    });
    EXPECT_EQ(prefs.Save(file_), kTalmoIOError);
    EXPECT_EQ(testutil::ReadFileBytes(FilePath()), before);
    // Nothing is left beside it.
    int entries = 0;
    // Counts what is in the folder: the old preferences file alone gives 1, and a leftover
    // temporary file would make it 2.
    for (const auto& e :
         std::filesystem::directory_iterator(dir_.path() / "velmos" / "data")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    CModevaPrefs::SetFileWriter(nullptr);
    // The failed attempt left the object usable: the same settings save once the usual writer is
    // back.
    ASSERT_EQ(prefs.Save(file_), 0);
    CModevaPrefs reread;
    ASSERT_EQ(reread.Load(file_), 0);
    EXPECT_EQ(reread.QuickTextureReduction(), 7u);
}

TEST_F(PrefsTest, AbsentWindowsAndAnEmptyDesktop) {
    // A window absent at load is saved with the place last loaded.
    ASSERT_EQ(Python(PythonWriter("f[16:18] = [0.25, 0.5]\n")), "");
    CModevaPrefs prefs;
    // No windows were given, so the corners are only remembered. Load also sets the flag that lets
    // the next line write them out again.
    ASSERT_EQ(prefs.Load(file_), 0);
    ASSERT_EQ(prefs.Save(file_), 0);
    EXPECT_EQ(
        Python("import struct, sys\n"
               "v = struct.unpack('<B3I6B259si12f6I', open(sys.argv[1], 'rb').read())\n"
               "print(v[16:18], v[12:14])\n"),
        "(0.25, 0.5) (0.0, 0.0)\n");
    // A desktop 0 wide saves its windows' corners as 0.
    std::unique_ptr<CElement> desk(MakeElement("desk", CiRect{0, 0, 500, 0}));
    std::unique_ptr<CElement> bar(MakeElement("bar", CiRect{40, 40, 80, 340}));
    sPrefsWindows windows;
    windows.desktopLayer = desk.get();
    windows.toolBar = bar.get();
    prefs.SetWindows(windows);
    // The bar now exists, so its real place replaces the remembered 0.25 and 0.5. Its x would be
    // 40 divided by 0 and is written as 0, while y is still 40/500 = 0.08.
    ASSERT_EQ(prefs.Save(file_), 0);
    EXPECT_EQ(
        Python("import struct, sys\n"
               "v = struct.unpack('<B3I6B259si12f6I', open(sys.argv[1], 'rb').read())\n"
               "print(tuple(round(x, 6) for x in v[16:18]))\n"),
        "(0.0, 0.08)\n");
}

TEST_F(PrefsTest, TheEditorIsAskedForOnlyWhenItIsMissing) {
    // The dialog's title is a string of this resource file, so it must be open before the first
    // question.
    ASSERT_EQ(shell_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    const std::string editor = (dir_.path() / "editor").string();
    testutil::WriteFileBytes(editor, "#!/bin/sh\n");
    CModevaPrefs prefs;
    CScriptedFileDialogs dialogs;
    // Cancelled: still no editor.
    dialogs.ExpectCancel();
    EXPECT_FALSE(prefs.EnsureEditorLocation());
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].request.title, "Where is the image editor program?");
    // Chosen: kept, and not asked again.
    dialogs.ExpectChoice(editor);
    EXPECT_TRUE(prefs.EnsureEditorLocation());
    EXPECT_EQ(prefs.EditorLocation().ExistingPath(), editor);
    EXPECT_TRUE(prefs.EnsureEditorLocation());
    // Three calls, two dialogs: the cancelled one and the one that was answered. The third call
    // found the file in place.
    EXPECT_EQ(dialogs.Shown().size(), 2u);
    // A location whose file went is not valid.
    std::remove(editor.c_str());
    EXPECT_FALSE(prefs.EditorLocation().IsValid());
    // The path outlives its file: only ExistingPath and IsValid look at the disk.
    EXPECT_EQ(prefs.EditorLocation().GetPath(), editor);
}

TEST_F(PrefsTest, AViewRefusingTheLoadsUpdateEndsIt) {
    ASSERT_EQ(Python(PythonWriter("f[1] = 16\n")), "");
    CModevaPrefs prefs;
    view_.answer = 5;
    EXPECT_EQ(prefs.Load(file_), 5);
    // The flag is set only after the display update succeeds, so a Save following this refusal
    // would write nothing.
    EXPECT_FALSE(prefs.Loaded());
    // What was read stays read.
    EXPECT_EQ(prefs.QuickTextureReduction(), 16u);
    // An unreadable file answers its status and changes nothing.
    ASSERT_EQ(::chmod(FilePath().c_str(), 0), 0);
    // The superuser can read a file whatever its mode bits say, so the case means something only
    // for other users.
    if (::geteuid() != 0) {
        CModevaPrefs other;
        EXPECT_NE(other.Load(file_), 0);
        // The view still answers 5, so a nonzero status alone would not prove much; the default 4
        // in place of the stored 16 shows that nothing was read.
        EXPECT_EQ(other.QuickTextureReduction(), 4u);
    }
}

}  // namespace
