// What the primitive kinds share around their constructors: the reader that
// the registry calls for a kind whose record has no header values, and the
// copy under a new name.
#pragma once

#include <memory>

#include "model/primitives/primitive.h"
#include "model/refstring.h"
#include "model/stream.h"

// Makes a TKind named |name| and lets it read its record; null when the
// reading answers false. A read error is thrown on (as MPersistent::EError)
// after the half-made primitive is destroyed.
template <typename TKind>
TPrimitive* ReadPrimitiveOfKind(const TRefString& name, TStream& stream) {
    auto primitive = std::make_unique<TKind>(name);
    if (!primitive->Read(stream)) return nullptr;
    return primitive.release();
}

// |copy| with |source|'s variable values and flags, as the new primitive of
// a Clone.
template <typename TKind>
std::unique_ptr<TPrimitive> CloneWithParameters(TPrimitive& source,
                                                std::unique_ptr<TKind> copy) {
    CopyPrimitiveParameters(source, *copy);
    return copy;
}
