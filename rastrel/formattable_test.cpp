// Tests of the reader and writer table and its dialog filters.
#include "rastrel/formattable.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "rastrel/texts.h"

namespace {

// Checks the static operations of CRastrel_InternalRW against the one table the whole process
// shares. The fixture resets that table before its tests run, so they can rely on fixed indexes:
// the built-ins take 0 to 9, and the first entry a test adds lands at 10. Small helpers turn
// packed codes and NUL-separated filter buffers into strings that can be compared whole. The two
// parameterized suites stand outside the fixture, since they pass everything they need as
// arguments.
constexpr std::uint32_t Code(const char (&c)[5]) {
    return std::uint32_t(static_cast<unsigned char>(c[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(c[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(c[2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(c[3]));
}

// A literal with its embedded NULs, without the closing one.
template <std::size_t N>
std::string Lit(const char (&text)[N]) {
    // The length is passed because construction from the pointer alone would stop at the first
    // embedded NUL.
    return std::string(text, N - 1);
}

// Code 0 yields four zero bytes and so an empty string, which is how the tests express "no
// extension".
std::string ExtText(std::uint32_t code) {
    char t[5];
    CRastrel_InternalRW::ExtensionString(code, t);
    return t;
}

// The filter text up to and including its closing double NUL.
std::string FilterText(const char* buffer, std::size_t capacity) {
    // The scan stops on the first NUL of the closing pair, so two more bytes complete the text.
    // For "A\0*.a\0\0" it stops at 5 and returns 7 bytes.
    std::size_t n = 0;
    while (n + 1 < capacity && !(buffer[n] == '\0' && buffer[n + 1] == '\0')) ++n;
    return std::string(buffer, n + 2);
}

class FormatTableTest : public ::testing::Test {
  protected:
    // The table outlives each test, so without this reset entries and switched flags would leak
    // into the next one and shift its indexes.
    void SetUp() override { CRastrel_InternalRW::ResetFormatTable(nullptr, nullptr); }
};

TEST_F(FormatTableTest, BuiltInsAreRegisteredInOrder) {
    // This must be an ASSERT: Entry answers null from Count on, and the loop below dereferences
    // its result.
    ASSERT_EQ(CRastrel_InternalRW::Count(), 10u);
    struct sWant {
        std::uint32_t type;
        const char* ext;
        const char* name;
        bool reader, writer;
    };
    // The position in this list is the table index. Photo CD and the slide import hold places 7
    // and 8 although neither can read or write, which keeps the metafile at 9.
    const sWant want[] = {
        {Code("BMP "), ".bmp", "BMP", true, true},
        {Code("TIFF"), ".tif", "TIFF", true, true},
        {Code("8BPS"), ".psd", "Photoshop", true, true},
        {Code("JPEG"), ".jpg", "JPEG", true, true},
        {Code("TPIC"), ".tga", "Targa", true, false},
        {Code("FPix"), ".fpx", "FlashPix", true, true},
        {Code("PICT"), ".pct", "PICT", true, true},
        {Code("PCDI"), ".pcd", "Photo CD", false, false},
        {0, "", "", false, false},  // the slide import: its viewer is absent
        {0x00454D46u, ".emf", "Enhanced Metafile", true, false},
    };
    for (long i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const sFormatEntry& e = *CRastrel_InternalRW::Entry(i);
        EXPECT_EQ(e.types[0], want[i].type);
        EXPECT_EQ(ExtText(e.extensions[0]), want[i].ext);
        EXPECT_STREQ(e.name, want[i].name);
        EXPECT_EQ(e.readerRegistered, want[i].reader);
        EXPECT_EQ(e.writerRegistered, want[i].writer);
    }
    // An entry may carry several type codes, and the lookup tries more than the first: "8BIM"
    // leads to the Photoshop entry.
    EXPECT_EQ(CRastrel_InternalRW::Entry(2)->types[1], Code("8BIM"));
    EXPECT_EQ(CRastrel_InternalRW::FindReaderByType(Code("8BIM")), 2);
    // Photo CD is present at index 7, but a lookup by type passes over entries whose reader is not
    // registered.
    EXPECT_EQ(CRastrel_InternalRW::FindReaderByType(Code("PCDI")), -1);
}

TEST_F(FormatTableTest, TokenPCTurnsOffPictAndPhotoCdButJpegKeepsJpg) {
    // The piece "PC" turns off both the PICT and the Photo CD reader, while "JPEG" leaves the JPEG
    // reader in place at 3.
    CRastrel_InternalRW::ResetFormatTable("PC JPEG", nullptr);
    // PICT keeps its entry for its writer; Photo CD has no writer and no entry.
    EXPECT_EQ(CRastrel_InternalRW::Count(), 9u);
    EXPECT_EQ(CRastrel_InternalRW::FindReaderByType(Code("PICT")), -1);
    EXPECT_EQ(CRastrel_InternalRW::FindWriterByType(Code("PICT")), 6);
    EXPECT_EQ(CRastrel_InternalRW::FindReaderByType(Code("JPEG")), 3);
    // With Photo CD gone, the entries behind it move up by one: the slide entry from 8 to 7, the
    // metafile from 9 to 8.
    EXPECT_EQ(CRastrel_InternalRW::Entry(7)->types[0], 0u);  // the slide step's entry
    EXPECT_EQ(CRastrel_InternalRW::Entry(8)->types[0], 0x00454D46u);

    // The second reset starts afresh, so Photo CD is back. Targa has no writer to keep its entry
    // alive, which again leaves nine.
    CRastrel_InternalRW::ResetFormatTable("TGA", "TGA");
    EXPECT_EQ(CRastrel_InternalRW::Count(), 9u);
    EXPECT_EQ(CRastrel_InternalRW::FindReaderByType(Code("TPIC")), -1);
}

// The name becomes the suffix of the generated test name, so it must be unique and made of
// letters, digits or underscores.
struct sTokenCase {
    const char* name;
    const char* list;
    const char* token;
    bool in;
};

class TokenListTest : public ::testing::TestWithParam<sTokenCase> {};

TEST_P(TokenListTest, MatchesPiecesOfTheFormatToken) {
    EXPECT_EQ(CRastrel_InternalRW::IsTokenInList(GetParam().list, GetParam().token),
              GetParam().in);
}

// A list is split at digits, blanks and commas, and a piece matches when the token begins with it.
// So "PC" names "PCD", but "BMPX" does not name "BMP", and "TGA1BMP" holds the two pieces "TGA"
// and "BMP".
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenListTest,
    ::testing::Values(sTokenCase{"Exact", "BMP", "BMP", true},
                      sTokenCase{"PrefixMatches", "PC", "PCD", true},
                      sTokenCase{"LongerDiffers", "JPEG", "JPG", false},
                      sTokenCase{"DigitsSeparate", "TGA1BMP", "BMP", true},
                      sTokenCase{"BlanksSeparate", "TIF, PSD", "PSD", true},
                      sTokenCase{"PieceLongerThanToken", "BMPX", "BMP", false},
                      sTokenCase{"Empty", "", "BMP", false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FormatTableTest, TheFiftyFirstRegistrationIsRefused) {
    // Forty identical registrations fill the table from 10 to 50; duplicates are appended, not
    // merged, or the loop would not end. The ASSERT also leaves the loop if a registration is
    // refused early.
    while (CRastrel_InternalRW::Count() < CRastrel_InternalRW::kMaxEntries) {
        ASSERT_EQ(CRastrel_InternalRW::InitializeReader_Custom(Code("XXXX"), ".xxx", "X",
                                                               nullptr),
                  0);
    }
    EXPECT_EQ(
        CRastrel_InternalRW::InitializeReader_Custom(Code("YYYY"), ".yyy", "Y", nullptr),
        1);
    // No reader entry matches this type or extension, so the writer would need a place of its own
    // and is refused too.
    EXPECT_EQ(CRastrel_InternalRW::InitializeWriter_Custom(Code("YYYY"), ".yyy", "Y",
                                                           nullptr, nullptr),
              1);
    EXPECT_EQ(CRastrel_InternalRW::Count(), 50u);
}

TEST_F(FormatTableTest, ExtensionsAreCutAndLowerCased) {
    ASSERT_EQ(
        CRastrel_InternalRW::InitializeReader_Custom(Code("ABCD"), "TIFF", "A", nullptr),
        0);
    EXPECT_EQ(ExtText(CRastrel_InternalRW::Entry(10)->extensions[0]), ".tif");
    // The extension ".bmp" is already taken by entry 0, yet the new reader gets its own entry.
    ASSERT_EQ(
        CRastrel_InternalRW::InitializeReader_Custom(Code("EFGH"), ".Bmp", "B", nullptr),
        0);
    EXPECT_EQ(ExtText(CRastrel_InternalRW::Entry(11)->extensions[0]), ".bmp");
    // A code given without its dot is taken as three characters and a fourth.
    ASSERT_EQ(CRastrel_InternalRW::InitializeReader_Custom(Code("IJKL"), Code("PNGX"),
                                                           "C", nullptr),
              0);
    // The fourth character is dropped and a dot put in front: "PNGX" becomes ".png".
    EXPECT_EQ(ExtText(CRastrel_InternalRW::Entry(12)->extensions[0]), ".png");
}

struct sTypeCase {
    const char* name;
    std::uint32_t type;
    const char* ext;
};

class ExtensionFromTypeTest : public ::testing::TestWithParam<sTypeCase> {};

TEST_P(ExtensionFromTypeTest, SpellsTheExtension) {
    EXPECT_EQ(ExtText(CRastrel_InternalRW::ExtensionCodeFromType(GetParam().type)),
              GetParam().ext);
}

// The code may be spelled forwards or backwards, with a dot, a blank or a zero byte as the fourth
// character. Four plain letters such as "TIFF" give code 0, so the extension of such a type cannot
// be derived this way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionFromTypeTest,
    ::testing::Values(sTypeCase{"TypeWithBlank", Code("BMP "), ".bmp"},
                      sTypeCase{"DottedLittleEndianText", Code("pmb."), ".bmp"},
                      sTypeCase{"DottedText", Code(".TGA"), ".tga"},
                      sTypeCase{"ThreeLettersLittleEndian", 0x00706D62u, ".bmp"},
                      sTypeCase{"FourLettersGiveNone", Code("TIFF"), ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FormatTableTest, AWriterJoinsTheReaderOfItsExtension) {
    ASSERT_EQ(CRastrel_InternalRW::InitializeReader_Custom(Code("PNGf"), ".png", "PNG",
                                                           nullptr),
              0);
    // Type 0 never matches, so the writer finds the reader through ".png" and joins entry 10; the
    // count stays at 11.
    ASSERT_EQ(
        CRastrel_InternalRW::InitializeWriter_Custom(0, ".png", "PNG", nullptr, nullptr),
        0);
    EXPECT_EQ(CRastrel_InternalRW::Count(), 11u);
    EXPECT_TRUE(CRastrel_InternalRW::Entry(10)->writerRegistered);
    EXPECT_TRUE(CRastrel_InternalRW::IsWritableExtension(
        CRastrel_InternalRW::ExtensionCodeFromString(".png")));
    // Starts at a value that is neither 0 nor the expected code, so the check below shows that the
    // call wrote it.
    std::uint32_t type = 1;
    ASSERT_EQ(CRastrel_InternalRW::WriterTypeForExtension(".png", type), 0);
    // Joining overwrote the entry's first type with the writer's 0. The extension code is answered
    // in its place, here 0x2E706E67.
    EXPECT_EQ(type, CRastrel_InternalRW::ExtensionCodeFromString(".png"));  // type code 0
    char buffer[1024];
    CRastrel_InternalRW::BuildWriterFilter(buffer, sizeof buffer);
    // Equal first and last positions rule out a second PNG line from the joined entry.
    EXPECT_EQ(FilterText(buffer, sizeof buffer).find("PNG (*.PNG)"),
              FilterText(buffer, sizeof buffer).rfind("PNG (*.PNG)"));
}

TEST_F(FormatTableTest, WriterFilterIsSortedByDescription) {
    char buffer[1024];
    CRastrel_InternalRW::BuildWriterFilter(buffer, sizeof buffer);
    const std::string want =
        Lit("BMP (*.BMP)\0*.bmp\0FlashPix (*.FPX)\0*.fpx\0JPEG (*.JPG)\0*.jpg\0"
            "Photoshop (*.PSD)\0*.psd\0PICT (*.PCT)\0*.pct\0TIFF (*.TIF)\0*.tif\0\0");
    EXPECT_EQ(FilterText(buffer, sizeof buffer), want);
    char ext[5];
    ASSERT_EQ(CRastrel_InternalRW::GetFilterExtension(3, buffer, sizeof buffer, ext), 0);
    EXPECT_STREQ(ext, ".jpg");
    char description[64];
    ASSERT_EQ(CRastrel_InternalRW::GetFilterDescription(6, buffer, sizeof buffer,
                                                        description, sizeof description),
              0);
    EXPECT_STREQ(description, "TIFF (*.TIF)");
    // Six writers give six filters, so 7 is the first index out of range.
    EXPECT_EQ(CRastrel_InternalRW::GetFilterExtension(7, buffer, sizeof buffer, ext), 1);
}

TEST_F(FormatTableTest, ReaderFilterStartsWithAllReadableImages) {
    // The application's start-up switch: these leave the lists only.
    for (const char* ext :
         {".emf", ".fpx", ".tga", ".pic", ".sgi", ".pnt", ".mac", ".dib", ".pct"}) {
        // The answers are ignored, since an extension that matches no entry merely answers 1.
        CRastrel_InternalRW::ActivateReaderMenuitem(0, ext, nullptr, false);
        CRastrel_InternalRW::ActivateWriterMenuitem(0, ext, nullptr, false);
    }
    char buffer[1024];
    CRastrel_InternalRW::BuildReaderFilter(buffer, sizeof buffer);
    // The first pair joins the patterns of the listed formats in their sorted order. Second
    // spellings such as "*.jpeg" appear in patterns, while the description names just the first
    // extension.
    const std::string want =
        Lit("All readable images\0*.bmp;*.jpg;*.jpeg;*.psd;*.tif;*.tiff\0"
            "BMP (*.BMP)\0*.bmp\0JPEG (*.JPG)\0*.jpg;*.jpeg\0Photoshop (*.PSD)\0*.psd\0"
            "TIFF (*.TIF)\0*.tif;*.tiff\0\0");
    EXPECT_EQ(FilterText(buffer, sizeof buffer), want);
    // A pattern of two spellings stands for its first.
    char ext[5];
    // The combined pair is filter 1, which moves JPEG to 3 and TIFF to 5; filter 6 is past the
    // end.
    ASSERT_EQ(CRastrel_InternalRW::GetFilterExtension(3, buffer, sizeof buffer, ext), 0);
    EXPECT_STREQ(ext, ".jpg");
    ASSERT_EQ(CRastrel_InternalRW::GetFilterExtension(5, buffer, sizeof buffer, ext), 0);
    EXPECT_STREQ(ext, ".tif");
    EXPECT_EQ(CRastrel_InternalRW::FilterExtensionText(3, buffer, sizeof buffer), ".jpg");
    EXPECT_EQ(CRastrel_InternalRW::FilterExtensionText(6, buffer, sizeof buffer), "");
    CRastrel_InternalRW::BuildWriterFilter(buffer, sizeof buffer);
    EXPECT_EQ(FilterText(buffer, sizeof buffer).find("PICT"), std::string::npos);
    // Still registered: found by type and by extension.
    EXPECT_EQ(CRastrel_InternalRW::FindReaderByType(Code("PICT")), 6);
    EXPECT_EQ(CRastrel_InternalRW::TypeCodeForFileSpec(CFileSp("/x/a.pct")),
              Code("PICT"));
    EXPECT_TRUE(CRastrel_InternalRW::IsWritableType(Code("PICT")));
}

TEST_F(FormatTableTest, FilterBuildingNeverOverrunsItsBuffer) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    // The BMP pair takes 18 bytes and the closing NUL one more. Any other writer's pair needs at
    // least 19 bytes, which would pass 30, so it is left out whole rather than cut.
    CRastrel_InternalRW::BuildWriterFilter(buffer, 30);
    // The byte just past the stated capacity still holds its fill value, so nothing was written
    // there.
    EXPECT_EQ(buffer[30], 'x');
    EXPECT_EQ(FilterText(buffer, 30), Lit("BMP (*.BMP)\0*.bmp\0\0"));
}

TEST_F(FormatTableTest, SwitchingAnswersOneWhenNothingMatched) {
    EXPECT_EQ(CRastrel_InternalRW::ActivateReaderMenuitem(0, ".zzz", nullptr, false), 1);
    // Names are compared without regard to case: "targa" finds "Targa" at index 4.
    EXPECT_EQ(CRastrel_InternalRW::ActivateReaderMenuitem(0, nullptr, "targa", false), 0);
    EXPECT_FALSE(CRastrel_InternalRW::Entry(4)->readerActive);
    CRastrel_InternalRW::ActivateAllReaderMenuitems(true);
    EXPECT_TRUE(CRastrel_InternalRW::Entry(4)->readerActive);
    EXPECT_FALSE(
        CRastrel_InternalRW::Entry(7)->readerActive);  // Photo CD: not registered
}

TEST_F(FormatTableTest, LookupsByNameExtensionAndFileName) {
    // The table name must begin the menu text, in any case: "JPEG" begins "jpeg File", but not the
    // shorter "JPE".
    EXPECT_EQ(CRastrel_InternalRW::FindWriterByMenuName("jpeg File"), 3);
    EXPECT_EQ(CRastrel_InternalRW::FindWriterByMenuName("JPE"), -1);
    EXPECT_TRUE(CRastrel_InternalRW::IsReadableFileName("/p/photo.JPG"));
    EXPECT_TRUE(CRastrel_InternalRW::IsReadableFileName("/p/photo.tiff"));
    EXPECT_FALSE(CRastrel_InternalRW::IsReadableFileName("/p/photo.jp"));
    EXPECT_EQ(CRastrel_InternalRW::TypeCodeForFileSpec(CFileSp("/p/a.tiff")),
              Code("TIFF"));
    EXPECT_EQ(CRastrel_InternalRW::TypeCodeForFileSpec(CFileSp("/p/noext")), 0u);
    char name[64];
    ASSERT_EQ(CRastrel_InternalRW::GetFormatName(Code("TPIC"), name, sizeof name), 0);
    EXPECT_STREQ(name, "Targa");
    // No type equals the code of ".psd", so the name is found through the extension.
    ASSERT_EQ(
        CRastrel_InternalRW::GetFormatName(
            CRastrel_InternalRW::ExtensionCodeFromString(".psd"), name, sizeof name),
        0);
    EXPECT_STREQ(name, "Photoshop");
    EXPECT_EQ(CRastrel_InternalRW::GetFormatName(Code("ABCD"), name, sizeof name), 1);
    EXPECT_FALSE(CRastrel_InternalRW::IsWritableType(0x3F3F3F3F));
}

TEST_F(FormatTableTest, FileNamesAreMatchedByTheirWholeExtension) {
    // Type 0 also stands for "not readable". ".jpe" and ".jpegs" both reduce to "jpe", which is no
    // table extension, and the dot in "/p.jpg/a" belongs to the directory.
    const struct {
        const char* path;
        std::uint32_t type;
    } cases[] = {
        {"/p/a.jpeg", Code("JPEG")},
        {"/p/A.JPEG", Code("JPEG")},
        {"/p/a.Jpg", Code("JPEG")},
        {"/p/b.tif", Code("TIFF")},
        {"/p/b.tiff", Code("TIFF")},
        {"/p/B.TIFF", Code("TIFF")},
        {"/p/c.psd", Code("8BPS")},
        {"/p/a.jpe", 0},
        {"/p/a.jpegs", 0},
        {"/p.jpg/a", 0},
        {"/p/a.jp", 0},
        {"/p/jpeg", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CRastrel_InternalRW::TypeCodeForFileSpec(CFileSp(c.path)), c.type);
        EXPECT_EQ(CRastrel_InternalRW::IsReadableFileName(c.path), c.type != 0);
    }
    EXPECT_EQ(CRastrel_InternalRW::FindReaderForExtensionText(".JPEG"), 3);
    EXPECT_EQ(CRastrel_InternalRW::FindReaderForExtensionText("tiff"), 1);
    EXPECT_EQ(CRastrel_InternalRW::FindReaderForExtensionText(""), -1);
}

TEST_F(FormatTableTest, AFormatWithoutAFactoryHasNoReader) {
    // A non-null start value, never dereferenced, shows that the failing call itself sets the
    // pointer to null.
    CImFile* reader = reinterpret_cast<CImFile*>(1);
    ASSERT_EQ(
        CRastrel_InternalRW::InitializeReader_Custom(Code("NOFA"), ".nof", "N", nullptr),
        0);
    EXPECT_EQ(CRastrel_InternalRW::CreateReaderForType(CFileSp("/x.nof"), Code("NOFA"),
                                                       nullptr, 32, 0, reader),
              2);
    EXPECT_EQ(reader, nullptr);
    // A type without any entry answers the same 2 as an entry without a factory.
    EXPECT_EQ(CRastrel_InternalRW::CreateReaderForType(CFileSp("/x.q"), Code("QQQQ"),
                                                       nullptr, 32, 0, reader),
              2);
}

}  // namespace
