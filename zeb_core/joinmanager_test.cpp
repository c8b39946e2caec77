#include "zeb_core/joinmanager.h"

#include <gtest/gtest.h>

#include <memory>

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/meshtest.h"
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
        mat->Attach(t);
        mesh.SetCreaseMat(mat);
        t->BuildPools();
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
                SetSlot(f, mat->txtCoordSlot, std::uint32_t(mat->txtCoords.Count()), k);
                mat->txtCoords.Append(FPoint{p.x / 2, p.y / 2});
            }
        }
    }
    // The border corner of face 0 whose edge runs from vertex 0 to 1.
    Corner BottomEdge() const {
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
        const Corner g0 = manager.SplitEdge(q, FVector{0.5f, 0, 0}, 0);
        DuFace* g = m.t->Face(g0);
        EXPECT_EQ(GetSlot(g, m.mat->materialSlot), material);
        // The new vertex sits at G's corner 2 and F's corner next(q).
        if (material == 0) {
            ASSERT_EQ(m.mat->txtCoords.Count(), coords + 1);
            EXPECT_FLOAT_EQ(m.CoordAt(g, 2).x, 0.25f);
            EXPECT_FLOAT_EQ(m.CoordAt(g, 2).y, 0.0f);
            EXPECT_EQ(GetSlot(f, m.mat->txtCoordSlot, q.Next().K()),
                      std::uint32_t(coords));
        } else {
            EXPECT_EQ(m.mat->txtCoords.Count(), coords);
        }
        EXPECT_EQ(GetSlot(g, m.mat->txtCoordSlot, 1), before[q.Next().K()]);
        // Collapsing the new vertex gives F its old coordinate back.
        manager.CollapseBorderVertex(q, g0, DuVert::kNotPresent, DuFace::kNotPresent);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(GetSlot(f, m.mat->txtCoordSlot, k), before[k]);
        EXPECT_EQ(f->vert[q.Next().K()]->index, 0);
        EXPECT_TRUE(g->flags & DuFace::kNotPresent);
    }
}

}  // namespace
}  // namespace zeb
