// The image element: rendering copy, image shadow and glow, the image pass,
// coverage, resizing around the image and the alpha hit test.
#include "talmoui/imelement.h"

#include <algorithm>
#include <cmath>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/resimage.h"

// Draws an image inside an element, with an optional shadow and glow, on top of what the colour
// element base draws. The drawn pixels come from render_, which is either image_ itself or a
// resampled copy when fitting is on; ImValidateRendering keeps it current and must run before
// render_ or AbsoluteLorg is relied on. Shadow and glow caches are built from render_ on demand
// and stored relative to the absolute origin. ImCoverage turns all this into the local area
// touched, which repainting, resizing, direct blitting and the hit test share. Setters that move
// or reshape the image take the old coverage before changing a field, then invalidate old and new.
const char kCImElementResType[] = "imel";

CImElement::CImElement(const CElemCreate& creation)
    : CCoElement(creation),
      imShadowData_(DefaultShadowData_(false)),
      imGlowData_(DefaultShadowData_(true)) {
    SetImTranspDisable(0);
}

CImElement::~CImElement() {
    // The qualified call bypasses overrides. Hiding comes before the image is freed, so whatever
    // Hide reaches still finds image_ and render_ in place.
    if (CElement::IsValid()) {
        Hide(1);
    }
    ImResetImage(imAutoDestroy_, 1, 1);
    ImResetIxImage(1);
}

long CImElement::Identity() const {
    return 0x696D656C;
}

// Gives the local position of the image's top-left corner: lorg_ less a fraction of the drawn
// size. With lorg_.x 10, width 101 and lorgMap_.x 0.5, 50.5 truncates to 50 and the result is -40.
// Before render_ exists the size of image_ is used, which can differ from the fitted size, so
// callers that need the drawn position validate first.
C2iVector CImElement::AbsoluteLorg() const {
    const CImage* r = render_ ? render_ : image_;
    if (r == nullptr) {
        return lorg_;
    }
    return C2iVector(lorg_.x - long(std::trunc(double(r->Width()) * lorgMap_.x)),
                     lorg_.y - long(std::trunc(double(r->Height()) * lorgMap_.y)));
}

// One cache column stands for four image columns, while rows are one to one: a cache 25 wide and
// 30 high covers 100 by 30. The rectangle takes top, left, bottom, right.
CiRect CImElement::CacheArea(const CImage& cache, const C2iVector& at) {
    return CiRect(at.y, at.x, at.y + cache.Height(), at.x + 4 * cache.Width());
}

// --- image and rendering copy ------------------------------------------------------

long CImElement::ImResetRendering() {
    // Without fitting, render_ is an alias of image_, and deleting it here would destroy the
    // element's image.
    if (render_ != image_) {
        delete render_;
    }
    render_ = nullptr;
    return 0;
}

long CImElement::ImResetImage(unsigned char dispose, unsigned char resetShadow,
                              unsigned char resetGlow) {
    // Must run while image_ still holds its old value: ImResetRendering compares the two pointers
    // to tell an alias from an owned copy. If image_ were cleared first, the alias would be
    // deleted as a copy.
    ImResetRendering();
    if (resetShadow) {
        ResetImShadow();
    }
    if (resetGlow) {
        ResetImGlow();
    }
    // Without dispose the pointer is just dropped, and freeing the image is left to whoever else
    // holds it. A shared image goes back through ReleaseSharedImage instead of being deleted here.
    if (dispose && image_ != nullptr) {
        if (imShared_) {
            ReleaseSharedImage(image_);
        } else {
            delete image_;
        }
    }
    image_ = nullptr;
    imShared_ = 0;
    return 0;
}

// Brings render_ in line with image_, the fit flags and the location size. It returns 0 with
// render_ null when there is no image, so success alone does not promise a rendering. The force
// flag is for changed pixels at an unchanged size; it matters just for a separate copy, since an
// alias shows new pixels by itself.
long CImElement::ImValidateRendering(unsigned char force) {
    if (image_ == nullptr) {
        return ImResetRendering();
    }
    if (!ImFit()) {
        if (render_ != image_) {
            ImResetRendering();
        }
        render_ = image_;
        return 0;
    }
    // A side that is not fitted keeps the image's own size. A 50 by 40 image in a 200 by 80
    // location with only imFitH_ set gives a 200 by 40 copy.
    const long w = imFitH_ ? Location().Width() : image_->Width();
    const long h = imFitV_ ? Location().Height() : image_->Height();
    if (render_ != nullptr && render_ != image_ && render_->Width() == w &&
        render_->Height() == h) {
        // The size already matches, so the existing copy is reused and refilled in place. Active
        // areas are reset on both sides because the whole image must be resampled to the whole
        // copy.
        if (force) {
            render_->ResetActiveArea();
            CSgAcSaver whole(*image_);
            image_->ResetActiveArea();
            if (render_->Resample(*image_, 1) != 0) {
                return SetErr_(11);
            }
        }
        return 0;
    }
    ImResetRendering();
    if (CAppl::appl_ == nullptr) {
        return SetErr_(15);
    }
    auto* copy = new CImage(
        CImCreation(CAppl::appl_->SpoolSys(), std::max(w, 0L), std::max(h, 0L)),
        CImParms());
    if (copy == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!copy->IsValid()) {
        delete copy;
        return SetErr_(13);
    }
    // The source's active area is widened for the resampling, under a saver because image_ may be
    // shared with other users.
    CSgAcSaver whole(*image_);
    image_->ResetActiveArea();
    if (copy->Resample(*image_, 1) != 0) {
        delete copy;
        return SetErr_(11);
    }
    // Assigned after the resampling succeeds, so a failure leaves render_ null and the next
    // validation tries again.
    render_ = copy;
    return 0;
}

// Gives the area to repaint for the state about to be replaced, so it must be called before any
// field changes. It is empty when no update is wanted, the element is not visible or there is no
// image.
CiRect CImElement::OldCoverage(unsigned char update, unsigned char s, unsigned char g) {
    CiRect old;
    if (update && Visible() && image_ != nullptr) {
        ImCoverage(old, s, g, kClipAuto);
    }
    return old;
}

long CImElement::SetImage(CImage* image, unsigned char isShared, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update) {
    // Setting the same pointer again changes nothing, not even imShared_. It also keeps the image
    // from being disposed of and then stored again.
    if (image == image_) {
        return 0;
    }
    const CiRect old = OldCoverage(update, resetShadow, resetGlow);
    ImResetImage(dispose, resetShadow, resetGlow);
    image_ = image;
    // Stored after ImResetImage, which needs the old flag to free the old image and then clears
    // it.
    imShared_ = isShared;
    return update && Visible() ? ImUpdateAfterChange(old, resetShadow, resetGlow) : 0;
}

// Loads before touching the element, so a failed load leaves the current image in place. A null
// name selects the id, and shared takes precedence over detached.
long CImElement::LoadAndSet(CResourceEnv& env, long id, const char* name,
                            unsigned char shared, unsigned char detached,
                            unsigned char dispose, unsigned char resetShadow,
                            unsigned char resetGlow, unsigned char update) {
    CImage* image = nullptr;
    const CResImParms parms = name ? CResImParms(name) : CResImParms(id);
    const CResImCreation creation(&env);
    const long loaded = shared     ? LoadImageFromRes(image, creation, parms)
                        : detached ? LoadDetachedImageFromRes(image, creation, parms)
                                   : LoadSpooledImageFromRes(image, creation, parms);
    TALMO_RETURN_IF_ERROR(loaded);
    return SetImage(image, shared, dispose, resetShadow, resetGlow, update);
}

long CImElement::SetImage(CResourceEnv& env, long id, unsigned char shared,
                          unsigned char detached, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update) {
    return LoadAndSet(env, id, nullptr, shared, detached, dispose, resetShadow, resetGlow,
                      update);
}

long CImElement::SetImage(CResourceEnv& env, const char* name, unsigned char shared,
                          unsigned char detached, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update) {
    // LoadAndSet reads a null name as a request to load by id, so null is replaced here to stay
    // with loading by name.
    return LoadAndSet(env, 0, name ? name : "", shared, detached, dispose, resetShadow,
                      resetGlow, update);
}

// For callers that have altered the pixels of image_ in place. The forced validation refills a
// fitted copy whose size still matches, which an ordinary validation would accept as current.
long CImElement::ImChanged(unsigned char resetShadow, unsigned char resetGlow,
                           unsigned char update) {
    if (resetShadow) {
        ResetImShadow();
    }
    if (resetGlow) {
        ResetImGlow();
    }
    TALMO_RETURN_IF_ERROR(ImValidateRendering(1));
    return update ? InvalidatedIm(resetShadow, resetGlow) : 0;
}

long CImElement::InvalidatedIm(unsigned char shadow, unsigned char glow) {
    if (image_ == nullptr || !Visible()) {
        return 0;
    }
    CiRect c;
    TALMO_RETURN_IF_ERROR(ImCoverage(c, shadow, glow, kClipAuto));
    return Invalidated_(c, 0);
}

long CImElement::ImUpdateAfterChange(const CiRect& old, unsigned char shadow,
                                     unsigned char glow) {
    CiRect now;
    TALMO_RETURN_IF_ERROR(ImCoverage(now, shadow, glow, kClipAuto));
    // Overlapping areas go out as one rectangle. Separate ones are sent one by one, so that an
    // image moved from columns 0 to 10 to columns 100 to 110 does not repaint the 90 columns
    // between.
    if (old.Overlaps(now)) {
        return Invalidated_(old.Union(now), 0);
    }
    TALMO_RETURN_IF_ERROR(Invalidated_(old, 0));
    return Invalidated_(now, 0);
}

// The element keeps ownership of the returned image, which may be image_ itself and, if a fitted
// copy, is deleted by the next rendering reset. Without validation it can be null or of an
// outdated size.
long CImElement::ImRenderingIm(CImage*& out, unsigned char validate) {
    if (validate) {
        TALMO_RETURN_IF_ERROR(ImValidateRendering(0));
    }
    out = render_;
    return 0;
}

// Validates first because the origin depends on the fitted width and height through lorgMap_.
long CImElement::ImAbsoluteLorg(C2iVector& out) {
    TALMO_RETURN_IF_ERROR(ImValidateRendering(0));
    out = AbsoluteLorg();
    return 0;
}

// --- shadow and glow ---------------------------------------------------------------

long CImElement::ImComputeEffect(CImage*& cache, CShadowData& data, unsigned char on) {
    delete cache;
    cache = nullptr;
    TALMO_RETURN_IF_ERROR(ImValidateRendering(0));
    if (render_ == nullptr || !on || render_->Width() == 0 || render_->Height() == 0) {
        return 0;
    }
    data.kind = 2;
    // Recorded so that ImValidateEffect can notice when the cache was made for the other
    // see-through state.
    data.seeThrough = ImSeeThrough();
    data.shapeArea = CiRect();
    data.shapeAreaValid = 0;
    const C2iVector at = AbsoluteLorg();
    {
        CSgStSaver saver(*render_);
        // The rendering is placed at its local position so that the cache's origin comes out in
        // the same coordinates. The origin is then stored as a difference: an image at x 100 with
        // its shadow at 98 stores -2, and after a move to 200 the same cache is drawn at 198
        // without being rebuilt.
        render_->SetLogicalOrigin(at);
        render_->ResetActiveArea();
        cache = render_->MakeShadow(CImCreation(CAppl::appl_->SpoolSys(), 0, 0),
                                    CImParms(), data);
    }
    if (cache == nullptr) {
        return SetErr_(13);
    }
    // Kept relative to the absolute logical origin.
    cache->SetLogicalOrigin(cache->LogicalOrigin() - at);
    return 0;
}

long CImElement::ImValidateEffect(CImage*& cache, CShadowData& data, unsigned char on) {
    // An effect that is off keeps its old cache, which can serve again once the effect is turned
    // back on.
    if (!on) {
        return 0;
    }
    if (cache != nullptr && data.seeThrough == ImSeeThrough()) {
        return 0;
    }
    return ImComputeEffect(cache, data, on);
}

long CImElement::ImComputeShadow() {
    return ImComputeEffect(imShadow_, imShadowData_, imHasShadow_);
}
long CImElement::ImComputeGlow() {
    return ImComputeEffect(imGlow_, imGlowData_, imHasGlow_);
}
long CImElement::ImValidateShadow() {
    return ImValidateEffect(imShadow_, imShadowData_, imHasShadow_);
}
long CImElement::ImValidateGlow() {
    return ImValidateEffect(imGlow_, imGlowData_, imHasGlow_);
}
long CImElement::ResetImShadow() {
    delete imShadow_;
    imShadow_ = nullptr;
    return 0;
}
long CImElement::ResetImGlow() {
    delete imGlow_;
    imGlow_ = nullptr;
    return 0;
}

// --- coverage ----------------------------------------------------------------------

CiRect CImElement::ClipAs(const CiRect& area, EClipType clip, bool physical) const {
    switch (clip) {
        case kClipNone:
            return area;
        case kClipAuto:
            // The wider physical clip applies once an effect included in the area is drawn on the
            // physical location; otherwise the location bounds the area.
            return physical ? ClipPh(area, nullptr) : Clip(area, nullptr);
        case kClipLocation:
            return Clip(area, nullptr);
        case kClipPhysical:
            return ClipPh(area, nullptr);
    }
    return area;
}

// Computes the local area that the image, and the requested effects that are enabled, can touch.
// The glow counts whenever imHasGlow_ is set, whether or not it is being shown at the moment.
// Without an image the area is empty and the call succeeds.
long CImElement::ImCoverage(CiRect& area, unsigned char withShadow,
                            unsigned char withGlow, EClipType clip) {
    area = CiRect();
    if (image_ == nullptr) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(ImValidateRendering(0));
    // Tiles fill the whole location, so neither the image's size nor its effects add to the area.
    if (imTile_) {
        area = ClipAs(LocalLocation(), clip, false);
        return 0;
    }
    const C2iVector at = AbsoluteLorg();
    area = CiRect::FromOrigin(at, C2iVector(render_->Width(), render_->Height()));
    bool physical = false;
    if (withShadow && imHasShadow_) {
        if (ImValidateShadow() != 0) {
            return 0;
        }
        if (imShadow_ != nullptr) {
            // A 100 by 40 image at (10, 10) spans columns 10 to 110 and rows 10 to 50. A shadow
            // cache 27 wide and 46 high with a stored origin of (-2, -1) spans columns 8 to 116
            // and rows 9 to 55, which is then the union.
            area = area.Union(CacheArea(*imShadow_, imShadow_->LogicalOrigin() + at));
            physical = physical || imShadowOnPh_;
        }
    }
    if (withGlow && imHasGlow_) {
        if (ImValidateGlow() != 0) {
            return 0;
        }
        if (imGlow_ != nullptr) {
            area = area.Union(CacheArea(*imGlow_, imGlow_->LogicalOrigin() + at));
            physical = physical || imGlowOnPh_;
        }
    }
    area = ClipAs(area, clip, physical);
    return 0;
}

long CImElement::ResizeAroundIm(unsigned char setPhDeltas, unsigned char growOnly,
                                unsigned char update, const C2iVector& upperMargin,
                                const C2iVector& lowerMargin) {
    if (image_ == nullptr) {
        return 0;
    }
    return ResizeAroundWith([this](CiRect& a, unsigned char s, unsigned char g,
                                   EClipType c) { return ImCoverage(a, s, g, c); },
                            imShadowOnPh_, imGlowOnPh_, setPhDeltas, growOnly, update,
                            upperMargin, lowerMargin);
}

// Sets the location around the content, then, if asked, the physical deltas around content and
// effects. The coverage comes in as a function so that other content can be wrapped the same way.
long CImElement::ResizeAroundWith(const CoverageFn& coverage,
                                  unsigned char shadowOnPhysical,
                                  unsigned char glowOnPhysical, unsigned char setPhDeltas,
                                  unsigned char growOnly, unsigned char update,
                                  const C2iVector& upperMargin,
                                  const C2iVector& lowerMargin) {
    const CiRect p0 = LocalPhLocation();
    const CiRect l0 = LocalLocation();
    CiRect c;
    // Effects drawn on the physical location are left out here; the deltas below make room for
    // them. No clipping is applied, since clipping to the present location would keep it from
    // growing.
    TALMO_RETURN_IF_ERROR(coverage(c, !shadowOnPhysical, !glowOnPhysical, kClipNone));
    if (growOnly && l0.NotEmpty()) {
        c = c.Union(l0);
    }
    if (!(upperMargin == C2iVector() && lowerMargin == C2iVector())) {
        // Margins are added to the edges, so enlarging takes a negative upper margin and a
        // positive lower one.
        c = CiRect(c.top + upperMargin.y, c.left + upperMargin.x,
                   c.bottom + lowerMargin.y, c.right + lowerMargin.x);
    }
    // The local coordinates stay where they are: the content does not move
    // on the screen while the location wraps it.
    const C2iVector mapping = OriginMapping();
    // LocalToParent is evaluated with the old mapping, before the location changes. The shift in
    // OriginMapping that the new location causes is then added to the origin, which also keeps p0
    // and c comparable with the coordinates read afterwards.
    TALMO_RETURN_IF_ERROR(SetLocation(LocalToParent(c), update));
    TALMO_RETURN_IF_ERROR(SetOrigin(Origin() + (OriginMapping() - mapping), update));
    if (!setPhDeltas) {
        return 0;
    }
    const CiRect l = LocalLocation();
    CiRect f;
    TALMO_RETURN_IF_ERROR(coverage(f, 1, 1, kClipNone));
    // Deltas are distances from the location's edges to the full coverage. With a location
    // spanning columns 10 to 110 and a coverage of 4 to 118, upper.x is -6 and lower.x is 8.
    C2iVector upper = f.TopLeft() - l.TopLeft();
    C2iVector lower = f.BottomRight() - l.BottomRight();
    // The old physical edges, measured from the new location, are kept wherever they lie further
    // out.
    if (growOnly) {
        const C2iVector u0 = p0.TopLeft() - l.TopLeft();
        const C2iVector w0 = p0.BottomRight() - l.BottomRight();
        upper = C2iVector(std::min(upper.x, u0.x), std::min(upper.y, u0.y));
        lower = C2iVector(std::max(lower.x, w0.x), std::max(lower.y, w0.y));
    }
    // Clamping keeps the physical area from becoming smaller than the location on a side where the
    // coverage ends inside it.
    return SetPhDelta(C2iVector(std::min(upper.x, 0L), std::min(upper.y, 0L)),
                      C2iVector(std::max(lower.x, 0L), std::max(lower.y, 0L)), update);
}

// --- hit test ----------------------------------------------------------------------

unsigned char CImElement::TestOpacity(const C2iVector& point, unsigned char threshold) {
    return InternalTestOpacity(point, threshold);
}

// Takes a point in local coordinates and finds the image pixel under it. Points outside the
// location miss even where the image reaches beyond it, and a failed validation counts as a miss.
unsigned char CImElement::InternalTestOpacity(const C2iVector& point,
                                              unsigned char threshold) {
    if (image_ == nullptr || ImValidateRendering(0) != 0 || render_ == nullptr) {
        return 0;
    }
    if (!LocalLocation().Contains(point)) {
        return 0;
    }
    long x;
    long y;
    if (imTile_) {
        const long w = render_->Width();
        const long h = render_->Height();
        if (w <= 0 || h <= 0) {
            return 0;
        }
        const C2iVector at = AbsoluteLorg();
        // The remainder is folded twice because it is negative to the left of or above the origin:
        // with w 10 and a distance of -3, -3 % 10 is -3, adding 10 gives 7, and pixel 7 is read.
        x = ((point.x - at.x) % w + w) % w;
        y = ((point.y - at.y) % h + h) % h;
    } else {
        CiRect area;
        // Unclipped and without effects, so that area's corner is the image's own first pixel. A
        // clipped corner would shift x and y.
        if (ImCoverage(area, 0, 0, kClipNone) != 0 || !area.Contains(point)) {
            return 0;
        }
        x = point.x - area.left;
        y = point.y - area.top;
    }
    if (!imUseAlpha_) {
        return 1;
    }
    // Pixels may be read only between a successful Hold and its Release, so the value is copied
    // out before the comparison.
    if (render_->Hold() == 0) {
        return 0;
    }
    const std::uint32_t pixel = render_->Pixels()[y * render_->Width() + x];
    render_->Release(0, 0);
    // Alpha is the top byte. A pixel of 0x80FFFFFF has alpha 128, which passes a threshold of 100
    // and fails one of 200.
    return (pixel >> 24) >= threshold ? 1 : 0;
}

long CImElement::ProButton(unsigned char& takes, const C2iVector& point,
                           CPlatformData& data) {
    const long result = CElement::ProButton(takes, point, data);
    // The test can only turn down a point the base has accepted. imOpacityTest_ is switch and
    // threshold in one: 0 leaves the base's answer alone, and 1 accepts any pixel that is not
    // fully transparent. The point arrives in parent coordinates.
    if (result == 0 && takes && imOpacityTest_) {
        takes = TestOpacity(ParentToLocal(point), imOpacityTest_);
    }
    return result;
}

// Offers the rendering for a plain copy to the canvas, and refuses modes that need more than that.
// A null image with a result of 0 means there is nothing to blit; the image is set last, so origin
// and area are valid whenever it is not null. The element still owns it.
long CImElement::DirectBlitImage(CImage*& image, C2iVector& origin, CiRect& area) {
    image = nullptr;
    if (imTile_ || imTint_ || imReverse_) {
        return SetErr_(15);
    }
    if (image_ == nullptr) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(ImCoverage(area, 0, 0, kClipLocation));
    if (area.IsEmpty()) {
        return 0;
    }
    origin = AbsoluteLorg();
    image = render_;
    return 0;
}

// Reports in opaque a part of the element that hides what is behind it. The base answers first; an
// image drawn without alpha, at full opacity and not reversed then replaces the base's region with
// its own clipped coverage, unless the base already claims the whole location.
unsigned char CImElement::Transparent(CiRect& opaque) {
    if (ImTranspDisable()) {
        opaque = CiRect();
        return 1;
    }
    if (CCoElement::Transparent(opaque) == 0) {
        return 0;
    }
    if (Visible() && image_ && !imUseAlpha_ && imOpacity_ >= 1.0f && !imReverse_ &&
        !(opaque == LocalLocation())) {
        ImCoverage(opaque, 0, 0, kClipLocation);
    }
    return 1;
}

long CImElement::LocationChanging(const CiRect& next) {
    const CiRect& now = Location();
    // Effect caches are built from the fitted size and hold nothing that reveals a size change, so
    // they are dropped here. The fitted copy needs no reset, because ImValidateRendering compares
    // its size with the location.
    if ((imFitH_ && next.Width() != now.Width()) ||
        (imFitV_ && next.Height() != now.Height())) {
        ResetImShadow();
        ResetImGlow();
    }
    // The colour element's caches follow a resize too.
    return CCoElement::LocationChanging(next);
}

// --- drawing -----------------------------------------------------------------------

long CImElement::Render(unsigned long layer, CImage* target) {
    TALMO_RETURN_IF_ERROR(CCoElement::Render(layer, target));
    return ImRendering(layer, target);
}

// Draws one effect into the target, clipped to the location or the physical location. A null
// glowColour selects the shadow.
long CImElement::ImEffectPass(CImage& target, CImage*& cache, CShadowData& data,
                              unsigned char on, unsigned char onPhysical,
                              const CImVector* glowColour) {
    const CiRect t = target.LogicalActiveArea();
    const CiRect x = t.Intersect(ParentToLocal(onPhysical ? PhLocation() : Location()));
    if (x.IsEmpty()) {
        return 0;
    }
    // x is in local coordinates and the active area in the target's own: with a target origin of
    // 100, columns 120 to 160 become 20 to 60.
    CSgAcSaver restrict(target, x.Offset(-target.LogicalOrigin()));
    CiRect o;
    Transparent(o);
    // Checked before the cache is validated, so an effect whose whole visible part lies under the
    // opaque region costs no computation.
    if (o.Intersect(x) == x) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(ImValidateRendering(0));
    TALMO_RETURN_IF_ERROR(ImValidateEffect(cache, data, on));
    if (cache == nullptr) {
        return 0;
    }
    const C2iVector kept = cache->LogicalOrigin();
    // The cache is moved to its absolute place just for the drawing. The result is held back so
    // that the relative origin is restored on failure too; otherwise each pass would add the
    // position again.
    cache->SetLogicalOrigin(kept + AbsoluteLorg());
    const long result =
        glowColour ? target.ApplyCompressedGlowIVs(ImAlpha(), *cache, *glowColour)
                   : target.ApplyCompressedShadowIVs(ImAlpha(), *cache);
    cache->SetLogicalOrigin(kept);
    return result;
}

// Runs once per layer. Shadow and glow come before the image, so when they share its layer the
// image ends up on top of them.
long CImElement::ImRendering(unsigned long layer, CImage* target) {
    const long a = ImAlpha();
    if (image_ == nullptr || a == 0 || target == nullptr) {
        return 0;
    }
    if (layer == imShadowLayer_ && !imTile_ && imHasShadow_) {
        TALMO_RETURN_IF_ERROR(ImEffectPass(*target, imShadow_, imShadowData_,
                                           imHasShadow_, imShadowOnPh_, nullptr));
    }
    if (layer == imGlowLayer_ && ImGlowing()) {
        const CImVector colour = ImGlowingColor();
        TALMO_RETURN_IF_ERROR(ImEffectPass(*target, imGlow_, imGlowData_, imHasGlow_,
                                           imGlowOnPh_, &colour));
    }
    if (layer != imLayer_) {
        return 0;
    }
    const CiRect x = target->LogicalActiveArea().Intersect(LocalLocation());
    if (x.IsEmpty()) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(ImValidateRendering(0));
    CImage& r = *render_;
    CSgAcSaver restrict(*target, x.Offset(-target->LogicalOrigin()));
    // The rendering may be image_ itself, even a shared one, so its origin and active area are
    // changed under a saver.
    CSgStSaver saver(r);
    r.SetLogicalOrigin(AbsoluteLorg());
    r.ResetActiveArea();
    const CImVector tint = FillColor();
    // The order of the branches sets precedence: gray ignores reverse, tiling and tint, and
    // reverse ignores tiling, alpha and tint.
    if (imGray_) {
        return imUseAlpha_ ? target->BlendScaledAlphaIVsGray(a, r)
                           : target->BlendIVsGray(a, r);
    }
    if (imReverse_) {
        // Copies the other way, from the target into the rendering. Without fitting that is image_
        // itself, so the element's image receives the pixels.
        return r.CopyIVs(*target);
    }
    if (imTile_) {
        return target->BlendTiledIVs(a, r, imTint_ ? &tint : nullptr, imUseAlpha_);
    }
    if (imUseAlpha_) {
        return imTint_ ? target->BlendTintedScaledAlphaIVs(a, r, tint)
                       : target->BlendScaledAlphaIVs(a, r);
    }
    return imTint_ ? target->BlendTintedIVs(a, r, tint) : target->BlendIVs(a, r);
}

// --- attribute setters ---------------------------------------------------------------

long CImElement::UpdateIm(unsigned char update, unsigned char s, unsigned char g) {
    return update ? InvalidatedIm(s, g) : 0;
}

namespace {

// Reports whether the value changed. The setters call it first in their conditions, so the field
// is stored even when the remaining tests find no repaint necessary.
template <class T>
bool Store(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

long CImElement::SetImLayer(unsigned long v, unsigned char update) {
    return Store(imLayer_, v) ? UpdateIm(update, 0, 0) : 0;
}
long CImElement::SetImGray(unsigned char v, unsigned char update) {
    return Store(imGray_, v) ? UpdateIm(update, 1, 0) : 0;
}
long CImElement::SetImHasShadow(unsigned char v, unsigned char update) {
    return Store(imHasShadow_, v) ? UpdateIm(update, 1, 0) : 0;
}
long CImElement::SetImShadowData(const CShadowData& d, unsigned char update) {
    if (imShadowData_.SameParameters(d)) {
        return 0;
    }
    // Only the caller's parameters are copied. The remaining fields of imShadowData_ describe the
    // cache and are written by ImComputeEffect.
    imShadowData_.offset = d.offset;
    imShadowData_.spread = d.spread;
    imShadowData_.density = d.density;
    ResetImShadow();
    return imHasShadow_ ? UpdateIm(update, 1, 0) : 0;
}
long CImElement::SetImShadowLayer(unsigned long v, unsigned char update) {
    return Store(imShadowLayer_, v) && imHasShadow_ ? UpdateIm(update, 1, 0) : 0;
}
long CImElement::SetImHasGlow(unsigned char v, unsigned char update) {
    return Store(imHasGlow_, v) && !imTile_ && ImGlowing_() ? UpdateIm(update, 0, 1) : 0;
}
long CImElement::SetImGlowData(const CShadowData& d, unsigned char update) {
    if (imGlowData_.SameParameters(d)) {
        return 0;
    }
    imGlowData_.offset = d.offset;
    imGlowData_.spread = d.spread;
    imGlowData_.density = d.density;
    ResetImGlow();
    return ImGlowing() ? UpdateIm(update, 0, 1) : 0;
}
long CImElement::SetImGlowColor(const CImVector& c, unsigned char update) {
    // The colour is applied while drawing and is not part of the cache, so the cache stays. While
    // the fill colour is used instead, the new colour is stored without a repaint.
    return Store(imGlowColor_, c) && ImGlowing() && !imGlowUseFill_
               ? UpdateIm(update, 0, 1)
               : 0;
}
long CImElement::SetImGlowUseFillColor(unsigned char v, unsigned char update) {
    return Store(imGlowUseFill_, v) && ImGlowing() ? UpdateIm(update, 0, 1) : 0;
}
long CImElement::SetImGlowLayer(unsigned long v, unsigned char update) {
    return Store(imGlowLayer_, v) && ImGlowing() ? UpdateIm(update, 0, 1) : 0;
}
long CImElement::SetImGlowAuto(unsigned char v, unsigned char update) {
    return Store(imGlowAuto_, v) && imHasGlow_ && !imTile_ ? UpdateIm(update, 0, 1) : 0;
}
long CImElement::SetImUseAlpha(unsigned char v, unsigned char update) {
    return Store(imUseAlpha_, v) ? UpdateIm(update, 1, 1) : 0;
}
long CImElement::SetImOpacity(float v, unsigned char update) {
    // The comparison uses the clamped value, so a request that clamps to the current opacity
    // repaints nothing.
    return Store(imOpacity_, ClampOpacity_(v)) ? UpdateIm(update, 1, 1) : 0;
}
long CImElement::SetImAutoTint(unsigned char v, unsigned char update) {
    return Store(imTint_, v) ? UpdateIm(update, 0, 0) : 0;
}
long CImElement::SetImRendReverse(unsigned char v, unsigned char update) {
    // Stored without a comparison, so a call with update set asks for a repaint even when the
    // value is the same.
    imReverse_ = v;
    return UpdateIm(update, 0, 0);
}

long CImElement::SetImLogicalOrigin(const C2iVector& v, unsigned char update) {
    if (lorg_ == v) {
        return 0;
    }
    // Both effect caches survive the move, since their origins are relative to the absolute
    // origin. Old and new areas are both repainted, as the image leaves one and enters the other.
    const CiRect old = OldCoverage(update, 1, 1);
    lorg_ = v;
    return update && image_ && Visible() ? ImUpdateAfterChange(old, 1, 1) : 0;
}
long CImElement::SetImLogicalOriginMap(const C2Vector& v, unsigned char update) {
    if (lorgMap_ == v) {
        return 0;
    }
    const CiRect old = OldCoverage(update, 1, 1);
    lorgMap_ = v;
    return update && image_ && Visible() ? ImUpdateAfterChange(old, 1, 1) : 0;
}
long CImElement::SetImShadowOnPhysical(unsigned char v, unsigned char update) {
    if (imShadowOnPh_ == v) {
        return 0;
    }
    // Without a shadow the choice of clip does not show, so the new value is stored with no
    // coverage computed and no repaint.
    const unsigned char u = update && imHasShadow_;
    const CiRect old = OldCoverage(u, 1, 0);
    imShadowOnPh_ = v;
    return u && image_ && Visible() ? ImUpdateAfterChange(old, 1, 0) : 0;
}
long CImElement::SetImGlowOnPhysical(unsigned char v, unsigned char update) {
    if (imGlowOnPh_ == v) {
        return 0;
    }
    const unsigned char u = update && ImGlowing();
    const CiRect old = OldCoverage(u, 0, 1);
    imGlowOnPh_ = v;
    return u && image_ && Visible() ? ImUpdateAfterChange(old, 0, 1) : 0;
}
long CImElement::SetImAutoTile(unsigned char v, unsigned char update) {
    if (imTile_ == v) {
        return 0;
    }
    const CiRect old = OldCoverage(update, 1, 1);
    imTile_ = v;
    ResetImShadow();
    ResetImGlow();
    return update && image_ && Visible() ? ImUpdateAfterChange(old, 1, 1) : 0;
}
long CImElement::SetImFitH(unsigned char v, unsigned char update) {
    if (imFitH_ == v) {
        return 0;
    }
    // The old coverage has to be read before the flag changes and the copy is dropped, because
    // computing it validates the rendering with the flags then in force. The new coverage
    // afterwards builds a rendering of the new size.
    const CiRect old = OldCoverage(update, 1, 1);
    imFitH_ = v;
    ResetImShadow();
    ResetImGlow();
    ImResetRendering();
    return update && image_ && Visible() ? ImUpdateAfterChange(old, 1, 1) : 0;
}
long CImElement::SetImFitV(unsigned char v, unsigned char update) {
    if (imFitV_ == v) {
        return 0;
    }
    const CiRect old = OldCoverage(update, 1, 1);
    imFitV_ = v;
    ResetImShadow();
    ResetImGlow();
    ImResetRendering();
    return update && image_ && Visible() ? ImUpdateAfterChange(old, 1, 1) : 0;
}
