// The multiplexed group: mode 0 layout bit for bit, the chunk orders of
// modes 1 and 2, round trips, and hostile counts, modes, grains and sizes.
#include "zeb_core/rfgpplug.h"

#include "zeb_core/errorx.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"

#include <gtest/gtest.h>
#include <ostream>

#include <numeric>

namespace zeb {
namespace {

using testing::BitsPlug;
using Bytes = std::vector<std::uint8_t>;
using Chunks = std::vector<std::pair<int, int>>;  // member, bytes

class GpTest : public ::testing::Test {
  protected:
    GpTest() {
        RegisterReaderFactories(registry);
        registry.Insert("dat", new RFIPlugFactoryTmpl<testing::RFIBytesPlug>());
    }
    RFIPlugRegistry registry;
};

// The members' bytes in the given chunk order.
Bytes Interleave(const std::vector<Bytes>& members, const Chunks& chunks) {
    // Holds how far each member has been copied. The chunks of one member must not add up to more
    // than its size, or the iterators would run past its end.
    std::vector<std::size_t> done(members.size());
    Bytes out;
    for (auto [member, n] : chunks) {
        const Bytes& bytes = members[std::size_t(member)];
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(done[std::size_t(member)]),
                   bytes.begin() + std::ptrdiff_t(done[std::size_t(member)]) + n);
        done[std::size_t(member)] += std::size_t(n);
    }
    return out;
}

// |n| must not exceed the size of |bytes|.
Bytes Tail(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.end() - std::ptrdiff_t(n), bytes.end());
}

TEST_F(GpTest, ModeZeroPutsTheHeadsFirst) {
    BitsPlug a("A", {0x0f}, 4), b("Bb", {0xff, 0x01}, 9);
    RFOPlug* members[] = {&a, &b};
    RFOGpPlug gp(members);
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.keepInMemory = true;
    gp.Write(stream, nullptr);
    // Count 2 (6 bits), mode 0 (2 bits); head A: length 1 + 3 bits of
    // alignment, "A", 32-bit length; head B likewise.
    EXPECT_EQ(testing::BitString(stream, 0, 8), "01000000");
    EXPECT_EQ(testing::BitString(stream, 8, 8), "10000000");
    EXPECT_EQ(stream.buffer.data[2], 'A');
    // The length is that of the body alone, 4 bits, without the padding that follows it. The field
    // starts at bit 24, after one byte for count and mode, one for the name's length and one for
    // "A".
    EXPECT_EQ(GetBits(stream.buffer.data, 24, 32), 4u);
    EXPECT_EQ(testing::BitString(stream, 56, 8), "01000000");
    EXPECT_EQ(stream.buffer.data[8], 'B');
    EXPECT_EQ(GetBits(stream.buffer.data, 80, 32), 9u);
    // Body A, padding, body B, padding.
    EXPECT_EQ(testing::BitString(stream, 112, 8), "11110000");
    // B's 9 bits come lowest bit first: eight ones from 0xff, one from 0x01, then seven zeros up
    // to the byte.
    EXPECT_EQ(testing::BitString(stream, 120, 16), "1111111110000000");
    // 112 bits of count, mode and heads, 8 for body A and 16 for body B.
    EXPECT_EQ(stream.buffer.position, 136);
}

TEST_F(GpTest, EmptyGroupIsCountAndMode) {
    RFOGpPlug gp{std::span<RFOPlug* const>()};
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    gp.Write(stream, nullptr);
    // A count of 0 takes 5 bits and the mode 2. An empty group gets no padding of its own, so the
    // tree shows the same 7 as its body length.
    EXPECT_EQ(stream.buffer.position, 7);
    const auto result = testing::ReadFile(testing::WriteFile(gp), registry, false);
    EXPECT_EQ(result.tree, "gp(7){}");
}

struct OrderCase {
    const char* name;
    std::int32_t mode;
    std::vector<int> sizes;
    std::int32_t grain;
    Chunks chunks;
};

// Names the case in failure messages.
void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class GpOrderTest : public GpTest, public ::testing::WithParamInterface<OrderCase> {};

// Checks the written bytes against a chunk order spelled out by hand, then reads the file back.
// The first half matters because a writer and a reader that shared the same wrong order would
// still pass a round trip.
TEST_P(GpOrderTest, ChunksComeInTheMultiplexersOrder) {
    const OrderCase& c = GetParam();
    std::vector<std::unique_ptr<BitsPlug>> plugs;
    std::vector<RFOPlug*> members;
    std::vector<Bytes> bodies;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        bodies.push_back(testing::Pattern(std::size_t(c.sizes[i]), std::uint32_t(i + 1)));
        plugs.push_back(std::make_unique<BitsPlug>("dat", bodies.back()));
        members.push_back(plugs.back().get());
    }
    RFOGpPlug gp(members);
    gp.SetMode(c.mode);
    gp.SetGrain(c.grain);
    const Bytes file = testing::WriteFile(gp);
    // The bodies are whole bytes and come last in the file, so its final |total| bytes are exactly
    // the chunks, with no padding among them.
    const std::size_t total =
        std::accumulate(c.sizes.begin(), c.sizes.end(), std::size_t(0));
    EXPECT_EQ(Tail(file, total), Interleave(bodies, c.chunks));

    const auto result = testing::ReadFile(file, registry, false);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.errors.empty());
    std::string expected = "{";
    for (const Bytes& body : bodies) {
        testing::RFIBytesPlug reference;
        // Each body is also read on its own, by a plug given the name and the bit length that its
        // tag would have set. Its dump is what the same member inside the group has to look like.
        reference.SetName("dat", false);
        reference.SetBodyLength(std::int32_t(8 * body.size()));
        MemBitStream bodyStream;
        testing::LoadStream(bodyStream, body);
        RFIFile unused;
        reference.Read(bodyStream, unused);
        expected += testing::Dump(&reference) + ";";
    }
    // The text before the brace carries the group's own name and length, which depend on the heads
    // and are not compared.
    EXPECT_EQ(result.tree.substr(result.tree.find('{')), expected + "}");
}

// In the first case 600, 100 and 300 bytes go round with a grain of 256: 256, 100 and 256, then
// 256 and 44 from the two members left, then the last 88. In the second, member 0 is written whole
// as 256 and 44, and member 2 comes before member 1. The pair {0, 0} stands for the empty member
// and adds no bytes. The sequential case leaves the grain at 0, as mode 0 does not store one.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpOrderTest,
    ::testing::Values(
        OrderCase{"RoundTheMembers",
                  1,
                  {600, 100, 300},
                  256,
                  {{0, 256}, {1, 100}, {2, 256}, {0, 256}, {2, 44}, {0, 88}}},
        OrderCase{"MemberByMember",
                  2,
                  {300, 200, 100},
                  256,
                  {{0, 256}, {0, 44}, {2, 100}, {1, 200}}},
        OrderCase{
            "EmptyMemberAddsNothing", 1, {0, 10}, 4, {{0, 0}, {1, 4}, {1, 4}, {1, 2}}},
        OrderCase{"Sequential", 0, {5, 7}, 0, {{0, 5}, {1, 7}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A "gp" body written field by field.
Bytes GpFile(std::uint32_t count, std::uint32_t mode,
             const std::vector<std::int32_t>& lengths, std::uint32_t grain,
             std::int32_t extraBytes) {
    // Count, mode, lengths and grain are written as given, even when they contradict each other.
    // RFOGpPlug could not produce such files: it counts its own members and raises a grain of 0 to
    // 1. |lengths| are in bits, |extraBytes| is the number of body bytes that really follow.
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteString("gp", true);
    const std::int64_t field = stream.Position();
    stream.WriteBits(0, 32);
    const std::int64_t start = stream.Position();
    stream.WriteVarUInt(count);
    stream.WriteBits(mode, 2);
    for (std::int32_t length : lengths) {
        stream.WriteString("dat", true);
        stream.WriteBits(std::uint32_t(length), 32);
    }
    stream.WriteVarUInt(grain);
    stream.PadToByte();
    for (std::int32_t i = 0; i < extraBytes; ++i) stream.WriteBits(0x5a, 8);
    // Fills in the length left as 0 above, now that the end is known. It counts from behind the
    // field itself and is correct in every case, so the reader fails on the contents rather than
    // on the outer length.
    stream.WriteAt(field, std::uint32_t(stream.Position() - start), 32);
    return testing::StreamBytes(stream);
}

struct BadGpCase {
    const char* name;
    std::uint32_t count, mode;
    std::vector<std::int32_t> lengths;
    std::uint32_t grain;
    std::int32_t extraBytes;
    const char* error;
};

// Names the case in failure messages.
void PrintTo(const BadGpCase& c, std::ostream* out) {
    *out << c.name;
}

class BadGpTest : public GpTest, public ::testing::WithParamInterface<BadGpCase> {};

// Reading with threads must end in the same message as reading without, so a failure found before
// or after the members start looks the same to the caller.
TEST_P(BadGpTest, EndsInItsMessage) {
    const BadGpCase& c = GetParam();
    const Bytes file = GpFile(c.count, c.mode, c.lengths, c.grain, c.extraBytes);
    for (bool asynchronous : {false, true}) {
        const auto result = testing::ReadFile(file, registry, asynchronous);
        EXPECT_EQ(result.Outcome(), c.error)
            << (asynchronous ? "asynchronous" : "synchronous");
    }
}

// The first count announces 1000 members in a body of 3 bytes. In "MembersLongerThanTheBody" each
// member needs 10 bytes: after the first tag 21 bytes are left, which is enough, but after the
// second the total is 20 and only 13 remain. "Fits" is the counterpart at the limit, where 8 and
// 16 bits use up the 3 bytes exactly. "GrainZero" has room for its members, so the grain is all
// that can be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadGpTest,
    ::testing::Values(
        BadGpCase{"CountBeyondTheBody", 1000, 1, {}, 1, 0, "gp: Bad plug count"},
        BadGpCase{"ModeThree", 1, 3, {8}, 1, 1, "gp: Bad Multplex Mode"},
        BadGpCase{"GrainZero", 2, 1, {8, 8}, 0, 2, "gp: Bad grain"},
        BadGpCase{"MembersLongerThanTheBody", 2, 2, {80, 80}, 4, 12, "gp: Bad plug size"},
        BadGpCase{"Fits", 2, 2, {8, 16}, 4, 3, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace zeb
