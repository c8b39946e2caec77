// TDXFFileWriter, the DXF export: every face as 3DFACE entities in the
// ENTITIES section of an otherwise empty drawing. A quadrilateral is one
// 3DFACE; any other face is a fan of triangles around its first corner,
// each with its third corner repeated as the fourth. No textures, layers,
// handles or object structure are written.
#pragma once

#include "drawing/writers/filewriter.h"

class TDXFFileWriter : public TFileWriterDrawHandler {
  public:
    TDXFFileWriter() = default;

    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override;
    // Switches texture extraction off (ResetTextureSettings), then opens the
    // sections.
    void WriteHeader(TWorldScene& scene) override;
    void WriteTrailer(TWorldScene& scene) override;
    TRefString Extension() const override { return "dxf"; }

  private:
    // The group codes 10 + k, 20 + k and 30 + k of corner |k|.
    void Corner(int k, const TVector3D& v);
};
