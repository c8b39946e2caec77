// The scrolling list and what goes with it: the scroll bar attached to a
// list, the groove (a scroll bar that also hands its thumb's drag to
// three procedures), the panel container that shows one of its panels at
// a time, and the resizer handle.
//
// A scrolling list is a control that clips a content element (one of its
// children) and moves it: the scroll offset is the content's left (mode 1,
// horizontal: the default) or top (mode 2, vertical) edge in the list's
// coordinates, from 0 down to the list's length minus the content's (when
// the content is longer), so that -offset is how far the content is
// scrolled. Off (SetScrollable(0)), the content stays at offset 0.
//
//   list  +--------------------+
//   content  +-------------------------------+   offset < 0
//            |<-o->|
//
// A scroll bar shows where the list is: its thumb's length is the list's
// share of the content, its place the scrolled share; dragging the thumb
// scrolls the list, a press beside it pages by the list's length.
#pragma once

#include <cstdint>

#include "platform/vantrel/control.h"
#include "platform/vantrel/vtclass.h"

extern const char kCScrollListResType[];
extern const char kCScrollBarResType[];
extern const char kCGrooveResType[];
extern const char kCPanelContainerResType[];
extern const char kCResizerResType[];

class CScrollBar;

class CScrollList : public CControl {
  public:
    enum EMode : long { kHorizontal = 1, kVertical = 2 };

    explicit CScrollList(const CElemCreate& creation);
    ~CScrollList() override;

    // The control's records, then "sclt": mode, scrolling on, the content
    // child's name.
    VANTREL_RECORD_CLASS(CScrollList)

    // The one-flag setting: whether the list scrolls.
    long SetScrollable(unsigned char on);
    unsigned char Scrollable() const { return scrollable_; }
    // 1 horizontal, 2 vertical; 13 for another value.
    long SetMode(long mode);
    long Mode() const { return mode_; }
    // The scrolled content: a child of the list (14 when it is not one, 13
    // for null). It is put at offset 0.
    long SetContent(CElement* content, unsigned char update);
    CElement* Content() const { return content_; }
    long ScrollOffset() const;
    // Scrolls to |offset| (kept within the range above).
    long ScrollTo(long offset, unsigned char update);
    // After the content changed size: keeps the offset within range (back
    // to 0 with |reset|) and tells the attached bars.
    long UpdateScrolling(unsigned char update, unsigned char reset);
    // The list's and the content's lengths along the mode's axis.
    long ViewLength() const;
    long ContentLength() const;
    // The lowest offset: 0 when everything fits.
    long MinOffset() const;

    // Bars that show this list (not owned; they detach themselves).
    void AttachBar(CScrollBar* bar);
    void DetachBar(CScrollBar* bar);

  private:
    long TellBars(unsigned char update);

    CElement* content_ = nullptr;
    CScrollBar* bars_[4] = {nullptr, nullptr, nullptr, nullptr};
    long mode_ = kHorizontal;
    unsigned char scrollable_ = 1;
};

class CScrollBar : public CControl {
  public:
    explicit CScrollBar(const CElemCreate& creation);
    ~CScrollBar() override;

    // The control's records, then "scbr": the shortest thumb and the path
    // of the list to attach to (from the bar's parent).
    VANTREL_RECORD_CLASS(CScrollBar)

    // Shows |list| (null detaches).
    long Attach(CScrollList* list);
    CScrollList* List() const { return list_; }
    // Recomputes the thumb from the list.
    long Refresh(unsigned char update);
    long Update(unsigned char update) { return Refresh(update); }
    // The thumb in the bar's local coordinates; empty without a list.
    const CiRect& Thumb() const { return thumb_; }
    void SetMinThumb(long length) { minThumb_ = length; }
    void SetThumbColor(const CImVector& colour) { thumbColour_ = colour; }
    // Forgets the list (it is going away).
    void ListGone() { list_ = nullptr; }

    long Render(unsigned long layer, CImage* target) override;

  protected:
    long Press(CElement*& handled, const C2iVector& point, CPlatformData& data) override;
    // The offset that puts the thumb's start at |thumbStart| (bar
    // coordinates along the axis).
    long OffsetForThumb(long thumbStart) const;
    // Drags the thumb from |pressDesktop| until the button comes up.
    long DragThumb(const C2iVector& pressDesktop);
    bool Vertical() const;

  private:
    CScrollList* list_ = nullptr;
    CiRect thumb_;
    CImVector thumbColour_{0xFF808080u};
    long minThumb_ = 8;
};

// A scroll bar whose thumb drags also go to the tracking procedures
// (start at the press, track on every move, end at the release).
class CGroove : public CScrollBar {
  public:
    explicit CGroove(const CElemCreate& creation);
    ~CGroove() override;

    // The control's records, then "grov" (the same fields as "scbr").
    VANTREL_RECORD_CLASS(CGroove)

  protected:
    long Press(CElement*& handled, const C2iVector& point, CPlatformData& data) override;
};

// Shows one of its children at a time: panel n is the n-th child in
// ascending priority (from 1).
class CPanelContainer : public CControl {
  public:
    explicit CPanelContainer(const CElemCreate& creation);
    ~CPanelContainer() override;

    // The control's records, then "pnls": the panel shown first.
    VANTREL_RECORD_CLASS(CPanelContainer)

    // Shows panel |n| and hides the others; 0 hides all. 6 for a number
    // without panel.
    long ShowPanel(long n, unsigned char update);
    // The panel shown; 0 for none.
    long ShownPanel() const { return shown_; }
    long Panels() const;
    // Panel |n|, or null.
    CElement* Panel(long n) const;

  private:
    long shown_ = 0;
};

// A handle: with ResizesWindow, a press resizes the window it lies in;
// otherwise it runs the control's own tracking with its three procedures.
class CResizer : public CControl {
  public:
    explicit CResizer(const CElemCreate& creation);
    ~CResizer() override;

    // The control's records, then "rszr": whether it resizes its window.
    VANTREL_RECORD_CLASS(CResizer)

    // The control flag: presses resize the enclosing window.
    void SetResizesWindow(unsigned char on) { resizesWindow_ = on; }
    unsigned char ResizesWindow() const { return resizesWindow_; }

  protected:
    long Press(CElement*& handled, const C2iVector& point, CPlatformData& data) override;

  private:
    unsigned char resizesWindow_ = 0;
};
