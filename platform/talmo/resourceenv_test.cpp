// Resource containers: round trips, every truncation and malformed fields,
// and the application's built containers read through CResourceEnv.
#include "platform/talmo/resourceenv.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

// Tests the container format and the lookups built on it, first with containers made in memory and
// then with the application's built one. The sample records go through Write and back through
// Parse or CResourceEnv, both whole and cut at every length. Header and Record assemble bytes by
// hand, so that the malformed cases can hold counts and lengths that Write would not produce. The
// last tests read the built data file and check the texts that callers pick by number.
std::vector<sResRecord> SampleRecords() {
    std::vector<sResRecord> records(3);
    records[0].type = kIxTextResType;
    records[0].id = 128;
    records[0].name = "$sample";
    // The list covers an empty entry between two others and a text with a two-byte UTF-8
    // character, so lengths must count bytes and not characters.
    records[0].data = CResContainer::WriteTextList({"first", "", "th\xC3\xAErd"});
    records[1].type = FourCC_("elem");
    records[1].id = 7;
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    records[1].data = std::string("\x00\x01\x02", 3);
    records[2].type = FourCC_("elem");
    records[2].id = 8;
    records[2].name = "$named";
    return records;
}

TEST(ResContainerTest, WrittenBytesAreBigEndianFieldByField) {
    std::vector<sResRecord> records(1);
    records[0].type = FourCC_("abcd");
    records[0].id = -2;
    records[0].name = "n";
    records[0].data = "xy";
    // The 28 bytes are 12 of header, 4 of type, 4 of id, 1 of name length, 1 of name, 4 of data
    // length and 2 of data. The id -2 appears as FF FF FF FE. The literal is split before "abcd"
    // because those letters are hex digits and would otherwise join the escape \x01.
    const std::string expected(
        "MVRC\x00\x01\x00\x00\x00\x00\x00\x01"
        "abcd\xFF\xFF\xFF\xFE\x01n\x00\x00\x00\x02xy",
        28);
    EXPECT_EQ(CResContainer::Write(records), expected);
}

TEST(ResContainerTest, RoundTripKeepsEveryRecord) {
    const std::vector<sResRecord> records = SampleRecords();
    const std::string bytes = CResContainer::Write(records);
    std::vector<sResRecord> read;
    std::string why;
    ASSERT_EQ(CResContainer::Parse(bytes.data(), bytes.size(), read, why), kTalmoNoErr)
        << why;
    ASSERT_EQ(read.size(), records.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].type, records[i].type);
        EXPECT_EQ(read[i].id, records[i].id);
        EXPECT_EQ(read[i].name, records[i].name);
        EXPECT_EQ(read[i].data, records[i].data);
    }
    // read still holds the three records from above, so finding it empty also shows that Parse
    // clears its output. The container here is the bare 12-byte header.
    std::vector<sResRecord> none;
    const std::string empty = CResContainer::Write(none);
    EXPECT_EQ(CResContainer::Parse(empty.data(), empty.size(), read, why), kTalmoNoErr);
    EXPECT_TRUE(read.empty());
}

TEST(ResContainerTest, EveryTruncationGivesAClearStatus) {
    const std::string bytes = CResContainer::Write(SampleRecords());
    // n stops one short of the full size, so every length tried is a real truncation, including no
    // bytes at all.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // A copy of exactly n bytes, so that reading past it is caught.
        const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        CResourceEnv env(cut.data(), cut.size());
        EXPECT_FALSE(env.IsValid()) << n;
        EXPECT_EQ(env.Status(), kTalmoBadContainer) << n;
        EXPECT_FALSE(env.ErrorText().empty()) << n;
        // An environment that failed to load must still be usable as an argument: the cursor comes
        // out not valid and its text is an empty string, not null.
        CIxText list(env, "$sample", 0);
        EXPECT_FALSE(list.IsValid());
        EXPECT_STREQ(list.Text(), "");
    }
}

// One malformed container with its expected refusal. bytes is a std::string because most cases
// contain zero bytes.
struct sMalformed {
    const char* name;
    std::string bytes;
    const char* reason;  // a part of the reason given
};

// Makes the 12 header bytes with any count, whether or not that many records follow. The cast to
// char keeps the low byte of each shifted value.
std::string Header(std::uint32_t count) {
    std::string h("MVRC\x00\x01\x00\x00", 8);
    for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<char>(count >> s));
    return h;
}

// Makes one record in the order Parse reads it. type must point at four characters or more, and a
// name must stay within 255 bytes for its length byte to be right.
std::string Record(const char* type, std::uint32_t id, const std::string& name,
                   const std::string& data) {
    std::string r(type, 4);
    for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<char>(id >> s));
    r.push_back(static_cast<char>(name.size()));
    r += name;
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<char>(n >> s));
    return r + data;
}

// GoogleTest finds this overload through the type's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const sMalformed& c, std::ostream* out) {
    *out << c.name;
}

class MalformedContainerTest : public ::testing::TestWithParam<sMalformed> {};

TEST_P(MalformedContainerTest, IsRefusedWithItsReason) {
    const sMalformed& c = GetParam();
    CResourceEnv env(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(env.IsValid());
    EXPECT_EQ(env.Status(), kTalmoBadContainer);
    // Only a part of the reason is compared, enough to show that the intended check refused the
    // container and not an earlier one.
    EXPECT_NE(env.ErrorText().find(c.reason), std::string::npos) << env.ErrorText();
}

// Each case is sound up to the field it breaks, so that the earlier checks let it through.
// DataLengthPastTheEnd keeps the first 9 bytes of a record (type, id and a zero name length) and
// adds a data length of 0xFFFFFFF0: those 13 bytes just pass the record count check, and the data
// read then fails with nothing left. TextLengthPastTheEnd announces 256 bytes where 2 follow. The
// last argument turns the case name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedContainerTest,
    ::testing::Values(
        sMalformed{"WrongMagic", "MVRX" + Header(0).substr(4), "magic"},
        sMalformed{"WrongVersion",
                   std::string("MVRC\x00\x02\x00\x00\x00\x00\x00\x00", 12), "version 2"},
        sMalformed{"FlagsSet", std::string("MVRC\x00\x01\x00\x01\x00\x00\x00\x00", 12),
                   "flags"},
        sMalformed{"HugeRecordCount", Header(0xFFFFFFFF), "record count 4294967295"},
        sMalformed{"DataLengthPastTheEnd",
                   Header(1) + Record("elem", 1, "", "abc").substr(0, 9) +
                       std::string("\xFF\xFF\xFF\xF0", 4),
                   "record 0 data"},
        sMalformed{"BytesAfterTheLastRecord", Header(0) + "z", "1 bytes after"},
        sMalformed{"IdUsedTwice",
                   Header(2) + Record("elem", 5, "", "") + Record("elem", 5, "", ""),
                   "id used twice"},
        sMalformed{"NameUsedTwice",
                   Header(2) + Record("elem", 5, "a", "") + Record("elem", 6, "a", ""),
                   "used twice"},
        sMalformed{"ZeroByteInName",
                   Header(1) + Record("elem", 5, std::string("a\0b", 3), ""),
                   "zero byte"},
        sMalformed{"HugeTextCount",
                   Header(1) + Record("ixtx", 1, "l", std::string("\x7F\xFF\xFF\xFF", 4)),
                   "text list count"},
        sMalformed{
            "TextLengthPastTheEnd",
            Header(1) + Record("ixtx", 1, "l",
                               std::string("\x00\x00\x00\x01\x00\x00\x01\x00xy", 10)),
            "text 0"},
        sMalformed{
            "ZeroByteInText",
            Header(1) + Record("ixtx", 1, "l",
                               std::string("\x00\x00\x00\x01\x00\x00\x00\x02x\0", 10)),
            "zero byte"},
        sMalformed{
            "BytesAfterTheLastText",
            Header(1) + Record("ixtx", 1, "l", std::string("\x00\x00\x00\x00q", 5)),
            "after the last text"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ResourceEnvTest, FindsRecordsByIdOrNameAndWalksTextLists) {
    const std::string bytes = CResContainer::Write(SampleRecords());
    CResourceEnv env(bytes.data(), bytes.size());
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    // An assertion that ends the test guards the dereference on the next line.
    ASSERT_NE(env.Find(FourCC_("elem"), 7), nullptr);
    EXPECT_EQ(env.Find(FourCC_("elem"), 7)->data.size(), 3u);
    EXPECT_EQ(env.Find(FourCC_("elem"), "$named")->id, 8);
    EXPECT_EQ(env.Find(FourCC_("elem"), 9), nullptr);
    // err_ is compared directly after the failed lookup, before another call can set it.
    EXPECT_EQ(err_, kTalmoNoResource);
    // The record with id 7 has no name, and an empty search name must not match it.
    EXPECT_EQ(env.Find(FourCC_("elem"), ""), nullptr);

    CIxText list(env, "$sample", -1);
    ASSERT_TRUE(list.IsValid());
    EXPECT_EQ(list.entries_, 3u);
    // At -1 the cursor is on no entry, so the text is empty although the first entry is "first".
    EXPECT_STREQ(list.Text(), "");
    ASSERT_EQ(list.SetIndex(2), kTalmoNoErr);
    EXPECT_STREQ(list.Text(), "th\xC3\xAErd");
    // Three entries make 2 the last index. The refused move to 3 must leave the cursor where it
    // was, which the next line checks.
    EXPECT_EQ(list.SetIndex(3), kTalmoNoResource);
    EXPECT_EQ(list.Index(), 2);
    // 128 selects the overload taking an id. A literal 0 in its place would be ambiguous, since it
    // also converts to a null name.
    CIxText byId(env, 128, 0);
    EXPECT_STREQ(byId.Text(), "first");
    EXPECT_FALSE(CIxText(env, "$missing", -1).IsValid());
    EXPECT_FALSE(CIxText(env, "$sample", 3).IsValid());

    EXPECT_STREQ(CIxString("fallback", 0, "$sample", env).Text(), "first");
    // Index 3 is one past the end, so the list is found but the entry is not, and the fallback
    // stays.
    EXPECT_STREQ(CIxString("fallback", 3, "$sample", env).Text(), "fallback");
    EXPECT_FALSE(CIxString("fallback", 0, "$missing", env).Found());
}

TEST(ResourceEnvTest, MissingFileIsNotFound) {
    testutil::ScratchDir dir;
    CResourceEnv env(CFileSp((dir / "none.dat").string().c_str()));
    EXPECT_FALSE(env.IsValid());
    // The status comes from opening the file, which keeps a missing file distinct from a malformed
    // one.
    EXPECT_EQ(env.Status(), kTalmoFileNotFound);
}

// The number of "%s" in |text|; -1 when it holds any other conversion.
int StringConversions(const std::string& text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == 's') {
            ++count;
        } else if (!(i + 1 < text.size() && text[i + 1] == '%')) {
            // A '%' at the very end of the text lands here too, as no character follows it.
            return -1;
        }
        // Steps over the second character of the pair, so "%%s" is an escaped percent sign and a
        // plain s, and counts 0.
        ++i;
    }
    return count;
}

// The containers the build compiled from resources/.
TEST(BuiltResourcesTest, ApplicationTextListsReadByNameAndIndex) {
    CResourceEnv env(CFileSp(MODEVA_DATA_DIR "/modeva.dat"));
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();

    CIxText engine(env, "$engine strings", -1);
    ASSERT_TRUE(engine.IsValid());
    EXPECT_GE(engine.entries_, 70u);
    // Every message of a document error is there and is plain text.
    for (long n = 49; n <= 63; ++n) {
        // Messages are numbered from 1 and entries from 0, so message 49 is entry 48.
        ASSERT_EQ(engine.SetIndex(n - 1), kTalmoNoErr);
        EXPECT_GT(std::string(engine.Text()).size(), 10u) << n;
        EXPECT_EQ(std::string(engine.Text()).find('%'), std::string::npos) << n;
    }
    // The formats take exactly the string arguments their callers give.
    const struct {
        long number;
        int strings;
    } formats[] = {{65, 2}, {69, 0}, {70, 1}, {84, 1}};
    // For {65, 2} the text at index 64 must hold exactly two "%s". Any other conversion makes the
    // count -1, which matches no row.
    for (const auto& f : formats) {
        engine.SetIndex(f.number - 1);
        EXPECT_EQ(StringConversions(engine.Text()), f.strings) << f.number;
    }

    CIxText low(env, "$low ascii", 0);
    ASSERT_TRUE(low.IsValid());
    EXPECT_EQ(low.entries_, 43u);
    for (long i = 0; i < 43; ++i) {
        ASSERT_EQ(low.SetIndex(i), kTalmoNoErr);
        const std::string name = low.Text();
        // back() below needs a non-empty string, so an empty name has to end the test here. The
        // number printed counts from 1.
        ASSERT_FALSE(name.empty()) << i + 1;
        // Base names get numbers appended, so they must not end in digits
        // nor hold blanks.
        EXPECT_FALSE(name.back() >= '0' && name.back() <= '9') << name;
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
    }
    low.SetIndex(6 - 1);
    EXPECT_STREQ(low.Text(), "Box");
}

TEST(BuiltResourcesTest, EveryTruncationOfTheApplicationContainerIsRefused) {
    const std::string bytes = testutil::ReadFileBytes(MODEVA_DATA_DIR "/modeva.dat");
    // The header alone is 12 bytes, so a larger file has something after it to cut.
    ASSERT_GT(bytes.size(), 12u);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        CResourceEnv env(cut.data(), cut.size());
        // Ends the test at the first length that is accepted, rather than reporting one failure
        // for each of them.
        ASSERT_EQ(env.Status(), kTalmoBadContainer) << n;
    }
    // The same bytes uncut must load, which shows that the refusals above come from the cutting
    // and not from the file.
    CResourceEnv whole(bytes.data(), bytes.size());
    EXPECT_TRUE(whole.IsValid());
}

}  // namespace
