// TTablePrimitive, a top slab on four legs. TopL and TopW are the slab's
// half-length and half-width, TopH its thickness, LegH the height of its
// underside; each leg is a square tube of half-width LegW around
// (+-LegOX, +-LegOY), open at both ends.
//
//   vertices 0 .. 7 the slab (x = +TopL: 0 1 2 3, x = -TopL: 4 5 6 7),
//   then 8 per leg, legs at (LegOX, -LegOY), (-LegOX, -LegOY),
//   (-LegOX, LegOY), (LegOX, LegOY);
//   faces 0 .. 5 the slab (+x +y -x -y top underside), 4 per leg
//   (+x +y -x -y).
#pragma once

#include <memory>

#include "model/primitives/polyhedronprimitive.h"

class TTablePrimitive : public TPolyhedronPrimitive {
  public:
    // Shape parameters in order.
    enum eShape : std::uint32_t {
        kTopL = kPoseCount,
        kTopW,
        kTopH,
        kLegH,
        kLegW,
        kLegOX,
        kLegOY
    };

    explicit TTablePrimitive(const TRefString& name);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    const TPolyhedronTopology* GetTopology() override;
    // The slab and each leg are visibility groups of their own.
    bool StartsVisibilityGroup(std::uint32_t face) override;
    // The usual bounds, with the lower bounds of TopH halved and of LegW
    // divided by three: slabs and legs are thin.
    std::uint32_t CollectFreeVariables(TVariableList& list) override;
};

// Gives the registry the reader of "table"; the constructors make sure of it,
// document readers call it before reading.
void RegisterTablePrimitive();
