// TVRMLFileWriter, the VRML 2.0 export: one Transform per object, one Shape
// with its own IndexedFaceSet per face, a Viewpoint for the free camera and
// one per photograph, an animated camera tour along the key frames when
// there are at least two, and an HTML page beside the world that embeds it.
//
// Scene axes (x, y, z) are written in the order (y, z, x); texture
// coordinates (u, v) as (u, 1 - v). DEF names are made safe identifiers.
#pragma once

#include <cstdint>
#include <string>

#include "drawing/writers/filewriter.h"
#include "model/vector3d.h"

class TKeyframeInterpolator;
class TWorldCamera;

class TVRMLFileWriter : public TFileWriterDrawHandler {
  public:
    // |path| is the camera path of the tour (not owned, may be null).
    explicit TVRMLFileWriter(TKeyframeInterpolator* path);

    TTextureId WriteTexture(TPixels* pixels) override;
    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override;
    void WriteHeader(TWorldScene& scene) override;
    void WriteTrailer(TWorldScene& scene) override;
    TRefString Extension() const override { return "wrl"; }
    void BeginObject(TPrimitive* primitive) override;
    void EndObject(TPrimitive* primitive) override;

    // The pose a VRML viewpoint takes for |camera|, in VRML axes: the
    // position, the photo centre on the image plane, the orientation (unit
    // axis and angle in radians) that turns the default view (along -z, up
    // +y) onto the camera's, and the field of view.
    struct sViewpoint {
        TVector3D position;
        TVector3D lookAt;
        TVector3D axis;
        double angle;
        double fieldOfView;
    };
    static sViewpoint ViewpointOf(TWorldCamera& camera, double unitScale);

  private:
    void WriteViewpoint(const std::string& name, TWorldCamera& camera);
    void WriteTour(TWorldScene& scene);
    void WriteHtmlPage();

    TKeyframeInterpolator* path_;
    std::int32_t textureCounter_ = 0;
    std::string lastTexture_;
    std::string objectName_;
};
