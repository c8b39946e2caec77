// World objects: corner maps and edges of clipped faces, face iteration,
// vertex positions and flags, the cylinder's edge numbering, and the depth
// functions against ray intersections worked out apart.
#include "model/primitives/worldobject.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/changestamp.h"
#include "model/stream.h"
#include "scene/camera/worldcamera.h"

namespace {

// Two quads sharing the edge 1-2:
//
//   0 --- 1 --- 4
//   |  0  |  1  |
//   3 --- 2 --- 5
constexpr std::uint32_t kFaceEnds[] = {4, 8};
// The corners of both faces in one run, cut at the ends above: entries 0 to 3 are face 0 and 4 to
// 7 are face 1. The shared edge therefore runs 1-2 in face 0 and 2-1 in face 1.
constexpr std::uint32_t kCorners[] = {0, 1, 2, 3, 1, 4, 5, 2};
constexpr double kCoordinates[16] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1};
// Six vertices and two faces. The polyhedra under test keep a pointer to this object, so it lives
// at namespace scope and outlasts them.
const TStaticPolyhedronTopology kTwoQuads(6, 2, kFaceEnds, kCorners, kCoordinates);

TPolygon2D Outline(std::initializer_list<TVector2D> points) {
    TPolygon2D p;
    for (const TVector2D& q : points) p.Append(q);
    return p;
}

// Entry k names the face corner that outline point k is, or -1 where the clip made the point.
TGrowArray<std::int32_t> Map(std::initializer_list<std::int32_t> entries) {
    TGrowArray<std::int32_t> m;
    for (std::int32_t e : entries) m.Append(e);
    return m;
}

void ExpectEdge(const TImageEdge& e, std::uint32_t a, std::uint32_t b, int clippedA,
                int clippedB, const TVector2D& pa, const TVector2D& pb) {
    EXPECT_EQ(e.vertexA, a);
    EXPECT_EQ(e.vertexB, b);
    EXPECT_EQ(e.clippedA, clippedA);
    EXPECT_EQ(e.clippedB, clippedB);
    // Exact comparison is right here, because edge points are copied out of the outlines and never
    // computed.
    EXPECT_EQ(e.pointA, pa);
    EXPECT_EQ(e.pointB, pb);
}

// The corners c0, c1 and c2 belong to face 0, whose corner 3 would lie at (10, 40). The x points
// are cuts on its sides: x23 between corners 2 and 3, x30 between 3 and 0, x01 between 0 and 1.
const TVector2D c0(10, 10), c1(50, 10), c2(50, 40), x23(30, 40), x30(10, 25), x01(20, 10);

TEST(WorldPolyhedronTest, NothingVisibleGivesNoFacesEdgesOrVertices) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    EXPECT_EQ(w.GetName(), TRefString("Box"));
    EXPECT_EQ(w.FirstVisibleFace(), 0u);
    EXPECT_EQ(w.GetFaceImagePolygon(0), nullptr);
    EXPECT_EQ(w.PeekVisibleFacePolygon(0), nullptr);
    TGrowArray<TImageEdge> edges;
    // An entry put in beforehand shows that the call empties the list rather than just adding
    // nothing; the vertex list below is treated the same way.
    edges.Append({});
    w.CollectImageEdges(edges);
    EXPECT_EQ(edges.GetCount(), 0u);
    TGrowArray<std::uint32_t> vertices;
    vertices.Append(9);
    w.CollectOutlineVertices(vertices);
    EXPECT_EQ(vertices.GetCount(), 0u);
    EXPECT_FALSE(w.TestVertexFlags(3, 1));
    TStringStream out;
    EXPECT_FALSE(w.Write(out));
    EXPECT_STREQ(out.GetText(), "");
}

TEST(WorldPolyhedronTest, QuadWithCornerThreeClippedAwayGivesFourEdges) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    const TChangeStamp before = w.GetChangeStamp();
    // Corner 3 is missing from the map, and the two cuts x23 and x30 stand in its place.
    w.SetClippedFaceOutline(0, Outline({c0, c1, c2, x23, x30}), Map({0, 1, 2, -1, -1}));
    EXPECT_GT(w.GetChangeStamp(), before);
    TGrowArray<TImageEdge> edges;
    w.CollectImageEdges(edges);
    // Four and not five: the side from x23 to x30 was made by the clip and matches no edge of the
    // face.
    ASSERT_EQ(edges.GetCount(), 4u);
    ExpectEdge(edges[0], 0, 1, 0, 0, c0, c1);
    ExpectEdge(edges[1], 1, 2, 0, 0, c1, c2);
    ExpectEdge(edges[2], 2, 3, 0, 1, c2, x23);
    // Vertex 0 is outline point 0, so the point before it is found by wrapping round to the last
    // one, x30.
    ExpectEdge(edges[3], 3, 0, 1, 0, x30, c0);
    TGrowArray<std::uint32_t> vertices;
    w.CollectOutlineVertices(vertices);
    // Vertex 3 was cut away, and vertices 4 and 5 belong only to face 1, which has no outline.
    ASSERT_EQ(vertices.GetCount(), 3u);
    for (std::uint32_t v = 0; v < 3; ++v) EXPECT_EQ(vertices[v], v);
    EXPECT_EQ(w.GetVertexImagePoint(2), c2);
}

TEST(WorldPolyhedronTest, OnlyCornerZeroSeenGivesItsTwoEdges) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    // The one seen corner sits at index 1 with a cut on each side, so both neighbours are found
    // without wrapping.
    w.SetClippedFaceOutline(0, Outline({x30, c0, x01}), Map({-1, 0, -1}));
    TGrowArray<TImageEdge> edges;
    w.CollectImageEdges(edges);
    // Edges 1-2 and 2-3 have lost both ends and are left out.
    ASSERT_EQ(edges.GetCount(), 2u);
    ExpectEdge(edges[0], 0, 1, 0, 1, c0, x01);
    ExpectEdge(edges[1], 3, 0, 1, 0, x30, c0);
}

TEST(WorldPolyhedronTest, MovingAVertexMovesItInEveryFaceThatShowsIt) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    w.SetFaceOutline(0, Outline({c0, c1, c2, x23}));
    // Face 1 has its corners in the order 1, 4, 5, 2, so c1 and c2 are its first and last points
    // and agree with face 0.
    w.SetFaceOutline(1, Outline({c1, TVector2D(90, 10), TVector2D(90, 40), c2}));
    const TChangeStamp before = w.GetChangeStamp();
    const TVector2D moved(55, 5);
    w.SetVertexImagePoint(1, moved);
    EXPECT_GT(w.GetChangeStamp(), before);
    // Vertex 1 is corner 1 of face 0 but corner 0 of face 1, so the move has to go through each
    // face's own map.
    EXPECT_EQ((*w.GetFaceImagePolygon(0))[1], moved);
    EXPECT_EQ((*w.GetFaceImagePolygon(1))[0], moved);
    EXPECT_EQ(w.GetVertexImagePoint(1), moved);
    // A shared edge is listed once for each face.
    TGrowArray<TImageEdge> edges;
    w.CollectImageEdges(edges);
    // Four edges for each quad, with the one between vertices 1 and 2 counted twice.
    EXPECT_EQ(edges.GetCount(), 8u);
    TGrowArray<std::uint32_t> vertices;
    w.CollectOutlineVertices(vertices);
    // Vertices, unlike edges, are listed once even when two faces show them.
    EXPECT_EQ(vertices.GetCount(), 6u);
}

TEST(WorldPolyhedronTest, HandlesWalkTheVisibleFacesInOrder) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    w.SetFaceOutline(1, Outline({c0, c1, c2, x23}));
    std::uint32_t handle = w.FirstVisibleFace();
    // Face 0 has no outline and is passed over; face 1 has the handle 1 + 1 = 2.
    EXPECT_EQ(handle, 2u);
    // Peeking must leave the handle alone, since the next step starts from the same one.
    EXPECT_EQ(w.PeekVisibleFacePolygon(handle), w.GetFaceImagePolygon(1));
    // A number no face has, so the check below proves that the call wrote the face.
    std::uint32_t face = 99;
    EXPECT_EQ(w.NextVisibleFacePolygon(face, handle), w.GetFaceImagePolygon(1));
    EXPECT_EQ(face, 1u);
    EXPECT_EQ(handle, 0u);
    // The handle is 0 by now, and a further step must answer false.
    EXPECT_FALSE(w.NextVisibleFace(face, handle));
    EXPECT_EQ(w.GetFaceImagePolygon(0), nullptr);
    // A face number out of range answers null, the same as a hidden face.
    EXPECT_EQ(w.GetFaceImagePolygon(7), nullptr);
}

TEST(WorldPolyhedronTest, VertexFlagsSetAndClearBits) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    w.SetVertexFlags(4, TWorldObject::kPinnedVertex, true);
    EXPECT_TRUE(w.TestVertexFlags(4, 1));
    // The neighbouring vertex has a flag word of its own and must not change.
    EXPECT_FALSE(w.TestVertexFlags(3, 1));
    w.SetVertexFlags(4, TWorldObject::kPinnedVertex, false);
    EXPECT_FALSE(w.TestVertexFlags(4, 1));
}

TEST(PlaneDepthFunctionTest, ConstantPlaneGivesItsDepthEverywhere) {
    TWorldPolyhedron w(&kTwoQuads, "Box");
    // The plane 0 x + 0 y - depth + 0.75 = 0, so the depth is 0.75 at every pixel.
    w.SetFacePlane(0, TPlane3D(0, 0, -1, 0.75));
    std::unique_ptr<TDepthFunction> f = w.CreateDepthFunction(0);
    std::vector<float> depths(16, -1.0f);
    ASSERT_TRUE(f->GetDepth(5, 2, 12, depths.data()));
    for (std::uint32_t x = 0; x < 16; ++x) {
        // Both ends of the span belong to it, and the buffer is indexed by pixel column, not from
        // the start of the span. Columns 0, 1 and 13 to 15 keep their -1.
        EXPECT_EQ(depths[x], x >= 2 && x <= 12 ? 0.75f : -1.0f) << x;
    }
    // An empty span writes nothing.
    std::vector<float> untouched(4, -1.0f);
    // The first column lies behind the last, which counts as success with nothing to do and not as
    // a face without depth.
    EXPECT_TRUE(f->GetDepth(5, 3, 2, untouched.data()));
    EXPECT_EQ(untouched[2], -1.0f);
}

TEST(PlaneDepthFunctionTest, FaceSeenFromItsBackHasNoDepth) {
    // Depth needs a negative third coefficient. Zero, a plane seen edge on, is the limit case and
    // would also mean a division by zero.
    for (double c : {0.0, 0.5}) {
        TPlaneDepthFunction f(0.1, 0.2, c, 0.3);
        std::vector<float> depths(8, -1.0f);
        for (std::uint32_t y = 0; y < 4; ++y)
            EXPECT_FALSE(f.GetDepth(y, 0, 7, depths.data()));
        // A refused row must leave the buffer as it was.
        EXPECT_EQ(depths[0], -1.0f);
    }
}

TEST(PlaneDepthFunctionTest, SlopedPlaneSolvesForDepthPerColumn) {
    TPlaneDepthFunction f(0.001, -0.002, -1.0, 0.6);
    std::vector<float> depths(101);
    ASSERT_TRUE(f.GetDepth(40, 0, 100, depths.data()));
    for (std::uint32_t x = 0; x <= 100; x += 10) {
        // With c = -1 the equation solves to depth = 0.001 x - 0.002 y + 0.6; row 40 runs from
        // 0.52 at column 0 to 0.62 at column 100. The tolerance allows for depths being stored as
        // float.
        EXPECT_NEAR(depths[x], 0.001 * x - 0.002 * 40 + 0.6, 1e-6) << x;
    }
}

// A camera at (0, -10, 2) looking at (0, 0, 1) on a 200 x 150 screen.
TWorldCamera& SceneCamera() {
    // Built once and kept for the whole run, because the world objects are given its address.
    static TWorldCamera camera = [] {
        TWorldCamera c;
        const TVector3D eye(0, -10, 2);
        c.SetAngles(CameraAnglesFromLookAt(eye, TVector3D(0, 0, 1), TVector3D(0, 0, 1)));
        c.SetEye(eye);
        c.SetScreenFromBox(TBox2D(0, 0, 200, 150));
        return c;
    }();
    return camera;
}

// The unit ray from the eye through pixel (x, y).
TVector3D Ray(TWorldCamera& camera, std::uint32_t x, std::uint32_t y) {
    TVector3D r = camera.ImagePointToWorld(TVector2D(x, y)) - camera.GetEye();
    // With unit length, a factor on the ray is a distance from the eye, which the hit calculations
    // below rely on.
    r.Normalize();
    return r;
}

TEST(EllipsoidDepthFunctionTest, SphereDepthIsThatOfTheNearerHit) {
    TWorldCamera& camera = SceneCamera();
    const TVector3D centre(0.2, 0.5, 1.1);
    const double radius = 1.3;
    TWorldEllipsoid w("Sphere");
    w.SetCamera(&camera);
    // The sphere's equation multiplied out: squares with factor 1, minus twice the centre, and the
    // centre's squared length less the squared radius.
    w.SetQuadric(1, 1, 1, -2 * centre.x, -2 * centre.y, -2 * centre.z,
                 Dot(centre, centre) - radius * radius);
    std::unique_ptr<TDepthFunction> f = w.CreateDepthFunction(0);
    const TVector2D c = camera.Project(centre);
    const std::uint32_t y = static_cast<std::uint32_t>(c.y);
    // Eleven pixels about the projected centre, close enough to it for each ray to meet the sphere
    // and the root below to be real.
    const std::uint32_t x0 = static_cast<std::uint32_t>(c.x) - 5, x1 = x0 + 10;
    std::vector<float> depths(200);
    ASSERT_TRUE(f->GetDepth(y, x0, x1, depths.data()));
    for (std::uint32_t x = x0; x <= x1; ++x) {
        // The hit by the geometry of the sphere: along the ray to the
        // centre's foot, back by half the chord.
        const TVector3D eye = camera.GetEye(), ray = Ray(camera, x, y);
        const double along = Dot(ray, centre - eye);
        const double away = (centre - eye).Length();
        // The bracket is the squared distance from the centre to the ray, so this is half the
        // chord by Pythagoras.
        const double half = std::sqrt(radius * radius - (away * away - along * along));
        // Subtracting half the chord takes the hit facing the eye; adding it would give the far
        // side.
        const TVector3D hit = eye + (along - half) * ray;
        EXPECT_NEAR(depths[x], camera.ProjectWithDepth(hit).z, 1e-6) << x;
    }
}

TEST(WorldEllipsoidTest, OneFaceWhoseOutlineIsItsEdgeRing) {
    TWorldEllipsoid w("Sphere");
    std::uint32_t face = 9, handle = w.FirstVisibleFace();
    EXPECT_EQ(handle, 1u);
    // The first handle is 1 even for a hidden sphere, so this step is where its absence shows.
    EXPECT_FALSE(w.NextVisibleFace(face, handle));  // not visible yet
    EXPECT_EQ(handle, 0u);
    const TPolygon2D outline = Outline({c0, c1, c2});
    w.SetFaceOutline(0, outline);
    // The failed step used the handle up, so a new walk has to begin.
    handle = w.FirstVisibleFace();
    EXPECT_EQ(w.NextVisibleFacePolygon(face, handle), w.GetFaceImagePolygon(0));
    EXPECT_EQ(face, 0u);
    EXPECT_EQ(w.GetVertexImagePoint(1), c1);
    // No flag was set: a quadric object answers true to every flag test.
    EXPECT_TRUE(w.TestVertexFlags(0, 1));
    TGrowArray<TImageEdge> edges;
    w.CollectImageEdges(edges);
    ASSERT_EQ(edges.GetCount(), 3u);
    // The last edge closes the ring from point 2 back to point 0.
    ExpectEdge(edges[2], 2, 0, 0, 0, c2, c0);
    TGrowArray<std::uint32_t> vertices;
    vertices.Append(1);
    w.CollectOutlineVertices(vertices);
    EXPECT_EQ(vertices.GetCount(), 0u);
}

// An outline of |n| points numbered by their index in x.
TPolygon2D Numbered(std::uint32_t n, double y) {
    TPolygon2D p;
    // The x tells which point an edge took. The callers give each face its own y (side 0, bottom
    // 1, top 2), so it also shows which outline the point came from.
    for (std::uint32_t k = 0; k < n; ++k) p.Append(TVector2D(k, y));
    return p;
}

TEST(WorldCylinderTest, TopAndSideVisibleGiveSeventyThreeEdges) {
    TWorldCylinder w("Cylinder");
    w.SetFaceOutline(TWorldCylinder::kTop, Numbered(48, 2));
    w.SetFaceOutline(TWorldCylinder::kSide, Numbered(48, 0));
    TGrowArray<TImageEdge> edges;
    w.CollectImageEdges(edges);
    // 48 edges round the top disk, 23 along the side's bottom arc and 2 between the rims. The
    // side's top arc is left out because the disk draws that rim.
    ASSERT_EQ(edges.GetCount(), 73u);
    for (std::uint32_t k = 0; k < 48; ++k) {
        // 131120 is kTopRimBase, 2 * 65536 + 48.
        ExpectEdge(edges[k], 131120 + k, 131120 + (k + 1) % 48, 0, 0, TVector2D(k, 2),
                   TVector2D((k + 1) % 48, 2));
    }
    for (std::uint32_t i = 1; i <= 23; ++i) {
        // Entries 48 to 70 follow the 48 of the disk's rim; edge i joins side points i - 1 and i.
        ExpectEdge(edges[47 + i], 65631 + i, 65632 + i, 0, 0, TVector2D(i - 1, 0),
                   TVector2D(i, 0));
    }
    ExpectEdge(edges[71], 96, 167, 0, 0, TVector2D(23, 0), TVector2D(24, 0));
    ExpectEdge(edges[72], 119, 144, 0, 0, TVector2D(47, 0), TVector2D(0, 0));
}

TEST(WorldCylinderTest, EdgeCountsFollowTheVisibleFaces) {
    struct Case {
        bool side, bottom, top;
        std::uint32_t edges;
    };
    // The side alone draws both arcs, 2 * 23 = 46. With all three faces visible only the top
    // disk's rim is listed and neither arc is, so the count is 50 and not 98.
    for (const Case c : {Case{false, false, false, 0}, Case{true, false, false, 2 + 46},
                         Case{true, true, true, 48 + 2}, Case{false, true, false, 48},
                         Case{true, true, false, 48 + 2 + 23}}) {
        TWorldCylinder w("Cylinder");
        if (c.side) w.SetFaceOutline(TWorldCylinder::kSide, Numbered(48, 0));
        if (c.bottom) w.SetFaceOutline(TWorldCylinder::kBottom, Numbered(48, 1));
        if (c.top) w.SetFaceOutline(TWorldCylinder::kTop, Numbered(48, 2));
        TGrowArray<TImageEdge> edges;
        w.CollectImageEdges(edges);
        EXPECT_EQ(edges.GetCount(), c.edges) << c.side << c.bottom << c.top;
    }
}

TEST(WorldCylinderTest, HandlesSkipHiddenFacesAndVerticesHaveNoPositions) {
    TWorldCylinder w("Cylinder");
    w.SetFaceOutline(TWorldCylinder::kSide, Numbered(48, 0));
    w.SetFaceOutline(TWorldCylinder::kTop, Numbered(48, 2));
    std::uint32_t face = 9, handle = w.FirstVisibleFace();
    ASSERT_NE(w.NextVisibleFacePolygon(face, handle), nullptr);
    EXPECT_EQ(face, 0u);
    // The hidden bottom disk is skipped, so the handle goes from 1 straight to 3, the top disk's.
    EXPECT_EQ(handle, 3u);
    EXPECT_EQ(w.NextVisibleFacePolygon(face, handle), w.GetFaceImagePolygon(2));
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(w.GetFaceImagePolygon(1), nullptr);
    for (std::uint32_t v : {0u, 5u, 95u})
        EXPECT_EQ(w.GetVertexImagePoint(v), TVector2D::Zero);
    // The side is visible, but its depth function needs a camera and none has been set.
    EXPECT_EQ(w.CreateDepthFunction(0), nullptr);  // no camera yet
}

TEST(WorldCylinderTest, DepthFunctionsMatchTheRaysHits) {
    TWorldCamera& camera = SceneCamera();
    TWorldCylinder w("Cylinder");
    const double x0 = 0.3, y0 = 0.4, z0 = 0.0, r = 0.8, h = 1.0;
    w.SetCamera(&camera);
    w.SetCylinder(x0, y0, z0, r, h);
    const TVector3D eye = camera.GetEye();

    // The side, at the pixel row through the middle of the axis.
    std::unique_ptr<TDepthFunction> side = w.CreateDepthFunction(TWorldCylinder::kSide);
    const TVector2D mid = camera.Project(TVector3D(x0, y0, 0.5));
    const std::uint32_t y = static_cast<std::uint32_t>(mid.y);
    // Seven pixels centred on the axis, so that the rays meet the side well inside its silhouette.
    const std::uint32_t xs = static_cast<std::uint32_t>(mid.x) - 3;
    std::vector<float> depths(200);
    ASSERT_TRUE(side->GetDepth(y, xs, xs + 6, depths.data()));
    for (std::uint32_t x = xs; x <= xs + 6; ++x) {
        // The hit in the ground plane's projection: a ray against a circle.
        const TVector3D ray = Ray(camera, x, y);
        // The part of the unit ray that runs level; dividing by it gives a unit direction in the
        // ground plane.
        const double flat = std::hypot(ray.x, ray.y);
        const TVector3D d(ray.x / flat, ray.y / flat, 0);
        const TVector3D toAxis(x0 - eye.x, y0 - eye.y, 0);
        const double along = Dot(d, toAxis);
        // The squared distance from the axis to the ray, both seen from above.
        const double off = Dot(toAxis, toAxis) - along * along;
        // The nearer crossing of the circle is a level distance, and dividing by flat turns it
        // into a length along the ray: 8 level units with flat = 0.8 are 10 along it.
        const double s = (along - std::sqrt(r * r - off)) / flat;  // along the unit ray
        EXPECT_NEAR(depths[x], camera.ProjectWithDepth(eye + s * ray).z, 1e-6) << x;
    }

    // The top disk, seen from above, and the bottom disk, seen from behind.
    std::unique_ptr<TDepthFunction> top = w.CreateDepthFunction(TWorldCylinder::kTop);
    const TVector2D onTop = camera.Project(TVector3D(x0, y0, z0 + h));
    const std::uint32_t ty = static_cast<std::uint32_t>(onTop.y);
    const std::uint32_t tx = static_cast<std::uint32_t>(onTop.x) - 2;
    ASSERT_TRUE(top->GetDepth(ty, tx, tx + 4, depths.data()));
    for (std::uint32_t x = tx; x <= tx + 4; ++x) {
        const TVector3D ray = Ray(camera, x, ty);
        // The eye is at z = 2 and the disk at z = 1, so the ray has to drop by 1; the quotient is
        // how far along it that happens.
        const TVector3D hit = eye + ((z0 + h - eye.z) / ray.z) * ray;
        EXPECT_NEAR(depths[x], camera.ProjectWithDepth(hit).z, 1e-6) << x;
    }
    std::unique_ptr<TDepthFunction> bottom =
        w.CreateDepthFunction(TWorldCylinder::kBottom);
    // Seen from above, the bottom disk turns its back, so the same pixels that had a depth on the
    // top disk are refused here.
    EXPECT_FALSE(bottom->GetDepth(ty, tx, tx + 4, depths.data()));
    // The cylinder has faces 0 to 2 only; the camera is set, so the face number alone causes the
    // null.
    EXPECT_EQ(w.CreateDepthFunction(3), nullptr);
}

}  // namespace
