// The numbering view of "umf" meshes: base-mesh bit counts, the canonical
// corner, and the reader's checks on damaged base meshes.
#include "zeb_core/umftriang.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeb_core/errorx.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/umfplug.h"

namespace zeb {
namespace {

using testing::BitString;
using testing::BuildTriang;
using testing::Triple;

// Writes |triang| through a temporary view that does not own it and returns the stream's position
// in bits. The view puts the old numbering back when it goes, so callers can look at the bits in
// |out| but no longer at the numbers behind them.
std::int64_t BaseMeshBits(DuTriang& triang, MemBitStream& out) {
    UMFTriang view;
    view.SetTriang(&triang, false);
    testing::CountingWriter writer;
    out.Reset(BitStream::kWriting);
    view.WriteBaseMesh(writer, out, UMFHeaderInfo());
    EXPECT_EQ(writer.verts, triang.VertCount());
    EXPECT_EQ(writer.faces, triang.FaceCount());
    return out.Position();
}

// Four faces with three vertex numbers and three neighbour numbers each make 24 numbers; all are
// below 4 and take 2 bits, hence 48.
TEST(UMFTriangTest, ClosedTetrahedronTakesFortyEightBits) {
    DuTriang triang(0, 0, 16);
    BuildTriang(triang, 4, testing::kTetraFaces);
    MemBitStream out;
    EXPECT_EQ(BaseMeshBits(triang, out), 48);
}

// Both faces use the same three vertices in opposite order, so each is the other's neighbour over
// all three edges. A face's vertex numbers cost 1 + 2 + 2 = 5 bits, and a neighbour number below 2
// costs one, so the neighbours start at bit 10.
TEST(UMFTriangTest, TwoSidedTriangleCodesEachNeighbourInOneBit) {
    DuTriang triang(0, 0, 16);
    BuildTriang(triang, 3, {{0, 1, 2}, {0, 2, 1}});
    MemBitStream out;
    const std::int64_t bits = BaseMeshBits(triang, out);
    // Vertex numbers below 3 take 1 or 2 bits: 0 -> "0", 1 -> "10", 2 -> "11".
    ASSERT_EQ(bits, 5 + 5 + 6);
    // The first listed face is numbered 0: its three neighbours are face 1.
    EXPECT_EQ(BitString(out, 10, 3), "111");
    EXPECT_EQ(BitString(out, 13, 3), "000");
}

// The view overwrites the index fields with its own dense numbers, so the old values are copied
// first and compared after the view's scope has ended.
TEST(UMFTriangTest, NumberingIsUndoneWhenTheViewLetsGo) {
    DuTriang triang(0, 0, 16);
    BuildTriang(triang, 4, testing::kTetraFaces);
    std::vector<std::int32_t> before;
    for (DuVert* v = triang.Verts(); v; v = v->next) before.push_back(v->index);
    {
        MemBitStream out;
        UMFTriang view;
        view.SetTriang(&triang, false);
        testing::CountingWriter writer;
        view.WriteBaseMesh(writer, out, UMFHeaderInfo());
        // Listed first, numbered first.
        EXPECT_EQ(triang.Verts()->index, 0);
        // Number 0 went to the first listed vertex, so its saved position is the index that vertex
        // had before.
        EXPECT_EQ(view.VertexMap(0), before[0]);
    }
    std::vector<std::int32_t> after;
    for (DuVert* v = triang.Verts(); v; v = v->next) after.push_back(v->index);
    EXPECT_EQ(after, before);
}

// The expected face number is found by searching all faces for the vertex, without using the
// links, so that a wrong walk cannot also spoil the value it is compared with.
TEST(UMFTriangTest, CanonicalCornerHasTheHighestFaceNumberAroundItsVertex) {
    DuTriang triang(0, 0, 16);
    BuildTriang(triang, 8, testing::kCubeFaces);
    UMFTriang view;
    view.SetTriang(&triang, false);
    testing::CountingWriter writer;
    MemBitStream out;
    view.WriteBaseMesh(writer, out, UMFHeaderInfo());
    for (DuVert* v = triang.Verts(); v; v = v->next) {
        const Corner c = view.GetCorner(v);
        ASSERT_TRUE(c);
        EXPECT_EQ(triang.Vert(c.Next()), v);
        std::int32_t highest = -1;
        for (DuFace* f = triang.Faces(); f; f = f->next) {
            for (DuVert* w : f->vert) {
                if (w == v) highest = std::max(highest, f->index);
            }
        }
        EXPECT_EQ(view.FaceNumber(c), highest);
        // The cycle closes after exactly its valence of steps.
        const std::int32_t valence = view.Valence(c);
        // Advancing valence - 1 steps reaches the last corner before |c| comes round again: with a
        // valence of 4 that is 3 steps, and 3 + 1 gives 4.
        EXPECT_EQ(valence, view.StepsBetween(c, view.Advance(c, valence - 1)) + 1);
    }
}

// A base mesh written number by number: vertex triples, then three
// neighbour numbers a face.
struct BaseCase {
    const char* name;
    std::int32_t verts;
    std::vector<Triple> faces;
    std::vector<Triple> neighbours;
    const char* error;
};

class UMFBaseCheckTest : public ::testing::TestWithParam<BaseCase> {};

// Lays the stream out as the reader expects it: the vertex triples of all faces come before the
// first neighbour, vertex numbers coded against the vertex count and neighbours against the face
// count. The exact message is compared, so a case has to pass the checks made before the one it is
// meant for.
TEST_P(UMFBaseCheckTest, DamagedBaseMeshIsRefused) {
    const BaseCase& c = GetParam();
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    const auto nv = std::uint32_t(c.verts);
    const auto nf = std::uint32_t(c.faces.size());
    for (const Triple& t : c.faces) {
        for (std::int32_t v : t) WriteHalving(stream, std::uint32_t(v), nv);
    }
    for (const Triple& t : c.neighbours) {
        for (std::int32_t f : t) WriteHalving(stream, std::uint32_t(f), nf);
    }
    stream.WriteBits(0, 32);  // room, so that the counts pass their check
    stream.Reset(BitStream::kReading);
    UMFHeaderInfo info;
    info.minVertCount = info.maxVertCount = c.verts;
    info.minFaceCount = info.maxFaceCount = std::int32_t(nf);
    UMFTriang view;
    // The base mesh is read into the bound triangulation, so an empty one has to be there first.
    // The view owns it and deletes it after the failed read.
    view.NewTriang();
    testing::BaseOnlyReader reader;
    try {
        view.ReadBaseMesh(stream, info, reader);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), c.error);
    }
}

// In the bowtie case vertex 0 has corners in four faces, but the links join only faces 0 and 1 and
// faces 2 and 3. A walk round the vertex therefore closes after two corners and leaves two unmet.
INSTANTIATE_TEST_SUITE_P(
    Cases, UMFBaseCheckTest,
    ::testing::Values(BaseCase{"RepeatedVertex",
                               3,
                               {{0, 0, 1}},
                               {},
                               "Bad UMF base mesh: degenerate triangle"},
                      BaseCase{"NeighbourWithoutSharedVertex",
                               4,
                               {{0, 1, 2}, {0, 2, 3}},
                               {{1, 1, 0}, {0, 1, 1}},
                               "Bad UMF connectivity"},
                      // Two closed pairs of faces meeting at vertex 0 only.
                      BaseCase{"TwoFansAtOneVertex",
                               5,
                               {{0, 1, 2}, {0, 2, 1}, {0, 3, 4}, {0, 4, 3}},
                               {{1, 1, 1}, {0, 0, 0}, {3, 3, 3}, {2, 2, 2}},
                               "Bowtie in UMF base mesh"},
                      // Round vertex 0 the walk goes C -> A -> B -> A.
                      BaseCase{"FanMeetsACornerTwice",
                               4,
                               {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}},
                               {{1, 0, 0}, {0, 1, 1}, {0, 2, 2}},
                               "Illegal loop in UMF base mesh"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(UMFTriangTest, CountsTheBodyCannotCarryAreRefusedBeforeAnyRecordIsMade) {
    UMFHeaderInfo info;
    info.minVertCount = info.maxVertCount = 1 << 30;
    info.minFaceCount = info.maxFaceCount = 1 << 29;
    try {
        UMFTriang::CheckBaseCounts(info, 4096);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Message(), "File is corrupt");
        EXPECT_STREQ(e.Where(), "UMF Reader");
    }
    // Ten faces take at least 30 bits and account for 30 vertices. With 40 vertices the ten beyond
    // that need 80 bits more, too many for 64; with 30 the body is large enough. The maximum
    // counts keep their huge values, so the accepted call shows that they do not enter the check.
    info.minFaceCount = 10;
    info.minVertCount = 40;
    EXPECT_THROW(UMFTriang::CheckBaseCounts(info, 64), ErrorX);
    info.minVertCount = 30;
    EXPECT_NO_THROW(UMFTriang::CheckBaseCounts(info, 64));
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

struct MakeUMFCase {
    const char* name;
    std::int32_t verts;
    std::vector<Triple> faces;
    std::int32_t vertsAfter;
    std::vector<std::string> log;
};

class MakeTriangUMFTest : public ::testing::TestWithParam<MakeUMFCase> {};

// Checks each cycle from two sides: its length must equal the number of face corners that use the
// vertex, and the corners on it must belong to that vertex. Together this means that no corner is
// left in a second cycle.
TEST_P(MakeTriangUMFTest, EveryVertexGetsOneCycleOverAllItsFaces) {
    const MakeUMFCase& c = GetParam();
    // On the heap, since the view is bound as its owner below and deletes it.
    auto* triang = new DuTriang(0, 0, 64);
    BuildTriang(*triang, c.verts, c.faces);
    // Links that have nothing to do with the faces: all are made anew.
    for (DuFace* face = triang->Faces(); face; face = face->next) {
        for (Corner& link : face->link) link = triang->Faces()->At(0);
    }
    testing::LogCapture log;
    UMFTriang view;
    view.SetTriang(triang, true);
    view.MakeTriangUMF();
    EXPECT_EQ(log.Trimmed(), c.log);
    EXPECT_TRUE(triang->IsConnected());
    ASSERT_EQ(triang->VertCount(), c.vertsAfter);
    // Sized by the count before bare vertices are removed, so that the indices after the call are
    // sure to fit.
    std::vector<std::int32_t> uses(std::size_t(c.verts), 0);
    for (DuFace* face = triang->Faces(); face; face = face->next) {
        for (DuVert* w : face->vert) ++uses[std::size_t(w->index)];
    }
    for (DuVert* w = triang->Verts(); w; w = w->next) {
        SCOPED_TRACE(w->index);
        const Corner start = view.CornerTable()[w->index];
        ASSERT_TRUE(start);
        EXPECT_EQ(triang->Vert(start.Next()), w);
        EXPECT_EQ(view.Valence(start), uses[std::size_t(w->index)]);
        for (Corner x = view.Walk(start); x != start; x = view.Walk(x))
            EXPECT_EQ(triang->Vert(x.Next()), w);
    }
}

// The logged splits add no vertices: in the case of the two tetrahedra, vertex 0 has two cycles of
// three corners, one join makes them a cycle of six, and the vertex count stays 7. With three
// faces on one edge both ends need a join, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeTriangUMFTest,
    ::testing::Values(MakeUMFCase{"Tetrahedron", 4, testing::kTetraFaces, 4, {}},
                      MakeUMFCase{"TwoTetrahedraOnOneVertex",
                                  7,
                                  {{0, 1, 2},
                                   {0, 3, 1},
                                   {1, 3, 2},
                                   {0, 2, 3},
                                   {0, 4, 5},
                                   {0, 6, 4},
                                   {4, 6, 5},
                                   {0, 5, 6}},
                                  7,
                                  {"MakeTriangUMF: 1 vertex splits"}},
                      MakeUMFCase{"UnusedVertex",
                                  5,
                                  testing::kTetraFaces,
                                  4,
                                  {"UMFTriang::MakeTriangUMF: 1 bare vertices removed"}},
                      MakeUMFCase{"OpenSquare", 4, {{0, 1, 2}, {0, 2, 3}}, 4, {}},
                      // Three faces on the edge 0-1: the third pairs with none and
                      // makes a second fan at both ends.
                      MakeUMFCase{"ThreeFacesOnOneEdge",
                                  5,
                                  {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}},
                                  5,
                                  {"MakeTriangUMF: 2 vertex splits"}}),
    [](const ::testing::TestParamInfo<MakeUMFCase>& param) {
        return std::string(param.param.name);
    });

// Two separate fans at vertex 0 would be refused on reading as a bowtie, so getting the mesh back
// shows that the joined cycle passes as one fan.
TEST(MakeTriangUMFTest, JoinedFansGoThroughTheBaseMeshChecks) {
    auto object = std::make_unique<DuTrans>();
    auto* triang = new DuTriang(0, 0, 64);
    BuildTriang(*triang, 7,
                {{0, 1, 2},
                 {0, 3, 1},
                 {1, 3, 2},
                 {0, 2, 3},
                 {0, 4, 5},
                 {0, 6, 4},
                 {4, 6, 5},
                 {0, 5, 6}});
    {
        // The scope makes the view restore the numbering before the object takes the
        // triangulation; bound as not owned, it leaves the triangulation alive.
        UMFTriang view;
        view.SetTriang(triang, false);
        view.MakeTriangUMF();
    }
    object->SetTriang(triang);
    for (int i = 0; i < 7; ++i) object->coords.Append(FVector{float(i), float(i % 3), 0});
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Triang()->FaceCount(), 8);
    EXPECT_EQ(read->Triang()->VertCount(), 7);
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// A numbered cube with its corner table, as the writer leaves it.
struct NumberedCube {
    NumberedCube() {
        BuildTriang(triang, 8, testing::kCubeFaces);
        triang.SetNoConnectivity(false);
        view.SetTriang(&triang, false);
        testing::CountingWriter writer;
        MemBitStream out;
        out.Reset(BitStream::kWriting);
        view.WriteBaseMesh(writer, out, UMFHeaderInfo());
    }
    // Declared before |view| so that it is destroyed after it: the view's destructor still has to
    // restore the numbers in these vertices and faces.
    DuTriang triang{0, 0, 64};
    UMFTriang view;
};

TEST(UMFTriangTest, LinkCornerUndoesUnlinkCorner) {
    NumberedCube cube;
    UMFTriang& view = cube.view;
    DuVert* w = view.VertAt(3);
    const Corner s = view.GetCorner(w);
    const std::int32_t d = view.Valence(s);
    // With at least three corners, two remain when one is taken out, so |after| is neither |x| nor
    // |s|.
    ASSERT_GE(d, 3);
    const Corner x = view.Advance(s, 1);
    const Corner after = view.Walk(x);
    // The corner returned is the one that led to |x|, here |s|, now linked past it: a cycle s, x,
    // after becomes s, after.
    const Corner y = view.UnlinkCorner(x);
    EXPECT_EQ(view.Valence(y), d - 1);
    EXPECT_EQ(view.Walk(y), after);
    DynArray<DuVert*> alone;
    view.LinkCorner(x, alone);
    EXPECT_TRUE(alone.IsEmpty());
    EXPECT_EQ(view.Walk(y), x);
    EXPECT_EQ(view.Walk(x), after);
    EXPECT_EQ(view.Valence(x), d);
    // The entry is walked again to the canonical corner.
    EXPECT_EQ(view.GetCorner(w), s);

    // A vertex without an entry takes the corner alone.
    view.SetCorner(w, Corner());
    view.LinkCorner(x, alone);
    ASSERT_EQ(alone.Count(), 1);
    EXPECT_EQ(alone[0], w);
    EXPECT_EQ(view.Walk(x), x);
    EXPECT_EQ(view.GetCorner(w), x);
}

TEST(UMFTriangTest, SecondTableBuilderFillsOnlyWhatTheTableLacks) {
    NumberedCube cube;
    UMFTriang& view = cube.view;
    std::vector<Corner> canonical;
    for (std::int32_t i = 0; i < view.NumberedVerts(); ++i)
        canonical.push_back(view.GetCorner(view.VertAt(i)));
    // Emptied entries come back as the canonical corners.
    for (std::int32_t i = 0; i < view.NumberedVerts(); ++i)
        view.SetCorner(view.VertAt(i), Corner());
    const std::int32_t size = view.CornerTable().Count();
    // The entries are compared directly below, not through GetCorner, so the builder itself must
    // have stored the canonical corners.
    view.AddCornersToTable();
    EXPECT_EQ(view.CornerTable().Count(), size);
    for (std::int32_t i = 0; i < view.NumberedVerts(); ++i)
        EXPECT_EQ(view.CornerTable()[i], canonical[std::size_t(i)]) << i;
}

}  // namespace
}  // namespace zeb
