// Interactors: how the editing view turns pointer input into edits. The view
// holds one current interactor and forwards pointer events to it.
//
//   TEditInteractor      photograph view: select, pin corners and edges,
//                        drag pins, insert and remove contour points, glue
//   TZoomInteractor      rubber band zoom of the view camera
//   TNavigateInteractor  flies the free world camera while the button is held
#pragma once

#include <cstdint>

#include "model/box2d.h"
#include "model/refstring.h"
#include "model/vector2d.h"

class T2DDrawHandler;
class TPrimitive;
class TSnapState;
class TSymbolicConstraint;
class TWorldCamera;
class TWorldObject;
class TWorldScene;

class TInteractor {
  public:
    TInteractor() = default;
    TInteractor(const TInteractor&) = delete;
    TInteractor& operator=(const TInteractor&) = delete;
    virtual ~TInteractor() = default;

    // Draws the interactor's own marks over the view; nothing by default.
    virtual void DrawFeedback(T2DDrawHandler& handler);
    // Each answers whether something changed; false by default.
    virtual bool PointerDown(const TVector2D& p);
    virtual bool PointerUp(const TVector2D& p);
    virtual bool PointerMoved(const TVector2D& p);
};

class TEditInteractor : public TInteractor {
  public:
    // Neither is owned; both outlive the interactor.
    TEditInteractor(TWorldScene* scene, TSnapState* snap);

    // Selects, or acts on the snap target of the selection: grabs a pin,
    // pins a corner or an edge, or edits the contour (add point).
    bool PointerDown(const TVector2D& p) override;
    // The held pin and the dragged corner follow the pointer's image point.
    bool PointerMoved(const TVector2D& p) override;
    // Ends the drag; in glue mode a handle released on a corner or an edge
    // of another primitive becomes a glue, and the handle goes.
    bool PointerUp(const TVector2D& p) override;

    // The world object of the dragged corner's primitive in the current
    // photograph; null when there is none.
    TWorldObject* GetDraggedObject() const;

    // What the view reads: the held pin (owned by the scene), whether this
    // press made it, and after the release the pin to solve for.
    TSymbolicConstraint* GetPin() const { return pin_; }
    bool IsCreated() const { return created_; }
    TSymbolicConstraint* GetResultPin() const { return resultPin_; }
    const TRefString& GetPrimitiveName() const { return primitiveName_; }
    std::uint32_t GetCorner() const { return corner_; }

  private:
    // Moves the dragged corner to |imagePoint| and marks it, when the
    // dragged object exists.
    void MoveDraggedCorner(const TVector2D& imagePoint) const;
    // Selects |primitive| and traces it.
    void Select(TPrimitive* primitive);

    TWorldScene* scene_;
    TSnapState* snap_;
    TSymbolicConstraint* pin_ = nullptr;
    TRefString primitiveName_;
    std::uint32_t corner_ = 0;
    bool created_ = false;
    TSymbolicConstraint* resultPin_ = nullptr;
};

class TZoomInteractor : public TInteractor {
  public:
    // |camera| is the scene's world camera (not owned).
    explicit TZoomInteractor(TWorldCamera* camera) : camera_(camera) {}

    bool PointerDown(const TVector2D& p) override;
    bool PointerMoved(const TVector2D& p) override;
    // Zooms to the band when its diagonal is longer than 4 pixels.
    bool PointerUp(const TVector2D& p) override;
    // The band in three nested grey outlines, once its diagonal exceeds 3.
    void DrawFeedback(T2DDrawHandler& handler) override;

    const TBox2D& GetBox() const { return box_; }

  private:
    TWorldCamera* camera_;
    TBox2D box_;
};

class TNavigateInteractor : public TInteractor {
  public:
    // Neither is owned.
    TNavigateInteractor(TWorldScene* scene, TSnapState* snap)
        : scene_(scene), snap_(snap) {}

    bool PointerDown(const TVector2D& p) override;
    // One navigation step: orbit with the glue key, dolly without, at a
    // speed set by the offset from the anchor.
    bool PointerMoved(const TVector2D& p) override;

    const TVector2D& GetAnchor() const { return anchor_; }

  private:
    TWorldScene* scene_;
    TSnapState* snap_;
    TVector2D anchor_ = TVector2D::Zero;
    std::uint32_t time_ = 0;
};

// Zooms |camera| so that |box| (view pixels) fills the view: the scale is
// the smaller of the view's width and height over the box's, clamped so
// that the focal length stays in [1, 2000]. False when it had to be
// clamped, and false without any change for an empty box or a view without
// size.
bool ZoomCameraToBox(TBox2D box, TWorldCamera& camera);
// ZoomCameraToBox with the view's box scaled by |factor| and centred on
// |point|.
bool ZoomCameraAtPoint(const TVector2D& point, TWorldCamera& camera, double factor);
