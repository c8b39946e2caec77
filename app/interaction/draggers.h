// The draggers of the camera palette: each captures the free world camera
// when a drag starts and, on every move, recomputes the camera from that
// start state and the total drag amount (the pointer's travel since the
// press in pixels times 0.01, x to the right and y downwards). A drag whose
// travel comes back to zero therefore gives back the starting camera.
//
//   TMoveDragger    slides the eye along the pivot's axes (the pan
//                   controls) or dolly-zooms about the pivot (field of view)
//   TRotateDragger  turns the camera about the pivot (trackball) or about
//                   the line of sight (banking)
#pragma once

#include "model/vector2d.h"
#include "model/vector3d.h"

class TWorldScene;

class TDragger {
  public:
    TDragger() = default;
    TDragger(const TDragger&) = delete;
    TDragger& operator=(const TDragger&) = delete;
    virtual ~TDragger() = default;

    // One step of the drag with the total |amount| and the control's
    // |mode|; true when the camera was changed. Nothing by default.
    virtual bool Drag(TWorldScene& scene, TVector2D amount, int mode);
    // The start and the end of a drag; true by default.
    virtual bool BeginDrag(TWorldScene& scene);
    virtual bool EndDrag(TWorldScene& scene);
};

class TCameraDragger : public TDragger {
  public:
    // Captures the world camera's start state and the pivot: the point on
    // the sight line through the view's centre where it meets the ground
    // (z = 0) inside the primitive hit (or inside the scene when nothing is
    // hit), else the middle of that box along the line, else the point at
    // parameter 20 of the line. Answers false.
    bool BeginDrag(TWorldScene& scene) override;

    const TVector3D& Eye0() const { return eye0_; }
    const TVector3D& Look0() const { return look0_; }
    const TVector3D& Up0() const { return up0_; }
    const TVector3D& Pivot() const { return pivot_; }
    const TVector2D& Centre0() const { return centre0_; }
    double F0() const { return f0_; }

  protected:
    // The camera angles of |eye| looking at |look| with |up|, measured from
    // the start camera: the start state gives back the start angles
    // exactly, whatever the conversion rounds.
    TVector3D AnglesFromLookAt(const TVector3D& eye, const TVector3D& look,
                               const TVector3D& up) const;
    // Puts the world camera back as BeginDrag found it.
    void RestoreStart(TWorldScene& scene) const;

    TVector3D eye0_ = TVector3D::Zero;
    TVector3D look0_ = TVector3D::Zero;
    TVector3D up0_ = TVector3D::Zero;
    TVector3D pivot_ = TVector3D::Zero;
    TVector2D centre0_ = TVector2D::Zero;
    double f0_ = 0.0;
    // The start angles, so that a step that gives no finite camera leaves
    // the start camera exactly.
    TVector3D angles0_ = TVector3D::Zero;
    TVector3D lookAngles0_ = TVector3D::Zero;
};

class TMoveDragger : public TCameraDragger {
  public:
    // Modes: 0 up and right ("$xy pan"), 1 up and forwards ("$yz pan"), 2 up
    // and backwards, 3 forwards and right ("$xz pan"), 4 the dolly zoom of
    // the field-of-view button. Steps are a tenth of the eye's distance
    // from the pivot per unit of amount.
    bool Drag(TWorldScene& scene, TVector2D amount, int mode) override;
    // Gives the camera the field of view of |degrees| (f = 25 / tan), moving
    // the eye so that the pivot keeps its size on screen.
    virtual void SetFieldOfView(TWorldScene& scene, double degrees);

  private:
    // Gives the camera |eye|, |f| and |centre| (the start camera when any
    // is not finite), then the navigation mode and its notification.
    void PlaceCamera(TWorldScene& scene, const TVector3D& eye, double f,
                     const TVector2D& centre) const;
};

class TRotateDragger : public TCameraDragger {
  public:
    // Modes: 0 the trackball (y turns about the horizontal axis across the
    // view, x about the vertical through the pivot), 1 and 2 banking about
    // the line from the pivot to the eye, one way and the other.
    bool Drag(TWorldScene& scene, TVector2D amount, int mode) override;
    // Turns the camera about its line of sight so that the horizon is
    // level; nothing turns when the camera looks straight up or down.
    virtual void LevelHorizon(TWorldScene& scene);
};

// Puts |scene| in navigation mode, telling its handler (code 5) when the
// mode changed, and tells it once more that the camera changed.
void NotifyNavigationChange(TWorldScene& scene);
