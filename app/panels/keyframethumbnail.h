// A key frame of the animation panel's strip: a control showing a small
// software rendering of the scene through the key frame's camera, with the
// panel's frame image blended over it.
//
// The panel makes thumbnails itself (CAnimationPanel::CreateThumbnail); the
// class is known to the element registry as "keyf" only so that element
// files could name it, and nothing subscribes it.
#pragma once

#include <cstdint>

#include "platform/talmo/mainloop.h"
#include "platform/vantrel/control.h"
#include "scene/camera/worldcamera.h"

class CImage;
class TDrask3DRenderer;

extern const char kCKeyFrameThumbnailResType[];

class CKeyFrameThumbnail : public CControl {
  public:
    explicit CKeyFrameThumbnail(const CElemCreate& creation);
    // Withdraws a destruction still waiting in the application's deferred
    // queue, so that the queue never reaches a thumbnail that went first.
    ~CKeyFrameThumbnail() override;

    VANTREL_RECORD_CLASS(CKeyFrameThumbnail)
    static unsigned char Initialize();
    static unsigned char Terminate();

    long FinishCreate(CExObject& parms) override;

    // Renders the document's scene through |camera| into the thumbnail's
    // image (made on the first call at the location's size, cleared to 0 on
    // later ones) and blends |frame| over it when given. 0, also when the
    // image cannot be had (the thumbnail stays as it was); 9 without memory
    // for the renderer.
    long Render(const TWorldCamera* camera, CImage* frame);
    // Draws the document's scene (all primitives) into |renderer| through
    // |camera| fitted to the thumbnail; nothing without a document.
    void RenderScene(TDrask3DRenderer& renderer, const TWorldCamera& camera);
    // |fitted| becomes |camera| with the screen box of the thumbnail's
    // size, so that the whole picture of the camera fills the thumbnail.
    void FitCamera(const TWorldCamera& camera, TWorldCamera& fitted) const;

    // The deferred destruction posted for this thumbnail (0: none).
    void SetPendingDestruction(CMainLoop::AsqId id) { pending_ = id; }
    CMainLoop::AsqId PendingDestruction() const { return pending_; }

  private:
    CMainLoop::AsqId pending_ = 0;
};
