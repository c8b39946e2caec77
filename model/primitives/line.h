// TLinePrimitive, a segment of length "L" along the local x axis: two
// vertices and two faces (the segment each way) that are never drawn. Pins
// and relations use its two ends.
#pragma once

#include <memory>

#include "model/primitives/polyhedronprimitive.h"

class TLinePrimitive : public TPolyhedronPrimitive {
  public:
    explicit TLinePrimitive(const TRefString& name);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    // Vertex 0 at the origin, vertex 1 at (L, 0, 0).
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    const TPolyhedronTopology* GetTopology() override;
    // A line has no visible faces: nothing reaches the handler.
    void Draw(TDrawHandler& handler) override;
};

// Gives the registry the reader of "line"; the constructors make sure of it,
// document readers call it before reading.
void RegisterLinePrimitive();
