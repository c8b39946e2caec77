// TPolygonPrimitive, a polygon of n free corner points in space (planar or
// not), and TFixedGeometryPrimitive, a polyhedron of any topology whose base
// vertex positions are scaled by one to three shape parameters (the base of
// imported geometry).
//
//   polygon parameters: 6 + 3i, 7 + 3i, 8 + 3i = x<i>, y<i>, z<i>
//   face 0: corners 0, 1, ..., n - 1     face 1: n - 1, ..., 1, 0
//   texture: the corners' world positions over the two largest extents of
//   the bounding box
#pragma once

#include <cstdint>
#include <memory>

#include "model/growarray.h"
#include "model/primitives/polyhedronprimitive.h"

class TPolygonPrimitive;

// The faces of a polygon primitive: one, or the two sides. Texture
// coordinates come from the primitive's world corners and are cached until
// the next change.
class TPolygonPrimitiveTopology : public TPolyhedronTopology {
  public:
    TPolygonPrimitiveTopology(bool oneSided, std::uint32_t n);

    std::uint32_t GetVertexCount() const override { return n_; }
    std::uint32_t GetFaceCount() const override { return oneSided_ ? 1 : 2; }
    std::uint32_t GetFaceVertexCount(std::uint32_t /*face*/) const override { return n_; }
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override {
        return face == 0 ? k : n_ - 1 - k;
    }
    // The corner's world position on the box's largest extent a and the
    // larger of the other two, b: ((p[a] - min[a]) / size[a], (p[b] - min[b])
    // / size[b]); an extent of 0 divides by 1.
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;

    void SetPrimitive(TPolygonPrimitive* primitive) { primitive_ = primitive; }

  private:
    void RefreshCache() const;

    bool oneSided_;
    std::uint32_t n_;
    TPolygonPrimitive* primitive_ = nullptr;
    mutable TChangeStamp cacheStamp_ = 0;
    mutable TVector2D origin_{0, 0};
    mutable TVector2D extent_{1, 1};
    mutable std::uint32_t axisA_ = 0;
    mutable std::uint32_t axisB_ = 1;
};

// "polygon": header value n, at least 3 (fewer is a read error).
class TPolygonPrimitive : public TPolyhedronPrimitive {
  public:
    static constexpr std::uint32_t kMinimumPoints = 3;

    // n points at the origin; every z and X0, Y0 frozen.
    TPolygonPrimitive(const TRefString& name, std::uint32_t n, bool oneSided);

    std::uint32_t GetPointCount() const { return n_; }
    TVector3D GetPoint(std::uint32_t i);
    // Sets the three parameters of point |i| (each advances the current
    // stamp).
    void SetPoint(std::uint32_t i, const TVector3D& p);

    // A two-sided copy with the same points.
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    sVertexShapeInputs GetVertexShapeInputs(std::uint32_t i) override;
    const TPolyhedronTopology* GetTopology() override;
    // Triangles as DrawPolygon, every other face as DrawConcavePolygon, on
    // copies of the face polygons.
    void Draw(TDrawHandler& handler) override;
    // As a polyhedron with at least two pins.
    void SetParametersFrozen(std::uint32_t pinCount, std::uint32_t dragPinCount,
                             bool dragged) override;
    // Every free variable of its own, unbounded.
    std::uint32_t CollectFreeVariables(TVariableList& list) override;
    // Faces turned away from the eye are kept.
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& camera) override;

    void WriteHeaderValues(TStream& stream) override;
    // The registry's reader: n, then the primitive record.
    static TPrimitive* ReadRecord(const TRefString& name, TStream& stream);

  private:
    std::uint32_t n_;
    TPolygonPrimitiveTopology topology_;
};

// A polyhedron over an owned topology and base positions. One shape
// parameter "scale" scales all axes; two, "radius" and "height", scale x, y
// and z; three, "L", "W", "H", each axis. Other counts leave the base
// positions as they are.
class TFixedGeometryPrimitive : public TPolyhedronPrimitive {
  public:
    TFixedGeometryPrimitive(std::unique_ptr<TPolyhedronTopology> topology,
                            const TGrowArray<TVector3D>& positions,
                            const TRefString& name, std::uint32_t shapeCount);

    // Null: only the derived kinds know how to copy themselves.
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    // Zero beyond the base positions.
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    const TPolyhedronTopology* GetTopology() override { return topology_.get(); }
    // Writes nothing and answers false; the derived kinds write their own.
    bool Write(TStream& stream) override;

    const TGrowArray<TVector3D>& GetBasePositions() const { return positions_; }
    std::uint32_t GetShapeCount() const { return shapeCount_; }

  private:
    // The parameter that scales |axis| (0 x, 1 y, 2 z); -1 for none.
    std::int32_t ScaleParameter(std::uint32_t axis) const;

    std::unique_ptr<TPolyhedronTopology> topology_;
    TGrowArray<TVector3D> positions_;
    std::uint32_t shapeCount_;
};

// Gives the registry the polygon primitive's reader (keyword "polygon").
// Done once; the kind's constructor makes sure of it.
void RegisterPolygonPrimitive();
