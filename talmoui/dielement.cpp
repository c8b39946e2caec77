// The transformable image element: geometry, preparation, the bilinear
// resampler, editing, the mask brush and the hit test.
#include "talmoui/dielement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/classrecords.h"
#include "talmoui/resimage.h"

// Draws one image scaled, stretched and rotated about a pivot, with colour adjustments and an
// optional byte mask over its alpha. Im2Pr_ maps image pixels to the parent, and Pr2Im_ and
// Affine_ go back; CalcHull and ImBoundsPr find the visible outline, to which ResizeAroundIm fits
// the element's location. PrepRender bakes opacity, gamma, hue, saturation and mask into a
// bordered copy, and Resample reads that copy for each target pixel. Changes to image, mask or
// adjustments set prepStale_, so that ImRendering rebuilds the copy before drawing. The brush
// edits the mask and refreshes just the touched part of the copy while the button is down.
const char kCDiElementResType[] = "diel";
const float kRad2Deg = float(180.0 / M_PI);
const float kDeg2Rad = float(M_PI * (1.0 / 180.0));

namespace {

float Clamp(float v, float lo, float hi) {
    // The negated test sends NaN to the lower bound, so a setter that clamps never stores one.
    if (!(v >= lo)) {
        return lo;
    }
    return v > hi ? hi : v;
}

std::uint32_t Channel(std::uint32_t p, int shift) {
    return (p >> shift) & 0xFF;
}

long FloorL(double v) {
    return long(std::floor(v));
}

}  // namespace

// location_ is the point of the parent where the pivot lands, kept apart from the element's
// Location(). It starts at the centre in whole pixels: edges 0 and 5 give 2.
CDiElement::CDiElement(const CElemCreate& creation) : CElement(creation) {
    const CiRect& l = Location();
    location_ = C2Vector(float((l.left + l.right) / 2), float((l.top + l.bottom) / 2));
}

CDiElement::~CDiElement() {
    // The element is hidden while its image, prepared copy and mask still exist. The copy and the
    // mask are always deleted, but the image only when autoDestroy_ says so.
    if (IsValid()) {
        Hide(1);
    }
    delete prep_;
    prep_ = nullptr;
    ImResetImage(autoDestroy_);
    ResetMask();
}

long CDiElement::Identity() const {
    return 0x6469656C;
}

unsigned char CDiElement::IsValid() const {
    return CElement::IsValid() && (!image_ || image_->IsValid()) &&
                   (!prep_ || prep_->IsValid())
               ? 1
               : 0;
}

long CDiElement::ImResetImage(unsigned char destroy) {
    // A shared image is handed back with ReleaseSharedImage and must not be deleted, as others may
    // hold it. With |destroy| 0 the pointer is dropped and the image lives on.
    if (destroy && image_ != nullptr) {
        if (shared_) {
            ReleaseSharedImage(image_);
        } else {
            delete image_;
        }
    }
    image_ = nullptr;
    shared_ = 0;
    return 0;
}

long CDiElement::ResetMask() {
    delete mask_;
    mask_ = nullptr;
    return 0;
}

// --- geometry ------------------------------------------------------------------------

C2Vector CDiElement::ImPivLocIm() const {
    if (image_ == nullptr) {
        return C2Vector();
    }
    // The pivot in image pixels is a share of the size plus a fixed amount: an image 200 wide with
    // a relative part of 0.5 and an absolute part of 10 has it at x = 110.
    return C2Vector(float(image_->Width()) * pivRel_.x + pivAbs_.x,
                    float(image_->Height()) * pivRel_.y + pivAbs_.y);
}

// Takes the distance from the pivot, stretches it along the image's own axes, then rotates and
// scales it and adds location_. At scaling 1 and a quarter turn, a point one pixel right of the
// pivot lands one pixel below location_.
C2Vector CDiElement::Im2Pr_(const C2Vector& p) const {
    const C2Vector pivot = ImPivLocIm();
    const double dx = double(p.x - pivot.x) * stretchX_;
    const double dy = double(p.y - pivot.y) * stretchY_;
    const double s = std::sin(-double(rotation_)) * scaling_;
    const double c = std::cos(-double(rotation_)) * scaling_;
    return C2Vector(float(location_.x + c * dx + s * dy),
                    float(location_.y + c * dy - s * dx));
}

// The inverse of Im2Pr_, with the steps undone in reverse order: rotation and scaling first, the
// stretches last. It divides by the scaling and both stretches, which is why their setters clamp
// them to at least 0.01.
C2Vector CDiElement::Pr2Im_(const C2Vector& q) const {
    const C2Vector pivot = ImPivLocIm();
    const double dx = double(q.x) - location_.x;
    const double dy = double(q.y) - location_.y;
    const double s = std::sin(double(rotation_)) / scaling_;
    const double c = std::cos(double(rotation_)) / scaling_;
    return C2Vector(float((c * dx + s * dy) / stretchX_ + pivot.x),
                    float((c * dy - s * dx) / stretchY_ + pivot.y));
}

// Gives Pr2Im_ as six 16.16 fixed-point numbers, for points in the element's local coordinates
// instead of the parent's. The image x is a * x + b * y + e and the image y is c * x + d * y + f.
// Without rotation and at scaling 2, a and d are 32768: one target pixel is half an image pixel.
void CDiElement::Affine_(long& a, long& b, long& c, long& d, long& e, long& f) const {
    const double s = std::sin(double(rotation_)) / scaling_;
    const double co = std::cos(double(rotation_)) / scaling_;
    // The parent's origin in local coordinates; adding it to location_ gives the pivot's place in
    // the system the target is drawn in.
    const C2iVector o = ParentToLocal(C2iVector());
    const double x0 = double(o.x) + location_.x;
    const double y0 = double(o.y) + location_.y;
    const C2Vector pivot = ImPivLocIm();
    const double fa = co / stretchX_;
    const double fb = s / stretchX_;
    const double fc = -s / stretchY_;
    const double fd = co / stretchY_;
    const double fe = pivot.x - (fa * x0 + fb * y0);
    const double ff = pivot.y - (fc * x0 + fd * y0);
    a = long(fa * 65536.0);
    b = long(fb * 65536.0);
    c = long(fc * 65536.0);
    d = long(fd * 65536.0);
    e = long(fe * 65536.0);
    f = long(ff * 65536.0);
}

long CDiElement::CalcHull() {
    std::fill(hull_, hull_ + 4, 0);
    hullEmpty_ = false;
    if (image_ == nullptr) {
        return 0;
    }
    // The outline is taken over the whole image, whatever active area the caller has set; the
    // saver restores that area on each way out.
    CSgAcSaver whole(*image_);
    image_->ResetActiveArea();
    CImNavigator nav(*image_, 0);
    if (!nav.IsValid() || !nav.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    const long wl = nav.Width() - 1;
    const long hl = nav.Height() - 1;
    long cut[4] = {65535, 65535, 65535, 65535};
    bool any = false;
    for (long y = 0; y < nav.Height(); ++y) {
        const std::uint32_t* row = nav.Row(y);
        for (long x = 0; x < nav.Width(); ++x) {
            if ((row[x] >> 24) == 0) {
                continue;
            }
            any = true;
            // For each corner, the smallest x plus y distance of a visible pixel, in the order top
            // left, top right, bottom left, bottom right. This is how far a diagonal can cut into
            // the corner without touching anything visible. A fully opaque image gives four zeros.
            cut[0] = std::min(cut[0], x + y);
            cut[1] = std::min(cut[1], (wl - x) + y);
            cut[2] = std::min(cut[2], x + (hl - y));
            cut[3] = std::min(cut[3], (wl - x) + (hl - y));
        }
    }
    std::copy(cut, cut + 4, hull_);
    // Nothing visible: the bounds are empty rather than 65535 pixels wide.
    hullEmpty_ = !any;
    return 0;
}

// Bounds the image in the parent by the octagon left after the four corner cuts, not by its full
// rectangle, so a rotated image with transparent corners gets a tighter area. Without an image or
// visible pixels the bounds are empty and lie at location_.
CRect CDiElement::ImBoundsPr() const {
    if (image_ == nullptr || hullEmpty_) {
        return CRect(location_.y, location_.x, location_.y, location_.x);
    }
    const double wl = double(image_->Width() - 1);
    const double hl = double(image_->Height() - 1);
    const double c0 = double(hull_[0]);
    const double c1 = double(hull_[1]);
    const double c2 = double(hull_[2]);
    const double c3 = double(hull_[3]);
    C2Vector pts[8] = {{float(wl - c3), float(hl)}, {float(wl), float(hl - c3)},
                       {float(wl - c1), 0.0f},      {float(wl), float(c1)},
                       {float(c2), float(hl)},      {0.0f, float(hl - c2)},
                       {float(c0), 0.0f},           {0.0f, float(c0)}};
    const double lt = (wl - c1) - c0;
    // When the two cuts along an edge overlap, their ends on that edge lie outside the shape, and
    // both are replaced by the point where the diagonals cross. In an 11 by 11 image with one
    // visible pixel at (5, 5) all cuts are 10, lt is -10 and the point becomes (5, 5). The other
    // three edges work the same way.
    if (lt < 0) {
        pts[2] = pts[6] = C2Vector(float((wl - c1) - lt / 2), float(-lt / 2));
    }
    const double ll = (hl - c2) - c0;
    if (ll < 0) {
        pts[5] = pts[7] = C2Vector(float(-ll / 2), float((hl - c2) - ll / 2));
    }
    const double lb = (wl - c3) - c2;
    if (lb < 0) {
        pts[0] = pts[4] = C2Vector(float(c2 + lb / 2), float(hl + lb / 2));
    }
    const double lr = (hl - c3) - c1;
    if (lr < 0) {
        pts[1] = pts[3] = C2Vector(float(wl + lr / 2), float(c1 + lr / 2));
    }
    CRect r(65535.0f, 65535.0f, -65535.0f, -65535.0f);
    for (const C2Vector& p : pts) {
        const C2Vector q = Im2Pr_(p);
        r.top = std::min(r.top, q.y);
        r.left = std::min(r.left, q.x);
        r.bottom = std::max(r.bottom, q.y + 1.0f);
        r.right = std::max(r.right, q.x + 1.0f);
    }
    return r;
}

long CDiElement::InvalidateMove(const CiRect& oldPh) {
    const CiRect now = PhLocation();
    // Overlapping old and new areas are invalidated as one. Separate ones are done one by one, so
    // that the gap between them is not redrawn.
    if (oldPh.Overlaps(now)) {
        return InvalidatedPr(oldPh.Union(now), 1);
    }
    TALMO_RETURN_IF_ERROR(InvalidatedPr(oldPh, 1));
    return InvalidatedPr(now, 1);
}

long CDiElement::ResizeAroundIm(unsigned char update) {
    if (image_ == nullptr) {
        return 0;
    }
    // The old area must be read before SetLocation changes it, or the place the image leaves would
    // not be redrawn.
    const CiRect old = PhLocation();
    const CRect b = ImBoundsPr();
    // Rounded outwards on all four sides, so that a partly covered pixel at the rim still belongs
    // to the element.
    const CiRect r(FloorL(b.top), FloorL(b.left), long(std::ceil(b.bottom)),
                   long(std::ceil(b.right)));
    TALMO_RETURN_IF_ERROR(SetLocation(r, static_cast<unsigned char>(0)));
    return update ? InvalidateMove(old) : 0;
}

// --- setters ---------------------------------------------------------------------------

namespace {

bool Store(float& field, float value) {
    // Tells whether the value changed; the setters use this to avoid a needless rebuild or redraw.
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

long CDiElement::SetImLayer(unsigned long v, unsigned char update) {
    if (layer_ == v) {
        return 0;
    }
    // The layer is not part of the prepared pixels, so the copy stays usable.
    layer_ = v;
    return update ? Invalidated_(1) : 0;
}

long CDiElement::SetImOpacity(float v, unsigned char update) {
    if (!Store(opacity_, Clamp(v, 0.0f, 1.0f))) {
        return 0;
    }
    // Opacity is baked into the prepared copy, like gamma, hue and saturation, so a new value
    // means a new copy and not just a redraw.
    prepStale_ = 1;
    return update ? Invalidated_(1) : 0;
}

long CDiElement::SetImGamma(float v, unsigned char update) {
    if (!Store(gamma_, Clamp(v, 0.01f, 1.99f))) {
        return 0;
    }
    prepStale_ = 1;
    return update ? Invalidated_(1) : 0;
}

long CDiElement::SetImHueAdj(float v, unsigned char update) {
    if (!Store(hue_, Clamp(v, -1.0f, 1.0f))) {
        return 0;
    }
    prepStale_ = 1;
    return update ? Invalidated_(1) : 0;
}

long CDiElement::SetImSatAdj(float v, unsigned char update) {
    if (!Store(sat_, Clamp(v, 0.01f, 1.99f))) {
        return 0;
    }
    prepStale_ = 1;
    return update ? Invalidated_(1) : 0;
}

long CDiElement::SetImScaling(float v, unsigned char update) {
    if (!Store(scaling_, Clamp(v, 0.01f, 256.0f))) {
        return 0;
    }
    xformStale_ = 1;
    // With |update| 0 the element's location is not fitted to the new size. A caller that sets
    // several values this way calls ResizeAroundIm once at the end, as SetupFromRes does.
    return update ? ResizeAroundIm(1) : 0;
}

long CDiElement::SetImRotation(float radians, unsigned char update) {
    if (!Store(rotation_, radians)) {
        return 0;
    }
    xformStale_ = 1;
    return update ? ResizeAroundIm(1) : 0;
}

long CDiElement::SetImStretchX(float v, unsigned char update) {
    if (!Store(stretchX_, Clamp(v, 0.01f, 256.0f))) {
        return 0;
    }
    xformStale_ = 1;
    return ResizeAroundIm(update);
}

long CDiElement::SetImStretchY(float v, unsigned char update) {
    if (!Store(stretchY_, Clamp(v, 0.01f, 256.0f))) {
        return 0;
    }
    xformStale_ = 1;
    return ResizeAroundIm(update);
}

long CDiElement::SetImUseCache(unsigned char v, unsigned char update) {
    if (useCache_ == v) {
        return 0;
    }
    useCache_ = v;
    xformStale_ = 1;
    return update ? Invalidated_(1) : 0;
}

long CDiElement::SetImage(CImage* image, unsigned char shared, unsigned char destroy,
                          unsigned char update) {
    if (image == image_) {
        return 0;
    }
    // The mask belongs to the pixels of the old image and goes with it. ImResetImage has to run
    // before shared_ is overwritten, because it reads the old flag to choose between release and
    // deletion.
    ResetMask();
    ImResetImage(destroy);
    image_ = image;
    shared_ = shared;
    prepStale_ = 1;
    // The hull is renewed, but the location is not fitted here; that takes a call of
    // ResizeAroundIm.
    TALMO_RETURN_IF_ERROR(CalcHull());
    return update && Visible() && image_ ? Invalidated_(1) : 0;
}

long CDiElement::SetImage(CResourceEnv& env, long id, unsigned char shared,
                          unsigned char detached, unsigned char destroy,
                          unsigned char update) {
    CImage* image = nullptr;
    const CResImCreation creation(&env);
    const CResImParms parms(id);
    // |shared| wins over |detached|. It is also passed on to the other SetImage, so that the image
    // is later released in the way that fits how it was loaded.
    const long loaded = shared     ? LoadImageFromRes(image, creation, parms)
                        : detached ? LoadDetachedImageFromRes(image, creation, parms)
                                   : LoadSpooledImageFromRes(image, creation, parms);
    // A failed load returns before the current image is touched, so the element keeps showing it.
    TALMO_RETURN_IF_ERROR(SetErr_(loaded));
    return SetImage(image, shared, destroy, update);
}

long CDiElement::SetImage(CResourceEnv& env, const char* name, unsigned char shared,
                          unsigned char detached, unsigned char destroy,
                          unsigned char update) {
    CImage* image = nullptr;
    const CResImCreation creation(&env);
    const CResImParms parms(name ? name : "");
    const long loaded = shared     ? LoadImageFromRes(image, creation, parms)
                        : detached ? LoadDetachedImageFromRes(image, creation, parms)
                                   : LoadSpooledImageFromRes(image, creation, parms);
    TALMO_RETURN_IF_ERROR(SetErr_(loaded));
    return SetImage(image, shared, destroy, update);
}

long CDiElement::SetMask(CSpoolGrid* mask, unsigned char destroy, unsigned char update) {
    // The element owns the mask it is given: ResetMask and the destructor delete it. The
    // comparison keeps a mask that is set a second time from being deleted.
    if (destroy && mask != mask_) {
        delete mask_;
    }
    mask_ = mask;
    prepStale_ = 1;
    xformStale_ = 1;
    return update ? Invalidated(1) : 0;
}

long CDiElement::SetImPivot(const C2Vector& rel, const C2Vector& abs, unsigned char move,
                            unsigned char update) {
    // The old pivot is read first, since the code below needs both the old and the new one.
    const C2Vector p0 = ImPivLocIm();
    pivRel_ = rel;
    pivAbs_ = abs;
    xformStale_ = 1;
    if (!move) {
        if (image_ == nullptr) {
            return 0;
        }
        // The image stays where it was: the location moves with the pivot.
        const C2Vector p1 = ImPivLocIm();
        // Both points are mapped with the new pivot already in place. Their distance is how far
        // the image would jump, and adding it to location_ cancels the jump.
        const C2Vector shift = Im2Pr_(p1) - Im2Pr_(p0);
        location_ = location_ + shift;
    }
    return ResizeAroundIm(update);
}

long CDiElement::SetImPivotPr(const C2iVector& point, unsigned char move,
                              unsigned char update) {
    // The relative part is zero, so the pivot becomes the fixed image pixel under |point|, which
    // is given in the parent's coordinates.
    return SetImPivot(C2Vector(), Pr2Im_(C2Vector(float(point.x), float(point.y))), move,
                      update);
}

long CDiElement::SetImLocation(const C2Vector& v, unsigned char update) {
    location_ = v;
    xformStale_ = 1;
    return ResizeAroundIm(update);
}

long CDiElement::OffsetImLocation(const C2iVector& v, unsigned char) {
    const CiRect old = PhLocation();
    TALMO_RETURN_IF_ERROR(
        SetLocation(Location().Offset(v), static_cast<unsigned char>(0)));
    // The pivot follows the distance the element really moved, not the one asked for, so the two
    // stay together if SetLocation arrives at another place.
    const C2iVector moved = PhLocation().TopLeft() - old.TopLeft();
    location_ = location_ + C2Vector(float(moved.x), float(moved.y));
    xformStale_ = 1;
    return InvalidateMove(old);
}

long CDiElement::ImChanged(unsigned char update) {
    // The new outline takes effect in the element's location at the next ResizeAroundIm, which is
    // not called here.
    TALMO_RETURN_IF_ERROR(SetErr_(CalcHull()));
    // Changed pixels must reach the prepared image too.
    prepStale_ = 1;
    return update && image_ && Visible() ? Invalidated_(1) : 0;
}

long CDiElement::InvalidatedIm() {
    return image_ && Visible() ? Invalidated_(1) : 0;
}

// --- preparation ---------------------------------------------------------------------

void CDiElement::GammaTable(float gamma, unsigned char table[256]) {
    const float g = Clamp(gamma, 0.01f, 1.99f);
    // Values up to 1 give the exponent 1 / g and darken; values above 1 give 2 - g and brighten.
    // The clamp keeps the exponent positive and finite.
    const double p = g <= 1.0f ? 1.0 / double(g) : 2.0 - double(g);
    for (int i = 0; i < 256; ++i) {
        // The curve is offset by 16 and the result clamped. At gamma 0.5 the exponent is 2, and
        // 128 becomes 288 * (144 / 288)^2 - 16 = 56; at gamma 1.5 the exponent is 0.5, and 56
        // becomes 128 again.
        const long v = long(288.0 * std::pow((i + 16) / 288.0, p)) - 16;
        table[i] = static_cast<unsigned char>(std::clamp(v, 0L, 255L));
    }
}

void CDiElement::HueMix(float hue, float saturation, long mix[3]) {
    // The hue range -1 to 1 becomes a position on a circle of length 3, where each unit passes the
    // weight from one channel to the next. Hue 0 gives 0 and leaves the channels in place; 0.5
    // gives 3.75 mod 3 = 0.75, so x is 0.25 and y 0.75. Both -1 and 1 give 1.5.
    double t = std::fmod(1.5 * double(hue) + 3.0, 3.0);
    t = std::clamp(t, 0.0, 3.0);
    const double k = std::trunc(t);
    const double fr = t - k;
    double x;
    double y;
    if (t < 1.0) {
        x = 1.0 - fr;
        y = fr;
    } else if (t < 2.0) {
        x = 0.0;
        y = 1.0 - fr;
    } else {
        x = fr;
        y = 0.0;
    }
    // The saturation factor scales each weight's distance from one third. Below 1 it draws the
    // channels together; above 1 it spreads them, with 1.5 giving a factor of 2. The value must
    // stay below 2, which SetImSatAdj ensures.
    const double q =
        saturation < 1.0f ? double(saturation) : 1.0 / (2.0 - double(saturation));
    const double third = double(0.33333334f);
    mix[0] = long(((x - third) * q + third) * 65536.0);
    mix[1] = long(((y - third) * q + third) * 65536.0);
    // The third weight is the remainder, so the three always add up to 65536 and a grey pixel
    // keeps its value whatever the hue and saturation.
    mix[2] = 65536 - mix[0] - mix[1];
}

// Builds the prepared copy, or just the part in |area|, given in image pixels; null means the
// whole image. The stages run in a fixed order: opacity and gamma, hue and saturation, then the
// mask.
long CDiElement::PrepRender(const CiRect* area) {
    xformStale_ = 1;
    // Cleared here for partial areas too. During a brush stroke this keeps ImRendering from
    // rebuilding the whole copy at each redraw.
    prepStale_ = 0;
    if (image_ == nullptr) {
        return 0;
    }
    const long w = image_->Width();
    const long h = image_->Height();
    if (prep_ == nullptr) {
        // The copy has one extra pixel on each side, so that the bilinear sampling at the image's
        // rim has neighbours to read.
        prep_ =
            new CImage(CImCreation(CAppl::appl_->SpoolSys(), w + 2, h + 2), CImParms());
        if (prep_ == nullptr || !prep_->IsValid()) {
            delete prep_;
            prep_ = nullptr;
            return SetErr_(kTalmoMemory);
        }
    } else if (prep_->Width() != w + 2 || prep_->Height() != h + 2) {
        if (prep_->Resize(w + 2, h + 2) != 0) {
            return SetErr_(kTalmoMemory);
        }
    }
    // Set before the savers record the state, so it remains after them: image pixel (0, 0) lies at
    // (1, 1) of the copy, and both have the same logical coordinates.
    prep_->SetLogicalOrigin(image_->LogicalOrigin() - C2iVector(1, 1));
    CSgStSaver imageState(*image_);
    CSgStSaver prepState(*prep_);
    image_->SetLogicalOrigin(C2iVector());
    prep_->SetLogicalOrigin(C2iVector());
    image_->ResetActiveArea();
    prep_->ResetActiveArea();
    if (area != nullptr) {
        // The brush passes areas that can reach past the image. The loops use the active area read
        // back from the image, not |area| itself.
        image_->SetActiveArea(*area);
        if (image_->ActiveArea().IsEmpty()) {
            return 0;
        }
    }
    const CiRect src = image_->ActiveArea();
    const bool whole = area == nullptr;
    unsigned char alpha[256];
    unsigned char gammaT[256];
    const bool doAlpha = opacity_ != 1.0f || gamma_ != 1.0f;
    const bool doGamma = gamma_ != 1.0f;
    for (int i = 0; i < 256; ++i) {
        // Opacity scales the alpha and rounds down: at 0.5 an alpha of 200 becomes 100. At opacity
        // 1 the table changes nothing, so the gamma branch can use it in every case.
        alpha[i] =
            static_cast<unsigned char>(long(float(i) / 256.0f * opacity_ * 256.0f));
    }
    if (doGamma) {
        GammaTable(gamma_, gammaT);
    }
    if (!image_->Hold()) {
        return SetErr_(kTalmoMemory);
    }
    if (!prep_->Hold()) {
        image_->Release(0, 0);
        return SetErr_(kTalmoMemory);
    }
    const std::uint32_t* in = image_->Pixels();
    std::uint32_t* out = prep_->Pixels();
    const long pw = w + 2;
    for (long y = src.top; y < src.bottom; ++y) {
        const std::uint32_t* row = in + y * w;
        // One row down and one pixel right, past the border, so that the same x serves for source
        // and copy.
        std::uint32_t* dst = out + (y + 1) * pw + 1;
        for (long x = src.left; x < src.right; ++x) {
            std::uint32_t p = row[x];
            if (doGamma) {
                p = std::uint32_t(alpha[p >> 24]) << 24 |
                    std::uint32_t(gammaT[Channel(p, 16)]) << 16 |
                    std::uint32_t(gammaT[Channel(p, 8)]) << 8 | gammaT[Channel(p, 0)];
            } else if (doAlpha) {
                p = (p & 0x00FFFFFFu) | std::uint32_t(alpha[p >> 24]) << 24;
            }
            dst[x] = p;
        }
        if (whole) {
            std::uint32_t* line = out + (y + 1) * pw;
            // The border repeats the colour of the edge pixel at alpha 0. A sample across the rim
            // then fades out in that colour instead of mixing in black.
            line[0] = line[1] & 0x00FFFFFFu;
            line[w + 1] = line[w] & 0x00FFFFFFu;
        }
    }
    if (hue_ != 0.0f || sat_ != 1.0f) {
        long mix[3];
        HueMix(hue_, sat_, mix);
        const std::int32_t cx = std::int32_t(mix[0]);
        const std::int32_t cy = std::int32_t(mix[1]);
        const std::int32_t cz = std::int32_t(mix[2]);
        for (long y = src.top; y < src.bottom; ++y) {
            std::uint32_t* dst = out + (y + 1) * pw + 1;
            for (long x = src.left; x < src.right; ++x) {
                const std::uint32_t p = dst[x];
                const std::int32_t c0 = std::int32_t(Channel(p, 0));
                const std::int32_t c1 = std::int32_t(Channel(p, 8));
                const std::int32_t c2 = std::int32_t(Channel(p, 16));
                const auto mixed = [](std::int32_t v) {
                    return std::uint32_t(std::clamp(v >> 16, 0, 255));
                };
                // Each output channel is a sum of all three inputs, with the weights rotated by
                // one place per row. The result is 16.16 fixed point, and the clamp is needed
                // because a high saturation makes some weights negative and others larger than 1.
                const std::uint32_t n0 = mixed(cx * c0 + cz * c1 + cy * c2);
                const std::uint32_t n1 = mixed(cy * c0 + cx * c1 + cz * c2);
                const std::uint32_t n2 = mixed(cz * c0 + cy * c1 + cx * c2);
                dst[x] = (p & 0xFF000000u) | n2 << 16 | n1 << 8 | n0;
            }
        }
    }
    if (whole) {
        // The top and bottom rows are copied after the side pixels were written, so the corners
        // are filled as well.
        std::memcpy(out, out + pw, std::size_t(pw) * 4);
        std::memcpy(out + (h + 1) * pw, out + h * pw, std::size_t(pw) * 4);
        for (long x = 0; x < pw; ++x) {
            out[x] &= 0x00FFFFFFu;
            out[(h + 1) * pw + x] &= 0x00FFFFFFu;
        }
    }
    long result = 0;
    if (mask_ != nullptr) {
        if (mask_->Hold()) {
            const auto* m = static_cast<const unsigned char*>(mask_->Address());
            const long mw = mask_->Width();
            for (long y = src.top; y < std::min(src.bottom, mask_->Height()); ++y) {
                for (long x = src.left; x < std::min(src.right, mw); ++x) {
                    const std::uint32_t mv = m[y * mw + x];
                    // A mask byte of 255 leaves the alpha as it is, so the multiplication is
                    // skipped.
                    if (mv == 255) {
                        continue;
                    }
                    std::uint32_t& p = out[(y + 1) * pw + x + 1];
                    const std::uint32_t a = p >> 24;
                    // Multiplies by mv / 255 without a division. For a mask byte of 128 the factor
                    // is 257 * 128 + 1 = 32897, and an alpha of 200 becomes 6579400 >> 16 = 100.
                    const std::uint32_t na = (a * (257 * mv + (mv >> 7))) >> 16;
                    p = (p & 0x00FFFFFFu) | na << 24;
                }
            }
            mask_->Release(0, 0);
        } else {
            result = SetErr_(kTalmoMemory);
        }
    }
    prep_->Release(1, 0);
    image_->Release(0, 0);
    return result;
}

// Finds the rectangle of the prepared copy that still has visible pixels, so that Resample can
// skip the rest. It reads the alpha of the copy, so PrepRender has to run before it.
long CDiElement::CalcMaskOpt() {
    visibleArea_ = CiRect(-65535, -65535, 65535, 65535);
    if (prep_ == nullptr || mask_ == nullptr) {
        return 0;
    }
    visibleArea_ = CiRect(0, 0, mask_->Height(), mask_->Width());
    CSgStSaver state(*prep_);
    prep_->SetLogicalOrigin(C2iVector());
    prep_->ResetActiveArea();
    CImNavigator nav(*prep_, 0);
    if (!nav.IsValid() || !nav.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    long minX = nav.Width() - 1;
    long maxX = 0;
    long minY = nav.Height() - 1;
    long maxY = 0;
    for (long y = 0; y < nav.Height(); ++y) {
        for (long x = 0; x < nav.Width(); ++x) {
            if ((nav.Row(y)[x] >> 24) != 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // With nothing visible the extremes keep their start values, and the area is made empty. In a
    // copy 6 wide minX stays 5 and maxX becomes 4, so left and right are both 5.
    if (maxX < minX) {
        maxX = minX - 1;
    }
    if (maxY < minY) {
        maxY = minY - 1;
    }
    visibleArea_ = CiRect(minY, minX, maxY + 1, maxX + 1);
    return 0;
}

// --- the resampler -----------------------------------------------------------------

long CDiElement::CacheRender(CImage* target) const {
    return Resample(target, false);
}

long CDiElement::CacheRenderMerge(CImage* target) const {
    return Resample(target, true);
}

// Goes over the target's pixels and fetches for each the matching point of the prepared copy, with
// bilinear interpolation. Working backwards from the target leaves no holes when the image is
// enlarged. |merge| computes a combined alpha for targets that have transparency of their own.
long CDiElement::Resample(CImage* target, bool merge) const {
    if (prep_ == nullptr || target == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    CSgStSaver state(*prep_);
    prep_->SetLogicalOrigin(C2iVector());
    prep_->ResetActiveArea();
    CImNavigator src(*prep_, 0);
    CImNavigator dst(*target, 1);
    if (!src.IsValid() || !src.IsHeld() || !dst.IsValid() || !dst.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    // The logical coordinates of the first target pixel, in which Affine_ expects its input.
    const long x0 = target->ActiveArea().left + target->LogicalOrigin().x;
    const long y0 = target->ActiveArea().top + target->LogicalOrigin().y;
    long a;
    long b;
    long c;
    long d;
    long e;
    long f;
    Affine_(a, b, c, d, e, f);
    // Affine_ gives image coordinates; one whole pixel in 16.16 is added for the border of the
    // copy.
    e += 65536;
    f += 65536;
    const long wp = src.Width();
    const long hp = src.Height();
    long loX = 0;
    long loY = 0;
    // Source positions are in 1/256 pixel, and each sample also reads the pixel to the right and
    // the one below. For a copy 6 wide the limit is 1279, which is column 4, so the neighbour is
    // column 5, the last.
    long hiX = 256 * (wp - 1) - 1;
    long hiY = 256 * (hp - 1) - 1;
    // The search is narrowed only when the visible area leaves out a corner of the mask. The full
    // area set at the start of a brush stroke holds both corners, so newly painted parts are not
    // cut off.
    if (!merge && mask_ != nullptr &&
        !(visibleArea_.Encloses(C2iVector(0, 0)) &&
          visibleArea_.Encloses(C2iVector(mask_->Width() - 1, mask_->Height() - 1)))) {
        loX = 256 * visibleArea_.left;
        loY = 256 * visibleArea_.top;
        hiX = std::min(hiX, 256 * visibleArea_.right);
        hiY = std::min(hiY, 256 * visibleArea_.bottom);
    }
    const auto lerp = [](std::int32_t p0, std::int32_t p1, std::int32_t fr) {
        // The 128 rounds to the nearest value: halfway from 0 to 255 is (255 * 128 + 128) >> 8 =
        // 128.
        return p0 + (((p1 - p0) * fr + 128) >> 8);
    };
    for (long j = 0; j < dst.Height(); ++j) {
        std::uint32_t* row = dst.Row(j);
        const long y = y0 + j;
        for (long i = 0; i < dst.Width(); ++i) {
            const long x = x0 + i;
            const long xs = (a * x + b * y + e + 32767) >> 8;
            const long ys = (c * x + d * y + f + 32767) >> 8;
            if (xs < loX || xs > hiX || ys < loY || ys > hiY) {
                continue;
            }
            const std::uint32_t* top = src.Row(ys >> 8) + (xs >> 8);
            const std::uint32_t* bottom = src.Row((ys >> 8) + 1) + (xs >> 8);
            const std::uint32_t p00 = top[0];
            const std::uint32_t p01 = top[1];
            const std::uint32_t p10 = bottom[0];
            const std::uint32_t p11 = bottom[1];
            if (!merge && (p00 >> 24) == 0 && (p11 >> 24) == 0) {
                continue;
            }
            const std::int32_t fx = std::int32_t(xs & 255);
            const std::int32_t fy = std::int32_t(ys & 255);
            std::uint32_t r = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const std::int32_t t = lerp(std::int32_t(Channel(p00, shift)),
                                            std::int32_t(Channel(p01, shift)), fx);
                const std::int32_t u = lerp(std::int32_t(Channel(p10, shift)),
                                            std::int32_t(Channel(p11, shift)), fx);
                r |= std::uint32_t(lerp(t, u, fy) & 0xFF) << shift;
            }
            const std::uint32_t dpx = row[i];
            const std::int32_t ar = std::int32_t(r >> 24);
            const std::int32_t ad = std::int32_t(dpx >> 24);
            std::uint32_t out = 0;
            if (!merge) {
                // Stretches the alpha from 0..255 to 0..256, so that a fully opaque sample
                // replaces the target's colour exactly. The alpha byte written below is that of
                // the sample.
                const std::int32_t w = ar + (ar >> 7);
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::int32_t dc = std::int32_t(Channel(dpx, shift));
                    const std::int32_t rc = std::int32_t(Channel(r, shift));
                    out |= std::uint32_t((dc + (((rc - dc) * w) >> 8)) & 0xFF) << shift;
                }
                out |= std::uint32_t(ar) << 24;
            } else if (ar == 0) {
                continue;
            } else if (ar == 255 || ad == 0) {
                // An opaque sample, or a target pixel with nothing in it, needs no mixing.
                out = r;
            } else if (ad == 255) {
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::int32_t dc = std::int32_t(Channel(dpx, shift));
                    const std::int32_t rc = std::int32_t(Channel(r, shift));
                    out |= std::uint32_t((dc + (((rc - dc) * ar) >> 8)) & 0xFF) << shift;
                }
                out |= 0xFF000000u;
            } else {
                // The usual "over" rule for two partly transparent pixels. With both alphas 128, t
                // is 63 and the result's alpha 191; the sample's share of the colour is 128 / 191,
                // held as 43919 of 65536. Neither alpha is 0 here, so the division is by a
                // positive number.
                const std::uint32_t t =
                    (std::uint32_t(255 - ar) * std::uint32_t(ad) * 257) >> 16;
                const std::uint32_t oa = std::uint32_t(ar) + t;
                const std::int32_t w = std::int32_t((std::uint32_t(ar) << 16) / oa);
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::int64_t dc = std::int64_t(Channel(dpx, shift));
                    const std::int64_t rc = std::int64_t(Channel(r, shift));
                    out |= std::uint32_t((dc + (((rc - dc) * w) >> 16)) & 0xFF) << shift;
                }
                out |= oa << 24;
            }
            row[i] = out;
        }
    }
    return 0;
}

long CDiElement::ImRendering(unsigned long layer, CImage* target) {
    // Leaves before any preparation when nothing would show: no image, an opacity that rounds to
    // 0, or another layer.
    if (image_ == nullptr || long(std::trunc(double(opacity_) * 256.0 + 0.5)) == 0 ||
        layer != layer_) {
        return 0;
    }
    if (prepStale_) {
        TALMO_RETURN_IF_ERROR(SetErr_(PrepRender(nullptr)));
    }
    return SetErr_(mergeMode_ ? CacheRenderMerge(target) : CacheRender(target));
}

long CDiElement::Render(unsigned long layer, CImage* target) {
    TALMO_RETURN_IF_ERROR(CElement::Render(layer, target));
    return ImRendering(layer, target);
}

// Draws |source|, another rendition of the image, into |target| with the present settings,
// enlarged by |factor|. It puts the source in place of the element's own image, runs the normal
// rendering and restores the fields. Both images stay the property of their owners.
long CDiElement::HiResRip(CImage* source, CImage* target, float factor,
                          unsigned char merge) {
    if (source == nullptr || target == nullptr || image_ == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // The fields the rip changes, put back afterwards.
    CImage* const image = image_;
    CImage* const prep = prep_;
    CSpoolGrid* const mask = mask_;
    const C2Vector pivAbs = pivAbs_;
    const C2Vector location = location_;
    const float scaling = scaling_;
    const unsigned char shared = shared_;
    const unsigned char useCache = useCache_;
    const unsigned char prepStale = prepStale_;
    const unsigned char xformStale = xformStale_;
    const bool hullEmpty = hullEmpty_;
    long hull[4];
    std::copy(hull_, hull_ + 4, hull);
    const CiRect visible = visibleArea_;

    // The mask follows the source's size.
    CSpoolGrid* bigMask = nullptr;
    if (mask != nullptr) {
        bigMask = new CSpoolGrid(
            CSgCreation(CAppl::appl_->SpoolSys(), source->Width(), source->Height(), 1),
            CSgParms());
        if (bigMask != nullptr && bigMask->IsValid() && bigMask->Hold() && mask->Hold()) {
            const auto* m = static_cast<const unsigned char*>(mask->Address());
            auto* out = static_cast<unsigned char*>(bigMask->Address());
            for (long y = 0; y < source->Height(); ++y) {
                // Takes the nearest mask pixel: for a mask 100 high and a source 400 high, row 399
                // reads row 99.
                const long my =
                    std::min(mask->Height() - 1, y * mask->Height() / source->Height());
                for (long x = 0; x < source->Width(); ++x) {
                    const long mx =
                        std::min(mask->Width() - 1, x * mask->Width() / source->Width());
                    out[y * source->Width() + x] = m[my * mask->Width() + mx];
                }
            }
            mask->Release(0, 0);
            bigMask->Release(1, 0);
        }
    }
    // The source's width is balanced out first, then the factor applied. An image 100 wide with a
    // source 400 wide and factor 4 keeps its scaling, as 0.25 * 4 = 1.
    scaling_ = float(image->Width()) / float(source->Width()) * scaling_ * factor;
    image_ = source;
    // The element's own copy is set aside, not deleted. With a null copy and prepStale_ set,
    // ImRendering builds a temporary one from the source.
    prep_ = nullptr;
    mask_ = bigMask;
    pivAbs_ = pivAbs_ * factor;
    location_ = location_ * factor;
    shared_ = 0;
    useCache_ = 0;
    prepStale_ = 1;
    xformStale_ = 1;
    // The bounds below depend on the outline of the source, which has its own size.
    CalcHull();
    const CRect b = ImBoundsPr();
    const CiRect r(FloorL(b.top), FloorL(b.left), long(std::ceil(b.bottom)),
                   long(std::ceil(b.right)));
    long result = 0;
    {
        CSgStSaver targetState(*target);
        // Target pixel (0, 0) receives the bounds' top-left corner.
        target->SetLogicalOrigin(ParentToLocal(r.TopLeft()));
        target->SetActiveArea(CiRect(0, 0, r.Height(), r.Width()));
        mergeMode_ = merge;
        result = ImRendering(layer_, target);
        mergeMode_ = 0;
    }
    // At this point prep_ is the temporary copy, so it must be deleted before the saved pointer is
    // put back.
    delete prep_;
    delete bigMask;
    image_ = image;
    prep_ = prep;
    mask_ = mask;
    pivAbs_ = pivAbs;
    location_ = location;
    scaling_ = scaling;
    shared_ = shared;
    useCache_ = useCache;
    prepStale_ = prepStale;
    xformStale_ = xformStale;
    hullEmpty_ = hullEmpty;
    std::copy(hull, hull + 4, hull_);
    visibleArea_ = visible;
    return result;
}

// --- mask editing --------------------------------------------------------------------

long CDiElement::MakeMask(unsigned char value) {
    if (image_ == nullptr) {
        return SetErr_(15);
    }
    // The new mask is made and filled before the old one is deleted, so a failure leaves the
    // element as it was. It has one byte per image pixel, 255 for fully shown and 0 for hidden.
    auto* mask = new CSpoolGrid(
        CSgCreation(CAppl::appl_->SpoolSys(), image_->Width(), image_->Height(), 1),
        CSgParms());
    if (mask == nullptr || !mask->IsValid()) {
        delete mask;
        return SetErr_(kTalmoMemory);
    }
    if (!FillByteGrid(*mask, value)) {
        delete mask;
        return SetErr_(kTalmoMemory);
    }
    delete mask_;
    mask_ = mask;
    prepStale_ = 1;
    return 0;
}

// Applies one round spot to the mask, with |centre| and |radius| in mask pixels. The effect is
// strongest in the middle and falls with the square of the distance to nothing at the rim.
long CDiElement::Dab(const C2Vector& centre, float radius, float strength, bool paint) {
    if (mask_ == nullptr) {
        return 0;
    }
    const long mw = mask_->Width();
    const long mh = mask_->Height();
    const long left = std::max(0L, long(centre.x - radius));
    const long top = std::max(0L, long(centre.y - radius));
    const long right = std::min(mw, long(centre.x + radius));
    const long bottom = std::min(mh, long(centre.y + radius));
    // A spot wholly outside the mask changes nothing and leaves the prepared copy valid.
    if (left >= right || top >= bottom) {
        return 0;
    }
    // 1/16-pixel units in 64 bits: a large radius does not overflow.
    const std::int64_t cx16 = std::int64_t(16.0f * centre.x);
    const std::int64_t cy16 = std::int64_t(16.0f * centre.y);
    const std::int64_t r16 = std::int64_t(16.0f * radius);
    const std::int64_t r2 = r16 * r16;
    if (r2 == 0) {
        return 0;
    }
    // Chosen so that the weight below stays under 256. With radius 10 and strength 1, r2 is 25600
    // and k is 655: the weight is 255 at the centre and 191 halfway out.
    const std::int64_t k = std::int64_t(16777215.0 * double(strength)) / r2;
    if (!mask_->Hold()) {
        return SetErr_(kTalmoMemory);
    }
    auto* m = static_cast<unsigned char*>(mask_->Address());
    for (long y = top; y < bottom; ++y) {
        for (long x = left; x < right; ++x) {
            const std::int64_t dx = 16 * std::int64_t(x) - cx16;
            const std::int64_t dy = 16 * std::int64_t(y) - cy16;
            const std::int64_t d2 = dx * dx + dy * dy;
            if (d2 >= r2) {
                continue;
            }
            const std::int64_t w = ((r2 - d2) * k) >> 16;
            unsigned char& byte = m[y * mw + x];
            // Painting moves the byte towards 255 and erasing towards 0, each by weight / 256 of
            // the distance left. Repeated weak spots therefore build up gradually and cannot leave
            // the range of a byte.
            if (paint) {
                byte =
                    static_cast<unsigned char>(255 - (((256 - w) * (255 - byte)) >> 8));
            } else {
                byte = static_cast<unsigned char>(((256 - w) * byte) >> 8);
            }
        }
    }
    mask_->Release(1, 0);
    prepStale_ = 1;
    return 0;
}

long CDiElement::PaintDab(const C2Vector& centre, float radius, float strength) {
    return Dab(centre, radius, strength, true);
}

long CDiElement::EraseDab(const C2Vector& centre, float radius, float strength) {
    return Dab(centre, radius, strength, false);
}

bool CDiElement::NextDab(const C2Vector& prev, const C2Vector& pointer, float spacing,
                         C2Vector& centre) {
    const double dx = double(pointer.x) - prev.x;
    const double dy = double(pointer.y) - prev.y;
    const double dist = std::sqrt(dx * dx + dy * dy);
    // With a spacing of 0 or more, passing this test means the distance is positive, so the
    // division below is by a number above zero.
    if (!(dist > spacing)) {
        return false;
    }
    // Goes one spacing towards the pointer, not to the pointer itself: from (0, 0) to (10, 0) with
    // spacing 2 the next centre is (2, 0). The caller repeats this until the pointer is reached,
    // so a fast movement leaves no gaps.
    centre = C2Vector(float(prev.x + dx * spacing / dist),
                      float(prev.y + dy * spacing / dist));
    return true;
}

long CDiElement::DoBrushStroke(EBrushMode mode, float radius, float strength) {
    if (mode != kBrushPaint && mode != kBrushErase) {
        return SetErr_(16);
    }
    // Opens the visible area to the full mask, so that parts hidden until now show up while they
    // are painted back.
    visibleArea_ = mask_ ? CiRect(0, 0, mask_->Height(), mask_->Width())
                         : CiRect(-65535, -65535, 65535, 65535);
    radius = Clamp(radius, 1.0f, 64.0f);
    strength = Clamp(strength, 0.02f, 1.0f);
    if (mask_ == nullptr) {
        // Without a mask the whole image is already shown, so there is nothing to paint back.
        // Erasing needs a mask and starts with one that shows everything.
        if (mode == kBrushPaint) {
            return 0;
        }
        TALMO_RETURN_IF_ERROR(MakeMask(255));
    }
    const auto pointerInImage = [this] {
        int px = 0;
        int py = 0;
        CPlatform::PointerLoc(&px, &py);
        C2iVector p(px, py);
        if (Parent() != nullptr) {
            p = Parent()->TalmoDesktopToLocal(p);
        }
        return Pr2Im_(C2Vector(float(p.x), float(p.y)));
    };
    // The caller's radius is in the parent's pixels, the mask's in image pixels. Radius 20 at
    // scaling 2 gives r = 10 and a spot every 2 image pixels.
    const float r = radius / scaling_;
    const float spacing = 0.2f * r;
    C2Vector prev = pointerInImage();
    CAppl::appl_->HidePointer();
    CiRect imageArea;
    CiRect shown;
    int pending = 0;
    while (CPlatform::ButtonStillDown()) {
        C2Vector c;
        const bool due = NextDab(prev, pointerInImage(), spacing, c);
        if (due) {
            // The option key swaps painting and erasing, and is read anew for each spot, so it can
            // be pressed during the stroke.
            const bool paint = (mode == kBrushPaint) != CPlatform::OptionDown();
            TALMO_RETURN_IF_ERROR(paint ? PaintDab(c, r, strength)
                                        : EraseDab(c, r, strength));
            imageArea = imageArea.Union(CiRect(long(c.y - r - 1), long(c.x - r - 1),
                                               long(c.y + r + 1), long(c.x + r + 1)));
            const C2Vector q = Im2Pr_(c);
            shown = shown.Union(CiRect(long(q.y - radius - 1), long(q.x - radius - 1),
                                       long(q.y + radius + 1), long(q.x + radius + 1)));
            prev = c;
            ++pending;
        }
        // Redrawing is done in batches: after six spots, or as soon as the brush has caught up
        // with the pointer. Until then the two areas collect what has changed, one in image pixels
        // for the copy and one in the parent's for the screen.
        if ((!due && pending > 0) || pending >= 6) {
            const long gx = long(0.42 * double(imageArea.Width()));
            const long gy = long(0.42 * double(imageArea.Height()));
            const CiRect grown(imageArea.top - gy, imageArea.left - gx,
                               imageArea.bottom + gy, imageArea.right + gx);
            PrepRender(&grown);
            InvalidatedPr(shown, 1);
            imageArea = CiRect();
            shown = CiRect();
            pending = 0;
        }
        Heartbeat(ParentToLocal(C2iVector(long(location_.x), long(location_.y))));
    }
    CAppl::appl_->ShowPointer();
    // The whole copy is rebuilt once at the end, as the partial runs leave out its border.
    // CalcMaskOpt reads this copy and so has to come last.
    PrepRender(nullptr);
    return CalcMaskOpt();
}

long CDiElement::InvertMask(unsigned char update) {
    if (mask_ == nullptr) {
        return 0;
    }
    // Hidden and shown parts change places, so the old visible area no longer holds. The full area
    // stays in force until CalcMaskOpt runs again.
    visibleArea_ = CiRect(0, 0, mask_->Height(), mask_->Width());
    if (!mask_->Hold()) {
        return SetErr_(kTalmoMemory);
    }
    auto* m = static_cast<unsigned char*>(mask_->Address());
    for (std::size_t i = 0; i < std::size_t(mask_->Width() * mask_->Height()); ++i) {
        m[i] = static_cast<unsigned char>(255 - m[i]);
    }
    mask_->Release(1, 0);
    prepStale_ = 1;
    if (update) {
        PrepRender(nullptr);
        Invalidated(1);
        return CalcMaskOpt();
    }
    return 0;
}

long CDiElement::FillMask(unsigned char opaque) {
    if (mask_ == nullptr) {
        return MakeMask(opaque ? 255 : 0);
    }
    if (!FillByteGrid(*mask_, opaque ? 255 : 0)) {
        return SetErr_(kTalmoMemory);
    }
    prepStale_ = 1;
    return 0;
}

// --- hit test --------------------------------------------------------------------------

unsigned char CDiElement::TranslateLocation(const C2iVector& local, C2iVector& image) {
    // Without an image the result is 1 and |image| is left untouched, so a caller that uses the
    // point checks for an image itself, as TestOpacity does.
    if (image_ == nullptr) {
        return 1;
    }
    const C2iVector p = LocalToParent(local);
    const C2Vector q = Pr2Im_(C2Vector(float(p.x), float(p.y)));
    // Rounding down, not towards zero, puts -0.3 at -1 and so outside; truncation would count it
    // as pixel 0.
    image = C2iVector(FloorL(q.x), FloorL(q.y));
    return image.x >= 0 && image.x < image_->Width() && image.y >= 0 &&
                   image.y < image_->Height()
               ? 1
               : 0;
}

// Tells whether the image is at least as opaque as |threshold| under the point, and the mask too
// if there is one. It reads the original image, so the element's opacity setting plays no part.
unsigned char CDiElement::TestOpacity(const C2iVector& local, unsigned char threshold) {
    C2iVector at;
    if (image_ == nullptr || !TranslateLocation(local, at)) {
        return 0;
    }
    // If the pixels cannot be held, the point counts as hit, so the element still answers to the
    // mouse. The mask below is treated alike.
    if (!image_->Hold()) {
        return 1;
    }
    const std::uint32_t alpha = image_->Pixels()[at.y * image_->Width() + at.x] >> 24;
    image_->Release(0, 0);
    if (alpha < threshold) {
        return 0;
    }
    if (mask_ != nullptr && at.x < mask_->Width() && at.y < mask_->Height()) {
        if (!mask_->Hold()) {
            return 1;
        }
        const unsigned char m = static_cast<const unsigned char*>(
            mask_->Address())[at.y * mask_->Width() + at.x];
        mask_->Release(0, 0);
        if (m < threshold) {
            return 0;
        }
    }
    return 1;
}

long CDiElement::ProButton(unsigned char& takes, const C2iVector& point,
                           CPlatformData& data) {
    const long result = CElement::ProButton(takes, point, data);
    // The base decides first, and the opacity test can only take back a hit, never add one. A
    // threshold of 0 switches the test off.
    if (result != 0 || !takes || opacityTest_ == 0) {
        return result;
    }
    takes = TestOpacity(ParentToLocal(point), opacityTest_);
    return 0;
}

// --- the "diel" record (180 bytes) -----------------------------------------------------

namespace {

constexpr std::size_t kDielBytes = 180;

}  // namespace

long CDiElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    using namespace elrec;
    // The base's record goes first, because the centre computed below depends on the location it
    // sets.
    TALMO_RETURN_IF_ERROR(CElement::SetupFromRes(env, id, name));
    sFound found;
    const long status =
        FindDrawRecord(env, kCDiElementResType, kDielBytes, id, name, found);
    // An element without a record of this type is allowed and keeps its present settings; a record
    // that is refused is an error.
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    const CRecordReader in(found.bytes);
    const std::uint32_t f = in.U32(176);
    layer_ = in.U32(136);
    pivRel_ = C2Vector(in.F32(140), in.F32(144));
    pivAbs_ = C2Vector(in.F32(148), in.F32(152));
    const CiRect& l = Location();
    location_ = C2Vector(float((l.left + l.right) / 2), float((l.top + l.bottom) / 2));
    // The setters are used for their clamping, with |update| 0 so that nothing is redrawn for each
    // value.
    SetImOpacity(in.F32(156), 0);
    SetImGamma(in.F32(160), 0);
    SetImScaling(in.F32(164), 0);
    SetImRotation(in.F32(168), 0);
    SetImStretchX(1.0f, 0);
    SetImStretchY(1.0f, 0);
    opacityTest_ = static_cast<unsigned char>(in.I8(175));
    SetImUseCache(Bit(f, 6), 0);
    autoDestroy_ = Bit(f, 3);
    long result = 0;
    if (Bit(f, 0)) {
        const std::string imageName = in.Text(28, 32);
        const sRef r = RefOf(found, Bit(f, 1), Bit(f, 2), in.I32(24), imageName);
        result = r.name ? SetImage(env, r.name, Bit(f, 4), Bit(f, 5), 1, 0)
                        : SetImage(env, r.id, Bit(f, 4), Bit(f, 5), 1, 0);
    }
    if (result == 0 && Bit(f, 7)) {
        // Indexed image lists are not offered by the core.
        result = SetErr_(15);
    }
    // Fits the location even after a failure above, but reports the first error and not the later
    // one.
    const long resized = ResizeAroundIm(0);
    if (result == 0) {
        result = resized;
    }
    if (result == 0 && Bit(f, 11)) {
        result = RunSetupProc(this, env, sRef{in.I32(100), nullptr});
    }
    return result;
}

long CDiElement::CreateFromRes(CDiElement*& out, CResourceEnv& env, long id) {
    return elrec::CreateDrawing(out, env, id, nullptr);
}
long CDiElement::CreateFromRes(CDiElement*& out, CResourceEnv& env, const char* name) {
    return elrec::CreateDrawing(out, env, 0, name);
}
long CDiElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return elrec::RegistryFor<CDiElement>(kCDiElementResType, parms);
}
unsigned char CDiElement::Initialize() {
    // The key is the address of the type name array, not its text, so Terminate has to pass the
    // same array.
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCDiElementResType), &CDiElement::RegistryP);
}
unsigned char CDiElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCDiElementResType));
    return 1;
}
