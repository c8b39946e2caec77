// TPolyhedronTopology, the fixed structure of a polyhedral primitive: how
// many vertices and faces it has, which vertices each face visits (clockwise
// seen from the side the face shows) and the texture coordinates of every
// corner. Geometry lives elsewhere; world objects and the primitive share one
// topology.
//
//   face f: corners k = 0 .. GetFaceVertexCount(f) - 1
//           corner k -> vertex GetFaceVertex(f, k), texture (u, v)
#pragma once

#include <cstdint>

#include "model/vector2d.h"

class TPolyhedronTopology {
  public:
    virtual ~TPolyhedronTopology() = default;
    virtual std::uint32_t GetVertexCount() const = 0;
    virtual std::uint32_t GetFaceCount() const = 0;
    // The number of corners of |face|.
    virtual std::uint32_t GetFaceVertexCount(std::uint32_t face) const = 0;
    // The vertex of corner |k| of |face|.
    virtual std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const = 0;
    // The texture coordinates of corner |k| of |face|.
    virtual TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const = 0;
    // The face whose texture |face| shows when it has none of its own; -1
    // for none.
    virtual std::int32_t GetSharedTextureFace(std::uint32_t /*face*/) const { return -1; }
};

// A topology over constant tables that its kind provides and keeps alive;
// nothing is copied or freed. The corners of face f are positions
// faceEnds[f - 1] .. faceEnds[f] - 1 of the corner tables (faceEnds[-1] is
// taken as 0); |cornerCoordinates| holds two doubles per corner position;
// |sharedTextureFaces| may be null.
class TStaticPolyhedronTopology : public TPolyhedronTopology {
  public:
    TStaticPolyhedronTopology(std::uint32_t vertexCount, std::uint32_t faceCount,
                              const std::uint32_t* faceEnds,
                              const std::uint32_t* cornerVertices,
                              const double* cornerCoordinates,
                              const std::int32_t* sharedTextureFaces = nullptr)
        : vertexCount_(vertexCount),
          faceCount_(faceCount),
          faceEnds_(faceEnds),
          cornerVertices_(cornerVertices),
          cornerCoordinates_(cornerCoordinates),
          sharedTextureFaces_(sharedTextureFaces) {}

    std::uint32_t GetVertexCount() const override { return vertexCount_; }
    std::uint32_t GetFaceCount() const override { return faceCount_; }
    std::uint32_t GetFaceVertexCount(std::uint32_t face) const override {
        return faceEnds_[face] - Start(face);
    }
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override {
        return cornerVertices_[Start(face) + k];
    }
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override {
        const double* uv = cornerCoordinates_ + 2 * (Start(face) + k);
        return TVector2D(uv[0], uv[1]);
    }
    std::int32_t GetSharedTextureFace(std::uint32_t face) const override {
        return sharedTextureFaces_ != nullptr ? sharedTextureFaces_[face] : -1;
    }

  private:
    std::uint32_t Start(std::uint32_t face) const {
        return face == 0 ? 0 : faceEnds_[face - 1];
    }

    std::uint32_t vertexCount_;
    std::uint32_t faceCount_;
    const std::uint32_t* faceEnds_;
    const std::uint32_t* cornerVertices_;
    const double* cornerCoordinates_;
    const std::int32_t* sharedTextureFaces_;
};
