// The camera palette: the small panel of navigation controls beside the
// editing view. Dragging on a pan pad ("$yz pan", "$xy pan", "$xz pan"),
// the trackball, the field-of-view button or the banking button moves the
// scene's free world camera (through the draggers) and puts the scene in
// navigation mode; the edit and view buttons switch between the modes, and
// their titles show which mode holds.
//
// During a drag the pointer is hidden and put back on the press point after
// every move, so that the drag never runs off the screen; the amounts are
// the pointer's total travel since the press.
#pragma once

#include <cstdint>

#include "app/document/talmodocument.h"
#include "app/interaction/draggers.h"
#include "platform/vantrel/control.h"

class CFoStyle;
class CModevaDoc;
class CTxElement;

// Where the palette stands when the preferences hold no place for it (on
// the desktop, right of the floating window): the location of its element
// record ("$body" of NavigationControls.dat).
inline constexpr CiRect kCameraPaletteDefaultRect{80, 862, 312, 994};

class CCameraPalette : public CControl, public CTalmoView {
  public:
    explicit CCameraPalette(const CElemCreate& creation);
    ~CCameraPalette() override;
    CCameraPalette(const CCameraPalette&) = delete;
    CCameraPalette& operator=(const CCameraPalette&) = delete;

    // A palette set up from |name| of |env| in |out|: 9 when it cannot be
    // allocated, 13 when it is not valid, the set-up's error otherwise (the
    // palette is then deleted and |out| null). FinishCreate follows.
    static long Create(CCameraPalette*& out, CResourceEnv& env, const char* name);
    // The one live palette; null when none exists.
    static CCameraPalette* Live() { return live_; }

    // Finds the controls and titles (14 when one is missing), binds the
    // tracking and mode procedures and makes the two title styles.
    long FinishCreate(CExObject& parms) override;
    // Hints 3 and 6: the titles show the document's scene mode.
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;
    // Runs the "$camera popup" menu and ignores the choice.
    void RunCameraPopup();

    // The procedures bound to the controls (tracking mode 2: desktop points,
    // the pointer's place after each call the reference for the next).
    static long PanPress(CControl* control, const C2iVector& p);
    static long PanDrag(CControl* control, const C2iVector& p);
    static long PanRelease(CControl* control, const C2iVector& p);
    static long TrackballPress(CControl* control, const C2iVector& p);
    static long TrackballDrag(CControl* control, const C2iVector& p);
    static long TrackballRelease(CControl* control, const C2iVector& p);
    static long FieldOfViewPress(CControl* control, const C2iVector& p);
    static long FieldOfViewDrag(CControl* control, const C2iVector& p);
    static long FieldOfViewRelease(CControl* control, const C2iVector& p);
    static long BankingPress(CControl* control, const C2iVector& p);
    static long BankingDrag(CControl* control, const C2iVector& p);
    static long BankingRelease(CControl* control, const C2iVector& p);
    // The edit and view buttons (user data 1 and 2).
    static long ModeButton(CControl* control, CElement*& out);

    // The pan mode of a press at |desktop|: 1 over "$yz pan", else 0 over
    // "$xy pan", else 3 over "$xz pan" (opaque pixels only); -1 over none.
    int PanModeAt(const C2iVector& desktop);

    const C2iVector& PressPoint() const { return press_; }
    const C2iVector& AccumulatedPoint() const { return accumulated_; }
    TRotateDragger& RotateDragger() { return rotate_; }
    TMoveDragger& MoveDragger() { return move_; }
    CTxElement* EditTitle() const { return editTitle_; }
    CTxElement* ViewTitle() const { return viewTitle_; }
    CFoStyle* WhiteStyle() const { return white_; }
    CFoStyle* BlackStyle() const { return black_; }

  private:
    enum class eDrag { kPan, kTrackball, kFieldOfView, kBanking };
    long Press(eDrag kind, const C2iVector& p);
    long Drag(eDrag kind, const C2iVector& p);
    long Release(eDrag kind, const C2iVector& p);
    TCameraDragger& DraggerOf(eDrag kind);
    // The view title white and the edit title black (|navigation|), or the
    // reverse.
    void ShowMode(bool navigation);
    void ShowOwnPointer();
    // Takes the palette's styles from the titles and deletes them.
    void ReleaseStyles();

    C2iVector press_;
    C2iVector accumulated_;
    TRotateDragger rotate_;
    TMoveDragger move_;
    bool firstMove_ = true;
    CControl* yzPan_ = nullptr;
    CControl* xyPan_ = nullptr;
    CControl* xzPan_ = nullptr;
    CControl* trackball_ = nullptr;
    CTxElement* editTitle_ = nullptr;
    CTxElement* viewTitle_ = nullptr;
    CFoStyle* white_ = nullptr;
    CFoStyle* black_ = nullptr;
    // Whether a press hid the pointer (its release, or the next press when
    // the release never came, shows it again).
    bool pointerHidden_ = false;

    static CCameraPalette* live_;
};

// The application's document as the program's document; null without one.
CModevaDoc* PaletteDocument();
