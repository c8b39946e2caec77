// Positioners placing rectangles in their parents.
#include "platform/talmo/positioner.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/talmo/talmoerror.h"

namespace {

// Checks positioners against rectangles worked out by hand, given as top, left, bottom, right. The
// first tests take one behaviour at a time on the pixel form: spanning, a kept size, and snapping
// with clipping. The table test then runs each row through both the float and the pixel form. The
// last test writes records into a container, reads them back through a CResourceEnv and checks
// that malformed or absent ones leave no object behind.
TEST(PositionerTest, TheDefaultSpansTheParentAndOffsetsChangeInPlace) {
    CPositioner spanning;
    const CiRect screen(0, 0, 768, 1024);
    EXPECT_EQ(spanning.Position(screen, CiRect()), screen);
    // Leave room for a 22-pixel menu bar.
    spanning.UpperLeftOffset() = C2Vector(0.0f, 23.0f);
    // Offsets are added to the corner, so a negative y lifts the bottom edge: 768 - 23 = 745,
    // while the top becomes 0 + 23.
    spanning.LowerRightOffset() = C2Vector(0.0f, -23.0f);
    EXPECT_EQ(spanning.Position(screen, CiRect()), CiRect(23, 0, 745, 1024));
}

TEST(PositionerTest, AKeptSizeIsCentredInItsCell) {
    // An icon in a 27 x 20 cell at its parent's top-left, keeping its size.
    CPositioner icon(C2Vector(0, 0), C2Vector(27, 20), C2Vector(0, 0), C2Vector(0, 0),
                     C2Vector(0.5f, 0.5f), 0, 0, 1, 1, C2Vector(0, 0));
    // With both relative positions at (0, 0), both corners hang from the parent's top-left, and
    // this offset alone gives the cell its extent: 200 to 227 across and 100 to 120 down.
    icon.LowerRightOffset() = C2Vector(27, 20);
    const CiRect parent(100, 200, 300, 400);
    // The wanted rectangle is 15 wide and 10 high. Across, (27 - 15) * 0.5 = 6 gives 206 to 221;
    // down, (20 - 10) * 0.5 = 5 gives 105 to 115.
    EXPECT_EQ(icon.Position(parent, CiRect(0, 0, 10, 15)), CiRect(105, 206, 115, 221));
    // An empty wanted takes the 27 x 20 own size, which fills the cell and leaves nothing to
    // centre.
    EXPECT_EQ(icon.Position(parent, CiRect()), CiRect(100, 200, 120, 227));
}

TEST(PositionerTest, SnappingOutwardAndClipping) {
    CPositioner half(C2Vector(0, 0), C2Vector(0, 0), C2Vector(0, 0),
                     C2Vector(0.25f, 0.25f), C2Vector(0, 0), 1, 1, 0, 0,
                     C2Vector(1.5f, 0.75f));
    // Across, the corners lie at 2.5 and 15, which snap to 2 and 15 and are clipped to 2 and 10.
    // Down, 2.5 and 7.5 snap to 2 and 8, inside the parent.
    EXPECT_EQ(half.Position(CiRect(0, 0, 10, 10), CiRect()), CiRect(2, 2, 8, 10));
}

}  // namespace

namespace {

// Offsets, fractions and kept sizes on both the float and the pixel form:
// each row places one rectangle in the parent (100, 200, 300, 400).
TEST(PositionerTest, OffsetsAndFractionsPlaceBothForms) {
    struct Case {
        const char* what;
        CPositioner p;
        CiRect wanted;
        CRect exact;
        CiRect pixels;
    };
    const C2Vector o(0, 0);
    // The parent is 200 pixels each way. Centring a 16 wide, 10 high element leaves 184 and 190
    // free, so it starts at 200 + 92 = 292 and 100 + 95 = 195. With alignment (0, 1) the 27 x 20
    // own size stays at the left edge and drops to 100 + 180 = 280. The third starts at 266.67,
    // which only the pixel form rounds, to 267.
    const Case cases[] = {
        {"spans the parent", CPositioner(), CiRect(), CRect(100, 200, 300, 400),
         CiRect(100, 200, 300, 400)},
        {"inset by offsets",
         CPositioner(C2Vector(10, 5), o, C2Vector(-10, -5), o, o, 0, 0, 0, 0), CiRect(),
         CRect(105, 210, 295, 390), CiRect(105, 210, 295, 390)},
        {"right half by fractions",
         CPositioner(o, o, o, C2Vector(0.5f, 0), o, 0, 0, 0, 0, C2Vector(1, 1)), CiRect(),
         CRect(100, 300, 300, 400), CiRect(100, 300, 300, 400)},
        {"a third rounds to the nearest pixel",
         CPositioner(o, o, o, C2Vector(1.0f / 3, 0), o, 0, 0, 0, 0, C2Vector(1, 1)),
         CiRect(), CRect(100, 200 + 200.0f / 3, 300, 400), CiRect(100, 267, 300, 400)},
        {"kept size centred",
         CPositioner(o, C2Vector(27, 20), o, o, C2Vector(0.5f, 0.5f), 0, 0, 1, 1),
         CiRect(0, 0, 10, 16), CRect(195, 292, 205, 308), CiRect(195, 292, 205, 308)},
        {"kept size from the record when none is asked",
         CPositioner(o, C2Vector(27, 20), o, o, C2Vector(0, 1), 0, 0, 1, 1), CiRect(),
         CRect(280, 200, 300, 227), CiRect(280, 200, 300, 227)},
        {"clipped to the parent",
         CPositioner(C2Vector(-50, -50), o, C2Vector(50, 50), o, o, 0, 1, 0, 0), CiRect(),
         CRect(100, 200, 300, 400), CiRect(100, 200, 300, 400)},
    };
    const CiRect parent(100, 200, 300, 400);
    const CRect parentF(100, 200, 300, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same request goes to the float form, so an empty pixel rectangle must stay empty
        // here for the own size to be used.
        const CRect wantedF(float(c.wanted.top), float(c.wanted.left),
                            float(c.wanted.bottom), float(c.wanted.right));
        const CRect exact = c.p.Position(parentF, wantedF);
        // The edges are compared one by one with a float tolerance, because a position such as a
        // third of the width has no exact float value.
        EXPECT_FLOAT_EQ(exact.top, c.exact.top);
        EXPECT_FLOAT_EQ(exact.left, c.exact.left);
        EXPECT_FLOAT_EQ(exact.bottom, c.exact.bottom);
        EXPECT_FLOAT_EQ(exact.right, c.exact.right);
        EXPECT_EQ(c.p.Position(parent, c.wanted), c.pixels);
    }
}

TEST(PositionerTest, RecordsReadBackAndBadOnesAreRefused) {
    const CPositioner icon(C2Vector(1.5f, -2), C2Vector(27, 20), C2Vector(-3, 4),
                           C2Vector(0.25f, 0.75f), C2Vector(0.5f, 0.5f), 1, 0, 1, 1,
                           C2Vector(0.9f, 1));
    // Dropping the last flag byte leaves 51 bytes, which fails the exact length check although all
    // the vectors are complete.
    std::string shortData = CPositioner::Write(icon);
    shortData.pop_back();
    const std::string bytes = CResContainer::Write({
        {kPositionerResType, 7, "$icon", CPositioner::Write(icon)},
        {kPositionerResType, 8, "$short", shortData},
    });
    const CResourceEnv env(bytes.data(), bytes.size());
    ASSERT_TRUE(env.IsValid());

    CPositioner* read = nullptr;
    ASSERT_EQ(CPositioner::CreateFromRes(read, env, "$icon"), 0);
    ASSERT_NE(read, nullptr);
    // Comparing the written bytes covers every vector and flag at once, including those the
    // placement below does not depend on.
    EXPECT_EQ(CPositioner::Write(*read), CPositioner::Write(icon));
    const CiRect parent(0, 0, 100, 100);
    EXPECT_EQ(read->Position(parent, CiRect()), icon.Position(parent, CiRect()));
    delete read;

    struct Case {
        const char* what;
        long id;
        long expected;
    } const cases[] = {{"by id", 7, 0},
                       {"one byte short", 8, kTalmoBadContainer},
                       {"absent", 9, kTalmoNoResource}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from a non-null pointer shows that a failing call clears it itself. If it did
        // not, the delete below would be handed a bogus address.
        CPositioner* p = reinterpret_cast<CPositioner*>(1);
        EXPECT_EQ(CPositioner::CreateFromRes(p, env, c.id), c.expected);
        EXPECT_EQ(p != nullptr, c.expected == 0);
        delete p;
    }
}

}  // namespace
