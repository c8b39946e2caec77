/*
 * Hands faces to the handler one at a time, each wrapped in BeginObject and EndObject, and checks
 * what the queries answer afterwards. All tests share one ray that runs down through the middle of
 * unit squares lying at chosen heights, so a square's z is also the z expected of the hit point.
 * Between them they cover the nearest hit and ties, faces that must not count, a primitive to pass
 * over, and the out parameters that stay untouched without a hit.
 */
#include "drawing/visitor/hitdrawhandler.h"

#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "model/polygon3d.h"

namespace {

// The handler only compares primitive pointers, so two distinct addresses
// stand for two primitives.
struct TPrimitiveSlots {
    // No TPrimitive is ever built in these bytes, so a pointer from Get may be compared or stored
    // but not dereferenced.
    alignas(16) unsigned char bytes[2][16] = {};
    TPrimitive* Get(int i) { return reinterpret_cast<TPrimitive*>(bytes[i]); }
};

// A unit square in the plane z = |z| with its normal along +z or -z.
TPolygon3D Square(double z, double normalZ) {
    TPolygon3D square;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
        square.Append(TVector3D(x, y, z));
    // The corners keep the same order for either sign, so it is this normal alone that turns the
    // square over.
    square.SetNormal(TVector3D(0, 0, normalZ));
    return square;
}

// The polygon comes by value because DrawPolygon takes a pointer to a non-const one; each call
// works on its own copy.
void Report(THitDrawHandler& handler, TPrimitive* primitive, std::uint32_t face,
            TPolygon3D polygon) {
    handler.BeginObject(primitive);
    handler.DrawPolygon(face, &polygon, nullptr, 0);
    handler.EndObject(primitive);
}

// Straight down from (0.5, 0.5, 10), direction length 2.
const TLine3D kDown(TVector3D(0.5, 0.5, 10), TVector3D(0.5, 0.5, 8));

TEST(HitDrawHandler, NearestFrontFaceWinsAndTiesGoToTheFirst) {
    TPrimitiveSlots slots;
    THitDrawHandler handler(kDown, nullptr);
    // The squares lie 8, 4 and 4 below the ray's origin. The farthest comes first, so merely
    // answering the first record would fail.
    Report(handler, slots.Get(0), 3, Square(2, 1));
    Report(handler, slots.Get(1), 5, Square(6, 1));
    Report(handler, slots.Get(0), 7, Square(6, 1));  // as near as face 5
    TPrimitive* hit = nullptr;
    std::uint32_t face = 0;
    const TVector3D point = handler.NearestHitWithFace(hit, face);
    EXPECT_EQ(hit, slots.Get(1));
    EXPECT_EQ(face, 5u);
    EXPECT_NEAR(point.z, 6.0, 1e-12);
    EXPECT_NEAR(point.x, 0.5, 1e-12);
    EXPECT_TRUE(handler.WasObjectHit(slots.Get(0)));
}

TEST(HitDrawHandler, BackEdgeOnBehindAndAtTheOriginAreNoHits) {
    TPrimitiveSlots slots;
    THitDrawHandler handler(kDown, nullptr);
    Report(handler, slots.Get(0), 0, Square(5, -1));  // seen from behind
    Report(handler, slots.Get(0), 1, Square(12, 1));  // behind the origin
    Report(handler, slots.Get(0), 2, Square(10, 1));  // through the origin
    TPolygon3D edgeOn;                                // the plane x = 0.5 holds the ray
    for (const auto& [y, z] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 9.0}, {0.0, 9.0}})
        edgeOn.Append(TVector3D(0.5, y, z));
    edgeOn.SetNormal(TVector3D(1, 0, 0));
    Report(handler, slots.Get(0), 3, edgeOn);
    // The ray is perpendicular to both normals, so turning the face over must not make it count.
    edgeOn.SetNormal(TVector3D(-1, 0, 0));
    Report(handler, slots.Get(0), 4, edgeOn);
    EXPECT_EQ(handler.HitCount(), 0u);

    // Both start with values a miss can be told by: the pointer must become null, the face id must
    // stay 99.
    TPrimitive* hit = slots.Get(1);
    std::uint32_t face = 99;
    EXPECT_EQ(handler.NearestHitWithFace(hit, face), kDown.GetPoint());
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(face, 99u);
    EXPECT_FALSE(handler.WasObjectHit(slots.Get(0)));
    EXPECT_FALSE(handler.WasObjectHit(nullptr));
}

TEST(HitDrawHandler, IgnoredPrimitiveIsNeverHit) {
    TPrimitiveSlots slots;
    THitDrawHandler handler(kDown, slots.Get(0));
    // The ignored square is 2 below the origin and the other one 9, so without the exclusion the
    // ignored one would win.
    Report(handler, slots.Get(0), 0, Square(8, 1));
    Report(handler, slots.Get(1), 1, Square(1, 1));
    TPrimitive* hit = nullptr;
    EXPECT_NEAR(handler.NearestHit(hit).z, 1.0, 1e-12);
    EXPECT_EQ(hit, slots.Get(1));
    EXPECT_FALSE(handler.WasObjectHit(slots.Get(0)));
}

}  // namespace

namespace {

TEST(HitDrawHandler, OutParameterFormGivesPointAndFaceOnlyOnAHit) {
    TPrimitiveSlots slots;
    THitDrawHandler handler(kDown, nullptr);
    TVector3D point(7, 7, 7);
    TPrimitive* hit = slots.Get(1);
    std::uint32_t face = 99;
    handler.NearestHitWithFace(point, hit, face);
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(point, TVector3D(7, 7, 7));
    EXPECT_EQ(face, 99u);
    // The same handler takes a face after it has been queried; a query does not end the
    // collecting.
    Report(handler, slots.Get(0), 4, Square(2, 1));
    handler.NearestHitWithFace(point, hit, face);
    EXPECT_EQ(hit, slots.Get(0));
    EXPECT_EQ(face, 4u);
    EXPECT_EQ(point, TVector3D(0.5, 0.5, 2));
}

}  // namespace
