// The object commands on the selection: clone, unfix, quarter turn, unstack.
#include "scene/objectcommands.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/box3d.h"
#include "model/changestamp.h"
#include "model/documentname.h"
#include "model/functionblock.h"
#include "model/primitives/primitive.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/constraints/vertexref.h"
#include "scene/parameterbindings_internal.h"
#include "scene/relations.h"
#include "scene/symbolicpins.h"
#include "scene/worldscene.h"

namespace {

// The clone's working lists: entry k of each copy list corresponds to entry
// k of its source list.
struct sCloneLists {
    // All the lists are filled in CloneSelection's order: sources, variables and blocks while
    // collecting, then the copies. RemapCloneBinding reads a copy list at an index found in the
    // source list, so it may run only once the copies are complete.
    std::vector<TPrimitive*> sources;
    std::vector<TPrimitive*> clones;
    std::vector<TFunctionBlock*> blocks;
    // Owned here until the clone is wired. If the clone cannot be added, these copies are deleted
    // together with the lists.
    std::vector<std::unique_ptr<TFunctionBlock>> blockCopies;
    std::vector<std::uint32_t> variables;
    std::vector<std::uint32_t> variableCopies;
};

// Linear search giving the first match, or -1 when the item is absent. The result is signed for
// that reason and has to be tested before it is used as an index.
template <typename T>
std::int64_t IndexIn(const std::vector<T>& list, const T& item) {
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k] == item) return static_cast<std::int64_t>(k);
    }
    return -1;
}

// Lists the variables of G and the blocks that (|port|, |output|) reaches,
// depth first; other ports are left alone.
void CollectCloneDependencies(sCloneLists& lists, TStateObject& globals,
                              const sBinding& binding) {
    if (binding.port == &globals) {
        // A variable read by several parameters or blocks is listed once, so it gets one copy and
        // the clone's readers of it stay tied to each other.
        if (IndexIn(lists.variables, binding.output) < 0) {
            lists.variables.push_back(binding.output);
        }
        return;
    }
    auto* block = dynamic_cast<TFunctionBlock*>(binding.port);
    // The cast gives null for ports that are not blocks, which ends the walk there. A block
    // already listed is not entered again, so one reached by two paths is copied once.
    if (block == nullptr || IndexIn(lists.blocks, block) >= 0) return;
    // Listed before its inputs are followed, so a path leading back to this block stops at the
    // test above instead of recursing without end.
    lists.blocks.push_back(block);
    for (std::uint32_t j = 0; j < block->GetInputCount(); ++j) {
        CollectCloneDependencies(lists, globals, InputBinding(*block, j));
    }
}

// Where the clone's binding goes for the source's |binding|.
sBinding RemapCloneBinding(const sCloneLists& lists, TStateObject& globals,
                           const sBinding& binding) {
    if (binding.port == &globals) {
        const std::int64_t k = IndexIn(lists.variables, binding.output);
        if (k >= 0) return {&globals, lists.variableCopies[k]};
        return binding;
    }
    for (std::size_t k = 0; k < lists.sources.size(); ++k) {
        if (binding.port == lists.sources[k]) return {lists.clones[k], binding.output};
    }
    for (std::size_t k = 0; k < lists.blocks.size(); ++k) {
        if (binding.port == lists.blocks[k]) {
            return {lists.blockCopies[k].get(), binding.output};
        }
    }
    // A port found in none of the lists stays shared: the clone reads the same port as the source.
    return binding;
}

// Copies every glue whose corners all lie on a source, onto the clones.
void CopyGlues(TWorldScene& scene, const sCloneLists& lists) {
    // The bound is fixed before the loop starts adding constraints, so it does not grow with the
    // copies.
    const std::uint32_t count = scene.ConstraintCount();
    for (std::uint32_t p = 0; p < count; ++p) {
        const auto* glue =
            dynamic_cast<const TSymbolicGlueConstraint*>(scene.GetConstraint(p));
        if (glue == nullptr) continue;
        const std::uint32_t n = glue->VertexCount();
        if (n < 2 || n > 4) continue;
        std::vector<TVertexName> corners;
        for (std::uint32_t i = 0; i < n; ++i) {
            TVertexName corner = glue->GetVertex(i);
            const std::int64_t k =
                IndexIn(lists.sources, scene.FindPrimitive(corner.GetPrimitiveName()));
            // One corner on a primitive outside the sources is enough to drop the glue. With three
            // corners of which the third lies elsewhere, the list stops at two, and the size test
            // after the loop skips it.
            if (k < 0) break;
            corner.SetPrimitiveName(lists.clones[k]->GetName());
            corners.push_back(corner);
        }
        if (corners.size() != n) continue;
        std::unique_ptr<TSymbolicGlueConstraint> copy;
        if (n == 2) {
            copy = std::make_unique<TSymbolicGlueConstraint>(corners[0], corners[1]);
        } else if (n == 3) {
            copy = std::make_unique<TSymbolicGlueConstraint>(corners[0], corners[1],
                                                             corners[2]);
        } else {
            copy = std::make_unique<TSymbolicGlueConstraint>(corners[0], corners[1],
                                                             corners[2], corners[3]);
        }
        scene.AddConstraint(std::move(copy));
    }
}

// Null both when nothing is selected and when the selected primitive has no state object. Callers
// that test this result may therefore use the selected primitive without a test of its own.
TStateObject* SelectedState(const TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    return selected != nullptr ? selected->GetStateObject() : nullptr;
}

}  // namespace

// The suffix is looked for anywhere in the name, not just at its end. "Box" becomes "Box_c", while
// "Box_c" and "Box_c2" stay as they are, so cloning a clone does not pile up suffixes; the callers
// make the result unique afterwards.
TRefString AppendCloneSuffix(const TRefString& name) {
    if (std::string(name.CharPointer()).find("_c") != std::string::npos) return name;
    return name + "_c";
}

// Works in a fixed order: list what the source depends on, copy the primitive and the blocks, copy
// the variables, rewire the bindings, then shift the clone and tie its shape to the source's. A
// missing selection or an unusable name is refused before the undo state is saved.
bool CloneSelection(TWorldScene& scene, bool shareOrientation) {
    TPrimitive* source = scene.GetSelectedPrimitive();
    if (source == nullptr || source->GetStateObject() == nullptr) return false;
    TStateObject& globals = scene.GetGlobals();
    const TRefString name = scene.MakeUniqueName(AppendCloneSuffix(source->GetName()));
    if (!IsDocumentName(name)) return false;
    scene.SaveUndoState();

    sCloneLists lists;
    lists.sources.push_back(source);
    TStateObject* own = source->GetStateObject();
    const std::uint32_t n = ParameterCount(*source);
    for (std::uint32_t i = 0; i < n; ++i) {
        const sBinding binding = ParameterBinding(*source, i);
        if (binding.port != own) CollectCloneDependencies(lists, globals, binding);
    }
    std::unique_ptr<TPrimitive> made = source->Clone(name);
    TPrimitive* clone = made.get();
    lists.clones.push_back(clone);
    for (TFunctionBlock* block : lists.blocks)
        lists.blockCopies.push_back(block->Clone());
    // Done before any variable is added, so a refusal here leaves the globals as they were. The
    // raw pointer taken earlier remains the way to reach the clone, since the move empties the
    // owning one.
    if (!scene.AddPrimitive(std::move(made))) return false;

    for (std::uint32_t v : lists.variables) {
        // The count before the addition serves as the new variable's index: with five variables
        // present, the copy is number 5. This relies on AddVariable appending.
        const std::uint32_t copy = globals.GetCount();
        globals.AddVariable(
            globals.GetValue(v),
            globals.MakeUniqueVariableName(AppendCloneSuffix(globals.GetOutputName(v))));
        globals.SetFrozen(copy, globals.IsFrozen(v));
        lists.variableCopies.push_back(copy);
    }
    // Has to follow the loop above, because remapping a global looks up its entry in
    // variableCopies.
    for (std::uint32_t i = 0; i < n; ++i) {
        const sBinding binding = ParameterBinding(*source, i);
        if (binding.port == own) continue;
        const sBinding mapped = RemapCloneBinding(lists, globals, binding);
        clone->BindParameter(i, mapped.output, mapped.port);
    }
    // The inputs are wired only now that every block has its copy, since one listed block may read
    // another.
    for (std::size_t k = 0; k < lists.blocks.size(); ++k) {
        for (std::uint32_t j = 0; j < lists.blocks[k]->GetInputCount(); ++j) {
            const sBinding mapped =
                RemapCloneBinding(lists, globals, InputBinding(*lists.blocks[k], j));
            lists.blockCopies[k]->BindInput(j, mapped.output, mapped.port);
        }
    }
    // The copies belong to the scene through the clone's bindings now.
    for (std::unique_ptr<TFunctionBlock>& copy : lists.blockCopies) copy.release();

    // The clone moves by a quarter of the source's box along x and y, and not in height: a box of
    // 2 by 4 gives a shift of 0.5 and 1.
    const TVector3D size = source->GetBoundingBox().GetSize();
    TStateObject* cloneState = clone->GetStateObject();
    cloneState->SetValue(TPrimitive::kX0,
                         cloneState->GetValue(TPrimitive::kX0) + 0.25 * size.x);
    cloneState->SetValue(TPrimitive::kY0,
                         cloneState->GetValue(TPrimitive::kY0) + 0.25 * size.y);
    // The shape parameters are shared for every clone and the angles only on request below. The
    // position is not shared, which lets the shift above apply to the clone alone.
    for (std::uint32_t i = TPrimitive::kPoseCount; i < own->GetCount(); ++i) {
        ShareParameter(*source, *clone, i, globals);
    }
    CopyGlues(scene, lists);
    if (shareOrientation) {
        for (std::uint32_t i = TPrimitive::kAlpha; i <= TPrimitive::kGamma; ++i) {
            ShareParameter(*source, *clone, i, globals);
        }
    }
    scene.SetSelectedPrimitive(clone);
    scene.GeometryChanged();
    return true;
}

bool SelectionCanDelete(const TWorldScene& scene) {
    return scene.GetEditLocked() == 0 && scene.GetSelectedPrimitive() != nullptr;
}

// Releases only variables of the primitive's own state object; a parameter driven by a global or a
// block keeps whatever holds it there.
void SelectionUnfixP(TWorldScene& scene) {
    TStateObject* own = SelectedState(scene);
    if (own == nullptr) return;
    scene.SaveUndoState();
    own->SetAllFrozen(false);
}

bool SelectionCanUnfixP(const TWorldScene& scene) {
    const TStateObject* own = SelectedState(scene);
    if (own == nullptr) return false;
    for (std::uint32_t i = 0; i < own->GetCount(); ++i) {
        if (own->IsFrozen(i)) return true;
    }
    return false;
}

void SelectionUnfixO(TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    TStateObject* own = SelectedState(scene);
    if (own == nullptr) return;
    scene.SaveUndoState();
    const std::uint32_t n = ParameterCount(*selected);
    // An angle driven from elsewhere is passed over, because its own variable does not determine
    // it.
    for (std::uint32_t i = TPrimitive::kAlpha; i <= TPrimitive::kGamma && i < n; ++i) {
        if (ReadsOwnVariable(*selected, i)) own->SetFrozen(i, false);
    }
}

// Needs only a selection; unlike the other two unfix queries it does not ask whether something is
// frozen.
bool SelectionCanUnfixO(const TWorldScene& scene) {
    return scene.GetSelectedPrimitive() != nullptr;
}

// The variable released is Z0, whatever the letter in the name suggests.
void SelectionUnfixY(TWorldScene& scene) {
    TStateObject* own = SelectedState(scene);
    if (own == nullptr || own->GetCount() <= TPrimitive::kZ0) return;
    scene.SaveUndoState();
    own->SetFrozen(TPrimitive::kZ0, false);
}

bool SelectionCanUnfixY(const TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    const TStateObject* own = SelectedState(scene);
    return own != nullptr && ParameterCount(*selected) > TPrimitive::kZ0 &&
           ReadsOwnVariable(*selected, TPrimitive::kZ0) && own->IsFrozen(TPrimitive::kZ0);
}

// Turns about alpha in one of three ways, depending on what drives it: the own variable is
// changed, an add-constant block has its constant changed, and any other port gets a new
// add-constant block put in between.
void SelectionRotate90(TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    TStateObject* own = SelectedState(scene);
    if (own == nullptr || ParameterCount(*selected) <= TPrimitive::kAlpha) return;
    scene.SaveUndoState();
    const sBinding alpha = ParameterBinding(*selected, TPrimitive::kAlpha);
    if (alpha.port == own) {
        // The remainder keeps the angle within one full turn: three quarters plus a quarter comes
        // back to zero. It keeps the sign too, so minus three quarters becomes minus a half.
        own->SetValue(
            alpha.output,
            std::fmod(own->GetValue(alpha.output) + kQuarterTurnAngle, kFullTurnAngle));
    } else if (auto* turn = dynamic_cast<TAddConstantBlock*>(alpha.port)) {
        // Changing the existing constant keeps repeated turns from building a chain of blocks.
        turn->SetConstant(
            std::fmod(turn->GetConstant() + kQuarterTurnAngle, kFullTurnAngle));
    } else if (alpha.port != nullptr) {
        // The block belongs to the scene through the binding.
        auto* turned =
            new TAddConstantBlock(kQuarterTurnAngle, alpha.port, alpha.output, 1);
        // The new block reads the former port, which is itself unchanged, so other primitives
        // bound to that port do not turn along.
        selected->BindParameter(TPrimitive::kAlpha, 0, turned);
    }
    AdvanceCurrentStamp();
    scene.GeometryChanged();
    scene.Notify(TWorldScene::kNotifyQuarterTurn);
}

// Refused as soon as one constraint names the primitive.
bool SelectionCanRotate90(const TWorldScene& scene) {
    const TPrimitive* selected = scene.GetSelectedPrimitive();
    if (selected == nullptr) return false;
    for (const TSymbolicConstraint* pin : scene.GetConstraints()) {
        if (pin->RefersTo(selected->GetName())) return false;
    }
    return true;
}

bool SelectionIsStacked(const TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    if (selected == nullptr || ParameterCount(*selected) <= TPrimitive::kZ0) return false;
    return dynamic_cast<TZPlaneBlock*>(
               ParameterBinding(*selected, TPrimitive::kZ0).port) != nullptr;
}

void SelectionUnstack(TWorldScene& scene) {
    if (!SelectionIsStacked(scene)) return;
    TPrimitive* selected = scene.GetSelectedPrimitive();
    TStateObject* own = selected->GetStateObject();
    auto* block =
        dynamic_cast<TZPlaneBlock*>(ParameterBinding(*selected, TPrimitive::kZ0).port);
    scene.SaveUndoState();
    // Listed while the z-plane block is still reached. After the rebinding below it may no longer
    // be, and DeleteUnreachedBlocks works from this list.
    TGrowArray<TFunctionBlock*> before;
    scene.CollectOwnedFunctionBlocks(before);
    const std::uint32_t n = ParameterCount(*selected);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Covers every parameter the block drives, so X0 and Y0 are detached along with Z0.
        if (ParameterBinding(*selected, i).port != block) continue;
        // The value is read while the binding still leads to the block, then stored, then bound.
        // If the own Z0 holds 7 while the block yields 2, then 2 is stored and the primitive stays
        // in place; rebinding first would make it jump to 7.
        own->SetValue(i, selected->GetParameterValue(i));
        selected->BindParameter(i, i, own);
    }
    scene.DeleteUnreachedBlocks(before);
    scene.GeometryChanged();
}

void TWorldScene::GeometryChanged() {
    // The world objects are brought up to date first, so whoever is notified finds the new
    // geometry.
    UpdateWorldObjects(true);
    Notify(kNotifyGeometryChanged);
}
