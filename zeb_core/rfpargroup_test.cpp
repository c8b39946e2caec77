// The parallel group: its fields bit for bit, the stretch order, reading
// without threads, and hostile flags, grains, counts and sizes.
#include "zeb_core/rfpargroup.h"

#include "zeb_core/errorx.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>
#include <ostream>

namespace zeb {
namespace {

using testing::BitsPlug;
using Bytes = std::vector<std::uint8_t>;

// Gives a test its own registry with the standard readers plus "dat", whose body is read as plain
// bytes, so that members of both kinds can be resolved by name.
class ParGroupTest : public ::testing::Test {
  protected:
    ParGroupTest() {
        RegisterReaderFactories(registry);
        registry.Insert("dat", new RFIPlugFactoryTmpl<testing::RFIBytesPlug>());
    }
    RFIPlugRegistry registry;
};

TEST_F(ParGroupTest, SmallGrainIsWrittenAs32) {
    BitsPlug a("dat", testing::Pattern(100, 1)), b("dat", testing::Pattern(70, 2));
    RFOPlug* members[] = {&a, &b};
    RFOParGroupPlug group(members, 2, 10);
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    group.Write(stream, nullptr);
    // Write itself raises the grain from 10 to 32 and keeps the new value. A 10 in the second
    // field would be taken for a flag word by the reader, which treats values below 32 that way.
    EXPECT_EQ(group.Grain(), 32);
    stream.Reset(BitStream::kReading);
    EXPECT_EQ(stream.ReadVarUInt(), 2u);
    EXPECT_EQ(stream.ReadVarUInt(), 32u);
    // The announced size covers the tag as well as the body: 3 name bytes, one more byte and a
    // 4-byte length make 8, so the sizes are 108 and 78.
    EXPECT_EQ(stream.ReadVarUInt(), 100u + 8);  // tag of "dat": 8 bytes
    EXPECT_EQ(stream.ReadVarUInt(), 70u + 8);
}

TEST_F(ParGroupTest, NonStretchWritesFlagWordOneThenTheGrain) {
    BitsPlug a("dat", {1});
    RFOPlug* members[] = {&a};
    RFOParGroupPlug group(members, 2, 256);
    group.SetStretch(false);
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    group.Write(stream, nullptr);
    // The member count 1 fills the first five bits, and the flag word 1 the next five, lowest bit
    // first.
    EXPECT_EQ(testing::BitString(stream, 5, 5), "10000");
    stream.Reset(BitStream::kReading);
    stream.ReadVarUInt();
    EXPECT_EQ(stream.ReadVarUInt(), 1u);
    EXPECT_EQ(stream.ReadVarUInt(), 256u);
}

TEST_F(ParGroupTest, StretchFeedsTheMemberWithTheLeastDone) {
    // Tags of name "a" take 6 bytes: totals 1000 and 100.
    BitsPlug a("a", testing::Pattern(994, 1)), b("a", testing::Pattern(94, 2));
    RFOPlug* members[] = {&a, &b};
    RFOParGroupPlug group(members, 2, 100);
    const Bytes file = testing::WriteFile(group);
    const Bytes memberA = testing::WriteFile(a), memberB = testing::WriteFile(b);
    // Both members start with nothing done and the first one goes first with 100 bytes. Then the
    // second, still at 0, sends its 100 and is complete, and the remaining 900 come from the
    // first.
    Bytes expected(memberA.begin(), memberA.begin() + 100);
    expected.insert(expected.end(), memberB.begin(), memberB.end());
    expected.insert(expected.end(), memberA.begin() + 100, memberA.end());
    // The chunks are the last 1000 + 100 bytes of the file, so counting from the end spares
    // working out the size of the fields before them.
    EXPECT_EQ(Bytes(file.end() - 1100, file.end()), expected);
}

TEST_F(ParGroupTest, WithoutThreadsEveryMemberIsReadAfterTheLastChunk) {
    testing::LogCapture log;
    BitsPlug a("dat", testing::Pattern(300, 1)), b("dat", testing::Pattern(50, 2)),
        box("bbox", testing::Pattern(24, 3));
    RFOPlug* members[] = {&a, &b, &box};
    for (bool stretch : {true, false}) {
        RFOParGroupPlug group(members, 2, 40);
        group.SetStretch(stretch);
        // Clears the lines of the previous layout, which would otherwise satisfy the search below
        // for this one.
        log.Reset();
        const auto result = testing::ReadFile(testing::WriteFile(group), registry, false);
        EXPECT_EQ(result.Outcome(), "");
        // The tree gives body lengths in bits without the tag: 300 bytes are 2400, 50 are 400 and
        // 24 are 192.
        EXPECT_NE(result.tree.find("{dat(2400)#"), std::string::npos) << result.tree;
        EXPECT_NE(result.tree.find(";dat(400)#"), std::string::npos);
        EXPECT_NE(result.tree.find(";bbox(192) "), std::string::npos);
        const auto lines = log.Lines();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "thread disabled for plug " + std::to_string(i) + "\n"),
                      lines.end());
        }
    }
}

TEST_F(ParGroupTest, ChunksLargerThanAFeedStepReadAsSmallOnes) {
    // Members larger than the step in which a chunk is fed, in chunks of
    // a whole member and in chunks smaller than a step.
    BitsPlug a("dat", testing::Pattern(3 * kFeedStepBytes / 2, 1)),
        b("dat", testing::Pattern(kFeedStepBytes + 3, 2));
    RFOPlug* members[] = {&a, &b};
    // The grain of 262144 exceeds both members, so each goes over as one chunk that FeedChunks
    // splits. With its 8-byte tag the second member has 65547 bytes, fed as 65536 and then 11.
    RFOParGroupPlug wholeChunks(members, 2, 4 * kFeedStepBytes);
    RFOParGroupPlug smallChunks(members, 2, 1000);
    const Bytes whole = testing::WriteFile(wholeChunks);
    const Bytes small = testing::WriteFile(smallChunks);
    for (bool asynchronous : {false, true}) {
        const auto fromWhole = testing::ReadFile(whole, registry, asynchronous);
        const auto fromSmall = testing::ReadFile(small, registry, asynchronous);
        EXPECT_EQ(fromWhole.Outcome(), "");
        EXPECT_EQ(fromSmall.Outcome(), "");
        // The members alike (the group bodies differ in their grain).
        EXPECT_EQ(fromWhole.tree.substr(fromWhole.tree.find('{')),
                  fromSmall.tree.substr(fromSmall.tree.find('{')));
        EXPECT_NE(fromWhole.tree.find(";dat(" + std::to_string(8 * (kFeedStepBytes + 3))),
                  std::string::npos)
            << fromWhole.tree;
    }
}

// A "pargrp" body written field by field.
Bytes ParFile(std::uint32_t count, const std::vector<std::uint32_t>& fields,
              const std::vector<std::uint32_t>& sizes, std::int32_t extraBytes) {
    // The announced sizes and the bytes that really follow are separate arguments, so a case can
    // make them disagree. The length field in the tag is still right for what was written.
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteString("pargrp", true);
    // The body length is known only at the end, so 32 zero bits hold its place and are overwritten
    // with the number of bits after the field.
    const std::int64_t field = stream.Position();
    stream.WriteBits(0, 32);
    const std::int64_t start = stream.Position();
    stream.WriteVarUInt(count);
    for (std::uint32_t value : fields) stream.WriteVarUInt(value);
    for (std::uint32_t size : sizes) stream.WriteVarUInt(size);
    stream.PadToByte();
    for (std::int32_t i = 0; i < extraBytes; ++i) stream.WriteBits(0x5a, 8);
    stream.WriteAt(field, std::uint32_t(stream.Position() - start), 32);
    return testing::StreamBytes(stream);
}

// One malformed body and the outcome expected of it. The fields are the grain alone, or a flag
// word and then the grain; the error is written as place, colon, message.
struct BadParCase {
    const char* name;
    std::uint32_t count;
    std::vector<std::uint32_t> fields, sizes;
    std::int32_t extraBytes;
    const char* error;
};

// Names the case in failure messages.
void PrintTo(const BadParCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ParGroupTest.
class BadParTest : public ParGroupTest,
                   public ::testing::WithParamInterface<BadParCase> {};

TEST_P(BadParTest, EndsInItsMessage) {
    const BadParCase& c = GetParam();
    const Bytes file = ParFile(c.count, c.fields, c.sizes, c.extraBytes);
    // Both ways of reading must end in the same message: FinishMembers rethrows the error of a
    // member's thread just as it does that of a buffered member.
    for (bool asynchronous : {false, true}) {
        const auto result = testing::ReadFile(file, registry, asynchronous);
        EXPECT_EQ(result.Outcome(), c.error)
            << (asynchronous ? "asynchronous" : "synchronous");
    }
}

// The 2 is below 32, so it counts as a flag word and is refused after the grain is read. A zero
// grain needs flag 1 before it, or the 0 itself would be the flag word. The count 500 fails before
// a size is read, and the first size of 100 already exceeds the roughly 50 bytes left. The 3-byte
// member passes the group's checks and fails only when its own tag is read, hence the message
// without "pargroup".
INSTANTIATE_TEST_SUITE_P(
    Cases, BadParTest,
    ::testing::Values(
        BadParCase{"UnknownFlags",
                   1,
                   {2, 64},
                   {4},
                   4,
                   "pargroup: unknown flags: version too new"},
        BadParCase{"GrainZero", 1, {1, 0}, {4}, 4, "pargroup: Bad grain"},
        BadParCase{"CountBeyondTheBody", 500, {64}, {}, 0, "pargroup: Bad plug count"},
        BadParCase{
            "SizesBeyondTheBody", 2, {64}, {100, 100}, 50, "pargroup: Bad plug size"},
        BadParCase{"MemberShorterThanItsTag",
                   1,
                   {64},
                   {3},
                   3,
                   "underflow: end of file reached"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace zeb
