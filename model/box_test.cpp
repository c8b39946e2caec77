// 2D and 3D boxes: emptiness, half-open containment, growth, intersection,
// clamping and mapping; bounding boxes of point arrays.
#include <gtest/gtest.h>

#include "model/box2d.h"
#include "model/box3d.h"

namespace {

// Pins down the edge rules of both box classes with small worked cases: which boxes count as
// empty, which edges belong to a box, and what each editing call leaves in the corners. The 3D
// cases come first and share one constant unit cube, the 2D cases repeat the rules and add those
// for overlap, union and mapping, and the last cases cover quadrilaterals and the bounding boxes
// of growing arrays. Several cases edit one box step by step, so their later expectations depend
// on the earlier calls.
const TBox3D kUnit(TVector3D(0, 0, 0), TVector3D(1, 1, 1));

TEST(Box3DTest, EmptyWhenAnyExtentIsNotPositive) {
    EXPECT_TRUE(TBox3D().IsEmpty());
    EXPECT_TRUE(TBox3D(TVector3D(1, 2, 3), TVector3D(1, 2, 3)).IsEmpty());
    EXPECT_TRUE(TBox3D(TVector3D(0, 0, 0), TVector3D(1, 1, 0)).IsEmpty());
    // Only y is inverted here (2 down to 1); one such axis is enough.
    EXPECT_TRUE(TBox3D(TVector3D(0, 2, 0), TVector3D(1, 1, 1)).IsEmpty());
    EXPECT_FALSE(kUnit.IsEmpty());
    EXPECT_FALSE(TBox3D::Infinite.IsEmpty());
}

TEST(Box3DTest, ContainsIsHalfOpenContainsBoxIsClosed) {
    EXPECT_TRUE(kUnit.Contains(TVector3D(0, 0, 0)));
    EXPECT_TRUE(kUnit.Contains(TVector3D(0.5, 0, 0.999)));
    // x = 1 lies on the max face, which Contains leaves out, while ContainsBox below accepts a box
    // sharing all its faces.
    EXPECT_FALSE(kUnit.Contains(TVector3D(1, 0.5, 0.5)));
    EXPECT_FALSE(kUnit.Contains(TVector3D(0.5, 0.5, -1e-12)));
    EXPECT_TRUE(kUnit.ContainsBox(kUnit));
    EXPECT_FALSE(kUnit.ContainsBox(TBox3D(TVector3D(0, 0, 0), TVector3D(1, 1, 1.5))));
}

TEST(Box3DTest, ExtendGrowsEachAxisIndependently) {
    // A box with coinciding corners is empty, yet Extend still grows from that point, so (1, 1, 1)
    // remains inside the result.
    TBox3D box(TVector3D(1, 1, 1), TVector3D(1, 1, 1));
    box.Extend(TVector3D(3, 0, 1));
    box.Extend(TVector3D(2, 5, -1));
    EXPECT_EQ(box, TBox3D(TVector3D(1, 0, -1), TVector3D(3, 5, 1)));
    // The extents are 2, 5 and 2.
    EXPECT_EQ(box.GetVolume(), 20.0);
    EXPECT_EQ(box.GetCenter(), TVector3D(2, 2.5, 0));
}

TEST(Box3DTest, IntersectKeepsTheCommonPartOrCollapsesOntoTheMaxCorner) {
    TBox3D a(TVector3D(0, 0, 0), TVector3D(2, 2, 2));
    // The larger minimums give (1, 0, 1) and the smaller maximums (2, 1, 2).
    a.Intersect(TBox3D(TVector3D(1, -1, 1), TVector3D(3, 1, 3)));
    EXPECT_EQ(a, TBox3D(TVector3D(1, 0, 1), TVector3D(2, 1, 2)));
    TBox3D disjoint(TVector3D(0, 0, 0), TVector3D(1, 1, 1));
    // Neither input is empty, so the corners do not collapse: min becomes (5, 5, 5) and max stays
    // (1, 1, 1). Only emptiness is checked.
    disjoint.Intersect(TBox3D(TVector3D(5, 5, 5), TVector3D(6, 6, 6)));
    EXPECT_TRUE(disjoint.IsEmpty());
    TBox3D b(TVector3D(0, 0, 0), TVector3D(4, 5, 6));
    // Zero is empty, so the min corner jumps to the max corner instead of the result landing at
    // the origin.
    b.Intersect(TBox3D::Zero);
    EXPECT_EQ(b, TBox3D(TVector3D(4, 5, 6), TVector3D(4, 5, 6)));
}

TEST(Box3DTest, ClampSizeCenterInsetNormalize) {
    TVector3D p(-1, 0.5, 7);
    kUnit.Clamp(p);
    EXPECT_EQ(p, TVector3D(0, 0.5, 1));
    TBox3D box = kUnit;
    // The size grows by (2, 0, 1), half of it on each side: x runs from 0 - 1 to 1 + 1, z from 0 -
    // 0.5 to 1 + 0.5.
    box.SetSize(TVector3D(3, 1, 2));
    EXPECT_EQ(box, TBox3D(TVector3D(-1, 0, -0.5), TVector3D(2, 1, 1.5)));
    box.SetCenter(TVector3D(10, 10, 10));
    EXPECT_EQ(box.GetCenter(), TVector3D(10, 10, 10));
    EXPECT_TRUE(box.HasSameSize(TBox3D(TVector3D(0, 0, 0), TVector3D(3, 1, 2))));
    // Inset takes 1 off both ends of x, so the width drops from 3 to 1.
    box.Inset(TVector3D(1, 0, 0));
    EXPECT_EQ(box.GetSize(), TVector3D(1, 1, 2));
    // x and z are inverted and get swapped; y is already in order and must stay.
    TBox3D flipped(TVector3D(1, 0, 5), TVector3D(0, 1, 2));
    flipped.Normalize();
    EXPECT_EQ(flipped, TBox3D(TVector3D(0, 0, 2), TVector3D(1, 1, 5)));
}

TEST(Box2DTest, EmptinessAndContainment) {
    const TBox2D box(0, 0, 2, 1);
    EXPECT_TRUE(TBox2D(TVector2D(3, 3)).IsEmpty());
    EXPECT_TRUE(box.Contains(TVector2D(0, 0)));
    EXPECT_FALSE(box.Contains(TVector2D(2, 0.5)));
    EXPECT_FALSE(box.Contains(TVector2D(1, 1)));
    EXPECT_TRUE(box.ContainsBox(TBox2D(0, 0, 2, 1)));
    EXPECT_EQ(box.GetMinXMaxY(), TVector2D(0, 1));
    EXPECT_EQ(box.GetMaxXMinY(), TVector2D(2, 0));
    // A quarter of the width 2 and half of the height 1 both come to 0.5.
    EXPECT_EQ(box.PointAt(0.25, 0.5), TVector2D(0.5, 0.5));
    EXPECT_TRUE(TBox2D::Large.Contains(TVector2D(-9.9e9, 9.9e9)));
    EXPECT_FALSE(TBox2D::Large.Contains(TVector2D(1e10, 0)));
}

TEST(Box2DTest, TouchingBoxesDoNotOverlap) {
    const TBox2D a(0, 0, 1, 1);
    EXPECT_TRUE(a.Overlaps(TBox2D(0.5, 0.5, 2, 2)));
    EXPECT_FALSE(a.Overlaps(TBox2D(1, 0, 2, 1)));
    // This box has no width but lies inside a, so the four edge comparisons alone would all pass;
    // only the emptiness test rejects it. The next line asks the same with the roles exchanged, to
    // cover both halves of that test.
    EXPECT_FALSE(a.Overlaps(TBox2D(0.5, 0.5, 0.5, 0.7)));
    EXPECT_FALSE(TBox2D(0.5, 0.5, 0.5, 0.7).Overlaps(a));
}

TEST(Box2DTest, UnionWithEmptyBoxes) {
    // The empty box's own corner (5, 5) must not survive the union, nor may (7, 7) below stretch a
    // box that has an area.
    TBox2D empty(TVector2D(5, 5));
    empty.Union(TBox2D(1, 2, 3, 4));
    EXPECT_EQ(empty, TBox2D(1, 2, 3, 4));
    TBox2D box(0, 0, 1, 1);
    box.Union(TBox2D(TVector2D(7, 7)));
    EXPECT_EQ(box, TBox2D(0, 0, 1, 1));
    box.Union(TBox2D(-1, 0.5, 0.5, 3));
    EXPECT_EQ(box, TBox2D(-1, 0, 1, 3));
}

TEST(Box2DTest, IntersectCollapsesOntoTheMaxCornerWhenEitherIsEmpty) {
    TBox2D box(0, 0, 4, 4);
    box.Intersect(TBox2D(1, 1, 1, 1));
    EXPECT_EQ(box, TBox2D(4, 4, 4, 4));
    TBox2D a(0, 0, 4, 4);
    a.Intersect(TBox2D(2, -1, 6, 3));
    EXPECT_EQ(a, TBox2D(2, 0, 4, 3));
}

TEST(Box2DTest, ClampPutsAnInvertedAxisOnItsMidpoint) {
    // Only x is inverted (4 down to 2), so it goes to 3 whatever the point was; y is an ordinary
    // range and 5 is cut to 1.
    const TBox2D inverted(4, 0, 2, 1);
    TVector2D p(10, 5);
    inverted.Clamp(p);
    EXPECT_EQ(p, TVector2D(3, 1));
    TVector2D q(-1, 0.5);
    TBox2D(0, 0, 1, 1).Clamp(q);
    EXPECT_EQ(q, TVector2D(0, 0.5));
}

TEST(Box2DTest, MapBoxMovesBetweenFrames) {
    const TBox2D from(0, 0, 10, 10);
    const TBox2D to(100, 200, 120, 210);
    TBox2D box(5, 0, 10, 5);
    // The scale is (20 / 10, 10 / 10) = (2, 1), so x 5 and 10 become 110 and 120, and y 0 and 5
    // become 200 and 205.
    from.MapBox(box, to);
    EXPECT_EQ(box, TBox2D(110, 200, 120, 205));
}

TEST(Box2DTest, SizeCenterTranslateInsetNormalize) {
    TBox2D box(0, 0, 2, 2);
    // The change is (2, -1): half of it widens x by 1 on each side and narrows y by 0.5 on each
    // side. Halves and quarters are exact in binary, which the exact comparison of TBox2D relies
    // on.
    box.SetSize(TVector2D(4, 1));
    EXPECT_EQ(box, TBox2D(-1, 0.5, 3, 1.5));
    box.Translate(TVector2D(1, -0.5));
    EXPECT_EQ(box.GetCenter(), TVector2D(2, 0.5));
    box.SetCenter(TVector2D(0, 0));
    EXPECT_EQ(box, TBox2D(-2, -0.5, 2, 0.5));
    box.Inset(TVector2D(1, 0.25));
    EXPECT_EQ(box, TBox2D(-1, -0.25, 1, 0.25));
    TBox2D flipped(1, 5, 0, 2);
    flipped.Normalize();
    EXPECT_EQ(flipped, TBox2D(0, 2, 1, 5));
    EXPECT_TRUE(flipped.HasSameSize(TBox2D(10, 10, 11, 13)));
}

TEST(Quad2DTest, StoresTheXsThenTheYs) {
    const TQuad2D q(TVector2D(1, 2), TVector2D(3, 4), TVector2D(5, 6), TVector2D(7, 8));
    EXPECT_EQ(q.x[2], 5.0);
    EXPECT_EQ(q.y[3], 8.0);
    EXPECT_EQ(q.GetVertex(1), TVector2D(3, 4));
}

TEST(PointArrayBoundsTest, EmptyGivesTheZeroBoxOnePointADegenerateBox) {
    TGrowArray<TVector3D> points(0);
    EXPECT_EQ(points.GetBoundingBox(), TBox3D::Zero);
    // The first point has to replace the zero box, not extend it; otherwise the origin would be
    // drawn in and the min corner would be (0, -1, 0).
    points.Append(TVector3D(5, -1, 2));
    EXPECT_EQ(points.GetBoundingBox(), TBox3D(TVector3D(5, -1, 2), TVector3D(5, -1, 2)));
    points.Append(TVector3D(1, 3, 2));
    // Both points have z = 2, so this bounding box is flat and IsEmpty would call it empty
    // although it holds two points.
    EXPECT_EQ(points.GetBoundingBox(), TBox3D(TVector3D(1, -1, 2), TVector3D(5, 3, 2)));
    TGrowArray<TVector2D> flat(0);
    EXPECT_EQ(flat.GetBoundingBox(), TBox2D::Zero);
    flat.Append(TVector2D(2, 2));
    flat.Append(TVector2D(-1, 4));
    EXPECT_EQ(flat.GetBoundingBox(), TBox2D(-1, 2, 2, 4));
}

}  // namespace
