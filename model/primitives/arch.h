// TArchPrimitive, a wall of thickness L (along x), width W (along y) and
// height H1 + H2 + RH, pierced by an opening of half-width RW whose sides
// rise to H1 and whose top is a quarter ellipse of rise RH on each side.
// Vertices 0 .. 12 are the contour of the end wall at x = -L/2, 13 .. 25 the
// same contour at x = +L/2:
//
//          7 ------------------------ 6        H1 + H2 + RH
//          |        12   0   1        |
//          |     11           2       |        H1 + RH (vertex 0)
//          |    10             3      |        H1
//          |     |             |      |
//          8 --- 9             4 ---- 5        0
//         -W/2  -RW            RW    W/2   (y)
//
// Faces 0 .. 12 join the two contours edge by edge, 13 and 14 are the two
// end walls.
#pragma once

#include <memory>

#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/polyhedronprimitive.h"

class TArchPrimitive;

// The arch's faces over the three tables its primitive owns; the end walls'
// texture coordinates are the contour points in the contour's box.
class TArchTopology : public TStaticPolyhedronTopology {
  public:
    TArchTopology(TArchPrimitive* primitive, const std::uint32_t* faceEnds,
                  const std::uint32_t* cornerVertices, const std::int32_t* shared);
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;

  private:
    TArchPrimitive* primitive_;  // not owned
    mutable TChangeStamp stamp_ = 0;
    mutable TContourBox box_;
};

class TArchPrimitive : public TPolyhedronPrimitive {
  public:
    enum eShape : std::uint32_t { kL = kPoseCount, kW, kRH, kRW, kH1, kH2 };
    // Contour points per end wall.
    static constexpr std::uint32_t kContourCount = 13;

    explicit TArchPrimitive(const TRefString& name);
    ~TArchPrimitive() override;

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }
    // The end walls through DrawConcavePolygon first, then faces 0 .. 12.
    void Draw(TDrawHandler& handler) override;
    // Every face is a visibility group of its own.
    bool StartsVisibilityGroup(std::uint32_t face) override;

  private:
    // Faces 0 .. 11 between contour points k and k + 1, face 12 between 12
    // and 0 (0, 12, 25, 13); side k shares with side 12 - k.
    sPrismTables tables_;
    TArchTopology topology_;
};

// Gives the registry the reader of "arch"; the constructors make sure of it,
// document readers call it before reading.
void RegisterArchPrimitive();
