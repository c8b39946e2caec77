// The resource compiler as a program: good sources become containers that
// read back; bad ones fail with a message naming the fault and leave an
// earlier container in place.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

// Runs the rescomp program on small JSON sources and checks what it leaves behind. The fixture
// writes a source into a scratch directory, hands it to the program through the shell and captures
// its error stream; the tests then open the written container with CResourceEnv and compare the
// records they find by type and id. Compile has to come before such reading, and each call within
// a test uses the same paths, so a second run replaces the source and messages of the first. The
// last suite puts a table of faulty sources through the same fixture and checks exit status,
// message and the untouched output.
class RescompTest : public ::testing::Test {
  protected:
    // Runs rescomp on |source|; answers its exit status, its messages in
    // errors_.
    int Compile(const std::string& source) {
        testutil::WriteFileBytes(dir_ / "src.json", source);
        // The paths stand in single quotes so that a space in the scratch directory does not split
        // an argument. The error stream goes to a file because std::system gives back a status and
        // no text.
        const std::string command = std::string("'") + RESCOMP_PATH + "' '" +
                                    (dir_ / "src.json").string() + "' '" + Output() +
                                    "' 2>'" + (dir_ / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        errors_ = testutil::ReadFileBytes(dir_ / "errors.txt");
        // std::system answers a wait status, which has to be unpacked to get the exit code. A
        // command that did not exit normally becomes -1, which equals neither the 0 nor the 1 that
        // the tests ask for.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() const { return (dir_ / "out.dat").string(); }

    // googletest builds a new fixture object for each test, so tests do not share this directory,
    // while several Compile calls inside one test do.
    testutil::ScratchDir dir_;
    std::string errors_;
};

TEST_F(RescompTest, CompilesTextListsAndRawRecords) {
    ASSERT_EQ(Compile(R"({"records": [
        {"type": "ixtx", "id": 1, "name": "$list", "texts": [[1, "one"], [2, "two"]]},
        {"type": "elem", "id": 9, "hex": "00 ff 10"}]})"),
              0)
        << errors_;
    CResourceEnv env(CFileSp(Output().c_str()));
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    // The source numbers its texts from 1, but the position given here counts from 0: position 1
    // yields "two", the text numbered 2.
    CIxText list(env, "$list", 1);
    EXPECT_STREQ(list.Text(), "two");
    ASSERT_NE(env.Find(FourCC_("elem"), 9), nullptr);
    // The length 3 is needed because the first byte is zero; without it the string would end at
    // once and be empty. The spaces in the source's "hex" separate bytes and add none.
    EXPECT_EQ(env.Find(FourCC_("elem"), 9)->data, std::string("\x00\xff\x10", 3));
}

// A record given by named fields compiles to the bytes of its "hex" twin.
TEST_F(RescompTest, FieldsCompileToTheBytesOfTheirHexTwins) {
    // |fields| is a whole JSON object and goes into the source as it stands; |hex| is bare digits
    // and gets its quotes when the source is put together.
    struct sTwin {
        const char* type;
        const char* fields;
        const char* hex;
    };
    // Adjacent literals join into one string, so a digit alone on its line still belongs to the
    // hex and must stay. The txel case writes its three layers as 0 because a layer left out would
    // be stored as 1 and no longer match the zero bytes of its twin.
    const sTwin twins[] = {
        {"dlgb", R"({"flags": 1, "escapeCode": "CNCL"})",
         "646c6762303130300000000000000000000000000000000000000001434e434c"},
        {"txel",
         R"({"text": "Cancel", "originX": 4.5, "shadowX": -3, "flags": "0x21",
             "layer": 0, "shadowLayer": 0, "glowLayer": 0})",
         "7478656c303130300000000000000000000000000000000043616e63656c0000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "00000000409000000000000000000000fffffffd000000000000000000000000000000000000000"
         "0"
         "00000000000000000000000000000000000000000000000000000021"},
        {"hoca",
         R"({"rootSetupName": "$r", "rootLayers": 2, "pointerLayers": 2, "setupFlags": 3})",
         "686f636130313030000000000000000000000000000000000000000024720000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000020000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000020000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "000000000000000000000000000000000000000000000000000000000000000000000003"},
        {"eset",
         R"({"entries": [{"type": "txel", "name": "$a", "priority": 16, "flags": 1},
                         {"type": "ctrl", "name": "$b", "priority": 17, "flags": 1}]})",
         "6573657430313030000000000000000000000000000000000000000000000000000000000000000"
         "0"
         "0000000000000000000000000000000000000000000000000000000000000000000000027478656"
         "c"
         "0000000000000000000000000000000024610000000000000000000000000000000000000000000"
         "0"
         "0000000000000000000000100000000000000001000000000000000000000000000000006374726"
         "c"
         "0000000000000000000000000000000024620000000000000000000000000000000000000000000"
         "0"
         "000000000000000000000011000000000000000100000000000000000000000000000000"},
    };
    for (const sTwin& t : twins) {
        // Both forms go into one container under the same type, the named fields as id 1 and the
        // hex as id 2. Neither has a name, which two records of one type may both do without.
        ASSERT_EQ(Compile(std::string(R"({"records": [{"type": ")") + t.type +
                          R"(", "id": 1, "fields": )" + t.fields + R"(}, {"type": ")" +
                          t.type + R"(", "id": 2, "hex": ")" + t.hex + R"("}]})"),
                  0)
            << t.type << ": " << errors_;
        CResourceEnv env(CFileSp(Output().c_str()));
        ASSERT_TRUE(env.IsValid()) << env.ErrorText();
        // Packs the four characters with the first in the top byte, so "dlgb" becomes 0x646C6762.
        // The cast to unsigned char keeps a character above 0x7F from being sign-extended over the
        // bytes already gathered.
        std::uint32_t type = 0;
        for (const char* c = t.type; *c != '\0'; ++c) {
            type = type << 8 | static_cast<unsigned char>(*c);
        }
        const sResRecord* fields = env.Find(type, 1);
        const sResRecord* hex = env.Find(type, 2);
        ASSERT_NE(fields, nullptr);
        ASSERT_NE(hex, nullptr);
        // An EXPECT, so a mismatch in one type still lets the later ones be compared; the ASSERTs
        // above end the whole test, as there would be nothing to compare.
        EXPECT_EQ(fields->data, hex->data) << t.type;
    }
}

// The render layers a record leaves out are 1, those of elements made in
// code, so that elements from files and from code paint in one pass.
TEST_F(RescompTest, RenderLayersLeftOutAreOne) {
    // The three records cover all layers left out (coel), one layer set to 0 (imel) and one set to
    // 2 (txel). The explicit 0 matters: it must stay 0 and not be taken for a missing value.
    ASSERT_EQ(Compile(R"({"records": [
        {"type": "coel", "id": 1, "fields": {"fillColor": "0xFFEEEEEE"}},
        {"type": "imel", "id": 1, "fields": {"layer": 0, "opacity": 1.0}},
        {"type": "txel", "id": 1, "fields": {"text": "x", "glowLayer": 2}}]})"),
              0)
        << errors_;
    CResourceEnv env(CFileSp(Output().c_str()));
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    const auto word = [&](std::uint32_t type, std::size_t at) {
        const sResRecord* r = env.Find(type, 1);
        // A missing or too short record answers 0xFFFFFFFF, which is none of the expected layers,
        // so the check fails with a message instead of reading past the data.
        if (r == nullptr || r->data.size() < at + 4) return ~0u;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | std::uint8_t(r->data[at + k]);
        return v;
    };
    // |at| is a byte offset into the record's data, where a four-byte big-endian number starts. A
    // change to a record's layout has to be followed here.
    const struct {
        std::uint32_t type;
        std::size_t at;
        std::uint32_t layer;
    } cases[] = {
        // fill (or image, or text), shadow and glow layers
        {FourCC_("coel"), 104, 1}, {FourCC_("coel"), 124, 1}, {FourCC_("coel"), 148, 1},
        {FourCC_("imel"), 152, 0}, {FourCC_("imel"), 172, 1}, {FourCC_("imel"), 196, 1},
        {FourCC_("txel"), 212, 1}, {FourCC_("txel"), 232, 1}, {FourCC_("txel"), 256, 2},
    };
    for (const auto& c : cases) {
        // std::hex stays in force for the rest of the message, so the offset is printed in
        // hexadecimal too: 104 shows as 68.
        EXPECT_EQ(word(c.type, c.at), c.layer) << std::hex << c.type << " at " << c.at;
    }
}

TEST_F(RescompTest, CompilesPicturesIntoCursorAndImageRecords) {
    // Palette values are eight hexadecimal digits, alpha first, in either case. "hot" gives
    // column, then row, and the second cursor leaves it out to test the default.
    ASSERT_EQ(Compile(R"({"records": [
        {"type": "curs", "id": 1001, "hot": [2, 1],
         "palette": {".": "00000000", "#": "FF000000", "o": "ffFFffFF"},
         "rows": ["#o.", "o#."]},
        {"type": "curs", "id": 1002, "palette": {"x": "80102030"}, "rows": ["x"]},
        {"type": "imag", "id": 5, "palette": {"r": "FFFF0000", "g": "FF00FF00"},
         "rows": ["rg", "gr", "rr"]}]})"),
              0)
        << errors_;
    CResourceEnv env(CFileSp(Output().c_str()));
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    sCursorImage cursor;
    std::string why;
    ASSERT_EQ(ReadCursorImage(env.Find(kCursorResType, 1001)->data, &cursor, &why), 0)
        << why;
    EXPECT_EQ(cursor.width, 3);
    EXPECT_EQ(cursor.height, 2);
    EXPECT_EQ(cursor.hotX, 2);
    EXPECT_EQ(cursor.hotY, 1);
    // Pixels run along each row from the left, first row first: "#o." gives black, white,
    // transparent, and "o#." follows.
    EXPECT_EQ(cursor.pixels, (std::vector<std::uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0,
                                                         0xFFFFFFFFu, 0xFF000000u, 0}));
    ASSERT_EQ(ReadCursorImage(env.Find(kCursorResType, 1002)->data, &cursor, &why), 0)
        << why;
    // The same |cursor| object still held the hot spot 2, 1 from the first picture, so these
    // checks also show that reading overwrites it with the default 0, 0.
    EXPECT_EQ(cursor.hotX, 0);
    EXPECT_EQ(cursor.hotY, 0);
    EXPECT_EQ(cursor.pixels, (std::vector<std::uint32_t>{0x80102030u}));
    // An image: width and height in 32 bits, then the pixels, big-endian.
    const std::string image = env.Find(FourCC_("imag"), 5)->data;
    // The lengths are spelled out because the expected bytes contain zeros. The rows "rg", "gr",
    // "rr" make a picture 2 wide and 3 high, hence 6 pixels of 4 bytes after the 8-byte head, 32
    // bytes in all.
    EXPECT_EQ(image.substr(0, 8), std::string("\0\0\0\x02\0\0\0\x03", 8));
    ASSERT_EQ(image.size(), 8u + 6 * 4);
    // The first row, "rg": FFFF0000 and then FF00FF00, alpha byte first.
    EXPECT_EQ(image.substr(8, 8), std::string("\xFF\xFF\0\0\xFF\0\xFF\0", 8));
}

struct sBadSource {
    const char* name;
    const char* source;
    const char* message;  // a part of what rescomp says
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of sBadSource. Without it a failing case would be shown as the raw bytes of the
// struct.
void PrintTo(const sBadSource& c, std::ostream* out) {
    *out << c.name;
}

// RescompTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadSourceTest : public RescompTest,
                      public ::testing::WithParamInterface<sBadSource> {};

TEST_P(BadSourceTest, FailsNamingTheFaultAndKeepsTheEarlierContainer) {
    // The earlier content need not be a real container: any text shows whether the output was
    // touched.
    testutil::WriteFileBytes(Output(), "earlier");
    // The status must be exactly 1. A shell that cannot find the program answers 127, so a wrong
    // path does not pass for a rejected source.
    EXPECT_EQ(Compile(GetParam().source), 1);
    EXPECT_NE(errors_.find(GetParam().message), std::string::npos) << errors_;
    EXPECT_EQ(testutil::ReadFileBytes(Output()), "earlier");
}

// Several cases sit just past a limit: 4294967296 is 2^32, one more than a 32-bit id holds; the
// overlong name has 36 bytes for a field of 32; the hot spot [0, 1] asks for a second row in a
// picture of one. The expected messages count rows from 1 but records from 0. The closing lambda
// makes each case's name part of the test name, so names must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSourceTest,
    ::testing::Values(
        sBadSource{"NotJson", "{\"records\": [", "parse"},
        sBadSource{"NoRecords", "{}", "\"records\""},
        sBadSource{"ShortType", R"({"records": [{"type": "abc", "id": 1, "hex": ""}]})",
                   "four characters"},
        sBadSource{"IdTooLarge",
                   R"({"records": [{"type": "abcd", "id": 4294967296, "hex": ""}]})",
                   "32-bit"},
        sBadSource{
            "NumbersOutOfOrder",
            R"({"records": [{"type": "ixtx", "id": 1, "texts": [[1, "a"], [3, "b"]]}]})",
            "numbered 3"},
        sBadSource{"TextNotAString",
                   R"({"records": [{"type": "ixtx", "id": 1, "texts": [[1, 5]]}]})",
                   "[number, text]"},
        sBadSource{
            "ZeroCharacterInText",
            R"({"records": [{"type": "ixtx", "id": 1, "texts": [[1, "a\u0000"]]}]})",
            "zero character"},
        sBadSource{"OddHex", R"({"records": [{"type": "abcd", "id": 1, "hex": "abc"}]})",
                   "odd"},
        sBadSource{"DuplicateName",
                   R"({"records": [{"type": "abcd", "id": 1, "name": "n", "hex": ""},
                                   {"type": "abcd", "id": 2, "name": "n", "hex": ""}]})",
                   "used twice"},
        sBadSource{"RowsOfDifferentLengths",
                   R"({"records": [{"type": "curs", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["##", "#"]}]})",
                   "row 2: has 1 characters"},
        sBadSource{"CharacterNotInPalette",
                   R"({"records": [{"type": "curs", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["#x"]}]})",
                   "uses 'x'"},
        sBadSource{"ColourNotEightDigits",
                   R"({"records": [{"type": "imag", "id": 1, "palette": {"#": "FF0000"},
                                    "rows": ["#"]}]})",
                   "eight hexadecimal digits"},
        sBadSource{
            "PaletteKeyOfTwoCharacters",
            R"({"records": [{"type": "imag", "id": 1, "palette": {"##": "FF000000"},
                                    "rows": ["#"]}]})",
            "one ASCII character"},
        sBadSource{"HotSpotOutside",
                   R"({"records": [{"type": "curs", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["##"], "hot": [0, 1]}]})",
                   "outside the picture"},
        sBadSource{"HotSpotOfAnImage",
                   R"({"records": [{"type": "imag", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["#"], "hot": [0, 0]}]})",
                   "only a cursor"},
        sBadSource{"RowsOfAnotherType",
                   R"({"records": [{"type": "elem", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["#"]}]})",
                   "only a cursor or an image"},
        sBadSource{"RowsAndHex",
                   R"({"records": [{"type": "curs", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["#"], "hex": "00"}]})",
                   "no \"hex\""},
        sBadSource{"UnknownField",
                   R"({"records": [{"type": "wind", "id": 1, "name": "$w",
                                    "fields": {"flags": 0, "titel": "$t"}}]})",
                   "record 0 (\"$w\") field \"titel\": is no field of this record"},
        sBadSource{"OverlongField",
                   R"({"records": [{"type": "elem", "id": 1,
                                    "fields": {"name": "a name of more than thirty-two bytes"}}]})",
                   "field \"name\": has 36 bytes; the field holds 32"},
        sBadSource{"FieldOutOfRange",
                   R"({"records": [{"type": "dlgb", "id": 1, "fields": {"flags": -1}}]})",
                   "field \"flags\": lies outside its 32-bit field"},
        sBadSource{"FieldsOfAnotherType",
                   R"({"records": [{"type": "curs", "id": 1, "fields": {}}]})",
                   "gives no \"fields\""},
        sBadSource{"CursorTooWide",
                   R"({"records": [{"type": "curs", "id": 1, "palette": {"#": "FF000000"},
                                    "rows": ["#########################################################################################################################################################################################################################################################################"]}]})",
                   "at most 256"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
