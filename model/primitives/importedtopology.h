// TImportedPolyhedronTopology, the topology of geometry read from a scene
// file: faces with their corners, a texture coordinate per corner, the
// vertex positions (already placed in the object's frame), the texture file
// of every material and the material of every face.
//
//   faceEnds       [ 3  7 10 ]            face f: corners faceEnds[f-1] .. faceEnds[f]-1
//   cornerVertices [ 0 1 2 | 0 2 3 4 | ...]
//   cornerUVs      [ (u,v) per corner ]
//   positions      [ vertex 0, vertex 1, ... ]
//
// The reader fills it through the Append operations; afterwards it is only
// read. Copies are deep (texture names included) and start with the
// identity group transform.
#pragma once

#include <cstdint>

#include "model/growarray.h"
#include "model/matrix3d.h"
#include "model/primitives/polyhedrontopology.h"
#include "model/refstring.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

class TImportedPolyhedronTopology : public TPolyhedronTopology {
  public:
    // No vertices, faces or materials; the identity group transform.
    TImportedPolyhedronTopology() = default;
    TImportedPolyhedronTopology(const TImportedPolyhedronTopology& other);
    TImportedPolyhedronTopology& operator=(const TImportedPolyhedronTopology&) = delete;
    ~TImportedPolyhedronTopology() override;

    std::uint32_t GetVertexCount() const override { return positions_.GetCount(); }
    std::uint32_t GetFaceCount() const override { return faceEnds_.GetCount(); }
    std::uint32_t GetFaceVertexCount(std::uint32_t face) const override {
        return faceEnds_[face] - Start(face);
    }
    std::uint32_t GetFaceVertex(std::uint32_t face, std::uint32_t k) const override {
        return cornerVertices_[Start(face) + k];
    }
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override {
        return cornerCoordinates_[Start(face) + k];
    }

    // The vertex positions, one per vertex.
    const TGrowArray<TVector3D>& GetPositions() const { return positions_; }
    std::uint32_t GetCornerCount() const { return cornerVertices_.GetCount(); }

    // The materials in the order the file gave them; the texture file name
    // of material |i|, or null for a material without a texture.
    std::uint32_t GetMaterialCount() const { return materialTextures_.GetCount(); }
    const TRefString* GetMaterialTexture(std::uint32_t i) const {
        return materialTextures_[i];
    }
    // The material number of |face| (an index into the materials above when
    // the file named one it holds).
    std::uint32_t GetFaceMaterial(std::uint32_t face) const {
        return faceMaterials_[face];
    }

    // The transform of the latest group, applied to every object read after
    // it; the identity before any group.
    const TMatrix3D& GetGroupTransform() const { return groupTransform_; }
    void SetGroupTransform(const TMatrix3D& m) { groupTransform_ = m; }

    // Filling. A vertex, then faces that refer to vertices already appended:
    // AppendFace starts a face of |cornerCount| corners with its material,
    // AppendCorner adds its corners in order.
    void AppendVertex(const TVector3D& position);
    void AppendFace(std::uint32_t cornerCount, std::uint32_t material);
    void AppendCorner(std::uint32_t vertex, const TVector2D& uv);
    // Adds a material; |texture| null for one without a texture.
    void AppendMaterial(const TRefString* texture);

  private:
    std::uint32_t Start(std::uint32_t face) const {
        return face == 0 ? 0 : faceEnds_[face - 1];
    }

    TGrowArray<std::uint32_t> faceEnds_;
    TGrowArray<std::uint32_t> cornerVertices_;
    TGrowArray<TVector2D> cornerCoordinates_;
    TGrowArray<TRefString*> materialTextures_;  // owned; null entries allowed
    TGrowArray<std::uint32_t> faceMaterials_;
    TGrowArray<TVector3D> positions_;
    TMatrix3D groupTransform_;
};
