// Resolved vertex references: range check, position and derivatives.
#include "scene/constraints/vertexref.h"

TPortRef::TPortRef(TPort* port, std::uint32_t index, std::uint32_t outputs) {
    // Compared without forming index + outputs, which could wrap.
    if (port == nullptr) return;
    const std::uint32_t count = port->GetCount();
    if (index > count || count - index < outputs) return;
    port_ = port;
    index_ = index;
}

TVector3D TPortRef::GetPoint() const {
    return TVector3D(GetValue(0), GetValue(1), GetValue(2));
}

TVector3D TPortRef::GetDerivative(std::uint32_t variable) const {
    return TVector3D(GetGradient(0).GetElement(variable),
                     GetGradient(1).GetElement(variable),
                     GetGradient(2).GetElement(variable));
}
