// TSolverSetup, the scene's side of a solve: which camera and primitive
// parameters may move, the columns (free variables) and rows (the pins'
// numeric constraints) of the problem, the Jacobian with its column counts,
// and the choice of the variables one solve works on. The scene holds one
// and marks it dirty whenever primitives or pins change; its solver set-up
// operations are thin calls of these.
//
// The columns are the free variables in this order: the "global" state
// object's (unbounded), every primitive's in list order, every
// photograph's camera's in photograph order. The rows are the pins' numeric
// constraints in pin order, KindCode() rows each; a pin that cannot be
// instantiated keeps its rows as dead ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/densevector.h"
#include "model/sparsematrix.h"
#include "model/variableref.h"
#include "scene/constraints/ttlcontroller.h"

class TPrimitive;
class TSymbolicConstraint;
class TWorldScene;

// The numeric constraints of one solve: |list| is the view the controller
// steps over, |owned| holds them and deletes them when it goes.
struct TOwnedConstraintList {
    TConstraintList list;
    std::vector<std::unique_ptr<TConstraint>> owned;

    // Adds |constraint| to both.
    void Append(std::unique_ptr<TConstraint> constraint);
    // Deletes every constraint and empties both.
    void Clear();
};

class TSolverSetup {
  public:
    // A Jacobian entry counts for a column above this magnitude.
    static constexpr double kSignificantEntry = 1e-30;
    // ColumnsOfRows leaves out a column that this many listed rows touch.
    static constexpr std::uint32_t kCrowdedColumn = 50;

    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) { dirty_ = dirty; }

    // As the scene's operations of the same names, which document them.
    void UpdateFreeParameters(TWorldScene& scene, const TSymbolicConstraint* pin);
    static void CollectFreeVariables(TWorldScene& scene, TVariableList& list);
    static std::uint32_t InstantiateConstraints(TWorldScene& scene,
                                                TOwnedConstraintList& constraints);
    // The scene's SetUpProblem.
    void SetUp(TWorldScene& scene);
    std::vector<std::uint32_t> ColumnsOfRows(
        const std::vector<std::uint32_t>& rows) const;
    std::uint32_t CollectSolveVariables(TWorldScene& scene, TVariableList& out,
                                        const TSymbolicConstraint* pin,
                                        TPrimitive* primitive, std::uint32_t limit);

    const TVariableList& GetVariables() const { return variables_; }
    const TSparseMatrix* GetJacobian() const { return jacobian_.get(); }
    const TDenseVector* GetResiduals() const { return residuals_.get(); }
    const std::vector<std::uint32_t>& GetColumnCounts() const { return columnCounts_; }

    // Takes |other|'s Jacobian and residuals and a copy of its variables
    // (the scene's TakeOver); marks this set-up dirty.
    void TakeOver(TSolverSetup& other);

  private:
    // The first row of pin |pin| in the solve, and false when the scene
    // does not hold it.
    static bool FindConstraintRow(const TWorldScene& scene,
                                  const TSymbolicConstraint* pin, std::uint32_t& row);
    // When the solve takes every variable: holds one free shape variable of the
    // first primitive unrelated to the solve out of |out|.
    static void HoldOneShapeVariable(const TWorldScene& scene, TVariableList& out,
                                     const TSymbolicConstraint* pin,
                                     const TPrimitive* primitive);
    // The variables of |columns| that occur in a row, appended to |out|.
    void AppendOccurring(TVariableList& out,
                         const std::vector<std::uint32_t>& columns) const;

    bool dirty_ = true;
    TVariableList variables_;                  // columns of the solve
    std::unique_ptr<TSparseMatrix> jacobian_;  // residual rows x columns
    std::unique_ptr<TDenseVector> residuals_;
    std::vector<std::uint32_t> columnCounts_;  // one per column
};
