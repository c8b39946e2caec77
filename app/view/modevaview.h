// The main editing view: the control in which the current photograph is
// shown with the model's outlines and pins over it (edit mode), or in which
// the model is rendered in 3D through the free world camera (navigation
// mode). It observes the document (its update hints drive it) and owns
// what drawing and editing need: the two software renderers, the
// interactive solver, the current interactor, the snap state, a cache of
// the current photograph's pixels resampled for the view and a second
// image for blending.
//
// Every frame is rendered in full into the control's own 32-bit image (the
// view image), which the host canvas shows. The renderer of the current
// mode stays between frames; the other one is deleted at the next frame.
#pragma once

#include <cstdint>

#include "app/document/modevadoc.h"
#include "app/document/talmodocument.h"
#include "app/interaction/demomanager.h"
#include "drawing/imagepixelcache.h"
#include "platform/vantrel/control.h"

class CImage;
class CModevaPrefs;
class TDrask2DRenderer;
class TDrask3DRenderer;
class TInteractor;
struct TPixelBufferInfo;
class TPixels;
class TSnapState;
class TSolver;
class TSymbolicConstraint;
class TWorldCamera;
class TWorldImage;
class TWorldScene;

class CModevaView : public CTalmoView, public CControl, public MMainView {
  public:
    // The observer part with |document| (null when created from a
    // resource), the control part with |creation|.
    CModevaView(const CElemCreate& creation, CTalmoDocument* document);
    ~CModevaView() override;
    CModevaView(const CModevaView&) = delete;
    CModevaView& operator=(const CModevaView&) = delete;

    // A view set up from the element resource |name| (or |id|): 9 when it
    // cannot be allocated, 13 when the control is not valid, 16 without an
    // environment, the set-up's error otherwise; |out| is null on failure.
    static long CreateFromRes(CModevaView*& out, CResourceEnv* env, const char* name);
    static long CreateFromRes(CModevaView*& out, CResourceEnv* env, long id);

    // --- observer part ------------------------------------------------------
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;
    // Deletes both renderers and flushes the photograph cache; the next
    // frame creates what it needs again.
    void ReleaseRendering() override;
    // Deletes the interactor (the active flag stays), clears the snap state
    // and deletes the solver.
    void ResetInteraction() override;
    // A copy of the last 3D frame resampled to |width| x |height| (a size
    // that is not positive: the view image's); null without a 3D renderer
    // or memory. The caller owns the result.
    TPixels* CreateRenderPixels(long width, long height);

    // --- control part ---------------------------------------------------------
    using CControl::SetLocation;
    // Moves or resizes the view; a visible view whose size changed renders
    // at the new size.
    long SetLocation(const CiRect& r, unsigned char redraw) override;
    // Starts the rendering engine's platform layer, switches alpha off and
    // direct blitting on, renders the first frame (hint 0) and turns tips on.
    long FinishCreate(CExObject& parms) override;
    long Redraw() override;

    // --- interaction ----------------------------------------------------------
    // Deletes the interactor before, keeps |next| (owned) and answers it.
    TInteractor* SetInteractor(TInteractor* next);
    void DeleteSolver();
    // Deletes the solver only when no interactor is active.
    void DeleteSolverIfIdle();
    bool SetSoloMode(unsigned char on);
    // Direct blitting of the view's image, then the parent shows again.
    long SetDirectBlit(unsigned char on);

    // --- frames -----------------------------------------------------------------
    // Renders one frame and, with |presentNow|, lets the canvas show it. 0
    // also when there is nothing to draw; 1 for a document of another
    // class; 9 when a renderer or the blend image cannot be had.
    long RenderView(unsigned char presentNow);
    // Gives the control an image of |width| x |height| (nothing when either
    // is not positive).
    long EnsureViewImage(long width, long height);
    void ReleaseBlendImage();
    void RenderModel(TDrask3DRenderer* renderer);
    void DrawEditOverlay(TDrask2DRenderer* renderer);
    // The part of |photograph| that |viewCamera| sees, resampled into the
    // view image through the photograph cache.
    void DrawPhotographBackdrop(TWorldImage* photograph, TWorldCamera* viewCamera);
    // The cached pixels into the view image at their place, clipped to it.
    void BlitCachedPhotograph();

    // The preferences the frames follow (not owned; null: the defaults).
    void SetPrefs(const CModevaPrefs* prefs) { prefs_ = prefs; }
    const CModevaPrefs* Prefs() const { return prefs_; }

    // --- state, for the editor's other parts ----------------------------------
    unsigned char InteractorActive() const { return interactorActive_; }
    TInteractor* Interactor() const { return interactor_; }
    TSolver* Solver() const { return solver_; }
    void SetSolver(TSolver* solver);
    TSnapState* SnapState() const { return snap_; }
    TSymbolicConstraint* PendingPin() const { return pendingPin_; }
    TSymbolicConstraint* MenuGlue() const { return menuGlue_; }
    TDemoManager& DemoManager() { return demo_; }
    TDrask2DRenderer* Renderer2D() const { return renderer2D_; }
    TDrask3DRenderer* Renderer3D() const { return renderer3D_; }
    TImagePixelCache& PhotographCache() { return cache_; }
    CImage* BlendImage() const { return blendImage_; }

    // --- input (modevaviewinput.cpp) ------------------------------------------
    // A press: a double click looks through the current photograph; the
    // zoom and pan tools act at once; in edit mode the edit interactor
    // takes it (and a grabbed pin gets the interactive solver), in
    // navigation mode the navigate interactor with timer 2.
    long Press(CElement*& target, const C2iVector& p, CPlatformData& data) override;
    // The release settles a dropped pin (the solver of the larger solve).
    long ButtonUp(const C2iVector& p) override;
    long MouseMove(const C2iVector& p) override;
    // The pin menu of the photograph view.
    long RButtonDown(const C2iVector& p) override;
    // Timer 1 runs one solver slice, timer 2 one navigation step.
    long TimerExpired(unsigned long id) override;
    long Key_(CElement*& handled, CPlatformData& data) override;
    long KeyUp() override;
    void UpdateSnapFlags();
    // The status hint in the control's tip text, when the program shows one.
    void UpdateHint();
    // Zooms at |p| by 0.8 (|zoomIn|) or 1.2, or starts the rubber band once
    // the held pointer moved 4 pixels.
    long ZoomClick(const C2iVector& p, unsigned char zoomIn);
    long ZoomAtCenter(unsigned char zoomIn);
    // Follows the held pointer with the camera until the button comes up.
    long PanDrag(const C2iVector& p);
    // Moves the view by 10 pixels: 0 right, 1 left, 2 down, 3 up.
    long PanStep(long direction);
    // 1 the pending pin, 2 the menu's glue, 3 and 4 the selection's pins
    // everywhere or in this photograph, 5 the selection; others nothing.
    void DoPinMenuCommand(long item);
    // Removes the pending pin (one undo snapshot) and lets its
    // neighbourhood settle.
    void DeletePendingPin();
    // The edit-texture tool's press at |p| in navigation mode: the face
    // under it goes to the outside image editor, in a file of the
    // document's edits folder (written, unless it is there and the user
    // keeps it), and is listed among the scene's texture edits; with
    // Option, a listed face's edit is taken back instead.
    long EditFaceTexture(const C2iVector& p);
    // Reads back every edit file changed since it was last seen and gives
    // it to its face; run at the start of each frame.
    void ReloadEditedTextures();
    // The same once the events waiting are handled.
    void ReloadEditedTexturesNow();

  private:
    bool InsideLocal(const C2iVector& p) const;
    C2iVector LocalCentre() const;
    C2iVector LocalPointer() const;
    bool PointerStillPressed() const;
    void HideOwnPointer();
    void ShowOwnPointer();
    long ReleaseInteractor(const C2iVector& p);
    // Whether the zoom band hid the pointer (shown again at the release,
    // or at the next press or move when the release was lost).
    bool pointerHidden_ = false;

  private:
    CModevaDoc* ModevaDocument() const;
    // The three background floats of the preferences, limited for the 3D
    // renderer when |limit|.
    void BackgroundFloats(float rgb[3], bool limit) const;
    long DefaultHint();
    long InteractionModeHint(std::intptr_t a);
    // Prepares the blend image of |width| x |height| and holds it: 9 when it
    // cannot be had.
    long PrepareBlendImage(long width, long height);
    void DrawFeedbackOver3D();

    unsigned char interactorActive_ = 0;
    std::uint32_t lastPressTick_ = 0;
    TSolver* solver_ = nullptr;
    TSymbolicConstraint* pendingPin_ = nullptr;
    TSymbolicConstraint* menuGlue_ = nullptr;
    TSnapState* snap_;
    TInteractor* interactor_ = nullptr;
    TDemoManager demo_;
    TDrask2DRenderer* renderer2D_ = nullptr;
    TDrask3DRenderer* renderer3D_ = nullptr;
    TImagePixelCache cache_;
    CImage* blendImage_ = nullptr;
    const CModevaPrefs* prefs_ = nullptr;
    // Whether FinishCreate started the engine layer the destructor stops.
    bool engineStarted_ = false;
};

// Asks whether an edit file already there is to be kept ("YES_", false) or
// replaced by the face's texture ("NO__", true); |cancelled| (may be null)
// tells a cancel, also when no dialog can ask.
bool AskUseExistingTextureFile(unsigned char* cancelled);
// Gives |scene|'s world camera the screen box (0, 0)-(width, height).
void SetWorldCameraScreen(TWorldScene* scene, long width, long height);
// Each colour byte of |destination| becomes (3 x source + destination) / 4,
// truncated, over the whole of both images (of one size); the top byte is
// not used.
void BlendThreeQuarters(CImage* destination, CImage* source);
// Describes |width| x |height| 32-bit pixels at |base| to a renderer:
// through Setup for the 3D renderer, field by field for the 2D one.
void FillPixelBufferInfo(TPixelBufferInfo& info, std::uint8_t* base, long width,
                         long height, bool fieldByField);
