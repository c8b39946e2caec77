// Tests of the numeric constraints: every kind's Jacobian rows against
// central differences on random configurations, the residuals of known
// configurations, the point pin's dead zone, degenerate and unresolved
// geometry, and the outline constraints on a sphere and a circle.
#include "scene/constraints/constraint.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/constraints/constraintfixture_test.h"
#include "scene/constraints/constraintrows_internal.h"

namespace {

using namespace constraint_testing;

// Eight corners of a unit-ish box around the origin.
const std::vector<TVector3D> kBoxCorners = {{-1, -1, -0.5}, {1, -1, -0.5}, {1, 1, -0.5},
                                            {-1, 1, -0.5},  {-1, -1, 0.5}, {1, -1, 0.5},
                                            {1, 1, 0.5},    {-1, 1, 0.5}};

// One row of the test table: a label and a factory. The constraint is made inside the test because
// its references point into the scene of the current seed, so it must not outlive that scene.
struct sKindCase {
    const char* name;
    std::function<std::unique_ptr<TConstraint>(TScene&)> make;
};

// Googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the bytes of the std::function.
void PrintTo(const sKindCase& c, std::ostream* os) {
    *os << c.name;
}

class ConstraintRowsTest : public testing::TestWithParam<sKindCase> {};

// Checks the analytic gradients numerically: q_k is differentiated by central differences over the
// scene's state and compared with the Jacobian rows. Several seeds are used so that a term which
// vanishes by chance in one configuration shows in another.
TEST_P(ConstraintRowsTest, JacobianRowsEqualCentralDifferences) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Declared before the constraint, so it is destroyed after it; the constraint holds
        // references to the scene's corners and camera.
        TScene scene(seed, kBoxCorners);
        std::unique_ptr<TConstraint> c = GetParam().make(scene);
        ExpectRowsMatchCentralDifferences(*c, *scene.state);
    }
}

// A pixel near |p|'s image, off it by a few pixels.
TVector2D NearPixel(TScene& s, const TVector3D& p) {
    // The offset matters for the line pin: the gradient of the foot has terms proportional to the
    // target's distance from the line, and a target exactly on the line would leave them at zero
    // and untested.
    return PixelOf(s.camera, p) + TVector2D(3.0, -2.0);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, ConstraintRowsTest,
    testing::Values(
        sKindCase{"Point",
                  [](TScene& s) {
                      return std::make_unique<TPointConstraint>(
                          NearPixel(s, s.Corner(2).GetPoint()), s.Corner(2), &s.camera);
                  }},
        sKindCase{"Line",
                  [](TScene& s) {
                      // A point seven tenths of the way from corner 0 to corner 5. Perspective
                      // maps lines to lines, so its image lies on the projected edge, and the
                      // target ends up a few pixels from a place inside the edge rather than on
                      // its extension.
                      const TVector3D mid =
                          0.3 * s.Corner(0).GetPoint() + 0.7 * s.Corner(5).GetPoint();
                      return std::make_unique<TLineConstraint>(
                          NearPixel(s, mid), s.Corner(0), s.Corner(5), &s.camera);
                  }},
        sKindCase{"PointToPoint",
                  [](TScene& s) {
                      return std::make_unique<TPointToPointConstraint>(s.Corner(1),
                                                                       s.Corner(6));
                  }},
        sKindCase{"PointToLine",
                  [](TScene& s) {
                      return std::make_unique<TPointToLineConstraint>(
                          s.Corner(3), s.Corner(0), s.Corner(6));
                  }},
        sKindCase{"LineToLine",
                  [](TScene& s) {
                      return std::make_unique<TLineToLineConstraint>(
                          s.Corner(0), s.Corner(6), s.Corner(2), s.Corner(5));
                  }},
        sKindCase{"Measurement",
                  [](TScene& s) {
                      return std::make_unique<TMeasurementConstraint>(s.Corner(0),
                                                                      s.Corner(7), 2.5);
                  }},
        sKindCase{"Circle",
                  [](TScene& s) {
                      // These five corners do not lie in one plane of the box, so they are on no
                      // common circle. The gradient check does not need one: the conic is fitted
                      // to the five projected points wherever they fall.
                      return std::make_unique<TCircleConstraint>(
                          NearPixel(s, TVector3D(0.1, 0.2, 0.0)),
                          TCircleConstraint::TVertices{s.Corner(0), s.Corner(1),
                                                       s.Corner(2), s.Corner(6),
                                                       s.Corner(7)},
                          &s.camera);
                  }},
        sKindCase{"Ellipsoid",
                  [](TScene& s) {
                      // Quadric() stands for the seven quadric outputs, not for a corner; a
                      // reference with fewer outputs would give dead rows and nothing to
                      // differentiate.
                      return std::make_unique<TEllipsoidConstraint>(
                          NearPixel(s, TVector3D(0.5, 0.5, 0.5)), s.Quadric(), &s.camera);
                  }}),
    [](const testing::TestParamInfo<sKindCase>& testInfo) {
        // The label becomes the suffix of the test's name, so it has to be unique within the table
        // and made of letters, digits or underscores.
        return testInfo.param.name;
    });

// The projection rows over a state vector that mixes the camera's variables
// with the corners' and spreads the corners' apart with unrelated ones
// between: the camera's indices fall among the vertex's, and the vertex's
// span more than a short run.
TEST(ConstraintTest,
     ProjectionRowsOverInterleavedSpreadVariablesEqualCentralDifferences) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TScene scene(seed, kBoxCorners);
        // The corner variables follow the nine camera variables in the scene's own state, hence
        // indices 9 to 12. They are read before the reset below destroys that vector.
        const std::vector<double> moved = {
            scene.state->GetValue(9), scene.state->GetValue(10),
            scene.state->GetValue(11), scene.state->GetValue(12)};
        scene.state.reset();
        TStateObject unrelated(70);
        auto state = std::make_unique<TStateVector>();
        TStateObject& camera = scene.camera.GetStateObject();
        // The layout built here is: corner variable 0 at index 0, camera variables 0 to 4 at 1 to
        // 5, the unrelated ones at 6 to 75, corner variables 1 to 3 at 76 to 78, and the rest of
        // the camera from 79. A gradient merge that assumed one object's indices all precede the
        // other's would fail on it.
        state->AddVariable(scene.cornerState, 0);
        for (std::uint32_t i = 0; i < 5; ++i) state->AddVariable(camera, i);
        for (std::uint32_t i = 0; i < 70; ++i) state->AddVariable(unrelated, i);
        for (std::uint32_t i = 1; i < 4; ++i) state->AddVariable(scene.cornerState, i);
        for (std::uint32_t i = 5; i < TWorldCamera::kParameterCount; ++i)
            state->AddVariable(camera, i);
        state->SetValue(0, moved[0]);
        // Corner variable i now lives at 75 + i, so variable 1 goes to 76 and variable 3 to 78.
        // This puts the corners back where the scene's seed had placed them.
        for (std::uint32_t i = 1; i < 4; ++i) state->SetValue(75 + i, moved[i]);
        TPointConstraint point(NearPixel(scene, scene.Corner(2).GetPoint()),
                               scene.Corner(2), &scene.camera);
        const TVector3D mid =
            0.3 * scene.Corner(0).GetPoint() + 0.7 * scene.Corner(5).GetPoint();
        TLineConstraint line(NearPixel(scene, mid), scene.Corner(0), scene.Corner(5),
                             &scene.camera);
        // Both pointers are cast to the base because the element type of a braced list can be
        // deduced only when its elements have the same type.
        for (TConstraint* c :
             {static_cast<TConstraint*>(&point), static_cast<TConstraint*>(&line)}) {
            const sEvaluation e = EvaluateAlone(*c, state->GetCount());
            for (std::uint32_t k = 0; k < c->GetRowCount(); ++k) {
                const TSparseVector& row = e.jacobian.GetRow(k);
                // The strict comparison rejects a repeated index as well as a wrong order, so a
                // variable's contributions must be merged into one entry. Starting at 1 keeps j -
                // 1 valid and lets rows with fewer than two entries pass.
                for (std::uint32_t j = 1; j < row.GetCount(); ++j)
                    EXPECT_LT(row.GetEntry(j - 1).index, row.GetEntry(j).index);
            }
            ExpectRowsMatchCentralDifferences(*c, *state);
        }
    }
}

// --- Projections four indices at a time -------------------------------------

// ProjectVertex four indices at a time and one at a time: the same depth,
// point and finiteness, and the same rows to the last bit.
void ExpectWideProjectionGivesTheNarrowRows(TWorldCamera& camera, const TPortRef& vertex,
                                            std::uint32_t dim) {
    struct sProjected {
        constraint_internal::sProjectedVertex v;
        TSparseVector x, y;
    };
    // Runs the same projection with the chosen width into fresh vectors. The switch lives outside
    // this lambda, so it is set back to wide before returning; otherwise the narrow run would
    // decide the path taken by later tests.
    const auto project = [&](bool wide) {
        constraint_internal::SetWideProjection(wide);
        sProjected p{{}, TSparseVector(dim), TSparseVector(dim)};
        p.v = constraint_internal::ProjectVertex(camera, vertex, dim, p.x, p.y);
        constraint_internal::SetWideProjection(true);
        return p;
    };
    const sProjected wide = project(true);
    const sProjected narrow = project(false);
    // Doubles are compared with == and no tolerance, since both widths must do the same
    // arithmetic. A NaN is unequal even to itself, so these checks also fail if one reaches the
    // depth, the point or a stored row value.
    EXPECT_EQ(wide.v.finite, narrow.v.finite);
    EXPECT_EQ(wide.v.w, narrow.v.w);
    EXPECT_EQ(wide.v.point.x, narrow.v.point.x);
    EXPECT_EQ(wide.v.point.y, narrow.v.point.y);
    // Pairs of pointers, so that the loop visits the x rows and then the y rows without copying a
    // vector.
    for (const auto& [a, b] :
         {std::pair{&wide.x, &narrow.x}, std::pair{&wide.y, &narrow.y}}) {
        // Fatal because the loop below reads b at a's positions. It leaves only this helper; the
        // calling test goes on with its next corner.
        ASSERT_EQ(a->GetCount(), b->GetCount());
        for (std::uint32_t k = 0; k < a->GetCount(); ++k) {
            EXPECT_EQ(a->GetEntry(k).index, b->GetEntry(k).index) << k;
            EXPECT_EQ(a->GetEntry(k).value, b->GetEntry(k).value) << k;
        }
    }
}

// Every corner, with the corners' variables after the camera's or before
// them, one to seven of them (so that the rows end anywhere in a four),
// spread past a short run, and with the rows cut at a smaller dimension.
TEST(ConstraintTest, ProjectionRowsFourIndicesAtATimeEqualThoseOneAtATime) {
    // With the camera's nine variables, the corner counts 1, 2, 4 and 7 give states of 10, 11, 13
    // and 16 variables. Together with the cut at n - 1 this yields remainders of 0, 1, 2 and 3
    // after division by four, so the leftover handling is exercised at each length.
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        for (const std::uint32_t cornerVariables : {1u, 2u, 4u, 7u}) {
            for (const bool cornersFirst : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << ", " << cornerVariables
                             << " corner variables" << (cornersFirst ? ", first" : ""));
                TScene scene(seed, kBoxCorners, cornerVariables);
                if (cornersFirst) {
                    // The scene's vector is replaced before any variable is added, and the same
                    // variables are then listed in the other order. Now the corner's indices
                    // precede the camera's, which swaps the roles of the two sources when their
                    // entries are merged.
                    scene.state = std::make_unique<TStateVector>();
                    for (std::uint32_t i = 0; i < cornerVariables; ++i)
                        scene.state->AddVariable(scene.cornerState, i);
                    for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i)
                        scene.state->AddVariable(scene.camera.GetStateObject(), i);
                }
                const std::uint32_t n = scene.state->GetCount();
                // A limit of n - 1 drops the last variable, a corner's or a camera's depending on
                // the order. A limit of 5 ends inside the camera's block when that comes first, so
                // no corner variable is kept; with seven corner variables first, no camera
                // variable is.
                for (const std::uint32_t dim : {n, n - 1, 5u}) {
                    for (std::uint32_t k = 0; k < kBoxCorners.size(); ++k)
                        ExpectWideProjectionGivesTheNarrowRows(scene.camera,
                                                               scene.Corner(k), dim);
                }
            }
        }
    }
    // The spread case: corner variable 0 sits at index 0 and variables 1 to 3 at 61 to 63, with
    // sixty unrelated ones between and the camera from 64. The vertex's indices thus span 64
    // places although at most four of them hold entries.
    TScene scene(4, kBoxCorners);
    scene.state.reset();
    TStateObject unrelated(60);
    TStateVector state;
    state.AddVariable(scene.cornerState, 0);
    for (std::uint32_t i = 0; i < 60; ++i) state.AddVariable(unrelated, i);
    for (std::uint32_t i = 1; i < 4; ++i) state.AddVariable(scene.cornerState, i);
    for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i)
        state.AddVariable(scene.camera.GetStateObject(), i);
    for (std::uint32_t k = 0; k < kBoxCorners.size(); ++k)
        ExpectWideProjectionGivesTheNarrowRows(scene.camera, scene.Corner(k),
                                               state.GetCount());
}

// A corner whose gradients hold values that give negligible row values
// among kept ones, and values that are not finite.
TEST(ConstraintTest, ProjectionRowsFourIndicesAtATimeKeepAndCutAsOneAtATime) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct sCase {
        const char* name;
        std::vector<double> values;  // x's gradient at indices 9, 10, ...
    };
    // The limit for storing is 1e-60. In the first case small and ordinary values alternate, so a
    // group of four has some places to drop and others to keep, and the kept entries must close up
    // in index order. Its nine values also run beyond two full groups.
    const sCase cases[] = {
        {"negligible among kept",
         {1.0, 1e-70, -0.5, 1e-300, 2.0, -1e-65, 0.25, 1.5, 3.0}},
        {"all negligible", {1e-70, -1e-70, 1e-80}},
        {"infinite", {1.0, 2.0, inf, 0.5, -1.0}},
        {"not a number", {1.0, nan, 0.5, 2.0, -1.0, 0.75}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        TScene scene(2, kBoxCorners);
        scene.state.reset();
        const std::uint32_t first = TWorldCamera::kParameterCount;
        // One variable per gradient value, placed right after the camera's, so value i of a case
        // belongs to state index first + i.
        TStateObject others(static_cast<std::uint32_t>(c.values.size()));
        TStateVector state;
        for (std::uint32_t i = 0; i < first; ++i)
            state.AddVariable(scene.camera.GetStateObject(), i);
        for (std::uint32_t i = 0; i < others.GetCount(); ++i)
            state.AddVariable(others, i);
        // A port with hand-written gradients: the position stays finite while a derivative may be
        // infinite or NaN, which separates the check of the row values from that of the projected
        // point.
        TFixedPort corner({0.3, -0.2, 0.5});
        for (std::uint32_t j = 0; j < 3; ++j)
            corner.Gradient(j) = TSparseVector(state.GetCount());
        for (std::uint32_t i = 0; i < c.values.size(); ++i) {
            corner.Gradient(0).Append(c.values[i], first + i);
            // z gets only the even places, at half size, so x and z have different patterns of
            // entries; y stays empty. The infinity at place 2 therefore reaches both x and z,
            // while the NaN at place 1 reaches x alone.
            if (i % 2 == 0) corner.Gradient(2).Append(0.5 * c.values[i], first + i);
        }
        ExpectWideProjectionGivesTheNarrowRows(scene.camera, TPortRef(&corner, 0),
                                               state.GetCount());
    }
}

// --- Residuals of known configurations -------------------------------------

// Corners at fixed positions, each coordinate with the unit gradient of its
// own state index (corner k's x, y, z at indices 3k .. 3k + 2).
struct sFixedCorners {
    // Flatten is static because it runs before the object's members exist. The port then has one
    // output per coordinate, and output o is given derivative 1 at state index o, which makes
    // expected Jacobian entries easy to write down by hand.
    explicit sFixedCorners(const std::vector<TVector3D>& corners)
        : port(Flatten(corners)) {
        for (std::uint32_t o = 0; o < port.GetCount(); ++o) {
            port.Gradient(o) = TSparseVector(Dim());
            port.Gradient(o).Append(1.0, o);
        }
    }
    static std::vector<double> Flatten(const std::vector<TVector3D>& corners) {
        std::vector<double> v;
        for (const TVector3D& c : corners) v.insert(v.end(), {c.x, c.y, c.z});
        return v;
    }
    std::uint32_t Dim() const { return port.GetCount(); }
    // Three consecutive outputs starting at 3k: corner 2 starts at output 6. The reference points
    // into this object's port, so the object must outlive the constraints built on it and must
    // stay in place.
    TPortRef Corner(std::uint32_t k) { return TPortRef(&port, 3 * k); }
    TFixedPort port;
};

TEST(ConstraintTest, GluedCornersAGapOfOneTenthApartGiveItsSquareTimesTheGain) {
    sFixedCorners c({{1, 2, 3}, {1.1, 2, 3}});
    TPointToPointConstraint glue(c.Corner(0), c.Corner(1));
    const sEvaluation e = EvaluateAlone(glue, c.Dim());
    // d = (0.1, 0, 0), so q_0 = -0.01 and the right-hand side is 0.18 x (0 + 0.01) = 0.0018. A
    // tolerance is needed because 1.1 - 1 is not exactly 0.1 in binary; the y and z differences
    // are exactly 0 and are compared exactly.
    EXPECT_NEAR(e.rhs[0], 0.18 * 0.01, 1e-15);
    EXPECT_EQ(e.rhs[1], 0.0);
    EXPECT_EQ(e.rhs[2], 0.0);
    // -2 d_x (dB_x - dA_x): +0.2 at A's x, -0.2 at B's x; the other rows
    // have d = 0 and so no entries.
    EXPECT_NEAR(e.jacobian.GetElement(0, 0), 0.2, 1e-15);
    EXPECT_NEAR(e.jacobian.GetElement(0, 3), -0.2, 1e-15);
    EXPECT_TRUE(e.jacobian.GetRow(1).IsEmpty());
}

// The target is 2 squared = 4 and q is 3 squared = 9, so with gain 1 the right-hand side is -5.
// The gradient is 2 d_y = 6 at B's y (index 4) and -6 at A's y (index 1). Small integers are exact
// in doubles, so plain equality holds.
TEST(ConstraintTest, MeasureOfTwoBetweenCornersThreeApartGivesMinusFive) {
    sFixedCorners c({{0, 0, 0}, {0, 3, 0}});
    TMeasurementConstraint measure(c.Corner(0), c.Corner(1), 2.0);
    EXPECT_EQ(measure.GetSquaredLength(), 4.0);
    const sEvaluation e = EvaluateAlone(measure, c.Dim());
    EXPECT_EQ(e.rhs[0], 4.0 - 9.0);
    EXPECT_EQ(e.jacobian.GetElement(0, 1), -6.0);
    EXPECT_EQ(e.jacobian.GetElement(0, 4), 6.0);
}

TEST(ConstraintTest, RowValuesOfAtMostTenToTheMinusSixtyAreNotStored) {
    sFixedCorners c({{0, 0, 0}, {0.5, 0, 0}});
    // B's x also moves with indices 6 and 7, by 1e-61 and 1e-59.
    TSparseVector& bx = c.port.Gradient(3);
    // The assignment also discards the unit entry at index 3. B's x then depends on indices 6 and
    // 7 alone, which is why the row checked below has nothing at 3.
    bx = TSparseVector(8);
    bx.Append(1e-61, 6);
    bx.Append(1e-59, 7);
    TMeasurementConstraint measure(c.Corner(0), c.Corner(1), 1.0);
    // The dimension is given as 8 because Dim() counts the six coordinates and would cut off
    // indices 6 and 7.
    const sEvaluation e = EvaluateAlone(measure, 8);
    const TSparseVector& row = e.jacobian.GetRow(0);
    // 2 d_x (dB_x - dA_x) with d_x = 0.5: -1 at 0, 1e-61 at 6, 1e-59 at 7.
    ASSERT_EQ(row.GetCount(), 2u);
    EXPECT_EQ(row.GetEntry(0).index, 0u);
    EXPECT_EQ(row.GetEntry(1).index, 7u);
    EXPECT_EQ(row.GetEntry(1).value, 1e-59);
}

TEST(ConstraintTest, RowsStopAtTheJacobianDimension) {
    sFixedCorners c({{0, 0, 0}, {0, 3, 0}});
    TMeasurementConstraint measure(c.Corner(0), c.Corner(1), 2.0);
    const sEvaluation e = EvaluateAlone(measure, 3);  // A's coordinates only
    // The full row would hold -6 at index 1 and +6 at index 4. The limit of 3 removes the second
    // entry, and the x and z differences are 0 and store nothing, so the last entry is at index 1
    // and the current dimension is 2.
    EXPECT_EQ(e.jacobian.GetRow(0).GetCurrentDim(), 2u);
}

TEST(ConstraintTest, CoplanarEdgesMeetTheirGlue) {
    // Four corners in the plane z = 0, so the volume form is exactly 0. In the second set D is
    // raised by 2, which takes edge C-D out of the plane.
    sFixedCorners c({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    TLineToLineConstraint glue(c.Corner(0), c.Corner(1), c.Corner(2), c.Corner(3));
    EXPECT_EQ(EvaluateAlone(glue, c.Dim()).rhs[0], 0.0);
    sFixedCorners lifted({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2}});
    TLineToLineConstraint skew(lifted.Corner(0), lifted.Corner(1), lifted.Corner(2),
                               lifted.Corner(3));
    // -((B - A) . ((C - A) x (D - A))) = -(1, 0, 0) . (2, 0, -1) = -2.
    EXPECT_DOUBLE_EQ(EvaluateAlone(skew, c.Dim()).rhs[0], 0.1 * 2.0);
}

TEST(ConstraintTest, CornerOnTheEdgeLineMeetsItsGlueAndOffItIsPulledToTheFoot) {
    sFixedCorners on({{0, 0, 0}, {2, 0, 0}, {5, 0, 0}});  // P beyond B
    TPointToLineConstraint glue(on.Corner(2), on.Corner(0), on.Corner(1));
    const sEvaluation e = EvaluateAlone(glue, on.Dim());
    // P = (5, 0, 0) has its foot at A + 2.5 (B - A). The result is 0 because the foot is taken on
    // the infinite line; a foot limited to the segment would stop at B and leave an error of 3 in
    // x.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.rhs[k], 0.0);
    sFixedCorners off({{0, 0, 0}, {2, 0, 0}, {1, 0.5, 0}});
    TPointToLineConstraint pull(off.Corner(2), off.Corner(0), off.Corner(1));
    const sEvaluation f = EvaluateAlone(pull, off.Dim());
    // q is P - F = 0.5 in y against a target of 0, so the right-hand side is 0.2 x -0.5 = -0.1:
    // the step moves P down towards the line.
    EXPECT_DOUBLE_EQ(f.rhs[1], 0.2 * -0.5);  // 0.2 (F - P), F = (1, 0, 0)
}

// A camera at the origin's side: eye (0, 0, 10), identity rotation, so it
// looks down -z and a point at height h lies 10 - h in front of the eye.
struct sStraightCamera {
    sStraightCamera() {
        camera.SetScreenFromBox(TBox2D(0, 0, 100, 100));
        camera.SetEye(TVector3D(0, 0, 10));
        camera.SetAngles(TVector3D(0, 0, 0));
        // On this square screen 25 corresponds to F = 1: a point 1 off the axis and 10 in front of
        // the eye appears 10 pixels from the centre (50, 50).
        camera.SetFocalLength(25.0);
        camera.SetCenter(TVector2D(0, 0));
    }
    TWorldCamera camera;
};

// A satisfied pin is not a dead one. The rows are gradients of the projected point and do not
// shrink with the error, so the pin still holds its vertex in place while other constraints pull
// on it. The small tolerance covers the trip to pixels and back.
TEST(ConstraintTest, PointPinOnItsVertexImageHasZeroResidualAndLiveRows) {
    TScene scene(3, kBoxCorners);
    TPointConstraint pin(PixelOf(scene.camera, scene.Corner(4).GetPoint()),
                         scene.Corner(4), &scene.camera);
    const sEvaluation e = EvaluateAlone(pin, scene.state->GetCount());
    EXPECT_NEAR(e.rhs[0], 0.0, 1e-15);
    EXPECT_NEAR(e.rhs[1], 0.0, 1e-15);
    EXPECT_FALSE(e.jacobian.GetRow(0).IsEmpty());
    EXPECT_FALSE(e.jacobian.GetRow(1).IsEmpty());
}

struct sDepthCase {
    const char* name;
    double ahead;  // distance in front of the eye; negative behind it
    bool live;
};

void PrintTo(const sDepthCase& c, std::ostream* os) {
    *os << c.name;
}

class PointPinDepthTest : public testing::TestWithParam<sDepthCase> {};

// Moves one vertex along the viewing direction and checks that both rows are live or dead
// together. The eye is at height 10, so a vertex 0.5 ahead has z = 9.5 and one 2 behind has z =
// 12.
TEST_P(PointPinDepthTest, IsDeadOnlyWithinOneUnitInFrontOfTheEye) {
    const sDepthCase& c = GetParam();
    sStraightCamera cam;
    sFixedCorners v({{0.3, -0.2, 10.0 - c.ahead}});
    TPointConstraint pin(TVector2D(60, 40), v.Corner(0), &cam.camera);
    const sEvaluation e = EvaluateAlone(pin, v.Dim());
    EXPECT_EQ(!e.jacobian.GetRow(0).IsEmpty(), c.live);
    EXPECT_EQ(!e.jacobian.GetRow(1).IsEmpty(), c.live);
    if (!c.live) {
        EXPECT_EQ(e.rhs[0], 0.0);
        EXPECT_EQ(e.rhs[1], 0.0);
    } else {
        // The target's normalised x is (60 - 50) / 100 = 0.1 and the vertex projects to 0.3 /
        // ahead. At 2 ahead that is 0.15, giving 0.3 x (0.1 - 0.15) = -0.015. A case at 3 ahead
        // would hit the target's x and make this check fail.
        EXPECT_NE(e.rhs[0], 0.0);
    }
}

// Depths 0 and 1 are the ends of the dead zone and belong to it. HalfBehind is nearer to the eye
// than 1 and yet live, so the zone must be tested on the signed depth, not on the distance.
INSTANTIATE_TEST_SUITE_P(Depths, PointPinDepthTest,
                         testing::Values(sDepthCase{"HalfInFront", 0.5, false},
                                         sDepthCase{"OneInFront", 1.0, false},
                                         sDepthCase{"InTheEyePlane", 0.0, false},
                                         sDepthCase{"TwoInFront", 2.0, true},
                                         sDepthCase{"FarInFront", 9.0, true},
                                         sDepthCase{"HalfBehind", -0.5, true},
                                         sDepthCase{"TwoBehind", -2.0, true}),
                         [](const testing::TestParamInfo<sDepthCase>& testInfo) {
                             return testInfo.param.name;
                         });

// The vertex is 0.5 in front of the eye, so Evaluate has no values to write. It must still empty
// its rows: leftover entries would make the solver treat the dead pin as live.
TEST(ConstraintTest, DeadPointPinLeavesNoRowsOfAnEarlierEvaluation) {
    sStraightCamera cam;
    sFixedCorners v({{0.3, -0.2, 9.5}});
    TPointConstraint pin(TVector2D(60, 40), v.Corner(0), &cam.camera);
    TSparseMatrix j(2, v.Dim());
    TDenseVector rhs(2);
    j.GetRow(0).Append(5.0, 1);  // left over from another use of the matrix
    j.GetRow(1).Append(5.0, 2);
    pin.Evaluate(j, rhs, 0);
    EXPECT_TRUE(j.GetRow(0).IsEmpty());
    EXPECT_TRUE(j.GetRow(1).IsEmpty());
}

TEST(ConstraintTest, LinePinOnTheEdgeExtensionIsSatisfied) {
    sStraightCamera cam;
    sFixedCorners edge({{-1, 0.5, 0}, {1, -0.5, 0}});
    // Beyond B on the same image line: the image of (3, -1.5, 0).
    const TVector2D beyond = cam.camera.Project(TVector3D(3, -1.5, 0));
    // (3, -1.5, 0) is A + 2 (B - A), outside the segment. The residual is 0 there because the foot
    // is taken on the infinite projected line.
    TLineConstraint pin(beyond, edge.Corner(0), edge.Corner(1), &cam.camera);
    const sEvaluation e = EvaluateAlone(pin, edge.Dim());
    EXPECT_NEAR(e.rhs[0], 0.0, 1e-15);
    EXPECT_NEAR(e.rhs[1], 0.0, 1e-15);
    EXPECT_FALSE(e.jacobian.GetRow(0).IsEmpty());
    // Off the line, the residual pulls the foot towards the target.
    TLineConstraint off(beyond + TVector2D(0, 5), edge.Corner(0), edge.Corner(1),
                        &cam.camera);
    // The residual is perpendicular to the projected edge. That edge is not vertical in the image,
    // so moving the target 5 pixels in v must leave an error in the y row.
    EXPECT_NE(EvaluateAlone(off, edge.Dim()).rhs[1], 0.0);
}

// --- Degenerate and unresolved references give dead rows ------------------

void ExpectDead(TConstraint& c, std::uint32_t dim) {
    // One spare row in front lets the constraint start at row 1, which exposes code that ignores
    // |first|. Filling the right-hand side with 7 means a zero found later was really written by
    // Evaluate.
    TSparseMatrix j(c.GetRowCount() + 1, dim);
    TDenseVector rhs(c.GetRowCount() + 1);
    rhs.Fill(7.0);
    c.Evaluate(j, rhs, 1);
    EXPECT_EQ(rhs[0], 7.0);  // rows before |first| are not touched
    for (std::uint32_t k = 1; k <= c.GetRowCount(); ++k) {
        EXPECT_EQ(rhs[k], 0.0) << k;
        EXPECT_TRUE(j.GetRow(k).IsEmpty()) << k;
    }
}

// A corner at a finite place whose derivative is not finite: the projected
// rows would hold it, so the pins through that corner are dead.
TEST(ConstraintTest, CornerWithANonFiniteDerivativeGivesDeadProjectedRows) {
    for (const double bad : {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        sStraightCamera cam;
        sFixedCorners c({{0.3, -0.2, 0.5}, {-0.4, 0.1, 0.2}});
        // Index 5 is the z of corner 1, so corner 0's y gets a bad derivative with respect to
        // another corner's variable. Corner 0's position and its own unit entry at index 1 remain
        // finite.
        c.port.Gradient(1).Append(bad, 5);  // y of corner 0, beside its own entry
        TPointConstraint pin(TVector2D(60, 40), c.Corner(0), &cam.camera);
        ExpectDead(pin, c.Dim());
        // The bad corner is the second end here; one such end is enough to make both rows dead.
        TLineConstraint line(TVector2D(60, 40), c.Corner(1), c.Corner(0), &cam.camera);
        ExpectDead(line, c.Dim());
        // The other corner alone stays live.
        TPointConstraint other(TVector2D(60, 40), c.Corner(1), &cam.camera);
        const sEvaluation e = EvaluateAlone(other, c.Dim());
        EXPECT_FALSE(e.jacobian.GetRow(0).IsEmpty());
        EXPECT_FALSE(e.jacobian.GetRow(1).IsEmpty());
    }
}

TEST(ConstraintTest, EdgeWhoseEndsProjectOntoOnePointGivesDeadRows) {
    sStraightCamera cam;
    // Both ends on one ray through the eye.
    sFixedCorners edge({{0.2, 0.1, 8}, {0.4, 0.2, 6}});
    TLineConstraint pin(TVector2D(55, 45), edge.Corner(0), edge.Corner(1), &cam.camera);
    ExpectDead(pin, edge.Dim());
}

TEST(ConstraintTest, CoincidentEdgeEndsOfAPointToLineGlueGiveDeadRows) {
    // Corner 0 is P and the other two are the line's ends. With B - A = 0 the foot's parameter
    // would be divided by a squared length of 0.
    sFixedCorners c({{1, 1, 1}, {0, 2, 0}, {0, 2, 0}});
    TPointToLineConstraint glue(c.Corner(0), c.Corner(1), c.Corner(2));
    ExpectDead(glue, c.Dim());
}

TEST(ConstraintTest, ProjectionOfAVertexInTheEyePlaneGivesDeadRows) {
    sStraightCamera cam;
    // Corner 0 has z = 10, the eye's height, so its depth is 0 and the perspective divide has no
    // finite result. The other four are 10 ahead; the circle is dead although just one of its five
    // corners is bad.
    sFixedCorners c({{1, 0, 10}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0.6, 0.8, 0}});
    TLineConstraint line(TVector2D(50, 50), c.Corner(0), c.Corner(1), &cam.camera);
    ExpectDead(line, c.Dim());
    TCircleConstraint circle(
        TVector2D(50, 50),
        {c.Corner(0), c.Corner(1), c.Corner(2), c.Corner(3), c.Corner(4)}, &cam.camera);
    ExpectDead(circle, c.Dim());
}

TEST(ConstraintTest, UnresolvedReferencesGiveDeadRowsOfTheKindsCount) {
    sStraightCamera cam;
    sFixedCorners c({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
    const TPortRef none;
    const TVector2D px(10, 10);
    // Holding the constraints by their base class lets one loop check them, with the number of
    // dead rows taken from GetRowCount. The missing reference sits in different positions, as the
    // first, a middle or the last one, and once it is the camera that is null.
    std::vector<std::unique_ptr<TConstraint>> all;
    all.push_back(std::make_unique<TPointConstraint>(px, none, &cam.camera));
    all.push_back(std::make_unique<TPointConstraint>(px, c.Corner(0), nullptr));
    all.push_back(std::make_unique<TLineConstraint>(px, c.Corner(0), none, &cam.camera));
    all.push_back(std::make_unique<TPointToPointConstraint>(none, c.Corner(1)));
    all.push_back(
        std::make_unique<TPointToLineConstraint>(c.Corner(0), c.Corner(1), none));
    all.push_back(std::make_unique<TLineToLineConstraint>(c.Corner(0), c.Corner(1),
                                                          c.Corner(2), none));
    all.push_back(std::make_unique<TMeasurementConstraint>(none, c.Corner(1), 1.0));
    all.push_back(std::make_unique<TCircleConstraint>(
        px,
        TCircleConstraint::TVertices{c.Corner(0), c.Corner(1), none, c.Corner(3),
                                     c.Corner(4)},
        &cam.camera));
    all.push_back(std::make_unique<TEllipsoidConstraint>(px, none, &cam.camera));
    // A corner reference has too few outputs for a quadric.
    all.push_back(std::make_unique<TEllipsoidConstraint>(px, c.Corner(3), &cam.camera));
    // The stand-in for a pin that could not be instantiated at all.
    all.push_back(std::make_unique<TPlaceholderConstraint>(3));
    for (const auto& k : all) ExpectDead(*k, c.Dim());
}

// B - A is infinite in x and 0 in y and z. For the glue, rows 1 and 2 could be computed, but one
// value that is not finite makes the whole constraint dead, so no part of it acts alone.
TEST(ConstraintTest, NonFiniteCornerGivesDeadRows) {
    sFixedCorners c({{0, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0}});
    TMeasurementConstraint measure(c.Corner(0), c.Corner(1), 1.0);
    ExpectDead(measure, c.Dim());
    TPointToPointConstraint glue(c.Corner(0), c.Corner(1));
    ExpectDead(glue, c.Dim());
}

// --- The outline constraints on a sphere and a circle ----------------------

// The unit sphere seen from (0, 0, -10) along r2 = (0, 0, 1), r0 = (1, 0, 0),
// r1 = (0, 1, 0), F = 1, a W x H photograph, through the camera's block.
struct sSphereView {
    explicit sSphereView(double width = 100, double height = 100)
        : quadricState(4), block(quadricState) {
        camera.SetScreenFromBox(TBox2D(0, 0, width, height));
        camera.SetEye(TVector3D(0, 0, -10));
        camera.SetAngles(TVector3D(0, 0, 0));
        camera.SetFocalLength(25.0);
        camera.SetCenter(TVector2D(0, 0));
        // X0, Y0, Z0, R: centre (0, 0, Z0 + R) = origin, radius 1.
        quadricState.SetValue(2, -1.0);
        quadricState.SetValue(3, 1.0);
    }
    double RhsAt(const TVector2D& pixel) {
        TEllipsoidConstraint pin(pixel, TPortRef(&block, 0, TPortRef::kQuadricOutputs),
                                 &camera);
        // With a dimension of 0 no gradient entry is kept, yet the right-hand side is still
        // computed: cutting the row does not make the constraint dead. That suffices here, where
        // only the residual is wanted.
        TSparseMatrix j(1, 0);
        TDenseVector rhs(1);
        pin.Evaluate(j, rhs, 0);
        return rhs[0];
    }
    TWorldCamera camera;
    // Must stay declared before the block, which is constructed from a reference to it; members
    // are initialised in order of declaration.
    TStateObject quadricState;
    TSphereQuadricBlock block;
};

struct sSphereCase {
    const char* name;
    // f multiplies the base focal length of 25 and cx is in normalised coordinates. The expected
    // centre and radius below are in pixels.
    double width, height, f, cx;
    double centreU, centreV, radius;
};

void PrintTo(const sSphereCase& c, std::ostream* os) {
    *os << c.name;
}

class EllipsoidPinTest : public testing::TestWithParam<sSphereCase> {};

TEST_P(EllipsoidPinTest, VanishesOnTheOutlineCircleAndPullsOutwardInside) {
    const sSphereCase& c = GetParam();
    sSphereView view(c.width, c.height);
    view.camera.SetFocalLength(25.0 * c.f);
    view.camera.SetCenter(TVector2D(c.cx, 0));
    const double inside = view.RhsAt(TVector2D(c.centreU, c.centreV));
    // Fatal because this value scales the tolerance below: the conic is defined up to a positive
    // factor, so nearness to 0 has meaning only relative to the value at the centre.
    ASSERT_GT(inside, 0.0);  // Q < 0 inside, rhs = -0.1 Q
    for (int k = 0; k < 8; ++k) {
        // Steps of an eighth of a turn (pi / 4), giving eight points around the expected outline.
        const double a = 0.785398163397448 * k;
        const TVector2D on(c.centreU + c.radius * std::cos(a),
                           c.centreV + c.radius * std::sin(a));
        EXPECT_NEAR(view.RhsAt(on), 0.0, 1e-9 * inside) << "angle " << k;
    }
    EXPECT_LT(view.RhsAt(TVector2D(c.centreU + 1.1 * c.radius, c.centreV)), 0.0);
}

// The outline comes from the cone of rays tangent to the sphere: radius 1 at distance 10 gives a
// tangent of 1 / sqrt(100 - 1), about 0.1005 screen heights or 10.05 pixels. It is slightly more
// than the 10 pixels of a flat disc through the centre.
const double kRadius = 100.0 / std::sqrt(99.0);

// Normalised coordinates are measured in screen heights, so doubling the height to 200 doubles the
// radius in pixels, just as doubling the focal length does. A centre shift of 0.1 moves the
// outline by 0.1 x 100 = 10 pixels, from 50 to 60.
INSTANTIATE_TEST_SUITE_P(
    SphereCases, EllipsoidPinTest,
    testing::Values(sSphereCase{"Base", 100, 100, 1, 0, 50, 50, kRadius},
                    sSphereCase{"DoubleFocal", 100, 100, 2, 0, 50, 50, 2 * kRadius},
                    sSphereCase{"PrincipalPointX", 100, 100, 1, 0.1, 60, 50, kRadius},
                    sSphereCase{"TallerPhoto", 100, 200, 1, 0, 50, 100, 2 * kRadius}),
    [](const testing::TestParamInfo<sSphereCase>& testInfo) {
        return testInfo.param.name;
    });

TEST(EllipsoidPinTest, SphereRightOfTheAxisHasItsOutlineCentreLeftOfMiddle) {
    sSphereView view;
    // With identity angles the camera looks down -z, so from z = -10 the sphere lies behind the
    // eye and its image is mirrored. An offset of +1 at depth -10 lands near u = 40; 45 is closer
    // to that than 55 and so gives the larger right-hand side.
    view.quadricState.SetValue(0, 1.0);  // centre (1, 0, 0)
    // Along v = 50 the conic is smallest at the outline's centre.
    EXPECT_GT(view.RhsAt(TVector2D(45, 50)), view.RhsAt(TVector2D(55, 50)));
}

TEST(CirclePinTest, FivePointsOfACircleGiveItsImage) {
    sStraightCamera cam;  // F = 1, 100 x 100: the unit circle at 10 ahead
    sFixedCorners c({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0.6, 0.8, 0}});
    const TCircleConstraint::TVertices v{c.Corner(0), c.Corner(1), c.Corner(2),
                                         c.Corner(3), c.Corner(4)};
    // A pin's target is fixed when it is built, so each pixel gets a new pin on the same five
    // corners.
    auto rhsAt = [&](const TVector2D& pixel) {
        TCircleConstraint pin(pixel, v, &cam.camera);
        return EvaluateAlone(pin, c.Dim()).rhs[0];
    };
    const double inside = rhsAt(TVector2D(50, 50));
    // The sign is checked first because the tolerances below are multiples of this value. It is
    // positive since the conic is negative inside and the right-hand side is 0 - q with gain 1.
    ASSERT_GT(inside, 0.0);
    // Radius: F / 10 screen heights = 10 pixels.
    EXPECT_NEAR(rhsAt(TVector2D(60, 50)), 0.0, 1e-12 * inside);
    EXPECT_NEAR(rhsAt(TVector2D(50, 40)), 0.0, 1e-12 * inside);
    // The image of a point such as (0.6, 0.8) on the unit circle, 6 and 8 pixels from the centre
    // and so again 10 away. It tests a place off the axes, where the conic's cross term takes
    // part.
    EXPECT_NEAR(rhsAt(TVector2D(50 + 6, 50 - 8)), 0.0, 1e-12 * inside);
    EXPECT_LT(rhsAt(TVector2D(62, 50)), 0.0);
}

}  // namespace
