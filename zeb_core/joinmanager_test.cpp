/*
 * Runs join managers over two small hand-built meshes and checks what happens to the texture data
 * when the topology changes. CreaseSquare and MtxtFan each build the mesh, its texture data and
 * its faces in the constructor; a test then edits the mesh through a manager and compares slots,
 * coordinates and links with the values the fixture set. The crease tests cover the choice of
 * manager and a border split undone by a collapse. The multi-texture tests cover refused meshes,
 * the same round trip, and a vertex merge followed by the clean-up. Init has to succeed on a
 * multi-texture manager before a test edits the mesh.
 */
#include "zeb_core/joinmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/multitxt.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtinfo.h"

namespace zeb {
namespace {

// Two faces over a square, with a crease material of two materials (the
// first textured) and one crease coordinate per corner.
struct CreaseSquare {
    DuTrans mesh;
    DuTriang* t = nullptr;
    DuCreaseMat* mat = nullptr;
    std::vector<DuFace*> faces;

    CreaseSquare() {
        t = new DuTriang(-1, -1, 64);
        mesh.SetTriang(t);
        mat = new DuCreaseMat();
        mat->EnableCreaseTxtCoords();
        // Both fixtures attach their texture data before BuildPools and build faces only
        // afterwards; keep that order when extending them.
        mat->Attach(t);
        mesh.SetCreaseMat(mat);
        t->BuildPools();
        // The faces run along their common edge 1-2 in opposite directions, so they are
        // consistently oriented and the other four edges are border.
        faces = testing::BuildTriang(*t, 4, {{0, 1, 2}, {2, 1, 3}});
        for (const FVector& p :
             {FVector{0, 0, 0}, FVector{2, 0, 0}, FVector{0, 2, 0}, FVector{2, 2, 0}}) {
            mesh.coords.Append(p);
        }
        mat->AddMaterial().SetTxtInfo(new TxtInfo("wood"));
        mat->AddMaterial();
        for (DuFace* f : faces) {
            for (int k = 0; k < 3; ++k) {
                const FVector& p = mesh.coords[f->vert[k]->index];
                // The slot takes the count before the append, which is the index of the entry
                // added next. Corners share no entries: the six corners get 0 to 5, so a changed
                // slot can be traced to one corner. Dividing by 2 maps vertex 3 at (2, 2) to (1,
                // 1).
                SetSlot(f, mat->txtCoordSlot, std::uint32_t(mat->txtCoords.Count()), k);
                mat->txtCoords.Append(FPoint{p.x / 2, p.y / 2});
            }
        }
    }
    // The border corner of face 0 whose edge runs from vertex 0 to 1.
    Corner BottomEdge() const {
        // Corner k stands for the edge opposite to it, from vertex k+1 to vertex k+2 modulo 3. The
        // test is directed, so an edge from 1 to 0 would not match, and without a match the empty
        // corner fails the caller's ASSERT_TRUE.
        for (int k = 0; k < 3; ++k) {
            if (faces[0]->vert[(k + 1) % 3]->index == 0 &&
                faces[0]->vert[(k + 2) % 3]->index == 1)
                return faces[0]->At(k);
        }
        return Corner();
    }
    FPoint CoordAt(DuFace* f, int k) const {
        return mat->txtCoords[std::int32_t(GetSlot(f, mat->txtCoordSlot, k))];
    }
};

TEST(CreaseJoinManagerTest, ChosenForMeshesWithCreaseMaterials) {
    CreaseSquare m;
    auto manager = MakeJoinManager(m.mesh, 0);
    EXPECT_NE(dynamic_cast<CreaseJoinManager*>(manager.get()), nullptr);
    DuTrans plain;
    plain.SetTriang(new DuTriang(0, 0, 64));
    auto other = MakeJoinManager(plain, 0);
    EXPECT_EQ(dynamic_cast<CreaseJoinManager*>(other.get()), nullptr);
}

TEST(CreaseJoinManagerTest, SplitInterpolatesTheCreaseCoordinateAndCollapseRestoresIt) {
    // Material 0 is textured and must gain a coordinate; material 1 is not, and the coordinate
    // array must keep its length.
    for (std::uint32_t material : {0u, 1u}) {
        SCOPED_TRACE(material);
        CreaseSquare m;
        DuFace* f = m.faces[0];
        SetSlot(f, m.mat->materialSlot, material);
        const Corner q = m.BottomEdge();
        ASSERT_TRUE(q);
        std::uint32_t before[3];
        for (int k = 0; k < 3; ++k) before[k] = GetSlot(f, m.mat->txtCoordSlot, k);
        const std::int32_t coords = m.mat->txtCoords.Count();
        CreaseJoinManager manager(m.mesh, 0);
        // The edge is 2 long, so x = 0.5 lies a quarter of the way along; between the coordinates
        // 0 and 1 that gives the 0.25 expected below.
        const Corner g0 = manager.SplitEdge(q, FVector{0.5f, 0, 0}, 0);
        DuFace* g = m.t->Face(g0);
        EXPECT_EQ(GetSlot(g, m.mat->materialSlot), material);
        // The new vertex sits at G's corner 2 and F's corner next(q).
        if (material == 0) {
            ASSERT_EQ(m.mat->txtCoords.Count(), coords + 1);
            EXPECT_FLOAT_EQ(m.CoordAt(g, 2).x, 0.25f);
            EXPECT_FLOAT_EQ(m.CoordAt(g, 2).y, 0.0f);
            // F's corner and G's corner share the one added entry, whose index is the old count.
            EXPECT_EQ(GetSlot(f, m.mat->txtCoordSlot, q.Next().K()),
                      std::uint32_t(coords));
        } else {
            EXPECT_EQ(m.mat->txtCoords.Count(), coords);
        }
        // G takes over the end of the edge at vertex 0, and with it the slot F's corner had before
        // the split.
        EXPECT_EQ(GetSlot(g, m.mat->txtCoordSlot, 1), before[q.Next().K()]);
        // Collapsing the new vertex gives F its old coordinate back.
        manager.CollapseBorderVertex(q, g0, DuVert::kNotPresent, DuFace::kNotPresent);
        // Slots are compared by index, not by value, so a copy of the old coordinate under a new
        // index would fail.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(GetSlot(f, m.mat->txtCoordSlot, k), before[k]);
        EXPECT_EQ(f->vert[q.Next().K()]->index, 0);
        EXPECT_TRUE(g->flags & DuFace::kNotPresent);
    }
}

// A fan round vertex 0 of three faces (0, 1, 2), (0, 2, 3), (5, 3, 4), the
// last over a second vertex 5 where 0 lies; texture 0 on the first face,
// texture 1 on the others. Vertex 0 reads (0, 0) on its own texture and
// (0.5, 0.5) on the other; vertex 5 reads (0.9, 0.9).
struct MtxtFan {
    DuTrans mesh;
    DuTriang* t = nullptr;
    DuMultiTxt* mt = nullptr;
    std::vector<DuFace*> faces;

    MtxtFan() {
        t = new DuTriang(-1, -1, 64);
        mesh.SetTriang(t);
        mt = new DuMultiTxt(t);
        mt->Attach(t);
        mesh.SetMultiTxt(mt);
        t->BuildPools();
        mt->AddTxtInfo(Ref<TxtInfo>(new TxtInfo("a")));
        mt->AddTxtInfo(Ref<TxtInfo>(new TxtInfo("b")));
        faces = testing::BuildTriang(*t, 6, {{0, 1, 2}, {0, 2, 3}, {5, 3, 4}});
        for (const FVector& p : {FVector{0, 0, 0}, FVector{1, 0, 0}, FVector{1, 1, 0},
                                 FVector{0, 1, 0}, FVector{-1, 1, 0}, FVector{0, 0, 0}}) {
            // Vertex i owns entry i in all three arrays, so they are filled together, in index
            // order.
            mesh.coords.Append(p);
            mt->primary.Append(FPoint{p.x / 4, p.y / 4});
            mt->secondary.Append(FPoint{p.x / 4, p.y / 4});
        }
        mt->primary[0] = FPoint{0.5f, 0.5f};
        mt->secondary[0] = FPoint{0, 0};
        // Both arrays hold the same value, so vertex 5 reads (0.9, 0.9) whatever texture its face
        // has.
        mt->primary[5] = mt->secondary[5] = FPoint{0.9f, 0.9f};
        mt->SetFaceTexId(faces[0], 0);
        mt->SetFaceTexId(faces[1], 1);
        mt->SetFaceTexId(faces[2], 1);
        for (DuVert* v = t->Verts(); v; v = v->next)
            mt->SetVertTexId(v, v->index == 0 ? 0 : 1);
    }
    DuVert* Vert(std::int32_t index) const {
        for (DuVert* v = t->Verts(); v; v = v->next) {
            if (v->index == index) return v;
        }
        return nullptr;
    }
    // What a corner reads from the per-vertex coordinates.
    FPoint Reads(DuFace* f, int k) const {
        DuVert* v = f->vert[k];
        const bool own = mt->FaceTexId(f) == mt->VertTexId(v);
        return (own ? mt->secondary : mt->primary)[v->index];
    }
};

TEST(MtxtJoinManagerTest, InitRefusesMeshesItCannotServe) {
    testing::LogCapture log;
    DuTrans plain;
    plain.SetTriang(new DuTriang(0, 0, 64));
    MtxtJoinManager none(plain, 0);
    EXPECT_FALSE(none.Init());
    MtxtFan m;
    // A single entry in the mesh's own coordinate array is enough for Init to refuse the otherwise
    // valid fan.
    m.mesh.txtCoords.Append(FPoint{});
    MtxtJoinManager single(m.mesh, 0);
    EXPECT_FALSE(single.Init());
    const auto lines = log.Trimmed();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MtxtJoinManager::Init: Not a MultiTxt object");
    EXPECT_EQ(lines[1],
              "MtxtJoinManager::Init: MultiTxt object having Single Texture Coordinates");
    // The choice of manager goes by the multi-texture data alone: the fan that Init just refused
    // still gets this type.
    EXPECT_NE(dynamic_cast<MtxtJoinManager*>(MakeJoinManager(m.mesh, 0).get()), nullptr);
}

TEST(MtxtJoinManagerTest, CornersKeepTheirCoordinatesThroughSplitAndCollapse) {
    MtxtFan m;
    MtxtJoinManager manager(m.mesh, 0);
    ASSERT_TRUE(manager.Init());
    DuFace* f = m.faces[0];
    // Right after Init the kept corner coordinates must equal what the per-vertex arrays give.
    for (int k = 0; k < 3; ++k) {
        const FPoint read = m.Reads(f, k), kept = manager.CornerCoord(f, k);
        EXPECT_FLOAT_EQ(read.x, kept.x);
        EXPECT_FLOAT_EQ(read.y, kept.y);
    }
    // The border edge 0 -> 1 of the first face, split at its middle.
    Corner q;
    for (int k = 0; k < 3; ++k) {
        if (f->vert[(k + 1) % 3]->index == 0 && f->vert[(k + 2) % 3]->index == 1)
            q = f->At(k);
    }
    ASSERT_TRUE(q);
    const FPoint start = manager.CornerCoord(f, q.Next().K());
    const Corner g0 = manager.SplitEdge(q, FVector{0.5f, 0, 0}, 0);
    DuFace* g = m.t->Face(g0);
    // Half way between (0, 0) and (0.25, 0).
    EXPECT_FLOAT_EQ(manager.CornerCoord(g, 2).x, 0.125f);
    EXPECT_FLOAT_EQ(manager.CornerCoord(f, q.Next().K()).x, 0.125f);
    manager.CollapseBorderVertex(q, g0, DuVert::kNotPresent, DuFace::kNotPresent);
    EXPECT_FLOAT_EQ(manager.CornerCoord(f, q.Next().K()).x, start.x);
    EXPECT_FLOAT_EQ(manager.CornerCoord(f, q.Next().K()).y, start.y);
}

TEST(MtxtJoinManagerTest, CleanupSplitsAThirdCoordinateOffAndCutsTheSeams) {
    testing::LogCapture log;
    MtxtFan m;
    MtxtJoinManager manager(m.mesh, 0);
    ASSERT_TRUE(manager.Init());
    DynArray<DuVert*> map(6, nullptr);
    // Null entries leave their vertices alone; only 5 is merged into 0. Vertex 0 then has corners
    // wanting (0, 0) on texture 0 and both (0.5, 0.5) and (0.9, 0.9) on texture 1. It can hold one
    // coordinate for its own texture and one for others, so one corner needs a new vertex.
    map[5] = m.Vert(0);
    manager.ApplyMergeMap(map);
    manager.Cleanup();
    bool added = false;
    for (const std::string& line : log.Trimmed()) {
        added |= line == "ApplyMergeMap: added 1 vertices (more than 2 textures)";
    }
    EXPECT_TRUE(added);
    // Every corner reads from its vertex the coordinate it kept, and no
    // link joins corners that disagree.
    for (DuFace* f = m.t->Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const FPoint read = m.Reads(f, k), kept = manager.CornerCoord(f, k);
            EXPECT_NEAR(read.x, kept.x, 1e-6f);
            EXPECT_NEAR(read.y, kept.y, 1e-6f);
        }
    }
    // The first face's edge 0-2 lies on the seam between the textures.
    DuFace* first = m.faces[0];
    for (int k = 0; k < 3; ++k) {
        const std::int32_t a = first->vert[(k + 1) % 3]->index;
        const std::int32_t b = first->vert[(k + 2) % 3]->index;
        // The edge counts in either direction. At vertex 0 the first face reads (0, 0) and its
        // neighbour (0.5, 0.5), so the link between them has to go.
        if ((a == 2 && b == 0) || (a == 0 && b == 2)) {
            EXPECT_FALSE(m.t->Link(first->At(k)));
        }
    }
    // The vertex split off must have been added to both coordinate arrays as well as to the
    // positions.
    EXPECT_EQ(m.mt->primary.Count(), m.mesh.coords.Count());
    EXPECT_EQ(m.mt->secondary.Count(), m.mesh.coords.Count());
}

}  // namespace
}  // namespace zeb
