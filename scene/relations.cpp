// Relations between primitives: sharing a parameter through G, the relation
// queries, the stack chains, the rewiring before a base goes and the clean-up
// of z-plane blocks nobody stands on.
#include "scene/relations.h"

#include <memory>
#include <utility>
#include <vector>

#include "model/functionblock.h"
#include "model/primitives/polyhedronprimitive.h"
#include "model/primitives/primitive.h"
#include "model/primitives/quadricprimitives.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/parameterbindings_internal.h"
#include "scene/worldscene.h"

namespace {

constexpr std::uint32_t kLeftOperand = 0;
constexpr std::uint32_t kRightOperand = 1;
// Inputs and outputs of a z-plane block.
constexpr std::uint32_t kInputZ0 = 0;
constexpr std::uint32_t kInputS = 1;
constexpr std::uint32_t kInputT = 2;
constexpr std::uint32_t kOutputX = 0;
constexpr std::uint32_t kOutputY = 1;
constexpr std::uint32_t kOutputZ = 2;
// The factor of a sphere's top height over its radius.
constexpr double kDiameterFactor = 2.0;

// The z-plane block |p|'s Z0 reads, or null.
TZPlaneBlock* StackBlockOf(TPrimitive& p) {
    if (ParameterCount(p) <= TPrimitive::kZ0) return nullptr;
    return dynamic_cast<TZPlaneBlock*>(ParameterBinding(p, TPrimitive::kZ0).port);
}

// The port output that holds |b|'s top for the primitives stacked on it, when
// |b| is a sphere or a cylinder whose size variable is bound elsewhere: the
// radius (the product block reads it) or the height.
bool QuadricTopSource(TPrimitive& b, std::uint32_t& parameter, sBinding& source) {
    if (dynamic_cast<TSpherePrimitive*>(&b) != nullptr) {
        parameter = TSpherePrimitive::kR;
    } else if (dynamic_cast<TCylinderPrimitive*>(&b) != nullptr) {
        parameter = TCylinderPrimitive::kH;
    } else {
        return false;
    }
    if (ParameterCount(b) <= parameter) return false;
    source = ParameterBinding(b, parameter);
    return source.port != nullptr && source.port != b.GetStateObject();
}

// True when |top| (what a z-plane block's Z0 reads) is |b|'s top: an output
// of |b| itself, the height a cylinder's H reads, or a product block over
// the variable a sphere's R reads.
bool ReadsTopOf(const sBinding& top, TPrimitive& b) {
    if (top.port == nullptr) return false;
    if (top.port == &b) return true;
    std::uint32_t parameter = 0;
    sBinding source;
    if (!QuadricTopSource(b, parameter, source)) return false;
    if (parameter == TCylinderPrimitive::kH) return top == source;
    const auto* product = dynamic_cast<const TMultiplyBlock*>(top.port);
    return product != nullptr && InputBinding(*product, kRightOperand) == source;
}

// The primitive whose top |block| reads: one it reads directly, else the
// first sphere or cylinder of |scene| whose top it is.
TPrimitive* BaseOf(const TZPlaneBlock& block, const TWorldScene* scene) {
    const sBinding top = InputBinding(block, kInputZ0);
    if (auto* primitive = dynamic_cast<TPrimitive*>(top.port)) return primitive;
    if (scene == nullptr || top.port == nullptr) return nullptr;
    for (TPrimitive* candidate : scene->GetPrimitives()) {
        if (ReadsTopOf(top, *candidate)) return candidate;
    }
    return nullptr;
}

template <typename T>
bool ListHolds(const TGrowArray<T*>& list, const T* item) {
    for (const T* entry : list) {
        if (entry == item) return true;
    }
    return false;
}

// Every block the parameters of the primitives other than |skip| reach,
// once each: the blocks that outlive |skip|.
TGrowArray<TFunctionBlock*> BlocksReachedWithout(const TWorldScene& scene,
                                                 const TPrimitive& skip) {
    TGrowArray<TFunctionBlock*> reached;
    std::vector<TPort*> pending;
    ForEachParameterBinding(
        scene, [&](TPrimitive& primitive, std::uint32_t, const sBinding& binding) {
            if (&primitive == &skip) return;
            pending.push_back(binding.port);
            while (!pending.empty()) {
                auto* block = dynamic_cast<TFunctionBlock*>(pending.back());
                pending.pop_back();
                if (block == nullptr || ListHolds(reached, block)) continue;
                reached.Append(block);
                for (std::uint32_t j = 0; j < block->GetInputCount(); ++j) {
                    pending.push_back(InputBinding(*block, j).port);
                }
            }
        });
    return reached;
}

// A new variable of |globals| named from |stem| with |value|; its index.
std::uint32_t AddGlobal(TStateObject& globals, const char* stem, double value) {
    const std::uint32_t n = globals.GetCount();
    globals.AddVariable(value, globals.MakeUniqueVariableName(TRefString(stem)));
    return n;
}

}  // namespace

void ShareParameter(TPrimitive& a, TPrimitive& b, std::uint32_t i,
                    TStateObject& globals) {
    if (i >= ParameterCount(a) || i >= ParameterCount(b)) return;
    const sBinding binding = ParameterBinding(a, i);
    TStateObject* own = a.GetStateObject();
    if (binding.port == nullptr) return;
    if (binding.port != own) {
        b.BindParameter(i, binding.output, binding.port);
        return;
    }
    const std::uint32_t n = AddGlobal(globals, "shared", own->GetValue(i));
    a.BindParameter(i, n, &globals);
    b.BindParameter(i, n, &globals);
    if (own->IsFrozen(i) && !own->TestFlags(i, TStateObject::kAutoFrozen)) {
        globals.SetFrozen(n, true);
    }
}

TPrimitive* FindSharedParameterPartner(std::uint32_t i, TWorldScene& scene,
                                       TPrimitive& p) {
    if (i >= ParameterCount(p)) return nullptr;
    const sBinding shared = ParameterBinding(p, i);
    if (shared.port != &scene.GetGlobals()) return nullptr;
    TPrimitive* before = nullptr;
    TPrimitive* after = nullptr;
    bool passed = false;
    for (TPrimitive* q : scene.GetPrimitives()) {
        if (q == &p) {
            passed = true;
            continue;
        }
        if (i >= ParameterCount(*q) || !(ParameterBinding(*q, i) == shared)) continue;
        (passed ? after : before) = q;
    }
    return after != nullptr ? after : before;
}

TPrimitive* GetRotationalRelation(TWorldScene& scene, TPrimitive& p) {
    return FindSharedParameterPartner(TPrimitive::kAlpha, scene, p);
}

TPrimitive* GetConcentricRelation(TWorldScene& scene, TPrimitive& p) {
    return FindSharedParameterPartner(TPrimitive::kX0, scene, p);
}

TPrimitive* GetStackedRelation(const TWorldScene* scene, TPrimitive& p) {
    TZPlaneBlock* block = StackBlockOf(p);
    return block != nullptr ? BaseOf(*block, scene) : nullptr;
}

bool IsStackedOn(TPrimitive& p, TPrimitive& b, TZPlaneBlock*& block,
                 const TWorldScene* scene) {
    // Through bindings alone a chain cannot loop (the dataflow would), but a
    // sphere or cylinder base is found through G, which can: the walk ends
    // after more links than there are primitives.
    const std::uint32_t limit = scene != nullptr ? scene->PrimitiveCount() + 1 : 1u << 20;
    TPrimitive* member = &p;
    for (std::uint32_t link = 0; link < limit; ++link) {
        TZPlaneBlock* z = StackBlockOf(*member);
        if (z == nullptr) return false;
        if (ReadsTopOf(InputBinding(*z, kInputZ0), b)) {
            block = z;
            return true;
        }
        member = BaseOf(*z, scene);
        if (member == nullptr) return false;
    }
    return false;
}

bool CollectStackBlocks(TWorldScene& scene, TPrimitive& b,
                        TGrowArray<TZPlaneBlock*>& blocks) {
    for (TPrimitive* p : scene.GetPrimitives()) {
        if (p == &b) continue;
        TZPlaneBlock* block = nullptr;
        if (IsStackedOn(*p, b, block, &scene) && !ListHolds(blocks, block)) {
            blocks.Append(block);
        }
    }
    return blocks.GetCount() > 0;
}

void RewireDependents(TWorldScene& scene, TPrimitive& b) {
    TGrowArray<TZPlaneBlock*> stack;
    if (!CollectStackBlocks(scene, b, stack)) return;
    TStateObject& globals = scene.GetGlobals();
    const sBinding top = InputBinding(*stack[0], kInputZ0);
    const std::uint32_t n = AddGlobal(globals, "z", top.port->GetValue(top.output));
    const sBinding height{&globals, n};

    TGrowArray<TFunctionBlock*> before;
    scene.CollectOwnedFunctionBlocks(before);
    for (TZPlaneBlock* z : stack) {
        const sBinding s = InputBinding(*z, kInputS);
        const sBinding t = InputBinding(*z, kInputT);
        if (s.port == &globals && t.port == &globals) {
            RebindParameters(scene, {z, kOutputX}, s);
            RebindParameters(scene, {z, kOutputY}, t);
            RebindParameters(scene, {z, kOutputZ}, height);
        }
        // Also a block that goes reads the new height: should anything but a
        // parameter still read it, it no longer reaches the base.
        z->BindInput(kInputZ0, n, &globals);
    }
    scene.DeleteUnreachedBlocks(before);
}

std::uint32_t DetachReadersOf(TWorldScene& scene, TPrimitive& b) {
    TStateObject& globals = scene.GetGlobals();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> held;  // output -> variable
    auto holding = [&](std::uint32_t output) {
        for (const auto& entry : held) {
            if (entry.first == output) return entry.second;
        }
        held.emplace_back(output, AddGlobal(globals, "held", b.GetValue(output)));
        return held.back().second;
    };
    // The blocks first: their readers' values are taken before any input
    // moves.
    for (TFunctionBlock* block : BlocksReachedWithout(scene, b)) {
        for (std::uint32_t j = 0; j < block->GetInputCount(); ++j) {
            const sBinding input = InputBinding(*block, j);
            if (input.port == &b) block->BindInput(j, holding(input.output), &globals);
        }
    }
    ForEachParameterBinding(
        scene, [&](TPrimitive& primitive, std::uint32_t i, const sBinding& binding) {
            if (&primitive != &b && binding.port == &b) {
                primitive.BindParameter(i, holding(binding.output), &globals);
            }
        });
    if (!held.empty()) scene.SetSetupDirty(true);
    return static_cast<std::uint32_t>(held.size());
}

void DeleteUnusedZBlocks(TWorldScene& scene) {
    TGrowArray<TFunctionBlock*> before;
    scene.CollectOwnedFunctionBlocks(before);
    for (TFunctionBlock* block : before) {
        auto* z = dynamic_cast<TZPlaneBlock*>(block);
        if (z == nullptr) continue;
        bool holdsHeight = false;
        ForEachParameterBinding(
            scene, [&](TPrimitive&, std::uint32_t, const sBinding& binding) {
                holdsHeight = holdsHeight || binding == sBinding{z, kOutputZ};
            });
        if (holdsHeight) continue;
        RebindParameters(scene, {z, kOutputX}, InputBinding(*z, kInputS));
        RebindParameters(scene, {z, kOutputY}, InputBinding(*z, kInputT));
    }
    scene.DeleteUnreachedBlocks(before);
}

bool MakeStackTop(TWorldScene& scene, TPrimitive& s, TPort*& port,
                  std::uint32_t& output) {
    TStateObject& globals = scene.GetGlobals();
    std::uint32_t parameter = 0;
    sBinding source;
    const bool bound = QuadricTopSource(s, parameter, source);
    if (parameter == 0) {
        // A polyhedron: the world z of its highest vertex, the last of equal
        // ones.
        if (dynamic_cast<TPolyhedronPrimitive*>(&s) == nullptr) return false;
        const std::uint32_t vertices = s.GetVertexCount();
        if (vertices == 0) return false;
        double best = -1e30;
        std::uint32_t top = 0;
        for (std::uint32_t k = 0; k < vertices; ++k) {
            const double z = s.GetValue(3 * k + 2);
            if (z >= best) {
                best = z;
                top = k;
            }
        }
        port = &s;
        output = 3 * top + 2;
        return true;
    }
    if (ParameterCount(s) <= parameter) return false;
    if (!bound) {
        // The size is the primitive's own variable: it moves into G, where
        // every later stacking finds it again.
        const char* stem = parameter == TCylinderPrimitive::kH ? "H" : "R";
        const std::uint32_t n = AddGlobal(globals, stem, s.GetParameterValue(parameter));
        s.BindParameter(parameter, n, &globals);
        source = {&globals, n};
    }
    if (parameter == TCylinderPrimitive::kH) {
        port = source.port;
        output = source.output;
        return true;
    }
    // A sphere: a product block over the radius that stacking made before
    // serves again.
    TGrowArray<TFunctionBlock*> blocks;
    scene.CollectOwnedFunctionBlocks(blocks);
    for (TFunctionBlock* block : blocks) {
        auto* product = dynamic_cast<TMultiplyBlock*>(block);
        if (product == nullptr || !(InputBinding(*product, kRightOperand) == source)) {
            continue;
        }
        const sBinding factor = InputBinding(*product, kLeftOperand);
        if (factor.port == &globals && globals.IsFrozen(factor.output) &&
            globals.GetValue(factor.output) == kDiameterFactor) {
            port = product;
            output = 0;
            return true;
        }
    }
    const std::uint32_t v = AddGlobal(globals, "V", kDiameterFactor);
    globals.SetFrozen(v, true);
    // The block belongs to the scene through the binding the caller makes.
    port = std::make_unique<TMultiplyBlock>(&globals, v, source.port, source.output)
               .release();
    output = 0;
    return true;
}
