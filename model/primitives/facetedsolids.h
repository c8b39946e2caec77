// The faceted cone and the faceted cylinder: a pyramid on a regular polygon
// of ten sides and an upright prism over one, standing in for a cone and a
// cylinder with flat facets. Shape parameters "Radius" and "Height".
//
//   cone:     vertices 0 .. n-1 the base ring (angle i * 2pi / n), n the apex;
//             face 0 the base, face f = 1 .. n the triangle f-1, n, f mod n
//   cylinder: vertices 0 .. n-1 the bottom ring, n .. 2n-1 the top ring;
//             face 0 the bottom, face 1 the top (ring backwards), face
//             f = 2 .. n+1 the side s, n+s, n+(s+1 mod n), (s+1 mod n), s = f-2
#pragma once

#include <memory>

#include "model/primitives/polyhedronprimitive.h"

class TFacetedConeTopology : public TPolyhedronTopology {
  public:
    explicit TFacetedConeTopology(std::uint32_t n) : n_(n) {}
    std::uint32_t GetVertexCount() const override { return n_ + 1; }
    std::uint32_t GetFaceCount() const override { return n_ + 1; }
    std::uint32_t GetFaceVertexCount(std::uint32_t face) const override;
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override;
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;
    // A side shares with the side opposite; the base with none.
    std::int32_t GetSharedTextureFace(std::uint32_t face) const override;

  private:
    std::uint32_t n_;
};

class TFacetedCylinderTopology : public TPolyhedronTopology {
  public:
    explicit TFacetedCylinderTopology(std::uint32_t n) : n_(n) {}
    std::uint32_t GetVertexCount() const override { return 2 * n_; }
    std::uint32_t GetFaceCount() const override { return n_ + 2; }
    std::uint32_t GetFaceVertexCount(std::uint32_t face) const override;
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override;
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;
    // Bottom and top share; a side shares with the side opposite.
    std::int32_t GetSharedTextureFace(std::uint32_t face) const override;

  private:
    std::uint32_t n_;
};

class TFacetedConePrimitive : public TPolyhedronPrimitive {
  public:
    static constexpr std::uint32_t kFacets = 10;
    enum eShape : std::uint32_t { kRadius = kPoseCount, kHeight };

    explicit TFacetedConePrimitive(const TRefString& name);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TFacetedConeTopology topology_;
};

class TFacetedCylinderPrimitive : public TPolyhedronPrimitive {
  public:
    static constexpr std::uint32_t kFacets = 10;
    enum eShape : std::uint32_t { kRadius = kPoseCount, kHeight };

    explicit TFacetedCylinderPrimitive(const TRefString& name);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TFacetedCylinderTopology topology_;
};

// Gives the registry the readers of "fcone" and "fcylinder"; the constructors make sure
// of it, document readers call it before reading.
void RegisterFacetedPrimitives();
