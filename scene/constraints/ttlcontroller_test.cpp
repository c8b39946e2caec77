// Tests of the damped least-squares controller: one step against numpy's
// dense reference, bound rows, the error measure, the active set, lists that
// change shape between steps, hostile rows, the inner solve's round limit,
// and a small camera calibration from point pins.
#include "scene/constraints/ttlcontroller.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/stateobject.h"
#include "model/trace.h"
#include "scene/constraints/constraintfixture_test.h"
#include "testutil/testutil.h"

namespace {

using namespace constraint_testing;

// Linear rows q_k = a_k . x over the variables of one state object, against
// targets t_k: rhs = gain (t - q), rows sum_j a_kj (gradient of x_j).
class TLinearRows : public TConstraint {
  public:
    TLinearRows(TStateObject& variables, std::vector<std::vector<double>> rows,
                std::vector<double> targets, double gain = 1.0)
        : TConstraint(gain),
          variables_(variables),
          rows_(std::move(rows)),
          targets_(std::move(targets)) {}
    std::uint32_t GetRowCount() const override {
        return static_cast<std::uint32_t>(rows_.size());
    }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override {
        if (silent) {  // as a constraint that cannot be evaluated this step
            for (std::uint32_t k = 0; k < GetRowCount(); ++k) {
                rhs[first + k] = 0.0;
                jacobian.GetRow(first + k).Clear();
            }
            return;
        }
        std::vector<const TSparseVector*> gradients;
        for (std::uint32_t j = 0; j < variables_.GetCount(); ++j) {
            gradients.push_back(&variables_.GetGradient(j));
        }
        for (std::uint32_t k = 0; k < GetRowCount(); ++k) {
            double q = 0.0;
            for (std::uint32_t j = 0; j < variables_.GetCount(); ++j) {
                q += rows_[k][j] * variables_.GetValue(j);
            }
            rhs[first + k] = GetGain() * (targets_[k] - q);
            TSparseVector::LinearCombination(rows_[k].data(), gradients.data(),
                                             variables_.GetCount(),
                                             jacobian.GetRow(first + k));
        }
    }

    // Writes dead rows while set.
    bool silent = false;

  private:
    TStateObject& variables_;
    std::vector<std::vector<double>> rows_;
    std::vector<double> targets_;
};

// A constraint that writes given rows and right-hand sides, whatever the
// state: for hostile values.
class TRawRows : public TConstraint {
  public:
    struct sRow {
        double rhs;
        std::vector<TSparseEntry> entries;
    };
    explicit TRawRows(std::vector<sRow> rows)
        : TConstraint(1.0), rows_(std::move(rows)) {}
    std::uint32_t GetRowCount() const override {
        return static_cast<std::uint32_t>(rows_.size());
    }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override {
        for (std::uint32_t k = 0; k < GetRowCount(); ++k) {
            rhs[first + k] = rows_[k].rhs;
            TSparseVector& row = jacobian.GetRow(first + k);
            row.Clear();
            for (const TSparseEntry& e : rows_[k].entries) row.Append(e.value, e.index);
        }
    }

    // Other rows from the next evaluation on (as many as before, so that
    // the list keeps its shape).
    void SetRows(std::vector<sRow> rows) { rows_ = std::move(rows); }

  private:
    std::vector<sRow> rows_;
};

// n variables with the given values, each free and unbounded unless the
// bounds say otherwise.
struct sVariables {
    explicit sVariables(const std::vector<double>& values, std::vector<double> lower = {},
                        std::vector<double> upper = {})
        : object(static_cast<std::uint32_t>(values.size())) {
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            object.SetValue(i, values[i]);
            list.Append({&object, i,
                         lower.empty() ? TVariableRef::kUnboundedLower : lower[i],
                         upper.empty() ? TVariableRef::kUnboundedUpper : upper[i]});
        }
    }
    std::uint32_t Count() const { return object.GetCount(); }
    TStateObject object;
    TVariableList list;
};

std::vector<TConstraint*> Pointers(
    const std::vector<std::unique_ptr<TConstraint>>& owned) {
    std::vector<TConstraint*> list;
    for (const auto& c : owned) list.push_back(c.get());
    return list;
}

// --- One step against the dense reference ----------------------------------

struct sSystem {
    std::string name;
    std::vector<double> x0, lower, upper, step;
    std::vector<std::vector<std::vector<double>>> constraintRows;  // per constraint
    std::vector<std::vector<double>> constraintTargets;
    double m = 0, mu = 0, tolerance = 0;
};

std::vector<double> ReadValues(std::istringstream& fields) {
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    return v;
}

std::vector<sSystem> ReadSystems() {
    std::ifstream file(testutil::SourcePath("scene/constraints/testdata/dampedstep.txt"));
    EXPECT_TRUE(file) << "missing fixture";
    std::vector<sSystem> systems;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string key;
        fields >> key;
        if (key == "system") {
            systems.emplace_back();
            fields >> systems.back().name;
            continue;
        }
        if (systems.empty() || key == "end" || key == "vars") continue;
        sSystem& s = systems.back();
        if (key == "x0") s.x0 = ReadValues(fields);
        if (key == "lower") s.lower = ReadValues(fields);
        if (key == "upper") s.upper = ReadValues(fields);
        if (key == "step") s.step = ReadValues(fields);
        if (key == "m") fields >> s.m;
        if (key == "mu") fields >> s.mu;
        if (key == "tolerance") fields >> s.tolerance;
        if (key == "constraint") {
            s.constraintRows.emplace_back();
            s.constraintTargets.emplace_back();
        }
        if (key == "row") {
            std::vector<double> v = ReadValues(fields);
            s.constraintTargets.back().push_back(v.front());
            s.constraintRows.back().emplace_back(v.begin() + 1, v.end());
        }
    }
    return systems;
}

TEST(TTLControllerTest, OneStepEqualsTheDampedMinimumNormSolution) {
    const std::vector<sSystem> systems = ReadSystems();
    ASSERT_EQ(systems.size(), 6u);
    for (const sSystem& s : systems) {
        SCOPED_TRACE(s.name);
        sVariables vars(s.x0, s.lower, s.upper);
        std::vector<std::unique_ptr<TConstraint>> owned;
        for (std::size_t c = 0; c < s.constraintRows.size(); ++c) {
            owned.push_back(std::make_unique<TLinearRows>(
                vars.object, s.constraintRows[c], s.constraintTargets[c]));
        }
        {
            TTTLController controller(vars.list);
            const double m = controller.Step(Pointers(owned));
            EXPECT_NEAR(m, s.m, 1e-14 * s.m);
            EXPECT_EQ(controller.GetActiveConstraints().GetCount(), owned.size());
        }
        // The step was stored back into the state object.
        for (std::uint32_t i = 0; i < vars.Count(); ++i) {
            EXPECT_NEAR(vars.object.GetValue(i) - s.x0[i], s.step[i], s.tolerance) << i;
        }
    }
}

TEST(TTLControllerTest, VariableAboveItsBoundIsAskedBackOntoIt) {
    // x0 is held by a met constraint; x1 is 0.25 above its upper bound 1;
    // x2 sits exactly on its lower bound -1.
    sVariables vars({0.0, 1.25, -1.0}, {-1e30, -1e30, -1.0}, {1e30, 1.0, 1e30});
    TLinearRows hold(vars.object, {{1.0, 0.0, 0.0}}, {0.0});
    TConstraint* list[] = {&hold};
    TTTLController controller(vars.list);
    const double m = controller.Step(list);
    // One live row (b = 0) and one bound row e_1 with b = -0.25.
    EXPECT_DOUBLE_EQ(m, 0.25);
    const double mu = 0.1 * 0.25 + 1e-6;
    EXPECT_NEAR(vars.object.GetValue(1), 1.25 - 0.25 / (1.0 + mu), 1e-15);
    EXPECT_EQ(vars.object.GetValue(0), 0.0);
    EXPECT_EQ(vars.object.GetValue(2), -1.0);
}

TEST(TTLControllerTest, MeasureIsZeroWhenEveryConstraintIsMet) {
    sVariables vars({1.0, 2.0, 3.0});
    TLinearRows a(vars.object, {{1, 1, 0}, {0, 1, -1}}, {3.0, -1.0});
    TLinearRows b(vars.object, {{2, 0, 1}}, {5.0});
    TConstraint* list[] = {&a, &b};
    TTTLController controller(vars.list);
    EXPECT_EQ(controller.Step(list), 0.0);
    EXPECT_EQ(controller.GetState(), TDenseVector(3, 1.0, 2.0, 3.0));
}

std::string traced;
void Collect(const char* text) {
    traced += text;
}

TEST(TTLControllerTest, PinsOnVariablesOutsideTheSolveGiveAnEmptyActiveSetAndNoStep) {
    sVariables solved({0.5});
    sVariables frozen({1.0, 2.0});  // not in the state vector
    TLinearRows a(frozen.object, {{1, 0}, {0, 1}}, {7.0, 7.0});
    TLinearRows b(frozen.object, {{1, 1}}, {0.0});
    TConstraint* list[] = {&a, nullptr, &b};
    TTTLController controller(solved.list);
    traced.clear();
    const TTraceSink previous = SetTraceSink(Collect);
    EXPECT_EQ(controller.Step(list), 0.0);
    SetTraceSink(previous);
    EXPECT_EQ(traced, "3 rows in J are not active\n");
    EXPECT_EQ(controller.GetActiveConstraints().GetCount(), 0u);
    EXPECT_EQ(solved.object.GetValue(0), 0.5);
    EXPECT_EQ(frozen.object.GetValue(0), 1.0);
}

// The first step evaluates every constraint once to find the active ones:
// their rows must be the ones solved, in list order, with the inactive ones'
// rows left out between them.
TEST(TTLControllerTest, InactiveConstraintsBetweenActiveOnesLeaveTheStepAsWithout) {
    sVariables solved({0.5, -1.0, 2.0});
    sVariables solvedAlone({0.5, -1.0, 2.0});
    sVariables frozen({1.0, 2.0});  // not in the state vector
    TLinearRows off1(frozen.object, {{1, 0}, {0, 1}}, {7.0, 7.0});
    TLinearRows off2(frozen.object, {{1, 1}}, {0.0});
    TLinearRows a(solved.object, {{1, 2, 0}, {0, 1, -1}}, {1.0, 2.0});
    TLinearRows b(solved.object, {{0, 0, 3}}, {-1.0});
    TLinearRows aAlone(solvedAlone.object, {{1, 2, 0}, {0, 1, -1}}, {1.0, 2.0});
    TLinearRows bAlone(solvedAlone.object, {{0, 0, 3}}, {-1.0});
    TConstraint* mixed[] = {&off1, &a, nullptr, &off2, &b};
    TConstraint* alone[] = {&aAlone, &bAlone};
    TTTLController withOthers(solved.list);
    TTTLController without(solvedAlone.list);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(withOthers.Step(mixed), without.Step(alone));
        const TGrowArray<std::uint32_t>& active = withOthers.GetActiveConstraints();
        ASSERT_EQ(active.GetCount(), 2u);
        EXPECT_EQ(active[0], 1u);
        EXPECT_EQ(active[1], 4u);
        for (std::uint32_t i = 0; i < solved.Count(); ++i)
            EXPECT_EQ(solved.object.GetValue(i), solvedAlone.object.GetValue(i));
        const TDenseVector& w = *withOthers.GetMultipliers();
        const TDenseVector& wAlone = *without.GetMultipliers();
        ASSERT_EQ(w.GetSize(), 3u);
        for (std::uint32_t r = 0; r < 3; ++r) EXPECT_EQ(w[r], wAlone[r]);
    }
    EXPECT_EQ(frozen.object.GetValue(0), 1.0);
}

TEST(TTLControllerTest, RepeatedStepsConvergeOnAConsistentSystem) {
    sVariables vars({0, 0, 0, 0});
    TLinearRows a(vars.object, {{1, 2, 0, 0}, {0, 1, -1, 0}}, {1.0, 2.0}, 0.5);
    TLinearRows b(vars.object, {{0, 0, 1, 3}}, {-1.0}, 0.5);
    TConstraint* list[] = {&a, &b};
    TTTLController controller(vars.list);
    double m = controller.Step(list);
    for (int k = 0; k < 60; ++k) {
        const double next = controller.Step(list);
        EXPECT_LE(next, m);
        m = next;
    }
    EXPECT_LT(m, 1e-12);
}

TEST(TTLControllerTest, DeadRowsSitTheStepOutAndKeepTheirMultipliers) {
    sVariables vars({0.0, 0.0});
    TLinearRows a(vars.object, {{1, 0}}, {1.0});
    TLinearRows b(vars.object, {{0, 1}}, {2.0});
    TConstraint* list[] = {&a, &b};
    TTTLController controller(vars.list);
    EXPECT_EQ(controller.GetMultipliers(), nullptr);
    controller.Step(list);
    const double kept = (*controller.GetMultipliers())[1];
    EXPECT_NE(kept, 0.0);
    b.silent = true;
    const double x = vars.object.GetValue(0), y = vars.object.GetValue(1);
    // m = |b| / 1: the live row alone.
    EXPECT_DOUBLE_EQ(controller.Step(list), 1.0 - x);
    EXPECT_GT(vars.object.GetValue(0), x);
    EXPECT_EQ(vars.object.GetValue(1), y);
    EXPECT_EQ((*controller.GetMultipliers())[1], kept);
}

// --- Lists that change between steps ---------------------------------------

TEST(TTLControllerTest, ListOfAnotherShapeStartsAfreshWithoutReadingPastIt) {
    sVariables vars({0, 0, 0});
    TLinearRows x(vars.object, {{1, 0, 0}, {1, 0, 0}}, {1.0, 1.0});
    TLinearRows y(vars.object, {{0, 1, 0}}, {2.0});
    TLinearRows z(vars.object, {{0, 0, 1}}, {3.0});
    TLinearRows zz(vars.object, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {3.0, 3.0, 3.0});
    TTTLController controller(vars.list);
    TConstraint* two[] = {&x, &y};
    controller.Step(two);
    EXPECT_EQ(vars.object.GetValue(2), 0.0);
    // A pin added: z takes part from this step on.
    TConstraint* three[] = {&x, &y, &z};
    controller.Step(three);
    EXPECT_EQ(controller.GetActiveConstraints().GetCount(), 3u);
    EXPECT_GT(vars.object.GetValue(2), 0.0);
    // Pins removed.
    TConstraint* one[] = {&y};
    controller.Step(one);
    EXPECT_EQ(controller.GetActiveConstraints().GetCount(), 1u);
    // Same length, more rows in an entry.
    TConstraint* otherRows[] = {&zz};
    const double before = vars.object.GetValue(2);
    controller.Step(otherRows);
    EXPECT_GT(vars.object.GetValue(2), before);
    // Same length and rows, another kind.
    TRawRows raw({{1.0, {{1.0, 0}}}, {1.0, {{1.0, 0}}}});
    TConstraint* otherKind[] = {&raw, &y};
    controller.Step(otherKind);
    controller.Step(two);
    EXPECT_EQ(controller.GetActiveConstraints().GetCount(), 2u);
}

// --- Hostile rows never reach the state ------------------------------------

struct sHostileCase {
    const char* name;
    std::vector<TRawRows::sRow> rows;
    double upper1;      // upper bound of variable 1
    bool healthyMoves;  // the well-formed row beside them still takes effect
};

void PrintTo(const sHostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileRowsTest : public testing::TestWithParam<sHostileCase> {};

TEST_P(HostileRowsTest, LeaveTheStateFinite) {
    const sHostileCase& c = GetParam();
    sVariables vars({0.0, 0.0}, {-1e30, -1e30}, {1e30, c.upper1});
    TRawRows hostile(c.rows);
    TLinearRows healthy(vars.object, {{1.0, 0.0}}, {1.0});
    TConstraint* list[] = {&hostile, &healthy};
    TTTLController controller(vars.list);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(std::isnan(controller.Step(list)));
    EXPECT_TRUE(std::isfinite(vars.object.GetValue(0)));
    EXPECT_TRUE(std::isfinite(vars.object.GetValue(1)));
    EXPECT_EQ(vars.object.GetValue(0) > 0.5, c.healthyMoves);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRowsTest,
    testing::Values(
        sHostileCase{"NaNResidual", {{kNaN, {{1.0, 1}}}}, 1e30, true},
        sHostileCase{"InfiniteResidual", {{kInf, {{1.0, 1}}}}, 1e30, true},
        sHostileCase{"NaNJacobianEntry", {{1.0, {{kNaN, 1}}}}, 1e30, true},
        sHostileCase{"InfiniteJacobianEntry", {{1.0, {{0.5, 0}, {kInf, 1}}}}, 1e30, true},
        sHostileCase{"RowsThatOverflow",
                     {{1e300, {{1e300, 1}}}, {1.0, {{1e300, 1}}}},
                     1e30,
                     false},
        sHostileCase{"InfiniteBound", {{0.0, {{1.0, 1}}}}, -kInf, false}),
    [](const testing::TestParamInfo<sHostileCase>& testInfo) {
        return testInfo.param.name;
    });

// --- The inner solve -------------------------------------------------------

// A matrix from dense rows.
TSparseMatrix MatrixOf(const std::vector<std::vector<double>>& rows, std::uint32_t dim) {
    TSparseMatrix a(static_cast<std::uint32_t>(rows.size()), dim);
    for (std::uint32_t k = 0; k < rows.size(); ++k) {
        for (std::uint32_t j = 0; j < dim; ++j) {
            if (rows[k][j] != 0.0) a.GetRow(k).Append(rows[k][j], j);
        }
    }
    return a;
}

TEST(TTLControllerTest, InnerSolveMeetsItsToleranceOnAWellPosedSystem) {
    const TSparseMatrix a = MatrixOf({{2, 1, 0}, {0, 1, 1}}, 3);
    const TDenseVector b(2, 1.0, -2.0);
    TDenseVector y(2);
    const std::uint32_t rounds = TTTLController::SolveDamped(a, b, y, 0.01);
    EXPECT_LE(rounds, 3u);
    const TDenseVector r = b - TTTLController::MultiplyNormal(a, y) - 0.01 * y;
    EXPECT_LE(r.SquaredNorm(), 1e-18 * b.SquaredNorm());
    // Started at the solution, it returns at once.
    EXPECT_EQ(TTTLController::SolveDamped(a, b, y, 0.01), 0u);
}

TEST(TTLControllerTest, InnerSolveStopsAfterSixNPlusOneRounds) {
    // Rows of a Hilbert matrix.
    const std::uint32_t n = 10;
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) rows[i][j] = 1.0 / (i + j + 1);
    }
    const TSparseMatrix a = MatrixOf(rows, n);
    TDenseVector b(n);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = std::cos(3.0 * i);
    // So nearly singular (a damping far below rounding of its largest
    // eigenvalue) that the residual test never succeeds.
    const double mu = 1e-16;
    TDenseVector y(n);
    EXPECT_EQ(TTTLController::SolveDamped(a, b, y, mu), 6 * n + 1);
    const TDenseVector r = b - TTTLController::MultiplyNormal(a, y) - mu * y;
    EXPECT_GT(r.SquaredNorm(), 1e-18 * b.SquaredNorm());
}

// --- The direct step against the conjugate-gradient oracle -----------------

struct sRandomCase {
    const char* name;
    std::uint32_t seed;
    std::uint32_t rows;     // rows of the constraint, dead ones included
    std::uint32_t vars;     // variables
    std::uint32_t dead;     // rows with no entries or a non-finite residual
    std::uint32_t outside;  // variables outside their bounds
};

void PrintTo(const sRandomCase& c, std::ostream* os) {
    *os << c.name;
}

class DirectStepTest : public testing::TestWithParam<sRandomCase> {};

// A uniform value in [lo, hi) from the raw output of |g| (the same on every
// standard library, unlike the distributions).
double Uniform(std::mt19937& g, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(g()) / 4294967296.0);
}

// Equal within |tolerance| relative to the larger norm of the two.
void ExpectVectorsClose(const TDenseVector& a, const TDenseVector& b, double tolerance) {
    ASSERT_EQ(a.GetSize(), b.GetSize());
    const double scale = std::max(a.Norm(), b.Norm());
    EXPECT_LE((a - b).Norm(), tolerance * scale);
}

// One direct step over |rows| (|live| says which are live) with the
// variables of |list| at |values| within |lower| .. |upper|, against the
// oracle: the working system built by hand, solved by conjugate gradients
// from zero. Steps and multipliers agree within rounding.
// With |steps| above 1, the same controller computes that many steps over
// the same rows first (the state does not move), its scratch then laid out
// for them, and the rows are |rows| from the last step on only.
void ExpectDirectStepMatchesTheOracle(
    const TVariableList& list, const std::vector<double>& values,
    const std::vector<double>& lower, const std::vector<double>& upper,
    const std::vector<TRawRows::sRow>& rows, const std::vector<bool>& live,
    const std::vector<TRawRows::sRow>* before = nullptr) {
    const std::uint32_t vars = static_cast<std::uint32_t>(values.size());
    const std::uint32_t rowCount = static_cast<std::uint32_t>(rows.size());
    TRawRows constraint(before != nullptr ? *before : rows);
    TConstraint* constraints[] = {&constraint};
    TTTLController controller(list);
    double m = 0.0;
    if (before != nullptr) {
        ASSERT_EQ(before->size(), rows.size());
        controller.ComputeStep(constraints, m);
        EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kDirect);
        constraint.SetRows(rows);
    }
    const TDenseVector step = controller.ComputeStep(constraints, m);
    EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kDirect);

    std::vector<std::uint32_t> liveRows, boundVars;
    for (std::uint32_t k = 0; k < rowCount; ++k) {
        if (live[k]) liveRows.push_back(k);
    }
    for (std::uint32_t i = 0; i < vars; ++i) {
        if (values[i] < lower[i] || values[i] > upper[i]) boundVars.push_back(i);
    }
    const std::uint32_t n =
        static_cast<std::uint32_t>(liveRows.size() + boundVars.size());
    TSparseMatrix a(n, vars);
    TDenseVector b(n), w(n);
    for (std::uint32_t k = 0; k < liveRows.size(); ++k) {
        for (const TSparseEntry& e : rows[liveRows[k]].entries) {
            a.GetRow(k).Append(e.value, e.index);
        }
        b[k] = rows[liveRows[k]].rhs;
    }
    for (std::uint32_t j = 0; j < boundVars.size(); ++j) {
        const std::uint32_t i = boundVars[j];
        const std::uint32_t k = static_cast<std::uint32_t>(liveRows.size()) + j;
        a.GetRow(k).Append(1.0, i);
        b[k] = values[i] < lower[i] ? lower[i] - values[i] : upper[i] - values[i];
    }
    const double oracleM = b.Norm() / static_cast<double>(liveRows.size());
    EXPECT_NEAR(m, oracleM, 1e-14 * oracleM);
    const double mu =
        TTTLController::kDampingFactor * oracleM + TTTLController::kDampingFloor;
    TTTLController::SolveDamped(a, b, w, mu);
    TDenseVector oracle(vars);
    a.TransposeMultiply(w, oracle);
    ExpectVectorsClose(step, oracle, 1e-9);

    // The multipliers of the live rows follow from the step; dead rows keep
    // theirs (0 at a first step).
    const TDenseVector& multipliers = *controller.GetMultipliers();
    TDenseVector liveMultipliers(static_cast<std::uint32_t>(liveRows.size()));
    TDenseVector oracleMultipliers(static_cast<std::uint32_t>(liveRows.size()));
    for (std::uint32_t k = 0; k < liveRows.size(); ++k) {
        liveMultipliers[k] = multipliers[liveRows[k]];
        oracleMultipliers[k] = w[k];
    }
    ExpectVectorsClose(liveMultipliers, oracleMultipliers, 1e-7);
    for (std::uint32_t k = 0; k < rowCount && before == nullptr; ++k) {
        if (!live[k]) {
            EXPECT_EQ(multipliers[k], 0.0) << "dead row " << k;
        }
    }
}

TEST_P(DirectStepTest, EqualsTheConjugateGradientStep) {
    const sRandomCase& c = GetParam();
    std::mt19937 g(c.seed);
    // Values inside wide bounds, the first |outside| beyond them.
    std::vector<double> values(c.vars), lower(c.vars, -5.0), upper(c.vars, 5.0);
    for (std::uint32_t i = 0; i < c.vars; ++i) values[i] = Uniform(g, -4.0, 4.0);
    for (std::uint32_t i = 0; i < c.outside; ++i) {
        const std::uint32_t v = (i * 7) % c.vars;
        values[v] = i % 2 == 0 ? 5.0 + Uniform(g, 0.1, 1.0) : -5.0 - Uniform(g, 0.1, 1.0);
    }
    sVariables vars(values, lower, upper);
    // Rows of three to six entries; every dead-th row dead.
    std::vector<TRawRows::sRow> rows(c.rows);
    std::vector<bool> live(c.rows, true);
    for (std::uint32_t k = 0; k < c.rows; ++k) {
        rows[k].rhs = Uniform(g, -10.0, 10.0);
        const std::uint32_t count = 3 + g() % 4;
        std::uint32_t index = g() % c.vars;
        for (std::uint32_t e = 0; e < count && index < c.vars; ++e) {
            rows[k].entries.push_back({Uniform(g, -1.0, 1.0), index});
            index += 1 + g() % 5;
        }
    }
    for (std::uint32_t d = 0; d < c.dead; ++d) {
        const std::uint32_t k = (d * 13 + 1) % c.rows;
        live[k] = false;
        if (d % 2 == 0) {
            rows[k].entries.clear();
        } else {
            rows[k].rhs = kNaN;
        }
    }
    ExpectDirectStepMatchesTheOracle(vars.list, values, lower, upper, rows, live);
}

// Dense where the smaller system has at most TTTLController::kDenseLimit
// unknowns, sparse beyond; in the space of the rows when there are fewer
// working rows than variables, else in the space of the variables.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectStepTest,
    testing::Values(sRandomCase{"DenseFewerRowsThanVariables", 11, 14, 30, 2, 3},
                    sRandomCase{"DenseMoreRowsThanVariables", 12, 60, 15, 5, 2},
                    sRandomCase{"DenseSquareAllLive", 13, 20, 20, 0, 0},
                    sRandomCase{"DenseOnlyBoundRowsBesideOneRow", 14, 1, 6, 0, 4},
                    sRandomCase{"SparseInTheSpaceOfTheVariables", 15, 480, 450, 10, 5},
                    sRandomCase{"SparseInTheSpaceOfTheRows", 16, 420, 900, 6, 3}),
    [](const testing::TestParamInfo<sRandomCase>& caseInfo) {
        return caseInfo.param.name;
    });

// Variables of many state objects, as in a scene of corners seen by
// cameras: "points" of three variables and "cameras" of six, their
// variables mixed in the list (or, with |camerasLast|, the points' first),
// two rows for each sighting of a point by a camera and a few rows tying
// two points together (the last points, with |camerasLast|), so that the
// points not tied to another can be set apart from the rest and solved
// first. Dead rows (|live| false) and variables beyond their bounds as
// well.
namespace {

struct sUncoupledScene {
    std::vector<std::unique_ptr<TStateObject>> objects;
    TVariableList list;
    std::vector<double> values, lower, upper;
    std::vector<TRawRows::sRow> rows;
    std::vector<bool> live;
};

sUncoupledScene MakeMostlyUncoupledScene(std::mt19937& g, bool camerasLast = false,
                                         std::uint32_t pointCount = 30) {
    const std::uint32_t kPoints = pointCount;
    constexpr std::uint32_t kCameras = 4;
    sUncoupledScene scene;
    std::vector<std::unique_ptr<TStateObject>>& objects = scene.objects;
    TVariableList& list = scene.list;
    std::vector<double>& values = scene.values;
    std::vector<double>& lower = scene.lower;
    std::vector<double>& upper = scene.upper;
    std::vector<std::vector<std::uint32_t>> points(kPoints), cameras(kCameras);
    const auto add = [&](std::uint32_t count, std::vector<std::uint32_t>& indices) {
        objects.push_back(std::make_unique<TStateObject>(count));
        for (std::uint32_t i = 0; i < count; ++i) {
            // Every eleventh variable beyond its bounds.
            const bool outside = values.size() % 11 == 5;
            const double v = outside ? 5.0 + Uniform(g, 0.1, 1.0) : Uniform(g, -4.0, 4.0);
            objects.back()->SetValue(i, v);
            indices.push_back(static_cast<std::uint32_t>(values.size()));
            values.push_back(v);
            lower.push_back(-5.0);
            upper.push_back(5.0);
            list.Append({objects.back().get(), i, -5.0, 5.0});
        }
    };
    if (!camerasLast) add(6, cameras[0]);
    for (std::uint32_t p = 0; p < kPoints; ++p) {
        add(3, points[p]);
        if (!camerasLast && p % 10 == 9 && p / 10 + 1 < kCameras)
            add(6, cameras[p / 10 + 1]);
    }
    for (std::uint32_t c = 0; c < kCameras && camerasLast; ++c) add(6, cameras[c]);
    std::vector<TRawRows::sRow>& rows = scene.rows;
    const auto addRow = [&](std::vector<std::uint32_t> indices) {
        std::sort(indices.begin(), indices.end());
        TRawRows::sRow row{Uniform(g, -10.0, 10.0), {}};
        for (const std::uint32_t i : indices)
            row.entries.push_back({Uniform(g, -1.0, 1.0), i});
        rows.push_back(row);
    };
    for (std::uint32_t p = 0; p < kPoints; ++p) {
        for (const std::uint32_t c : {p % kCameras, (p + 1) % kCameras}) {
            std::vector<std::uint32_t> indices = points[p];
            indices.insert(indices.end(), cameras[c].begin(), cameras[c].end());
            addRow(indices);
            addRow(indices);
        }
    }
    const std::pair<std::uint32_t, std::uint32_t> ties[] = {
        camerasLast ? std::pair{kPoints - 3, kPoints - 1} : std::pair{0u, 1u},
        camerasLast ? std::pair{kPoints - 2, kPoints - 1} : std::pair{5u, 17u}};
    for (const auto& [p, q] : ties) {
        std::vector<std::uint32_t> indices = points[p];
        indices.insert(indices.end(), points[q].begin(), points[q].end());
        addRow(indices);
    }
    std::vector<bool>& live = scene.live;
    live.assign(rows.size(), true);
    // With |camerasLast|, both rows of a pin at a time, so that no lone row
    // of a pin meets the next point's rows in one block.
    for (std::size_t k = 8; camerasLast && k + 1 < rows.size(); k += 44) {
        live[k] = live[k + 1] = false;
        rows[k].entries.clear();
        rows[k + 1].rhs = kNaN;
    }
    for (std::size_t k = 3; !camerasLast && k < rows.size(); k += 23) {
        live[k] = false;
        if (k % 2 == 0) {
            rows[k].entries.clear();
        } else {
            rows[k].rhs = kNaN;
        }
    }
    return scene;
}

}  // namespace

TEST(TTLControllerTest, StepOverMostlyUncoupledGroupsEqualsTheConjugateGradientStep) {
    std::mt19937 g(21);
    const sUncoupledScene s = MakeMostlyUncoupledScene(g);
    ExpectDirectStepMatchesTheOracle(s.list, s.values, s.lower, s.upper, s.rows, s.live);
}

// The same where the groups set apart are the first variables, whose
// matrix the step factors where it was summed.
TEST(TTLControllerTest,
     StepOverUncoupledGroupsListedFirstEqualsTheConjugateGradientStep) {
    std::mt19937 g(21);
    const sUncoupledScene s = MakeMostlyUncoupledScene(g, true);
    ExpectDirectStepMatchesTheOracle(s.list, s.values, s.lower, s.upper, s.rows, s.live);
}

// Beyond the dense limit: 150 points and 4 cameras (474 variables, 602
// rows), the points not tied to another eliminated, the rest solved dense.
TEST(TTLControllerTest,
     SparseStepOverMostlyUncoupledGroupsEqualsTheConjugateGradientStep) {
    std::mt19937 g(55);
    const sUncoupledScene s = MakeMostlyUncoupledScene(g, false, 150);
    ASSERT_GT(s.values.size(), TTTLController::kDenseLimit);
    ExpectDirectStepMatchesTheOracle(s.list, s.values, s.lower, s.upper, s.rows, s.live);
}

// A second step of the sparse path, which keeps the layout of the first
// where the rows couple the same variables: the same step as a first step
// over the rows of the second, whether they hold new values at the same
// places, a row that ties two points the first step had eliminated apart
// from each other, or (in one group of variables, factored whole) entries
// at other places.
namespace {

enum class eSecondRows { kNewValues, kNewTie, kOtherPlaces };

struct sSecondStepCase {
    const char* name;
    bool scene;  // points and cameras, else one group of random rows
    eSecondRows change;
};

void PrintTo(const sSecondStepCase& c, std::ostream* os) {
    *os << c.name;
}

class SparseSecondStepTest : public testing::TestWithParam<sSecondStepCase> {};

}  // namespace

TEST_P(SparseSecondStepTest, EqualsTheConjugateGradientStep) {
    const sSecondStepCase& c = GetParam();
    std::mt19937 g(89);
    std::unique_ptr<sUncoupledScene> scene;
    std::unique_ptr<sVariables> group;
    std::vector<TRawRows::sRow> rows;
    std::vector<bool> live;
    if (c.scene) {
        scene =
            std::make_unique<sUncoupledScene>(MakeMostlyUncoupledScene(g, false, 150));
        rows = scene->rows;
        live = scene->live;
    } else {
        constexpr std::uint32_t kVars = 450, kRows = 480;
        std::vector<double> values(kVars);
        for (double& v : values) v = Uniform(g, -4.0, 4.0);
        group = std::make_unique<sVariables>(values, std::vector<double>(kVars, -5.0),
                                             std::vector<double>(kVars, 5.0));
        for (std::uint32_t k = 0; k < kRows; ++k) {
            TRawRows::sRow row{Uniform(g, -10.0, 10.0), {}};
            for (std::uint32_t i = g() % kVars; row.entries.size() < 4 && i < kVars;
                 i += 1 + g() % 5)
                row.entries.push_back({Uniform(g, -1.0, 1.0), i});
            rows.push_back(row);
        }
        live.assign(rows.size(), true);
    }
    // The first step's rows: the same places with other values.
    std::vector<TRawRows::sRow> before = rows;
    for (TRawRows::sRow& row : before) {
        row.rhs = Uniform(g, -10.0, 10.0);
        for (TSparseEntry& e : row.entries) e.value = Uniform(g, -1.0, 1.0);
    }
    if (c.change == eSecondRows::kNewTie) {
        // Each point's rows are its two cameras' two rows each; the indices
        // rows 4p and 4p + 2 share are the point's own.
        const auto pointOf = [&](std::uint32_t p) {
            std::vector<std::uint32_t> indices;
            for (const TSparseEntry& e : rows[4 * p].entries) {
                for (const TSparseEntry& f : rows[4 * p + 2].entries) {
                    if (e.index == f.index) indices.push_back(e.index);
                }
            }
            return indices;
        };
        std::vector<std::uint32_t> tie = pointOf(40);
        ASSERT_EQ(tie.size(), 3u);
        for (const std::uint32_t i : pointOf(41)) tie.push_back(i);
        std::sort(tie.begin(), tie.end());
        rows[4 * 40].entries.clear();
        for (const std::uint32_t i : tie)
            rows[4 * 40].entries.push_back({Uniform(g, -1.0, 1.0), i});
        live[4 * 40] = true;
    } else if (c.change == eSecondRows::kOtherPlaces) {
        for (std::size_t k = 0; k < rows.size(); k += 7) {
            for (TSparseEntry& e : rows[k].entries) e.index = (e.index * 3 + 1) % 450;
            std::sort(rows[k].entries.begin(), rows[k].entries.end(),
                      [](const TSparseEntry& a, const TSparseEntry& b) {
                          return a.index < b.index;
                      });
            rows[k].entries.erase(
                std::unique(rows[k].entries.begin(), rows[k].entries.end(),
                            [](const TSparseEntry& a, const TSparseEntry& b) {
                                return a.index == b.index;
                            }),
                rows[k].entries.end());
        }
    }
    if (scene != nullptr) {
        ExpectDirectStepMatchesTheOracle(scene->list, scene->values, scene->lower,
                                         scene->upper, rows, live, &before);
    } else {
        std::vector<double> values(group->Count());
        for (std::uint32_t i = 0; i < group->Count(); ++i)
            values[i] = group->object.GetValue(i);
        ExpectDirectStepMatchesTheOracle(
            group->list, values, std::vector<double>(values.size(), -5.0),
            std::vector<double>(values.size(), 5.0), rows, live, &before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SparseSecondStepTest,
    testing::Values(sSecondStepCase{"EliminatedNewValues", true, eSecondRows::kNewValues},
                    sSecondStepCase{"EliminatedNewTie", true, eSecondRows::kNewTie},
                    sSecondStepCase{"WholeNewValues", false, eSecondRows::kNewValues},
                    sSecondStepCase{"WholeOtherPlaces", false,
                                    eSecondRows::kOtherPlaces}),
    [](const testing::TestParamInfo<sSecondStepCase>& caseInfo) {
        return caseInfo.param.name;
    });

// Pins of points seen by cameras whose rows the list does not keep
// together: each pin's two rows sit apart from the next pin of the same
// point and camera, and one row of some pins lacks an index the other
// holds (a derivative that is exactly 0).
TEST(TTLControllerTest, StepOverInterleavedPinsEqualsTheConjugateGradientStep) {
    std::mt19937 g(34);
    constexpr std::uint32_t kPoints = 12, kCameras = 3, kPointSize = 3, kCameraSize = 6;
    constexpr std::uint32_t vars = kPoints * kPointSize + kCameras * kCameraSize;
    std::vector<double> values(vars), lower(vars, -5.0), upper(vars, 5.0);
    for (double& v : values) v = Uniform(g, -4.0, 4.0);
    sVariables variables(values, lower, upper);
    // Points first, then cameras, each a run of consecutive variables.
    const auto indicesOf = [](std::uint32_t point, std::uint32_t camera) {
        std::vector<std::uint32_t> indices;
        for (std::uint32_t i = 0; i < kPointSize; ++i)
            indices.push_back(point * kPointSize + i);
        for (std::uint32_t i = 0; i < kCameraSize; ++i)
            indices.push_back(kPoints * kPointSize + camera * kCameraSize + i);
        return indices;
    };
    std::vector<TRawRows::sRow> rows;
    std::uint32_t pin = 0;
    for (std::uint32_t corner = 0; corner < 2; ++corner) {
        for (std::uint32_t point = 0; point < kPoints; ++point) {
            for (std::uint32_t camera = 0; camera < kCameras; ++camera, ++pin) {
                for (std::uint32_t axis = 0; axis < 2; ++axis) {
                    TRawRows::sRow row{Uniform(g, -10.0, 10.0), {}};
                    for (const std::uint32_t i : indicesOf(point, camera)) {
                        // Every third pin's y row, and every fifth pin's x
                        // row, without the point's second variable.
                        const bool zero =
                            i == point * kPointSize + 1 &&
                            ((axis == 1 && pin % 3 == 0) || (axis == 0 && pin % 5 == 0));
                        if (!zero) row.entries.push_back({Uniform(g, -1.0, 1.0), i});
                    }
                    rows.push_back(row);
                }
            }
        }
    }
    std::vector<bool> live(rows.size(), true);
    live[7] = false;
    rows[7].entries.clear();
    ExpectDirectStepMatchesTheOracle(variables.list, values, lower, upper, rows, live);
}

// The normal matrix summed four lanes wide (where the processor has AVX)
// against two lanes: the same sums in the same order, so the same step and
// multipliers to the last bit. Pins of points seen by cameras (blocks of
// every size from one to seventeen indices, odd and even), short random
// rows, a dead row and variables beyond their bounds.
namespace {

// A direct step of |controller| and the multipliers it leaves.
struct sDirectStep {
    TDenseVector step;
    TDenseVector multipliers;
};

sDirectStep DirectStep(TTTLController& controller,
                       std::span<TConstraint* const> constraints) {
    double m = 0.0;
    sDirectStep d{controller.ComputeStep(constraints, m), {}};
    EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kDirect);
    d.multipliers = *controller.GetMultipliers();
    return d;
}

// The same step and multipliers to the last bit, and a step that moves.
void ExpectTheSameStep(const sDirectStep& a, const sDirectStep& b) {
    ASSERT_EQ(a.step.GetSize(), b.step.GetSize());
    for (std::uint32_t i = 0; i < a.step.GetSize(); ++i)
        EXPECT_EQ(a.step[i], b.step[i]) << i;
    ASSERT_EQ(a.multipliers.GetSize(), b.multipliers.GetSize());
    for (std::uint32_t k = 0; k < a.multipliers.GetSize(); ++k)
        EXPECT_EQ(a.multipliers[k], b.multipliers[k]) << k;
    EXPECT_GT(a.step.Norm(), 0.0);
}

// One direct step over |rows| with the sums (and the factorizations) four
// lanes wide and two lanes wide: the same step and multipliers to the bit.
void ExpectWideSumsGiveTheStepOfTwoLaneSums(const TVariableList& variables,
                                            const std::vector<TRawRows::sRow>& rows) {
    TRawRows constraint(rows);
    TConstraint* list[] = {&constraint};
    const auto stepWith = [&](bool wide) {
        TTTLController::SetWideSums(wide);
        TTTLController controller(variables);
        const sDirectStep d = DirectStep(controller, list);
        TTTLController::SetWideSums(true);
        return d;
    };
    const sDirectStep wide = stepWith(true);
    const sDirectStep narrow = stepWith(false);
    ASSERT_EQ(wide.step.GetSize(), variables.GetCount());
    ExpectTheSameStep(wide, narrow);
}

}  // namespace

TEST(TTLControllerTest, WideSumsGiveTheStepOfTwoLaneSums) {
    std::mt19937 g(55);
    constexpr std::uint32_t kCameras = 3, kCameraSize = 7, kPoints = 9;
    std::vector<std::uint32_t> pointSizes;
    std::uint32_t vars = kCameras * kCameraSize;
    for (std::uint32_t p = 0; p < kPoints; ++p) {
        pointSizes.push_back(1 + p % 10);
        vars += pointSizes.back();
    }
    std::vector<double> values(vars), lower(vars, -5.0), upper(vars, 5.0);
    for (double& v : values) v = Uniform(g, -4.0, 4.0);
    values[3] = 6.0;
    values[vars - 2] = -5.5;
    sVariables variables(values, lower, upper);
    std::vector<TRawRows::sRow> rows;
    std::uint32_t pointFirst = kCameras * kCameraSize;
    for (std::uint32_t p = 0; p < kPoints; ++p) {
        for (std::uint32_t c = 0; c < kCameras; ++c) {
            for (std::uint32_t corner = 0; corner < 3; ++corner) {
                for (std::uint32_t axis = 0; axis < 2; ++axis) {
                    TRawRows::sRow row{Uniform(g, -10.0, 10.0), {}};
                    for (std::uint32_t i = 0; i < kCameraSize; ++i)
                        row.entries.push_back(
                            {Uniform(g, -1.0, 1.0), c * kCameraSize + i});
                    for (std::uint32_t i = 0; i < pointSizes[p]; ++i)
                        row.entries.push_back({Uniform(g, -1.0, 1.0), pointFirst + i});
                    rows.push_back(row);
                }
            }
        }
        pointFirst += pointSizes[p];
    }
    for (std::uint32_t k = 0; k < 40; ++k) {
        TRawRows::sRow row{Uniform(g, -10.0, 10.0), {}};
        for (std::uint32_t i = g() % vars; i < vars && row.entries.size() < 1 + k % 6;
             i += 1 + g() % 9)
            row.entries.push_back({Uniform(g, -1.0, 1.0), i});
        rows.push_back(row);
    }
    rows[17].entries.clear();
    ExpectWideSumsGiveTheStepOfTwoLaneSums(variables.list, rows);
}

// The same over groups that the step sets apart and solves first.
TEST(TTLControllerTest, WideSumsGiveTheEliminationStepOfTwoLaneSums) {
    std::mt19937 g(21);
    const sUncoupledScene s = MakeMostlyUncoupledScene(g);
    ExpectWideSumsGiveTheStepOfTwoLaneSums(s.list, s.rows);
}

// The same where the groups set apart come first.
TEST(TTLControllerTest, WideSumsGiveTheInPlaceEliminationStepOfTwoLaneSums) {
    std::mt19937 g(21);
    const sUncoupledScene s = MakeMostlyUncoupledScene(g, true);
    ExpectWideSumsGiveTheStepOfTwoLaneSums(s.list, s.rows);
}

TEST(TTLControllerTest, StepsSayWhyTheyEnded) {
    sVariables vars({0.0, 0.0});
    TTTLController controller(vars.list);
    EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kNotRun);
    TLinearRows rows(vars.object, {{1.0, 2.0}}, {1.0});
    TConstraint* list[] = {&rows};
    controller.Step(list);
    EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kDirect);
    rows.silent = true;
    EXPECT_EQ(controller.Step(list), 0.0);
    EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kNothingToSolve);
    TRawRows overflow({{1e300, {{1e300, 1}}}, {1e300, {{1.0, 0}}}});
    TConstraint* hostile[] = {&overflow};
    controller.Step(hostile);
    EXPECT_EQ(controller.GetLastOutcome(), TTTLController::eStepOutcome::kRefused);
}

// --- Pins through a camera --------------------------------------------------

// The corners of the box the camera tests pin, and the camera that sees them
// as they are.
std::vector<TVector3D> BoxCorners() {
    return {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
            {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
}
void AimTruth(TWorldCamera& truth) {
    AimCamera(truth, TVector3D(7, -5, 4), TVector3D(0, 0, 0.5));
}

TEST(TTLControllerTest, PointPinsRecoverAPerturbedCamera) {
    const std::vector<TVector3D> corners = BoxCorners();
    TWorldCamera truth;
    AimTruth(truth);
    std::vector<TVector2D> pins;
    for (const TVector3D& c : corners) pins.push_back(truth.Project(c));

    TWorldCamera camera(truth);
    camera.SetEye(truth.GetEye() + TVector3D(0.3, -0.2, 0.1));
    camera.SetAngles(truth.GetAngles() + TVector3D(0.02, -0.03, 0.01));
    camera.SetFocalLength(truth.GetFocalLength() * 1.05);
    std::vector<double> flat;
    for (const TVector3D& c : corners) flat.insert(flat.end(), {c.x, c.y, c.z});
    TFixedPort box(flat);  // the corners are not solved

    TVariableList variables;
    camera.SetFixedParameters(9, 0);  // CX and CY frozen
    camera.AddVariables(variables);
    std::vector<std::unique_ptr<TConstraint>> owned;
    for (std::uint32_t k = 0; k < corners.size(); ++k) {
        owned.push_back(
            std::make_unique<TPointConstraint>(pins[k], TPortRef(&box, 3 * k), &camera));
    }
    {
        TTTLController controller(variables);
        ASSERT_EQ(controller.GetVariableCount(), 7u);
        for (int step = 0; step < 300; ++step) controller.Step(Pointers(owned));
    }
    for (std::uint32_t k = 0; k < corners.size(); ++k) {
        const TVector2D d = camera.Project(corners[k]) - pins[k];
        EXPECT_LT(d.Length(), 1e-6) << "corner " << k;
    }
}

// Point pins check their own rows, which the controller then takes as
// checked: pins through corners whose derivative turns non-finite sit the
// step out all the same, and the step and multipliers are those of checking
// every row.
TEST(TTLControllerTest, CheckedPointRowsGiveTheStepOfCheckingEveryRow) {
    const std::vector<TVector3D> corners = BoxCorners();
    TWorldCamera truth;
    AimTruth(truth);
    TWorldCamera camera(truth);
    const TVector3D eye = truth.GetEye() + TVector3D(0.3, -0.2, 0.1);
    const double focal = truth.GetFocalLength() * 1.05;
    std::vector<double> flat;
    for (const TVector3D& c : corners) flat.insert(flat.end(), {c.x, c.y, c.z});
    TFixedPort box(flat);
    TVariableList variables;
    camera.SetFixedParameters(9, 0);
    camera.AddVariables(variables);
    std::vector<std::unique_ptr<TConstraint>> owned;
    for (std::uint32_t k = 0; k < corners.size(); ++k) {
        owned.push_back(std::make_unique<TPointConstraint>(
            truth.Project(corners[k]), TPortRef(&box, 3 * k), &camera));
    }
    // A first step with every pin live, then corners 2 and 5 hostile.
    TDenseVector firstW;  // the multipliers after the first step
    const auto stepWith = [&](bool trusted) {
        camera.SetEye(eye);
        camera.SetAngles(truth.GetAngles());
        camera.SetFocalLength(focal);
        box.Gradient(3 * 2 + 1).RemoveAll();
        box.Gradient(3 * 5 + 2).RemoveAll();
        TTTLController::SetTrustCheckedRows(trusted);
        TTTLController controller(variables);
        controller.Step(Pointers(owned));
        firstW = *controller.GetMultipliers();
        box.Gradient(3 * 2 + 1).Append(std::numeric_limits<double>::infinity(), 0);
        box.Gradient(3 * 5 + 2).Append(kNaN, 3);
        const sDirectStep d = DirectStep(controller, Pointers(owned));
        TTTLController::SetTrustCheckedRows(true);
        return d;
    };
    const sDirectStep trusted = stepWith(true);
    const sDirectStep checked = stepWith(false);
    ASSERT_EQ(trusted.step.GetSize(), 7u);
    ASSERT_EQ(trusted.multipliers.GetSize(), 16u);
    ExpectTheSameStep(trusted, checked);
    // Dead rows sit the step out and keep their multipliers.
    for (std::uint32_t k : {4u, 5u, 10u, 11u})
        EXPECT_EQ(trusted.multipliers[k], firstW[k]) << k;
}

}  // namespace
