// The colour element: fill, shadow and glow passes with their caches.
#include "talmoui/coelement.h"

#include <algorithm>
#include <cmath>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elclass.h"

// Paints a rectangle in up to three passes: shadow, glow and fill. The setters return early on an
// unchanged value, drop a cached effect image when its parameters change, and invalidate the
// physical area on request. Render leads to CoRendering, which picks the passes that belong to the
// given layer and asks ValidateShadow or ValidateGlow for the cached image; ComputeEffect builds
// it when there is none to reuse. The effects need room around the location, so one of the
// SetupDeltasFor... methods has to run after an effect is switched on or its data changes. Without
// growth ComputeEffect makes no image and the effect is not drawn.
const char kCCoElementResType[] = "coel";

long OpacityAlpha_(float opacity) {
    return long(std::trunc(double(opacity) * 256.0 + 0.5));
}

float ClampOpacity_(float opacity) {
    // The negated comparison also catches NaN, which becomes 0 instead of passing through both
    // tests.
    if (!(opacity > 0.0f)) {
        return 0.0f;
    }
    return opacity > 1.0f ? 1.0f : opacity;
}

CShadowData DefaultShadowData_(bool glow) {
    CShadowData d;
    d.offset = glow ? C2iVector(0, 0) : C2iVector(12, 12);
    d.spread = 16;
    d.density = 1.0f;
    d.kind = 0;
    return d;
}

// The effect's rectangle is the location moved by the offset and grown by twice the spread, then
// joined with the location itself, so the deltas never shrink the area. With offset 12 and spread
// 16 the upper delta is min(0, 12 - 32) = -20 and the lower is 12 + 32 = 44; with offset 0 they
// are -32 and 32.
void EffectDeltas_(const CiRect& l, const CShadowData& d, C2iVector& upper,
                   C2iVector& lower) {
    const long s2 = 2 * d.spread;
    const CiRect g(std::min(l.top, l.top + d.offset.y - s2),
                   std::min(l.left, l.left + d.offset.x - s2),
                   std::max(l.bottom, l.bottom + d.offset.y + s2),
                   std::max(l.right, l.right + d.offset.x + s2));
    upper = g.TopLeft() - l.TopLeft();
    lower = g.BottomRight() - l.BottomRight();
}

CCoElement::CCoElement(const CElemCreate& creation)
    : CElement(creation),
      shadowData_(DefaultShadowData_(false)),
      glowData_(DefaultShadowData_(true)) {
    SetWanted(kWantsDrawn, 1);
}

// Hiding comes first, while the caches and the colour list still exist. The test is the base's
// IsValid, so an invalid cache image does not keep the element from being hidden. The element owns
// the colour list and deletes it here, whoever created it.
CCoElement::~CCoElement() {
    if (CElement::IsValid()) {
        Hide(1);
    }
    delete shadow_;
    delete glow_;
    delete ixColor_;
}

// A cache or colour list that is null counts as valid, since each is optional; one that exists but
// is invalid makes the whole element invalid.
unsigned char CCoElement::IsValid() const {
    return CElement::IsValid() && (!shadow_ || shadow_->IsValid()) &&
                   (!glow_ || glow_->IsValid()) && (!ixColor_ || ixColor_->IsValid())
               ? 1
               : 0;
}

long CCoElement::Identity() const {
    return FourCC_("coel");
}

// Tells whether the state permits a glow, without looking at hasGlow_; Glowing() combines both.
// Without auto glow every state permits it.
unsigned char CCoElement::Glowing_() const {
    return !glowAuto_ || GlowState_(State0()) ? 1 : 0;
}

CImVector CCoElement::GlowingColor() const {
    return AutoGlowColor_(glowUseFill_ ? fillColor_ : glowColor_, glowAuto_, State0());
}

// --- setters -------------------------------------------------------------------

long CCoElement::SetSolidFill(unsigned char on, unsigned char update) {
    if (solidFill_ == on) {
        return 0;
    }
    // A change of the fill also changes SeeThrough(). The caches are not dropped here:
    // ValidateEffect compares the value they were built with and rebuilds them at the next
    // drawing.
    solidFill_ = on;
    return UpdatePh(update);
}

long CCoElement::SetFillColor(const CImVector& colour, unsigned char update) {
    if (fillColor_ == colour) {
        return 0;
    }
    fillColor_ = colour;
    return UpdatePh(update);
}

long CCoElement::SetFillColor(unsigned long n, unsigned char update) {
    if (ixColor_ == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    return SetFillColor(ixColor_->Color(n), update);
}

long CCoElement::SetFillColor(unsigned char update) {
    if (ixColor_ == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    return SetFillColor(ixColor_->Color(), update);
}

long CCoElement::SetFillLayer(unsigned long layer, unsigned char update) {
    if (fillLayer_ == layer) {
        return 0;
    }
    fillLayer_ = layer;
    // The fill stays within the location, so this invalidates without the physical area that
    // UpdatePh covers, and does nothing while there is no fill to redraw.
    return update && Visible() && solidFill_ ? Invalidated(0) : 0;
}

long CCoElement::SetHasShadow(unsigned char on, unsigned char update) {
    if (hasShadow_ == on) {
        return 0;
    }
    hasShadow_ = on;
    return UpdatePh(update);
}

long CCoElement::SetShadowData(const CShadowData& d, unsigned char update) {
    if (shadowData_.SameParameters(d)) {
        return 0;
    }
    // Just the three caller parameters are copied. The other fields of shadowData_ describe the
    // cached image and are set by ComputeEffect. The deltas are not recomputed, so a larger spread
    // or offset needs SetupDeltasForShadow afterwards.
    shadowData_.offset = d.offset;
    shadowData_.spread = d.spread;
    shadowData_.density = d.density;
    ResetShadow();
    return hasShadow_ ? UpdatePh(update) : 0;
}

long CCoElement::SetShadowLayer(unsigned long layer, unsigned char update) {
    if (shadowLayer_ == layer) {
        return 0;
    }
    shadowLayer_ = layer;
    return hasShadow_ ? UpdatePh(update) : 0;
}

long CCoElement::ResetShadow() {
    delete shadow_;
    shadow_ = nullptr;
    return 0;
}

long CCoElement::SetHasGlow(unsigned char on, unsigned char update) {
    if (hasGlow_ == on) {
        return 0;
    }
    hasGlow_ = on;
    // Glowing_() is asked instead of Glowing(): when the glow has just been switched off,
    // Glowing() is already 0 and the old halo would stay on the screen.
    return Glowing_() ? UpdatePh(update) : 0;
}

long CCoElement::SetGlowData(const CShadowData& d, unsigned char update) {
    if (glowData_.SameParameters(d)) {
        return 0;
    }
    glowData_.offset = d.offset;
    glowData_.spread = d.spread;
    glowData_.density = d.density;
    ResetGlow();
    return Glowing() ? UpdatePh(update) : 0;
}

long CCoElement::SetGlowColor(const CImVector& colour, unsigned char update) {
    if (glowColor_ == colour) {
        return 0;
    }
    // The colour is applied when the glow is drawn and is not part of the cached image, so the
    // cache stays.
    glowColor_ = colour;
    return Glowing() && !glowUseFill_ ? UpdatePh(update) : 0;
}

long CCoElement::SetGlowUseFillColor(unsigned char on, unsigned char update) {
    if (glowUseFill_ == on) {
        return 0;
    }
    glowUseFill_ = on;
    return Glowing() ? UpdatePh(update) : 0;
}

long CCoElement::SetGlowAuto(unsigned char on, unsigned char update) {
    if (glowAuto_ == on) {
        return 0;
    }
    glowAuto_ = on;
    // The glow may have been visible before the change or become visible through it, so hasGlow_
    // alone decides about the redraw.
    return hasGlow_ ? UpdatePh(update) : 0;
}

long CCoElement::SetGlowLayer(unsigned long layer, unsigned char update) {
    if (glowLayer_ == layer) {
        return 0;
    }
    glowLayer_ = layer;
    return Glowing() ? UpdatePh(update) : 0;
}

long CCoElement::ResetGlow() {
    delete glow_;
    glow_ = nullptr;
    return 0;
}

long CCoElement::SetOpacity(float opacity, unsigned char update) {
    const float o = ClampOpacity_(opacity);
    if (o == opacity_) {
        return 0;
    }
    opacity_ = o;
    return solidFill_ || hasShadow_ || hasGlow_ ? UpdatePh(update) : 0;
}

// With |dispose| 0 the list is only forgotten, and its deletion is left to whoever else holds it.
long CCoElement::ResetIxColor(unsigned char dispose) {
    if (dispose) {
        delete ixColor_;
    }
    ixColor_ = nullptr;
    return 0;
}

long CCoElement::SetIxColor(CIxColor* list, unsigned char dispose) {
    // Setting the list already held does nothing; otherwise |dispose| would delete the very list
    // that is to be kept. |dispose| concerns the old list, while the new one is deleted by the
    // destructor if it is still set then.
    if (list != ixColor_) {
        ResetIxColor(dispose);
        ixColor_ = list;
    }
    return 0;
}

long CCoElement::SetIxColor(CResourceEnv& env, long id, unsigned long index,
                            unsigned char dispose) {
    CIxColor* list = nullptr;
    // The new list is made before the old one is given up, so a failure leaves the element with
    // its former list.
    TALMO_RETURN_IF_ERROR(elrec::MakeList(list, env, id, index));
    return SetIxColor(list, dispose);
}

long CCoElement::SetIxColor(CResourceEnv& env, const char* name, unsigned long index,
                            unsigned char dispose) {
    CIxColor* list = nullptr;
    TALMO_RETURN_IF_ERROR(elrec::MakeList(list, env, name, index));
    return SetIxColor(list, dispose);
}

// --- physical area --------------------------------------------------------------

long CCoElement::SetupDeltasForShadow(unsigned char update) {
    C2iVector upper;
    C2iVector lower;
    // Without a shadow both deltas stay zero and the physical area shrinks back to the location. A
    // glow is not considered here; an element with both effects needs SetupDeltasForShadowAndGlow.
    if (hasShadow_) {
        EffectDeltas_(Location(), shadowData_, upper, lower);
    }
    return SetPhDelta(upper, lower, update);
}

long CCoElement::SetupDeltasForGlow(unsigned char update) {
    C2iVector upper;
    C2iVector lower;
    if (hasGlow_) {
        EffectDeltas_(Location(), glowData_, upper, lower);
    }
    return SetPhDelta(upper, lower, update);
}

long CCoElement::SetupDeltasForShadowAndGlow(unsigned char update) {
    C2iVector upper;
    C2iVector lower;
    if (hasShadow_) {
        EffectDeltas_(Location(), shadowData_, upper, lower);
    }
    if (hasGlow_) {
        C2iVector u;
        C2iVector l;
        EffectDeltas_(Location(), glowData_, u, l);
        // Each side takes the larger growth of the two effects. With the default data the shadow
        // asks for -20 and 44 and the glow for -32 and 32, which gives -32 and 44.
        upper = C2iVector(std::min(upper.x, u.x), std::min(upper.y, u.y));
        lower = C2iVector(std::max(lower.x, l.x), std::max(lower.y, l.y));
    }
    return SetPhDelta(upper, lower, update);
}

// --- caches ----------------------------------------------------------------------

long CCoElement::ComputeEffect(CImage*& cache, CShadowData& data, unsigned char on) {
    // The old image goes first, so every early return below leaves the cache null, which
    // CoRendering takes as nothing to draw.
    delete cache;
    cache = nullptr;
    if (!on) {
        return 0;
    }
    data.kind = 2;
    data.seeThrough = SeeThrough();
    const CiRect a = ParentToLocal(Location());
    const CiRect p = ParentToLocal(PhLocation());
    // Without growth around the location there is no room for the effect to show, and an empty
    // area cannot make a mask; neither is an error.
    if (a == p || a.IsEmpty() || p.IsEmpty()) {
        return 0;
    }
    // Remembers where the physical area was when the image was made; ValidateEffect measures later
    // moves against it.
    data.shapeArea = p;
    data.shapeAreaValid = 1;
    if (CAppl::appl_ == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    CSpoolSys* sys = CAppl::appl_->SpoolSys();
    // The mask is the element's own area: the physical area around it (as
    // far as the effect's offset reaches) would only add transparent
    // pixels, which make no shadow, at the cost of an image that large.
    CImage mask(CImCreation(sys, a.Width(), a.Height()), CImParms());
    if (!mask.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    // The mask's logical coordinates are the element's local ones, so that
    // the shadow made from it is placed in them too.
    mask.SetLogicalOrigin(a.TopLeft());
    TALMO_RETURN_IF_ERROR(mask.SetIVs(CImVector(0xFF000000u)));
    cache = mask.MakeShadow(CImCreation(sys, 0, 0), CImParms(), data);
    return cache ? 0 : SetErr_(kTalmoBadParameter);
}

long CCoElement::ValidateEffect(CImage*& cache, CShadowData& data, unsigned char on) {
    if (!on) {
        return 0;
    }
    // An image made for a see-through element is not reused once the fill covers fully, nor the
    // other way round.
    if (cache != nullptr && data.seeThrough == SeeThrough()) {
        // A move keeps the cache: it follows the physical area.
        const CiRect p = ParentToLocal(PhLocation());
        cache->SetLogicalOrigin(cache->LogicalOrigin() +
                                (p.TopLeft() - data.shapeArea.TopLeft()));
        data.shapeArea = p;
        return 0;
    }
    return ComputeEffect(cache, data, on);
}

long CCoElement::ComputeShadow() {
    return ComputeEffect(shadow_, shadowData_, hasShadow_);
}
long CCoElement::ComputeGlow() {
    return ComputeEffect(glow_, glowData_, hasGlow_);
}
long CCoElement::ValidateShadow() {
    return ValidateEffect(shadow_, shadowData_, hasShadow_);
}
long CCoElement::ValidateGlow() {
    return ValidateEffect(glow_, glowData_, hasGlow_);
}

long CCoElement::LocationChanging(const CiRect& next) {
    const CiRect& now = Location();
    // A pure move keeps the caches, which ValidateEffect shifts; a new size needs a new mask and
    // so new images.
    if (next.Width() != now.Width() || next.Height() != now.Height()) {
        ResetShadow();
        ResetGlow();
    }
    return CElement::LocationChanging(next);
}

long CCoElement::PhDeltaChanging(const C2iVector& upper, const C2iVector& lower) {
    ResetShadow();
    ResetGlow();
    return CElement::PhDeltaChanging(upper, lower);
}

// --- drawing ---------------------------------------------------------------------

unsigned char CCoElement::Transparent(CiRect& opaque) {
    // The fill is opaque only at full opacity. With any growth the result is still 1, because the
    // strip around the location is not covered by the fill, but |opaque| tells the caller which
    // part is.
    if (!imTranspDisable_ && Visible() && solidFill_ && opacity_ >= 1.0f) {
        opaque = LocalLocation();
        const C2iVector& u = PhDeltaUpper();
        const C2iVector& l = PhDeltaLower();
        return u.x != 0 || u.y != 0 || l.x != 0 || l.y != 0 ? 1 : 0;
    }
    opaque = CiRect();
    return 1;
}

long CCoElement::Render(unsigned long layer, CImage* target) {
    TALMO_RETURN_IF_ERROR(CElement::Render(layer, target));
    return CoRendering(layer, target);
}

long CCoElement::CoRendering(unsigned long layer, CImage* target) {
    const long a = CoAlpha();
    if (a == 0 || target == nullptr) {
        return 0;
    }
    const CiRect t = target->LogicalActiveArea();
    // An effect is skipped when the opaque fill covers the whole active area of the target, since
    // the fill would hide each of its pixels.
    const auto hidden = [&] {
        CiRect o;
        Transparent(o);
        return o.Intersect(t) == t;
    };
    // The order matters when passes share a layer, as they do by default: shadow, then glow, then
    // the fill on top of both.
    if (layer == shadowLayer_ && hasShadow_ && !hidden()) {
        TALMO_RETURN_IF_ERROR(ValidateShadow());
        if (shadow_ != nullptr) {
            TALMO_RETURN_IF_ERROR(target->ApplyCompressedShadowIVs(a, *shadow_));
        }
    }
    if (layer == glowLayer_ && hasGlow_ && Glowing_() && !hidden()) {
        TALMO_RETURN_IF_ERROR(ValidateGlow());
        if (glow_ != nullptr) {
            TALMO_RETURN_IF_ERROR(
                target->ApplyCompressedGlowIVs(a, *glow_, GlowingColor()));
        }
    }
    if (layer == fillLayer_ && solidFill_) {
        const CiRect x = t.Intersect(ParentToLocal(Location()));
        if (x.NotEmpty()) {
            // Narrows the active area to the fill's part of the target, converted from logical to
            // pixel coordinates, for the blend below. The saver puts the former area back at the
            // end of the block.
            CSgAcSaver saver(*target, x.Offset(-target->LogicalOrigin()));
            TALMO_RETURN_IF_ERROR(target->BlendIVs(a, fillColor_));
        }
    }
    return 0;
}
