// TTranslationSweepPrimitive, a closed planar contour of n points (u_i,
// v_i) extruded by "majorAxis" along one of the local axes. Along z it
// stands on its contour and reaches up to majorAxis; along x or y it is
// centred on the origin. Vertices 0 .. n-1 are the contour at the first
// end, n .. 2n-1 at the other; faces 0 .. n-1 are the sides (side f between
// contour points f and f+1), n and n+1 the two end caps.
//
// The corner order is written for a contour that runs clockwise; while it
// runs counter-clockwise every face is walked backwards, so that the faces
// keep showing their outer side.
#pragma once

#include <memory>

#include "model/changestamp.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/polyhedronprimitive.h"

class TTranslationSweepPrimitive;

class TTranslationSweepTopology : public TStaticPolyhedronTopology {
  public:
    TTranslationSweepTopology(TTranslationSweepPrimitive* primitive, std::uint32_t n,
                              const std::uint32_t* faceEnds,
                              const std::uint32_t* cornerVertices,
                              const std::int32_t* shared);
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override;
    // Sides the unit square; caps the contour point in the contour's box.
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;

    bool IsReversed() const { return reversed_; }
    void SetReversed(bool on) { reversed_ = on; }

  private:
    // Corner |k| of |face| in the table's order.
    std::uint32_t TableCorner(std::uint32_t face, std::uint32_t k) const;

    TTranslationSweepPrimitive* primitive_;  // not owned
    mutable TChangeStamp stamp_ = 0;
    mutable TContourBox box_;
    bool reversed_ = false;
};

class TTranslationSweepPrimitive : public TPolyhedronPrimitive {
  public:
    static constexpr std::uint32_t kMajorAxis = kPoseCount;  // "majorAxis"
    static constexpr std::uint32_t kFirstContour = kPoseCount + 1;

    // |n| contour points (at least 3) swept along |axis| (0 x, 1 y, 2 z);
    // the two pose translations across the axis are frozen.
    TTranslationSweepPrimitive(const TRefString& name, std::uint32_t axis,
                               std::uint32_t n);
    ~TTranslationSweepPrimitive() override;

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    sVertexShapeInputs GetVertexShapeInputs(std::uint32_t i) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }
    // The caps through DrawConcavePolygon first, then the sides.
    void Draw(TDrawHandler& handler) override;
    // Every face is a visibility group of its own.
    bool StartsVisibilityGroup(std::uint32_t face) override;
    // As the polyhedron's, with at least two pins.
    void SetParametersFrozen(std::uint32_t pinCount, std::uint32_t dragPinCount,
                             bool dragged) override;
    // "majorAxis" within the usual shape bounds, everything else unbounded.
    std::uint32_t CollectFreeVariables(TVariableList& list) override;
    // When anything changed: the contour's orientation, then the face
    // polygons.
    void UpdateGeometry() override;
    // The axis and the contour point count.
    void WriteHeaderValues(TStream& stream) override;

    std::uint32_t GetAxis() const { return axis_; }
    std::uint32_t GetContourPointCount() const { return n_; }
    TVector2D GetContourPoint(std::uint32_t i);
    // Sets the two coordinates where their parameters are bound, so that a
    // contour point tied to another object moves that object's variable.
    void SetContourPoint(std::uint32_t i, const TVector2D& p);
    // The local point of contour point |p| at depth |d| along the axis:
    // x (d, -u, v), y (u, d, v), z (-u, v, d); the origin for any other axis.
    TVector3D MapContourPoint(const TVector2D& p, double d) const;

  private:
    std::uint32_t axis_;
    std::uint32_t n_;
    sPrismTables tables_;
    TTranslationSweepTopology topology_;
};

// Gives the registry the reader of "translationsweep"; the constructors make sure of it,
// document readers call it before reading.
void RegisterTranslationSweepPrimitive();
