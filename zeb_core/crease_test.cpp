// Crease attributes: slot reservation and its late cases, crease normals
// on a cube and a folded pair of triangles, smoothing groups, merging
// materials.
#include "zeb_core/crease.h"

#include "zeb_core/meshtest.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace zeb {
namespace {

// A triangulation with deferred pools, the two attributes attached, and
// the pools built.
struct Attributed {
    // EnableSmoothID has to precede Attach, and both Attach calls have to precede BuildPools,
    // since they reserve bytes in the face record.
    explicit Attributed(bool smooth = false) {
        if (smooth) norm.EnableSmoothID();
        mat.Attach(&t);
        norm.Attach(&t);
        t.BuildPools();
    }
    // Declared first so that it is destroyed last: the destructors of |mat| and |norm| still ask
    // it for its history.
    DuTriang t{-1, -1, 1000};
    DuCreaseMat mat;
    DuCreaseNorm norm;
};

std::uint32_t NormalAt(DuCreaseNorm& n, DuFace* f, int k) {
    return GetSlot(f, n.normalSlot, k);
}

TEST(CreaseMatTest, AttachReservesMaterialThenCornerCoordinates) {
    DuTriang t(-1, -1, 1000);
    DuCreaseMat mat;
    mat.EnableCreaseTxtCoords();
    mat.Attach(&t);
    // The material index takes the first 4 extra bytes and the coordinates the next 12, 4 for each
    // corner, hence 16 in total.
    EXPECT_EQ(mat.materialSlot, DuTriang::kFaceBase);
    EXPECT_EQ(mat.txtCoordSlot, DuTriang::kFaceBase + 4);
    EXPECT_EQ(t.FaceRecordSize(), DuTriang::kFaceBase + 16);

    DuTriang plain(-1, -1, 1000);
    DuCreaseMat only;
    only.Attach(&plain);
    EXPECT_EQ(only.txtCoordSlot, 0);
    EXPECT_EQ(plain.FaceRecordSize(), DuTriang::kFaceBase + 4);
}

TEST(CreaseMatTest, AttachAfterPoolsLogsAndKeepsNoSlots) {
    // These arguments build the pools at once, unlike the -1, -1 of the other tests.
    DuTriang t(0, 0, 1000);
    DuCreaseMat mat;
    mat.EnableCreaseTxtCoords();
    testing::LogCapture log;
    mat.Attach(&t);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(
        log.Lines()[0],
        "DuCreaseMat: too late to attach, triangulation has been already constructed\n");
    EXPECT_EQ(mat.creaseTxtCoords, 0);
    EXPECT_EQ(mat.materialSlot, 0);
    EXPECT_EQ(mat.txtCoordSlot, 0);
}

TEST(CreaseNormTest, SmoothIdsReserveAfterNormalsAndTurnOffAngleRule) {
    DuTriang t(-1, -1, 1000);
    DuCreaseNorm norm;
    norm.EnableSmoothID();
    EXPECT_EQ(norm.creaseByAngle, 0);
    norm.Attach(&t);
    EXPECT_EQ(norm.normalSlot, DuTriang::kFaceBase);
    EXPECT_EQ(norm.smoothSlot, DuTriang::kFaceBase + 12);

    DuCreaseNorm late;
    // Attached without smoothing ids, so no slot was reserved; EnableSmoothID has to refuse and
    // leave the angle rule on.
    late.Attach(&t);
    testing::LogCapture log;
    late.EnableSmoothID();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0],
              "It's too late to enable smoothID, triangulation has been constructed\n");
    EXPECT_EQ(late.smoothIds, 0);
    EXPECT_EQ(late.creaseByAngle, 1);
}

class CubeNormalsTest : public ::testing::TestWithParam<bool> {};

// Open links, and closed fans.
TEST_P(CubeNormalsTest, OneNormalPerSide) {
    Attributed a;
    const auto faces = testing::BuildTriang(a.t, 8, testing::kCubeFaces);
    if (GetParam()) {
        // CloseVertexFans leaves marking the triangulation connected to its caller. ComputeNormals
        // then starts its walks without rewinding, so the two parameter values cover both ways of
        // starting FanIter.
        CloseVertexFans(a.t);
        a.t.SetNoConnectivity(false);
    }
    DynArray<FVector> coords;
    for (int i = 0; i < 8; ++i) coords.Append(testing::CubeCorner(i));
    // Taken after the fans are closed, so the final comparison shows only what ComputeNormals did
    // to the flags.
    std::vector<std::uint32_t> before;
    for (DuFace* f : faces) before.push_back(f->flags);
    a.norm.ComputeNormals(coords);
    // Each of the 8 vertices yields three groups, 24 in all, and equal normals merge across
    // vertices into one per side.
    ASSERT_EQ(a.norm.normals.Count(), 6);
    for (std::size_t f = 0; f < faces.size(); f += 2) {
        const std::uint32_t side = NormalAt(a.norm, faces[f], 0);
        for (std::size_t g = f; g < f + 2; ++g)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(NormalAt(a.norm, faces[g], k), side);
    }
    const FVector up = a.norm.normals[std::int32_t(NormalAt(a.norm, faces[2], 0))];
    EXPECT_NEAR(up.z, 1.0f, 1e-6f);
    // The crease marks are returned and cleared.
    for (std::size_t f = 0; f < faces.size(); ++f) EXPECT_EQ(faces[f]->flags, before[f]);
}

INSTANTIATE_TEST_SUITE_P(Links, CubeNormalsTest, ::testing::Bool());

// Triangles (1,0,2) in the plane z = 0 and (0,1,3) folded up by |degrees|
// about their shared edge 0-1.
struct Fold {
    // The first face has normal (0, 0, 1) and the second (0, -sin r, cos r). Their dot product is
    // cos r, so |degrees| is exactly the angle tested against creaseAngle.
    Fold(float degrees, bool smooth, std::uint32_t groupA, std::uint32_t groupB)
        : a(smooth) {
        faces = testing::BuildTriang(a.t, 4, {{1, 0, 2}, {0, 1, 3}});
        const float r = degrees * 3.14159265f / 180;
        coords.Append(FVector{0, 0, 0});
        coords.Append(FVector{1, 0, 0});
        coords.Append(FVector{0.5f, -1, 0});
        coords.Append(FVector{0.5f, std::cos(r), std::sin(r)});
        // The groups have to be stored before ComputeNormals reads them, and only with |smooth| is
        // there a slot to hold them.
        if (smooth) {
            SetSlot(faces[0], a.norm.smoothSlot, groupA);
            SetSlot(faces[1], a.norm.smoothSlot, groupB);
        }
        a.norm.ComputeNormals(coords);
    }
    // The normal indices at vertex 0 in both faces.
    std::uint32_t AtZero(int face) {
        DuFace* f = faces[std::size_t(face)];
        // Vertex 0 is corner 1 of the first face and corner 0 of the second.
        return NormalAt(a.norm, f, f->vert[0]->index == 0 ? 0 : 1);
    }
    Attributed a;
    std::vector<DuFace*> faces;
    DynArray<FVector> coords;
};

TEST(CreaseNormTest, RightAngleFoldIsACrease) {
    // cos 90 is 0, below the 0.5 of the default 60 degrees, so the shared edge is cut and each
    // face keeps one normal at all its corners.
    Fold fold(90, false, 0, 0);
    EXPECT_EQ(fold.a.norm.normals.Count(), 2);
    for (int f = 0; f < 2; ++f) {
        std::set<std::uint32_t> seen;
        for (int k = 0; k < 3; ++k)
            seen.insert(NormalAt(fold.a.norm, fold.faces[std::size_t(f)], k));
        EXPECT_EQ(seen.size(), 1u) << f;
    }
    EXPECT_NE(fold.AtZero(0), fold.AtZero(1));
}

TEST(CreaseNormTest, ShallowFoldSharesTheAveragedNormal) {
    // cos 30 is about 0.87, above 0.5, so the corners at vertex 0 form one group. Its average
    // leans 15 degrees, about (0, -0.26, 0.97). The outer vertices keep their face normals, too
    // far from it for the 2 degree merge angle.
    Fold fold(30, false, 0, 0);
    EXPECT_EQ(fold.AtZero(0), fold.AtZero(1));
    EXPECT_EQ(fold.a.norm.normals.Count(), 3);  // each outer vertex, the shared edge
    const FVector n = fold.a.norm.normals[std::int32_t(fold.AtZero(0))];
    const float half = 15 * 3.14159265f / 180;
    EXPECT_NEAR(n.x, 0, 1e-5f);
    EXPECT_NEAR(n.y, -std::sin(half), 2e-3f);
    EXPECT_NEAR(n.z, std::cos(half), 2e-3f);
}

struct GroupCase {
    float degrees;
    std::uint32_t groupA, groupB;
    bool joined;
};
class SmoothGroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(SmoothGroupTest, GroupsDecideAlone) {
    const GroupCase& c = GetParam();
    Fold fold(c.degrees, true, c.groupA, c.groupB);
    EXPECT_EQ(fold.AtZero(0) == fold.AtZero(1), c.joined);
}

// 0x1 & 0x2 is 0, a crease even at 30 degrees, where the angle rule would smooth; 0x3 & 0x2 is
// 0x2, smooth even at 90, where it would cut.
INSTANTIATE_TEST_SUITE_P(Cases, SmoothGroupTest,
                         ::testing::Values(GroupCase{30, 0x1, 0x2, false},
                                           GroupCase{90, 0x3, 0x2, true},
                                           GroupCase{90, 0x1, 0x1, true}));

TEST(CreaseMatTest, MergeMaterialsFoldsEqualOnesAndRemapsFaces) {
    Attributed a;
    const auto faces = testing::BuildTriang(a.t, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}});
    MatRecord red;
    red.colour[1] = 0xff0000;
    red.flags = MatRecord::kColour1;
    MatRecord blue = red;
    blue.colour[1] = 0xff;
    a.mat.AddMaterial().SetParams(red);
    a.mat.AddMaterial().SetParams(red);
    a.mat.AddMaterial().SetParams(blue);
    // The faces use red, red and blue. Merging turns 0, 1, 2 into 0, 0, 1, since blue moves down
    // into the freed place.
    for (std::uint32_t i = 0; i < 3; ++i) SetSlot(faces[i], a.mat.materialSlot, i);
    a.mat.BuildFaceLists(false);
    EXPECT_EQ(a.mat.materials[1].faces.Count(), 1);
    a.mat.MergeMaterials();
    ASSERT_EQ(a.mat.materials.Count(), 2);
    EXPECT_EQ(a.mat.materials[1].colour[1], 0xffu);
    EXPECT_EQ(GetSlot(faces[0], a.mat.materialSlot), 0u);
    EXPECT_EQ(GetSlot(faces[1], a.mat.materialSlot), 0u);
    EXPECT_EQ(GetSlot(faces[2], a.mat.materialSlot), 1u);
    EXPECT_EQ(a.mat.faceListsCurrent, 0);
    // Rebuilds without |force| because MergeMaterials cleared faceListsCurrent; material 0 now
    // lists faces 0 and 1.
    a.mat.BuildFaceLists(false);
    ASSERT_EQ(a.mat.materials[0].faces.Count(), 2);
    EXPECT_EQ(a.mat.materials[0].faces[0], faces[0]);  // in face-creation order
}

TEST(CreaseMatTest, EqualityOfMaterials) {
    DuMaterial plain1, plain2, t1, t2, t3;
    EXPECT_TRUE(DuMaterial::Equals(plain1, plain2));
    TxtInfo* wood = new TxtInfo("wood");
    TxtInfo* stone = new TxtInfo("stone");
    t1.SetTxtInfo(wood);
    t2.SetTxtInfo(wood);
    t3.SetTxtInfo(stone);
    // A new TxtInfo starts with no reference of its own, so t1 and t2 account for the whole count.
    EXPECT_EQ(wood->RefCount(), 2);
    EXPECT_TRUE(DuMaterial::Equals(t1, t2));
    EXPECT_FALSE(DuMaterial::Equals(t1, t3));
    EXPECT_FALSE(DuMaterial::Equals(t1, plain1));
    MatRecord r;
    r.flags = MatRecord::kValue;
    r.value = 3;
    plain2.SetParams(r);
    EXPECT_FALSE(DuMaterial::Equals(plain1, plain2));
    r.colour[0] = 7;  // not present, not compared
    plain1.SetParams(r);
    EXPECT_TRUE(DuMaterial::Equals(plain1, plain2));
}

}  // namespace
}  // namespace zeb
