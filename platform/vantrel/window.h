// Windows and dialog boxes.
//
// A window is a control that the user moves by pressing on it where no
// child takes the press (within the title bar height from its top, or
// anywhere when that height is 0) and, when resizable, resizes through a
// resizer control inside it (CResizer with ResizesWindow). Either drag is
// one tracking: StartTracking once, DoTracking on every move (the base
// moves the window to TrackedLocation, which never is smaller than the
// minimum size), EndTracking once; a subclass may override the three
// without calling the base. The drag messages are heard around it (see
// CControl).
//
// A dialog box is a window with a modal loop: Start shows it and runs the
// main loop nested until Stop, which records a code, ends the modal phase
// and hides the dialog. Run, SetTitleFromList and SetTitle are the three
// one-argument operations subclasses fill; Run's base is a plain modal run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vantrel/control.h"
#include "platform/vantrel/vtclass.h"

class CTxElement;

extern const char kCWindowResType[];
extern const char kCDialogBoxResType[];

class CWindow : public CControl {
  public:
    enum ETracking { kTrackNone = 0, kTrackMove = 1, kTrackResize = 2 };

    explicit CWindow(const CElemCreate& creation);
    ~CWindow() override;

    // The control's records, then "wind" of the same id or name.
    VANTREL_RECORD_CLASS(CWindow)

    // The title: kept, and shown by the title element when there is one.
    virtual long SetTitle(const char* text);
    const char* Title() const { return title_.c_str(); }
    CTxElement* TitleElement() const { return titleElement_; }

    // Places the window in the middle of its parent.
    long CenterOnScreen(unsigned char update);

    void SetResizable(unsigned char on) { resizable_ = on; }
    unsigned char Resizable() const { return resizable_; }
    void SetMovable(unsigned char on) { movable_ = on; }
    unsigned char Movable() const { return movable_; }
    // The smallest width (x) and height (y) resizing gives.
    void SetMinimumSize(const C2iVector& size) { minimum_ = size; }
    void SetMinimumSize(long width, long height) { minimum_ = C2iVector(width, height); }
    const C2iVector& MinimumSize() const { return minimum_; }
    void SetTitleBarHeight(long height) { titleBar_ = height; }
    long TitleBarHeight() const { return titleBar_; }

    // --- tracking ---------------------------------------------------------
    virtual long StartTracking();
    virtual long DoTracking();
    virtual long EndTracking();
    // Runs one move or resize drag from |pressDesktop| until the button
    // comes up; 13 for a resize of a window that is not resizable.
    long Track(ETracking kind, const C2iVector& pressDesktop);
    ETracking TrackingKind() const { return trackingKind_; }
    const CiRect& TrackingStart() const { return trackingStart_; }
    const CiRect& TrackedLocation() const { return tracked_; }

  protected:
    long Press(CElement*& handled, const C2iVector& point, CPlatformData& data) override;

  private:
    std::string title_;
    CTxElement* titleElement_ = nullptr;
    C2iVector minimum_;
    CiRect trackingStart_;
    CiRect tracked_;
    ETracking trackingKind_ = kTrackNone;
    long titleBar_ = 0;
    unsigned char resizable_ = 0;
    unsigned char movable_ = 1;
};

class CDialogBox : public CWindow {
  public:
    explicit CDialogBox(const CElemCreate& creation);
    ~CDialogBox() override;

    // The window's records, then "dlgb" of the same id or name.
    VANTREL_RECORD_CLASS(CDialogBox)

    // Fills the dialog's fields before it shows; the base does nothing.
    virtual long Prepare();
    // Shows the dialog, begins a modal phase and runs the main loop nested
    // until Stop. With |systemPointer| the system's arrow shows meanwhile;
    // without, the pointer stays as the dialog set it. 0, or 1 when the
    // dialog runs already, 13 without an application. A loop that ends
    // otherwise (the program quits) ends the phase and hides the dialog
    // all the same, leaving the code 0.
    virtual long Start(unsigned char systemPointer);
    // Records |code| and, while the dialog is up, ends its modal phase,
    // hides it and ends the loop of Start. The same whether Start showed
    // the dialog or the caller showed it after a modal phase of its own.
    virtual long Stop(std::uint32_t code);
    std::uint32_t StopCode() const { return code_; }
    unsigned char Running() const { return running_; }

    // The first of the three open operations: Prepare, centre, Start with
    // the system pointer, answer the code. |defaultItem| is not read here.
    virtual std::uint32_t Run(std::uint32_t defaultItem);
    // The second: text |n| of the title list; the base does nothing.
    virtual long SetTitleFromList(unsigned long n);
    // The third is the window's SetTitle.

    // Escape stops the dialog with this code when set (0: Escape does
    // nothing).
    void SetEscapeCode(std::uint32_t code) { escapeCode_ = code; }
    std::uint32_t EscapeCode() const { return escapeCode_; }
    long Key(CElement*& handled, CPlatformData& data) override;

  private:
    std::uint32_t code_ = 0;
    std::uint32_t escapeCode_ = 0;
    unsigned char running_ = 0;
    unsigned char up_ = 0;
    unsigned char stopped_ = 0;
};
