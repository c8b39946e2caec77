// The text element: text, style and list, text shadow and glow, coverage and
// resizing around the text.
#include "talmoui/txelement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elclass.h"

// Draws one run of styled text with an optional shadow and glow, and keeps the area it occupies on
// screen up to date. Setters follow one pattern: measure the old coverage, swap the value, drop
// the caches that depended on it, then invalidate the old and new areas. Shadow and glow images
// are built lazily from a mask of the glyphs, by coverage or by drawing, whichever needs them
// first, and a null cache pointer means that one has to be built. Rendering lets the image element
// draw first, then applies shadow, glow and text, each on its own layer. Long results are error
// codes, with 0 for success, also when there was nothing to do.
const char kCTxElementResType[] = "txel";

CTxElement::CTxElement(const CElemCreate& creation)
    : CImElement(creation),
      txShadowData_(DefaultShadowData_(false)),
      txGlowData_(DefaultShadowData_(true)) {}

// Hides the element while its text and style still exist, then releases them. The style and the
// list are deleted unconditionally, so both must be heap objects nobody else deletes; only the
// string follows a flag, destructString_.
CTxElement::~CTxElement() {
    if (CElement::IsValid()) {
        Hide(1);
    }
    TxResetStyle(1, 1, 1);
    TxResetText(1, 1, 1);
    TxResetString(destructString_, 1, 1);
}

long CTxElement::Identity() const {
    return 0x7478656C;
}

// Only a null string gives way to the list. An empty string still wins, so the list's entry stays
// hidden until the string is reset.
const char* CTxElement::TxDrawnText() const {
    if (string_ != nullptr) {
        return string_;
    }
    return text_ ? text_->Text() : nullptr;
}

// Dropping builds nothing: the next coverage or drawing call that needs the image makes it anew. A
// cache whose flag is 0 survives even if the text has changed, and is then drawn as it was.
void CTxElement::DropCaches(unsigned char shadow, unsigned char glow) {
    if (shadow) {
        ResetTxShadow();
    }
    if (glow) {
        ResetTxGlow();
    }
}

// The pointer must be cleared as well as deleted, because TxValidateShadow and TxEffectPass take a
// non-null pointer for a usable image.
long CTxElement::ResetTxShadow() {
    delete txShadow_;
    txShadow_ = nullptr;
    return 0;
}

long CTxElement::ResetTxGlow() {
    delete txGlow_;
    txGlow_ = nullptr;
    return 0;
}

// Disposal goes through the memory pool, not delete, so a string may be handed over for disposal
// only if it came from there. Without dispose the pointer is just forgotten, and whoever lent the
// string still has to free it.
long CTxElement::TxResetString(unsigned char dispose, unsigned char resetShadow,
                               unsigned char resetGlow) {
    DropCaches(resetShadow, resetGlow);
    if (dispose && string_ != nullptr) {
        CMemPool::Dispose(string_);
    }
    // The size goes with the pointer; InstallLocal relies on this and stores its own size only
    // after the swap.
    string_ = nullptr;
    stringBytes_ = 0;
    return 0;
}

long CTxElement::TxResetText(unsigned char dispose, unsigned char resetShadow,
                             unsigned char resetGlow) {
    DropCaches(resetShadow, resetGlow);
    if (dispose) {
        delete text_;
    }
    text_ = nullptr;
    return 0;
}

long CTxElement::TxResetStyle(unsigned char dispose, unsigned char resetShadow,
                              unsigned char resetGlow) {
    DropCaches(resetShadow, resetGlow);
    if (dispose) {
        delete style_;
    }
    style_ = nullptr;
    return 0;
}

// --- bounds, caches and coverage -----------------------------------------------------

long CTxElement::TxBounds(CiRect& area) {
    // Cleared first, so that a missing style or text gives an empty area and success, which
    // callers test with IsEmpty.
    area = CiRect();
    const char* text = TxDrawnText();
    if (style_ == nullptr || text == nullptr) {
        return 0;
    }
    area = style_->Bounds(text, origin_);
    return 0;
}

// Rebuilds one effect image from scratch. The glyphs are drawn into a mask just as large as the
// text bounds, and MakeShadow turns that mask into the cached image using the parameters in data.
// With the effect off, nothing to render or empty bounds, the old cache is gone, the new one is
// null and the result is still 0.
long CTxElement::TxComputeEffect(CImage*& cache, CShadowData& data, unsigned char on) {
    delete cache;
    cache = nullptr;
    if (!on || !TxCanRender()) {
        return 0;
    }
    // These fields are set on every build, since StoreData copies only offset, spread and density
    // from the caller.
    data.kind = 2;
    data.seeThrough = 1;
    data.shapeArea = CiRect();
    data.shapeAreaValid = 0;
    CiRect b;
    TALMO_RETURN_IF_ERROR(TxBounds(b));
    if (b.IsEmpty()) {
        return 0;
    }
    CSpoolSys* sys = CAppl::appl_->SpoolSys();
    CImage mask(CImCreation(sys, b.Width(), b.Height()), CImParms());
    if (!mask.IsValid()) {
        return SetErr_(13);
    }
    // Gives the mask the logical position of the text, so that drawing at origin_ lands inside it.
    // With bounds starting at (20, 5), the mask's first pixel stands for (20, 5) and not for (0,
    // 0).
    mask.SetLogicalOrigin(b.TopLeft());
    const unsigned char kept = style_->maskDrawing_;
    style_->maskDrawing_ = 1;
    const long drawn = style_->Draw(TxDrawnText(), origin_, mask);
    // Restored before the error check; otherwise a failed draw would leave the style in mask mode
    // for all later drawing.
    style_->maskDrawing_ = kept;
    TALMO_RETURN_IF_ERROR(drawn);
    cache = mask.MakeShadow(CImCreation(sys, 0, 0), CImParms(), data);
    return cache ? 0 : SetErr_(13);
}

long CTxElement::TxComputeShadow() {
    return TxComputeEffect(txShadow_, txShadowData_, txHasShadow_);
}
long CTxElement::TxComputeGlow() {
    return TxComputeEffect(txGlow_, txGlowData_, txHasGlow_);
}
// Builds only when the cache is missing, unlike TxComputeShadow, which discards an existing image
// first.
long CTxElement::TxValidateShadow() {
    return txShadow_ ? 0 : TxComputeShadow();
}
long CTxElement::TxValidateGlow() {
    return txGlow_ ? 0 : TxComputeGlow();
}

// Starts with the text bounds, adds the area of each requested effect, and clips the result last.
// Measuring has a side effect: it builds missing shadow and glow images, so it must run while
// text, style and origin belong together. If an effect cannot be built, the area gathered so far
// is returned unclipped, with result 0.
long CTxElement::TxCoverage(CiRect& area, unsigned char withShadow,
                            unsigned char withGlow, EClipType clip) {
    TALMO_RETURN_IF_ERROR(TxBounds(area));
    if (area.IsEmpty()) {
        return 0;
    }
    bool physical = false;
    if (withShadow && txHasShadow_) {
        if (TxValidateShadow() != 0) {
            return 0;
        }
        if (txShadow_) {
            area = area.Union(CacheArea(*txShadow_, txShadow_->LogicalOrigin()));
            physical = physical || txShadowOnPh_;
        }
    }
    // Tests txHasGlow_ and not TxGlowing, so an automatic glow counts towards the area even in a
    // state in which it is not lit.
    if (withGlow && txHasGlow_) {
        if (TxValidateGlow() != 0) {
            return 0;
        }
        if (txGlow_) {
            area = area.Union(CacheArea(*txGlow_, txGlow_->LogicalOrigin()));
            physical = physical || txGlowOnPh_;
        }
    }
    // The physical flag is set only by an effect that was counted and has its on-physical setting,
    // so a plain text area is clipped without it.
    area = ClipAs(area, clip, physical);
    return 0;
}

long CTxElement::ResizeAroundTx(unsigned char setPhDeltas, unsigned char growOnly,
                                unsigned char update, const C2iVector& upperMargin,
                                const C2iVector& lowerMargin) {
    if (!TxCanRender()) {
        return 0;
    }
    // The base class does the resizing and calls back here for the coverage, so the same measuring
    // serves both drawing updates and layout.
    return ResizeAroundWith([this](CiRect& a, unsigned char s, unsigned char g,
                                   EClipType c) { return TxCoverage(a, s, g, c); },
                            txShadowOnPh_, txGlowOnPh_, setPhDeltas, growOnly, update,
                            upperMargin, lowerMargin);
}

// Has to be called before the change, because afterwards the old text can no longer be measured.
// Without update, or while hidden, it does no work and returns an empty rectangle.
CiRect CTxElement::OldTxCoverage(unsigned char update, unsigned char s, unsigned char g) {
    CiRect old;
    if (update && Visible()) {
        TxCoverage(old, s, g, kClipAuto);
    }
    return old;
}

long CTxElement::TxUpdateAfterChange(const CiRect& old, unsigned char shadow,
                                     unsigned char glow) {
    if (!Visible()) {
        return 0;
    }
    CiRect now;
    TALMO_RETURN_IF_ERROR(TxCoverage(now, shadow, glow, kClipAuto));
    // Overlapping areas go out as one, separate ones as two, so that the gap between them is not
    // redrawn. Old text over x 0 to 40 and new text over 30 to 70 give a single area from 0 to 70;
    // new text over 100 to 140 gives two calls.
    if (old.Overlaps(now)) {
        return Invalidated_(old.Union(now), 0);
    }
    TALMO_RETURN_IF_ERROR(Invalidated_(old, 0));
    return Invalidated_(now, 0);
}

// Serves changes that leave the text where it is, such as opacity or layer: one coverage, taken
// after the change, is enough. Changes that move or resize the text need OldTxCoverage and
// TxUpdateAfterChange instead.
long CTxElement::InvalidatedTx(unsigned char shadow, unsigned char glow) {
    if (!TxCanRender() || !Visible()) {
        return 0;
    }
    CiRect c;
    TALMO_RETURN_IF_ERROR(TxCoverage(c, shadow, glow, kClipAuto));
    return Invalidated_(c, 0);
}

long CTxElement::UpdateTx(unsigned char update, unsigned char s, unsigned char g) {
    return update ? InvalidatedTx(s, g) : 0;
}

// --- text, list and style ----------------------------------------------------------

long CTxElement::SetTxString(char* s, unsigned char dispose, unsigned char resetShadow,
                             unsigned char resetGlow, unsigned char update) {
    // The same pointer means no change, and the early return also keeps the string from being
    // disposed of and then used again. Text edited inside the same buffer therefore goes unnoticed
    // here; TxChanged covers that case.
    if (s == string_) {
        return 0;
    }
    const CiRect old = OldTxCoverage(update, resetShadow, resetGlow);
    // The dispose flag concerns the string being replaced, not the new one.
    TxResetString(dispose, resetShadow, resetGlow);
    string_ = s;
    return update ? TxUpdateAfterChange(old, resetShadow, resetGlow) : 0;
}

long CTxElement::InstallLocal(const char* text, unsigned long minSize,
                              unsigned char dispose, unsigned char resetShadow,
                              unsigned char resetGlow, unsigned char update) {
    // The length includes the terminator. For "abc" and a minSize of 10, length is 4 and 10 bytes
    // are allocated, leaving room to edit in place. A null text with minSize 0 allocates nothing
    // and so removes the string, which brings the list's entry back.
    const std::size_t length = text ? std::strlen(text) + 1 : 0;
    const std::size_t bytes = std::max<std::size_t>(length, minSize);
    char* copy = nullptr;
    if (bytes > 0) {
        copy = static_cast<char*>(CMemPool::Objects()->Allocate(bytes));
        if (copy == nullptr) {
            return SetErr_(kTalmoMemory);
        }
        // A buffer without text starts empty, never with what the pool held.
        std::memset(copy, 0, bytes);
        if (text) {
            std::memcpy(copy, text, length);
        }
    }
    // The copy is complete before the old string is released, so text may point into the current
    // string. A failed allocation returns earlier and leaves that string in place.
    const long result = SetTxString(copy, dispose, resetShadow, resetGlow, update);
    // Must follow SetTxString, whose reset sets the size to 0.
    stringBytes_ = bytes;
    return result;
}

long CTxElement::SetTxLocalString(const char* s, unsigned long minSize,
                                  unsigned char dispose, unsigned char resetShadow,
                                  unsigned char resetGlow, unsigned char update) {
    return InstallLocal(s, minSize, dispose, resetShadow, resetGlow, update);
}

long CTxElement::SetTxLocalString(unsigned long n, unsigned long minSize,
                                  unsigned char dispose, unsigned char resetShadow,
                                  unsigned char resetGlow, unsigned char update) {
    if (text_ == nullptr) {
        return InstallLocal(nullptr, minSize, dispose, resetShadow, resetGlow, update);
    }
    // The list is switched to entry n only long enough to read it. The entry is held in a
    // std::string while the index goes back, so the list ends as it began, and a refused index
    // returns before anything has changed.
    const long kept = text_->Index();
    TALMO_RETURN_IF_ERROR(text_->SetIndex(long(n)));
    const std::string entry = text_->Text();
    text_->SetIndex(kept);
    return InstallLocal(entry.c_str(), minSize, dispose, resetShadow, resetGlow, update);
}

long CTxElement::SetTxLocalString(unsigned long minSize, unsigned char dispose,
                                  unsigned char resetShadow, unsigned char resetGlow,
                                  unsigned char update) {
    if (text_ == nullptr) {
        return InstallLocal(nullptr, minSize, dispose, resetShadow, resetGlow, update);
    }
    const std::string entry = text_->Text();
    return InstallLocal(entry.c_str(), minSize, dispose, resetShadow, resetGlow, update);
}

long CTxElement::SetTxTextIndex(unsigned long n, unsigned char dropString,
                                unsigned char disposeString, unsigned char resetShadow,
                                unsigned char resetGlow, unsigned char update) {
    // Returns early for the current index even when dropString is set, so the string is not
    // dropped in that case.
    if (text_ == nullptr || text_->Index() == long(n)) {
        return 0;
    }
    const CiRect old = OldTxCoverage(update, resetShadow, resetGlow);
    TALMO_RETURN_IF_ERROR(text_->SetIndex(long(n)));
    if (dropString) {
        // Passes 0 for both caches because the DropCaches call below handles them with the
        // caller's flags.
        TxResetString(disposeString, 0, 0);
    }
    DropCaches(resetShadow, resetGlow);
    return update ? TxUpdateAfterChange(old, resetShadow, resetGlow) : 0;
}

long CTxElement::SetTxText(CIxText* list, unsigned char dispose, unsigned char update) {
    if (list == text_) {
        return 0;
    }
    const CiRect old = OldTxCoverage(update, 1, 1);
    // Both caches are always dropped, as this setter has no reset flags. The dispose flag applies
    // to the previous list; the new one belongs to the element from here on.
    TxResetText(dispose, 1, 1);
    text_ = list;
    return update ? TxUpdateAfterChange(old, 1, 1) : 0;
}

long CTxElement::SetTxText(CResourceEnv& env, long id, unsigned long index,
                           unsigned char dispose, unsigned char update) {
    CIxText* list = nullptr;
    // The new list is made before the current one is touched, so a resource that cannot be loaded
    // leaves the element unchanged.
    TALMO_RETURN_IF_ERROR(elrec::MakeList(list, env, id, long(index)));
    return SetTxText(list, dispose, update);
}

long CTxElement::SetTxText(CResourceEnv& env, const char* name, unsigned long index,
                           unsigned char dispose, unsigned char update) {
    CIxText* list = nullptr;
    TALMO_RETURN_IF_ERROR(elrec::MakeList(list, env, name, long(index)));
    return SetTxText(list, dispose, update);
}

long CTxElement::SetTxStyle(CFoStyle* style, unsigned char dispose,
                            unsigned char resetShadow, unsigned char resetGlow,
                            unsigned char update) {
    if (style == style_) {
        return 0;
    }
    // Measured before the reset, since the bounds come from the old style, which may be deleted on
    // the next line.
    const CiRect old = OldTxCoverage(update, resetShadow, resetGlow);
    TxResetStyle(dispose, resetShadow, resetGlow);
    style_ = style;
    return update ? TxUpdateAfterChange(old, resetShadow, resetGlow) : 0;
}

long CTxElement::SetTxStyle(CResourceEnv& env, long id, unsigned char dispose,
                            unsigned char resetShadow, unsigned char resetGlow,
                            unsigned char update) {
    CFoStyle* style = nullptr;
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(env, id, style));
    return SetTxStyle(style, dispose, resetShadow, resetGlow, update);
}

long CTxElement::SetTxStyle(CResourceEnv& env, const char* name, unsigned char dispose,
                            unsigned char resetShadow, unsigned char resetGlow,
                            unsigned char update) {
    CFoStyle* style = nullptr;
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(env, name ? name : "", style));
    return SetTxStyle(style, dispose, resetShadow, resetGlow, update);
}

long CTxElement::SetTxLogicalOrigin(const C2Vector& origin, unsigned char resetShadow,
                                    unsigned char resetGlow, unsigned char update) {
    if (origin == origin_) {
        return 0;
    }
    // With nothing to render there is no area to compare, so the origin is only stored for later.
    if (!TxCanRender()) {
        origin_ = origin;
        return 0;
    }
    const CiRect old = OldTxCoverage(update, resetShadow, resetGlow);
    origin_ = origin;
    // The effect images carry the logical position they were built at, so after a move a kept one
    // would stay at the old place.
    DropCaches(resetShadow, resetGlow);
    return update ? TxUpdateAfterChange(old, resetShadow, resetGlow) : 0;
}

// For changes made inside the current string, list or style, which the setters cannot see because
// they compare pointers.
long CTxElement::TxChanged(unsigned char resetShadow, unsigned char resetGlow,
                           unsigned char update) {
    DropCaches(resetShadow, resetGlow);
    if (!update || !Visible() || !TxCanRender()) {
        return 0;
    }
    if ((txHasShadow_ && txShadowOnPh_) || (txHasGlow_ && TxGlowing_())) {
        return Invalidated_(0);
    }
    return Invalidated(0);
}

// --- attribute setters ---------------------------------------------------------------

namespace {

// Returns true only when the value changed. Callers put it first in a && chain, so the value is
// stored even when the later conditions rule out a redraw.
template <class T>
bool StoreTxField(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

bool StoreData(CShadowData& field, const CShadowData& d) {
    if (field.SameParameters(d)) {
        return false;
    }
    field.offset = d.offset;
    field.spread = d.spread;
    field.density = d.density;
    return true;
}

}  // namespace

long CTxElement::SetTxLayer(unsigned long v, unsigned char update) {
    return StoreTxField(txLayer_, v) ? UpdateTx(update, 0, 0) : 0;
}
long CTxElement::SetTxHasShadow(unsigned char v, unsigned char update) {
    return StoreTxField(txHasShadow_, v) ? UpdateTx(update, 1, 0) : 0;
}
long CTxElement::SetTxShadowData(const CShadowData& d, unsigned char update) {
    if (!StoreData(txShadowData_, d)) {
        return 0;
    }
    // Dropped even if the shadow is off or no update is wanted, because the image was made with
    // the old parameters.
    ResetTxShadow();
    return txHasShadow_ ? UpdateTx(update, 1, 0) : 0;
}
long CTxElement::SetTxShadowLayer(unsigned long v, unsigned char update) {
    return StoreTxField(txShadowLayer_, v) && txHasShadow_ ? UpdateTx(update, 1, 0) : 0;
}
long CTxElement::SetTxHasGlow(unsigned char v, unsigned char update) {
    return StoreTxField(txHasGlow_, v) && TxGlowing_() ? UpdateTx(update, 0, 1) : 0;
}
long CTxElement::SetTxGlowData(const CShadowData& d, unsigned char update) {
    if (!StoreData(txGlowData_, d)) {
        return 0;
    }
    ResetTxGlow();
    return TxGlowing() ? UpdateTx(update, 0, 1) : 0;
}
// The colour is applied while drawing and is not part of the cached glow, so no cache is dropped.
// While the fill colour is in use, a new glow colour is stored but causes no redraw.
long CTxElement::SetTxGlowColor(const CImVector& c, unsigned char update) {
    return StoreTxField(txGlowColor_, c) && TxGlowing() && !txGlowUseFill_
               ? UpdateTx(update, 0, 1)
               : 0;
}
long CTxElement::SetTxGlowUseFillColor(unsigned char v, unsigned char update) {
    return StoreTxField(txGlowUseFill_, v) && TxGlowing() ? UpdateTx(update, 0, 1) : 0;
}
long CTxElement::SetTxGlowLayer(unsigned long v, unsigned char update) {
    return StoreTxField(txGlowLayer_, v) && TxGlowing() ? UpdateTx(update, 0, 1) : 0;
}
// Asks for txHasGlow_ only: switching the automatic mode can itself light or extinguish the glow,
// and both need a redraw.
long CTxElement::SetTxGlowAuto(unsigned char v, unsigned char update) {
    return StoreTxField(txGlowAuto_, v) && txHasGlow_ ? UpdateTx(update, 0, 1) : 0;
}
// The value is clamped before it is compared, so setting 1.5 on an opaque text changes nothing.
// The caches stay valid because opacity is applied when they are drawn.
long CTxElement::SetTxOpacity(float v, unsigned char update) {
    return StoreTxField(txOpacity_, ClampOpacity_(v)) ? UpdateTx(update, 1, 1) : 0;
}
long CTxElement::SetTxShadowOnPhysical(unsigned char v, unsigned char update) {
    if (txShadowOnPh_ == v) {
        return 0;
    }
    // Coverage is taken on both sides of the switch because the flag decides how the area is
    // clipped. The cached image does not depend on it and is kept.
    const unsigned char u = update && txHasShadow_;
    const CiRect old = OldTxCoverage(u, 1, 0);
    txShadowOnPh_ = v;
    return u ? TxUpdateAfterChange(old, 1, 0) : 0;
}
long CTxElement::SetTxGlowOnPhysical(unsigned char v, unsigned char update) {
    if (txGlowOnPh_ == v) {
        return 0;
    }
    const unsigned char u = update && TxGlowing();
    const CiRect old = OldTxCoverage(u, 0, 1);
    txGlowOnPh_ = v;
    return u ? TxUpdateAfterChange(old, 0, 1) : 0;
}

// --- drawing -----------------------------------------------------------------------

long CTxElement::Render(unsigned long layer, CImage* target) {
    TALMO_RETURN_IF_ERROR(CImElement::Render(layer, target));
    return TxRendering(layer, target);
}

long CTxElement::TxEffectPass(CImage& target, CImage*& cache, CShadowData& data,
                              unsigned char onPhysical, const CImVector* glowColour) {
    // Limits the effect to the physical or the normal location of the element, converted to the
    // local coordinates in which the text is placed.
    const CiRect x = target.LogicalActiveArea().Intersect(
        ParentToLocal(onPhysical ? PhLocation() : Location()));
    if (x.IsEmpty()) {
        return 0;
    }
    // The clip is set in the target's own pixels, so its logical origin is subtracted: with an
    // origin at x 10, logical 10 to 50 becomes 0 to 40.
    CSgAcSaver restrict(target, x.Offset(-target.LogicalOrigin()));
    if (cache == nullptr) {
        TALMO_RETURN_IF_ERROR(TxComputeEffect(cache, data, 1));
    }
    // Still null when the text has empty bounds, which is not an error.
    if (cache == nullptr) {
        return 0;
    }
    const long a = OpacityAlpha_(txOpacity_);
    return glowColour ? target.ApplyCompressedGlowIVs(a, *cache, *glowColour)
                      : target.ApplyCompressedShadowIVs(a, *cache);
}

// When several passes share a layer, as with the defaults, the order here puts the shadow lowest,
// then the glow, then the text. An empty area or a failure in an effect pass ends the call
// accordingly, the latter before any text is drawn.
long CTxElement::TxRendering(unsigned long layer, CImage* target) {
    if (!TxCanRender() || target == nullptr) {
        return 0;
    }
    if (layer == txShadowLayer_ && txHasShadow_) {
        TALMO_RETURN_IF_ERROR(
            TxEffectPass(*target, txShadow_, txShadowData_, txShadowOnPh_, nullptr));
    }
    if (layer == txGlowLayer_ && TxGlowing()) {
        const CImVector colour = TxGlowingColor();
        TALMO_RETURN_IF_ERROR(
            TxEffectPass(*target, txGlow_, txGlowData_, txGlowOnPh_, &colour));
    }
    if (layer != txLayer_) {
        return 0;
    }
    const CiRect x = target->LogicalActiveArea().Intersect(LocalLocation());
    if (x.IsEmpty()) {
        return 0;
    }
    CSgAcSaver restrict(*target, x.Offset(-target->LogicalOrigin()));
    const CImVector kept = style_->Color();
    // Rounds to the nearest step: an opacity of 0.5 gives 127.5 + 0.5 = 128, or 0x80, which
    // replaces the top byte of the style's colour. The style's own alpha is thus ignored.
    const std::uint32_t alpha =
        std::uint32_t(std::trunc(double(txOpacity_) * 255.0 + 0.5));
    style_->SetColor(CImVector((kept.value & 0x00FFFFFFu) | (alpha << 24)));
    const long drawn = style_->Draw(TxDrawnText(), origin_, *target);
    // The style is changed only for this draw; the colour goes back before the result is returned,
    // so a failure restores it too.
    style_->SetColor(kept);
    return drawn;
}
