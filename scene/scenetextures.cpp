// The scene's face texture commands: releasing, registering and reloading
// the textures a draw handler holds, and whether any texture was edited.
#include "drawing/visitor/drawhandler.h"
#include "model/primitives/primitive.h"
#include "scene/worldscene.h"

// Each face is addressed by the id from GetFaceId(j), not by the loop index j, and a null
// attachment takes the texture off.
void TWorldScene::ClearFaceTextures(TDrawHandler& handler) {
    for (std::uint32_t i = 0; i < PrimitiveCount(); ++i) {
        TPrimitive* primitive = GetPrimitive(i);
        const std::uint32_t faces = primitive->GetFaceCount();
        for (std::uint32_t j = 0; j < faces; ++j)
            primitive->SetFaceAttachment(handler, primitive->GetFaceId(j), nullptr);
    }
}

// The attachments that GetFaceAttachment returns are dropped; the calls are made for their effect
// on the handler.
void TWorldScene::RegisterTextures(TDrawHandler& handler) {
    for (std::uint32_t i = 0; i < PrimitiveCount(); ++i) {
        TPrimitive* primitive = GetPrimitive(i);
        const std::uint32_t faces = primitive->GetFaceCount();
        for (std::uint32_t j = 0; j < faces; ++j)
            primitive->GetFaceAttachment(handler, primitive->GetFaceId(j));
    }
}

bool TWorldScene::HasTextureEdits() const {
    return GetTextureEdits().GetCount() > 0;
}

void TWorldScene::ReloadTextures(TDrawHandler& handler) {
    // The snapshot must come before Clear, so that it still holds the texture edits and an undo
    // brings them back.
    SaveUndoState();
    GetTextureEdits().Clear();
    ClearFaceTextures(handler);
    // Sent last, so that listeners find the edits and the face textures already cleared.
    Notify(kNotifyTexturesChanged);
}
