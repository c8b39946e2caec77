// The walk over the faces that finds textured faces without an edit record.
#include "scene/texturecheck.h"

#include "model/primitives/primitive.h"
#include "scene/worldscene.h"

// Runs the scene through a draw handler that inspects each face it is handed and draws nothing.
// BeginObject sets the object name that CheckFace pairs with the face id to look up an edit
// record, so it has to come before that object's faces. One textured face without a record sets
// the flag, and HasMissingTextures reads it once the draw is over.
void TCheckForTexturesDrawHandler::CheckFace(std::uint32_t faceId, TTextureId textureId) {
    if (textureId != 0 && !edits_.Contains(currentObject_, faceId)) found_ = true;
}

void TCheckForTexturesDrawHandler::DrawPolygon(std::uint32_t faceId,
                                               TPolygon3D* /*polygon*/,
                                               TGrowArray<TVector2D>* /*texture*/,
                                               TTextureId textureId) {
    CheckFace(faceId, textureId);
}

void TCheckForTexturesDrawHandler::DrawConcavePolygon(std::uint32_t faceId,
                                                      TPolygon3D* /*polygon*/,
                                                      TGrowArray<TVector2D>* /*texture*/,
                                                      TTextureId textureId) {
    CheckFace(faceId, textureId);
}

void TCheckForTexturesDrawHandler::BeginObject(TPrimitive* primitive) {
    // A null primitive resets the name, so faces that follow are not looked up under the previous
    // object.
    currentObject_ = primitive != nullptr ? primitive->GetName() : TRefString();
}

bool HasMissingTextures(TWorldScene& scene) {
    TCheckForTexturesDrawHandler handler(scene.GetTextureEdits());
    scene.Draw(handler);
    return handler.Found();
}
