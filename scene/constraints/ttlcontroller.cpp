// The damped least-squares controller: active set, working system of live
// and bound rows, and the warm-started conjugate-gradient inner solve.
#include "scene/constraints/ttlcontroller.h"

#include <cassert>
#include <cmath>

#include "model/stateobject.h"
#include "model/trace.h"

namespace {

bool IsFinite(const TDenseVector& v) {
    for (std::uint32_t i = 0; i < v.GetSize(); ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

bool IsFinite(const TSparseVector& v) {
    for (const TSparseEntry& e : v) {
        if (!std::isfinite(e.value)) return false;
    }
    return true;
}

}  // namespace

TTTLController::TTTLController(const TVariableList& variables)
    : lower_(variables.GetCount()), upper_(variables.GetCount()) {
    for (std::uint32_t k = 0; k < variables.GetCount(); ++k) {
        const TVariableRef& v = variables[k];
        assert(v.port != nullptr &&
               "TTTLController: variable record without a state object");
        state_.AddVariable(*v.port, v.variable);
        lower_[k] = v.lower;
        upper_[k] = v.upper;
    }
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
    for (std::size_t k = 0; k < constraints.size(); ++k) {
        TConstraint* c = constraints[k];
        if (c == nullptr) {
            shape_.push_back({nullptr, 0});
            continue;
        }
        const std::uint32_t rows = c->GetRowCount();
        shape_.push_back({&typeid(*c), rows});
        if (IsActive(*c)) {
            active_.Append(static_cast<std::uint32_t>(k));
            activeRows += rows;
        } else {
            inactiveRows += rows;
        }
    }
    jacobian_ = std::make_unique<TSparseMatrix>(activeRows, state_.GetCount());
    multipliers_ = std::make_unique<TDenseVector>(activeRows);
    DebugPrintf("%u rows in J are not active\n", inactiveRows);
}

TDenseVector TTTLController::ComputeStep(std::span<TConstraint* const> constraints,
                                         double& m) {
    const std::uint32_t n = state_.GetCount();
    if (jacobian_ == nullptr || !HasShapeOf(constraints)) StartAfresh(constraints);
    const std::uint32_t rowCount = multipliers_->GetSize();

    // The active constraints' rows; a row is live when its Jacobian row has
    // entries and it and its right-hand side are finite.
    TDenseVector r(rowCount);
    std::vector<std::uint32_t> live;
    live.reserve(rowCount);
    std::uint32_t first = 0;
    for (std::uint32_t k : active_) {
        TConstraint& c = *constraints[k];
        const std::uint32_t rows = c.GetRowCount();
        c.Evaluate(*jacobian_, r, first);
        for (std::uint32_t i = first; i < first + rows; ++i) {
            TSparseVector& row = jacobian_->GetRow(i);
            if (!row.IsEmpty() && std::isfinite(r[i]) && IsFinite(row)) {
                live.push_back(i);
            } else {
                row.Clear();
            }
        }
        first += rows;
    }
    const std::uint32_t liveCount = static_cast<std::uint32_t>(live.size());

    // Variables outside their bounds; a value on a bound is inside.
    std::vector<std::uint32_t> outside;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = state_.GetValue(i);
        if (v < lower_[i] || v > upper_[i]) outside.push_back(i);
    }

    TDenseVector step(n);
    if (liveCount == 0) {
        // Nothing to fit: the measure would divide by zero rows.
        m = 0.0;
        return step;
    }

    // The working system: live rows (taken over from the Jacobian), then
    // one row per variable outside its bounds.
    const std::uint32_t systemRows =
        liveCount + static_cast<std::uint32_t>(outside.size());
    TSparseMatrix a(systemRows, n);
    TDenseVector b(systemRows), w(systemRows);
    for (std::uint32_t k = 0; k < liveCount; ++k) {
        a.SetRow(jacobian_->ReleaseRow(live[k]), k);
        b[k] = r[live[k]];
        w[k] = (*multipliers_)[live[k]];
    }
    for (std::uint32_t j = 0; j < outside.size(); ++j) {
        const std::uint32_t i = outside[j];
        const double v = state_.GetValue(i);
        a.GetRow(liveCount + j).Append(1.0, i);
        b[liveCount + j] = v < lower_[i] ? -(v - lower_[i]) : -(v - upper_[i]);
        w[liveCount + j] = 0.0;
    }

    m = b.Norm() / liveCount;
    if (!std::isfinite(m)) return step;  // residuals beyond the doubles: refused
    const double mu = kDampingFactor * m + kDampingFloor;
    SolveDamped(a, b, w, mu);
    a.TransposeMultiply(w, step);
    if (!IsFinite(step) || !IsFinite(w)) {
        // Refused: no NaN or infinity may reach a camera or a primitive.
        step.Fill(0.0);
        return step;
    }
    for (std::uint32_t k = 0; k < liveCount; ++k) (*multipliers_)[live[k]] = w[k];
    return step;
}

double TTTLController::Step(std::span<TConstraint* const> constraints) {
    const TDenseVector x = GetState();
    double m = 0.0;
    const TDenseVector step = ComputeStep(constraints, m);
    SetState(x + step);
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
