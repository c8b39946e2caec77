// The image element: one image drawn inside the element, anchored at a
// logical origin, with its own shadow and glow made from the image's alpha,
// its own opacity, and options to fit it to the location (resampled once
// per size), repeat it (tile), tint it with the fill colour, draw it gray,
// or copy what lies under the element into it (reverse rendering). The
// colour element's passes are drawn first.
//
// The rendering image (ImRender) is the image itself, or the resampled copy
// when fitting; AbsoluteLorg is where its top-left lands in local
// coordinates: ImLogicalOrigin minus the map's fraction of its size.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/talmo/iximage.h"
#include "talmoui/coelement.h"
#include "talmoui/talmouiexport.h"

TALMOUI_EXPORT extern const char kCImElementResType[];

class TALMOUI_EXPORT CImElement : public CCoElement {
  public:
    enum EClipType { kClipNone = 0, kClipAuto = 1, kClipLocation = 2, kClipPhysical = 3 };

    explicit CImElement(const CElemCreate& creation);
    ~CImElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CImElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CImElement*& out, CResourceEnv& env, const char* name);
    // The "elem", "coel" and then "imel" records of the same id or name.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    // The "imel" record alone, for a class that set up the lower records
    // itself.
    long SetupFromRes_(CResourceEnv& env, long id, const char* name);

    long Identity() const override;
    // The colour element's check, and the image and image list valid.
    unsigned char IsValid() const;

    CImage* Image() const { return image_; }
    CIxImage* IxImage() const { return ixImage_; }
    CImage* ImRender() const { return render_; }
    CImage* Shadow() const { return imShadow_; }
    CImage* ImGlowCache() const { return imGlow_; }
    const C2iVector& ImLogicalOrigin() const { return lorg_; }
    const C2Vector& ImLogicalOriginMap() const { return lorgMap_; }
    unsigned long ImLayer() const { return imLayer_; }
    unsigned long ImShadowLayer() const { return imShadowLayer_; }
    unsigned long ImGlowLayer() const { return imGlowLayer_; }
    const CShadowData& ImShadowData() const { return imShadowData_; }
    const CShadowData& ImGlowData() const { return imGlowData_; }
    const CImVector& ImGlowColor() const { return imGlowColor_; }
    float ImOpacity() const { return imOpacity_; }
    unsigned char ImHasShadow() const { return imHasShadow_; }
    unsigned char ImShadowOnPhysical() const { return imShadowOnPh_; }
    unsigned char ImHasGlow() const { return imHasGlow_; }
    unsigned char ImGlowOnPhysical() const { return imGlowOnPh_; }
    unsigned char ImGlowUseFillColor() const { return imGlowUseFill_; }
    unsigned char ImGlowAuto() const { return imGlowAuto_; }
    unsigned char ImUseAlpha() const { return imUseAlpha_; }
    unsigned char ImIsSharedRes() const { return imShared_; }
    unsigned char ImAutoDestroy() const { return imAutoDestroy_; }
    unsigned char ImOpacityTest() const { return imOpacityTest_; }
    unsigned char ImAutoTile() const { return imTile_; }
    unsigned char ImAutoTint() const { return imTint_; }
    unsigned char ImFitH() const { return imFitH_; }
    unsigned char ImFitV() const { return imFitV_; }
    unsigned char ImFit() const { return imFitH_ || imFitV_ ? 1 : 0; }
    unsigned char ImRendReverse() const { return imReverse_; }
    unsigned char ImGray() const { return imGray_; }
    long SetImAutoDestroy(unsigned char v) {
        imAutoDestroy_ = v;
        return 0;
    }
    long SetImOpacityTest(unsigned char v) {
        imOpacityTest_ = v;
        return 0;
    }

    long SetImage(CImage* image, unsigned char isShared, unsigned char dispose,
                  unsigned char resetShadow, unsigned char resetGlow,
                  unsigned char update);
    long SetImage(CResourceEnv& env, long id, unsigned char shared,
                  unsigned char detached, unsigned char dispose,
                  unsigned char resetShadow, unsigned char resetGlow,
                  unsigned char update);
    long SetImage(CResourceEnv& env, const char* name, unsigned char shared,
                  unsigned char detached, unsigned char dispose,
                  unsigned char resetShadow, unsigned char resetGlow,
                  unsigned char update);
    // Image |n| of the image list, or its current image, with the shared
    // flag the list reports; 15 without a list, 6 beyond it.
    long SetImage(unsigned long n, unsigned char dispose, unsigned char resetShadow,
                  unsigned char resetGlow, unsigned char update);
    long SetImage(unsigned char dispose, unsigned char resetShadow,
                  unsigned char resetGlow, unsigned char update);
    // Takes |list| over (the old one destroyed when |dispose|); a shown
    // image of a list that goes is dropped first.
    long SetIxImage(CIxImage* list, unsigned char dispose);
    long SetIxImage(CResourceEnv& env, long id, unsigned long index,
                    unsigned char dispose);
    long SetIxImage(CResourceEnv& env, const char* name, unsigned long index,
                    unsigned char dispose);
    long ImChanged(unsigned char resetShadow, unsigned char resetGlow,
                   unsigned char update);
    long ImUpdateAfterChange(const CiRect& old, unsigned char shadow, unsigned char glow);
    long InvalidatedIm(unsigned char shadow, unsigned char glow);
    long ImRenderingIm(CImage*& out, unsigned char validate);
    long ImAbsoluteLorg(C2iVector& out);
    long ImCoverage(CiRect& area, unsigned char withShadow, unsigned char withGlow,
                    EClipType clip);
    long ResizeAroundIm(unsigned char setPhDeltas, unsigned char growOnly,
                        unsigned char update, const C2iVector& upperMargin,
                        const C2iVector& lowerMargin);
    unsigned char TestOpacity(const C2iVector& point, unsigned char threshold);

    long SetImLayer(unsigned long v, unsigned char update);
    long SetImGray(unsigned char v, unsigned char update);
    long SetImHasShadow(unsigned char v, unsigned char update);
    long SetImShadowData(const CShadowData& d, unsigned char update);
    long SetImShadowLayer(unsigned long v, unsigned char update);
    long SetImHasGlow(unsigned char v, unsigned char update);
    long SetImGlowData(const CShadowData& d, unsigned char update);
    long SetImGlowColor(const CImVector& c, unsigned char update);
    long SetImGlowUseFillColor(unsigned char v, unsigned char update);
    long SetImGlowLayer(unsigned long v, unsigned char update);
    long SetImGlowAuto(unsigned char v, unsigned char update);
    long SetImUseAlpha(unsigned char v, unsigned char update);
    long SetImOpacity(float v, unsigned char update);
    long SetImAutoTint(unsigned char v, unsigned char update);
    long SetImRendReverse(unsigned char v, unsigned char update);
    long SetImLogicalOrigin(const C2iVector& v, unsigned char update);
    long SetImLogicalOriginMap(const C2Vector& v, unsigned char update);
    long SetImShadowOnPhysical(unsigned char v, unsigned char update);
    long SetImGlowOnPhysical(unsigned char v, unsigned char update);
    long SetImAutoTile(unsigned char v, unsigned char update);
    long SetImFitH(unsigned char v, unsigned char update);
    long SetImFitV(unsigned char v, unsigned char update);
    long ResetImShadow();
    long ResetImGlow();

    long Render(unsigned long layer, CImage* target) override;
    unsigned char Transparent(CiRect& opaque) override;
    long ProButton(unsigned char& takes, const C2iVector& point,
                   CPlatformData& data) override;
    long DirectBlitImage(CImage*& image, C2iVector& origin, CiRect& area) override;

    long ImAlpha() const { return OpacityAlpha_(imOpacity_); }
    unsigned char ImGlowing_() const {
        return !imGlowAuto_ || GlowState_(State0()) ? 1 : 0;
    }
    unsigned char ImGlowing() const {
        return imHasGlow_ && !imTile_ && ImGlowing_() ? 1 : 0;
    }
    CImVector ImGlowingColor() const {
        return AutoGlowColor_(imGlowUseFill_ ? FillColor() : imGlowColor_, imGlowAuto_,
                              State0());
    }
    C2iVector AbsoluteLorg() const;

  protected:
    unsigned char ImSeeThrough() const {
        return !image_ || imUseAlpha_ || imOpacity_ < 1.0f || imReverse_ ? 1 : 0;
    }
    long ImValidateRendering(unsigned char force);
    long ImResetRendering();
    long ImResetImage(unsigned char dispose, unsigned char resetShadow,
                      unsigned char resetGlow);
    long ImResetIxImage(unsigned char dispose);
    long ImComputeShadow();
    long ImComputeGlow();
    long ImValidateShadow();
    long ImValidateGlow();
    long ImRendering(unsigned long layer, CImage* target);
    long LocationChanging(const CiRect& newLocation) override;
    unsigned char InternalTestOpacity(const C2iVector& point, unsigned char threshold);
    // Clips |area| (local coordinates) as |clip| says.
    CiRect ClipAs(const CiRect& area, EClipType clip, bool physical) const;
    // The area of a compressed cache placed at |at|: four times its width.
    static CiRect CacheArea(const CImage& cache, const C2iVector& at);
    // A coverage computation: (area, with shadow, with glow, clip).
    using CoverageFn =
        std::function<long(CiRect&, unsigned char, unsigned char, EClipType)>;
    // Resizes the location around what |coverage| reports (the effects drawn
    // inside the location unless they are on the physical area), keeping
    // the local coordinates in place, and sets the growth for the rest.
    long ResizeAroundWith(const CoverageFn& coverage, unsigned char shadowOnPhysical,
                          unsigned char glowOnPhysical, unsigned char setPhDeltas,
                          unsigned char growOnly, unsigned char update,
                          const C2iVector& upperMargin, const C2iVector& lowerMargin);

  private:
    long ImComputeEffect(CImage*& cache, CShadowData& data, unsigned char on);
    long ImValidateEffect(CImage*& cache, CShadowData& data, unsigned char on);
    long ImEffectPass(CImage& target, CImage*& cache, CShadowData& data, unsigned char on,
                      unsigned char onPhysical, const CImVector* glowColour);
    // Invalidates the coverage (s, g) when |update|, an image and visible.
    long UpdateIm(unsigned char update, unsigned char s, unsigned char g);
    long LoadAndSet(CResourceEnv& env, long id, const char* name, unsigned char shared,
                    unsigned char detached, unsigned char dispose,
                    unsigned char resetShadow, unsigned char resetGlow,
                    unsigned char update);
    // The coverage before a change that moves the image, when it will be
    // repainted.
    CiRect OldCoverage(unsigned char update, unsigned char s, unsigned char g);

    CImage* image_ = nullptr;
    CIxImage* ixImage_ = nullptr;
    CImage* render_ = nullptr;
    C2iVector lorg_;
    C2Vector lorgMap_;
    unsigned long imLayer_ = 1;
    CImage* imShadow_ = nullptr;
    CShadowData imShadowData_;
    unsigned long imShadowLayer_ = 1;
    CImage* imGlow_ = nullptr;
    CShadowData imGlowData_;
    CImVector imGlowColor_{0xFFFFFFFFu};
    unsigned long imGlowLayer_ = 1;
    float imOpacity_ = 1.0f;
    unsigned char imOpacityTest_ = 0;
    unsigned char imHasShadow_ = 0;
    unsigned char imShadowOnPh_ = 0;
    unsigned char imHasGlow_ = 0;
    unsigned char imGlowOnPh_ = 0;
    unsigned char imGlowUseFill_ = 0;
    unsigned char imGlowAuto_ = 0;
    unsigned char imUseAlpha_ = 0;
    unsigned char imShared_ = 0;
    unsigned char imAutoDestroy_ = 1;
    unsigned char imTile_ = 0;
    unsigned char imTint_ = 0;
    unsigned char imFitH_ = 0;
    unsigned char imFitV_ = 0;
    unsigned char imReverse_ = 0;
    unsigned char imGray_ = 0;
};
