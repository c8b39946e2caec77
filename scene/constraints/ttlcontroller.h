// TTTLController, the damped least-squares controller of a solve: it owns
// the state vector over the variables collected for one solve and advances
// it by damped Gauss-Newton steps so that the numeric constraints are met.
//
// One step:
//   1. every active constraint writes its rows (J, r); a row with an empty
//      (or non-finite) Jacobian row, or a non-finite right-hand side, is
//      dead and sits the step out;
//   2. every variable outside its bounds adds a row e_i with right-hand side
//      bound - value, asking it back onto the violated bound;
//   3. with A the live and bound rows and b their right-hand sides,
//      m = |b| / (number of live rows) and mu = 0.1 m + 1e-6, the step is
//      the damped minimum-norm solution
//
//          step = A^T y,   (A A^T + mu I) y = b,
//
//      y being the multipliers kept from step to step.
//
// The step is found by a direct factorization of whichever of the two
// equivalent systems is smaller: (A A^T + mu I) y = b, one row and column
// per row of A, or (A^T A + mu I) step = A^T b, one per variable (the
// push-through identity), with y = (b - A step) / mu. Small systems are
// factored dense (Cholesky), large ones sparse with a fill-reducing
// ordering. Conjugate gradients on the first system, started from the
// previous multipliers, remain as SolveDamped: the reference the direct
// solve is tested against, and the fallback should a factorization fail.
// Once the first step has sized the scratch, a dense step allocates nothing.
//
// The active constraints (those that depend on a solved variable) are
// found at the first step and kept. The caller passes the same list of
// constraints, in the same order, to every step; when the list's shape (its
// length, and each entry's kind and row count) differs from the one seen at
// the first step, the controller starts afresh as at a first step, so pins
// added or removed between steps never make it index past the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <typeinfo>
#include <vector>

#include "model/densevector.h"
#include "model/growarray.h"
#include "model/sparsematrix.h"
#include "model/statevector.h"
#include "model/variableref.h"
#include "scene/constraints/constraint.h"

// The constraints of one solve, owned by the caller; null entries are
// allowed and take no part.
using TConstraintList = TGrowArray<TConstraint*>;

class TTTLController {
  public:
    // How the latest step ended.
    enum class eStepOutcome {
        kNotRun,          // no step yet
        kDirect,          // solved by a factorization
        kIterative,       // a factorization failed; conjugate gradients solved
        kNothingToSolve,  // no live row: zero step
        kRefused,         // the measure or the step was not finite: zero step
    };
    // Systems up to this many unknowns are factored dense.
    static constexpr std::uint32_t kDenseLimit = 400;
    // Below this many unknowns one dense factorization costs less than
    // eliminating groups first, whose small blocks each carry a fixed cost.
    static constexpr std::uint32_t kEliminationMinimum = 32;

    // The damping of the inner solve: mu = kDampingFactor m + kDampingFloor.
    static constexpr double kDampingFactor = 0.1;
    static constexpr double kDampingFloor = 1e-6;
    // The inner solve stops once |residual|^2 <= kInnerTolerance |b|^2.
    static constexpr double kInnerTolerance = 1e-18;

    // A state vector over |variables| in list order, with their bounds; every
    // record names a state object. It
    // becomes the current state vector of the dataflow; every gradient is
    // taken over it from now on.
    explicit TTTLController(const TVariableList& variables);
    // Unbinds every variable (values not stored back are lost; Step stores
    // them).
    virtual ~TTTLController();
    TTTLController(const TTTLController&) = delete;
    TTTLController& operator=(const TTTLController&) = delete;

    // One damped step over |constraints| (see above), applied to the state
    // and stored back into the state objects (frozen variables excepted).
    // Answers the error measure m of the state on entry: 0 when every
    // constraint is met, and 0 with a zero step when no row is live. A step
    // that would not be finite is refused and the state stays as it was;
    // m is then infinite when the residuals themselves overflow.
    double Step(std::span<TConstraint* const> constraints);
    double Step(const TConstraintList& constraints) {
        return Step(
            std::span<TConstraint* const>(constraints.Data(), constraints.GetCount()));
    }

    // The current values of the state vector, in variable order.
    TDenseVector GetState();
    // Sets every variable to |x| (one value per variable).
    void SetState(const TDenseVector& x);
    // True when |constraint| writes at least one Jacobian entry at the
    // current values, that is when it depends on a solved variable.
    bool IsActive(TConstraint& constraint);
    // The step of Step without applying it; |m| receives the error measure.
    TDenseVector ComputeStep(std::span<TConstraint* const> constraints, double& m);
    // How the latest step (or ComputeStep) ended.
    eStepOutcome GetLastOutcome() const { return outcome_; }

    // Conjugate gradients on (A A^T + mu I) y = |b| from the given |y|, with
    // the stopping rules above; answers the number of rounds run. Stops
    // early, leaving |y| as far as it got, if a round would not be finite.
    static std::uint32_t SolveDamped(const TSparseMatrix& a, const TDenseVector& b,
                                     TDenseVector& y, double mu);
    // A (A^T x).
    static TDenseVector MultiplyNormal(const TSparseMatrix& a, const TDenseVector& x);
    // Whether the normal matrix may be summed, and the dense systems
    // factored, four lanes wide where the processor has AVX (the default);
    // the sums are the same either way, which tests check by turning it off.
    static void SetWideSums(bool wide);
    // Whether the rows of constraints that check their values themselves
    // skip the controller's own check (the default); the live rows are the
    // same either way, which tests check by turning it off.
    static void SetTrustCheckedRows(bool trusted);

    TStateVector& GetStateVector() { return state_; }
    std::uint32_t GetVariableCount() const { return state_.GetCount(); }
    // Positions in the constraint list of the constraints found active;
    // empty before the first step.
    const TGrowArray<std::uint32_t>& GetActiveConstraints() const { return active_; }
    // One multiplier per row of the active constraints, kept from step to
    // step as the start of the next inner solve; null before the first step.
    const TDenseVector* GetMultipliers() const { return multipliers_.get(); }

  private:
    struct sScratch;  // the factorization's working storage

    // Kind and row count of one list entry, as seen at the first step.
    struct sShapeEntry {
        const std::type_info* kind;  // null for a null entry
        std::uint32_t rows;
    };

    // Records the list's shape and finds the active constraints; sizes the
    // Jacobian and the multipliers, and leaves the active constraints' rows
    // and right-hand sides at the current values in the Jacobian and r_.
    void StartAfresh(std::span<TConstraint* const> constraints);
    bool HasShapeOf(std::span<TConstraint* const> constraints) const;
    // ComputeStep into step_, recording the outcome.
    double ComputeStepInPlace(std::span<TConstraint* const> constraints);
    // Solves the working system (live_ rows of jacobian_, then the bound
    // rows of outside_, right-hand sides in rhs_) for step_ and the
    // multipliers w_; false when the factorization failed.
    bool SolveDirect(double mu);
    bool SolveDense(double mu, bool rowSpace);
    bool SolveSparse(double mu, bool rowSpace);
    // Adds A^T A (lower triangle) into the column-major matrix at |columns|
    // and A^T b into |x|, both one entry per variable; AssembleVariableNormalIn
    // sums kLanes doubles side by side, Wide four with AVX.
    void AssembleVariableNormal(double* columns, std::ptrdiff_t stride, double* x);
    void AssembleVariableNormalWide(double* columns, std::ptrdiff_t stride, double* x);
    template <std::uint32_t kLanes>
    void AssembleVariableNormalIn(double* columns, std::ptrdiff_t stride, double* x);
    // How SolveByElimination ended.
    enum class eElimination {
        kSolved,    // |x| holds the solution
        kDeclined,  // not worth it: |normal| and |x| as they were
        kFailed,    // a factorization failed: |x| as it was, |normal| overwritten
    };
    // Solves the variables' system (lower triangle of the column-major
    // |normal|, right-hand side |x|, solution into |x|) by eliminating groups
    // that it does not couple to each other, where that costs clearly less
    // than factoring the whole matrix. Where the eliminated groups' variables
    // come first already, |normal| is factored in place.
    eElimination SolveByElimination(double* normal, std::ptrdiff_t stride, double* x);
    // The variables' system of the sparse path with the groups that do not
    // couple to each other eliminated block by block (a Schur complement),
    // the reduced system over the other groups factored dense; the blocks'
    // layout is kept from step to step while the rows couple the same
    // groups. Answers kDeclined where no group can be set apart or the
    // reduced system would be too large to factor dense.
    eElimination SolveSparseByElimination(double mu);
    // Lays the blocks out from the live rows' groups; false when not worth it.
    bool LayOutBlocks();
    // From the solution |x| of the factored system (the multipliers with
    // |rowSpace|, else the step) to both step_ and w_.
    void FinishFromSolution(double mu, bool rowSpace, const double* x);
    // Conjugate gradients on a copy of the working system.
    void SolveIteratively(double mu);
    // Row k of the working system, as a sparse row or a bound row.
    bool IsBoundRow(std::uint32_t k) const { return k >= live_.size(); }
    std::uint32_t BoundVariable(std::uint32_t k) const {
        return outside_[k - live_.size()];
    }
    // Row k of the working system dotted with |x| (one value per variable).
    double RowDot(std::uint32_t k, const double* x) const;
    // |x| += |s| (row k of the working system).
    void AddScaledRow(std::uint32_t k, double s, double* x) const;

    std::unique_ptr<TDenseVector> multipliers_;  // one per active row
    std::unique_ptr<TSparseMatrix> jacobian_;    // active rows x variables
    TStateVector state_;
    TDenseVector lower_;
    TDenseVector upper_;
    TGrowArray<std::uint32_t> active_;
    std::vector<sShapeEntry> shape_;
    // Per-step scratch, sized by StartAfresh.
    TDenseVector r_;                      // one per active row
    TDenseVector step_;                   // one per variable
    std::vector<std::uint32_t> live_;     // live active rows
    std::vector<std::uint32_t> outside_;  // variables outside their bounds
    std::vector<double> rhs_;             // b of the working system
    std::vector<double> w_;               // its multipliers
    std::unique_ptr<sScratch> scratch_;
    // The variables' groups (the variables of one state object): each
    // variable's group and each group's size.
    std::vector<std::uint32_t> groupOf_;
    std::vector<std::uint32_t> groupSizes_;
    std::uint32_t groupCount_ = 0;
    eStepOutcome outcome_ = eStepOutcome::kNotRun;
};
