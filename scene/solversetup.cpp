// The scene's side of a solve: which parameters may move, the columns
// (free variables) and rows (the pins' numeric constraints) of the problem,
// the Jacobian with its column counts, and the choice of the variables one
// solve works on.
#include "scene/solversetup.h"

#include <algorithm>
#include <cmath>

#include "model/densevector.h"
#include "model/primitives/primitive.h"
#include "model/sparsematrix.h"
#include "model/stateobject.h"
#include "model/statevector.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

// The raw pointer goes into list before the move, because afterwards constraint is null. Both
// containers grow together, so list[i] points at what owned[i] keeps alive.
void TOwnedConstraintList::Append(std::unique_ptr<TConstraint> constraint) {
    list.Append(constraint.get());
    owned.push_back(std::move(constraint));
}

// The raw pointers are dropped before their objects are destroyed, so list never holds a pointer
// to a dead constraint.
void TOwnedConstraintList::Clear() {
    list.SetCount(0);
    owned.clear();
}

namespace {

// Sign is ignored and the comparison is strict, so an entry exactly at the threshold does not
// count. Neither does one that is not a number.
bool Significant(double value) {
    return std::fabs(value) > TSolverSetup::kSignificantEntry;
}

// The rows a pin takes in the problem (a negative kind code takes none).
std::uint32_t RowsOf(const TSymbolicConstraint& pin) {
    return static_cast<std::uint32_t>(std::max(pin.KindCode(), 0));
}

}  // namespace

// Works in two passes: pins are counted per image and per primitive first, and the finished counts
// then decide what each camera and primitive may move. With a null pin nothing is touched and
// dragPins stays 0.
void TSolverSetup::UpdateFreeParameters(TWorldScene& scene,
                                        const TSymbolicConstraint* pin) {
    std::vector<std::uint32_t> imagePins(scene.GetImages().GetCount(), 0);
    std::vector<std::uint32_t> primitivePins(scene.GetPrimitives().GetCount(), 0);
    std::vector<bool> touched(scene.GetPrimitives().GetCount(), false);
    auto countPrimitive = [&](const TRefString& name, bool own) {
        std::uint32_t k = 0;
        if (!scene.FindPrimitiveIndex(name, k)) return;  // names no primitive
        ++primitivePins[k];
        if (own) touched[k] = true;
    };
    for (const TSymbolicConstraint* q : scene.GetConstraints()) {
        const bool own = q == pin;
        if (q->IsImagePin()) {
            std::uint32_t i = 0;
            if (scene.FindImageIndex(q->GetImageName(), i)) ++imagePins[i];
            countPrimitive(q->GetPrimitiveName(), own);
        } else {
            // A pin that is not an image pin counts once for each reference it makes. A
            // measurement from Box to Roof adds one to both, and one between two corners of the
            // same box adds two to that box.
            TVertexNameList references;
            q->AppendReferencedNames(references);
            for (const TVertexName* reference : references) {
                countPrimitive(reference->GetPrimitiveName(), own);
            }
        }
    }
    // Sums every pin on the primitives the dragged pin names, not just the dragged one. A box with
    // eight corner pins, one of them dragged, gives 8. The touched flags keep a primitive that is
    // named twice from being added twice.
    std::uint32_t dragPins = 0;
    for (std::size_t k = 0; k < touched.size(); ++k) {
        if (touched[k]) dragPins += primitivePins[k];
    }
    for (std::uint32_t i = 0; i < scene.GetImages().GetCount(); ++i) {
        scene.GetImages()[i]->GetCamera().SetFixedParameters(imagePins[i], dragPins);
    }
    for (std::uint32_t k = 0; k < scene.GetPrimitives().GetCount(); ++k) {
        scene.GetPrimitives()[k]->SetParametersFrozen(primitivePins[k], dragPins,
                                                      touched[k]);
    }
    // Freezing changes which variables are columns, so the Jacobian and its counts have to be
    // rebuilt before the next use.
    dirty_ = true;
}

// The order here, shared variables, then primitives, then cameras, becomes the column order of the
// problem, which later settles ties when variables are chosen.
void TSolverSetup::CollectFreeVariables(TWorldScene& scene, TVariableList& list) {
    list.SetCount(0);
    for (std::uint32_t i = 0; i < scene.GetGlobals().GetCount(); ++i) {
        if (scene.GetGlobals().IsFrozen(i)) continue;
        list.Append(TVariableRef{&scene.GetGlobals(), i, TVariableRef::kUnboundedLower,
                                 TVariableRef::kUnboundedUpper});
    }
    for (TPrimitive* primitive : scene.GetPrimitives())
        primitive->CollectFreeVariables(list);
    for (TWorldImage* image : scene.GetImages()) image->GetCamera().AddVariables(list);
}

std::uint32_t TSolverSetup::InstantiateConstraints(TWorldScene& scene,
                                                   TOwnedConstraintList& constraints) {
    constraints.Clear();
    for (const TSymbolicConstraint* pin : scene.GetConstraints()) {
        std::unique_ptr<TConstraint> constraint = pin->Instantiate(scene);
        const std::uint32_t rows = RowsOf(*pin);
        // A pin that gives no constraint, or one of another row count, is replaced by a
        // placeholder of the expected size. Each pin thus takes exactly RowsOf rows, and
        // FindConstraintRow can compute row numbers from the pins alone.
        if (!constraint || constraint->GetRowCount() != rows) {
            constraint = std::make_unique<TPlaceholderConstraint>(rows);
        }
        constraints.Append(std::move(constraint));
    }
    return constraints.list.GetCount();
}

// Does nothing while the setup is clean, so a change to the scene takes effect here only once
// dirty_ has been set.
void TSolverSetup::SetUp(TWorldScene& scene) {
    if (!dirty_) return;
    TStateVector state;  // binds the variables while the rows are evaluated
    TVariableList collected;
    CollectFreeVariables(scene, collected);
    TOwnedConstraintList constraints;
    InstantiateConstraints(scene, constraints);
    std::uint32_t rows = 0;
    for (const TConstraint* constraint : constraints.list)
        rows += constraint->GetRowCount();

    variables_.SetCount(0);
    // The position of a variable in variables_ is its column number. Binding and appending happen
    // in the same pass so that both follow one order, and a frozen variable gets no column.
    for (const TVariableRef& variable : collected) {
        if (variable.port->IsFrozen(variable.variable)) continue;
        state.AddVariable(*variable.port, variable.variable);
        variables_.Append(variable);
    }
    const std::uint32_t columns = variables_.GetCount();
    residuals_ = std::make_unique<TDenseVector>(rows);
    residuals_->Fill(0.0);
    jacobian_ = std::make_unique<TSparseMatrix>(rows, columns);
    // Each constraint writes at the running row offset, in pin order. Pins of 2, 0 and 3 rows
    // start at rows 0, 2 and 2.
    std::uint32_t first = 0;
    for (TConstraint* constraint : constraints.list) {
        constraint->Evaluate(*jacobian_, *residuals_, first);
        first += constraint->GetRowCount();
    }

    // Counts, for each column, the rows with a significant entry in it. A count of 0 means that
    // moving the variable has no noticeable effect on any pin at the present state.
    columnCounts_.assign(columns, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (const TSparseEntry& entry : jacobian_->GetRow(r)) {
            if (entry.index < columns && Significant(entry.value))
                ++columnCounts_[entry.index];
        }
    }
    dirty_ = false;
}

// Answers, in ascending order, the columns that occur in the given rows. Counting stops at
// kCrowdedColumn, and a column that reaches it is left out, so a variable shared by very many of
// these rows does not pull itself in. The count covers the given rows, not the whole problem as
// columnCounts_ does.
std::vector<std::uint32_t> TSolverSetup::ColumnsOfRows(
    const std::vector<std::uint32_t>& rows) const {
    std::vector<std::uint32_t> result;
    if (!jacobian_) return result;
    const std::uint32_t columns = variables_.GetCount();
    std::vector<std::uint32_t> counts(columns, 0);
    for (std::uint32_t r : rows) {
        if (r >= jacobian_->GetRowCount()) continue;
        for (const TSparseEntry& entry : jacobian_->GetRow(r)) {
            if (entry.index < columns && Significant(entry.value) &&
                counts[entry.index] < TSolverSetup::kCrowdedColumn) {
                ++counts[entry.index];
            }
        }
    }
    for (std::uint32_t c = 0; c < columns; ++c) {
        if (counts[c] >= 1 && counts[c] < TSolverSetup::kCrowdedColumn)
            result.push_back(c);
    }
    return result;
}

// Adds up the rows of the pins ahead of this one. With pins of 2, 0 and 3 rows, the third starts
// at row 2. If the pin is not in the scene the answer is false and row holds the total, which is
// no valid row.
bool TSolverSetup::FindConstraintRow(const TWorldScene& scene,
                                     const TSymbolicConstraint* pin, std::uint32_t& row) {
    row = 0;
    for (const TSymbolicConstraint* q : scene.GetConstraints()) {
        if (q == pin) return true;
        row += RowsOf(*q);
    }
    return false;
}

// Drops columns without a significant entry, since a solve could gain nothing from them. It adds
// to out without clearing it, and the column numbers must come from the same setup as
// columnCounts_.
void TSolverSetup::AppendOccurring(TVariableList& out,
                                   const std::vector<std::uint32_t>& columns) const {
    for (std::uint32_t c : columns) {
        if (columnCounts_[c] > 0) out.Append(variables_[c]);
    }
}

// Walks the primitives in scene order and takes out the first free shape variable of the first one
// unrelated to the drag, then stops. With a pin, related means that the pin refers to the
// primitive by name; without one, it means being the dragged primitive. With five pinned boxes and
// a pin on A dragged, 45 variables become 44.
void TSolverSetup::HoldOneShapeVariable(const TWorldScene& scene, TVariableList& out,
                                        const TSymbolicConstraint* pin,
                                        const TPrimitive* primitive) {
    for (TPrimitive* p : scene.GetPrimitives()) {
        const bool related =
            pin != nullptr ? pin->RefersTo(p->GetName()) : p == primitive;
        if (related) continue;
        TStateObject* state = p->GetStateObject();
        if (state == nullptr || state->GetCount() <= TPrimitive::kPoseCount) continue;
        for (std::uint32_t i = TPrimitive::kPoseCount; i < state->GetCount(); ++i) {
            std::uint32_t output = 0;
            TPort* port = nullptr;
            p->GetParameterBinding(i, output, port);
            // A parameter bound to another port is not this primitive's own, and a frozen one is
            // held already, so the search moves on to the next.
            if (port != state || state->IsFrozen(i)) continue;
            // The one held variable: out loses it if it holds it.
            std::uint32_t kept = 0;
            // Compacts out in place, keeping the order of the remaining variables.
            for (std::uint32_t j = 0; j < out.GetCount(); ++j) {
                if (out[j].port == state && out[j].variable == i) continue;
                out[kept++] = out[j];
            }
            out.SetCount(kept);
            return;
        }
    }
}

// Takes everything when it fits the limit; otherwise it grows a neighbourhood from the dragged pin
// or primitive. With 45 columns and a limit of 40, a pin on box A, which shares no row with the
// other boxes, yields A's 9 variables.
std::uint32_t TSolverSetup::CollectSolveVariables(TWorldScene& scene, TVariableList& out,
                                                  const TSymbolicConstraint* pin,
                                                  TPrimitive* primitive,
                                                  std::uint32_t limit) {
    SetUp(scene);
    out.SetCount(0);
    const std::uint32_t columns = variables_.GetCount();
    std::vector<std::uint32_t> all(columns);
    for (std::uint32_t c = 0; c < columns; ++c) all[c] = c;

    if (columns <= limit) {
        AppendOccurring(out, all);
        HoldOneShapeVariable(scene, out, pin, primitive);
        return out.GetCount();
    }

    // The seed: the columns of the pin's rows, or the primitive's variables.
    std::vector<bool> inSeed(columns, false);
    // A pin takes precedence over a primitive. If both are null, or the pin is not in the scene,
    // the seed stays empty, nothing is united and out ends up empty.
    std::uint32_t row = 0;
    if (pin != nullptr) {
        if (FindConstraintRow(scene, pin, row)) {
            std::vector<std::uint32_t> rows;
            for (std::uint32_t k = 0; k < RowsOf(*pin); ++k) rows.push_back(row + k);
            for (std::uint32_t c : ColumnsOfRows(rows)) inSeed[c] = true;
        }
    } else if (primitive != nullptr) {
        const TStateObject* state = primitive->GetStateObject();
        for (std::uint32_t c = 0; c < columns; ++c)
            inSeed[c] = variables_[c].port == state;
    }
    // The seed's owners (the shared variables excepted) bring their other
    // occurring variables along.
    std::vector<const TStateObject*> owners;
    for (std::uint32_t c = 0; c < columns; ++c) {
        const TStateObject* owner = variables_[c].port;
        if (inSeed[c] && owner != &scene.GetGlobals() &&
            std::find(owners.begin(), owners.end(), owner) == owners.end()) {
            owners.push_back(owner);
        }
    }
    std::vector<std::uint32_t> united;
    std::vector<bool> inUnited(columns, false);
    for (std::uint32_t c = 0; c < columns; ++c) {
        const bool brought =
            columnCounts_[c] > 0 &&
            std::find(owners.begin(), owners.end(), variables_[c].port) != owners.end();
        if (inSeed[c] || brought) {
            united.push_back(c);
            inUnited[c] = true;
        }
    }
    // The united columns are kept whole even when they outnumber the limit; the limit only governs
    // what is added around them.
    if (united.size() >= limit) {
        AppendOccurring(out, united);
        return out.GetCount();
    }

    // One ring further out: the columns of every row the united columns
    // occur in.
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r = 0; r < jacobian_->GetRowCount(); ++r) {
        for (const TSparseEntry& entry : jacobian_->GetRow(r)) {
            if (entry.index < columns && inUnited[entry.index] &&
                Significant(entry.value)) {
                rows.push_back(r);
                break;
            }
        }
    }
    const std::vector<std::uint32_t> ring = ColumnsOfRows(rows);
    if (ring.size() <= limit) {
        AppendOccurring(out, ring);
        return out.GetCount();
    }
    // Too many: the united columns, then the ring's columns that occur in
    // the fewest rows (the first in column order on ties) up to the limit.
    AppendOccurring(out, united);
    std::vector<bool> taken(columns, false);
    // With a limit of 40 and 30 united columns, at most 10 more are added. The value columns
    // stands for no candidate, and the loop ends early once the ring has none left. Scarcity is
    // judged by columnCounts_, so over the whole problem.
    for (std::size_t count = united.size(); count < limit; ++count) {
        std::uint32_t best = columns;
        for (std::uint32_t c : ring) {
            if (inUnited[c] || taken[c] || columnCounts_[c] == 0) continue;
            if (best == columns || columnCounts_[c] < columnCounts_[best]) best = c;
        }
        if (best == columns) break;
        taken[best] = true;
        out.Append(variables_[best]);
    }
    return out.GetCount();
}

// The matrix and residuals are moved, so other no longer has them, while the variables are copied.
// The column counts are not carried over; marking this setup dirty makes the next SetUp rebuild
// them.
void TSolverSetup::TakeOver(TSolverSetup& other) {
    jacobian_ = std::move(other.jacobian_);
    residuals_ = std::move(other.residuals_);
    variables_ = other.variables_;
    dirty_ = true;
}
