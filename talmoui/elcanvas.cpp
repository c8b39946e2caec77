// The image canvas: window rectangle, background and window image.
#include "talmoui/elcanvas.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"

// Failure is reported through the status, so callers must check validity afterwards. A null
// bkColor selects 0xFFFFFFFF, and the last parameter is ignored.
CElCanvas::CElCanvas(const CiRect& location, unsigned char show, unsigned long style,
                     const CImVector* bkColor, long)
    : location_(location),
      style_(style),
      bkColor_(bkColor ? *bkColor : CImVector(0xFFFFFFFFu)) {
    if (CAppl::appl_ == nullptr) {
        SetStatus(kTalmoNotReady);
        return;
    }
    // Negative extents become 0 for the window image only; location_ keeps the rectangle as it was
    // passed.
    const long w = location.Width() > 0 ? location.Width() : 0;
    const long h = location.Height() > 0 ? location.Height() : 0;
    window_ = new CImage(CImCreation(CAppl::appl_->SpoolSys(), w, h), CImParms());
    if (window_ == nullptr) {
        SetStatus(kTalmoMemory);
        return;
    }
    if (!window_->IsValid()) {
        SetStatus(kTalmoBadParameter);
        return;
    }
    // The flag is set directly, without a repaint, and only once the window image has proved
    // valid.
    if (show) {
        visible_ = 1;
    }
}

CElCanvas::~CElCanvas() {
    delete window_;
}

unsigned char CElCanvas::IsValidCanvas() const {
    return IsValid() && window_ != nullptr && window_->IsValid() ? 1 : 0;
}

void CElCanvas::Show(unsigned char update) {
    // A canvas that is already visible returns here, so update does not force a repaint.
    if (visible_) {
        return;
    }
    visible_ = 1;
    if (update) {
        Repaint(nullptr);
    }
}

void CElCanvas::Hide(unsigned char) {
    visible_ = 0;
}

unsigned char CElCanvas::Repaint(const CiRect* area) {
    if (!IsValidCanvas()) {
        return 0;
    }
    const CiRect r = area ? Local().Intersect(*area) : Local();
    // Nothing to paint counts as success; 0 is kept for an invalid canvas or a failed fill.
    if (r.IsEmpty()) {
        return 1;
    }
    CSgAcSaver saver(*window_, r);
    return window_->SetIVs(bkColor_) == 0 ? 1 : 0;
}

long CElCanvas::RasterizeOnto(CImage* image) {
    if (image == nullptr || !image->IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const CiRect inside = image->LogicalActiveArea().Intersect(Local());
    if (inside.IsEmpty()) {
        return 0;
    }
    // The overlap is in logical coordinates, so the origin is subtracted: with an origin x of 10,
    // a left edge of 30 becomes 20. Only the background colour is drawn, not the window image.
    CSgAcSaver saver(*image, inside.Offset(-image->LogicalOrigin()));
    return image->SetIVs(bkColor_);
}

unsigned char CElCanvas::Resize(const C2iVector& size, unsigned char update) {
    if (!IsValidCanvas() || size.x < 0 || size.y < 0) {
        return 0;
    }
    // The image is resized before location_ changes, so a failure leaves the old rectangle in
    // place.
    if (window_->Resize(size.x, size.y) != 0) {
        return 0;
    }
    location_.right = location_.left + size.x;
    location_.bottom = location_.top + size.y;
    if (update && visible_) {
        Repaint(nullptr);
    }
    return 1;
}

void CElCanvas::MoveTo(const C2iVector& topLeft) {
    // Shifting by the difference keeps the size: from (10, 10) to (25, 5) the offset is (15, -5).
    location_ = location_.Offset(topLeft - location_.TopLeft());
}

long CElCanvas::Present(MTalmoBackEnd* backEnd) {
    if (!IsValidCanvas() || backEnd == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // Pixels() is read only between Hold and Release, so the back end must finish with the pointer
    // before Present returns.
    if (window_->Hold() == 0) {
        return SetErr_(kTalmoMemory);
    }
    backEnd->Present(window_->Pixels(), int(window_->Width()), int(window_->Height()),
                     int(window_->Width()));
    window_->Release(1, 0);
    return SetErr_(kTalmoNoErr);
}
