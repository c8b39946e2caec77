// The colour element: the first drawing element and the base of every
// element that paints pixels. Three passes, each in a render layer of its
// own, all at one opacity:
//
//   fill    the location in one colour
//   shadow  a soft copy of the element's shape, offset, behind it
//   glow    a soft halo around the shape in a glow colour, optionally only
//           in certain states (auto glow: state 0 is 1, 2 or 3; at 1 the
//           colour is halved)
//
// Shadow and glow reach into the physical area (the location grown by the
// physical deltas); SetupDeltasFor... compute the growth they need. Their
// pixels are compressed shadow images made by the core from a mask of the
// shape, cached until size, growth, parameters or see-through state change.
#pragma once

#include <cstdint>

#include "platform/talmo/image.h"
#include "platform/talmo/ixcolor.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shadowdata.h"
#include "talmoui/element.h"
#include "talmoui/talmouiexport.h"

TALMOUI_EXPORT extern const char kCCoElementResType[];

// The integer alpha of an opacity: trunc(opacity x 256 + 0.5), so 1.0 gives
// 256 and 0.001 gives 0.
TALMOUI_EXPORT long OpacityAlpha_(float opacity);
// |opacity| within 0.0..1.0.
TALMOUI_EXPORT float ClampOpacity_(float opacity);

// Shadow parameters with the defaults of a shadow (offset (12, 12)) or a
// glow (offset (0, 0)), spread 16, density 1.
TALMOUI_EXPORT CShadowData DefaultShadowData_(bool glow);

class TALMOUI_EXPORT CCoElement : public CElement {
  public:
    explicit CCoElement(const CElemCreate& creation);
    ~CCoElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CCoElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CCoElement*& out, CResourceEnv& env, const char* name);
    // The "elem" record, then the "coel" record of the same id or name.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }

    unsigned char IsValid() const;
    long Identity() const override;

    unsigned char SolidFill() const { return solidFill_; }
    unsigned char HasShadow() const { return hasShadow_; }
    unsigned char HasGlow() const { return hasGlow_; }
    unsigned char GlowUseFillColor() const { return glowUseFill_; }
    unsigned char GlowAuto() const { return glowAuto_; }
    const CImVector& FillColor() const { return fillColor_; }
    const CImVector& GlowColor() const { return glowColor_; }
    CIxColor* IxColor() const { return ixColor_; }
    unsigned long FillLayer() const { return fillLayer_; }
    unsigned long ShadowLayer() const { return shadowLayer_; }
    unsigned long GlowLayer() const { return glowLayer_; }
    const CShadowData& ShadowData() const { return shadowData_; }
    const CShadowData& GlowData() const { return glowData_; }
    float Opacity() const { return opacity_; }
    void SetImTranspDisable(unsigned char v) { imTranspDisable_ = v; }
    unsigned char ImTranspDisable() const { return imTranspDisable_; }
    // The caches, null until a pass needs them.
    CImage* ShadowCache() const { return shadow_; }
    CImage* GlowCache() const { return glow_; }

    long SetSolidFill(unsigned char on, unsigned char update);
    long SetFillColor(const CImVector& colour, unsigned char update);
    long SetFillColor(unsigned long n, unsigned char update);
    long SetFillColor(unsigned char update);
    long SetFillLayer(unsigned long layer, unsigned char update);
    long SetHasShadow(unsigned char on, unsigned char update);
    long SetShadowData(const CShadowData& d, unsigned char update);
    long SetShadowLayer(unsigned long layer, unsigned char update);
    long ResetShadow();
    long SetHasGlow(unsigned char on, unsigned char update);
    long SetGlowData(const CShadowData& d, unsigned char update);
    long SetGlowColor(const CImVector& colour, unsigned char update);
    long SetGlowUseFillColor(unsigned char on, unsigned char update);
    long SetGlowAuto(unsigned char on, unsigned char update);
    long SetGlowLayer(unsigned long layer, unsigned char update);
    long ResetGlow();
    long SetOpacity(float opacity, unsigned char update);
    long SetIxColor(CIxColor* list, unsigned char dispose);
    long SetIxColor(CResourceEnv& env, long id, unsigned long index,
                    unsigned char dispose);
    long SetIxColor(CResourceEnv& env, const char* name, unsigned long index,
                    unsigned char dispose);

    long SetupDeltasForShadow(unsigned char update);
    long SetupDeltasForGlow(unsigned char update);
    long SetupDeltasForShadowAndGlow(unsigned char update);

    long Render(unsigned long layer, CImage* target) override;
    unsigned char Transparent(CiRect& opaque) override;

    // The alpha of the element's passes.
    long CoAlpha() const { return OpacityAlpha_(opacity_); }
    unsigned char Glowing_() const;
    unsigned char Glowing() const { return hasGlow_ && Glowing_() ? 1 : 0; }
    CImVector GlowingColor() const;

  protected:
    unsigned char SeeThrough() const { return solidFill_ && opacity_ >= 1.0f ? 0 : 1; }
    long ResetIxColor(unsigned char dispose);
    long CoRendering(unsigned long layer, CImage* target);
    long LocationChanging(const CiRect& newLocation) override;
    long PhDeltaChanging(const C2iVector& upper, const C2iVector& lower) override;
    long ComputeShadow();
    long ComputeGlow();
    long ValidateShadow();
    long ValidateGlow();
    // Invalidates the physical area when |update| and visible.
    long UpdatePh(unsigned char update) {
        return update && Visible() ? Invalidated_(0) : 0;
    }

  private:
    long ComputeEffect(CImage*& cache, CShadowData& data, unsigned char on);
    long ValidateEffect(CImage*& cache, CShadowData& data, unsigned char on);

    CImVector fillColor_;
    unsigned long fillLayer_ = 1;
    CIxColor* ixColor_ = nullptr;
    CImage* shadow_ = nullptr;
    CShadowData shadowData_;
    unsigned long shadowLayer_ = 1;
    CImage* glow_ = nullptr;
    CShadowData glowData_;
    CImVector glowColor_{0xFFFFFFFFu};
    unsigned long glowLayer_ = 1;
    float opacity_ = 1.0f;
    unsigned char solidFill_ = 0;
    unsigned char hasShadow_ = 0;
    unsigned char hasGlow_ = 0;
    unsigned char glowUseFill_ = 0;
    unsigned char glowAuto_ = 0;
    unsigned char imTranspDisable_ = 0;
};

// Growth of the physical area a shadow or glow with |data| needs around
// |location|: |upper| (non-positive) and |lower| (non-negative).
TALMOUI_EXPORT void EffectDeltas_(const CiRect& location, const CShadowData& data,
                                  C2iVector& upper, C2iVector& lower);

// Whether auto-glow state |state| glows (1, 2 or 3).
inline bool GlowState_(signed char state) {
    return state >= 1 && state <= 3;
}
// The glow colour for auto glow at |state|: halved at 1, alpha 0.
inline CImVector AutoGlowColor_(CImVector colour, unsigned char autoGlow,
                                signed char state) {
    return autoGlow && state == 1 ? colour.Scale_(128) : colour;
}
