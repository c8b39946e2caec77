// Checks every kind of flat polygon, curtain, line, arch, table, faceted
// solid, stair and sweep shares: made through the registry from a record,
// derivatives against central differences, records that read back the same,
// which draw call each face takes, and, for the closed kinds, closed
// surfaces with outward normals and the right volume.
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/primitives/arch.h"
#include "model/primitives/facetedsolids.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/line.h"
#include "model/primitives/primitivecheck_test.h"
#include "model/primitives/primitivekinds.h"
#include "model/primitives/stair.h"
#include "model/primitives/table.h"
#include "model/primitives/translationsweep.h"
#include "model/stateobject.h"
#include "model/stream.h"

namespace {

using primitivecheck::ReadKind;

// Readers are found by keyword, as a document finds them.
const bool kRegistered = [] {
    // Runs while the static objects of this file are initialised, so the keywords are known before
    // a test body looks one up. The bool exists to give the call a place to run.
    RegisterPrimitiveKinds();
    return true;
}();

// Nine decimals, about 4.1e-10 above pi. For radius 1.5 and height 2 that shifts the cylinder's
// expected volume by about 1.5e-9, less than the 1e-8 the closed-solid test passes.
constexpr double kPi = 3.141592654;

// One row of the case table. Every row drives KindTest; a row whose volume is not negative drives
// ClosedKindTest as well.
struct sKindCase {
    const char* name;     // test name
    const char* keyword;  // registry keyword
    const char* record;   // header values and state record
    // The closed solid's volume; negative for an open kind.
    double volume;
    // The faces in drawing order as "polygon <id> <corners>" / "concave ...".
    std::vector<std::string> draws;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const sKindCase& c, std::ostream* out) {
    *out << c.name;
}

// A regular decagon of radius r has the area 5 r^2 sin(2 pi / 10).
double Decagon(double r) {
    // Ten isosceles triangles with two sides r and 36 degrees between them, each r^2 sin(36) / 2.
    // Radius 1.5 gives about 6.613, so the cylinder of height 2 holds about 13.225 and the cone of
    // height 2 a third of that.
    return 5 * r * r * std::sin(2 * kPi / 10);
}

// The arch's end wall: the outer rectangle less the opening, whose top is
// the polygon through the arch's contour points.
double ArchEndWall(double w, double rh, double rw, double h1, double h2) {
    // 30 degrees, kPi / 6 written out. The points below step by it from one springing of the
    // opening to the other, over an ellipse of half width rw and height rh.
    const double c = 0.5235987756666667;
    // The opening above H1 from y = -RW to RW through 10..12, 0, 1..3, by
    // the shoelace over (y, z - H1).
    const double pts[][2] = {{rw, 0},
                             {rw * std::sin(2 * c), rh * std::cos(2 * c)},
                             {rw * std::sin(c), rh * std::cos(c)},
                             {0, rh},
                             {-rw * std::cos(2 * c), rh * std::sin(2 * c)},
                             {-rw * std::cos(c), rh * std::sin(c)},
                             {-rw, 0}};
    // Sums twice the signed area; the sign depends on the direction of the walk, which is why fabs
    // is taken at the end. The wrap of j closes the polygon along its flat base.
    double twice = 0;
    const int n = 7;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        twice += pts[i][0] * pts[j][1] - pts[j][0] * pts[i][1];
    }
    // Whole wall, less the rectangular part of the opening, less its rounded top. The arch case
    // has w 6, rh 1, rw 1.25, h1 2 and h2 1: 24 - 5 - 1.875 = 17.125, and the length 2 makes the
    // volume 34.25.
    return w * (h1 + h2 + rh) - 2 * rw * h1 - std::fabs(twice) / 2;
}

// The expected calls for faces first to last, both included: ("polygon", 0, 2, 4) gives "polygon 0
// 4", "polygon 1 4", "polygon 2 4". The text has to match what TFaceCallRecorder writes, character
// for character.
std::vector<std::string> Faces(const char* call, std::uint32_t first, std::uint32_t last,
                               std::uint32_t corners) {
    std::vector<std::string> out;
    for (std::uint32_t f = first; f <= last; ++f) {
        out.push_back(std::string(call) + " " + std::to_string(f) + " " +
                      std::to_string(corners));
    }
    return out;
}

// Keeps the order of its parts, which matters because the recorded calls are compared as a whole
// list.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Sweep records: a triangle (1, 0), (-1, 0), (0, 2) runs clockwise; the
// same points as (1, 0), (0, 2), (-1, 0) counter-clockwise. Area 2.
#define SWEEP(axis, contour)                       \
    axis " 3 { state { majorAxis { 2.5 } " contour \
         " X0 { 0.3 } Y0 { -0.2 } Z0 { 0.7 } } }"
// These have to be string literals, since SWEEP joins them to its own pieces as adjacent literals.
// The expected volume does not depend on the direction: area 2 times length 2.5 is 5.
#define CLOCKWISE "u0 { 1 } v0 { 0 } u1 { -1 } v1 { 0 } u2 { 0 } v2 { 2 }"
#define COUNTER "u0 { 1 } v0 { 0 } u1 { 0 } v1 { 2 } u2 { -1 } v2 { 0 }"

// The order in which DrawPrism visits a contour of three points: the caps 3 and 4 first, as
// possibly concave polygons of three corners, then the three four-cornered sides.
std::vector<std::string> SweepDraws() {
    return Join({Faces("concave", 3, 4, 3), Faces("polygon", 0, 2, 4)});
}

// The stair volumes come from steps of equal rise and depth: n steps fill (n + 1) / (2n) of the
// box L x W x H. One step fills it all, two fill 3/4, five fill 6/10, so 3 x 2 x 1.5 gives 5.4. A
// stair of n steps has 2n + 2 four-cornered faces, followed in the table by two end walls of 2n +
// 2 corners. The line expects an empty list of draws.
std::vector<sKindCase> KindCases() {
    return {
        {"Line", "line", "{ state { L { 2.5 } } }", -1, {}},
        {"Arch", "arch",
         "{ state { L { 2 } W { 6 } RH { 1 } RW { 1.25 } H1 { 2 } H2 { 1 } "
         "alpha { 0.3 } X0 { 1 } } }",
         2 * ArchEndWall(6, 1, 1.25, 2, 1),
         Join({{"concave 13 13", "concave 14 13"}, Faces("polygon", 0, 12, 4)})},
        {"Table", "table",
         "{ state { TopL { 1 } TopW { 0.8 } TopH { 0.1 } LegH { 0.7 } LegW { 0.05 } "
         "LegOX { 0.8 } LegOY { 0.6 } } }",
         -1, Faces("polygon", 0, 21, 4)},
        {"FacetedCone", "fcone", "{ state { Radius { 1.5 } Height { 2 } beta { 0.5 } } }",
         Decagon(1.5) * 2 / 3,
         Join({Faces("polygon", 0, 0, 10), Faces("polygon", 1, 10, 3)})},
        {"FacetedCylinder", "fcylinder",
         "{ state { Radius { 1.5 } Height { 2 } gamma { 0.5 } } }", Decagon(1.5) * 2,
         Join({Faces("polygon", 0, 1, 10), Faces("polygon", 2, 11, 4)})},
        {"StairOneStep", "stairs", "1 { state { L { 2 } W { 1.5 } H { 0.75 } } }",
         2 * 1.5 * 0.75, Join({Faces("polygon", 0, 3, 4), Faces("concave", 4, 5, 4)})},
        {"StairTwoSteps", "stairs", "2 { state { L { 2 } W { 1 } H { 1 } Z0 { 3 } } }",
         2 * 1 * 1 * 3.0 / 4,
         Join({Faces("polygon", 0, 5, 4), Faces("concave", 6, 7, 6)})},
        {"StairFiveSteps", "stairs", "5 { state { L { 3 } W { 2 } H { 1.5 } } }",
         3 * 2 * 1.5 * 6.0 / 10,
         Join({Faces("polygon", 0, 11, 4), Faces("concave", 12, 13, 12)})},
        {"SweepZClockwise", "translationsweep", SWEEP("2", CLOCKWISE), 2 * 2.5,
         SweepDraws()},
        {"SweepZCounterClockwise", "translationsweep", SWEEP("2", COUNTER), 2 * 2.5,
         SweepDraws()},
        {"SweepXClockwise", "translationsweep", SWEEP("0", CLOCKWISE), 2 * 2.5,
         SweepDraws()},
        {"SweepXCounterClockwise", "translationsweep", SWEEP("0", COUNTER), 2 * 2.5,
         SweepDraws()},
        {"SweepYClockwise", "translationsweep", SWEEP("1", CLOCKWISE), 2 * 2.5,
         SweepDraws()},
        {"SweepYCounterClockwise", "translationsweep", SWEEP("1", COUNTER), 2 * 2.5,
         SweepDraws()},
        {"FlatPolygonTwoSided", "flatpolygon",
         "4 0 { state { u0 { 0 } v0 { 0 } u1 { 2 } v1 { 0 } u2 { 1 } v2 { 1 } "
         "u3 { 0 } v3 { 2 } } }",
         -1, Faces("concave", 0, 1, 4)},
        {"FlatPolygonOneSided", "flatpolygon",
         "3 1 { state { u0 { 0 } v0 { 0 } u1 { 0 } v1 { 1 } u2 { 1 } v2 { 0 } } }", -1,
         Faces("concave", 0, 0, 3)},
        {"CurtainAlongZ", "curtain",
         "2 3 { state { majorAxis { 2.5 } u0 { 0 } v0 { 0 } u1 { 1 } v1 { 0.5 } "
         "u2 { 2 } v2 { 0 } } }",
         -1, Faces("polygon", 0, 1, 4)},
        {"CurtainAlongXAtZeroLength", "curtain",
         "0 2 { state { majorAxis { 0 } u0 { 0 } v0 { 0 } u1 { 1 } v1 { 0.5 } } }", -1,
         Faces("polygon", 0, 0, 4)},
    };
}

// Takes open and closed kinds alike, so its tests must not rely on a volume or on outward normals.
class KindTest : public testing::TestWithParam<sKindCase> {};

TEST_P(KindTest, DerivativesMatchCentralDifferences) {
    auto p = ReadKind(GetParam().keyword, GetParam().record);
    ASSERT_NE(p, nullptr);
    // The ASSERT above ends the test on a null primitive, so the dereference here is reached with
    // a real one.
    primitivecheck::ExpectLocalDerivativesMatch(*p);
}

TEST_P(KindTest, RowDerivativesHoldEveryNonZeroOfTheDenseMatrix) {
    auto p = ReadKind(GetParam().keyword, GetParam().record);
    ASSERT_NE(p, nullptr);
    primitivecheck::ExpectSparseDerivativesMatchDense(*p);
}

// A fixture of its own because a volume means nothing for an open kind; ClosedKindCases leaves
// those rows out.
class ClosedKindTest : public testing::TestWithParam<sKindCase> {};

TEST_P(ClosedKindTest, IsAClosedSolidOfItsVolume) {
    auto p = ReadKind(GetParam().keyword, GetParam().record);
    ASSERT_NE(p, nullptr);
    primitivecheck::ExpectClosedSolid(*p, GetParam().volume, 1e-8);
}

TEST_P(KindTest, FacesReachTheHandlerAsConvexOrConcavePolygons) {
    auto p = ReadKind(GetParam().keyword, GetParam().record);
    ASSERT_NE(p, nullptr);
    primitivecheck::TFaceCallRecorder recorder;
    p->Draw(recorder);
    // One comparison covers the number of calls, their order, the choice between convex and
    // concave, the face id and the corner count.
    EXPECT_EQ(recorder.calls, GetParam().draws);
}

TEST_P(KindTest, RecordReadsBackAsTheSamePrimitive) {
    auto p = ReadKind(GetParam().keyword, GetParam().record);
    ASSERT_NE(p, nullptr);
    // Made on null because this stream is written to and its text is taken out afterwards.
    TStringStream out(nullptr);
    ASSERT_TRUE(p->Write(out));
    // Held in a named string because the input stream is given its characters and the failure
    // message further down prints it.
    const std::string text = out.GetText();
    // keyword, name, then what the kind's reader takes.
    TStringStream in(text.c_str());
    char token[kPersistTokenSize];
    PersistReadToken(in, token, sizeof token);
    EXPECT_STREQ(token, GetParam().keyword);
    PersistReadToken(in, token, sizeof token);
    EXPECT_STREQ(token, "checked");
    TPrimitive* read = FindPrimitiveCreator(GetParam().keyword)(TRefString("copy"), in);
    ASSERT_NE(read, nullptr) << text;
    // The creator hands over a raw pointer. The ASSERT before this line returns early for null
    // alone, so nothing is lost between the two.
    std::unique_ptr<TPrimitive> copy(read);
    EXPECT_EQ(copy->GetTypeId(), p->GetTypeId());
    ASSERT_EQ(copy->GetVertexCount(), p->GetVertexCount());
    ASSERT_EQ(copy->GetFaceCount(), p->GetFaceCount());
    TStateObject* a = p->GetStateObject();
    TStateObject* b = copy->GetStateObject();
    // Equal counts are required first, since the loop uses one index on both objects.
    ASSERT_EQ(a->GetCount(), b->GetCount());
    for (std::uint32_t i = 0; i < a->GetCount(); ++i) {
        EXPECT_EQ(a->GetOutputName(i), b->GetOutputName(i));
        // The values have passed through text, hence a tolerance here and a wider one for the
        // vertices, which combine several values. The frozen flags must agree exactly.
        EXPECT_NEAR(a->GetValue(i), b->GetValue(i), 1e-5);
        EXPECT_EQ(a->IsFrozen(i), b->IsFrozen(i)) << a->GetOutputName(i);
    }
    // Header values such as a sweep's axis are not state variables. A mistake in reading them
    // shows in the vertex positions even where the state values agree.
    for (std::uint32_t v = 0; v < p->GetVertexCount(); ++v) {
        const TVector3D x = p->GetWorldVertex(v);
        const TVector3D y = copy->GetWorldVertex(v);
        EXPECT_NEAR(x.x, y.x, 1e-4);
        EXPECT_NEAR(x.y, y.y, 1e-4);
        EXPECT_NEAR(x.z, y.z, 1e-4);
    }
}

TEST_P(KindTest, CloneHasTheSameShapeUnderItsNewName) {
    auto p = ReadKind(GetParam().keyword, GetParam().record);
    ASSERT_NE(p, nullptr);
    std::unique_ptr<TPrimitive> clone = p->Clone(TRefString("clone"));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), TRefString("clone"));
    EXPECT_EQ(clone->GetTypeId(), p->GetTypeId());
    ASSERT_EQ(clone->GetVertexCount(), p->GetVertexCount());
    for (std::uint32_t v = 0; v < p->GetVertexCount(); ++v) {
        const TVector3D x = p->GetWorldVertex(v);
        const TVector3D y = clone->GetWorldVertex(v);
        // No text lies between the primitive and its clone, so the positions must be equal to the
        // last bit, unlike in the read-back test.
        EXPECT_EQ(x.x, y.x);
        EXPECT_EQ(x.y, y.y);
        EXPECT_EQ(x.z, y.z);
    }
}

// GoogleTest wants unique names of letters, digits and underscores for the parameter part, so a
// new row's name must keep to that.
std::string CaseName(const testing::TestParamInfo<sKindCase>& testInfo) {
    return testInfo.param.name;
}

std::vector<sKindCase> ClosedKindCases() {
    std::vector<sKindCase> closed;
    for (const sKindCase& c : KindCases()) {
        // The negative marker drops the line, the table, both flat polygons and both curtains,
        // which leaves 12 of the 18 rows.
        if (c.volume >= 0) closed.push_back(c);
    }
    return closed;
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTest, testing::ValuesIn(KindCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Kinds, ClosedKindTest, testing::ValuesIn(ClosedKindCases()),
                         CaseName);

// Counts and axes that the formulas cannot use are read errors, before any
// primitive is made.
struct sBadRecord {
    const char* name;
    const char* keyword;
    // The header values, one of them out of range, followed by an empty record.
    const char* record;
};

void PrintTo(const sBadRecord& c, std::ostream* out) {
    *out << c.name;
}

class KindRecordRefused : public testing::TestWithParam<sBadRecord> {};

TEST_P(KindRecordRefused, WithAnOutOfRangeCode) {
    TPrimitiveCreator creator = FindPrimitiveCreator(GetParam().keyword);
    ASSERT_NE(creator, nullptr);
    TStringStream in(GetParam().record);
    // A try block rather than EXPECT_THROW because the error's value counts as well as its type.
    // The unique_ptr frees a primitive that was wrongly accepted, and ADD_FAILURE reports any
    // return without a throw.
    try {
        std::unique_ptr<TPrimitive> p(creator(TRefString("bad"), in));
        ADD_FAILURE() << "read a primitive";
    } catch (MPersistent::EError error) {
        EXPECT_EQ(error, MPersistent::kErrUnsignedRange);
    }
}

// Each row breaks a single limit, so the refusal can be traced to it: "3 4" has enough points but
// a bad axis, while the sweep's "2 2" has a good axis and one point too few.
INSTANTIATE_TEST_SUITE_P(
    Counts, KindRecordRefused,
    testing::Values(sBadRecord{"StairWithoutSteps", "stairs", "0 { }"},
                    sBadRecord{"SweepOfTwoPoints", "translationsweep", "2 2 { }"},
                    sBadRecord{"SweepAxisThree", "translationsweep", "3 4 { }"},
                    sBadRecord{"CurtainOfOnePoint", "curtain", "2 1 { }"},
                    sBadRecord{"CurtainAxisThree", "curtain", "3 4 { }"},
                    sBadRecord{"FlatPolygonOfTwoPoints", "flatpolygon", "2 0 { }"}),
    [](const testing::TestParamInfo<sBadRecord>& testInfo) {
        return std::string(testInfo.param.name);
    });

TEST(KindReader, BrokenStateRecordThrowsAndLeavesNothing) {
    // The step count 3 is good, so the failure has to come from the state record, whose text stops
    // before its closing braces.
    TStringStream in("3 { state { L { 2 } ");
    EXPECT_THROW(
        {
            std::unique_ptr<TPrimitive> p(
                FindPrimitiveCreator("stairs")(TRefString("s"), in));
        },
        MPersistent::EError);
}

}  // namespace
