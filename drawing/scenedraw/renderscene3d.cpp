// RenderScene3D: lights, view set-up and the primitives of one rendering.
#include "drawing/scenedraw/renderscene3d.h"

#include "drawing/handlers/drask3ddrawhandler.h"
#include "model/primitives/primitive.h"
#include "render/drask3drenderer.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

// Configures the renderer from the camera and the scene's box, then draws through a handler that
// lives only for this call. The renderer's lights, direction and planes, and the camera's fitted
// planes, stay changed after it returns.
void RenderScene3D(TDrask3DRenderer& renderer, TWorldScene& scene, TWorldCamera& camera,
                   bool onlyCurrent) {
    const TMatrix3D view = camera.GetViewMatrix();
    const TBox3D box = scene.GetBoundingBox();
    const TVector3D eye = camera.GetEye();
    SetUpRenderLights(renderer, box, eye);
    // Only the direction counts, not the distance: an offset of (0, 3, 4) becomes (0, 0.6, 0.8).
    TVector3D d = camera.GetLookAtPoint() - eye;
    d.Normalize();
    renderer.SetViewDirection(static_cast<float>(d.x), static_cast<float>(d.y),
                              static_cast<float>(d.z));
    renderer.twoSidedLighting = 0;
    renderer.SetPerspectiveCorrection(1);
    const TVector2D scale = camera.GetScreenScale();
    const TVector2D offset = camera.GetScreenOffset();
    // Has to precede the two reads below, or the renderer would get planes from before the fit.
    camera.FitToBox(box);
    renderer.SetHither(static_cast<float>(camera.GetHither()));
    renderer.SetYon(static_cast<float>(camera.GetYon()));
    TDrask3DDrawHandler handler(&renderer, view, TVector3D(-scale.x, -scale.y, -1),
                                TVector3D(offset.x, offset.y, 0));
    TPrimitive* selected = scene.GetSelectedPrimitive();
    for (TPrimitive* primitive : scene.GetPrimitives()) {
        if (!onlyCurrent || primitive == selected) primitive->Draw(handler);
    }
}
