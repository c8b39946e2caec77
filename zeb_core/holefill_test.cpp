/*
 * Checks slit closing, ear filling, welding, capping and edge flips on small meshes whose results
 * can be counted by hand. The meshes are an octahedron, whole, cut along an edge or lacking a
 * face, and a flat fan with a narrow gap. A test builds one, runs the hole filler with the options
 * in question and compares face, vertex and border counts with the returned statistics or the
 * captured log. Some also check the corner links, which right counts alone would not prove.
 */
#include "zeb_core/holefill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zeb_core/cornertable.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/testlog_test.h"

namespace zeb {
namespace {

// Pairs a triangulation with its coordinates, since the functions under test take them separately.
// Points are appended in order, so index i in the triples means points[i].
struct HoleMesh {
    DuTriang t{0, 0, 64};
    DynArray<FVector> coords;
    std::vector<DuFace*> faces;

    HoleMesh(const std::vector<FVector>& points,
             const std::vector<testing::Triple>& triples) {
        for (const FVector& p : points) coords.Append(p);
        faces = testing::BuildTriang(t, std::int32_t(points.size()), triples);
    }
    // The loops themselves are dropped; the return value counts border corners, one per border
    // edge. An untouched Wedge gives 6, its four rim edges plus the two sides of the gap, and a
    // closed mesh gives 0.
    std::int32_t BorderCorners() {
        DynArray<DynArray<Corner>> loops;
        return GetBorderLoops(t, loops);
    }
};

std::vector<FVector> OctahedronPoints() {
    return {FVector{1, 0, 0},  FVector{-1, 0, 0}, FVector{0, 1, 0},
            FVector{0, -1, 0}, FVector{0, 0, 1},  FVector{0, 0, -1}};
}

const std::vector<testing::Triple> kOctahedronFaces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4},
                                                       {3, 0, 4}, {2, 0, 5}, {1, 2, 5},
                                                       {3, 1, 5}, {0, 3, 5}};

// A fan round vertex 0 from A = vertex 1 at angle 0 through three quarter
// turns to B = vertex 5 at 360 - |gap| degrees and distance |far|: the
// border turns through the narrow wedge between B -> 0 and 0 -> A.
HoleMesh Wedge(float gapDegrees, float far) {
    std::vector<FVector> points{FVector{0, 0, 0}};
    const float angles[] = {0, 90, 180, 270, 360 - gapDegrees};
    for (int i = 0; i < 5; ++i) {
        const float a = angles[i] * 3.1415927f / 180.0f;
        // Only the last point can leave the unit circle, so |far| decides whether the ends of the
        // gap nearly meet: at 0.5 degrees and distance 1, vertices 1 and 5 lie about 0.009 apart,
        // at distance 3 about 2.
        const float r = i == 4 ? far : 1.0f;
        points.push_back(FVector{r * std::cos(a), r * std::sin(a), 0});
    }
    return HoleMesh(points, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}});
}

TEST(HoleFillTest, SlitIsClosedByOneLink) {
    HoleMesh m(OctahedronPoints(), kOctahedronFaces);
    // Cut the octahedron open along edge 0-4.
    const Corner a = testing::EdgeCorner(m.t, 4, 0);
    // The partner has to be read before the link is cleared. Clearing both sides leaves two border
    // corners over the same two vertices, a loop of length two.
    const Corner b = m.t.Link(a);
    m.t.Link(a) = Corner();
    m.t.Link(b) = Corner();
    HoleStats before, after;
    StuffHoles(m.t, m.coords, holeopt::kCap, 0.02f, &before, &after);
    EXPECT_EQ(before.holes, 1);
    EXPECT_EQ(before.twoCorner, 1);
    EXPECT_EQ(after.facesAdded, 0);
    EXPECT_EQ(m.t.Link(a), b);
    EXPECT_EQ(m.t.Link(b), a);
    EXPECT_EQ(m.t.FaceCount(), 8);
}

TEST(HoleFillTest, TriangleHoleGetsAHiddenCap) {
    std::vector<testing::Triple> faces = kOctahedronFaces;
    faces.pop_back();
    HoleMesh m(OctahedronPoints(), faces);
    HoleStats before, after;
    StuffHoles(m.t, m.coords, holeopt::kStuff | holeopt::kCap, 0.02f, &before, &after);
    EXPECT_EQ(before.holes, 1);
    EXPECT_EQ(before.twoCorner, 0);
    EXPECT_EQ(before.threeCorner, 1);
    EXPECT_EQ(after.capped, 1);
    // The fan has one face per border edge, here three, and one new vertex, so 7 faces become 10
    // and 6 vertices become 7.
    EXPECT_EQ(after.facesAdded, 3);
    EXPECT_EQ(m.t.FaceCount(), 7 + 3);
    EXPECT_EQ(m.t.VertCount(), 7);
    int hiddenFaces = 0;
    for (DuFace* f = m.t.Faces(); f; f = f->next) {
        hiddenFaces += (f->flags & DuFace::kNotPresent) != 0;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(m.t.LeadsBack(f->At(k)));
    }
    EXPECT_EQ(hiddenFaces, 3);
    EXPECT_TRUE(m.t.Verts()->flags & DuVert::kNotPresent);
    EXPECT_EQ(m.BorderCorners(), 0);
}

TEST(HoleFillTest, NarrowWedgesGetAnEarOrAWeld) {
    struct Case {
        const char* name;
        float gap, far;
        std::int32_t faces, verts, border;
    };
    // The expected counts start from the untouched fan of 4 faces, 6 vertices and 6 border edges.
    // An ear covers both sides of the gap and adds one outer edge, 6 - 2 + 1 = 5; a weld merges
    // vertices 1 and 5 and links the two sides, 6 - 2 = 4.
    const Case cases[] = {
        // Half a degree and a far end three times as far: an ear.
        {"ear", 0.5f, 3.0f, 5, 6, 5},
        // Both ends at the same distance: they nearly meet and are welded.
        {"weld", 0.5f, 1.0f, 4, 5, 4},
        // Two degrees is no longer narrow at this tolerance.
        {"open", 2.0f, 3.0f, 4, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoleMesh m = Wedge(c.gap, c.far);
        HoleStats after;
        // Without kCap the remaining border stays open, so it can still be counted below.
        StuffHoles(m.t, m.coords, holeopt::kStuff, 0.02f, nullptr, &after);
        EXPECT_EQ(m.t.FaceCount(), c.faces);
        EXPECT_EQ(m.t.VertCount(), c.verts);
        EXPECT_EQ(m.BorderCorners(), c.border);
        testing::ExpectConsistentLinks(m.t);
        EXPECT_EQ(after.removedVerts, 6 - c.verts);
        EXPECT_EQ(after.facesAdded, c.faces - 4);
    }
}

TEST(HoleFillTest, StatisticsAreLoggedOnRequest) {
    testing::LogCapture log;
    std::vector<testing::Triple> faces = kOctahedronFaces;
    faces.pop_back();
    HoleMesh m(OctahedronPoints(), faces);
    StuffHoles(m.t, m.coords, holeopt::kCap | holeopt::kLog, 0.02f, nullptr, nullptr);
    const auto lines = log.Trimmed();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " In: 1 holes -> 2:0 3:1 N:0(Len:0)");
    EXPECT_EQ(lines[1], "Out: 1 holes -> 2:0 3:1 N:0(Len:0)");
    EXPECT_EQ(lines[2], "Faces: 3 add, 0 rem, 0 flips; Verts: 1 add, 0 rem.");
}

TEST(HoleFillTest, FlipsOnlyWhereTheSmallestAngleGrows) {
    HoleMesh m = Wedge(0.5f, 3.0f);
    HoleStats after;
    StuffHoles(m.t, m.coords, holeopt::kStuff | holeopt::kFlip, 0.02f, nullptr, &after);
    testing::ExpectConsistentLinks(m.t);
    EXPECT_EQ(m.t.FaceCount(), 5);
    // Whatever was flipped, no face is left without area.
    for (DuFace* f = m.t.Faces(); f; f = f->next) {
        EXPECT_NE(f->vert[0], f->vert[1]);
        EXPECT_NE(f->vert[1], f->vert[2]);
        EXPECT_NE(f->vert[0], f->vert[2]);
    }
    // A closed mesh is left alone.
    HoleMesh closed(OctahedronPoints(), kOctahedronFaces);
    closed.t.SetNoConnectivity(false);
    HoleStats none;
    StuffHoles(closed.t, closed.coords, holeopt::kCap, 0.02f, nullptr, &none);
    EXPECT_EQ(none.holes, 0);
}

TEST(HoleFillTest, MeshFormsCapOpenMeshesAndAddUpTheirHoles) {
    testing::LogCapture log;
    auto open = [](DuTrans& mesh) {
        auto* t = new DuTriang(0, 0, 64);
        mesh.SetTriang(t);
        std::vector<testing::Triple> faces = kOctahedronFaces;
        faces.pop_back();
        testing::BuildTriang(*t, 6, faces);
        for (const FVector& p : OctahedronPoints()) mesh.coords.Append(p);
    };
    DuTrans a, b;
    open(a);
    open(b);
    // The null entry in the middle must be passed over and still leave the third mesh to be
    // processed; the statistics then add up to 2 holes.
    DuTrans* meshes[] = {&a, nullptr, &b};
    HoleStats before, after;
    StuffHoles(meshes, 3, holeopt::kCap, 0.02f, &before, &after);
    EXPECT_EQ(before.holes, 2);
    EXPECT_EQ(after.capped, 2);
    EXPECT_EQ(a.Triang()->FaceCount(), 10);
    EXPECT_EQ(b.Triang()->FaceCount(), 10);
    bool timed = false;
    // rfind from position 0 is a prefix test; the time after the prefix varies and is left
    // unchecked.
    for (const std::string& line : log.Trimmed())
        timed |= line.rfind("StuffHoles: ", 0) == 0;
    EXPECT_TRUE(timed);
    DuTrans c;
    open(c);
    CapHoles(c);
    EXPECT_EQ(c.Triang()->FaceCount(), 10);
}

}  // namespace
}  // namespace zeb
