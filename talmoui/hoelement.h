// The host element, root of a tree shown by a host canvas, and the repaint
// pipeline it runs; the pointer root, whose tree is drawn as the mouse
// pointer over the host root's images.
//
// Repainting a canvas area A:
//
//   RenderSetup      rendering list: back to front, every visible drawn
//                    element meeting A, each with the part it must draw
//   RenderDirect     direct blitters, front to back, take their parts of A
//   RenderProcess    the rest goes to the back-most blitter image covering
//                    it (composed from the whole list when MustRender), or
//                    to the canvas background
//   RenderBlitEntries  the blitting list is copied to the window (or into
//                    a destination image)
//
// Within each composed part, nothing behind the front-most opaque part of
// an element is drawn (the opaque-region optimisation).
#pragma once

#include <cstdint>

#include "talmoui/element.h"
#include "talmoui/renderlist.h"
#include "talmoui/talmouiexport.h"

class CHoCanvas;

class TALMOUI_EXPORT CHoElement : public CElement {
  public:
    CHoElement(CHoCanvas* host, const CElemCreate& creation);
    ~CHoElement() override;

    unsigned char IsValid() const;
    long Identity() const override;
    CHoCanvas* HostCanvas() const { return host_; }

    CRendList& RenderingList() { return rendering_; }
    CBlitList& BlittingList() { return blitting_; }
    void ResetRenderingList() { rendering_.Clear(); }
    void ResetBlittingList() { blitting_.Clear(); }

    unsigned long Layers() const { return layers_; }
    unsigned char DisabledOpaqOpt() const { return disabledOpaqOpt_; }
    unsigned char MustRender() const { return mustRender_; }
    unsigned char BlitDisable() const { return blitDisable_; }
    void SetDisabledOpaqOpt(unsigned char v) { disabledOpaqOpt_ = v; }
    void SetMustRender(unsigned char v) { mustRender_ = v; }
    void SetBlitDisable(unsigned char v) { blitDisable_ = v; }
    long SetLayers(unsigned long layers, unsigned char update);

    // RenderSetup then RenderDirect; clears MustRender on success.
    long RenderArea(const CiRect& area, unsigned char mustRender);
    long RenderBlit(const CiRect* area, CImage* dest);

    // Canvas coordinates are the root's parent coordinates.
    CiRect TalmoDesktopToLocal(const CiRect& r) const override;
    C2iVector TalmoDesktopToLocal(const C2iVector& p) const override;
    CiRect LocalToTalmoDesktop(const CiRect& r) const override;
    C2iVector LocalToTalmoDesktop(const C2iVector& p) const override;
    CiRect Clip(const CiRect& r, const CElement* upTo) const override;
    unsigned char Clip(const C2iVector& p, const CElement* upTo) const override;
    CiRect ClipPh(const CiRect& r, const CElement* upTo) const override;
    unsigned char ClipPh(const C2iVector& p, const CElement* upTo) const override;
    // A request reaching the root repaints that canvas area at once.
    long InvalidatedPr(const CiRect& area, unsigned char flag) override;
    long InvalidatedDePr(const CiRect& area, unsigned char backToFront) override;
    long Notification(CCFEntryParms& parms, CElement* from) override;
    // Layer 0 starts with the canvas background.
    long Render(unsigned long layer, CImage* image) override;

    // The pipeline's steps, open for the canvas and the pointer root.
    long RenderSetup(const CiRect& area);
    long RenderDirect(const CiRect& area, unsigned long count, unsigned char mustRender);
    long RenderProcess(const CiRect& area, unsigned long start, unsigned char mustRender);
    long RenderRasterizeAnalysis(CImage* image, const C2iVector& origin,
                                 const CiRect& area, unsigned long count);
    long RenderRasterizeRange(CImage* image, unsigned long start, const C2iVector& origin,
                              const CiRect& area);
    long RenderRasterize(CImage* image);
    long RenderBlitEntries(CImage* dest);

  protected:
    CiRect EvaluateLocation(const CiRect& wanted) override;
    CiRect EvaluateLocation(const CiRect& wanted, const CiRect& parent) override;
    long RenderSetupBlitIm(CImage*& image, CElement* element, C2iVector& origin,
                           CiRect& area, const C2iVector& map);
    long RenderSetupDirectBlitIm(CImage*& image, CElement* element, C2iVector& origin,
                                 CiRect& area, const C2iVector& map);
    // Paints the canvas background into |image| (logical origin in local
    // coordinates).
    long PaintBackground(CImage& image);

  private:
    CHoCanvas* host_;
    CRendList rendering_{256, 64};
    CBlitList blitting_{128, 64};
    unsigned long layers_ = 2;
    unsigned char disabledOpaqOpt_ = 0;
    unsigned char mustRender_ = 1;
    unsigned char blitDisable_ = 0;
};

class TALMOUI_EXPORT CPoElement : public CHoElement {
  public:
    CPoElement(CHoCanvas* host, const CElemCreate& creation);
    ~CPoElement() override;

    long Identity() const override;
    // The pointer root paints no background.
    long Render(unsigned long layer, CImage* image) override;

    CImage* PCache() const { return cache_; }
    void ResetPCache();

    // Draws the pointer into the host root's blit images over |area| (the
    // part of the repaint the pointer covers), sends them to the window and
    // takes the pointer out again; |corner| is the top-left of the
    // pointer's physical area. Canvas coordinates.
    long RenderPointer(const CiRect& area, const C2iVector& corner);

  protected:
    long PoValidateCache();
    long PointerComposite(CBlitList& hostBlits, const CiRect& area, unsigned long start,
                          unsigned long count);
    long PointerRestore();

  private:
    CImage* cache_ = nullptr;
};

// The host root's identity 'hoel' and the pointer root's 'poel'.
inline constexpr long kCHoElementIdentity = 0x686F656C;
inline constexpr long kCPoElementIdentity = 0x706F656C;
