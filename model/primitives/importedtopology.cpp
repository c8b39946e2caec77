// The topology of imported geometry.
#include "model/primitives/importedtopology.h"

// The texture strings are owned through pointers, so they are left out of the list and copied one
// by one.
TImportedPolyhedronTopology::TImportedPolyhedronTopology(
    const TImportedPolyhedronTopology& other)
    : faceEnds_(other.faceEnds_),
      cornerVertices_(other.cornerVertices_),
      cornerCoordinates_(other.cornerCoordinates_),
      faceMaterials_(other.faceMaterials_),
      positions_(other.positions_) {
    try {
        for (const TRefString* texture : other.materialTextures_) AppendMaterial(texture);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the strings copied so far are
        // freed here.
        for (TRefString* texture : materialTextures_) delete texture;
        throw;
    }
}

TImportedPolyhedronTopology::~TImportedPolyhedronTopology() {
    for (TRefString* texture : materialTextures_) delete texture;
}

void TImportedPolyhedronTopology::AppendVertex(const TVector3D& position) {
    positions_.Append(position);
}

void TImportedPolyhedronTopology::AppendFace(std::uint32_t cornerCount,
                                             std::uint32_t material) {
    // Ends are running totals: faces of 4 and 3 corners give 4 and 7. The caller must append just
    // as many corners.
    faceEnds_.Append(Start(GetFaceCount()) + cornerCount);
    faceMaterials_.Append(material);
}

void TImportedPolyhedronTopology::AppendCorner(std::uint32_t vertex,
                                               const TVector2D& uv) {
    cornerVertices_.Append(vertex);
    cornerCoordinates_.Append(uv);
}

void TImportedPolyhedronTopology::AppendMaterial(const TRefString* texture) {
    // A null texture is appended too, so that later materials keep their index.
    TRefString* copy = texture != nullptr ? new TRefString(*texture) : nullptr;
    try {
        materialTextures_.Append(copy);
    } catch (...) {
        delete copy;
        throw;
    }
}
