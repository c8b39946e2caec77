// The damped least-squares controller: active set, working system of live
// and bound rows, its direct factorization, and the warm-started
// conjugate-gradient inner solve kept as reference and fallback.
#include "scene/constraints/ttlcontroller.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/SparseCholesky>

#include "model/stateobject.h"
#include "model/trace.h"
#include "scene/constraints/constraintrows_internal.h"

namespace {

// kLanes doubles summed side by side (the block sums of the normal matrix),
// read and written at any double's alignment.
template <std::uint32_t kLanes>
struct sLanes {
    typedef double TVector __attribute__((vector_size(8 * kLanes), aligned(8)));
};

// The most doubles the block sums take side by side.
constexpr std::uint32_t kMostLanes = 4;

// How many rows ahead of the one summed the normal matrix's assembly asks
// for the entries of.
constexpr std::uint32_t kPrefetchRows = 6;

// Whether the block sums run four lanes wide: on processors with AVX, unless
// a test asks for two.
bool& WideSumsWanted() {
    static bool wanted = true;
    return wanted;
}

// Whether the rows of constraints that check them are taken as checked,
// unless a test asks for every row to be checked again.
bool& TrustCheckedRows() {
    static bool trusted = true;
    return trusted;
}

bool WideSums() {
    return constraint_internal::ProcessorHasAvx() && WideSumsWanted();
}

// The place in the assembly's block of a variable outside it: its low bits
// address the block's first place, where a row that does not fit may write
// before it is found not to.
constexpr std::uint32_t kNotInBlock = 0x80000000u;

bool IsFinite(const TDenseVector& v) {
    for (std::uint32_t i = 0; i < v.GetSize(); ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

bool IsFinite(const TSparseVector& v) {
    // x * 0 is 0 for a finite x and NaN for an infinite or NaN one: one
    // pass without a branch per entry, over four sums that do not wait on
    // each other.
    const TSparseEntry* e = v.begin();
    const TSparseEntry* const end = v.end();
    double probe[4] = {0.0, 0.0, 0.0, 0.0};
    for (; end - e >= 4; e += 4) {
        for (int j = 0; j < 4; ++j) probe[j] += e[j].value * 0.0;
    }
    for (; e != end; ++e) probe[0] += e->value * 0.0;
    return probe[0] + probe[1] + probe[2] + probe[3] == 0.0;
}

// Solves X L^T = B in place, for the lower triangle L of the |size| x |size|
// column-major matrix at |l| (column stride |ldl|) and B's |size| columns of
// |rows| values each at |b| (stride |ldb|): column q of X is column q of B
// less L(q, r) times each column r of X before it, over L(q, q). Each step
// runs down a whole column, kLanes values at a time (each value's sums are
// the same at any width), where Eigen's blocked solve for many right-hand
// sides costs several times the substitution itself at a group's sizes.
template <std::uint32_t kLanes>
[[gnu::always_inline]] inline void SolveLowerTransposedOnTheRightIn(
    const double* l, std::ptrdiff_t ldl, std::ptrdiff_t size, double* b,
    std::ptrdiff_t ldb, std::ptrdiff_t rows) {
    typedef typename sLanes<kLanes>::TVector TVector;
    const std::ptrdiff_t whole = rows - rows % kLanes;
    for (std::ptrdiff_t q = 0; q < size; ++q) {
        double* __restrict const xq = b + q * ldb;
        for (std::ptrdiff_t r = 0; r < q; ++r) {
            const double f = l[r * ldl + q];
            const double* const xr = b + r * ldb;
            for (std::ptrdiff_t i = 0; i < whole; i += kLanes) {
                *reinterpret_cast<TVector*>(xq + i) -=
                    f * *reinterpret_cast<const TVector*>(xr + i);
            }
            for (std::ptrdiff_t i = whole; i < rows; ++i) xq[i] -= f * xr[i];
        }
        const double inverse = 1.0 / l[q * ldl + q];
        for (std::ptrdiff_t i = 0; i < whole; i += kLanes)
            *reinterpret_cast<TVector*>(xq + i) *= inverse;
        for (std::ptrdiff_t i = whole; i < rows; ++i) xq[i] *= inverse;
    }
}

// Factors the lower triangle of the |n| x |n| column-major matrix at |a|
// (column stride |lda|) in place as L L^T; false where a pivot is not
// positive. Column j takes each column k before it times L(j, k), down from
// the diagonal, then its root: each update runs down contiguous columns,
// four columns k a round and kLanes entries at a time (each entry still
// takes the columns in order, so its sums are the same at any width), where
// Eigen's factorization calls a product per column, whose setup costs more
// than the sums themselves at a group's or a small system's sizes. Columns
// before |first| are taken as factored already: the columns from it on
// take their products too.
template <std::uint32_t kLanes>
[[gnu::always_inline]] inline bool FactorLowerIn(double* a, std::ptrdiff_t lda,
                                                 std::ptrdiff_t n, std::ptrdiff_t first) {
    typedef typename sLanes<kLanes>::TVector TVector;
    for (std::ptrdiff_t j = first; j < n; ++j) {
        double* __restrict const cj = a + j * lda;
        // The entries short of whole vectors first, then vectors to the
        // column's end.
        const std::ptrdiff_t lead = j + (n - j) % kLanes;
        std::ptrdiff_t k = 0;
        for (; k + 4 <= j; k += 4) {
            const double* const c0 = a + k * lda;
            const double* const c1 = c0 + lda;
            const double* const c2 = c1 + lda;
            const double* const c3 = c2 + lda;
            const double f0 = c0[j], f1 = c1[j], f2 = c2[j], f3 = c3[j];
            for (std::ptrdiff_t i = j; i < lead; ++i)
                cj[i] = cj[i] - f0 * c0[i] - f1 * c1[i] - f2 * c2[i] - f3 * c3[i];
            for (std::ptrdiff_t i = lead; i < n; i += kLanes) {
                TVector v = *reinterpret_cast<const TVector*>(cj + i);
                v -= f0 * *reinterpret_cast<const TVector*>(c0 + i);
                v -= f1 * *reinterpret_cast<const TVector*>(c1 + i);
                v -= f2 * *reinterpret_cast<const TVector*>(c2 + i);
                v -= f3 * *reinterpret_cast<const TVector*>(c3 + i);
                *reinterpret_cast<TVector*>(cj + i) = v;
            }
        }
        for (; k < j; ++k) {
            const double* const ck = a + k * lda;
            const double f = ck[j];
            for (std::ptrdiff_t i = j; i < lead; ++i) cj[i] -= f * ck[i];
            for (std::ptrdiff_t i = lead; i < n; i += kLanes) {
                *reinterpret_cast<TVector*>(cj + i) -=
                    f * *reinterpret_cast<const TVector*>(ck + i);
            }
        }
        const double pivot = cj[j];
        if (pivot <= 0.0) return false;
        const double root = std::sqrt(pivot);
        cj[j] = root;
        for (std::ptrdiff_t i = j + 1; i < n; ++i) cj[i] /= root;
    }
    return true;
}

#if defined(__x86_64__)
// The same, four lanes at a time in AVX's registers (no fused
// multiply-adds).
__attribute__((target("avx"))) bool FactorLowerWide(double* a, std::ptrdiff_t lda,
                                                    std::ptrdiff_t n,
                                                    std::ptrdiff_t first) {
    return FactorLowerIn<4>(a, lda, n, first);
}

__attribute__((target("avx"))) void SolveLowerTransposedOnTheRightWide(
    const double* l, std::ptrdiff_t ldl, std::ptrdiff_t size, double* b,
    std::ptrdiff_t ldb, std::ptrdiff_t rows) {
    SolveLowerTransposedOnTheRightIn<4>(l, ldl, size, b, ldb, rows);
}
#endif

// Four lanes pay where the columns are long: on short ones the entries
// short of whole vectors, taken one at a time, cost more than they save.
constexpr std::ptrdiff_t kWideFactorColumns = 32;

bool FactorLower(double* a, std::ptrdiff_t lda, std::ptrdiff_t n,
                 std::ptrdiff_t first = 0) {
#if defined(__x86_64__)
    if (WideSums() && n - first >= kWideFactorColumns)
        return FactorLowerWide(a, lda, n, first);
#endif
    return FactorLowerIn<2>(a, lda, n, first);
}

void SolveLowerTransposedOnTheRight(const double* l, std::ptrdiff_t ldl,
                                    std::ptrdiff_t size, double* b, std::ptrdiff_t ldb,
                                    std::ptrdiff_t rows) {
#if defined(__x86_64__)
    if (WideSums()) {
        SolveLowerTransposedOnTheRightWide(l, ldl, size, b, ldb, rows);
        return;
    }
#endif
    SolveLowerTransposedOnTheRightIn<2>(l, ldl, size, b, ldb, rows);
}

// Solves L y = b in place for the factor FactorLower leaves: each y(j) in
// turn, taken from the values below it times its column.
void SolveLower(const double* l, std::ptrdiff_t ldl, std::ptrdiff_t n, double* y) {
    typedef sLanes<2>::TVector TPair;
    for (std::ptrdiff_t j = 0; j < n; ++j) {
        const double* const cj = l + j * ldl;
        const double v = y[j] / cj[j];
        y[j] = v;
        // An odd entry first, then pairs to the end.
        std::ptrdiff_t i = j + 1;
        if ((n - i) & 1) {
            y[i] -= v * cj[i];
            ++i;
        }
        for (; i < n; i += 2)
            *reinterpret_cast<TPair*>(y + i) -=
                v * *reinterpret_cast<const TPair*>(cj + i);
    }
}

// Solves L^T x = y in place: each x(j) from the last, less its column's
// product with the values after it.
void SolveLowerTransposed(const double* l, std::ptrdiff_t ldl, std::ptrdiff_t n,
                          double* x) {
    for (std::ptrdiff_t j = n - 1; j >= 0; --j) {
        const double* const cj = l + j * ldl;
        double v = x[j];
        for (std::ptrdiff_t i = j + 1; i < n; ++i) v -= cj[i] * x[i];
        x[j] = v / cj[j];
    }
}

}  // namespace

// The factorizations' storage, kept from step to step so that a dense step
// of the same size allocates nothing.
struct TTTLController::sScratch {
    Eigen::MatrixXd dense;  // the normal matrix of the dense solve
    Eigen::VectorXd x;      // its right-hand side, then its solution
    // The normal matrix's assembly: the live rows in the order it takes
    // them (each with its sort key) and how many the order holds; one row
    // (or pair of rows) at the places of the block's indices; the runs of
    // consecutive indices, each as its first place and that place's index.
    std::vector<std::uint64_t> rowOrder;
    std::uint32_t orderedRows = 0;
    // Each live row's first and last index (16 bits each), taken while the
    // row is fresh from its evaluation, for the order's keys: reading them
    // from the rows again would fetch two lines of each from memory.
    std::vector<std::uint32_t> liveEnds;
    std::vector<double> first;
    std::vector<double> second;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    // The sums of the rows that fit one index list: the indices, each
    // variable's place among them, a square of one column per index (its
    // lower triangle used), and their right-hand sides.
    std::vector<std::uint32_t> blockIndices;
    std::vector<std::uint32_t> blockPlace;
    std::vector<double> block;
    std::vector<double> blockRhs;
    // The elimination of independent groups: the normal matrix with the
    // eliminated variables first, its right-hand side in that order, the
    // order itself, which groups are coupled and which are eliminated.
    Eigen::MatrixXd permuted;
    Eigen::VectorXd permutedRhs;
    std::vector<std::uint32_t> order;
    std::vector<std::uint8_t> coupled;
    std::vector<std::uint8_t> eliminated;
    std::vector<std::uint32_t> candidates;  // groups in the order they are tried
    std::vector<std::uint32_t> degree;      // how many groups each is coupled to
    std::vector<Eigen::Triplet<double>> triplets;
    Eigen::SparseMatrix<double> sparseNormal;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt;  // AMD ordering
    // Whether ldlt holds the ordering and symbolic factorization of
    // sparseNormal's pattern, which a step of the same pattern keeps.
    bool analyzed = false;
    std::vector<int> pattern;  // sparseNormal's outer then inner indices
    // The sparse path's blocks (SolveSparseByElimination), laid out while
    // the rows couple the same groups. Each eliminated group's storage, from
    // its offset in |pool|: its diagonal block (size x size, by columns,
    // lower triangle), its right-hand side (size), and its coupling to the
    // kept variables, one column of |columns| values per own variable.
    bool laidOut = false;
    std::vector<std::uint8_t> eliminatedGroup;    // per group
    std::vector<std::uint32_t> eliminatedGroups;  // in group order
    std::vector<std::uint32_t> local;             // per variable: place in its group
    std::vector<std::uint32_t> groupMembers;      // variables by group
    std::vector<std::uint32_t> memberBegin;       // per group, into groupMembers
    std::vector<std::uint32_t> reducedStart;      // per kept group: first reduced place
    std::vector<std::uint32_t> poolOffset;        // per eliminated group
    std::vector<std::uint32_t> columnCount;       // per eliminated group
    std::vector<std::uint32_t> neighbourBegin;    // per group, into the two below
    std::vector<std::uint32_t> neighbours;        // the kept groups coupled to it
    std::vector<std::uint32_t> neighbourColumn;   // each one's first column
    std::vector<std::uint32_t> columnPlaces;      // per eliminated group: its
    std::vector<std::uint32_t> columnPlaceBegin;  // columns' reduced places
    std::vector<std::uint64_t> edges;             // the layout's scratch
    std::vector<std::uint32_t> rowGroups;
    std::vector<std::uint32_t> rowColumns;
    std::vector<double> rowValues;
    Eigen::MatrixXd product;  // one eliminated group's W^T W
    Eigen::VectorXd productRhs;
    std::vector<double> pool;
    std::vector<double> solution;  // one value per variable
    std::uint32_t reducedSize = 0;
    Eigen::MatrixXd reduced;
    Eigen::VectorXd reducedRhs;
};

TTTLController::TTTLController(const TVariableList& variables)
    : lower_(variables.GetCount()),
      upper_(variables.GetCount()),
      step_(variables.GetCount()),
      scratch_(std::make_unique<sScratch>()) {
    std::vector<const TStateObject*> owners;
    for (std::uint32_t k = 0; k < variables.GetCount(); ++k) {
        const TVariableRef& v = variables[k];
        assert(v.port != nullptr &&
               "TTTLController: variable record without a state object");
        state_.AddVariable(*v.port, v.variable);
        lower_[k] = v.lower;
        upper_[k] = v.upper;
        // The groups: the variables of one state object, numbered in the
        // order the objects first come.
        std::uint32_t g = 0;
        while (g < owners.size() && owners[g] != v.port) ++g;
        if (g == owners.size()) {
            owners.push_back(v.port);
            groupSizes_.push_back(0);
        }
        groupOf_.push_back(g);
        ++groupSizes_[g];
    }
    groupCount_ = static_cast<std::uint32_t>(owners.size());
}

TTTLController::~TTTLController() = default;

TDenseVector TTTLController::GetState() {
    TDenseVector x(state_.GetCount());
    for (std::uint32_t i = 0; i < state_.GetCount(); ++i) x[i] = state_.GetValue(i);
    return x;
}

void TTTLController::SetState(const TDenseVector& x) {
    for (std::uint32_t i = 0; i < state_.GetCount(); ++i) state_.SetValue(i, x[i]);
}

bool TTTLController::IsActive(TConstraint& constraint) {
    const std::uint32_t rows = constraint.GetRowCount();
    TSparseMatrix scratch(rows, state_.GetCount());
    TDenseVector rhs(rows);
    constraint.Evaluate(scratch, rhs, 0);
    for (std::uint32_t k = 0; k < rows; ++k) {
        if (!scratch.GetRow(k).IsEmpty()) return true;
    }
    return false;
}

bool TTTLController::HasShapeOf(std::span<TConstraint* const> constraints) const {
    if (constraints.size() != shape_.size()) return false;
    for (std::size_t k = 0; k < constraints.size(); ++k) {
        const TConstraint* c = constraints[k];
        const sShapeEntry& s = shape_[k];
        if (c == nullptr) {
            if (s.kind != nullptr) return false;
        } else if (s.kind == nullptr || *s.kind != typeid(*c) ||
                   s.rows != c->GetRowCount()) {
            return false;
        }
    }
    return true;
}

void TTTLController::StartAfresh(std::span<TConstraint* const> constraints) {
    shape_.clear();
    active_.SetCount(0);
    std::uint32_t activeRows = 0, inactiveRows = 0;
    // Every constraint is evaluated once, each into rows of its own; the
    // active ones' rows become the Jacobian's, as the step about to be
    // computed would write them at the same values.
    std::uint32_t allRows = 0;
    for (const TConstraint* c : constraints) {
        if (c != nullptr) allRows += c->GetRowCount();
    }
    const std::uint32_t n = state_.GetCount();
    auto trial = std::make_unique<TSparseMatrix>(allRows, n);
    TDenseVector trialRhs(allRows);
    std::vector<std::uint32_t> activeFirst;  // each active constraint's first row
    for (std::uint32_t k = 0, first = 0; k < constraints.size(); ++k) {
        TConstraint* c = constraints[k];
        if (c == nullptr) {
            shape_.push_back({nullptr, 0});
            continue;
        }
        const std::uint32_t rows = c->GetRowCount();
        shape_.push_back({&typeid(*c), rows});
        c->Evaluate(*trial, trialRhs, first);
        bool writes = false;
        for (std::uint32_t i = first; i < first + rows; ++i)
            writes = writes || !trial->GetRow(i).IsEmpty();
        if (writes) {
            active_.Append(k);
            activeFirst.push_back(first);
            activeRows += rows;
        } else {
            inactiveRows += rows;
        }
        first += rows;
    }
    multipliers_ = std::make_unique<TDenseVector>(activeRows);
    scratch_->laidOut = false;
    scratch_->analyzed = false;
    // The scratch of every step: at most one working row per active row and
    // per variable, and a dense system of at most the variables' size.
    if (activeRows == allRows) {
        // Every row is an active one, in place already.
        jacobian_ = std::move(trial);
        r_ = std::move(trialRhs);
    } else {
        jacobian_ = std::make_unique<TSparseMatrix>(activeRows, n);
        r_ = TDenseVector(activeRows);
        for (std::uint32_t a = 0, to = 0; a < active_.GetCount(); ++a) {
            const std::uint32_t from = activeFirst[a];
            for (std::uint32_t i = 0; i < constraints[active_[a]]->GetRowCount();
                 ++i, ++to) {
                jacobian_->SetRow(trial->ReleaseRow(from + i), to);
                r_[to] = trialRhs[from + i];
            }
        }
    }
    live_.reserve(activeRows);
    scratch_->liveEnds.reserve(activeRows);
    outside_.reserve(n);
    rhs_.reserve(activeRows + n);
    w_.reserve(activeRows + n);
    const std::uint32_t dense = std::min(n, kDenseLimit);
    scratch_->dense.resize(dense, dense);
    scratch_->x.resize(dense);
    scratch_->first.resize(std::size_t{n} + kMostLanes);
    scratch_->second.resize(std::size_t{n} + kMostLanes);
    scratch_->runs.resize(n);
    scratch_->blockRhs.resize(std::size_t{n} + kMostLanes);
    scratch_->blockIndices.resize(n);
    scratch_->blockPlace.assign(n, kNotInBlock);
    scratch_->rowOrder.resize(activeRows);
    scratch_->orderedRows = 0;
    // Room for a block of rows over every variable (its columns and their
    // length rounded up to whole vectors), where the matrix of the variables
    // is small enough to be factored dense.
    if (n <= kDenseLimit)
        scratch_->block.resize(std::size_t{n + kMostLanes} * (n + kMostLanes));
    if (n <= kDenseLimit) {
        scratch_->permuted.resize(n, n);
        scratch_->permutedRhs.resize(n);
        scratch_->order.resize(n);
        scratch_->coupled.resize(std::size_t{groupCount_} * groupCount_);
        scratch_->eliminated.resize(groupCount_);
        scratch_->candidates.resize(groupCount_);
        scratch_->degree.resize(groupCount_);
    }
    DebugPrintf("%u rows in J are not active\n", inactiveRows);
}

TDenseVector TTTLController::ComputeStep(std::span<TConstraint* const> constraints,
                                         double& m) {
    m = ComputeStepInPlace(constraints);
    return step_;
}

double TTTLController::ComputeStepInPlace(std::span<TConstraint* const> constraints) {
    const std::uint32_t n = state_.GetCount();
    // A fresh start has evaluated the active constraints at the current
    // values already.
    const bool evaluated = jacobian_ == nullptr || !HasShapeOf(constraints);
    if (evaluated) StartAfresh(constraints);
    step_.Fill(0.0);

    // The active constraints' rows; a row is live when its Jacobian row has
    // entries and it and its right-hand side are finite (which a constraint
    // that checks its rows itself has made sure of). Dead rows are emptied
    // but keep their storage for the next step.
    live_.clear();
    std::vector<std::uint32_t>& liveEnds = scratch_->liveEnds;
    liveEnds.clear();
    const bool ends = n <= kDenseLimit;
    std::uint32_t first = 0;
    for (std::uint32_t k : active_) {
        TConstraint& c = *constraints[k];
        const std::uint32_t rows = c.GetRowCount();
        if (!evaluated) c.Evaluate(*jacobian_, r_, first);
        const bool checked = c.WritesCheckedRows() && TrustCheckedRows();
        for (std::uint32_t i = first; i < first + rows; ++i) {
            TSparseVector& row = jacobian_->GetRow(i);
            if (!row.IsEmpty() && (checked || (std::isfinite(r_[i]) && IsFinite(row)))) {
                live_.push_back(i);
                if (ends)
                    liveEnds.push_back(row.begin()->index << 16 | (row.end() - 1)->index);
            } else {
                row.RemoveAll();
            }
        }
        first += rows;
    }
    const std::uint32_t liveCount = static_cast<std::uint32_t>(live_.size());

    // Variables outside their bounds; a value on a bound is inside.
    outside_.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = state_.GetValue(i);
        if (v < lower_[i] || v > upper_[i]) outside_.push_back(i);
    }

    if (liveCount == 0) {
        // Nothing to fit: the measure would divide by zero rows.
        outcome_ = eStepOutcome::kNothingToSolve;
        return 0.0;
    }

    // The working system's right-hand side: live rows in row order, then
    // one bound row per variable outside its bounds, asking it back onto
    // the violated bound.
    rhs_.clear();
    for (std::uint32_t i : live_) rhs_.push_back(r_[i]);
    for (std::uint32_t i : outside_) {
        const double v = state_.GetValue(i);
        rhs_.push_back(v < lower_[i] ? -(v - lower_[i]) : -(v - upper_[i]));
    }

    double squares = 0.0;
    for (double x : rhs_) squares += x * x;
    const double m = std::sqrt(squares) / liveCount;
    if (!std::isfinite(m)) {  // residuals beyond the doubles: refused
        outcome_ = eStepOutcome::kRefused;
        return m;
    }
    const double mu = kDampingFactor * m + kDampingFloor;
    w_.resize(rhs_.size());
    if (SolveDirect(mu)) {
        outcome_ = eStepOutcome::kDirect;
    } else {
        SolveIteratively(mu);
        outcome_ = eStepOutcome::kIterative;
    }
    bool finite = IsFinite(step_);
    for (double x : w_) finite = finite && std::isfinite(x);
    if (!finite) {
        // Refused: no NaN or infinity may reach a camera or a primitive.
        step_.Fill(0.0);
        outcome_ = eStepOutcome::kRefused;
        return m;
    }
    for (std::uint32_t k = 0; k < liveCount; ++k) (*multipliers_)[live_[k]] = w_[k];
    return m;
}

double TTTLController::RowDot(std::uint32_t k, const double* x) const {
    if (IsBoundRow(k)) return x[BoundVariable(k)];
    // Four sums, of every fourth product, that do not wait on each other.
    const TSparseVector& row = jacobian_->GetRow(live_[k]);
    const TSparseEntry* e = row.begin();
    const TSparseEntry* const end = row.end();
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (; end - e >= 4; e += 4) {
        for (int j = 0; j < 4; ++j) sums[j] += e[j].value * x[e[j].index];
    }
    for (int j = 0; e != end; ++e, ++j) sums[j] += e->value * x[e->index];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

void TTTLController::AddScaledRow(std::uint32_t k, double s, double* x) const {
    if (IsBoundRow(k)) {
        x[BoundVariable(k)] += s;
    } else {
        jacobian_->GetRow(live_[k]).AddScaledTo(x, s);
    }
}

bool TTTLController::SolveDirect(double mu) {
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    const std::uint32_t n = state_.GetCount();
    // Factor the smaller of the two systems.
    const bool rowSpace = rows <= n;
    const std::uint32_t size = rowSpace ? rows : n;
    return size <= kDenseLimit ? SolveDense(mu, rowSpace) : SolveSparse(mu, rowSpace);
}

bool TTTLController::SolveDense(double mu, bool rowSpace) {
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    const std::uint32_t n = state_.GetCount();
    const Eigen::Index size = rowSpace ? rows : n;
    sScratch& s = *scratch_;
    if (s.dense.rows() < size) s.dense.resize(size, size);
    if (s.x.size() < size) s.x.resize(size);
    Eigen::Ref<Eigen::MatrixXd> normal = s.dense.topLeftCorner(size, size);
    Eigen::Ref<Eigen::VectorXd> x = s.x.head(size);
    // Only the lower triangle is formed (by columns, as the matrix is
    // stored, which the factorization walks down); it reads no more.
    normal.triangularView<Eigen::Lower>().setZero();
    if (rowSpace) {
        // (A A^T + mu I) w = b: entry (k, l) is the dot product of rows k
        // and l; a bound row picks its variable's element out of the other.
        for (std::uint32_t k = 0; k < rows; ++k) {
            for (std::uint32_t l = 0; l <= k; ++l) {
                double v;
                if (IsBoundRow(l)) {
                    v = BoundVariable(k) == BoundVariable(l) ? 1.0 : 0.0;
                } else if (IsBoundRow(k)) {
                    v = jacobian_->GetRow(live_[l]).GetElement(BoundVariable(k));
                } else {
                    v = jacobian_->GetRow(live_[k]).Dot(jacobian_->GetRow(live_[l]));
                }
                normal(k, l) = v;
            }
            normal(k, k) += mu;
            x[k] = rhs_[k];
        }
    } else {
        // (A^T A + mu I) step = A^T b, summed row by row over the pairs of
        // entries of each row: entries are in increasing index order, so
        // pairing entry a with those from it on fills the lower triangle.
        const auto assemble = [&]() {
            x.setZero();
            AssembleVariableNormal(normal.data(), normal.outerStride(), x.data());
            normal.diagonal().array() += mu;
        };
        assemble();
        switch (SolveByElimination(normal.data(), normal.outerStride(), x.data())) {
            case eElimination::kSolved:
                FinishFromSolution(mu, rowSpace, x.data());
                return true;
            case eElimination::kDeclined:
                break;
            case eElimination::kFailed:
                // Factored in part where it stood: formed again for the
                // factorization of the whole.
                normal.triangularView<Eigen::Lower>().setZero();
                assemble();
                break;
        }
    }
    const std::ptrdiff_t stride = normal.outerStride();
    if (!FactorLower(normal.data(), stride, size)) return false;
    SolveLower(normal.data(), stride, size, x.data());
    SolveLowerTransposed(normal.data(), stride, size, x.data());
    FinishFromSolution(mu, rowSpace, x.data());
    return true;
}

template <std::uint32_t kLanes>
[[gnu::always_inline]] inline void TTTLController::AssembleVariableNormalIn(
    double* columns, std::ptrdiff_t stride, double* x) {
    static_assert(kLanes <= kMostLanes);
    typedef typename sLanes<kLanes>::TVector TVector;
    // Rows whose indices the rows before them hold (the two rows of a pin,
    // and the pins of one primitive in one photograph) are summed into a
    // small dense block over those indices first, which stays in the cache;
    // the block goes into the matrix when a row with other indices comes,
    // run by run of consecutive indices (the variables of one camera or
    // primitive mostly are), each run a contiguous stretch of a column. A
    // block starts over the indices of a pin's two rows together, since one
    // of them may lack an index where a derivative is exactly 0.
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    sScratch& s = *scratch_;
    std::fill(s.coupled.begin(), s.coupled.end(), std::uint8_t{0});
    std::uint32_t* const blockIndices = s.blockIndices.data();
    std::uint32_t blockCount = 0;  // 0: no block
    // The block's columns are kept at a stride of whole vectors and summed
    // kLanes rows at a time, so that the sums run without a remainder; only
    // their lower triangle is read.
    std::uint32_t blockStride = 0;
    // Each variable's place in the block: kNotInBlock outside it.
    std::uint32_t* const place = s.blockPlace.data();
    const auto flush = [&]() {
        if (blockCount == 0) return;
        const std::uint32_t* const e = blockIndices;
        const std::uint32_t count = blockCount;
        auto* const runs = s.runs.data();
        std::uint32_t runCount = 0;
        for (std::uint32_t a = 0; a < count; ++a) {
            if (a == 0 || e[a] != e[a - 1] + 1 || groupOf_[e[a]] != groupOf_[e[a - 1]])
                runs[runCount++] = {a, e[a]};
        }
        // The groups the block couples (a group's variables are mostly
        // one run, so the runs' groups are few).
        const std::uint32_t groups = groupCount_;
        for (std::uint32_t r = 1; r < runCount; ++r) {
            const std::uint32_t gr = groupOf_[runs[r].second];
            for (std::uint32_t q = 0; q < r; ++q) {
                const std::uint32_t gq = groupOf_[runs[q].second];
                s.coupled[std::size_t{gq} * groups + gr] = 1;
                s.coupled[std::size_t{gr} * groups + gq] = 1;
            }
        }
        // Column a of the block, from its diagonal down, into the column of
        // its index, run by run.
        for (std::uint32_t a = 0, r0 = 0; a < count; ++a) {
            const double* const sums = s.block.data() + std::size_t{a} * blockStride;
            double* const column = columns + e[a] * stride;
            while (r0 + 1 < runCount && runs[r0 + 1].first <= a) ++r0;
            for (std::uint32_t r = r0; r < runCount; ++r) {
                const std::uint32_t from = std::max(runs[r].first, a);
                const std::uint32_t to = r + 1 < runCount ? runs[r + 1].first : count;
                double* __restrict const target = column + runs[r].second - runs[r].first;
                std::uint32_t b = from;
                for (; b + kLanes <= to; b += kLanes) {
                    *reinterpret_cast<TVector*>(target + b) +=
                        *reinterpret_cast<const TVector*>(sums + b);
                }
                for (; b < to; ++b) target[b] += sums[b];
            }
            x[e[a]] += s.blockRhs[a];
        }
        for (std::uint32_t a = 0; a < count; ++a) place[e[a]] = kNotInBlock;
        blockCount = 0;
    };
    // |row|'s values at the block's indices into |out| (0 where it holds
    // none, and up to the stride); false when it holds an index the block
    // does not. A row of as many indices as the block holds either holds
    // the block's very indices (as the rows of one pin, and those of the
    // pins beside it, mostly do), whose values are then the row's in order,
    // made a vector at a time, or an index the block does not; a row of
    // more holds one the block does not. Otherwise each variable's place in
    // the block is looked up.
    const auto scatter = [&](const TSparseVector& row, double* out) {
        const TVector zero = {};
        if (row.GetCount() >= blockCount) {
            if (row.GetCount() > blockCount) return false;
            const TSparseEntry* const e = row.begin();
            std::uint32_t differ = 0;
            for (std::uint32_t a = 0; a < blockCount; ++a)
                differ |= e[a].index ^ blockIndices[a];
            if (differ != 0) return false;
            std::uint32_t b = 0;
            for (; b + kLanes <= blockCount; b += kLanes) {
                TVector values;
                for (std::uint32_t l = 0; l < kLanes; ++l) values[l] = e[b + l].value;
                *reinterpret_cast<TVector*>(out + b) = values;
            }
            if (b < blockCount) {
                TVector values = zero;
                for (std::uint32_t l = 0; b + l < blockCount; ++l)
                    values[l] = e[b + l].value;
                *reinterpret_cast<TVector*>(out + b) = values;
            }
            return true;
        }
        for (std::uint32_t b = 0; b < blockStride / kLanes; ++b)
            reinterpret_cast<TVector*>(out)[b] = zero;
        std::uint32_t missing = 0;
        const TSparseEntry* e = row.begin();
        const TSparseEntry* const end = row.end();
        for (; end - e >= 2; e += 2) {
            const std::uint32_t a0 = place[e[0].index], a1 = place[e[1].index];
            missing |= (a0 | a1) >> 31;
            out[a0 & 0x7FFFFFFFu] = e[0].value;
            out[a1 & 0x7FFFFFFFu] = e[1].value;
        }
        if (e != end) {
            const std::uint32_t a = place[e->index];
            missing |= a >> 31;
            out[a & 0x7FFFFFFFu] = e->value;
        }
        return missing == 0;
    };
    // The bound rows: each adds to one diagonal element.
    for (std::uint32_t k = static_cast<std::uint32_t>(live_.size()); k < rows; ++k) {
        const std::uint32_t i = BoundVariable(k);
        columns[i * stride + i] += 1.0;
        x[i] += rhs_[k];
    }
    // The live rows in the order of their first and last indices (then in
    // row order), so that the rows of one primitive in one photograph come
    // together wherever the constraint list has them. The order of the step
    // before, where it still holds, is kept without sorting again.
    const std::uint32_t liveCount = static_cast<std::uint32_t>(live_.size());
    std::uint64_t* const order = s.rowOrder.data();
    static_assert(kDenseLimit < (1u << 16), "a sort key holds two indices of 16 bits");
    const std::uint32_t* const liveEnds = s.liveEnds.data();
    assert(s.liveEnds.size() == live_.size());
    const auto key = [&](std::uint32_t k) {
        return std::uint64_t{liveEnds[k]} << 32 | k;
    };
    if (s.orderedRows == liveCount) {
        for (std::uint32_t t = 0; t < liveCount; ++t)
            order[t] = key(static_cast<std::uint32_t>(order[t]));
    } else {
        for (std::uint32_t k = 0; k < liveCount; ++k) order[k] = key(k);
        s.orderedRows = liveCount;
    }
    if (!std::is_sorted(order, order + liveCount)) std::sort(order, order + liveCount);
    double* const u = s.first.data();
    double* const v = s.second.data();
    for (std::uint32_t t = 0; t < liveCount; ++t) {
        // The entries of the rows a few ahead are asked for now: the order
        // jumps about the Jacobian, whose rows are larger than the caches
        // close by.
        if (t + kPrefetchRows < liveCount) {
            const TSparseVector& ahead = jacobian_->GetRow(
                live_[static_cast<std::uint32_t>(order[t + kPrefetchRows])]);
            const char* const from = reinterpret_cast<const char*>(ahead.begin());
            const char* const to = reinterpret_cast<const char*>(ahead.end());
            for (const char* line = from; line < to; line += 64) __builtin_prefetch(line);
        }
        const std::uint32_t k = static_cast<std::uint32_t>(order[t]);
        const TSparseVector& row = jacobian_->GetRow(live_[k]);
        const TSparseVector* next =
            t + 1 < liveCount
                ? &jacobian_->GetRow(live_[static_cast<std::uint32_t>(order[t + 1])])
                : nullptr;
        if (blockCount == 0 || !scatter(row, u)) {
            flush();
            // The new block's indices: the row's and its partner's.
            const TSparseEntry* e = row.begin();
            const TSparseEntry* const eEnd = row.end();
            const TSparseEntry* f = next != nullptr ? next->begin() : eEnd;
            const TSparseEntry* const fEnd = next != nullptr ? next->end() : eEnd;
            std::uint32_t count = 0;
            while (e != eEnd || f != fEnd) {
                const bool fromE = f == fEnd || (e != eEnd && e->index <= f->index);
                const std::uint32_t i = fromE ? e->index : f->index;
                if (e != eEnd && e->index == i) ++e;
                if (f != fEnd && f->index == i) ++f;
                place[i] = count;
                blockIndices[count++] = i;
            }
            blockCount = count;
            blockStride = (count + kLanes - 1) / kLanes * kLanes;
            const std::size_t cells = std::size_t{blockStride} * blockStride;
            assert(s.block.size() >= cells && s.blockRhs.size() >= blockStride);
            std::fill_n(s.block.data(), cells, 0.0);
            std::fill_n(s.blockRhs.data(), blockStride, 0.0);
            scatter(row, u);
        }
        const double bk = rhs_[k];
        // The two rows of a pin usually fit one block: such a pair is added
        // in one pass. A row without such a partner goes through the same
        // pass paired with itself at weight 0 (adding zeros leaves every
        // sum as it is).
        const double* partner = u;
        double weight = 0.0;
        double bl = 0.0;
        if (next != nullptr && scatter(*next, v)) {
            partner = v;
            weight = 1.0;
            bl = rhs_[static_cast<std::uint32_t>(order[++t])];
        }
        // Columns kLanes j .. kLanes j + kLanes - 1 take the same vectors of
        // rows (those from j on), so they are summed together, sharing the
        // loads of the rows; columns past the block's indices, where both
        // rows hold 0, are summed too and never read.
        const TVector* const u2 = reinterpret_cast<const TVector*>(u);
        const TVector* const v2 = reinterpret_cast<const TVector*>(partner);
        double* const blockRhs = s.blockRhs.data();
        for (std::uint32_t j = 0; j < blockStride / kLanes; ++j) {
            const std::uint32_t a = kLanes * j;
            const TVector vj = u2[j], wj = weight * v2[j];
            TVector* sums[kLanes];
            for (std::uint32_t c = 0; c < kLanes; ++c) {
                sums[c] = reinterpret_cast<TVector*>(s.block.data() +
                                                     std::size_t{a + c} * blockStride);
            }
            for (std::uint32_t b = j; b < blockStride / kLanes; ++b) {
                const TVector p = u2[b], q = v2[b];
                for (std::uint32_t c = 0; c < kLanes; ++c)
                    sums[c][b] += vj[c] * p + wj[c] * q;
            }
            *reinterpret_cast<TVector*>(blockRhs + a) += bk * vj + bl * wj;
        }
    }
    flush();
}

void TTTLController::SetWideSums(bool wide) {
    WideSumsWanted() = wide;
}

void TTTLController::SetTrustCheckedRows(bool trusted) {
    TrustCheckedRows() = trusted;
}

void TTTLController::AssembleVariableNormal(double* columns, std::ptrdiff_t stride,
                                            double* x) {
#if defined(__x86_64__)
    if (WideSums()) {
        AssembleVariableNormalWide(columns, stride, x);
        return;
    }
#endif
    AssembleVariableNormalIn<2>(columns, stride, x);
}

#if defined(__x86_64__)
// The same sums, four lanes at a time in AVX's registers (without fused
// multiply-adds, so that every sum is rounded as two lanes round it).
__attribute__((target("avx"))) void TTTLController::AssembleVariableNormalWide(
    double* columns, std::ptrdiff_t stride, double* x) {
    AssembleVariableNormalIn<4>(columns, stride, x);
}
#endif

TTTLController::eElimination TTTLController::SolveByElimination(double* matrix,
                                                                std::ptrdiff_t stride,
                                                                double* rhs) {
    const std::uint32_t n = state_.GetCount();
    const Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>> normal(
        matrix, n, n, Eigen::OuterStride<>(stride));
    Eigen::Map<Eigen::VectorXd> x(rhs, n);
    const std::uint32_t groups = groupCount_;
    if (groups < 2 || n < kEliminationMinimum || n > kDenseLimit)
        return eElimination::kDeclined;
    sScratch& s = *scratch_;
    // Which groups the matrix couples was found while it was assembled.
    // The groups to eliminate: those coupled to the fewest others first
    // (the larger first among equals), each one coupled to none taken
    // before it, so that their part of the matrix is block diagonal.
    std::uint32_t* const candidates = s.candidates.data();
    std::uint32_t* const degree = s.degree.data();
    for (std::uint32_t g = 0; g < groups; ++g) {
        candidates[g] = g;
        degree[g] = 0;
        for (std::uint32_t h = 0; h < groups; ++h)
            degree[g] += s.coupled[std::size_t{g} * groups + h];
    }
    std::sort(candidates, candidates + groups, [&](std::uint32_t a, std::uint32_t b) {
        if (degree[a] != degree[b]) return degree[a] < degree[b];
        if (groupSizes_[a] != groupSizes_[b]) return groupSizes_[a] > groupSizes_[b];
        return a < b;
    });
    std::fill(s.eliminated.begin(), s.eliminated.end(), std::uint8_t{0});
    std::uint32_t e = 0;
    double cost = 0.0;  // multiply-adds of the elimination, roughly
    for (std::uint32_t k = 0; k < groups; ++k) {
        const std::uint32_t g = candidates[k];
        bool free = true;
        for (std::uint32_t h = 0; h < groups && free; ++h)
            free = !(s.eliminated[h] && s.coupled[std::size_t{g} * groups + h]);
        if (!free) continue;
        s.eliminated[g] = 1;
        e += groupSizes_[g];
    }
    const double f = n - e;
    for (std::uint32_t g = 0; g < groups; ++g) {
        if (!s.eliminated[g]) continue;
        const double size = groupSizes_[g];
        cost += size * size * size / 3.0 + size * size * f + size * f * f / 2.0;
    }
    cost += f * f * f / 3.0;
    const double dense = static_cast<double>(n) * n * n / 3.0;
    if (cost > 0.7 * dense) return eElimination::kDeclined;

    // The order: the eliminated groups' variables group by group, then the
    // others in variable order.
    std::uint32_t* const order = s.order.data();
    std::uint32_t placed = 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
        if (!s.eliminated[g]) continue;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (groupOf_[i] == g) order[placed++] = i;
        }
    }
    bool inPlace = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!s.eliminated[groupOf_[i]]) order[placed++] = i;
    }
    for (std::uint32_t c = 0; c < n && inPlace; ++c) inPlace = order[c] == c;
    const Eigen::Index fe = static_cast<Eigen::Index>(e);
    const Eigen::Index ff = static_cast<Eigen::Index>(n - e);
    Eigen::VectorXd& y = s.permutedRhs;
    for (std::uint32_t c = 0; c < n; ++c) y[c] = x[order[c]];
    // Where the order is the variables' own, the matrix is the reordered
    // one already and is factored where it is. Otherwise the parts of the
    // reordered matrix's lower triangle the elimination reads are copied:
    // the diagonal blocks of the eliminated groups, their coupling to the
    // rest (below them), and the rest's lower triangle.
    Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>> p(
        inPlace ? matrix : s.permuted.data(), n, n,
        Eigen::OuterStride<>(inPlace ? stride : s.permuted.outerStride()));
    const auto entry = [&](std::uint32_t r, std::uint32_t c) {
        const std::uint32_t a = order[r], b = order[c];
        return a >= b ? normal(a, b) : normal(b, a);
    };
    for (Eigen::Index start = 0; start < fe && !inPlace;) {
        const Eigen::Index size = groupSizes_[groupOf_[order[start]]];
        for (Eigen::Index c = start; c < start + size; ++c) {
            for (Eigen::Index r = c; r < start + size; ++r)
                p(r, c) =
                    entry(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
        }
        start += size;
    }
    for (Eigen::Index c = 0; c < fe && !inPlace; ++c) {
        for (Eigen::Index r = fe; r < n; ++r)
            p(r, c) = entry(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
    }
    for (Eigen::Index c = fe; c < n && !inPlace; ++c) {
        for (Eigen::Index r = c; r < n; ++r)
            p(r, c) = entry(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
    }
    // [A B; B^T C] with A block diagonal, held as its lower triangle: each
    // block A_i = L_i L_i^T, W_i^T = B_i^T L_i^-T (the columns below the
    // block) and y_i = L_i^-1 b_i; then the reduced system (C - W^T W) z =
    // b_C - W^T y_A; then each x_i = L_i^-T (y_i - W_i z).
    const std::ptrdiff_t pStride = p.outerStride();
    auto wt = p.block(fe, 0, ff, fe);
    auto ya = y.head(fe);
    auto z = y.tail(ff);
    for (Eigen::Index start = 0; start < fe;) {
        const Eigen::Index size = groupSizes_[groupOf_[order[start]]];
        double* const block = p.data() + start * pStride + start;
        if (!FactorLower(block, pStride, size)) return eElimination::kFailed;
        SolveLowerTransposedOnTheRight(block, pStride, size,
                                       p.data() + start * pStride + fe, pStride, ff);
        SolveLower(block, pStride, size, y.data() + start);
        start += size;
    }
    if (ff > 0) {
        z.noalias() -= wt * ya;
        // The reduced matrix less W^T W, factored: the factorization's
        // columns past the eliminated ones, each less its products with
        // every column before it (the W^T columns first).
        if (!FactorLower(p.data(), pStride, n, fe)) return eElimination::kFailed;
        double* const rest = p.data() + fe * pStride + fe;
        SolveLower(rest, pStride, ff, z.data());
        SolveLowerTransposed(rest, pStride, ff, z.data());
        ya.noalias() -= wt.transpose() * z;
    }
    for (Eigen::Index start = 0; start < fe;) {
        const Eigen::Index size = groupSizes_[groupOf_[order[start]]];
        SolveLowerTransposed(p.data() + start * pStride + start, pStride, size,
                             y.data() + start);
        start += size;
    }
    for (std::uint32_t c = 0; c < n; ++c) x[order[c]] = y[c];
    return eElimination::kSolved;
}

bool TTTLController::LayOutBlocks() {
    const std::uint32_t n = state_.GetCount();
    const std::uint32_t groups = groupCount_;
    sScratch& s = *scratch_;
    s.laidOut = false;
    if (groups < 2) return false;
    // The groups each live row couples, as pairs both ways.
    std::vector<std::uint64_t>& edges = s.edges;
    std::vector<std::uint32_t>& rowGroups = s.rowGroups;
    edges.clear();
    for (const std::uint32_t i : live_) {
        rowGroups.clear();
        for (const TSparseEntry& e : jacobian_->GetRow(i)) {
            const std::uint32_t g = groupOf_[e.index];
            if (std::find(rowGroups.begin(), rowGroups.end(), g) == rowGroups.end())
                rowGroups.push_back(g);
        }
        for (std::size_t a = 0; a < rowGroups.size(); ++a) {
            for (std::size_t b = 0; b < a; ++b) {
                edges.push_back(std::uint64_t{rowGroups[a]} << 32 | rowGroups[b]);
                edges.push_back(std::uint64_t{rowGroups[b]} << 32 | rowGroups[a]);
            }
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    s.neighbourBegin.assign(std::size_t{groups} + 1, 0);
    for (const std::uint64_t e : edges) ++s.neighbourBegin[(e >> 32) + 1];
    for (std::uint32_t g = 0; g < groups; ++g)
        s.neighbourBegin[g + 1] += s.neighbourBegin[g];
    s.neighbours.resize(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k)
        s.neighbours[k] = static_cast<std::uint32_t>(edges[k]);
    // The groups to eliminate, chosen as the dense path chooses them: those
    // coupled to the fewest others first (the larger first among equals),
    // each one coupled to none taken before it.
    const auto degree = [&](std::uint32_t g) {
        return s.neighbourBegin[g + 1] - s.neighbourBegin[g];
    };
    std::vector<std::uint32_t> candidates(groups);
    for (std::uint32_t g = 0; g < groups; ++g) candidates[g] = g;
    std::sort(candidates.begin(), candidates.end(),
              [&](std::uint32_t a, std::uint32_t b) {
                  if (degree(a) != degree(b)) return degree(a) < degree(b);
                  if (groupSizes_[a] != groupSizes_[b])
                      return groupSizes_[a] > groupSizes_[b];
                  return a < b;
              });
    s.eliminatedGroup.assign(groups, 0);
    std::uint32_t eliminatedVariables = 0;
    for (const std::uint32_t g : candidates) {
        bool free = true;
        for (std::uint32_t k = s.neighbourBegin[g]; k < s.neighbourBegin[g + 1] && free;
             ++k)
            free = !s.eliminatedGroup[s.neighbours[k]];
        if (!free) continue;
        s.eliminatedGroup[g] = 1;
        eliminatedVariables += groupSizes_[g];
    }
    const std::uint32_t kept = n - eliminatedVariables;
    if (eliminatedVariables == 0 || kept > kDenseLimit) return false;
    // Each group's variables in index order, each variable's place in its
    // group; the kept groups' variables in the reduced system group by
    // group, in group order.
    s.memberBegin.assign(std::size_t{groups} + 1, 0);
    for (std::uint32_t g = 0; g < groups; ++g)
        s.memberBegin[g + 1] = s.memberBegin[g] + groupSizes_[g];
    s.groupMembers.resize(n);
    s.local.resize(n);
    {
        std::vector<std::uint32_t> filled(groups, 0);
        for (std::uint32_t v = 0; v < n; ++v) {
            const std::uint32_t g = groupOf_[v];
            s.local[v] = filled[g]++;
            s.groupMembers[s.memberBegin[g] + s.local[v]] = v;
        }
    }
    s.reducedStart.assign(groups, 0);
    s.eliminatedGroups.clear();
    for (std::uint32_t g = 0, place = 0; g < groups; ++g) {
        if (s.eliminatedGroup[g]) {
            s.eliminatedGroups.push_back(g);
        } else {
            s.reducedStart[g] = place;
            place += groupSizes_[g];
        }
    }
    // Each eliminated group's columns: the variables of the kept groups it
    // is coupled to (all its neighbours are kept), in reduced order.
    s.poolOffset.assign(groups, 0);
    s.columnCount.assign(groups, 0);
    s.neighbourColumn.assign(s.neighbours.size(), 0);
    s.columnPlaceBegin.assign(std::size_t{groups} + 1, 0);
    s.columnPlaces.clear();
    std::size_t pool = 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
        s.columnPlaceBegin[g] = static_cast<std::uint32_t>(s.columnPlaces.size());
        if (!s.eliminatedGroup[g]) continue;
        std::uint32_t columns = 0;
        for (std::uint32_t k = s.neighbourBegin[g]; k < s.neighbourBegin[g + 1]; ++k) {
            const std::uint32_t r = s.neighbours[k];
            s.neighbourColumn[k] = columns;
            for (std::uint32_t a = 0; a < groupSizes_[r]; ++a)
                s.columnPlaces.push_back(s.reducedStart[r] + a);
            columns += groupSizes_[r];
        }
        const std::size_t size = groupSizes_[g];
        s.columnCount[g] = columns;
        s.poolOffset[g] = static_cast<std::uint32_t>(pool);
        pool += size * size + size + size * columns;
    }
    s.columnPlaceBegin[groups] = static_cast<std::uint32_t>(s.columnPlaces.size());
    s.pool.resize(pool);
    s.solution.resize(n);
    s.reducedSize = kept;
    s.reduced.resize(kept, kept);
    s.reducedRhs.resize(kept);
    s.laidOut = true;
    return true;
}

TTTLController::eElimination TTTLController::SolveSparseByElimination(double mu) {
    const std::uint32_t n = state_.GetCount();
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    const std::uint32_t liveCount = static_cast<std::uint32_t>(live_.size());
    sScratch& s = *scratch_;
    // The rows' sums into the blocks: a row holds the variables of at most
    // one eliminated group (the groups were chosen so), and those of kept
    // groups the layout couples to it; a row that does not fit the layout
    // has it laid out again from this step's rows.
    const auto assemble = [&]() {
        std::fill(s.pool.begin(), s.pool.end(), 0.0);
        const Eigen::Index kept = s.reducedSize;
        s.reduced.triangularView<Eigen::Lower>().setZero();
        s.reducedRhs.setZero();
        double* const reduced = s.reduced.data();
        const std::ptrdiff_t ld = s.reduced.outerStride();
        double* const reducedRhs = s.reducedRhs.data();
        // Each row's entries of the eliminated group (place in its block)
        // and of kept groups (place in the reduced system, column in the
        // group's coupling), with the values of the row and of its partner:
        // the next row where it holds the same indices (as a pin's two rows
        // mostly do), which then goes through the same pass; else 0.
        std::vector<std::uint32_t>& places = s.rowColumns;
        std::vector<double>& values = s.rowValues;
        for (std::uint32_t k = 0; k < liveCount; ++k) {
            const TSparseVector& row = jacobian_->GetRow(live_[k]);
            const TSparseEntry* const e = row.begin();
            const std::uint32_t m = row.GetCount();
            const TSparseVector* partner = nullptr;
            if (k + 1 < liveCount) {
                const TSparseVector& next = jacobian_->GetRow(live_[k + 1]);
                bool same = next.GetCount() == m;
                for (std::uint32_t a = 0; a < m && same; ++a)
                    same = next.begin()[a].index == e[a].index;
                if (same) partner = &next;
            }
            // The eliminated group the row holds, if any.
            std::uint32_t group = ~0u;
            for (std::uint32_t a = 0; a < m; ++a) {
                const std::uint32_t g = groupOf_[e[a].index];
                if (!s.eliminatedGroup[g]) continue;
                if (group != ~0u && group != g) return false;
                group = g;
            }
            places.resize(3 * std::size_t{m});
            values.resize(4 * std::size_t{m});
            std::uint32_t* const ownPlace = places.data();
            std::uint32_t* const keptPlace = ownPlace + m;
            std::uint32_t* const keptColumn = keptPlace + m;
            double* const ownValue = values.data();
            double* const ownPartner = ownValue + m;
            double* const keptValue = ownPartner + m;
            double* const keptPartner = keptValue + m;
            std::uint32_t owns = 0, keeps = 0;
            std::uint32_t lastGroup = ~0u, lastColumn = 0;
            for (std::uint32_t a = 0; a < m; ++a) {
                const std::uint32_t v = e[a].index;
                const std::uint32_t g = groupOf_[v];
                const double other = partner != nullptr ? partner->begin()[a].value : 0.0;
                if (g == group) {
                    ownPlace[owns] = s.local[v];
                    ownValue[owns] = e[a].value;
                    ownPartner[owns++] = other;
                    continue;
                }
                keptPlace[keeps] = s.reducedStart[g] + s.local[v];
                keptValue[keeps] = e[a].value;
                keptPartner[keeps] = other;
                if (group != ~0u) {
                    // The group's first column, looked up once for a run of
                    // its variables.
                    if (g != lastGroup) {
                        std::uint32_t q = s.neighbourBegin[group];
                        while (q < s.neighbourBegin[group + 1] && s.neighbours[q] != g)
                            ++q;
                        if (q == s.neighbourBegin[group + 1]) return false;
                        lastGroup = g;
                        lastColumn = s.neighbourColumn[q];
                    }
                    keptColumn[keeps] = lastColumn + s.local[v];
                }
                ++keeps;
            }
            const double b = rhs_[k];
            const double bPartner = partner != nullptr ? rhs_[k + 1] : 0.0;
            if (partner != nullptr) ++k;
            // Kept by kept, into the reduced system's lower triangle.
            for (std::uint32_t a = 0; a < keeps; ++a) {
                const double va = keptValue[a], wa = keptPartner[a];
                const std::uint32_t pa = keptPlace[a];
                reducedRhs[pa] += va * b + wa * bPartner;
                for (std::uint32_t c = 0; c <= a; ++c) {
                    const std::uint32_t pc = keptPlace[c];
                    const double p = va * keptValue[c] + wa * keptPartner[c];
                    reduced[std::min(pa, pc) * ld + std::max(pa, pc)] += p;
                }
            }
            if (group == ~0u) continue;
            const std::uint32_t size = groupSizes_[group];
            const std::uint32_t count = s.columnCount[group];
            double* const diagonal = s.pool.data() + s.poolOffset[group];
            double* const ownRhs = diagonal + std::size_t{size} * size;
            double* const coupling = ownRhs + size;
            for (std::uint32_t a = 0; a < owns; ++a) {
                const double va = ownValue[a], wa = ownPartner[a];
                ownRhs[ownPlace[a]] += va * b + wa * bPartner;
                // Entries come in index order: places ascend within a group.
                double* const column = diagonal + std::size_t{ownPlace[a]} * size;
                for (std::uint32_t c = a; c < owns; ++c)
                    column[ownPlace[c]] += va * ownValue[c] + wa * ownPartner[c];
                double* const couplingColumn =
                    coupling + std::size_t{ownPlace[a]} * count;
                for (std::uint32_t c = 0; c < keeps; ++c)
                    couplingColumn[keptColumn[c]] +=
                        va * keptValue[c] + wa * keptPartner[c];
            }
        }
        (void)kept;
        return true;
    };
    if (!s.laidOut && !LayOutBlocks()) return eElimination::kDeclined;
    if (!assemble()) {
        if (!LayOutBlocks()) return eElimination::kDeclined;
        if (!assemble()) return eElimination::kDeclined;
    }
    // The bound rows and the damping: each adds to one diagonal element.
    const std::ptrdiff_t ld = s.reduced.outerStride();
    const auto addDiagonal = [&](std::uint32_t v, double d, double b) {
        const std::uint32_t g = groupOf_[v];
        if (s.eliminatedGroup[g]) {
            const std::uint32_t size = groupSizes_[g];
            double* const diagonal = s.pool.data() + s.poolOffset[g];
            diagonal[std::size_t{s.local[v]} * (size + 1)] += d;
            diagonal[std::size_t{size} * size + s.local[v]] += b;
        } else {
            const std::uint32_t p = s.reducedStart[g] + s.local[v];
            s.reduced.data()[p * ld + p] += d;
            s.reducedRhs[p] += b;
        }
    };
    for (std::uint32_t k = liveCount; k < rows; ++k)
        addDiagonal(BoundVariable(k), 1.0, rhs_[k]);
    for (std::uint32_t v = 0; v < n; ++v) addDiagonal(v, mu, 0.0);

    // [A B; B^T C] with A block diagonal: each block A_i = L_i L_i^T,
    // W_i^T = B_i^T L_i^-T (held as the coupling's columns) and
    // y_i = L_i^-1 b_i; then the reduced system (C - W^T W) z = b_C - W^T y;
    // then each x_i = L_i^-T (y_i - W_i z).
    double* const reduced = s.reduced.data();
    double* const reducedRhs = s.reducedRhs.data();
    for (const std::uint32_t g : s.eliminatedGroups) {
        const std::uint32_t size = groupSizes_[g];
        const std::uint32_t count = s.columnCount[g];
        double* const diagonal = s.pool.data() + s.poolOffset[g];
        double* const y = diagonal + std::size_t{size} * size;
        double* const wt = y + size;
        if (!FactorLower(diagonal, size, size)) return eElimination::kFailed;
        SolveLower(diagonal, size, size, y);
        if (count == 0) continue;
        SolveLowerTransposedOnTheRight(diagonal, size, size, wt, count, count);
        const std::uint32_t* const places = s.columnPlaces.data() + s.columnPlaceBegin[g];
        // W^T W summed by whole columns in a square of its own, then taken
        // from the reduced system by its places.
        Eigen::MatrixXd& product = s.product;
        product.resize(count, count);
        const Eigen::Map<const Eigen::MatrixXd> w(wt, count, size);
        const Eigen::Map<const Eigen::VectorXd> yMap(y, size);
        product.triangularView<Eigen::Lower>().setZero();
        product.selfadjointView<Eigen::Lower>().rankUpdate(w);
        s.productRhs.noalias() = w * yMap;
        for (std::uint32_t j = 0; j < count; ++j)
            reducedRhs[places[j]] -= s.productRhs[j];
        // Places ascend with the columns: from j on is the lower triangle.
        for (std::uint32_t j = 0; j < count; ++j) {
            const double* const column = product.data() + std::size_t{j} * count;
            double* __restrict const target = reduced + places[j] * ld;
            for (std::uint32_t i = j; i < count; ++i) target[places[i]] -= column[i];
        }
    }
    const std::ptrdiff_t kept = s.reducedSize;
    if (!FactorLower(reduced, ld, kept)) return eElimination::kFailed;
    SolveLower(reduced, ld, kept, reducedRhs);
    SolveLowerTransposed(reduced, ld, kept, reducedRhs);
    double* const x = s.solution.data();
    for (std::uint32_t v = 0; v < n; ++v) {
        if (!s.eliminatedGroup[groupOf_[v]])
            x[v] = reducedRhs[s.reducedStart[groupOf_[v]] + s.local[v]];
    }
    for (const std::uint32_t g : s.eliminatedGroups) {
        const std::uint32_t size = groupSizes_[g];
        const std::uint32_t count = s.columnCount[g];
        double* const diagonal = s.pool.data() + s.poolOffset[g];
        double* const y = diagonal + std::size_t{size} * size;
        const double* const wt = y + size;
        const std::uint32_t* const places = s.columnPlaces.data() + s.columnPlaceBegin[g];
        for (std::uint32_t q = 0; q < size; ++q) {
            const double* const w = wt + std::size_t{q} * count;
            double sum = 0.0;
            for (std::uint32_t j = 0; j < count; ++j) sum += w[j] * reducedRhs[places[j]];
            y[q] -= sum;
        }
        SolveLowerTransposed(diagonal, size, size, y);
        const std::uint32_t* const members = s.groupMembers.data() + s.memberBegin[g];
        for (std::uint32_t q = 0; q < size; ++q) x[members[q]] = y[q];
    }
    FinishFromSolution(mu, false, x);
    return eElimination::kSolved;
}

bool TTTLController::SolveSparse(double mu, bool rowSpace) {
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    const std::uint32_t n = state_.GetCount();
    sScratch& s = *scratch_;
    if (!rowSpace) {
        switch (SolveSparseByElimination(mu)) {
            case eElimination::kSolved:
                return true;
            case eElimination::kFailed:
                return false;
            case eElimination::kDeclined:
                break;
        }
    }
    // A as a compressed sparse matrix, then the smaller normal matrix.
    s.triplets.clear();
    for (std::uint32_t k = 0; k < rows; ++k) {
        if (IsBoundRow(k)) {
            s.triplets.emplace_back(k, BoundVariable(k), 1.0);
            continue;
        }
        for (const TSparseEntry& e : jacobian_->GetRow(live_[k])) {
            s.triplets.emplace_back(k, e.index, e.value);
        }
    }
    Eigen::SparseMatrix<double> a(rows, n);
    a.setFromTriplets(s.triplets.begin(), s.triplets.end());
    const Eigen::Index size = rowSpace ? rows : n;
    Eigen::SparseMatrix<double> identity(size, size);
    identity.setIdentity();
    if (rowSpace) {
        s.sparseNormal = a * a.transpose();
    } else {
        s.sparseNormal = a.transpose() * a;
    }
    s.sparseNormal += mu * identity;
    // The ordering and the symbolic factorization of the step before serve
    // while the normal matrix has its pattern.
    const Eigen::SparseMatrix<double>& normal = s.sparseNormal;
    const Eigen::Index nonZeros = normal.nonZeros();
    const bool samePattern =
        s.analyzed &&
        s.pattern.size() == static_cast<std::size_t>(normal.outerSize() + 1 + nonZeros) &&
        std::equal(normal.outerIndexPtr(),
                   normal.outerIndexPtr() + normal.outerSize() + 1, s.pattern.begin()) &&
        std::equal(normal.innerIndexPtr(), normal.innerIndexPtr() + nonZeros,
                   s.pattern.begin() + normal.outerSize() + 1);
    if (!samePattern) {
        s.pattern.assign(normal.outerIndexPtr(),
                         normal.outerIndexPtr() + normal.outerSize() + 1);
        s.pattern.insert(s.pattern.end(), normal.innerIndexPtr(),
                         normal.innerIndexPtr() + nonZeros);
        s.ldlt.analyzePattern(normal);
        s.analyzed = true;
    }
    s.ldlt.factorize(normal);
    if (s.ldlt.info() != Eigen::Success) return false;
    const Eigen::Map<const Eigen::VectorXd> b(rhs_.data(), rows);
    Eigen::VectorXd x;
    if (rowSpace) {
        x = s.ldlt.solve(b);
    } else {
        const Eigen::VectorXd atb = a.transpose() * b;
        x = s.ldlt.solve(atb);
    }
    if (s.ldlt.info() != Eigen::Success) return false;
    FinishFromSolution(mu, rowSpace, x.data());
    return true;
}

void TTTLController::FinishFromSolution(double mu, bool rowSpace, const double* x) {
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    const std::uint32_t n = state_.GetCount();
    double* step = step_.Element(0);
    if (rowSpace) {
        // x is w: step = A^T w.
        for (std::uint32_t j = 0; j < n; ++j) step[j] = 0.0;
        for (std::uint32_t k = 0; k < rows; ++k) {
            w_[k] = x[k];
            AddScaledRow(k, x[k], step);
        }
    } else {
        // x is the step; the multipliers follow as w = (b - A step) / mu.
        for (std::uint32_t j = 0; j < n; ++j) step[j] = x[j];
        for (std::uint32_t k = 0; k < rows; ++k) w_[k] = (rhs_[k] - RowDot(k, step)) / mu;
    }
}

void TTTLController::SolveIteratively(double mu) {
    const std::uint32_t rows = static_cast<std::uint32_t>(rhs_.size());
    const std::uint32_t n = state_.GetCount();
    TSparseMatrix a(rows, n);
    TDenseVector b(rows), w(rows);
    for (std::uint32_t k = 0; k < rows; ++k) {
        if (IsBoundRow(k)) {
            a.GetRow(k).Append(1.0, BoundVariable(k));
            w[k] = 0.0;
        } else {
            a.GetRow(k) = jacobian_->GetRow(live_[k]);
            w[k] = (*multipliers_)[live_[k]];
        }
        b[k] = rhs_[k];
    }
    SolveDamped(a, b, w, mu);
    a.TransposeMultiply(w, step_);
    for (std::uint32_t k = 0; k < rows; ++k) w_[k] = w[k];
}

double TTTLController::Step(std::span<TConstraint* const> constraints) {
    const double m = ComputeStepInPlace(constraints);
    for (std::uint32_t i = 0; i < state_.GetCount(); ++i) {
        state_.SetValue(i, state_.GetValue(i) + step_[i]);
    }
    state_.StoreToStateObjects();
    return m;
}

TDenseVector TTTLController::MultiplyNormal(const TSparseMatrix& a,
                                            const TDenseVector& x) {
    TDenseVector t(a.GetDim()), y(a.GetRowCount());
    a.TransposeMultiply(x, t);
    a.Multiply(t, y);
    return y;
}

std::uint32_t TTTLController::SolveDamped(const TSparseMatrix& a, const TDenseVector& b,
                                          TDenseVector& y, double mu) {
    const std::uint32_t n = b.GetSize();
    const double tol = b.SquaredNorm() * kInnerTolerance;
    // r = b - (A A^T + mu I) y.
    TDenseVector r = b - MultiplyNormal(a, y) - mu * y;
    if (r.SquaredNorm() <= tol) return 0;
    TDenseVector p(n);
    double rhoPrevious = 0.0;
    std::uint32_t k = 1;
    for (;; ++k) {
        const double rho = r.SquaredNorm();
        if (k == 1) {
            p = r;
        } else {
            p = r + (rho / rhoPrevious) * p;
        }
        const TDenseVector q = MultiplyNormal(a, p) + mu * p;
        const double alpha = rho / p.Dot(q);
        if (!std::isfinite(alpha)) break;
        y.AddScaled(p, alpha);
        r.AddScaled(q, -alpha);
        rhoPrevious = rho;
        if (k > 6 * n || r.SquaredNorm() <= tol) break;
    }
    return k;
}
