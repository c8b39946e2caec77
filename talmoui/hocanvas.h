// The host canvas: the window that shows an element tree. It owns the host
// root ("$root element$"), under which the application builds its
// interface, and the pointer root ("$root pointer$"), whose elements are
// drawn as the mouse pointer when the framework draws it. Platform events,
// heartbeats and repaints enter the element framework here.
//
// Time is counted in ticks of 1/60 second from a 64-bit millisecond clock,
// so that intervals never wrap.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/elcanvas.h"
#include "talmoui/hoelement.h"
#include "talmoui/talmouiexport.h"

class CAppl;

// The record type of host canvas records.
TALMOUI_EXPORT extern const char kCHoCanvasResType[];

// The pointer as the application sees it: busy or ready, whether the
// framework rather than the system draws it, and how often the system
// pointer was masked over a canvas.
struct TALMOUI_EXPORT CElPointerState {
    static unsigned char busy;
    static unsigned char talmoDraws;
    static unsigned long masks;
};

class TALMOUI_EXPORT CHoCanvas : public CElCanvas {
  public:
    using MilliSource = std::function<std::uint64_t()>;

    CHoCanvas(const CiRect& location, const CElemCreate* create, unsigned char show,
              unsigned long style, const CImVector* bkColor, long spool);
    ~CHoCanvas() override;

    unsigned char IsValid() const;

    CHoElement* HoElement() const { return hoElement_; }
    CPoElement* PoElement() const { return poElement_; }
    unsigned char Rendering() const { return rendering_; }
    unsigned long HBLastTime() const { return hbLastTime_; }
    unsigned long HBMinDelay() const { return hbMinDelay_; }
    unsigned long ErrLastTime() const { return errLastTime_; }
    unsigned long ErrMinDelay() const { return errMinDelay_; }
    void SetHBMinDelay(unsigned long v) { hbMinDelay_ = v; }
    void SetErrMinDelay(unsigned long v) { errMinDelay_ = v; }
    CElement* TalmoPointerReady() const { return pointerReady_; }
    CElement* TalmoPointerBusy() const { return pointerBusy_; }
    CElement* TalmoPointer() const { return pointer_; }
    long SetTalmoPointerReady(CElement* e);
    long SetTalmoPointerBusy(CElement* e);
    long SetTalmoPointerReady(const char* path);
    long SetTalmoPointerBusy(const char* path);

    static const char* DefaultRootName() { return "$root element$"; }
    static const char* DefaultPointerRootName() { return "$root pointer$"; }
    static CHoCanvas* GetHost(const CPlatformData* data) {
        return data ? data->Canvas() : nullptr;
    }

    // Set-up from a "hoca" record found by |name| (when not null) or |id|.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    static long CreateFromRes(CHoCanvas*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CHoCanvas*& out, CResourceEnv& env, const char* name);

    // Window events: 26 when an element took the event, else 0.
    virtual long HandleButtonDown(CPlatformData* data);
    virtual long HandleKeyDown(CPlatformData* data);
    // The element that took the last button or key event given to the
    // canvas (null when none did); valid until the tree changes.
    CElement* LastHandled() const { return lastHandled_; }
    // Pointer moves; always 0 so that the window system goes on.
    virtual long HandlePointer(CPlatformData* data);

    // The heartbeat call function: message 0 is a tick. Every canvas made
    // while an application exists subscribes to the application's
    // heartbeat call function, whose pulses beat its tree.
    static long Heartbeat(CHoCanvas* canvas, const CCFEntryParms* parms,
                          CCFEntryData* data);
    // One tick to every subscribed canvas, in subscription order, outside
    // the application's pulses.
    static void BeatAll();

    // Shows the canvas in the application's window, below its menu bar:
    // the canvas takes the window's content area and its root becomes the
    // window canvas's root; from then on what a repaint draws is copied into
    // the window's image and marked there, and the application presents it
    // with the bar after the event or pulse that caused it (CAppl), only
    // the union of what changed. 13 without an application window.
    long ShowInApplicationWindow();
    unsigned char InApplicationWindow() const { return inApplWindow_; }

    unsigned char Repaint(const CiRect* area) override;
    long RasterizeOnto(CImage* image) override;
    unsigned char Resize(const C2iVector& size, unsigned char update) override;
    void Show(unsigned char update) override;
    virtual long Notification(CCFEntryParms& parms, CElement* from);
    virtual long Custom(CElement*& handled, const C2iVector& point, CCFEntryParms& parms);

    // The clock: ticks of 1/60 second from a millisecond source (the
    // system's steady clock unless replaced; an empty source restores it).
    static std::uint64_t Ticks();
    static void SetMilliSource(MilliSource source);

    // The background alone, as the image canvas paints it, into the window
    // or into an image.
    unsigned char RepaintBackground(const CiRect* area) {
        return CElCanvas::Repaint(area);
    }
    long RasterizeBackground(CImage* image) { return CElCanvas::RasterizeOnto(image); }

  protected:
    long RepaintDriver(const CiRect& area);
    long RepaintNoPointer(const CiRect& area);
    long PoRender(CElement* newPointer, const C2iVector& point);
    long PoRerender(const C2iVector& point);

  private:
    long ApplyLayers(CHoElement& root, unsigned long layers);
    void ReportRepaintError(long error);

    CHoElement* hoElement_ = nullptr;
    CPoElement* poElement_ = nullptr;
    unsigned long hbLastTime_ = 0;
    unsigned long hbMinDelay_ = 0;
    unsigned long errLastTime_ = 0;
    unsigned long errMinDelay_ = 180;
    CElement* pointerReady_ = nullptr;
    CElement* pointerBusy_ = nullptr;
    CElement* pointer_ = nullptr;
    CElement* lastHandled_ = nullptr;
    unsigned char rendering_ = 0;
    unsigned char heartbeatSubscribed_ = 0;
    unsigned char inApplWindow_ = 0;
    // The application whose heartbeat the canvas subscribed to.
    CAppl* beatsWith_ = nullptr;

    void CopyToApplicationWindow(const CiRect& area);
};

// Messages the canvas tells the user.
inline constexpr long kElTellNestedRepaint = 23;
inline constexpr long kElTellRepaintMemory = 120;
inline constexpr long kElTellRepaintFailed = 121;
