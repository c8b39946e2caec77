// TSceneTextureExtraction, the texture pass an export runs when it has no
// texture source: the scene's own extraction (TWorldScene::ExtractTextures)
// with the writer as the receiving draw handler, so that every texture the
// photographs give reaches the writer's AddTexture. The extraction works in
// the folder beside the document; the folder that was current before comes
// back when the pass ends.
#pragma once

#include "drawing/writers/filewriter.h"

class TSceneTextureExtraction : public TTextureExtractionPass {
  public:
    // |keepCache|: the textures are kept in (and taken from) the document's
    // " Cache" folder instead of a " Temp" folder removed afterwards.
    explicit TSceneTextureExtraction(bool keepCache = false) : keepCache_(keepCache) {}

    void Run(TWorldScene& scene, TDrawHandler& receiver, TProgressBar& progress) override;

  private:
    bool keepCache_;
};
