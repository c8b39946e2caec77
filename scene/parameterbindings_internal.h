// Helpers the editing commands share over the parameter bindings of
// primitives: a primitive's parameters are the inputs of its function block
// that its own state object has variables for, and each reads one output of
// some port (its own state object, a variable of G, a block, another
// primitive).
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/functionblock.h"
#include "model/port.h"
#include "model/primitives/primitive.h"
#include "model/stateobject.h"
#include "scene/worldscene.h"

// The number of parameters of |primitive| (0 for a kind without a state
// object or block).
inline std::uint32_t ParameterCount(TPrimitive& primitive) {
    TStateObject* own = primitive.GetStateObject();
    TFunctionBlock* block = primitive.GetFunctionBlock();
    if (own == nullptr || block == nullptr) return 0;
    return std::min(own->GetCount(), block->GetInputCount());
}

// One binding: output |output| of |port| (null while unbound).
struct sBinding {
    TPort* port = nullptr;
    std::uint32_t output = 0;

    bool operator==(const sBinding& other) const {
        return port == other.port && output == other.output;
    }
};

inline sBinding ParameterBinding(TPrimitive& primitive, std::uint32_t i) {
    sBinding binding;
    primitive.GetParameterBinding(i, binding.output, binding.port);
    return binding;
}

inline sBinding InputBinding(const TFunctionBlock& block, std::uint32_t j) {
    sBinding binding;
    block.GetInputBinding(j, binding.output, binding.port);
    return binding;
}

// True when parameter |i| of |primitive| reads its own state object.
inline bool ReadsOwnVariable(TPrimitive& primitive, std::uint32_t i) {
    return ParameterBinding(primitive, i).port == primitive.GetStateObject();
}

// Calls |visit|(primitive, i, binding) for every parameter of every primitive
// of |scene|, in list order and parameter order. |visit| may rebind the
// parameter it is given.
template <typename Visit>
void ForEachParameterBinding(const TWorldScene& scene, Visit visit) {
    for (TPrimitive* primitive : scene.GetPrimitives()) {
        const std::uint32_t n = ParameterCount(*primitive);
        for (std::uint32_t i = 0; i < n; ++i) {
            visit(*primitive, i, ParameterBinding(*primitive, i));
        }
    }
}

// Binds every parameter of the scene that reads |from| to |to| instead;
// answers how many were rebound.
inline std::uint32_t RebindParameters(const TWorldScene& scene, const sBinding& from,
                                      const sBinding& to) {
    std::uint32_t count = 0;
    ForEachParameterBinding(
        scene, [&](TPrimitive& primitive, std::uint32_t i, const sBinding& binding) {
            if (binding == from) {
                primitive.BindParameter(i, to.output, to.port);
                ++count;
            }
        });
    return count;
}
