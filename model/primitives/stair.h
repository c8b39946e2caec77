// TStairPrimitive, n steps: a sawtooth profile in the x-z plane extruded
// along y from -W/2 to +W/2. Profile point j = 2k is (L (1 - k/n), H k/n),
// j = 2k + 1 is (L (1 - k/n), H (k+1)/n), and point 2n + 1 is the foot of
// the back wall at the origin:
//
//        z          4 -- 3            (n = 2: points 0 .. 5)
//        |          |    2 -- 1
//        |          5 ------- 0  x
//
// Vertices 0 .. 2n+1 are the profile at y = -W/2 (side A), 2n+2 .. 4n+3 at
// y = +W/2 (side B). Faces 0 .. 2n are the strips between profile points j
// and j+1 (risers, treads, the back wall), 2n+1 the bottom, 2n+2 and 2n+3
// the two sides.
#pragma once

#include <memory>

#include "model/primitives/polyhedronprimitive.h"

class TStairPrimitive : public TPolyhedronPrimitive {
  public:
    enum eShape : std::uint32_t { kL = kPoseCount, kW, kH };

    // |steps| at least 1.
    TStairPrimitive(const TRefString& name, std::uint32_t steps);
    ~TStairPrimitive() override;

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    TVector3D GetLocalVertex(std::uint32_t i) override;
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;
    // Built with its tables on the first call and kept.
    const TPolyhedronTopology* GetTopology() override;
    // Risers, treads, back wall and bottom as convex faces, then the two
    // sides through DrawConcavePolygon.
    void Draw(TDrawHandler& handler) override;
    // The step count.
    void WriteHeaderValues(TStream& stream) override;

    std::uint32_t GetStepCount() const { return n_; }

  private:
    // Profile point |j|'s factors of L and H.
    void ProfileFactors(std::uint32_t j, double& fx, double& fz) const;

    std::uint32_t n_;
    std::unique_ptr<TStaticPolyhedronTopology> topology_;
    std::unique_ptr<std::uint32_t[]> faceEnds_;
    std::unique_ptr<std::uint32_t[]> cornerVertices_;
    std::unique_ptr<double[]> cornerCoordinates_;
    std::unique_ptr<std::int32_t[]> sharedFaces_;
};

// Gives the registry the reader of "stairs"; the constructors make sure of it,
// document readers call it before reading.
void RegisterStairPrimitive();
