// Parameter ties, the rewiring of a primitive's readers and the tail of the
// editing commands (scene/commandsupport_internal.h).
#include "scene/commandsupport_internal.h"

#include <algorithm>

#include "model/functionblock.h"
#include "model/growarray.h"
#include "model/primitives/primitive.h"
#include "model/stateobject.h"
#include "scene/worldscene.h"

namespace commandsupport {

// Ties parameters together and cuts such ties while keeping present values. ShareParameter makes b
// follow whatever drives a's parameter, or moves a's free value into a new global variable that
// both read; b's former value is dropped, so a at 2 and b at 3 both end at 2. RewireDependents
// goes the other way, replacing each direct reading of a primitive with a global variable of its
// own. GeometryChanged then refreshes the scene and announces the change.
void ShareParameter(TPrimitive& a, TPrimitive& b, std::uint32_t i,
                    TStateObject& globals) {
    std::uint32_t output = 0;
    TPort* port = nullptr;
    a.GetParameterBinding(i, output, port);
    TStateObject* own = a.GetStateObject();
    // A port other than a's own state object already drives the parameter, so b joins it and no
    // variable is added.
    if (port != nullptr && port != own) {
        b.BindParameter(i, output, port);
        return;
    }
    const std::uint32_t n = globals.GetCount();
    globals.AddVariable(a.GetParameterValue(i), globals.MakeUniqueVariableName("shared"));
    a.BindParameter(i, n, &globals);
    b.BindParameter(i, n, &globals);
    // A freeze carries over to the shared variable unless it is flagged as automatic.
    if (own != nullptr && own->IsFrozen(i) &&
        !own->TestFlags(i, TStateObject::kAutoFrozen)) {
        globals.SetFrozen(n, true);
    }
}

namespace {

// A new global variable holding the value |port|'s output |output| has now.
std::uint32_t HoldCurrentValue(TStateObject& globals, TPort& port, std::uint32_t output) {
    // The count before adding is the new variable's index.
    const std::uint32_t n = globals.GetCount();
    globals.AddVariable(port.GetValue(output), globals.MakeUniqueVariableName("z"));
    return n;
}

}  // namespace

// Two readers of the same output get separate variables, so they start equal but can change
// independently afterwards.
void RewireDependents(TWorldScene& scene, TPrimitive& primitive) {
    TStateObject& globals = scene.GetGlobals();
    // The blocks first: the walk reaches them through the primitives'
    // bindings, which the second loop changes.
    TGrowArray<TFunctionBlock*> blocks;
    scene.CollectFunctionBlocks(blocks);
    for (TFunctionBlock* block : blocks) {
        for (std::uint32_t j = 0; j < block->GetInputCount(); ++j) {
            std::uint32_t output = 0;
            TPort* port = nullptr;
            block->GetInputBinding(j, output, port);
            if (port != &primitive) continue;
            block->BindInput(j, HoldCurrentValue(globals, primitive, output), &globals);
        }
    }
    std::uint32_t cursor = scene.HasPrimitives();
    while (TPrimitive* reader = scene.NextPrimitive(cursor)) {
        // The primitive keeps its own bindings, and the bounds below need both objects.
        if (reader == &primitive || reader->GetStateObject() == nullptr ||
            reader->GetFunctionBlock() == nullptr)
            continue;
        const std::uint32_t n = std::min(reader->GetStateObject()->GetCount(),
                                         reader->GetFunctionBlock()->GetInputCount());
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t output = 0;
            TPort* port = nullptr;
            reader->GetParameterBinding(i, output, port);
            if (port != &primitive) continue;
            reader->BindParameter(i, HoldCurrentValue(globals, primitive, output),
                                  &globals);
        }
    }
}

void GeometryChanged(TWorldScene& scene) {
    // Updated first, so that receivers of the notification find current world objects.
    scene.UpdateWorldObjects(true);
    scene.Notify(TWorldScene::kNotifyGeometryChanged);
}

}  // namespace commandsupport
