// The "umf" body: its chunk layout, header numbers and log lines, and
// round trips through the reader, whole and fed a byte at a time.
#include "zeb_core/rfoumfplug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeb_core/errorx.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/umffixture_test.h"

namespace zeb {
namespace {

// The chunk lengths of a body, which must end exactly after the last.
std::vector<std::uint32_t> ChunkLengths(MemBitStream& body) {
    std::vector<std::uint32_t> lengths;
    body.Reset(BitStream::kReading);
    while (body.BitsLeft() > 0) {
        // A chunk is its length in bits, as a variable-length number, followed by that many bits,
        // so skipping the length just read lands on the next chunk's length.
        lengths.push_back(body.ReadVarUInt());
        body.Skip(lengths.back());
    }
    EXPECT_EQ(body.BitsLeft(), 0);
    // The rewind leaves the body ready for another pass:
    // HistoryWithoutRecordWriterIsWrittenAsItsTopLevel counts the chunks first and then reads the
    // same stream as a mesh.
    body.Reset(BitStream::kReading);
    return lengths;
}

TEST(RFOUMFPlugTest, MeshWithoutHistoryIsAHeaderChunkAndAClosingChunk) {
    auto object = testing::MakeTetra();
    MemBitStream body;
    testing::WriteBody(*object, body);
    const std::vector<std::uint32_t> lengths = ChunkLengths(body);
    ASSERT_EQ(lengths.size(), 2u);
    // No plug writes a chunk-end record.
    EXPECT_EQ(lengths[1], 0u);
}

TEST(RFOUMFPlugTest, HeaderOfAMeshWithoutHistoryGivesItsCountsAsBothBounds) {
    auto object = testing::MakeCube();
    MemBitStream body;
    testing::WriteBody(*object, body, WriteOptions(), true);
    // The chunk's own length comes before the header numbers and is not checked here.
    body.ReadVarUInt();
    EXPECT_EQ(body.ReadVarUInt(), 0u);  // version
    EXPECT_EQ(body.ReadVarUInt(), 2u);  // ring at fan corners
    EXPECT_EQ(body.ReadVarUInt(), 0u);  // no plugs
    // A cube has 8 vertices and 12 triangles. Without a history the smallest and the largest mesh
    // are the same, so the pair 8, 12 comes twice.
    const std::uint32_t expected[7] = {8, 12, 8, 12, 0, 0, 70};
    for (std::uint32_t value : expected) EXPECT_EQ(body.ReadVarUInt(), value);
}

TEST(RFOUMFPlugTest, CornerOrderOptionClearedWritesFormatFlagsZero) {
    auto object = testing::MakeTetra();
    WriteOptions options;
    // The complement is computed as an int, so it is cast back to a byte before the mask. Only the
    // corner-order bit is cleared; the other bits of flags5 keep their defaults.
    options.flags5 &= std::uint8_t(~WriteOptions::kCornerOrderRings);
    MemBitStream body;
    testing::WriteBody(*object, body, options, true);
    // Passes over the chunk length and the version to reach the format flags, which are 2 with
    // default options and 0 here.
    body.ReadVarUInt();
    body.ReadVarUInt();
    EXPECT_EQ(body.ReadVarUInt(), 0u);
    // The numbers read above moved the position, and the reader needs the body from its first
    // chunk length. It must accept flags 0 as well as 2 and rebuild the same connectivity.
    body.Reset(BitStream::kReading);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
}

TEST(RFOUMFPlugTest, EachWriteLogsTheOverheadOfBothRuns) {
    auto object = testing::MakeTetra();
    // The capture has to be in place before the write, since the lines under test are logged while
    // WriteBody runs.
    testing::LogCapture log;
    MemBitStream body;
    testing::WriteBody(*object, body);
    std::vector<std::string> overhead;
    for (const std::string& line : log.Trimmed()) {
        // With a start position of 0, rfind can match only at the beginning of the line, which
        // makes it a prefix test.
        if (line.rfind("overhead: ", 0) == 0) overhead.push_back(line);
    }
    // One write runs twice over the mesh, first to gather and then to write, and either run logs
    // one line. The gathering run comes first and counts no overhead.
    ASSERT_EQ(overhead.size(), 2u);
    EXPECT_EQ(overhead[0], "overhead: 0 bits");
    // Two chunk lengths: the header chunk's and the 5-bit zero.
    EXPECT_NE(overhead[1], "overhead: 0 bits");
}

// Stands for a record: one marker bit, and the level raised.
void MarkerRecord(VirtHistory& history, UMFComprWriter& writer, UMFTriang&,
                  SplitContext&) {
    // An index out of 2 values takes one bit, so a chunk's length in bits equals the number of
    // records in it.
    writer.WriteIndexRaw(1, 2);
    history.SetLevel(history.GetLevel() + 1);
}

TEST(RFOUMFPlugTest, RecordsGoSeventyToAChunk) {
    auto object = testing::MakeTetra();
    // The test never deletes the history and keeps a plain pointer only to look at its level after
    // the write.
    auto* history = new testing::StubHistory();
    history->kind = VirtHistory::kUMFHistoryKind;
    history->maxLevel = 150;
    history->level = 150;
    object->Triang()->SetHistory(history, true);
    // The plug is driven directly instead of through testing::WriteBody, because the record writer
    // must be set before the write and ChunkRecords is asked of the same plug afterwards.
    RFOUMFPlug plug;
    plug.SetRecordWriter(MarkerRecord);
    // Setup binds the plug to the mesh; without it WriteBody throws "no triang", as
    // UnboundViewWritesNothing shows.
    plug.Setup(*object, WriteOptions());
    MemBitStream body;
    body.Reset(BitStream::kWriting);
    plug.WriteBody(body, nullptr);
    const DynArray<std::int32_t>& chunks = plug.ChunkRecords();
    // The 150 levels give 150 records, split as 70 + 70 + 10: only the last chunk may be short.
    ASSERT_EQ(chunks.Count(), 3);
    EXPECT_EQ(chunks[0], 70);
    EXPECT_EQ(chunks[1], 70);
    EXPECT_EQ(chunks[2], 10);
    // Header, three record chunks of one bit a record, closing chunk.
    const std::vector<std::uint32_t> lengths = ChunkLengths(body);
    ASSERT_EQ(lengths.size(), 5u);
    EXPECT_EQ(lengths[1], 70u);
    EXPECT_EQ(lengths[2], 70u);
    EXPECT_EQ(lengths[3], 10u);
    // The write must leave the history at the level it had before, although the marker records
    // moved it.
    EXPECT_EQ(history->level, 150);
}

TEST(RFOUMFPlugTest, HistoryWithoutRecordWriterIsWrittenAsItsTopLevel) {
    auto object = testing::MakeTetra();
    auto* history = new testing::StubHistory();
    history->kind = VirtHistory::kUMFHistoryKind;
    history->maxLevel = 3;
    object->Triang()->SetHistory(history, true);
    MemBitStream body;
    testing::WriteBody(*object, body);
    // The test sets maxLevel but no level, so the 3 found here is the top level at which the write
    // leaves the history.
    EXPECT_EQ(history->level, 3);
    // Three levels add no record chunks when no record writer is set: only the header and the
    // closing chunk are there, as for a mesh without a history.
    EXPECT_EQ(ChunkLengths(body).size(), 2u);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
}

TEST(RFOUMFPlugTest, StatisticsOptionLogsEveryIndexCounterInTheWritingRun) {
    auto object = testing::MakeCube();
    WriteOptions options;
    options.statistics = 1;
    testing::LogCapture log;
    MemBitStream body;
    testing::WriteBody(*object, body, options);
    int counters = 0, perSymbol = 0;
    for (const std::string& line : log.Trimmed()) {
        // The comparison adds 1 for a line that starts with the text and 0 otherwise.
        counters += line.rfind("number of bits using WriteIndex: ", 0) == 0;
        perSymbol += line.rfind("bits per symbol: ", 0) == 0;
    }
    // Five bounded fields and the plain index, once (the gathering run logs
    // none of them).
    EXPECT_EQ(counters, 6);
    EXPECT_EQ(perSymbol, 6);
}

TEST(RFOUMFPlugTest, UnboundViewWritesNothing) {
    RFOUMFPlug plug;
    MemBitStream out;
    out.Reset(BitStream::kWriting);
    try {
        plug.WriteBody(out, nullptr);
        // Reached only when WriteBody returns normally, so a missing exception fails the test
        // instead of passing unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), "no triang");
    }
    // The check for a bound mesh has to come before the first bit is written, so a refused write
    // leaves the stream at position 0.
    EXPECT_EQ(out.Position(), 0);
}

// Runs the round trips on two meshes: parameter 0 is the tetrahedron, any other value the cube.
class UMFRoundTripTest : public ::testing::TestWithParam<int> {
  protected:
    std::unique_ptr<DuTrans> Object() const {
        return GetParam() == 0 ? testing::MakeTetra() : testing::MakeCube();
    }
};

TEST_P(UMFRoundTripTest, ReaderGivesBackFacesLinksAndPositions) {
    auto object = Object();
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->Triang());
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
    // Unit boxes: 1024 steps on the largest side.
    testing::ExpectSamePositions(*object, *read, 0.5f / 1024.0f + 1e-6f);
    testing::ExpectConsistentLinks(*read->Triang());
}

TEST_P(UMFRoundTripTest, BytesFedOneAtATimeGiveTheSameMesh) {
    auto object = Object();
    MemBitStream body;
    testing::WriteBody(*object, body);
    const std::vector<std::uint8_t> bytes = testing::BodyBytes(body);
    // The whole reading is the reference for the positions below. The original object would not
    // do, since its coordinates differ from the decoded ones by the rounding.
    auto whole = testing::ReadBody(body);
    auto pieces = testing::ReadBytewise(bytes);
    ASSERT_TRUE(pieces);
    ASSERT_TRUE(pieces->Triang());
    testing::ExpectSameConnectivity(*object->Triang(), *pieces->Triang());
    // Equal counts are required before the loop, which indexes both arrays by the first one's
    // count. The coordinates must then match exactly, because both readings decode the same bits.
    ASSERT_EQ(pieces->coords.Count(), whole->coords.Count());
    for (std::int32_t i = 0; i < whole->coords.Count(); ++i) {
        EXPECT_EQ(pieces->coords[i].x, whole->coords[i].x);
        EXPECT_EQ(pieces->coords[i].y, whole->coords[i].y);
        EXPECT_EQ(pieces->coords[i].z, whole->coords[i].z);
    }
}

// The lambda's result ends the test name, so a failure shows the mesh instead of the index 0 or 1.
INSTANTIATE_TEST_SUITE_P(Meshes, UMFRoundTripTest, ::testing::Values(0, 1),
                         [](const auto& param) {
                             return std::string(param.param == 0 ? "Tetrahedron"
                                                                 : "Cube");
                         });

TEST(UMFReaderTest, TaggedPlugIsReadThroughTheLibraryRegistry) {
    auto object = testing::MakeCube();
    testing::Factories factories;
    RFOUMFPlug writer;
    writer.SetHook(&factories.list);
    writer.Setup(*object, WriteOptions());
    MemBitStream file;
    file.Reset(BitStream::kWriting);
    // Writes the plug with its tag in front, which ReadTag needs to find the reader by name; the
    // other tests handle the bare body.
    WriteTag(nullptr, file, writer);
    file.WriteBits(0xff, 8);  // whatever follows the plug stays unread
    file.Reset(BitStream::kReading);

    RFIPlugRegistry registry;
    RegisterReaderFactories(registry);
    Ref<RFIPlug> plug = ReadTag(file, registry);
    ASSERT_STREQ(plug->Name(), "umf");
    RFIFile reading;
    zeb::ReadBody(file, *plug, reading);
    // The 8 bits written after the plug must still be there: the reader stops exactly at the end
    // of the body.
    EXPECT_EQ(file.BitsLeft(), 8);
    auto* umf = dynamic_cast<RFIUMFPlugImpl*>(plug.Get());
    ASSERT_TRUE(umf);
    auto read = umf->TakeDuTrans(true);
    ASSERT_TRUE(read);
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
}

// The first call returns true, which is what makes RFIParContext::Start feed a member piece by
// piece. A second call on the same plug throws instead of returning false.
TEST(UMFReaderTest, SecondPartialReadIsRefused) {
    RFIUMFPlugImpl plug;
    RFIFile file;
    EXPECT_TRUE(plug.StartPartialRead(file));
    try {
        plug.StartPartialRead(file);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), "can't read twice");
    }
}

// A header chunk that holds only the version and |flags|.
void HeaderWithFlags(std::uint32_t flags, MemBitStream& body) {
    // The chunk is built in a stream of its own, so that its length is known when WriteChunk puts
    // it into the body.
    MemBitStream chunk;
    chunk.Reset(BitStream::kWriting);
    chunk.WriteVarUInt(0);
    chunk.WriteVarUInt(flags);
    body.Reset(BitStream::kWriting);
    WriteChunk(chunk, body);
    body.Reset(BitStream::kReading);
}

struct FlagCase {
    std::uint32_t flags;
    const char* error;
};

class UMFFlagsTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(UMFFlagsTest, UnreadableFormatFlagsAreRefused) {
    MemBitStream body;
    HeaderWithFlags(GetParam().flags, body);
    RFIUMFPlugImpl plug;
    try {
        plug.ReadBody(body);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), GetParam().error);
    }
}

// Bit 1 marks a debug file, and 3 shows that the accepted bit 2 does not hide it. Bit 4 is
// unknown, and 6 = 4 + 2 is refused in the same way.
INSTANTIATE_TEST_SUITE_P(
    Flags, UMFFlagsTest,
    ::testing::Values(FlagCase{1, "Cannot read debug file in release version"},
                      FlagCase{3, "Cannot read debug file in release version"},
                      FlagCase{4, "Unknown flags are set"},
                      FlagCase{6, "Unknown flags are set"}));

TEST(UMFReaderTest, TruncatedBodyFailsCleanlyAtEveryLength) {
    auto object = testing::MakeCube();
    MemBitStream body;
    testing::WriteBody(*object, body);
    const std::vector<std::uint8_t> bytes = testing::BodyBytes(body);
    ASSERT_GT(bytes.size(), 8u);
    // The longest cut tried is two bytes short of the whole; the test makes no claim about a body
    // that lacks only its last byte.
    for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
        MemBitStream cut;
        testing::LoadStream(cut, std::vector<std::uint8_t>(
                                     bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
        // A new plug for each length keeps the state left by one failed read out of the next.
        RFIUMFPlugImpl plug;
        EXPECT_THROW(plug.ReadBody(cut), ErrorX) << n << " bytes";
    }
}

TEST(UMFReaderTest, ChunkLengthBeyondTheBodyIsCorrupt) {
    MemBitStream body;
    body.Reset(BitStream::kWriting);
    // Announces 1,073,741,824 bits where only 16 follow. The number still fits a signed 32-bit
    // integer, so it is the missing data that makes it corrupt, not its sign.
    body.WriteVarUInt(1u << 30);
    body.WriteBits(0, 16);
    body.Reset(BitStream::kReading);
    RFIUMFPlugImpl plug;
    try {
        plug.ReadBody(body);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), "Corrupt data");
    }
}

}  // namespace
}  // namespace zeb
