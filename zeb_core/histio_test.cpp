/*
 * Checks the block format from both sides: small meshes are written and read back, and streams
 * assembled field by field put chosen values in front of the reader. Two small plug-ins serve as
 * instruments, one with settable length codes and counters, the other with a length-prefixed
 * header body. Typically one HistIO fills a stream, a second one with its own plug-ins reads it
 * into an object that keeps the result, and the test compares faces, counts, log lines and the
 * final stream position. Plug-ins are registered by pointer, so they are set up before the Write
 * or Read that uses them.
 */
#include "zeb_core/histio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "zeb_core/bitops.h"
#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histattr.h"
#include "zeb_core/histblock_test.h"
#include "zeb_core/testlog_test.h"

namespace zeb {
namespace {

using testing::HistMesh;
using testing::KeepingObject;
using testing::WrittenStream;

// A plug-in whose length codes are set by the test; it writes and reads
// nothing, counts what it is asked and can fail a chosen record.
struct ProbePlugIn : HistIOPlugIn {
    // The order is that of a table entry: header, vertex, record, face, footer. All zeros means
    // the plug-in stores nothing in any section, which lets it sit in a block without changing the
    // other data.
    std::int32_t codes[5] = {0, 0, 0, 0, 0};
    const char* name = "probe";
    // One-based number of the ReadHist call that throws. The counter starts at 1 on the first
    // call, so -1 never matches.
    int failAtRecord = -1;
    int recordsRead = 0;
    int applied = 0;
    // Stays -1 until the reader calls EndRead, so a real count also proves that the call took
    // place.
    std::int32_t endDone = -1;

    std::int32_t HeaderBits() override { return codes[0]; }
    std::int32_t VertBits() override { return codes[1]; }
    std::int32_t HistBits() override { return codes[2]; }
    std::int32_t FaceBits() override { return codes[3]; }
    std::int32_t FooterBits() override { return codes[4]; }
    const char* Name() override { return name; }
    // A fixed-size header of zero bits.
    void WriteHeader(BitStream& s, std::int32_t, std::int32_t, std::int32_t) override {
        // Only a positive code is a plain bit count; zero and the negative codes add nothing here.
        // ReadHeader applies the same condition, which keeps reader and writer at the same
        // position.
        if (codes[0] > 0) s.WriteBits(0, codes[0]);
    }
    void ReadHeader(BitStream& s, std::int32_t, std::int32_t, std::int32_t) override {
        if (codes[0] > 0) s.Skip(codes[0]);
    }
    void ReadHist(BitStream&, HistRecord&) override {
        if (++recordsRead == failAtRecord) throw ErrorX("probe", "record refused", false);
    }
    void ApplyHist(HistRecord&) override {
        // Counts before comparing, so abortAfter = 3 asks for the stop inside the third split. The
        // pointer is used only on that match, so |block| must be set whenever abortAfter is
        // positive.
        if (++applied == abortAfter) block->RequestAbort();
    }
    int abortAfter = -1;
    HistIO* block = nullptr;
    void EndRead(HistIO&, std::int32_t done) override { endDone = done; }
};

// A header-footer plug-in with a fixed body of |bits| ones.
struct BodyPlugIn : HeaderFooterPlugIn {
    // Length of the header body only. The footer body stays empty, although both sections announce
    // the code -2.
    int bits = 0;
    std::vector<std::uint32_t> read;
    const char* Name() override { return "body"; }
    void WriteHeaderBody(BitStream& body) override {
        for (int i = 0; i < bits; ++i) body.WriteBit(1);
    }
    // Collects bits until the body stream runs out. This relies on the caller ending that stream
    // at the announced length; otherwise the bits of the following sections would be collected
    // too.
    void ReadHeaderBody(BitStream& body) override {
        while (body.BitsLeft() > 0) read.push_back(body.ReadBit());
    }
};

// A triangle (or two) whose fields the tests write by hand.
struct Craft {
    std::uint32_t magic = HistIO::kMagic;
    // The default write flags: footers 0x1, length prefixes 0x2 and negative codes 0x8.
    std::uint32_t flags = 0xb;
    std::string signature = "histio";
    // In block order: vertices, faces, records, hole vertices, hole faces and two zeros. The
    // default is one triangle on three vertices without history.
    std::uint32_t counts[7] = {3, 1, 0, 0, 0, 0, 0};
    // Table entries: a name and five codes (already biased by 16).
    struct Entry {
        std::string name;
        // The bias keeps negative codes representable as unsigned numbers: -2 is stored as 14, 0
        // as 16 and 1 as 17.
        std::uint32_t codes[5];
        std::vector<int> header;  // raw header bits
    };
    std::vector<Entry> table;
    // Per face: vertex and neighbour numbers.
    std::vector<std::array<std::uint32_t, 6>> faces = {{0, 0, 1, 0, 2, 0}};
    std::vector<int> tail;  // raw bits after the faces

    std::unique_ptr<MemBitStream> Stream() const {
        return WrittenStream([&](BitStream& s) {
            s.WriteBits(magic, 32);
            s.WriteBits(flags, 32);
            s.WriteString(signature, false);
            for (std::uint32_t c : counts) s.WriteVarUInt(c);
            for (const Entry& e : table) {
                s.WriteString(e.name, false);
                for (std::uint32_t c : e.codes) s.WriteVarUInt(c);
                for (int b : e.header) s.WriteBit(std::uint32_t(b));
            }
            s.WriteString("", false);
            // Vertex numbers start at 0, so the largest is the count less one; the test for zero
            // keeps the unsigned subtraction from wrapping. Neighbour numbers start at 1 because 0
            // means no neighbour, so they need the width of the count itself. Three vertices and
            // one face give 2 and 1 bits.
            const int vBits = std::bit_width(counts[0] > 0 ? counts[0] - 1 : 0u);
            const int fBits = std::bit_width(counts[1]);
            for (const auto& f : faces) {
                for (int k = 0; k < 3; ++k) {
                    s.WriteBits(f[2 * k], vBits);
                    s.WriteBits(f[2 * k + 1], fBits);
                }
            }
            for (int b : tail) s.WriteBit(std::uint32_t(b));
        });
    }
};

// Returns the half-open range [from, to) straight from the buffer, lowest bit of each byte first,
// without moving the stream. Position 9, for example, is bit 1 of byte 1.
std::vector<int> Bits(const BitStream& s, std::int64_t from, std::int64_t to) {
    std::vector<int> out;
    for (std::int64_t i = from; i < to; ++i)
        out.push_back(int((s.buffer.data[i / 8] >> (i % 8)) & 1));
    return out;
}

TEST(HistIOTest, BlockStartsWithTheLettersOfItsMagicAndTheDefaultFlags) {
    HistMesh m(0);
    HistIO io;
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });
    const std::vector<std::uint8_t> bytes = testing::BlockBytes(*s);
    ASSERT_GE(bytes.size(), 8u);
    // Numbers go out with the least significant byte first, so 0x68697374 appears as 74 73 69 68,
    // and the flags 0x1 | 0x2 | 0x8 as 0b 00 00 00.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x74, 0x73, 0x69, 0x68, 0x0b, 0, 0, 0}));
    s->Skip(64);
    std::string signature;
    s->ReadString(signature, false);
    EXPECT_EQ(signature, "histio");
    EXPECT_EQ(io.CodeBias(), 16);
}

// A variable-length number takes a 5-bit count plus the bits below its leading one: 3 costs 6
// bits, while 1 and 0 cost 5 each. The table therefore starts at 64 + 55 + 36 = 155 and the block
// ends at 155 + 5 + 9 = 169, with no footer bits because no plug-in is registered.
TEST(HistIOTest, EmptyTableIsFiveZeroBitsAndATriangleTakesItsFieldsExactly) {
    DuTriang t(0, 0, 16);
    testing::BuildTriang(t, 3, {{0, 1, 2}});
    HistIO io;
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, t); });
    // magic, flags, "histio" (7 + 48), the counts 3, 1 and five zeros.
    const std::int64_t table = 64 + 55 + 6 + 5 + 5 * 5;
    EXPECT_EQ(Bits(*s, table, table + 5), std::vector<int>(5, 0));
    // One face: 2-bit vertex numbers and 1-bit neighbours, no neighbour.
    EXPECT_EQ(s->buffer.end, table + 5 + 3 * 3);
}

TEST(HistIOTest, TableListsPlugInsInRegistryOrderWithTheirCodesBiased) {
    HistMesh m(0);
    TListPlugIn<FVector> coords(&m.mesh.coords);
    BodyPlugIn body;
    ProbePlugIn probe;
    probe.codes[0] = 3;  // three header bits
    probe.codes[2] = -4;
    HistIO io;
    io.AddPlugIn(&coords, "coords");
    io.AddPlugIn(&body);
    io.AddPlugIn(&probe);
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });

    std::vector<std::string> expected;
    // The table order comes from iterating the hash table, not from the order of registration. A
    // second table of the same size, filled with the same names in the same order, predicts it
    // without fixing the hash values in the test.
    StrHashTable order(31);
    for (const char* n : {"coords", "body", "probe"}) order.Insert(n, nullptr);
    StrHashTable::Iterator it(order);
    for (StrHashTable::Entry* e = it.First(); e; e = it.Next())
        expected.push_back(e->key);

    s->Skip(64);
    std::string name;
    s->ReadString(name, false);
    for (int i = 0; i < 7; ++i) s->ReadVarUInt();
    std::vector<std::string> names;
    // Header data follows directly after the five codes of its entry. Each branch must consume
    // what its plug-in wrote, or the next name would be read from the wrong bit.
    for (s->ReadString(name, false); !name.empty(); s->ReadString(name, false)) {
        names.push_back(name);
        std::int32_t codes[5];
        for (std::int32_t& c : codes) c = std::int32_t(s->ReadVarUInt()) - 16;
        if (name == "coords") {
            // A vertex and a record each carry one FVector, three 32-bit floats, hence 96 bits.
            EXPECT_EQ(std::vector<std::int32_t>(codes, codes + 5),
                      (std::vector<std::int32_t>{0, 96, 96, 0, 0}));
        } else if (name == "body") {
            EXPECT_EQ(std::vector<std::int32_t>(codes, codes + 5),
                      (std::vector<std::int32_t>{-2, 0, 0, 0, -2}));
            EXPECT_EQ(s->ReadBits(5), 0u);  // an empty body
        } else {
            EXPECT_EQ(std::vector<std::int32_t>(codes, codes + 5),
                      (std::vector<std::int32_t>{3, 0, -4, 0, 0}));
            s->Skip(3);
        }
    }
    EXPECT_EQ(names, expected);
}

// Each plug-in needs certain flags. The body needs 0x1 for its footer and 0x2 for its code -2; the
// -3 of the second needs 0x8. With 0x1 alone the body passes the footer test but fails on -2, with
// 0x3 it is accepted, and with 0xb all three are active.
TEST(HistIOTest, OldFlagsLeaveOutPlugInsThatNeedFootersOrLengthPrefixes) {
    HistMesh m(2);
    BodyPlugIn body;
    ProbePlugIn negative;
    negative.name = "neg";
    negative.codes[1] = -3;
    ProbePlugIn plain;
    plain.name = "plain";
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> lines;
        std::int32_t active;
    } cases[] = {
        {0x0,
         {"plug body too new: has footer", "plug neg too new: uses negative codes"},
         1},
        {0x1, {"plug body too new: uses -2", "plug neg too new: uses negative codes"}, 1},
        {0x3, {"plug neg too new: uses negative codes"}, 2},
        {0xb, {}, 3},
    };
    for (const Case& c : cases) {
        HistIO io;
        io.writeFlags = c.flags;
        io.AddPlugIn(&body);
        io.AddPlugIn(&negative);
        io.AddPlugIn(&plain);
        testing::LogCapture log;
        WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });
        std::vector<std::string> lines = log.Trimmed();
        // Messages come in registry order, which depends on the hash, so they are sorted before
        // the comparison.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.lines) << c.flags;
        EXPECT_EQ(io.ActivePlugIns().Count(), c.active) << c.flags;
    }
}

TEST(HistIOTest, RoundTripGivesTheSameMeshAtEveryLevel) {
    HistMesh m(12);
    DuTriang& t = m.Triang();
    ASSERT_EQ(m.history->GetMaxLevel(), 12);
    m.history->SetLevel(5);  // the writer moves and restores the level
    // Taken at level 5 and compared after the write, so a writer that left the mesh at another
    // level or changed its links would show up.
    const testing::TriangSnapshot before = testing::Snapshot(t);
    TListPlugIn<FVector> coords(&m.mesh.coords);
    HistIO io;
    io.AddPlugIn(&coords, "coords");
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, t); });
    EXPECT_EQ(testing::Snapshot(t), before);
    EXPECT_EQ(m.history->GetLevel(), 5);

    KeepingObject object;
    TListPlugIn<FVector> readCoords(&object.mesh.coords);
    HistIO reader;
    reader.AddPlugIn(&readCoords, "coords");
    reader.Read(*s, object);
    ASSERT_NE(object.mesh.Triang(), nullptr);
    ASSERT_NE(object.history, nullptr);
    EXPECT_FALSE(reader.AbortRequested());
    EXPECT_EQ(object.history->GetMaxLevel(), 12);
    EXPECT_EQ(object.mesh.coords.Count(), 6 + 12);
    EXPECT_EQ(reader.VerticesDone(), 18);
    EXPECT_EQ(reader.ExpectedTotal(), 18);
    // Ending exactly at the last written bit shows that the reader consumed every section, footers
    // included.
    EXPECT_EQ(s->Position(), s->buffer.end);
    testing::ExpectConsistentLinks(*object.mesh.Triang());
    // Moves the history down as well as up, through an intermediate level, and returns to the top.
    // Faces are compared by their coordinates, so the two meshes need not number their vertices
    // alike.
    for (std::int32_t level : {12, 0, 7, 12}) {
        m.history->SetLevel(level);
        object.history->SetLevel(level);
        EXPECT_EQ(testing::FaceKeys(*object.mesh.Triang(), object.mesh.coords),
                  testing::FaceKeys(t, m.mesh.coords))
            << level;
    }
}

TEST(HistIOTest, HoleFacesAndVerticesComeFirstAndCarryNoData) {
    HistMesh m(3);
    DuTriang& t = m.Triang();
    // The hole must belong to the base mesh, so the nine splits' worth of faces are first undone;
    // the history returns to level 3 once the hole is in place.
    m.history->SetLevel(0);
    // A hole vertex with one hole face that uses it.
    DuVert* hole = t.AddVert(DuVert::kNotPresent, m.mesh.coords.Count());
    // The vertex took the old count, 9, as its index, so its coordinate must be the next one
    // appended.
    m.mesh.coords.Append(FVector{9, 9, 9});
    DuFace* f = t.AddFace(DuFace::kNotPresent, t.FaceCount());
    f->vert[0] = hole;
    f->vert[1] = t.Verts()->next;
    f->vert[2] = t.Verts()->next->next;
    m.history->SetLevel(3);
    TListPlugIn<FVector> coords(&m.mesh.coords);
    HistIO io;
    io.AddPlugIn(&coords, "coords");
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, t); });

    KeepingObject object;
    TListPlugIn<FVector> readCoords(&object.mesh.coords);
    HistIO reader;
    reader.AddPlugIn(&readCoords, "coords");
    reader.Read(*s, object);
    // Six octahedron vertices plus the hole. The hole counts as a base vertex but has no data, so
    // the reader's list ends at 9 entries while the writer's has 10.
    EXPECT_EQ(reader.VertexTotal(), 7);
    EXPECT_EQ(object.mesh.coords.Count(), 6 + 3);  // the hole carries none
    std::int32_t holeVerts = 0, holeFaces = 0;
    for (DuVert* v = object.mesh.Triang()->Verts(); v; v = v->next)
        holeVerts += (v->flags & DuVert::kNotPresent) ? 1 : 0;
    for (DuFace* g = object.mesh.Triang()->Faces(); g; g = g->next)
        holeFaces += (g->flags & DuFace::kNotPresent) ? 1 : 0;
    EXPECT_EQ(holeVerts, 1);
    EXPECT_EQ(holeFaces, 1);
    EXPECT_EQ(object.history->GetMaxLevel(), 3);
}

// The probe refuses record 5 during ReadHist, before the split is applied. The coordinate plug-in
// may already have read its part of that record, so the list length of 10 also proves that nothing
// of the refused record remains.
TEST(HistIOTest, FailureInTheFifthOfTenRecordsKeepsTheFourBefore) {
    HistMesh m(10);
    TListPlugIn<FVector> coords(&m.mesh.coords);
    ProbePlugIn probe;
    probe.codes[2] = 0;
    HistIO io;
    io.writeFlags = HistIO::kLengthPrefixed | HistIO::kNegativeCodes;  // no footers
    io.AddPlugIn(&coords, "coords");
    io.AddPlugIn(&probe);
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });

    // The reference: the written mesh after four records.
    m.history->SetLevel(4);
    const auto expected = testing::FaceKeys(m.Triang(), m.mesh.coords);

    KeepingObject object;
    TListPlugIn<FVector> readCoords(&object.mesh.coords);
    ProbePlugIn readProbe;
    readProbe.failAtRecord = 5;
    HistIO reader;
    reader.AddPlugIn(&readCoords, "coords");
    reader.AddPlugIn(&readProbe);
    testing::LogCapture log;
    EXPECT_NO_THROW(reader.Read(*s, object));
    EXPECT_TRUE(reader.AbortRequested());
    ASSERT_NE(object.history, nullptr);
    EXPECT_EQ(object.history->GetMaxLevel(), 4);
    EXPECT_EQ(object.history->GetLevel(), 4);
    EXPECT_EQ(readProbe.applied, 4);
    // Six data-carrying base vertices plus four completed records; the refused one is not counted.
    EXPECT_EQ(readProbe.endDone, 6 + 4);
    EXPECT_EQ(object.mesh.coords.Count(), 6 + 4);
    EXPECT_EQ(object.mesh.Triang()->VertCount(), 6 + 4);
    EXPECT_EQ(testing::FaceKeys(*object.mesh.Triang(), object.mesh.coords), expected);
    testing::ExpectConsistentLinks(*object.mesh.Triang());
    // The history coarsens cleanly to the base after the cut.
    object.history->SetLevel(0);
    m.history->SetLevel(0);
    EXPECT_EQ(testing::FaceKeys(*object.mesh.Triang(), object.mesh.coords),
              testing::FaceKeys(m.Triang(), m.mesh.coords));
}

// A request made during ApplyHist is honoured only between records. The third split is complete at
// that point, so the history ends at level 3 and EndRead receives 6 + 3 = 9.
TEST(HistIOTest, AbortRequestStopsAfterTheCurrentRecord) {
    HistMesh m(8);
    ProbePlugIn probe;
    probe.codes[2] = 0;
    auto s = testing::WriteBlock(m.Triang(), {&probe});
    KeepingObject object;
    ProbePlugIn readProbe;
    readProbe.codes[2] = 0;
    readProbe.abortAfter = 3;
    HistIO reader;
    // Must precede Read, because the probe calls back into this reader during the third record.
    readProbe.block = &reader;
    reader.AddPlugIn(&readProbe);
    testing::LogCapture log;
    EXPECT_NO_THROW(reader.Read(*s, object));
    // The record during which the request came stays applied.
    EXPECT_EQ(object.history->GetMaxLevel(), 3);
    EXPECT_EQ(object.history->GetLevel(), 3);
    EXPECT_TRUE(reader.AbortRequested());
    EXPECT_EQ(readProbe.endDone, 6 + 3);
    const auto lines = log.Trimmed();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HistIO: Abort request"),
              lines.end());
}

// The reader knows only the coordinates and must step over everything else by code: a 13-bit
// header body and an empty footer body by -2, 3 bits per vertex, a number per record by -3 and a
// short number per face by -4. One wrong skip would shift the coordinates or face numbers that
// follow.
TEST(HistIOTest, UnknownPlugInsAreSkippedByTheirCodes) {
    HistMesh m(6);
    BodyPlugIn body;
    body.bits = 13;
    struct Fixed : ProbePlugIn {
        void WriteVert(BitStream& s, DuVert*) override { s.WriteBits(5, 3); }
        void WriteHist(BitStream& s, HistRecord&) override { s.WriteVarUInt(77); }
        void WriteFace(BitStream& s, DuFace*) override { WriteShortVarUInt(s, 9); }
    } fixed;
    // These codes must match what the three overrides above write, since a reader without this
    // plug-in has nothing else to go by.
    fixed.codes[1] = 3;
    fixed.codes[2] = -3;
    fixed.codes[3] = -4;
    TListPlugIn<FVector> coords(&m.mesh.coords);
    HistIO io;
    io.AddPlugIn(&body);
    io.AddPlugIn(&fixed);
    io.AddPlugIn(&coords, "coords");
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });

    KeepingObject object;
    TListPlugIn<FVector> readCoords(&object.mesh.coords);
    HistIO reader;
    reader.AddPlugIn(&readCoords, "coords");
    reader.Read(*s, object);
    EXPECT_FALSE(reader.AbortRequested());
    EXPECT_EQ(object.history->GetMaxLevel(), 6);
    EXPECT_EQ(testing::FaceKeys(*object.mesh.Triang(), object.mesh.coords),
              testing::FaceKeys(m.Triang(), m.mesh.coords));
    EXPECT_EQ(s->Position(), s->buffer.end);
}

// The reader does not know the probe and cannot step over its record data, so it stops at the
// first record. The base mesh was read before that point and survives with its 8 faces; Read
// returns normally and only the abort flag tells of the cut.
TEST(HistIOTest, UnskippableRecordCodeEndsTheHistoryQuietly) {
    HistMesh m(4);
    ProbePlugIn probe;  // record code -1
    probe.codes[2] = -1;
    HistIO io;
    io.AddPlugIn(&probe);
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });
    KeepingObject object;
    HistIO reader;
    testing::LogCapture log;
    EXPECT_NO_THROW(reader.Read(*s, object));
    EXPECT_TRUE(reader.AbortRequested());
    EXPECT_EQ(object.history->GetMaxLevel(), 0);
    EXPECT_EQ(object.mesh.Triang()->FaceCount(), 8);
}

TEST(HistIOTest, DuplicateEntryIsSkippedAsAnUnknownOne) {
    HistMesh m(0);
    Craft c;
    c.counts[0] = 3;
    // The three header lengths differ, 2, 3 and 1 bits. The first is read by the registered
    // plug-in and the others must be skipped by their own codes, or the names and the face after
    // them would be misread.
    c.table.push_back({"probe", {16 + 2, 16, 16, 16, 16}, {0, 0}});
    c.table.push_back({"probe", {16 + 3, 16, 16, 16, 16}, {0, 1, 0}});
    c.table.push_back({"probe", {16 + 1, 16, 16, 16, 16}, {1}});
    auto s = c.Stream();
    ProbePlugIn probe;
    probe.codes[0] = 2;
    HistIO reader;
    reader.AddPlugIn(&probe);
    KeepingObject object;
    testing::LogCapture log;
    reader.Read(*s, object);
    const auto lines = log.Trimmed();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "duplicate plugin - cannot reuse."),
              2);
    // An entry without a usable plug-in still takes a slot, holding null, so the list has one slot
    // per table entry and its users must expect null.
    ASSERT_EQ(reader.ActivePlugIns().Count(), 3);
    EXPECT_EQ(reader.ActivePlugIns()[0], &probe);
    EXPECT_EQ(reader.ActivePlugIns()[1], nullptr);
    EXPECT_EQ(object.mesh.Triang()->FaceCount(), 1);
    EXPECT_EQ(s->Position(), s->buffer.end);
}

TEST(HistIOTest, EveryReaderCheckHasItsMessage) {
    struct Case {
        const char* label;
        std::function<void(Craft&)> craft;
        const char* where;
        const char* message;
    };
    // The flag values differ from 0xb by one added bit: 0xf has the debug bit, 0x1b the lowest
    // reserved bit and 0x0100000b the lowest version bit. The hole case claims 4 hole vertices out
    // of 3. Vertex number 3 still fits its 2-bit field, so the bounds check has to reject it, not
    // the field width.
    const Case cases[] = {
        {"magic", [](Craft& c) { c.magic = 0x74736968; }, "HistIO", "Bad magic number"},
        {"debug", [](Craft& c) { c.flags = 0xf; }, "HistIO",
         "Debug file loaded in release code"},
        {"unknown bit", [](Craft& c) { c.flags = 0x1b; }, "HistIO",
         "File too new (has unknown bits)"},
        {"version", [](Craft& c) { c.flags = 0x0100000b; }, "HistIO",
         "File version too new"},
        {"signature", [](Craft& c) { c.signature = "other"; }, "HistIO",
         "Unknown signature"},
        {"reserved", [](Craft& c) { c.counts[6] = 1; }, "HistIO",
         "HistIO format too new"},
        {"holes", [](Craft& c) { c.counts[3] = 4; }, "HistIO", "Bad vertex/face data"},
        {"huge faces", [](Craft& c) { c.counts[1] = 0x40000000; }, "HistIO",
         "Bad vertex/face data"},
        {"huge history", [](Craft& c) { c.counts[2] = 0x7fffffff; }, "HistIO",
         "Bad vertex/face data"},
        {"skip",
         [](Craft& c) {
             // 15 less the bias is -1, not skippable. Unlike the same code on records, which
             // merely ends the history, it makes Read throw when it applies to the header of an
             // unknown plug-in.
             c.table.push_back({"other", {15, 16, 16, 16, 16}, {}});
         },
         "HistIO", "bad skip length"},
        {"skip below",
         [](Craft& c) {
             // 11 less the bias is -5, one below the lowest defined code, here in the footer
             // column.
             c.table.push_back({"other", {16, 16, 16, 16, 11}, {}});
         },
         "HistIO", "bad skip length"},
        {"vertex number", [](Craft& c) { c.faces[0][4] = 3; }, "BoundsCheck",
         "index range error"},
        {"neighbour",
         [](Craft& c) {
             // With two faces a neighbour field has 2 bits, so 3 can be stored although only 1 and
             // 2 name faces.
             c.counts[1] = 2;
             c.faces = {{0, 3, 1, 0, 2, 0}, {0, 0, 1, 0, 2, 0}};
         },
         "BoundsCheck", "index range error"},
        {"repeated vertex", [](Craft& c) { c.faces[0][4] = 1; }, nullptr, "bad face"},
        {"self", [](Craft& c) { c.faces[0][1] = 1; }, "surface check",
         "Degenerate/Illegal surface (F==F)"},
        {"disagree",
         [](Craft& c) {
             c.counts[0] = 4;
             c.counts[1] = 2;
             // Both faces name each other across edges that do not match.
             c.faces = {{0, 2, 1, 0, 2, 0}, {0, 1, 1, 0, 3, 0}};
         },
         "surface check", "Neighbor Vertices Don't Agree"},
        {"one-sided",
         [](Craft& c) {
             c.counts[0] = 4;
             c.counts[1] = 2;
             // The second face names the first, the first nobody.
             c.faces = {{0, 0, 1, 0, 2, 0}, {2, 0, 1, 0, 3, 1}};
         },
         "surface check", "Neighbor Vertices Don't Agree"},
        {"body length",
         [](Craft& c) {
             // The first five bits, lowest first, give the count 5; the four zeros after them
             // complete the number 16. Only 14 bits follow, 5 for the empty name and 9 for the
             // face, so the announced body cannot fit.
             c.table.push_back(
                 {"body", {14, 16, 16, 16, 14}, {1, 0, 1, 0, 0, 0, 0, 0, 0}});
         },
         "BitStream", "bad bitstream length"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A registered plug-in whose table entry states one length wrongly.
    static const char* const kMismatch[5] = {
        "Header size mismatch", "Vertex size mismatch", "History size mismatch",
        "Face size mismatch", "Footer size mismatch"};
    for (int i = 0; i < 5; ++i) {
        all.push_back({kMismatch[i],
                       [i](Craft& c) {
                           Craft::Entry e{"probe", {16, 16, 16, 16, 16}, {}};
                           // One bit is stated where the probe itself says none. Changing a single
                           // column at a time ties each message to its own code.
                           e.codes[i] = 17;
                           c.table.push_back(e);
                       },
                       "HistIO", kMismatch[i]});
    }
    // Stream, plug-ins, reader and object are all made anew, so nothing left by one failed read
    // can reach the next case.
    for (const Case& k : all) {
        Craft c;
        k.craft(c);
        auto s = c.Stream();
        ProbePlugIn probe;
        BodyPlugIn body;
        HistIO reader;
        reader.AddPlugIn(&probe);
        reader.AddPlugIn(&body);
        KeepingObject object;
        testing::LogCapture log;
        try {
            reader.Read(*s, object);
            ADD_FAILURE() << k.label << ": no error";
        } catch (const ErrorX& e) {
            EXPECT_STREQ(e.Message(), k.message) << k.label;
            // A null |where| stands for an error that names no origin, and the test then requires
            // exactly that.
            if (k.where) {
                EXPECT_STREQ(e.Where(), k.where) << k.label;
            } else {
                EXPECT_EQ(e.Where(), nullptr) << k.label;
            }
        }
    }
}

TEST(HistIOTest, InvalidRecordHeadEndsTheHistoryWithItsMessage) {
    HistMesh m(3);
    HistIO io;
    auto s = WrittenStream([&](BitStream& out) { io.Write(out, m.Triang()); });
    // The first record head follows the table (5 bits) and the eight faces
    // of the octahedron (3-bit vertex and 4-bit neighbour numbers).
    std::int64_t p = 64 + 55;
    {
        // Measures the seven counts by writing them to a scratch stream, which avoids repeating
        // the number encoding here. They come to 41 bits, so the first record starts at 64 + 55 +
        // 41 + 5 + 168 = 333.
        MemBitStream counts;
        counts.Reset(BitStream::kWriting);
        for (std::uint32_t v : {6u, 8u, 3u, 0u, 0u, 0u, 0u}) counts.WriteVarUInt(v);
        p += counts.Position() + 5 + 8 * 3 * (3 + 4);
    }
    // The face number of eight faces takes 3 bits and is left alone. The six bits after it hold
    // three corner numbers of 2 bits each; all ones makes each of them 3, outside 0 to 2.
    s->WriteAt(p + 3, 0x3f, 6);
    KeepingObject object;
    HistIO reader;
    testing::LogCapture log;
    EXPECT_NO_THROW(reader.Read(*s, object));
    EXPECT_TRUE(reader.AbortRequested());
    EXPECT_EQ(object.history->GetMaxLevel(), 0);
    EXPECT_EQ(object.mesh.Triang()->FaceCount(), 8);
    const auto lines = log.Trimmed();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HistIO: face spec invalid"),
              lines.end());
}

TEST(HistIOTest, HeaderFooterBodiesRoundTripAndEmptyOnesAreFiveBits) {
    testing::LogCapture log;
    for (int bits : {0, 1, 40, 9000}) {
        BodyPlugIn body;
        body.bits = bits;
        auto s = WrittenStream([&](BitStream& out) { body.WriteHeader(out, 0, 0, 0); });
        // The length prefix costs the count plus the bits below the leading one: 5 bits for 1, 10
        // for 40 and 18 for 9000.
        const int prefix = bits == 0 ? 5 : 5 + std::bit_width(std::uint32_t(bits)) - 1;
        EXPECT_EQ(s->buffer.end, prefix + bits);
        // A body that ends the stream is read whole.
        BodyPlugIn reader;
        reader.ReadHeader(*s, 0, 0, 0);
        EXPECT_EQ(reader.read, std::vector<std::uint32_t>(std::size_t(bits), 1u));
        EXPECT_EQ(s->Position(), prefix + bits);
        // One bit short of the announced length is refused, nothing read.
        if (bits > 0) {
            // End and limit move together, and the position goes back to 0 so that the prefix is
            // read again. The prefix is intact, so the refusal comes from comparing the length
            // with what is left.
            s->buffer.end = s->limit = prefix + bits - 1;
            s->buffer.position = 0;
            BodyPlugIn refusing;
            EXPECT_THROW(refusing.ReadHeader(*s, 0, 0, 0), BitStreamX);
            EXPECT_TRUE(refusing.read.empty());
        }
    }
    BodyPlugIn off;
    // Switched off, the section writes nothing at all, not even the 5-bit zero length of an empty
    // body.
    off.headerOn = false;
    auto s = WrittenStream([&](BitStream& out) { off.WriteHeader(out, 0, 0, 0); });
    EXPECT_EQ(s->buffer.end, 0);
}

// A record's flip bits carry no length. The run ends when the zeros exceed the ones by three: 000
// ends after 3 bits, and 10000 after 5, because its single one calls for a fourth zero.
TEST(HistIOTest, FlipRunsAreCopiedAndReadBitForBit) {
    struct Case {
        std::vector<int> bits;
        std::int32_t corners;
    } cases[] = {
        {{0, 0, 0}, 3},
        {{1, 0, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        auto s = WrittenStream([&](BitStream& out) {
            for (int b : c.bits) out.WriteBit(std::uint32_t(b));
            // Ones follow on purpose: a reader that overran the record would append them and move
            // both the position and the flip count.
            out.WriteBits(0x1f, 5);  // what follows the record
        });
        DuTriang t(0, 0, 16);
        DuHistory h(&t, false, false);
        HistMainPlugIn main;
        HistRecord record;
        main.ReadFlips(*s, record, h);
        EXPECT_EQ(s->Position(), std::int64_t(c.bits.size()));
        // The flip storage already holds one bit before the first record, so copied bits start at
        // position 1.
        EXPECT_EQ(h.FlipBits().end, 1 + std::int32_t(c.bits.size()));
        EXPECT_EQ(h.Records().Count(), 1);
        h.Records().Resize(0);  // the record names no face
    }
    // A run of 40 ones at one corner, then the closing zeros.
    auto s = WrittenStream([&](BitStream& out) {
        // Forty ones call for 43 zeros, 83 bits in all, so the run does not fit in one 32-bit or
        // 64-bit word.
        for (int i = 0; i < 40; ++i) out.WriteBit(1);
        for (int i = 0; i < 40 + 3; ++i) out.WriteBit(0);
    });
    DuTriang t(0, 0, 16);
    DuHistory h(&t, false, false);
    HistMainPlugIn main;
    HistRecord record;
    main.ReadFlips(*s, record, h);
    EXPECT_EQ(h.FlipBits().end, 1 + 40 + 43);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(GetBits(h.FlipBits().data, std::size_t(1 + i), 1), 1u) << i;
    // Bits 1 to 40 are the ones, so 41 must be the first closing zero.
    EXPECT_EQ(GetBits(h.FlipBits().data, 41, 1), 0u);
    h.Records().Resize(0);
}

TEST(HistIOTest, FaceSpecHeadsDecodeTheirCorners) {
    DuTriang t(0, 0, 16);
    auto faces = testing::BuildTriang(t, 3, {{0, 1, 2}});
    DynArray<DuFace*> table;
    table.Append(faces[0]);
    HistMainPlugIn main;
    // 0x24 is 10 01 00 in binary. Taken from the low end in pairs it gives ri = 0, li = 1 and fi =
    // 2, three different values, so swapped fields would be noticed.
    auto s = WrittenStream([&](BitStream& out) { out.WriteBits(0x24, 6); });
    FaceSpec faceRecord;
    main.ReadRecord(*s, t, table, faceRecord);  // one face: its number takes no bits
    EXPECT_EQ(faceRecord.fi, 2);
    EXPECT_EQ(faceRecord.li, 1);
    EXPECT_EQ(faceRecord.ri, 0);
    EXPECT_EQ(faceRecord.h, faces[0]);
    EXPECT_EQ(s->Position(), 6);
}

TEST(HistIOTest, BoundsCheckIsUnsigned) {
    testing::LogCapture log;
    EXPECT_NO_THROW(BoundsCheck(0, 1));
    EXPECT_THROW(BoundsCheck(1, 1), ErrorX);
    // As an unsigned number -1 becomes 0xffffffff, so the single comparison with the bound also
    // rejects negative indices.
    EXPECT_THROW(BoundsCheck(std::uint32_t(-1), 5), ErrorX);
}

}  // namespace
}  // namespace zeb
