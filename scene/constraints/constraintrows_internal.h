// Row assembly shared by the constraint kinds; not for callers of the
// constraints.
//
// Rows are assembled by one walk over the state indices: the gradients a row
// needs are walked together in index order, and at each index where any of
// them holds an element the row's value there is computed from those
// elements (a missing element reads as 0). Indices where none of them holds
// one would give 0 and are skipped; indices from the Jacobian's dimension on
// are never visited.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/densevector.h"
#include "model/sparsematrix.h"
#include "model/sparsevector.h"
#include "model/vector2d.h"
#include "scene/constraints/vertexref.h"

class TWorldCamera;

namespace constraint_internal {

// Row values of at most this magnitude are not stored.
inline constexpr double kNegligible = 1e-60;

// Whether the processor runs AVX instructions (asked once); the rows' and
// the controller's four-lane sums are chosen by it.
inline bool ProcessorHasAvx() {
#if defined(__x86_64__)
    static const bool have = __builtin_cpu_supports("avx");
    return have;
#else
    return false;
#endif
}

// Walks up to kCapacity gradients together.
class TGradientWalk {
  public:
    static constexpr std::uint32_t kCapacity = 24;

    // Visits the indices below |dim|.
    explicit TGradientWalk(std::uint32_t dim) : dim_(dim) {}
    // Adds |gradient| as the next slot; the walk must not have started.
    void Add(const TSparseVector& gradient);
    // The three coordinate gradients of |vertex|, as three slots.
    void AddPoint(const TPortRef& vertex);
    // Moves to the next index below the dimension where any gradient holds
    // an element and fills Values(); false when there is none.
    bool Next();
    std::uint32_t Index() const { return index_; }
    // The value of every slot at Index(), in slot order.
    const double* Values() const { return values_; }

  private:
    std::uint32_t dim_;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
    bool started_ = false;
    static constexpr std::uint32_t kPastEnd = 0xFFFFFFFFu;
    const TSparseEntry* cursors_[kCapacity];  // each slot's next entry
    const TSparseEntry* ends_[kCapacity];
    std::uint32_t heads_[kCapacity];  // the index of that entry, or kPastEnd
    double values_[kCapacity];
};

// The rows first .. first + count - 1 of one Evaluate. Construction empties
// the Jacobian rows; Finish makes all of them dead when anything written was
// not finite or MarkDead was called.
class TRowSet {
  public:
    TRowSet(TSparseMatrix& jacobian, TDenseVector& rhs, std::uint32_t first,
            std::uint32_t count);
    TRowSet(const TRowSet&) = delete;
    TRowSet& operator=(const TRowSet&) = delete;

    std::uint32_t GetDim() const { return jacobian_.GetDim(); }
    TSparseVector& Row(std::uint32_t k) { return jacobian_.GetRow(first_ + k); }
    // rhs[first + k] = |value|.
    void SetResidual(std::uint32_t k, double value);
    // Appends |value| at |index| to row |k| unless it is negligible.
    void Append(std::uint32_t k, double value, std::uint32_t index);
    // Marks the whole constraint dead for this evaluation.
    void MarkDead() { dead_ = true; }
    // Checks rows filled directly through Row(), then applies deadness:
    // every residual 0 and every row empty.
    void Finish();
    // Applies deadness only, for rows whose writer checked every value it
    // stored (ProjectVertex does, and says so in its |finite|).
    void FinishCheckedRows();

  private:
    TSparseMatrix& jacobian_;
    TDenseVector& rhs_;
    std::uint32_t first_;
    std::uint32_t count_;
    bool dead_ = false;
};

// Appends |value| at |index| to |row| unless it is negligible; clears
// |finite| when it is not finite.
inline void AppendSignificant(TSparseVector& row, double value, std::uint32_t index,
                              bool& finite) {
    if (!std::isfinite(value)) {
        finite = false;
        return;
    }
    if (std::abs(value) > kNegligible) row.Append(value, index);
}

// A vertex projected through a camera's viewing matrix M: (X, Y, Z, W) =
// M (P, 1), the normalised image point (X / W, Y / W) and its gradient rows
// d(X / W) = (dX - (X / W) dW) / W and likewise for Y, built from the
// gradients of M's rows 0, 1 and 3 and of the vertex.
struct sProjectedVertex {
    double w;         // the camera depth of the vertex (negative in front)
    TVector2D point;  // normalised image coordinates
    bool finite;      // false when the projection or a row is not finite
};

// Whether projections make their rows four indices at a time where the
// processor has AVX (the default); the rows are the same either way, which
// tests check by turning it off.
void SetWideProjection(bool wide);

// Projects |vertex| through |camera| and writes the two gradient rows over
// the indices below |dim| into |rowX| and |rowY| (emptied first).
sProjectedVertex ProjectVertex(TWorldCamera& camera, const TPortRef& vertex,
                               std::uint32_t dim, TSparseVector& rowX,
                               TSparseVector& rowY);

}  // namespace constraint_internal
