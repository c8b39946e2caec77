// Positioners placing rectangles in their parents.
#include "platform/talmo/positioner.h"

#include <gtest/gtest.h>

namespace {

TEST(PositionerTest, TheDefaultSpansTheParentAndOffsetsChangeInPlace) {
    CPositioner spanning;
    const CiRect screen(0, 0, 768, 1024);
    EXPECT_EQ(spanning.Place(screen, CiRect()), screen);
    // Leave room for a 22-pixel menu bar.
    spanning.UpperLeftOffset() = C2Vector(0.0f, 23.0f);
    spanning.LowerRightOffset() = C2Vector(0.0f, -23.0f);
    EXPECT_EQ(spanning.Place(screen, CiRect()), CiRect(23, 0, 745, 1024));
}

TEST(PositionerTest, AKeptSizeIsCentredInItsCell) {
    // An icon in a 27 x 20 cell at its parent's top-left, keeping its size.
    CPositioner icon(C2Vector(0, 0), C2Vector(27, 20), C2Vector(0, 0), C2Vector(0, 0),
                     C2Vector(0.5f, 0.5f), 0, 0, 1, 1, C2Vector(0, 0));
    icon.LowerRightOffset() = C2Vector(27, 20);
    const CiRect parent(100, 200, 300, 400);
    EXPECT_EQ(icon.Place(parent, CiRect(0, 0, 10, 15)), CiRect(105, 206, 115, 221));
    EXPECT_EQ(icon.Place(parent, CiRect()), CiRect(100, 200, 120, 227));
}

TEST(PositionerTest, SnappingOutwardAndClipping) {
    CPositioner half(C2Vector(0, 0), C2Vector(0, 0), C2Vector(0, 0),
                     C2Vector(0.25f, 0.25f), C2Vector(0, 0), 1, 1, 0, 0,
                     C2Vector(1.5f, 0.75f));
    EXPECT_EQ(half.Place(CiRect(0, 0, 10, 10), CiRect()), CiRect(2, 2, 8, 10));
}

}  // namespace
