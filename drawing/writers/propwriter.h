// TVestoPropFileWriter, the prop file export of the figure-posing program:
// the whole scene as one prop with a custom geometry block in Wavefront-like
// lines ((x, y, z) written as (-x, z, y), corners in reverse order), the
// prop's fixed channels, a material and a preset-material block for
// "none" and for each texture, and a document block that adds the prop.
// Texture files go through the BMP streamer the export command supplies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/writers/filewriter.h"
#include "drawing/writers/writertext_internal.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

class TVestoPropFileWriter : public TFileWriterDrawHandler {
  public:
    TVestoPropFileWriter() = default;

    TTextureId WriteTexture(TPixels* pixels) override;
    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override;
    void WriteHeader(TWorldScene& scene) override;
    void WriteTrailer(TWorldScene& scene) override;
    TRefString Extension() const override { return "pp2"; }
    void BeginObject(TPrimitive* primitive) override;
    void EndObject(TPrimitive* primitive) override;

  private:
    // One "material" or "presetMaterial" block; |texture| is the texture
    // number, or -1 for "none".
    void WriteMaterial(const char* kind, std::int32_t texture);
    void WriteChannels();
    // The prop's name: the base name made safe for the format.
    std::string PropName() const;

    writertext::TSharedPoints<TVector3D> vertices_;
    writertext::TSharedPoints<TVector2D> textureVertices_;
    std::uint32_t vertexBase_ = 1;
    std::uint32_t textureVertexBase_ = 1;
    std::int32_t textureCounter_ = 0;
    std::string currentMaterial_;
    bool flatObject_ = false;
    double flatOffsetLength_ = 0;
};
