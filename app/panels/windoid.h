// The floating navigation window: a window of the standard layer, built
// from the element file "Windoid.dat" ("$body"), that holds the main
// editing view and, around it, a title bar with the document's name and the
// view's size in pixels, a resizer, a solo button, the current primitive's
// name with a list of all primitives, an information button, three display
// options, six swatches of the display colours, and a guide zone along the
// bottom with the next step's hint.
//
//   +-------------------------------------------------------------+
//   | title  W x H        [solo] (i) name v  [][][]  ######  [rs]  |
//   | +---------------------------------------------------------+ |
//   | |                                                         | |
//   | |                      the view                           | |
//   | |                                                         | |
//   | +---------------------------------------------------------+ |
//   | | guide text                                          [x] | |
//   +-------------------------------------------------------------+
//
// The window observes the document like the other panels. While the user
// moves or resizes it the view is hidden and the back panel translucent; a
// place that collides with another panel or leaves the standard layer is
// undone when the drag ends. One window exists at a time; the element
// procedures reach it through the program-wide pointer.
#pragma once

#include <cstdint>
#include <functional>

#include "app/document/talmodocument.h"
#include "platform/talmo/talmogeom.h"
#include "platform/vantrel/window.h"

class CBevelFrame;
class CCoElement;
class CImElement;
class CModevaPrefs;
class CModevaView;
class CResourceEnv;
class CTxElement;

// What the window reaches of the program around it; each link may be left
// empty.
struct sWindoidLinks {
    // The preferences the options, swatches and guide follow; none: the
    // window leaves them alone.
    CModevaPrefs* prefs = nullptr;
    // Whether the window may take a rectangle (the standard layer's
    // coordinates); none: every place is free.
    std::function<bool(const CiRect&)> placementFree;
    // The image render dialog in its independent mode: its answer, and on
    // 'OK__' the output size. None: the size double click beeps.
    std::function<std::uint32_t(long& width, long& height)> renderSize;
    // The colour chooser over |swatch| starting at |packed| (0x00RRGGBB):
    // its answer, and on 'OK__' the colour in |packed|. None: a disk click
    // beeps.
    std::function<std::uint32_t(CImElement* swatch, std::uint32_t& packed)> chooseColor;
    // The object information dialog, or the guide information dialog when
    // |guide|. None: the information button beeps.
    std::function<long(bool guide)> primitiveInfo;
    // Shows at once what the interface drew: the loop of a move or resize
    // runs no deferred work, so the window shows its drag through this.
    std::function<void()> present;
};

class CWindoid : public CWindow, public CTalmoView {
  public:
    // The one window, null when none lives.
    static CWindoid* Get() { return windoid_; }
    // The links of every window from now on.
    static void SetLinks(sWindoidLinks links);
    static const sWindoidLinks& Links();

    explicit CWindoid(const CElemCreate& creation);
    // Forgets the swatches' pixels, ends the frame, then the observer and
    // window parts.
    ~CWindoid() override;
    CWindoid(const CWindoid&) = delete;
    CWindoid& operator=(const CWindoid&) = delete;

    // A window set up from the element |name| of |env|: 9 without memory,
    // 13 when the control is not valid, 16 without an environment, else the
    // set-up's status; |out| is null on failure.
    static long Create(CWindoid*& out, CResourceEnv* env, const char* name);

    // --- the window -------------------------------------------------------
    using CWindow::SetLocation;
    // Moves or resizes the window; the guide text follows the width and the
    // size text the view.
    long SetLocation(const CiRect& r, unsigned char redraw) override;
    // Finds the parts, creates the view, binds the procedures: the first
    // missing element's 14 (those found before stay bound), 9 without
    // memory for the frame.
    long FinishCreate(CExObject& parms) override;
    long StartTracking() override;
    long DoTracking() override;
    long EndTracking() override;
    // The title element shows |text|, or the resource's title for null.
    long SetTitle(const char* text) override;
    virtual CElement* ActiveGuideZone() const { return guideZone_; }
    virtual CModevaView* View() const { return view_; }

    // --- the observer -------------------------------------------------------
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;

    // The view's width and height into the size text.
    void UpdateSizeText();
    // The scene's guide hint into the guide text.
    long UpdateGuideText();
    // The current primitive's name, and the information button dimmed
    // without one.
    void UpdateCurrentPrimitive();
    // The options, the solo button, the name, the list and the swatches
    // from the preferences and the scene.
    void UpdateControls();
    // Shows or hides the guide zone; with |resizeWindow| the window grows or
    // shrinks by the zone's height, else the view does.
    void ShowActiveGuide(bool show, bool resizeWindow);
    // Paints the six swatches with the preferences' colours.
    void PaintDisks();

    // --- state, for the program and tests -------------------------------------
    const CiRect& DefaultLocation() const { return defaultLocation_; }
    const CiRect& TrackingStartLocation() const { return trackingStart_; }
    CCoElement* BackPanel() const { return backPanel_; }
    CBevelFrame* Frame() const { return frame_; }
    CTxElement* TitleText() const { return title_; }
    CTxElement* SizeText() const { return size_; }
    CImElement* SoloButton() const { return soloButton_; }
    CTxElement* SoloCaption() const { return soloCaption_; }
    CImElement* InfoButton() const { return infoButton_; }
    CImElement* PrimitivePopup() const { return primitivePopup_; }
    CTxElement* CurrentPrimitiveText() const { return currentPrimitive_; }
    CControl* Option(int i) const { return options_[i]; }
    CImElement* Disk(int n) const { return disks_[n]; }
    CTxElement* GuideText() const { return guideText_; }
    const char* SizeFormat() const { return sizeFormat_; }
    bool GuideShown() const { return guideShown_ != 0; }
    // The width the guide text is laid out in: the window's less 45.
    long GuideWrapWidth() const { return guideWrap_; }

    // The element procedures.
    static long SizeButtonProc(CElement* e, CElement*& handled, const C2iVector& point,
                               CPlatformData& data);
    static long SoloButtonProc(CElement* e, CElement*& handled, const C2iVector& point,
                               CPlatformData& data);
    static long PrimitiveInfoButtonProc(CElement* e, CElement*& handled,
                                        const C2iVector& point, CPlatformData& data);
    static long PrimitiveMenuProc(CElement* e, CElement*& handled, const C2iVector& point,
                                  CPlatformData& data);
    static long DisplayOptionProc(CElement* e, CElement*& handled, const C2iVector& point,
                                  CPlatformData& data);
    static long ColorDiskProc(CElement* e, CElement*& handled, const C2iVector& point,
                              CPlatformData& data);
    static long CloseGuideProc(CElement* e, CElement*& handled, const C2iVector& point,
                               CPlatformData& data);

    // Whether |format| holds exactly two integer conversions (%d or %i,
    // with flags and a width) and otherwise only text and "%%".
    static bool IsSizeFormat(const char* format);
    // |width| and |height| through |format| (plain "W × H" when it is not a
    // size format) into the |bytes| at |out|, cut to fit.
    static void FormatSize(const char* format, long width, long height, char* out,
                           std::size_t bytes);

  private:
    long FindPart(const char* path, CElement*& out) const;
    template <class T>
    long FindPartAs(CElement* under, const char* path, T*& out) const;
    // The guide text laid out again in the window's width.
    void RefitGuideText();
    // Resizes about the centre so that the view gets |width| x |height|.
    void ResizeViewTo(long width, long height);
    std::uint32_t DiskColor(int n) const;
    long SetDiskColor(int n, std::uint32_t packed);
    CTalmoDocument* Doc() const { return Document(); }

    static CWindoid* windoid_;

    CiRect defaultLocation_;
    CiRect trackingStart_;
    CCoElement* backPanel_ = nullptr;
    CModevaView* view_ = nullptr;
    CBevelFrame* frame_ = nullptr;
    CTxElement* title_ = nullptr;
    CTxElement* size_ = nullptr;
    unsigned char clickPending_ = 0;
    std::uint32_t firstClickMs_ = 0;
    CImElement* soloButton_ = nullptr;
    CTxElement* soloCaption_ = nullptr;
    CImElement* infoButton_ = nullptr;
    CImElement* primitivePopup_ = nullptr;
    CTxElement* currentPrimitive_ = nullptr;
    char noPrimitiveText_[64] = {};
    CControl* options_[3] = {};  // shadows, stress display, background image
    CImElement* disks_[6] = {};
    CElement* guideZone_ = nullptr;
    CTxElement* guideText_ = nullptr;
    char resourceTitle_[256] = {};
    char sizeFormat_[64] = {};
    unsigned char guideShown_ = 0;
    long guideWrap_ = 0;
};
