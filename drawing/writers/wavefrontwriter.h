// TWavefrontFileWriter, the Wavefront OBJ export with its material library
// (base name + ".mtl"). Vertices and texture vertices are shared within an
// object by exact equality, every face carries a normal of its own and
// every textured face a material of its own; the scene's cameras are
// recorded as comments. A scene point (x, y, z) is written as (-x, z, y),
// texture coordinates (u, v) as (u, 1 - v); faces list their corners in
// reverse order. Group and material names are made safe names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/writers/filewriter.h"
#include "drawing/writers/writertext_internal.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

class TWorldCamera;

class TWavefrontFileWriter : public TFileWriterDrawHandler {
  public:
    TWavefrontFileWriter() = default;

    TTextureId WriteTexture(TPixels* pixels) override;
    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override;
    void WriteHeader(TWorldScene& scene) override;
    void WriteTrailer(TWorldScene& scene) override;
    TRefString Extension() const override { return "obj"; }
    void BeginObject(TPrimitive* primitive) override;
    void EndObject(TPrimitive* primitive) override;

  private:
    void WriteCameraLine(const std::string& name, TWorldCamera& camera);
    void WriteMaterial(const std::string& name, const std::string* textureFile);

    TExportFile materials_;
    writertext::TSharedPoints<TVector3D> vertices_;
    writertext::TSharedPoints<TVector2D> textureVertices_;
    std::uint32_t vertexBase_ = 1;
    std::uint32_t textureVertexBase_ = 1;
    std::uint32_t normalCounter_ = 1;
    std::int32_t textureCounter_ = 0;
    std::string objectName_;
    std::int32_t materialCounter_ = 0;
    std::string currentMaterial_;
    bool flatObject_ = false;
    double flatOffsetLength_ = 0;
};
