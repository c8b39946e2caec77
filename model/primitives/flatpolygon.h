// TFlatPolygonPrimitive, a polygon of n contour points lying just above its
// base plane (at the height of the model tolerance), shown from one side or
// from both; and TCurtainPrimitive, an open polyline of n contour points
// extruded along one axis into n - 1 panels. Their contour points are shape
// parameters, so the solver moves them like any length.
//
//   flat polygon, contour 0 .. n-1 (u_i, v_i) at z = tolerance:
//     face 0: the contour in the order that makes it clockwise seen from
//             above; face 1 (two-sided only): the same corners backwards
//   curtain, contour at h = 0 (vertices 0 .. n-1) and at h = majorAxis
//   (vertices n .. 2n-1):
//        n ---- n+1 ---- n+2          panel f = f, n+f, n+f+1, f+1
//        |  f=0  |  f=1   |
//        0 ----- 1 ------ 2
#pragma once

#include <cstdint>
#include <memory>

#include "model/changestamp.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/polyhedronprimitive.h"

class TFlatPolygonPrimitive;

// The faces of a flat polygon. The orientation of the contour (and with it
// the corner order of both faces) and the box of its texture coordinates
// are cached and refreshed once per change of any solvable value.
class TFlatPolygonTopology : public TPolyhedronTopology {
  public:
    TFlatPolygonTopology(TFlatPolygonPrimitive* primitive, std::uint32_t n, bool oneSided)
        : primitive_(primitive), oneSided_(oneSided), n_(n) {}

    std::uint32_t GetVertexCount() const override { return n_; }
    std::uint32_t GetFaceCount() const override { return oneSided_ ? 1 : 2; }
    std::uint32_t GetFaceVertexCount(std::uint32_t /*face*/) const override { return n_; }
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override;
    // The corner's contour point in the contour's box, from 0 to 1.
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;
    // The two faces of a two-sided polygon share their textures.
    std::int32_t GetSharedTextureFace(std::uint32_t face) const override {
        return oneSided_ ? -1 : static_cast<std::int32_t>(1 - face);
    }

    // Recomputes the box and the orientation when a solvable value changed
    // since the last time.
    void Refresh() const;
    bool IsReversed() const { return reversed_; }

  private:
    TFlatPolygonPrimitive* primitive_;  // not owned
    mutable TChangeStamp stamp_ = 0;
    mutable TContourBox box_;
    mutable bool reversed_ = false;
    bool oneSided_;
    std::uint32_t n_;
};

class TFlatPolygonPrimitive : public TPolyhedronPrimitive {
  public:
    // |n| contour points (at least 3), shape parameters "u<i>", "v<i>";
    // X0 and Y0 frozen (the contour places the polygon in its plane).
    TFlatPolygonPrimitive(const TRefString& name, std::uint32_t n, bool oneSided);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    sVertexShapeInputs GetVertexShapeInputs(std::uint32_t i) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }
    // Every face through DrawConcavePolygon.
    void Draw(TDrawHandler& handler) override;
    // As the polyhedron's, with at least two pins.
    void SetParametersFrozen(std::uint32_t pinCount, std::uint32_t dragPinCount,
                             bool dragged) override;
    // Every free own variable, pose and contour alike, unbounded.
    std::uint32_t CollectFreeVariables(TVariableList& list) override;
    // The orientation first, so that both face polygon sets use the same one.
    void UpdateGeometry() override;
    // The contour point count and the one-sided flag.
    void WriteHeaderValues(TStream& stream) override;

    std::uint32_t GetContourPointCount() const { return n_; }
    bool IsOneSided() const { return oneSided_; }
    // Contour point |i| from the parameters as the block sees them.
    TVector2D GetContourPoint(std::uint32_t i);
    // Sets the two variables of contour point |i| in the own state object.
    void SetContourPoint(std::uint32_t i, const TVector2D& p);

  private:
    std::uint32_t n_;
    bool oneSided_;
    TFlatPolygonTopology topology_;
};

// The panels of a curtain.
class TCurtainTopology : public TPolyhedronTopology {
  public:
    explicit TCurtainTopology(std::uint32_t n) : n_(n) {}
    std::uint32_t GetVertexCount() const override { return 2 * n_; }
    std::uint32_t GetFaceCount() const override { return n_ - 1; }
    std::uint32_t GetFaceVertexCount(std::uint32_t /*face*/) const override { return 4; }
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override;
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;

  private:
    std::uint32_t n_;
};

class TCurtainPrimitive : public TPolyhedronPrimitive {
  public:
    // |n| contour points (at least 2) extruded along |majorAxis| (0 x, 1 y,
    // 2 z); shape parameters "majorAxis", then "u<i>", "v<i>". The two pose
    // translations across the axis are frozen.
    TCurtainPrimitive(const TRefString& name, std::uint32_t majorAxis, std::uint32_t n);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    sVertexShapeInputs GetVertexShapeInputs(std::uint32_t i) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }
    // Every panel is a visibility group of its own.
    bool StartsVisibilityGroup(std::uint32_t face) override;
    void SetParametersFrozen(std::uint32_t pinCount, std::uint32_t dragPinCount,
                             bool dragged) override;
    // "majorAxis" within the usual shape bounds, everything else unbounded.
    std::uint32_t CollectFreeVariables(TVariableList& list) override;
    // Both sides of every panel stay, whichever way they face the eye.
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& camera) override;
    // The major axis and the contour point count.
    void WriteHeaderValues(TStream& stream) override;

    std::uint32_t GetMajorAxis() const { return axis_; }
    std::uint32_t GetContourPointCount() const { return n_; }
    TVector2D GetContourPoint(std::uint32_t i);
    void SetContourPoint(std::uint32_t i, const TVector2D& p);

  private:
    // (u, v) in the plane across the axis and h along it.
    TVector3D Place(double u, double v, double h) const;

    std::uint32_t axis_;
    std::uint32_t n_;
    TCurtainTopology topology_;
};

// Gives the registry the readers of "flatpolygon" and "curtain"; the constructors make
// sure of it, document readers call it before reading.
void RegisterFlatPolygonAndCurtain();
