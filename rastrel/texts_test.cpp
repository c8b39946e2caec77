// Tests of the library's texts, labels, time stamp, aspect fit and slots.
#include "rastrel/texts.h"

#include <cstring>

#include <gtest/gtest.h>

#include "rastrel/testformats_test.h"

namespace {

// Checks the aspect fit with a table of cases, the stamp arithmetic, the idle callback slot, label
// shortening and the reading of texts from the resource file. The library keeps its texts, data
// folders and callback process-wide, so tests that change them set them again before they end. The
// resource tests compare exact strings and need a resource file holding them.
struct sFitCase {
    const char* name;
    long srcW, srcH, boxW, boxH, w, h;
};

class FitSizeTest : public ::testing::TestWithParam<sFitCase> {};

TEST_P(FitSizeTest, FitsTheSourceIntoTheBox) {
    const sFitCase& c = GetParam();
    // Both start at -1, a value no case expects, so an output that FitSize left unset would show.
    long w = -1, h = -1;
    FitSize(c.srcW, c.srcH, c.boxW, c.boxH, w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
}

// "Enlarges" shows that small sources grow: 400 * 200 is at least 100 * 400, so the width becomes
// 400 and the height (40000 + 100) / 200 = 200. "ZeroWidthSource" is the case where a side may
// stay below 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitSizeTest,
    ::testing::Values(sFitCase{"Wide", 400, 200, 100, 100, 100, 50},
                      sFitCase{"Tall", 200, 400, 100, 100, 50, 100},
                      sFitCase{"ThinStaysOnePixel", 3, 1000, 100, 100, 1, 100},
                      sFitCase{"EqualGivesTheBox", 64, 64, 64, 64, 64, 64},
                      sFitCase{"EmptyBoxGivesTheSource", 30, 20, 0, 0, 30, 20},
                      sFitCase{"Enlarges", 200, 100, 400, 400, 400, 200},
                      sFitCase{"ThumbnailOfTwoToOne", 1000, 500, 128, 128, 128, 64},
                      sFitCase{"ZeroWidthSource", 0, 10, 50, 40, 0, 40}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TimeStamp, CountsThirtyDayMonthsAndThreeHundredSixtyDayYears) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so these fields mean January 1999; the
    // hour and minute stay 0.
    t.tm_year = 1999 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_sec = 5;
    // The full sum, 62179660805, does not fit 32 bits; both sides wrap to 2050118661.
    EXPECT_EQ(TimeStampOf(t),
              std::uint32_t(1999u * 31104000u + 1u * 2592000u + 2u * 86400u + 5u));
}

TEST(AppCallbacks, OnlySlotZeroExists) {
    void (*fn)() = [] {};
    EXPECT_EQ(CRastrel_AppCallbacks::Set_AppCallback(eAppCallback(1), fn), 1);
    EXPECT_EQ(CRastrel_AppCallbacks::Set_AppCallback(kAppCallbackIdle, fn), 0);
    void (*got)() = nullptr;
    EXPECT_EQ(CRastrel_AppCallbacks::Get_AppCallback(kAppCallbackIdle, &got), 0);
    EXPECT_EQ(got, fn);
    EXPECT_EQ(CRastrel_AppCallbacks::Get_AppCallback(eAppCallback(1), &got), 1);
    // The slot is process-wide, so it is cleared to keep this function from being called by later
    // code.
    CRastrel_AppCallbacks::Set_AppCallback(kAppCallbackIdle, nullptr);
}

TEST(Labels, ALongLabelBecomesThePrefixAndDots) {
    // The struct holds its texts in arrays, so a plain copy saves every byte and the assignment at
    // the end restores them.
    sLibraryTexts saved = LibraryTexts();
    std::strcpy(LibraryTexts().readPrefix, "Reading the image: ");  // 19 + 1 = 20
    ASSERT_EQ(std::strlen(LibraryTexts().readPrefix), 19u);
    std::strcat(LibraryTexts().readPrefix, "x");
    char label[64];
    MakeReadLabel(CFileSp("/tmp/abcdef.bmp"), label, sizeof label);  // 20 + 10 > 28
    EXPECT_STREQ(label, "Reading the image: x...");
    std::strcpy(LibraryTexts().writePrefix, "Saving ");
    // 7 bytes of prefix and 5 of name make 12, within the limit of 28, so the name stays.
    MakeWriteLabel(CFileSp("/tmp/a.bmp"), label, sizeof label);
    EXPECT_STREQ(label, "Saving a.bmp");
    LibraryTexts() = saved;
}

TEST(LibraryTexts, ComeFromTheResourceFile) {
    char text[64];
    ASSERT_EQ(ReadLibraryText(text, 126, 0, sizeof text, "none"), 0);
    EXPECT_STREQ(text, "TIFF");
    // An index past the list keeps the default.
    ASSERT_EQ(ReadLibraryText(text, 126, 5, sizeof text, "none"), 0);
    EXPECT_STREQ(text, "none");
    // A buffer too small cuts the text and terminates it.
    char small[3];
    // Three bytes hold two characters and the terminator.
    ReadLibraryText(small, 126, 0, sizeof small, "");
    EXPECT_STREQ(small, "TI");
    // Scanning, plug-in and mail texts are there too, not only built in.
    const struct {
        long table, index;
        const char* text;
    } kept[] = {{127, 7, "No scanner was found."},
                {127, 31, "There is not enough memory to start scanning."},
                {185, 2, "Registering plug-ins"},
                {185, 6,
                 "A plug-in changed since it was registered; the plug-ins are registered "
                 "again."},
                {191, 3, "The mail form could not be shown."},
                {191, 7, "Mail is unavailable: no mail submission program was found."}};
    for (const auto& k : kept) {
        // Larger than sLibraryTexts::kBytes, because the longest text expected here would be cut
        // at 63 characters.
        char longer[256];
        ASSERT_EQ(ReadLibraryText(longer, k.table, k.index, sizeof longer, ""), 0);
        EXPECT_STREQ(longer, k.text) << k.table << ", " << k.index;
    }
    ASSERT_EQ(ReadLibraryTexts(), 0);
    EXPECT_STREQ(LibraryTexts().signature, "Velm");
    // The dots are added while reading, not stored with the entry.
    EXPECT_STREQ(LibraryTexts().saveWithDialog, "Save...");
    EXPECT_STREQ(LibraryTexts().shortcutPrefix, "Shortcut to");
}

TEST(LibraryTexts, AMissingResourceFileLeavesTheDefaults) {
    testutil::ScratchDir empty;
    // Both data folders point to the empty folder, so the resource file is found in neither.
    CFileSp::SetInstallDataFolder(empty.path().string());
    CFileSp::SetUserDataFolder(empty.path().string());
    char text[64];
    EXPECT_EQ(ReadLibraryText(text, 126, 0, sizeof text, "fallback"), -43);
    EXPECT_STREQ(text, "fallback");
    ReadLibraryTexts();
    // The fallback passes through the same step as a text from the file, so "Page Setup" gets its
    // dots here too.
    EXPECT_STREQ(LibraryTexts().pageSetup, "Page Setup...");
    EXPECT_STREQ(LibraryTexts().macPath, ":velmos:os:rastrel");
    CFileSp::SetInstallDataFolder("");
    CFileSp::SetUserDataFolder("");
    // The texts are process-wide and would otherwise keep this test's fallbacks, so they are read
    // anew once the folders are set again.
    ReadLibraryTexts();
}

}  // namespace
