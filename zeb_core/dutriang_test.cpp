// Triangulation records and the corner table: record sizes and extra
// bytes, mark allocation, lists and copies, fan walks, fan closing on one
// face, two faces and a bow tie, border loops, link repair, detaching and
// the prime-sized hash tables.
#include "zeb_core/dutriang.h"

#include "zeb_core/cornertable.h"
#include "zeb_core/meshtest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

namespace zeb {
namespace {

using testing::BuildTriang;

// The faces met by the closed forward walk around vert(q), or -1 when it
// does not come back.
int WalkLength(const DuTriang& t, Corner q) {
    // Each r is the corner just before the walked vertex in its face, so r.Next() is at that
    // vertex. The link at r.Prev() crosses the edge that ends there and lands on the matching
    // corner of the next face. A null link means an open fan; the bound of 99 steps stops a cycle
    // that never returns to the start.
    const Corner start = q.Prev();
    Corner r = start;
    for (int n = 1; n < 100; ++n) {
        EXPECT_EQ(t.Vert(r.Next()), t.Vert(q));
        r = t.Link(r.Prev());
        if (!r) return -1;
        if (r == start) return n;
    }
    return -1;
}

// The connected bit only declares that the fans are closed, so the links are closed first and the
// bit is set after.
void Close(DuTriang& t) {
    CloseVertexFans(t);
    t.SetNoConnectivity(false);
}

TEST(DuTriangTest, DeferredPoolsTakeTheRegisteredBytesAndDefaultBlocks) {
    // With both counts at -1 no pool is made here, and the block size of 1000 has no effect:
    // BuildPools uses its own 64 and 128.
    DuTriang t(-1, -1, 1000);
    EXPECT_FALSE(t.HasPools());
    EXPECT_EQ(t.AddVertData(4), DuTriang::kVertBase);
    EXPECT_EQ(t.AddVertData(4), DuTriang::kVertBase + 4);
    EXPECT_EQ(t.AddFaceData(12), DuTriang::kFaceBase);
    t.BuildPools();
    ASSERT_TRUE(t.HasPools());
    EXPECT_EQ(t.VertPool()->PerBlock(), 64u);
    EXPECT_EQ(t.FacePool()->PerBlock(), 128u);
    // A lower bound, because the pool may use a larger element than the record asks for.
    EXPECT_GE(t.VertPool()->ElementSize(), std::uint32_t(DuTriang::kVertBase + 8));
    DuFace* f = t.AddFace(0, 0);
    std::memset(f->Extra(DuTriang::kFaceBase), 0xab, 12);
    DuFace* g = t.AddFace(0, 1);
    // The face was added with flags 0, yet its low state byte starts with all bits set.
    EXPECT_EQ(g->flags & 0xff, 0xffu);
    EXPECT_NE(g->Extra(DuTriang::kFaceBase)[0], 0xab);  // its own bytes
    DuTriang immediate(0, 0, 1000);
    // Pools made at once take their size from the constructor: 2 x 1000 face records a block.
    EXPECT_EQ(immediate.FacePool()->PerBlock(), 2000u);
}

TEST(DuTriangTest, MarksComeFromTheFreeBits) {
    DuTriang t(0, 0, 1000);
    // The face allocator starts with 0xf0000fff taken, which leaves bits 12 to 27, so the lowest
    // single bit is 0x1000. For vertices 0xf000000f is taken, and a run of three starts at bit 4:
    // 0x70.
    EXPECT_EQ(t.AllocFaceMark(1), 0x1000u);
    EXPECT_EQ(t.AllocVertMark(3), 0x70u);
    EXPECT_EQ(t.AllocFaceMark(16), 0u);  // only 15 free bits left
    EXPECT_EQ(t.AllocAuxMark(), 0x1u);
    {
        FaceMark mark(t, 2);
        EXPECT_EQ(mark.Mask(), 0x6000u);
    }
    // The scoped mark gave its two bits back at the end of the block, so the same lowest run is
    // handed out again.
    EXPECT_EQ(t.AllocFaceMark(2), 0x6000u);
}

TEST(DuTriangTest, VertTableHasHolesWhereNoIndexIs) {
    DuTriang t(0, 0, 1000);
    for (std::int32_t i : {0, 5, 2}) t.AddVert(0, i);
    DynArray<DuVert*> table;
    t.GetVertTable(table);
    // The size follows the highest index, not the number of records: three vertices with highest
    // index 5 give 6 entries.
    ASSERT_EQ(table.Count(), 6);
    for (int i : {1, 3, 4}) EXPECT_EQ(table[i], nullptr) << i;
    EXPECT_EQ(table[5]->index, 5);
}

TEST(DuTriangTest, SplitRecordsGoInFrontBThenA) {
    DuTriang t(0, 0, 1000);
    t.AddFace(0, 7);
    DuFace *a, *b;
    DuVert* v;
    EXPECT_EQ(t.AddSplitRecords(nullptr, 9, &b, &a, &v), 1);
    EXPECT_EQ(t.Faces(), b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->index, -1);
    EXPECT_EQ(v->index, 9);
    EXPECT_EQ(t.FaceCount(), 3);
    // The return value is the count left after b, the head, is removed.
    EXPECT_EQ(t.PopFace(), 2);
    EXPECT_EQ(t.Faces(), a);
}

TEST(DuTriangTest, CopyKeepsOrderAndLinksAndDropsMarks) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    faces[0]->flags |= t.AllocFaceMark(1);
    auto copy = CloneTriang(t);
    ASSERT_EQ(copy->FaceCount(), 2);
    DuFace* f = copy->Faces();
    EXPECT_EQ(f->index, t.Faces()->index);
    EXPECT_EQ(f->flags & 0x1000u, 0u);
    for (DuFace* g = copy->Faces(); g; g = g->next) {
        for (int k = 0; k < 3; ++k) {
            // Border edges have null links and are skipped. A copied link is looked up in the
            // copy's own pool, so it must carry the copy's face numbers to lead back to g.
            if (const Corner y = g->link[k]) {
                EXPECT_EQ(copy->Link(y), g->At(k));
            }
        }
    }
    EXPECT_EQ(copy->Verts()->index, t.Verts()->index);
}

// Records what an insertion reports to the history.
class InsertionLog : public testing::StubHistory {
  public:
    void RecordInsertion(const Corner& at,
                         const DynArray<std::int32_t>& counts) override {
        start = at;
        // Copied, because the array belongs to the caller and is read only after the insertion has
        // returned.
        flips.assign(counts.begin(), counts.end());
    }
    Corner start;
    std::vector<std::int32_t> flips;
};

// Flips the edge at a corner once when the far side does not touch the
// corner's vertex yet.
bool FlipOnce(DuTriang& t, Corner x, void* context) {
    // The context is the number of flips still allowed. Corner x must have a neighbour, since its
    // link is followed unchecked and face number 0 has no record.
    int& left = *static_cast<int*>(context);
    DuFace* far = t.Face(t.Link(x));
    for (const DuVert* v : far->vert) {
        if (v == t.Vert(x)) return false;
    }
    // Reached only for a flip that is possible, so refused corners do not use up the allowance.
    // From 1 the first call says yes and later ones no.
    return left-- > 0;
}

TEST(DuTriangTest, InsertedVertexSplitsTheFaceAndFlipsRoundIt) {
    for (int allowed : {0, 1}) {
        DuTriang t(0, 0, 1000);
        // A square cut along its diagonal 1-2.
        const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
        InsertionLog log;
        t.SetHistory(&log, false);
        int left = allowed;
        t.SetFlipTest(FlipOnce, &left);
        // The corner table is kept only while its count is not 0; five entries cover indices 0 to
        // 3 and the new vertex 4.
        t.VertexCorners().Resize(5);
        DuVert* v = t.InsertVertex(faces[0], 4);
        EXPECT_EQ(v->index, 4);
        EXPECT_EQ(t.FaceCount(), 4);
        testing::ExpectConsistentLinks(t);
        // The record is corner 0 of the list head, at the new vertex.
        EXPECT_EQ(log.start, t.Faces()->At(0));
        EXPECT_EQ(t.Vert(log.start), v);
        std::int32_t total = 0;
        for (std::int32_t n : log.flips) total += n;
        EXPECT_EQ(total, allowed);
        // With the flip every face of the square meets the new vertex.
        int round = 0;
        for (DuFace* f = t.Faces(); f; f = f->next) {
            for (const DuVert* w : f->vert) round += w == v;
        }
        // The split puts the vertex into three faces and leaves {2, 1, 3} without it. One flip
        // across edge 1-2 brings it into that face too, while the face count stays 4.
        EXPECT_EQ(round, 3 + allowed);
        EXPECT_EQ(t.Vert(t.VertexCorners()[4]), v);
        // The log is not owned and is destroyed before the triangulation, so it is detached first.
        t.SetHistory(nullptr, false);
    }
}

TEST(CornerTableTest, SingleFaceHasOneBorderLoopAndClosesOntoItself) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 3, {{0, 1, 2}});
    DynArray<DynArray<Corner>> loops;
    EXPECT_EQ(GetBorderLoops(t, loops), 3);
    ASSERT_EQ(loops.Count(), 1);
    EXPECT_EQ(loops[0].Count(), 3);
    Close(t);
    DuFace* f = faces[0];
    // Border links of a closed fan point at a corner of the same vertex's cycle, not at a partner.
    // Around corner 0 the walk starts at corner 2, follows link[1] and is back at corner 2 after
    // one step. None of these links leads back, which tells them from real edges.
    EXPECT_EQ(f->link[0], f->At(1));
    EXPECT_EQ(f->link[1], f->At(2));
    EXPECT_EQ(f->link[2], f->At(0));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(WalkLength(t, f->At(k)), 1);
}

TEST(CornerTableTest, TwoFacesCloseEveryVertexAndKeepTheSharedEdge) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    // Shared edge 1-2 is opposite corner 0 of the first face.
    ASSERT_TRUE(t.LeadsBack(faces[0]->At(0)));
    FanIter it;
    int visited = 0;
    for (it.Init(t, faces[0]->At(1), true); !it.Done(); it.Next(t)) ++visited;
    // Vertex 1 lies on both faces, but edges 0-1 and 1-3 have no neighbour, so its fan is open.
    EXPECT_EQ(visited, 2);
    EXPECT_FALSE(it.IsClosed());
    Close(t);
    EXPECT_TRUE(t.LeadsBack(faces[0]->At(0)));
    for (DuFace* f : faces) {
        for (int k = 0; k < 3; ++k) {
            const int n = WalkLength(t, f->At(k));
            const std::int32_t v = f->vert[k]->index;
            EXPECT_EQ(n, v == 1 || v == 2 ? 2 : 1) << "vertex " << v;
        }
    }
}

TEST(CornerTableTest, BowTieWalkVisitsBothFans) {
    DuTriang t(0, 0, 1000);
    // Two triangles that share only vertex 0.
    const auto faces = BuildTriang(t, 5, {{0, 1, 2}, {0, 3, 4}});
    Close(t);
    // Closing joins the two separate fans of vertex 0 into one cycle, so a walk from either face
    // counts both.
    EXPECT_EQ(WalkLength(t, faces[0]->At(0)), 2);
    EXPECT_EQ(WalkLength(t, faces[1]->At(0)), 2);
}

TEST(CornerTableTest, ClosedFanOfAnInnerVertexIsOneCycle) {
    DuTriang t(0, 0, 1000);
    // A square of four triangles around centre 4.
    const auto faces = BuildTriang(t, 5, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
    FanIter it;
    it.Init(t, faces[0]->At(2), true);
    // Closed even before Close runs, since all four edges at the centre have real neighbours.
    EXPECT_TRUE(it.IsClosed());
    int n = 0;
    for (; !it.Done(); it.Next(t)) ++n;
    EXPECT_EQ(n, 4);
    Close(t);
    EXPECT_EQ(WalkLength(t, faces[0]->At(2)), 4);
    DynArray<DynArray<Corner>> loops;
    // The fans are closed by now, so border links are no longer null and the loop has to be found
    // without relying on that.
    EXPECT_EQ(GetBorderLoops(t, loops), 4);
    ASSERT_EQ(loops.Count(), 1);
    // Consecutive loop corners meet at a vertex, in the faces' direction.
    const auto& loop = loops[0];
    for (std::int32_t i = 0; i < loop.Count(); ++i) {
        const Corner q = loop[i], q2 = loop[(i + 1) % loop.Count()];
        // The border edge opposite q runs from q.Next() to q.Prev(); for example 0 to 1 in the
        // first face is followed by 1 to 2 in the second.
        EXPECT_EQ(t.Vert(q.Prev()), t.Vert(q2.Next()));
    }
}

TEST(CornerTableTest, DropBadLinksCutsFacesRunningTheSameWay) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {1, 2, 3}}, true);
    // Both faces run along the shared edge from 1 to 2. Their links do lead back to each other, so
    // that check alone does not reveal the clash in direction.
    ASSERT_TRUE(t.LeadsBack(faces[0]->At(0)));
    DropBadLinks(t);
    for (DuFace* f : faces) {
        for (int k = 0; k < 3; ++k) EXPECT_FALSE(f->link[k]);
    }
}

TEST(CornerTableTest, DetachedFaceLeavesTheVertexCycles) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 5, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
    Close(t);
    t.DetachFace(faces[1]);
    // The centre's cycle drops from four faces to three and stays closed across the gap.
    EXPECT_EQ(WalkLength(t, faces[0]->At(2)), 3);
    EXPECT_EQ(WalkLength(t, faces[0]->At(1)), 1);  // vertex 1 keeps face 0 only
}

TEST(HashTableTest, SixtyThirdEntryRehashesTo127Buckets) {
    EdgeHashTable table(0);
    EXPECT_EQ(table.Buckets(), 31u);
    // 62 entries are two for each of the 31 buckets, the most held before growing. The corners are
    // never 0, so a null result from Find can only mean a missing key.
    for (std::uint32_t i = 0; i < 62; ++i) table.Insert(i, i + 1, Corner(4 * (i + 1)));
    EXPECT_EQ(table.Buckets(), 31u);
    table.Insert(100, 101, Corner(8));
    EXPECT_EQ(table.Buckets(), 127u);
    for (std::uint32_t i = 0; i < 62; ++i) {
        EXPECT_EQ(table.Find(i, i + 1), Corner(4 * (i + 1)));
    }
    // The key is ordered: (0, 1) is in the table, but (1, 0) is a different edge.
    EXPECT_FALSE(table.Find(1, 0));
    EXPECT_TRUE(table.Remove(100, 101));
    EXPECT_EQ(table.Count(), 62);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Find(3, 4));
}

TEST(HashTableTest, IntTableTakesNegativeKeys) {
    IntHashTable table(10);
    // The keys run from -500 to 499, so bucket selection must cope with negative numbers and
    // growth must keep them findable.
    for (std::int32_t k = -500; k < 500; ++k) table.Insert(k, 2 * k);
    std::int32_t value = 0;
    ASSERT_TRUE(table.Find(-499, &value));
    EXPECT_EQ(value, -998);
    EXPECT_TRUE(table.Remove(-1));
    EXPECT_FALSE(table.Find(-1, &value));
    EXPECT_EQ(table.Count(), 999);
    EXPECT_GE(table.Buckets(), 509u);
}

}  // namespace
}  // namespace zeb
