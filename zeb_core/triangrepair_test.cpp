// Triangulation from triples and its repair: duplicate and bad triples,
// bow ties, an edge used three times, degenerate faces, border re-pairing
// and the closed corner table.
#include "zeb_core/triangrepair.h"

#include "zeb_core/cornertable.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

using testing::LogCapture;

DynArray<std::int32_t> Triples(std::initializer_list<std::int32_t> values) {
    DynArray<std::int32_t> out;
    for (std::int32_t v : values) out.Append(v);
    return out;
}

TEST(ToTriangTest, DuplicateTripleIsFlippedAndGluedOnAllEdges) {
    LogCapture log;
    DynArray<std::int32_t> remap;
    std::unique_ptr<DuTriang> t(ToTriang(Triples({0, 1, 2, 0, 1, 2}), 3, remap, nullptr));
    EXPECT_EQ(log.Trimmed(),
              std::vector<std::string>{"FixOrientation: 1 rotations, 0 disconnects."});
    ASSERT_EQ(t->FaceCount(), 2);
    for (DuFace* f = t->Faces(); f; f = f->next) {
        for (const Corner y : f->link) EXPECT_TRUE(y);
    }
    testing::ExpectConsistentLinks(*t);
    log.Reset();
    std::unique_ptr<DuTriang> u(ToTriang(Triples({0, 1, 2, 0, 2, 1}), 3, remap, nullptr));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(remap.IsEmpty());
}

TEST(ToTriangTest, BadTriplesAreLoggedAndKeepTheirNumbers) {
    LogCapture log;
    DynArray<std::int32_t> remap;
    std::unique_ptr<DuTriang> t(
        ToTriang(Triples({0, 0, 1, 0, 1, 5, 0, 1, 2, -1, 1, 2}), 5, remap, nullptr));
    EXPECT_EQ(log.Trimmed(),
              (std::vector<std::string>{"ToTriang: Bad Triple #0 (v_span=5): 0 0 1",
                                        "ToTriang: Bad Triple #1 (v_span=5): 0 1 5",
                                        "ToTriang: Bad Triple #3 (v_span=5): -1 1 2"}));
    ASSERT_EQ(t->FaceCount(), 1);
    EXPECT_EQ(t->Faces()->index, 2);
    EXPECT_EQ(t->VertCount(), 3);
}

TEST(ToTriangTest, BowTieGetsANewVertex) {
    LogCapture log;
    DynArray<std::int32_t> remap;
    std::unique_ptr<DuTriang> t(ToTriang(Triples({0, 1, 2, 0, 3, 4}), 5, remap, nullptr));
    ASSERT_EQ(remap.Count(), 1);
    EXPECT_EQ(remap[0], 0);
    // The list head is the second triple; it takes vertex 5.
    EXPECT_EQ(t->Faces()->index, 1);
    EXPECT_EQ(t->Faces()->vert[0]->index, 5);
    EXPECT_EQ(t->Faces()->next->vert[0]->index, 0);
    EXPECT_EQ(log.Trimmed(), std::vector<std::string>{"BreakBowTies: 1 vertex splits"});

    // Through the mesh, the per-vertex arrays follow.
    DuTrans mesh;
    for (int i = 0; i < 5; ++i) mesh.coords.Append(FVector{float(i), 0, 0});
    mesh.Triangulate(Triples({0, 1, 2, 0, 3, 4}), new DuTriang(0, 0, 1000));
    ASSERT_EQ(mesh.coords.Count(), 6);
    EXPECT_EQ(mesh.coords[5].x, 0.0f);
    EXPECT_TRUE(mesh.HasOpenFans());
}

TEST(ToTriangTest, ThirdUseOfAnEdgeStaysABorder) {
    DynArray<std::int32_t> remap;
    std::unique_ptr<DuTriang> t(
        ToTriang(Triples({0, 1, 2, 1, 0, 3, 0, 1, 4}), 5, remap, nullptr));
    int borders = 0;
    for (DuFace* f = t->Faces(); f; f = f->next) {
        for (const Corner y : f->link) borders += !y;
    }
    // Nine edge uses: one pair on 0-1, six other border edges and the
    // third use of 0-1.
    EXPECT_EQ(borders, 7);
    testing::ExpectConsistentLinks(*t);
}

TEST(FixTriangTest, DegenerateFacesGoAndBordersJoin) {
    DynArray<std::int32_t> remap;
    std::unique_ptr<DuTriang> t(ToTriang(Triples({0, 1, 2, 2, 1, 3}), 4, remap, nullptr));
    // Cut the shared edge, then make a face degenerate.
    for (DuFace* f = t->Faces(); f; f = f->next) {
        for (Corner& y : f->link) y = Corner();
    }
    DuFace* extra = t->AddFace(0, 2);
    extra->vert[0] = extra->vert[1] = t->Faces()->next->vert[0];
    extra->vert[2] = t->Faces()->next->vert[1];
    LogCapture log;
    FixTriang(t.get(), 4, remap, true);
    EXPECT_EQ(log.Trimmed(),
              (std::vector<std::string>{"RemoveDegenerateFaces: removed triangles: 1",
                                        "FixTriang: edges identified 1"}));
    EXPECT_EQ(t->FaceCount(), 2);
    EXPECT_EQ(t->VertCount(), 4);
    testing::ExpectConsistentLinks(*t);
}

TEST(ConnectivityTest, EverySlotIsSetAfterwards) {
    DynArray<std::int32_t> remap;
    // A fan of three faces with one degenerate face among them.
    std::unique_ptr<DuTriang> t(
        ToTriang(Triples({0, 1, 2, 0, 2, 3, 0, 3, 4}), 5, remap, nullptr));
    DuFace* bad = t->AddFace(0, 3);
    bad->vert[0] = bad->vert[1] = bad->vert[2] = t->Faces()->vert[0];
    MakeTriangConnectivity(*t, -1);
    EXPECT_TRUE(t->IsConnected());
    EXPECT_EQ(t->FaceCount(), 3);
    for (DuFace* f = t->Faces(); f; f = f->next) {
        for (const Corner y : f->link) EXPECT_TRUE(y);
    }
    // Each vertex record's faces form one cycle.
    for (DuFace* f = t->Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            FanIter it;
            int n = 0;
            for (it.Init(*t, f->At(k), false); !it.Done() && n < 10; it.Next(*t)) ++n;
            EXPECT_LT(n, 10);
        }
    }
    // Closed from the start: bow ties stay.
    std::unique_ptr<DuTriang> c(ToTriangClosed(Triples({0, 1, 2, 0, 3, 4}), nullptr, 5));
    EXPECT_TRUE(c->IsConnected());
    EXPECT_EQ(c->VertCount(), 5);
}

}  // namespace
}  // namespace zeb
