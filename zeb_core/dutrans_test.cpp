// The editable mesh: a new mesh, forwarding without a history, fitting,
// properties, colours, transforms of normals, dropping the triangulation
// with its attributes, and crease coordinates turned into vertices.
#include "zeb_core/dutrans.h"

#include "zeb_core/meshtest.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace zeb {
namespace {

// The outward normal of each side (two faces each, in the order above).
const FVector kSides[6] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                           {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};

// A mesh owning a closed cube triangulation.
std::vector<DuFace*> MakeCube(DuTrans& mesh) {
    // Extra sizes of zero build both pools at once, with room for 1000 vertices and 2000 faces to
    // a block.
    auto* t = new DuTriang(0, 0, 1000);
    const auto faces = testing::BuildTriang(*t, 8, testing::kCubeFaces);
    CloseVertexFans(*t);
    t->SetNoConnectivity(false);
    mesh.SetTriang(t);
    for (int i = 0; i < 8; ++i) mesh.coords.Append(testing::CubeCorner(i));
    return faces;
}

// The box of a mesh without points is inside out: its minimum is the largest finite float and its
// maximum the lowest, compared bit by bit.
TEST(DuTransTest, NewMeshIsEmpty) {
    DuTrans mesh;
    EXPECT_EQ(mesh.flags, 0x101u);
    std::uint32_t bits;
    std::memcpy(&bits, &mesh.Box().min.x, 4);
    EXPECT_EQ(bits, 0x7f7fffffu);
    std::memcpy(&bits, &mesh.Box().max.z, 4);
    EXPECT_EQ(bits, 0xff7fffffu);
    CTransform xf;
    EXPECT_TRUE(mesh.GetXForm(xf).IsIdentity());
    std::int32_t a = 1, b = 1, c = 1;
    mesh.GetFaceRange(a, b, c);
    EXPECT_EQ(a + b + c, 0);
    EXPECT_EQ(mesh.GetLevel(), 0);
    EXPECT_STREQ(mesh.GetName(), "");
    mesh.UpdateBBox(false);
    EXPECT_EQ(mesh.flags & DuTrans::kBBoxValid, DuTrans::kBBoxValid);
    // This goes straight into the array and does not clear the box flag, so the next call, which
    // is not forced, keeps the inside-out box.
    mesh.coords.Append(FVector{1, 2, 3});
    mesh.UpdateBBox(false);  // still the cached box
    EXPECT_GT(mesh.Box().min.x, mesh.Box().max.x);
}

// The cube has 12 faces. With no history to hide or restore faces, asking for 4 still answers 12,
// and the strip and normal flags stay set because nothing changed.
TEST(DuTransTest, SettersWithoutHistoryChangeNothing) {
    DuTrans mesh;
    MakeCube(mesh);
    std::int32_t a, b, c;
    mesh.GetFaceRange(a, b, c);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(c, 12);
    mesh.flags |= DuTrans::kStripsValid | DuTrans::kNormalsValid;
    EXPECT_EQ(mesh.SetFaceCount(4), 12);
    EXPECT_EQ(mesh.flags & (DuTrans::kStripsValid | DuTrans::kNormalsValid),
              DuTrans::kStripsValid | DuTrans::kNormalsValid);
}

// The box is 4 long in x and 1 in y and z, so the scale is 1/4. In x, -2 becomes -0.5 and needs a
// shift of 0.5; in y and z the scaled size 0.25 is centred by 0.5 - 0.125 = 0.375. The corner (2,
// 1, 1) therefore ends at (1, 0.625, 0.625).
TEST(DuTransTest, FitToUnitCube) {
    DuTrans mesh;
    mesh.coords.Append(FVector{-2, 0, 0});
    mesh.coords.Append(FVector{2, 1, 1});
    DuTrans* list[] = {&mesh};
    FVector t;
    float k = 0;
    DuTrans::FitObjectsToUnitCube(list, 1, &t, &k);
    EXPECT_FLOAT_EQ(k, 0.25f);
    EXPECT_FLOAT_EQ(t.x, 0.5f);
    EXPECT_FLOAT_EQ(t.y, 0.375f);
    EXPECT_FLOAT_EQ(t.z, 0.375f);
    EXPECT_FLOAT_EQ(mesh.coords[1].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.coords[1].z, 0.625f);
    // The coordinates have moved, so the cached box must no longer count as valid.
    EXPECT_EQ(mesh.flags & DuTrans::kBBoxValid, 0u);

    // Already fitted: nothing moves and the scale is left alone.
    float untouched = -1;
    DuTrans::FitObjectsToUnitCube(list, 1, &t, &untouched);
    EXPECT_EQ(untouched, -1.0f);
    EXPECT_NEAR(t.x, 0, 1e-6f);
}

TEST(DuTransTest, Properties) {
    DuTrans mesh;
    EXPECT_EQ(mesh.GetProperty("a"), nullptr);
    mesh.SetProperty("a", "1");
    mesh.SetProperty("a", "2");
    EXPECT_STREQ(mesh.GetProperty("a"), "2");
    EXPECT_EQ(mesh.GetProperty("b"), nullptr);
    // Bytes above 0x7f are negative where char is signed, so this name checks that lookup copes
    // with them.
    mesh.SetProperty("\xe9t\xe9", "summer");
    EXPECT_STREQ(mesh.GetProperty("\xe9t\xe9"), "summer");
    mesh.RemoveProperty("a");
    EXPECT_EQ(mesh.GetProperty("a"), nullptr);
    mesh.RemoveProperty("a");
    EXPECT_STREQ(mesh.GetProperty("\xe9t\xe9"), "summer");
}

// With false the four bytes of each colour are stored in opposite order; with true they are kept
// as given.
TEST(DuTransTest, VertexColoursReverseTheirBytes) {
    DuTrans mesh;
    DynArray<std::uint32_t> colours;
    colours.Append(0x11223344u);
    colours.Append(0x80112233u);
    mesh.SetVertexColors(colours, false);
    EXPECT_EQ(mesh.vertColours[0], 0x44332211u);
    EXPECT_EQ(mesh.vertColours[1], 0x33221180u);
    mesh.SetVertexColors(colours, true);
    EXPECT_EQ(mesh.vertColours[1], 0x80112233u);
}

// The normal goes in with length 2 and must come out with length 1, turned like the point. The
// mesh's own transform stays the identity because the rotation is worked into the coordinates.
TEST(DuTransTest, ApplyXFormRotatesUnitNormalsAndKeepsTheTransform) {
    DuTrans mesh;
    mesh.coords.Append(FVector{1, 0, 0});
    DynArray<FVector> n;
    n.Append(FVector{2, 0, 0});
    mesh.SetNormals(n, false);
    CTransform xf;
    const float h = std::sqrt(0.5f);
    xf.rotation = Quaternion(0, 0, h, h);  // 90 degrees about z
    mesh.ApplyXForm(xf);
    FVector turned;
    xf.Apply(turned, FVector{1, 0, 0});
    // Either sense of turning is accepted here; the checks below only need the mesh to agree with
    // the transform itself.
    EXPECT_NEAR(std::fabs(turned.y), 1.0f, 1e-5f);
    EXPECT_NEAR(mesh.normals[0].x, turned.x, 1e-5f);
    EXPECT_NEAR(mesh.normals[0].y, turned.y, 1e-5f);
    EXPECT_TRUE(mesh.NormalsNormalized());
    EXPECT_NEAR(mesh.coords[0].y, turned.y, 1e-5f);
    CTransform own;
    EXPECT_TRUE(mesh.GetXForm(own).IsIdentity());
}

TEST(DuTransTest, MergeXFormLogsCreaseCoordsEvenWithIdentity) {
    DuTrans mesh;
    MakeCube(mesh);
    mesh.MakeCreaseCoords();
    ASSERT_NE(mesh.CreaseCoords(), nullptr);
    testing::LogCapture log;
    mesh.MergeXForm();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "DuTrans::MergeXForm: not applied to crease coords\n");
}

TEST(DuTransTest, DropTriangDeletesAttributesOfItsTriangulation) {
    DuTrans mesh;
    // Negative sizes leave both pools unbuilt, so the records can still grow while attributes
    // attach. BuildPools then fixes their size.
    auto* t = new DuTriang(-1, -1, 1000);
    auto* mat = new DuCreaseMat;
    auto* norm = new DuCreaseNorm;
    mat->Attach(t);
    norm->Attach(t);
    t->BuildPools();
    mesh.SetTriang(t);
    mesh.SetCreaseMat(mat);
    mesh.SetCreaseNorm(norm);
    mesh.faceColourSlot = 40;
    mesh.DropTriang(true, false);
    EXPECT_EQ(mesh.CreaseMat(), nullptr);
    EXPECT_EQ(mesh.CreaseNorm(), nullptr);
    EXPECT_EQ(mesh.faceColourSlot, 0);
    ASSERT_NE(mesh.Triang(), nullptr);
    EXPECT_EQ(mesh.Triang()->FaceCount(), 0);
}

// Each cube corner is shared by three sides, and pushing it along three different normals gives
// three positions, so 8 corners become 24 vertices. The two triangles of one side agree on their
// shared corners and must not be split from each other.
TEST(DuTransTest, CreaseCoordsOnACubeGiveTwentyFourVertices) {
    DuTrans mesh;
    const auto faces = MakeCube(mesh);
    for (int i = 0; i < 8; ++i) mesh.vertColours.Append(std::uint32_t(i));
    mesh.MakeCreaseCoords();
    // Each side's corners pushed out along the side's normal.
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const FVector& d = kSides[f / 2];
        for (FVector& p : (*mesh.CreaseCoords())[faces[f]->index].p)
            p = FVector{p.x + d.x / 8, p.y + d.y / 8, p.z + d.z / 8};
    }
    mesh.ApplyCreaseCoords();
    DuTriang& t = *mesh.Triang();
    EXPECT_EQ(t.VertCount(), 24);
    EXPECT_EQ(mesh.coords.Count(), 24);
    EXPECT_EQ(mesh.vertColours.Count(), 24);
    EXPECT_EQ(mesh.CreaseCoords(), nullptr);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            DuVert* v = faces[f]->vert[k];
            // The vertex lies off its original corner along this side only.
            const FVector& p = mesh.coords[v->index];
            const FVector& d = kSides[f / 2];
            // Rounding finds the original whole-number corner, and the dot product with the normal
            // measures the push. On the side facing -x, -0.125 times -1 gives 0.125.
            const float offset = (p.x - std::round(p.x)) * d.x +
                                 (p.y - std::round(p.y)) * d.y +
                                 (p.z - std::round(p.z)) * d.z;
            EXPECT_FLOAT_EQ(offset, 0.125f) << f << " " << k;
            // Its fan holds only corners of this vertex.
            FanIter it;
            int n = 0;
            // The limit of 40 ends the walk if a fan was left unclosed.
            for (it.Init(t, faces[f]->At(k), false); !it.Done() && n < 40;
                 it.Next(t), ++n)
                EXPECT_EQ(t.Vert(it.Pivot()), v);
            // A side is cut along one diagonal, so its corners belong to one or two of its
            // triangles.
            EXPECT_GE(n, 1);
            EXPECT_LE(n, 2);
            // The original colours are 0 to 7, so a split vertex must carry a copy of one of them
            // rather than a new value.
            EXPECT_EQ(mesh.vertColours[v->index] % 8,
                      std::uint32_t(mesh.vertColours[v->index]));
        }
    }
}

}  // namespace
}  // namespace zeb
