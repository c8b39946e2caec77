// The check whether the scene has textured faces that its texture edits do
// not know: a draw handler that looks at every face's display texture and
// asks the texture edits about each textured one.
#pragma once

#include <cstdint>

#include "drawing/visitor/drawhandler.h"
#include "model/refstring.h"
#include "scene/textureedits.h"

class TWorldScene;

class TCheckForTexturesDrawHandler : public TDrawHandler {
  public:
    explicit TCheckForTexturesDrawHandler(const TTextureEdits& edits) : edits_(edits) {}

    // The face check: a face with a texture and no edit record of the
    // current object sets the found flag, which stays set.
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override;
    // The same check, without cutting the face.
    void DrawConcavePolygon(std::uint32_t faceId, TPolygon3D* polygon,
                            TGrowArray<TVector2D>* texture,
                            TTextureId textureId) override;
    // The primitive's name becomes the current object.
    void BeginObject(TPrimitive* primitive) override;
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    bool Found() const { return found_; }

  private:
    void CheckFace(std::uint32_t faceId, TTextureId textureId);

    bool found_ = false;
    const TTextureEdits& edits_;
    TRefString currentObject_;
};

// True when some face of the scene shows a texture for which the scene's
// texture edits hold no record (every face is visited).
bool HasMissingTextures(TWorldScene& scene);
