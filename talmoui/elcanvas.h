// The image canvas the host canvas builds on: a window rectangle in
// framework desktop coordinates, a background colour and the window's
// off-screen image (its drawing destination), into which everything drawn
// in the window is copied. The window system presents that image; without
// one (headless) it is the window's picture, which tests read.
//
// The canvas's local coordinates have (0, 0) at the window's top-left;
// Local() is (0, 0, height, width).
#pragma once

#include <cstdint>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/image.h"
#include "platform/talmo/talmogeom.h"
#include "talmoui/talmouiexport.h"

class TALMOUI_EXPORT CElCanvas : public CBaseObject {
  public:
    enum EStyle : unsigned long { kStyleDefault = 0x80000000 };

    // A canvas over |location| (desktop coordinates) with |bkColor| (null:
    // opaque white); its window image lives in the application's spool
    // system. Not valid without an application or when the image cannot
    // be made. |show| shows it at once.
    CElCanvas(const CiRect& location, unsigned char show, unsigned long style,
              const CImVector* bkColor, long spool);
    ~CElCanvas() override;

    unsigned char IsValidCanvas() const;

    const CiRect& Location() const { return location_; }
    CiRect Local() const { return CiRect(0, 0, location_.Height(), location_.Width()); }
    unsigned char Visible() const { return visible_; }
    unsigned char Minimized() const { return 0; }
    CImVector BkColor() const { return bkColor_; }
    void SetBkColor(const CImVector& colour) { bkColor_ = colour; }
    unsigned long Style() const { return style_; }
    // The window's image: logical origin (0, 0), canvas coordinates.
    CImage* DrawingDest() const { return window_; }

    // Showing repaints the whole window; hiding draws nothing more.
    virtual void Show(unsigned char update);
    virtual void Hide(unsigned char update);
    // Paints the background into the window over |area| (null: all of it);
    // 1 when done, 0 when the window image cannot be held.
    virtual unsigned char Repaint(const CiRect* area);
    // Paints the background into |image| where its active area (in logical
    // coordinates, which are canvas coordinates) meets the window.
    virtual long RasterizeOnto(CImage* image);
    // Gives the window the size |size|; 0 when the image cannot be had.
    virtual unsigned char Resize(const C2iVector& size, unsigned char update);
    // Moves the window to |topLeft| (desktop coordinates).
    void MoveTo(const C2iVector& topLeft);
    // Hands the window's image to the window system's |backEnd| to show;
    // 13 without a valid window or back end, 9 when the image cannot be held.
    long Present(MTalmoBackEnd* backEnd);

    C2iVector TalmoDesktopToLocal(const C2iVector& p) const {
        return p - location_.TopLeft();
    }
    CiRect TalmoDesktopToLocal(const CiRect& r) const {
        return r.Offset(-location_.TopLeft());
    }
    C2iVector LocalToTalmoDesktop(const C2iVector& p) const {
        return p + location_.TopLeft();
    }
    CiRect LocalToTalmoDesktop(const CiRect& r) const {
        return r.Offset(location_.TopLeft());
    }

  private:
    CiRect location_;
    unsigned long style_;
    CImVector bkColor_;
    CImage* window_ = nullptr;
    unsigned char visible_ = 0;
};
