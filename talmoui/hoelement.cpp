// The host element and its repaint pipeline.
#include "talmoui/hoelement.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elsystem.h"
#include "talmoui/hocanvas.h"

// Repaints a tree of elements onto a host canvas in stages. RenderSetup lists the elements to draw
// in an area, bottom first. RenderDirect and then RenderProcess cut the area into blit entries,
// each an image or bare background, and rasterise images when asked to. RenderBlitEntries sends
// the entries to the screen or into another image. The pointer root draws over the host root's
// entries, blits them and puts the pixels back, so that list must be filled beforehand. The
// cutting rests on this rectangle difference, whose parts never overlap.
int RectDifference_(const CiRect& a, const CiRect& r, CiRect parts[4]) {
    if (a.IsEmpty()) {
        return 0;
    }
    const CiRect o = a.Intersect(r);
    if (o.IsEmpty()) {
        parts[0] = a;
        return 1;
    }
    // Bands above and below take the full width, the sides only the rows of the overlap. With a of
    // rows 0 to 10 and columns 0 to 10, and an overlap of rows 2 to 5 and columns 3 to 6, the
    // parts are rows 0 to 2, rows 5 to 10, then columns 0 to 3 and 6 to 10 of rows 2 to 5. Full
    // cover gives 0 parts.
    int n = 0;
    if (a.top < o.top) {
        parts[n++] = CiRect(a.top, a.left, o.top, a.right);
    }
    if (o.bottom < a.bottom) {
        parts[n++] = CiRect(o.bottom, a.left, a.bottom, a.right);
    }
    if (a.left < o.left) {
        parts[n++] = CiRect(o.top, a.left, o.bottom, o.left);
    }
    if (o.right < a.right) {
        parts[n++] = CiRect(o.top, o.right, o.bottom, a.right);
    }
    return n;
}

CHoElement::CHoElement(CHoCanvas* host, const CElemCreate& creation)
    : CElement(creation), host_(host) {
    // The base check is named outright: the class's own IsValid also asks for a host, so a root
    // built with a null host still gets its wants here, yet reports itself invalid.
    if (CElement::IsValid()) {
        SetWanted(EWantsMessage(kWantsKey | kWantsHeartbeat | kWantsCustom | kWantsDrawn),
                  1);
    }
}

CHoElement::~CHoElement() = default;

unsigned char CHoElement::IsValid() const {
    return CElement::IsValid() && host_ != nullptr && Parent() == nullptr ? 1 : 0;
}

long CHoElement::Identity() const {
    return kCHoElementIdentity;
}

// The count sets how many passes RenderRasterizeRange makes over the elements, which is why a
// change calls for a repaint.
long CHoElement::SetLayers(unsigned long layers, unsigned char update) {
    if (layers == layers_) {
        return 0;
    }
    layers_ = layers;
    return update && Visible() ? Invalidated_(1) : 0;
}

// Entries are appended to blitting_ without clearing it, so calls for several areas gather in one
// list.
long CHoElement::RenderArea(const CiRect& area, unsigned char mustRender) {
    TALMO_RETURN_IF_ERROR(RenderSetup(area));
    TALMO_RETURN_IF_ERROR(RenderDirect(area, rendering_.Count(), mustRender));
    // Reached only on success; after an error the flag keeps its value, and a pending redraw is
    // not lost.
    mustRender_ = 0;
    return 0;
}

// The rectangle is ignored: the whole blit list goes out.
long CHoElement::RenderBlit(const CiRect*, CImage* dest) {
    return RenderBlitEntries(dest);
}

// --- coordinates -------------------------------------------------------------

CiRect CHoElement::TalmoDesktopToLocal(const CiRect& r) const {
    return ParentToLocal(host_->TalmoDesktopToLocal(r));
}
C2iVector CHoElement::TalmoDesktopToLocal(const C2iVector& p) const {
    return ParentToLocal(host_->TalmoDesktopToLocal(p));
}
CiRect CHoElement::LocalToTalmoDesktop(const CiRect& r) const {
    return host_->LocalToTalmoDesktop(LocalToParent(r));
}
C2iVector CHoElement::LocalToTalmoDesktop(const C2iVector& p) const {
    return host_->LocalToTalmoDesktop(LocalToParent(p));
}

// The test is made in canvas coordinates, since a point counts only if it is inside both the
// root's location and the canvas itself.
unsigned char CHoElement::Clip(const C2iVector& p, const CElement*) const {
    const C2iVector q = LocalToParent(p);
    return Location().Contains(q) && host_->Local().Contains(q) ? 1 : 0;
}
unsigned char CHoElement::ClipPh(const C2iVector& p, const CElement*) const {
    const C2iVector q = LocalToParent(p);
    return PhLocation().Contains(q) && host_->Local().Contains(q) ? 1 : 0;
}
CiRect CHoElement::Clip(const CiRect& r, const CElement*) const {
    if (r.IsEmpty()) {
        return r;
    }
    return ParentToLocal(
        LocalToParent(r).Intersect(Location()).Intersect(host_->Local()));
}
CiRect CHoElement::ClipPh(const CiRect& r, const CElement*) const {
    if (r.IsEmpty()) {
        return r;
    }
    return ParentToLocal(
        LocalToParent(r).Intersect(PhLocation()).Intersect(host_->Local()));
}

CiRect CHoElement::EvaluateLocation(const CiRect& wanted) {
    return EvaluateLocation(wanted, host_ ? host_->Local() : wanted);
}
CiRect CHoElement::EvaluateLocation(const CiRect& wanted, const CiRect& parent) {
    return CElement::EvaluateLocation(wanted, parent);
}

// --- requests ----------------------------------------------------------------

long CHoElement::InvalidatedPr(const CiRect& area, unsigned char flag) {
    if (area.IsEmpty()) {
        return 0;
    }
    if (flag && ContainerMode()) {
        return InvalidatedDePr(area, 0);
    }
    // Set before the host is asked, so that a repaint made within that call already finds it.
    mustRender_ = 1;
    if (host_ != nullptr) {
        host_->Repaint(&area);
    }
    return 0;
}

long CHoElement::InvalidatedDePr(const CiRect& area, unsigned char backToFront) {
    return InvalidateChildren(area, backToFront);
}

long CHoElement::Notification(CCFEntryParms& parms, CElement* from) {
    return host_ ? host_->Notification(parms, from) : 0;
}

long CHoElement::PaintBackground(CImage& image) {
    CSgStSaver saver(image);
    // The host paints in canvas coordinates, so the origin is moved from the root's own system to
    // its parent's; the saver puts it back for the drawing that follows.
    image.SetLogicalOrigin(LocalToParent(image.LogicalOrigin()));
    return host_->RasterizeBackground(&image);
}

long CHoElement::Render(unsigned long layer, CImage* image) {
    // Background goes down in layer 0 only. In a later layer it would wipe out what the elements
    // drew in the earlier ones.
    if (layer == 0 && image != nullptr && host_ != nullptr) {
        TALMO_RETURN_IF_ERROR(PaintBackground(*image));
    }
    return CElement::Render(layer, image);
}

// --- the pipeline ------------------------------------------------------------

long CHoElement::RenderSetup(const CiRect& area) {
    // Cleared before the visibility checks, so a hidden root leaves an empty list rather than the
    // last one. RenderDirect then finds no image and the area ends as a background entry.
    rendering_.Clear();
    if (!Visible() || !Wanted(kWantsDrawn)) {
        return 0;
    }
    const CiRect c = area.Intersect(PhLocation());
    if (c.IsEmpty()) {
        return 0;
    }
    // The second vector is the canvas origin seen from the root. Entries carry such a map: adding
    // it turns canvas coordinates into the element's own, subtracting it turns them back.
    return RenderAnalysis(rendering_, ParentToLocal(c), ParentToLocal(C2iVector()));
}

// Searches from the top down for an element that supplies a ready image, looking only below count.
// Where one is found its image becomes the blit entry as it is; nothing is rasterised into it
// here. With no such image the area passes to RenderProcess.
long CHoElement::RenderDirect(const CiRect& area, unsigned long count,
                              unsigned char mustRender) {
    CImage* image = nullptr;
    C2iVector origin;
    CiRect c;
    unsigned long index = count;
    while (index > 0) {
        --index;
        const CRendEntry entry = rendering_[index];
        if (!entry.Element()->BlitterDirect()) {
            continue;
        }
        c = entry.CanvasArea().Intersect(area);
        if (c.IsEmpty()) {
            continue;
        }
        TALMO_RETURN_IF_ERROR(RenderSetupDirectBlitIm(image, entry.Element(), origin, c,
                                                      entry.MapVector()));
        if (image != nullptr) {
            break;
        }
    }
    if (image == nullptr) {
        return RenderProcess(area, 0, mustRender);
    }
    if (!blitting_.Append(CBlitEntry(image, origin, c))) {
        return SetErr_(kTalmoMemory);
    }
    CiRect parts[4];
    const int n = RectDifference_(area, c, parts);
    for (int k = 0; k < n; ++k) {
        // Entries from index up have already been tried on the whole area, so the remainder needs
        // only those below. The falling count also ends the recursion.
        TALMO_RETURN_IF_ERROR(RenderDirect(parts[k], index, mustRender));
    }
    return 0;
}

// Searches from the bottom up, beginning at start, for an element with an image to draw into, and
// cuts the area around the part that image covers.
long CHoElement::RenderProcess(const CiRect& area, unsigned long start,
                               unsigned char mustRender) {
    CImage* image = nullptr;
    C2iVector origin;
    CiRect c;
    unsigned long index = start;
    for (; index < rendering_.Count(); ++index) {
        const CRendEntry entry = rendering_[index];
        if (!entry.Element()->Blitter()) {
            continue;
        }
        c = entry.CanvasArea().Intersect(area);
        if (c.IsEmpty()) {
            continue;
        }
        TALMO_RETURN_IF_ERROR(
            RenderSetupBlitIm(image, entry.Element(), origin, c, entry.MapVector()));
        if (image != nullptr) {
            break;
        }
    }
    if (image == nullptr) {
        // No image covers this area: an entry without one makes RenderBlitEntries paint plain
        // background there, with no elements.
        return blitting_.Append(CBlitEntry(nullptr, C2iVector(), area))
                   ? 0
                   : SetErr_(kTalmoMemory);
    }
    if (mustRender) {
        CSgStSaver saver(*image);
        image->SetLogicalOrigin(origin);
        // The active area is in the image's pixels: with origin (30, 40), a canvas point (35, 50)
        // is pixel (5, 10).
        image->SetActiveArea(c.Offset(-origin));
        // The full list is drawn into the image, not just the element that owns it, so whatever
        // lies above or below shows in the one blit.
        TALMO_RETURN_IF_ERROR(RenderRasterizeAnalysis(image, image->LogicalOrigin(),
                                                      image->LogicalActiveArea(),
                                                      rendering_.Count()));
    }
    if (!blitting_.Append(CBlitEntry(image, origin, c))) {
        return SetErr_(kTalmoMemory);
    }
    CiRect parts[4];
    const int n = RectDifference_(area, c, parts);
    for (int k = 0; k < n; ++k) {
        // Entries up to index gave nothing for this area, so the search goes on above them.
        TALMO_RETURN_IF_ERROR(RenderProcess(parts[k], index + 1, mustRender));
    }
    return 0;
}

// Success with a null image means that the caller should try the next element. Otherwise origin is
// where the image's first pixel falls on the canvas, and area is trimmed to what the image really
// holds.
long CHoElement::RenderSetupBlitIm(CImage*& image, CElement* element, C2iVector& origin,
                                   CiRect& area, const C2iVector& map) {
    TALMO_RETURN_IF_ERROR(element->BlitImage(image));
    if (image == nullptr) {
        return 0;
    }
    origin = image->LogicalOrigin() - map;
    area = area.Intersect(image->ActiveArea().Offset(origin));
    if (area.IsEmpty()) {
        image = nullptr;
    }
    return 0;
}

long CHoElement::RenderSetupDirectBlitIm(CImage*& image, CElement* element,
                                         C2iVector& origin, CiRect& area,
                                         const C2iVector& map) {
    image = nullptr;
    C2iVector o;
    CiRect r;
    const long result = element->DirectBlitImage(image, o, r);
    if (result != 0 || image == nullptr) {
        image = nullptr;
        // Result 14 counts as having no direct image, so the search continues; other errors stop
        // the repaint.
        return result == 14 ? 0 : result;
    }
    origin = o - map;
    area = area.Intersect(r.Offset(-map));
    if (area.IsEmpty()) {
        image = nullptr;
    }
    return 0;
}

// Avoids drawing what is hidden. From the top down it looks for an element with an opaque part in
// the area; there, drawing can start at that element. If it covers columns 0 to 40 of 100, the
// other 60 are analysed again with the elements below it. Elements above are still drawn in both
// pieces, since RenderRasterizeRange runs to the end of the list.
long CHoElement::RenderRasterizeAnalysis(CImage* image, const C2iVector& imageOrigin,
                                         const CiRect& area, unsigned long count) {
    // A copy: callers may pass the image's own origin, which drawing moves.
    const C2iVector origin = imageOrigin;
    if (disabledOpaqOpt_) {
        return RenderRasterizeRange(image, 0, origin, area);
    }
    unsigned long i = count;
    CiRect o;
    bool found = false;
    while (i > 0) {
        --i;
        const CRendEntry& entry = rendering_[i];
        CiRect opaque;
        entry.Element()->Transparent(opaque);
        o = opaque.Offset(-entry.MapVector()).Intersect(area);
        if (o.NotEmpty()) {
            found = true;
            break;
        }
    }
    if (!found) {
        return RenderRasterizeRange(image, 0, origin, area);
    }
    TALMO_RETURN_IF_ERROR(RenderRasterizeRange(image, i, origin, o));
    CiRect parts[4];
    const int n = RectDifference_(area, o, parts);
    for (int k = 0; k < n; ++k) {
        TALMO_RETURN_IF_ERROR(RenderRasterizeAnalysis(image, origin, parts[k], i));
    }
    return 0;
}

// Moves the image's origin and active area for each element and does not put them back; callers
// must save them if they need them afterwards.
long CHoElement::RenderRasterizeRange(CImage* image, unsigned long start,
                                      const C2iVector& imageOrigin, const CiRect& area) {
    const C2iVector origin = imageOrigin;
    // Layers form the outer loop: each element draws its layer 0 before any draws layer 1, and
    // within a layer later entries cover earlier ones.
    for (unsigned long layer = 0; layer < layers_; ++layer) {
        for (unsigned long i = start; i < rendering_.Count(); ++i) {
            const CRendEntry entry = rendering_[i];
            const CiRect c = entry.Area().Intersect(area.Offset(entry.MapVector()));
            if (c.IsEmpty()) {
                continue;
            }
            const C2iVector at = origin + entry.MapVector();
            // The element draws in its own coordinates. With an image origin of (30, 40) and a map
            // of (-10, -20), the image's first pixel is (20, 20) to the element.
            image->SetLogicalOrigin(at);
            image->SetActiveArea(c.Offset(-at));
            TALMO_RETURN_IF_ERROR(entry.Element()->Render(layer, image));
        }
    }
    return 0;
}

long CHoElement::RenderRasterize(CImage* image) {
    const C2iVector o = image->LogicalOrigin();
    const CiRect a = image->LogicalActiveArea();
    // The result is held back so that origin and active area are restored on failure too.
    const long result = RenderRasterizeAnalysis(image, o, a, rendering_.Count());
    image->SetLogicalOrigin(o);
    image->SetActiveArea(a.Offset(-o));
    return result;
}

// With dest the entries are copied into it, otherwise they go to the host's drawing destination.
// blitDisable_ holds back only the second way.
long CHoElement::RenderBlitEntries(CImage* dest) {
    if (dest != nullptr && dest->Hold() == 0) {
        return SetErr_(kTalmoMemory);
    }
    long result = 0;
    for (std::size_t i = 0; i < blitting_.Count(); ++i) {
        const CBlitEntry entry = blitting_[i];
        long status = 0;
        if (entry.BlitIm() != nullptr) {
            CImage& image = *entry.BlitIm();
            CSgStSaver saver(image);
            image.SetLogicalOrigin(entry.BlitOrg());
            image.SetActiveArea(entry.BlitLoc().Offset(-entry.BlitOrg()));
            if (dest != nullptr) {
                status = dest->CopyIVs(image);
            } else if (!blitDisable_ && host_ != nullptr && host_->DrawingDest()) {
                status = image.Blit(*host_->DrawingDest());
            }
        } else if (entry.BlitLoc().NotEmpty() && host_ != nullptr) {
            if (dest != nullptr) {
                // Narrows dest to this entry, so the background cannot run over its neighbours;
                // the saver widens it again.
                CSgAcSaver saver(*dest, entry.BlitLoc().Offset(-dest->LogicalOrigin()));
                status = host_->RasterizeBackground(dest);
            } else if (!blitDisable_) {
                status = host_->RepaintBackground(&entry.BlitLoc()) ? 0 : 121;
            }
        }
        // The first error is kept and the loop goes on, so one failing entry does not leave the
        // others unshown, and the Release matching Hold is still reached.
        if (status != 0 && result == 0) {
            result = status;
        }
    }
    if (dest != nullptr) {
        dest->Release(1, 0);
    }
    return result;
}

// --- the pointer root ----------------------------------------------------------

CPoElement::CPoElement(CHoCanvas* host, const CElemCreate& creation)
    : CHoElement(host, creation) {}

CPoElement::~CPoElement() {
    ResetPCache();
}

long CPoElement::Identity() const {
    return kCPoElementIdentity;
}

// Skips the host root's version, which would paint canvas background over the pixels the pointer
// is to be drawn on.
long CPoElement::Render(unsigned long layer, CImage* image) {
    return CElement::Render(layer, image);
}

void CPoElement::ResetPCache() {
    delete cache_;
    cache_ = nullptr;
}

// Keeps a cache image exactly as large as the pointer's location, and reuses it while width and
// height match. A negative size counts as 0.
long CPoElement::PoValidateCache() {
    CElement* pointer = HostCanvas() ? HostCanvas()->TalmoPointer() : nullptr;
    if (pointer == nullptr) {
        return SetErr_(15);
    }
    const CiRect r = pointer->PhLocation();
    const long w = r.Width() > 0 ? r.Width() : 0;
    const long h = r.Height() > 0 ? r.Height() : 0;
    if (cache_ != nullptr && cache_->Width() == w && cache_->Height() == h) {
        return 0;
    }
    ResetPCache();
    SetMustRender(1);
    if (CAppl::appl_ == nullptr) {
        return SetErr_(15);
    }
    cache_ = new CImage(CImCreation(CAppl::appl_->SpoolSys(), w, h), CImParms());
    if (cache_ == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!cache_->IsValid()) {
        ResetPCache();
        return SetErr_(13);
    }
    return 0;
}

// corner is the canvas position of the cache's first pixel. The steps are fixed: save and draw,
// blit, restore.
long CPoElement::RenderPointer(const CiRect& area, const C2iVector& corner) {
    TALMO_RETURN_IF_ERROR(PoValidateCache());
    TALMO_RETURN_IF_ERROR(RenderSetup(area));
    cache_->SetLogicalOrigin(corner);
    CHoElement* root = HostCanvas()->HoElement();
    long result =
        PointerComposite(root->BlittingList(), area, 0, root->BlittingList().Count());
    // The count is passed before the call adds entries, so the search stays within the list as the
    // host left it.
    if (result == 0) {
        result = root->RenderBlitEntries(nullptr);
    }
    // The pixels under the pointer go back even after a failure; and a
    // failure makes the next repaint draw the images again, so that no
    // pointer pixels stay in them.
    cache_->SetLogicalOrigin(corner);
    const long restored = PointerRestore();
    if (result == 0) {
        result = restored;
    }
    if (result != 0) {
        root->SetMustRender(1);
    }
    return result;
}

// Finds the first host entry under the area. If it has an image, the pixels are saved in the cache
// and the pointer is drawn into that image; if it is bare background, the cache becomes the
// picture. Both uses share one cache, which works because each handles a separate part of the
// area.
long CPoElement::PointerComposite(CBlitList& hostBlits, const CiRect& area,
                                  unsigned long start, unsigned long count) {
    unsigned long index = start;
    CiRect o;
    for (; index < count; ++index) {
        o = hostBlits[index].BlitLoc().Intersect(area);
        if (o.NotEmpty()) {
            break;
        }
    }
    if (index >= count) {
        return 0;
    }
    cache_->SetActiveArea(o.Offset(-cache_->LogicalOrigin()));
    CImage* image = hostBlits[index].BlitIm();
    if (image != nullptr) {
        CSgStSaver saver(*image);
        image->SetLogicalOrigin(hostBlits[index].BlitOrg());
        image->SetActiveArea(o.Offset(-image->LogicalOrigin()));
        if (cache_->CopyIVs(*image) != 0) {
            return SetErr_(11);
        }
        // Recorded once the pixels are saved but before drawing, so a drawing that fails halfway
        // is still undone by PointerRestore.
        if (!BlittingList().Append(CBlitEntry(image))) {
            return SetErr_(kTalmoMemory);
        }
        TALMO_RETURN_IF_ERROR(RenderRasterize(image));
    } else {
        TALMO_RETURN_IF_ERROR(HostCanvas()->RasterizeBackground(cache_));
        if (!hostBlits.Append(CBlitEntry(cache_, cache_->LogicalOrigin(),
                                         cache_->LogicalActiveArea()))) {
            return SetErr_(kTalmoMemory);
        }
        CiRect rest[4];
        const int n = RectDifference_(hostBlits[index].BlitLoc(), o, rest);
        for (int k = 0; k < n; ++k) {
            // The background entry is cut into the pieces around the cache, so that background is
            // not painted under the pointer first.
            if (!hostBlits.Append(CBlitEntry(nullptr, C2iVector(), rest[k]))) {
                return SetErr_(kTalmoMemory);
            }
        }
        // Emptied rather than removed, because the indexes of the other entries must hold during
        // the recursion; RenderBlitEntries skips an empty one.
        hostBlits[index].SetBlitLoc(CiRect());
        const C2iVector origin = cache_->LogicalOrigin();
        const CiRect active = cache_->ActiveArea();
        const long drawn = RenderRasterizeAnalysis(
            cache_, origin, cache_->LogicalActiveArea(), RenderingList().Count());
        // Rasterising moved the cache's origin, and the remaining parts rely on it to find their
        // place in the cache.
        cache_->SetLogicalOrigin(origin);
        cache_->SetActiveArea(active);
        TALMO_RETURN_IF_ERROR(drawn);
    }
    CiRect parts[4];
    const int n = RectDifference_(area, o, parts);
    for (int k = 0; k < n; ++k) {
        TALMO_RETURN_IF_ERROR(PointerComposite(hostBlits, parts[k], index + 1, count));
    }
    return 0;
}

// Copies each saved piece back into the image it came from. Pieces drawn on bare background have
// no record here, since no host image was changed for them.
long CPoElement::PointerRestore() {
    for (std::size_t i = 0; i < BlittingList().Count(); ++i) {
        const CBlitEntry entry = BlittingList()[i];
        CImage& image = *entry.BlitIm();
        CSgStSaver saver(image);
        CSgStSaver cacheSaver(*cache_);
        image.SetLogicalOrigin(entry.BlitOrg());
        image.SetActiveArea(entry.BlitLoc().Offset(-entry.BlitOrg()));
        // The same canvas rectangle is expressed in the cache's pixels: with the cache at (50,
        // 60), a piece starting at (55, 60) is read from pixel (5, 0).
        cache_->SetActiveArea(entry.BlitLoc().Offset(-cache_->LogicalOrigin()));
        if (image.CopyIVs(*cache_) != 0) {
            return SetErr_(11);
        }
    }
    return 0;
}
