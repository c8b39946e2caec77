// TCaligariFileWriter, the trueSpace ASCII scene export: a scene chunk,
// render options, views and cameras for up to four photographs, a light,
// one group holding a polyhedron chunk per object with a material chunk per
// face, and an end chunk. Chunks are numbered from 2 in writing order and
// name their parent by that number; texture files are referenced by their
// full path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/writers/filewriter.h"
#include "drawing/writers/writertext_internal.h"
#include "model/matrix3d.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

class TCaligariFileWriter : public TFileWriterDrawHandler {
  public:
    TCaligariFileWriter() = default;

    TTextureId WriteTexture(TPixels* pixels) override;
    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override;
    void WriteHeader(TWorldScene& scene) override;
    void WriteTrailer(TWorldScene& scene) override;
    TRefString Extension() const override { return "scn"; }
    void BeginObject(TPrimitive* primitive) override;
    void EndObject(TPrimitive* primitive) override;

  private:
    // Writes a chunk header and answers the chunk's id.
    std::int32_t Chunk(const char* tag, int major, int minor, std::int32_t parent);
    // The frame block: centre, three axes and, with |transform|, the 4 x 4
    // matrix whose first three rows it holds.
    void Frame(const TVector3D& centre, const TVector3D& x, const TVector3D& y,
               const TVector3D& z, const TMatrix3D* transform);

    std::int32_t nextId_ = 2;
    std::int32_t textureCounter_ = 1;
    std::int32_t mainGroup_ = 0;
    std::string objectName_;
    writertext::TSharedPoints<TVector3D> vertices_;
    writertext::TSharedPoints<TVector2D> textureVertices_;
    std::vector<std::uint32_t> cornerVertices_;
    std::vector<std::uint32_t> cornerTextures_;
    std::vector<std::uint32_t> faceSizes_;
    std::vector<std::int32_t> faceTextures_;
    std::vector<std::string> faceTextureNames_;
};
