// The attribute plugs of the "umf" body: interval halving, the plug table
// bit for bit, skipping plugs a reader lacks, and the object plugs' round
// trips.
#include "zeb_core/umfplug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/umfcoordplug.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/umfnormplug.h"
#include "zeb_core/umfobjplug.h"

namespace zeb {
namespace {

using testing::BitString;

// One code by hand: |bits| lists the steps in stream order, 0 for the lower part of the interval
// and 1 for the upper. An odd interval gives the upper part the extra value: for value 4 of bound
// 5, [0,5) goes to [2,5), [3,5), [4,5), hence "111", while value 0 is reached in two steps, "00".
struct HalvingCase {
    std::uint32_t value;
    std::uint32_t bound;
    const char* bits;
};

// INSTANTIATE_TEST_SUITE_P registers the parametrised cases under "Cases/UMFHalvingTest", so the
// plain TESTs below can use the same suite name without a clash.
class UMFHalvingTest : public ::testing::TestWithParam<HalvingCase> {};

TEST_P(UMFHalvingTest, WritesTheHalvingStepsAndReadsThemBack) {
    const HalvingCase& c = GetParam();
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    WriteHalving(stream, c.value, c.bound);
    const std::string bits = c.bits;
    // Asserted, not expected: BitString below reads as many bits as the expected code has, so the
    // stream must hold exactly that many first.
    ASSERT_EQ(stream.Position(), std::int64_t(bits.size()));
    EXPECT_EQ(BitString(stream, 0, std::int32_t(bits.size())), bits);
    EXPECT_EQ(HalvingBits(c.value, c.bound), std::int32_t(bits.size()));
    stream.Reset(BitStream::kReading);
    EXPECT_EQ(ReadHalving(stream, c.bound), c.value);
}

// Bound 1 leaves nothing to choose and so takes no bits. A power of two gives codes of one length,
// the value's binary digits from the top: 5 of 8 is "101".
INSTANTIATE_TEST_SUITE_P(Cases, UMFHalvingTest,
                         ::testing::Values(HalvingCase{4, 5, "111"},
                                           HalvingCase{0, 5, "00"},
                                           HalvingCase{1, 3, "10"}, HalvingCase{0, 1, ""},
                                           HalvingCase{1, 2, "1"},
                                           HalvingCase{2, 3, "11"},
                                           HalvingCase{5, 8, "101"}));

// The codes of all 2415 pairs lie end to end without alignment, so one code written or read a bit
// too long shifts every value after it and shows up there or in the final BitsLeft.
TEST(UMFHalvingTest, EveryValueBelowEveryBoundComesBack) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    for (std::uint32_t n = 1; n < 70; ++n) {
        for (std::uint32_t v = 0; v < n; ++v) WriteHalving(stream, v, n);
    }
    stream.Reset(BitStream::kReading);
    for (std::uint32_t n = 1; n < 70; ++n) {
        for (std::uint32_t v = 0; v < n; ++v) ASSERT_EQ(ReadHalving(stream, n), v);
    }
    EXPECT_EQ(stream.BitsLeft(), 0);
}

// The table reader against the step-by-step writer, on bounds either side
// of where its table is split in two levels (and where the split's
// intervals are a power of two, or one short of it).
TEST(UMFHalvingTest, TableReaderReadsWhatTheWriterWrote) {
    // 8191 takes at least 12 steps and keeps the one-level table; 8192 takes 13 and is the first
    // with two levels, 5 top steps leading to intervals of 256 values. For 16383 those intervals
    // hold 511 or 512 values, for 131071 (8 top steps) likewise.
    for (const std::uint32_t bound :
         {8191u, 8192u, 8193u, 12289u, 16383u, 70001u, 131071u, 1u << 20}) {
        // Keeps the values below 9000 a bound: 8191 is covered value by value (stride 1), 1 << 20
        // in strides of 117.
        const std::uint32_t stride = bound / 9000 + 1;
        std::vector<std::uint32_t> values;
        for (std::uint32_t v = 0; v < bound; v += stride) values.push_back(v);
        // The last value takes the upper part at each step, which the stride may miss; writing it
        // twice does no harm. The padding after it makes the count a multiple of three, as the
        // reading loop takes three values at a time.
        values.push_back(bound - 1);
        while (values.size() % 3) values.push_back(bound / 2);
        MemBitStream stream;
        stream.Reset(BitStream::kWriting);
        for (const std::uint32_t v : values) WriteHalving(stream, v, bound);
        stream.Reset(BitStream::kReading);
        const HalvingCodes codes(bound, HalvingCodes::kReading);
        for (std::size_t i = 0; i < values.size(); i += 3) {
            std::uint32_t read[3];
            // |i| grows by 3, so its parity alternates and the two ways of reading take turns on
            // one stream; each must leave the position exactly where the other goes on. With 16
            // steps Read3 needs at most 3 * 17 = 51 bits and can use one word; with 20 steps, 63
            // exceeds its limit of 57 and it falls back to Read.
            if (i % 2) {
                codes.Read3(stream, read);
            } else {
                for (std::uint32_t& r : read) r = codes.Read(stream);
            }
            for (std::size_t k = 0; k < 3; ++k) {
                ASSERT_EQ(read[k], values[i + k])
                    << "bound " << bound << " value " << i + k;
            }
        }
        EXPECT_EQ(stream.BitsLeft(), 0) << bound;
    }
}

TEST(UMFPlugTableTest, EmptyTableIsTheCountAlone) {
    UMFOPlugTable table;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    table.Write(stream);
    // A variable-length number opens with a 5-bit count of its significant bits; zero has none, so
    // nothing follows.
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(BitString(stream, 0, 5), "00000");
}

TEST(UMFPlugTableTest, DisplaySettingsEntryCarriesItsLengthCodesPlusEight) {
    UMFOPlugTable table;
    table.Add(new UMFODispSettingsPlug(), "ds", true);
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    table.Write(stream);
    stream.Reset(BitStream::kReading);
    EXPECT_EQ(stream.ReadVarUInt(), 1u);
    std::string name;
    stream.ReadString(name, false);
    EXPECT_EQ(name, "ds");
    EXPECT_EQ(stream.ReadBit(), 1u);
    std::vector<std::uint32_t> codes;
    for (int i = 0; i < 6; ++i) codes.push_back(stream.ReadVarUInt());
    // The codes are stored plus 8 because the lowest, kUMFLengthBlock, is -8 and the stream's
    // numbers are unsigned. The header's 2 is thus -6, one variable-length number; each 8 is a
    // length of 0, a record kind the plug doesn't write.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{2, 8, 8, 8, 8, 8}));
    EXPECT_EQ(stream.BitsLeft(), 0);
}

TEST(UMFPlugTableTest, CommonPlugEntryHasNoLengths) {
    UMFOPlugTable table;
    table.Add(new UMFOCoordPlug(), "c", true);
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    table.Write(stream);
    // Count 1 ("10000"), the name's length 1 ("10000") and 'c', the 0 bit.
    EXPECT_EQ(stream.Position(), 5 + 5 + 8 + 1);
    // The cleared bit ends the entry: no codes follow, so a reader without this plug can't step
    // over its records and has to give up, as MissingPlugWithoutLengthsStopsTheTable checks.
    EXPECT_EQ(BitString(stream, 18, 1), "0");
}

// Counts its own deletion through a counter that must outlive it, which lets the tests see when a
// table deletes an owned plug. The hooks keep their empty defaults.
class CountedPlug : public UMFIPlug {
  public:
    explicit CountedPlug(int* deaths) : deaths_(deaths) {}
    ~CountedPlug() override { ++*deaths_; }

  private:
    int* deaths_;
};

TEST(UMFPlugTableTest, SecondRegistrationOfANameReplacesTheFirst) {
    // Declared before the table, hence destroyed after it, so that a plug the table's destructor
    // deletes still has a counter to write to.
    int deaths = 0;
    UMFIPlugTable table;
    auto* first = new CountedPlug(&deaths);
    auto* second = new CountedPlug(&deaths);
    table.Register(first, "x", true);
    table.Register(second, "x", true);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.Registered("x"), second);
    // The refused plug is not deleted here, unlike in UMFOPlugTable::Add, which deletes an owned
    // plug given a null name. |second| is still registered as "x", and a deletion now would make
    // Flush delete it again.
    EXPECT_FALSE(table.Register(second, nullptr, true));
    table.Flush();
    EXPECT_EQ(deaths, 2);
}

// What the counting maker was asked for.
struct MadeLog {
    // Static because a Maker is a plain function pointer and can't carry state of its own. The
    // values outlast a test, so a test using them has to reset them first.
    static inline int made = 0;
    static inline int deaths = 0;
    static inline DuTrans* object = nullptr;
    static inline std::vector<TxtCacheView*> caches;
};

UMFIPlug* MakeCountedPlug(DuTrans& object, TxtCacheView* cache) {
    ++MadeLog::made;
    MadeLog::object = &object;
    MadeLog::caches.push_back(cache);
    return new CountedPlug(&MadeLog::deaths);
}

TEST(UMFPlugTableTest, MadePlugsAreMadeOnlyForTheNamesATableLists) {
    MadeLog::made = MadeLog::deaths = 0;
    MadeLog::caches.clear();
    DuTrans object;
    TxtCache textures;
    TxtCacheView view(textures);
    TxtCacheView* cache = &view;
    UMFIPlugTable table;
    EXPECT_FALSE(table.RegisterMaker(nullptr, &MakeCountedPlug, object, cache));
    for (const char* name : {"a", "bb", "c", "dd", "e"}) {
        ASSERT_TRUE(table.RegisterMaker(name, &MakeCountedPlug, object, cache));
    }
    // A plug over a maker replaces it; a maker over an owned plug deletes
    // the plug.
    int deaths = 0;
    auto* own = new CountedPlug(&deaths);
    table.Register(own, "c", true);
    EXPECT_EQ(table.Registered("c"), own);
    EXPECT_EQ(table.Registered("a"), nullptr);  // still to be made
    // The later registration wins with its arguments too: "e" now has a null cache, which the list
    // of caches shows once the table is read.
    table.RegisterMaker("e", &MakeCountedPlug, object, nullptr);
    auto* replaced = new CountedPlug(&deaths);
    table.Register(replaced, "dd", true);
    // "dd" has gone from maker to plug and back to maker. The last step deletes |replaced|, the
    // one death counted so far; |own| stays registered under "c".
    table.RegisterMaker("dd", &MakeCountedPlug, object, cache);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(MadeLog::made, 0);

    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    // A table written by hand: the count, then for each entry the name and a cleared has-lengths
    // bit. Without lengths each listed name needs a plug or a maker, or Read throws.
    stream.WriteVarUInt(3);
    for (const char* name : {"bb", "c", "e"}) {
        stream.WriteString(name, false);
        stream.WriteBit(0);
    }
    stream.Reset(BitStream::kReading);
    table.Read(stream);
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(MadeLog::made, 2);  // "bb" and "e"; "c" was a plug
    EXPECT_EQ(MadeLog::object, &object);
    // In the table's order; "e"'s maker was given no cache.
    EXPECT_EQ(MadeLog::caches, (std::vector<TxtCacheView*>{cache, nullptr}));
    EXPECT_TRUE(table.At(0).plug);
    EXPECT_TRUE(table.At(0).owns);
    EXPECT_EQ(table.At(1).plug, own);
    EXPECT_TRUE(table.At(2).plug);
    EXPECT_NE(table.At(0).plug, table.At(2).plug);
    table.Flush();
    // The two made plugs and the registered one go; "a" and "dd" were
    // never made.
    EXPECT_EQ(MadeLog::deaths, 2);
    // |replaced| died when a maker took over "dd", |own| in this Flush, to which it passed through
    // its table entry.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(MadeLog::made, 2);
}

TEST(UMFChunkTest, BlockArrivingInBytesIsNotCompleteBelowTheEndItNeeds) {
    // Blocks of 0, 45 and 300 bits, then a block whose count promises more
    // than ever arrives, fed byte by byte and tried after every byte: each
    // block is read whole, and no try succeeds below the end the failed try
    // before it named.
    MemBitStream body;
    // Reused for each block, since WriteChunk empties it and makes it ready for writing again.
    MemBitStream scratch;
    body.Reset(BitStream::kWriting);
    scratch.Reset(BitStream::kWriting);
    for (const int bits : {0, 45, 300}) {
        for (int i = 0; i < bits; ++i) scratch.WriteBit(i % 3 == 0 ? 1 : 0);
        WriteChunk(scratch, body);
    }
    body.WriteVarUInt(1u << 20);
    body.WriteBits(0x5a, 8);
    // Rounded up to whole bytes; the padding bits of the last byte fall inside the unfinished
    // block and can't complete it.
    const std::int32_t bytes = std::int32_t((body.Position() + 7) / 8);

    MemBitStream incoming;
    incoming.Reset(BitStream::kReading);
    incoming.buffer.end = 0;
    MemBitStream chunk(0);
    std::vector<std::int32_t> lengths;
    std::int32_t need = 0;
    for (std::int32_t k = 0; k < bytes; ++k) {
        incoming.AppendBytes(body.buffer.data + k, 1);
        // Tries again after each block, because the same byte may hold the start of the next: the
        // empty block takes 5 bits, so the first byte completes it and brings 3 bits of the next
        // length.
        for (;;) {
            // Taken before the call, which overwrites |need|. After a success |need| is 0, so the
            // next try is not bound to fail.
            const bool mustFail = incoming.buffer.end < need;
            const bool read = TryReadChunk(incoming, chunk, &need);
            if (!read) {
                EXPECT_GT(need, incoming.buffer.end) << k;
                break;
            }
            EXPECT_FALSE(mustFail) << k;
            EXPECT_EQ(need, 0);
            lengths.push_back(chunk.buffer.end - chunk.buffer.position);
            // Marks the block as used up; a chunk view still holding unread bits makes the next
            // read throw.
            chunk.buffer.position = chunk.buffer.end;
        }
    }
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{0, 45, 300}));
    // 1 << 20 has 21 significant bits and is stored as the 5-bit count and the 20 bits below the
    // leading one. The end named must cover these 25 bits and the whole block promised, counted
    // from the position the failed try left alone.
    EXPECT_GE(need, incoming.buffer.position + 5 + 20 + (1 << 20));
}

TEST(UMFPlugTableTest, NamesAreToldApartByEveryByte) {
    // Names that share their first bytes, of lengths around the eight
    // bytes the lookup compares at once, each find their own plug; a table
    // that lists one takes that one and leaves the others.
    int deaths = 0;
    UMFIPlugTable table;
    // "coordina" is exactly eight bytes long, and "coordinat", "coordinate" and "coordinatf" begin
    // with the same eight, so the key can't tell these apart and the full names must decide.
    // "coordinb" differs within the key, in its last byte.
    const char* const names[] = {"c",        "cc",         "coordina",   "coordinat",
                                 "coordinb", "coordinate", "coordinatf", "coordin"};
    std::vector<UMFIPlug*> plugs;
    for (const char* name : names) {
        plugs.push_back(new CountedPlug(&deaths));
        ASSERT_TRUE(table.Register(plugs.back(), name, true));
    }
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        EXPECT_EQ(table.Registered(names[i]), plugs[i]) << names[i];
    }
    // Shares its first nine bytes and its length with two registered names, so only the last byte
    // rules it out.
    EXPECT_EQ(table.Registered("coordinatg"), nullptr);
    EXPECT_EQ(table.Registered("coordi"), nullptr);
    EXPECT_EQ(table.Registered(""), nullptr);

    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteVarUInt(1);
    stream.WriteString("coordinatf", false);
    stream.WriteBit(0);
    stream.Reset(BitStream::kReading);
    table.Read(stream);
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.At(0).plug, plugs[6]);
    // A match moves the plug from the registrations to the entry, so the name is no longer found,
    // while its neighbours with the same key stay registered.
    EXPECT_EQ(table.Registered("coordinatf"), nullptr);
    EXPECT_EQ(table.Registered("coordinate"), plugs[5]);
    table.Flush();
    // Seven plugs that were never matched and the one in the entry: Flush deletes owned plugs in
    // both places.
    EXPECT_EQ(deaths, 8);
}

TEST(UMFPlugTableTest, TableIsReadOncePerFlush) {
    UMFIPlugTable table;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    // Two empty tables, so that a valid count is still there for the second read and its failure
    // comes from the missing Flush, not from a lack of data.
    stream.WriteVarUInt(0);
    stream.WriteVarUInt(0);
    stream.Reset(BitStream::kReading);
    table.Read(stream);
    try {
        table.Read(stream);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(),
                     "UMFIPlugs: Cannot read table more than once. Flush first.");
    }
    table.Flush();
    EXPECT_NO_THROW(table.Read(stream));
}

TEST(UMFPlugTableTest, HugeEntryCountIsRefusedBeforeAnyEntryIsMade) {
    UMFIPlugTable table;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    // The count is all the stream holds, so no bits are left for the entries it claims; the check
    // against the bits left stops the read before the table grows.
    stream.WriteVarUInt(0x7fffffff);
    stream.Reset(BitStream::kReading);
    EXPECT_THROW(table.Read(stream), ErrorX);
    EXPECT_EQ(table.Count(), 0);
}

TEST(UMFCreaseNormPlugTest, CreaseAngleKindIsSixtyEightHeaderBitsAndNothingElse) {
    auto object = testing::MakeTetra();
    object->SetCreaseNorm(new DuCreaseNorm());
    UMFOCreaseNormPlug plug(WriteOptions::kCreaseAutomatic, 60.0f);
    plug.SetObject(object.get());
    UMFTriang view;
    view.SetTriang(object->Triang(), false);
    NullBitStream discard;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    // The header is written once as the first pass, into a stream that throws the bits away, and
    // once for real, so only the second pass counts towards the position.
    plug.SetFirstPass(true);
    plug.WriteHeader(discard, view, UMFHeaderInfo());
    plug.SetFirstPass(false);
    plug.WriteHeader(stream, view, UMFHeaderInfo());
    EXPECT_EQ(plug.Kind(), UMFCreaseNormPlugEnum::CREASE_ANGLE);
    EXPECT_EQ(stream.Position(), 68);
    // The position must not move: with this kind the header says it all and the faces have empty
    // records.
    for (DuFace* f = object->Triang()->Faces(); f; f = f->next)
        plug.WriteFace(stream, view, f);
    EXPECT_EQ(stream.Position(), 68);
}

TEST(UMFCreaseNormPlugTest, NoPlugWhenNoKindApplies) {
    auto object = testing::MakeTetra();
    auto* generator = new DuCreaseNorm();
    // Rules out the crease angle kind, which the test above gets from the same generator with its
    // defaults.
    generator->SetUseCreaseAngle(0);
    object->SetCreaseNorm(generator);
    RFOUMFPlug plug;
    testing::Factories factories;
    plug.SetHook(&factories.list);
    plug.Setup(*object, WriteOptions());
    for (std::int32_t i = 0; i < plug.Table().Count(); ++i) {
        EXPECT_STRNE(plug.Table().At(i).name, "aN");
    }
}

// Registers the coordinate reader alone.
class CoordOnlySource : public UMFMeshSource {
  public:
    void AddReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override {
        // The factory may be a temporary: the plugs it makes are registered as owned by the table
        // and don't need it afterwards.
        UMFCoordFactory().MakeReaderPlugs(plug, object);
    }
};

// A plug the readers do not know: a header block and three bits a vertex.
class UnknownPlug : public UMFOSkippableHeaderPlug {
  public:
    // Has to equal the bits WriteVertex writes. A reader without the plug steps over this many per
    // vertex, and a difference would shift everything read after them.
    std::int32_t VertexLength() override { return 3; }
    // The 11 bits need no length here: the base class declares the header a block, whose stored
    // length tells a reader how far to step.
    void WriteHeaderBody(BitStream& stream, UMFTriang&, const UMFHeaderInfo&) override {
        stream.WriteBits(0x2a5, 11);
    }
    void WriteVertex(BitStream& stream, UMFTriang&, DuVert*, DuVert*) override {
        stream.WriteBits(5, 3);
    }
};

TEST(UMFPlugSkipTest, UnknownSkippablePlugsAreSteppedOver) {
    auto object = testing::MakeCube();
    CTransform xf;
    // Not the identity, so that the body also lists "xf", a library plug this reader lacks,
    // besides the made-up "zz".
    xf.translation.Set(1, 2, 3);
    object->SetXForm(xf);
    testing::Factories factories;
    RFOUMFPlug writer;
    auto* unknown = new UnknownPlug();
    unknown->SetObject(object.get());
    // Added before Setup, so it stands ahead of the coordinate plug in the table; the reader has
    // to step over its bits correctly before it gets to any coordinates.
    writer.Table().Add(unknown, "zz", true);
    writer.SetHook(&factories.list);
    writer.Setup(*object, WriteOptions());
    MemBitStream body;
    body.Reset(BitStream::kWriting);
    writer.WriteBody(body, nullptr);
    body.Reset(BitStream::kReading);

    CoordOnlySource source;
    RFIUMFPlugImpl reader(nullptr, &source);
    reader.ReadBody(body);
    auto read = reader.TakeDuTrans(true);
    ASSERT_TRUE(read);
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
    testing::ExpectSamePositions(*object, *read, 1.0f / 1024.0f);
    // "xf" was skipped: the transform stays the identity.
    CTransform got;
    EXPECT_TRUE(read->GetXForm(got).IsIdentity());
}

TEST(UMFPlugSkipTest, MissingPlugWithoutLengthsStopsTheTable) {
    auto object = testing::MakeTetra();
    MemBitStream body;
    testing::WriteBody(*object, body);
    // Registers nothing, so the table fails at the coordinate plug's entry "c", which carries no
    // lengths.
    class NothingSource : public UMFMeshSource {
      public:
        void AddReaderPlugs(RFIUMFPlug&, DuTrans&) override {}
    } nothing;
    RFIUMFPlugImpl reader(nullptr, &nothing);
    try {
        reader.ReadBody(body);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), "Plugin doesn't exist and cannot be skipped");
    }
}

TEST(UMFObjectPlugsTest, ObjectDataRoundTrips) {
    auto object = testing::MakeCube();
    CTransform xf;
    xf.scale = 2.5f;
    // A unit quaternion: 0.36 + 0.64 = 1.
    xf.rotation.Set(0, 0.6f, 0, 0.8f);
    xf.translation.Set(-1, 0.5f, 4);
    object->SetXForm(xf);
    object->SetProperty("author", "someone");
    object->SetProperty("note", "");
    auto* material = new MatRecord();
    // The flags say which fields of the record are set; the two filled in below are the two
    // compared after reading.
    material->flags = MatRecord::kColour0 | MatRecord::kValue;
    material->colour[0] = 0x123456;
    material->value = 77;
    object->SetObjMaterial(material);
    object->flags |= 0x20000;
    for (std::int32_t i = 0; i < object->coords.Count(); ++i) {
        // Gives neighbouring vertices different colours (0x010203, 0x020406 and so on), so that a
        // colour landing on the wrong vertex is noticed; the mask keeps them to 24 bits.
        object->vertColours.Append(std::uint32_t(0x10203 * (i + 1)) & 0xffffffu);
    }
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    CTransform got;
    read->GetXForm(got);
    EXPECT_EQ(got.scale, 2.5f);
    EXPECT_EQ(got.rotation.y, 0.6f);
    EXPECT_EQ(got.rotation.w, 0.8f);
    EXPECT_EQ(got.translation.z, 4.0f);
    EXPECT_STREQ(read->GetProperty("author"), "someone");
    EXPECT_STREQ(read->GetProperty("note"), "");
    ASSERT_TRUE(read->ObjMaterial());
    EXPECT_EQ(read->ObjMaterial()->colour[0], 0x123456u);
    EXPECT_EQ(read->ObjMaterial()->value, 77);
    EXPECT_NE(read->flags & 0x20000, 0u);
    // Colours arrive in the order of the reader's vertex numbers.
    ASSERT_EQ(read->vertColours.Count(), object->vertColours.Count());
    std::int32_t i = 0;
    // The position in the original's vertex list is the reader's vertex number, while |index|
    // still leads to the colour in the original's array.
    for (DuVert* v = object->Triang()->Verts(); v; v = v->next, ++i) {
        EXPECT_EQ(read->vertColours[i], object->vertColours[v->index]) << i;
    }
}

TEST(UMFObjectPlugsTest, IdentityTransformGetsNoEntry) {
    auto object = testing::MakeTetra();
    testing::Factories factories;
    RFOUMFPlug plug;
    plug.SetHook(&factories.list);
    plug.Setup(*object, WriteOptions());
    // All the library's factories are asked, but a plain object with default options gets an entry
    // from the coordinate factory alone.
    ASSERT_EQ(plug.Table().Count(), 1);
    EXPECT_STREQ(plug.Table().At(0).name, "c");
}

}  // namespace
}  // namespace zeb
