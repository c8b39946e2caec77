// The transformable image element: one image placed freely over the
// parent, turned about a pivot, scaled and stretched, adjusted in opacity,
// gamma, hue and saturation, with an optional 8-bit mask painted by a
// brush. Its location always follows the bounds of the transformed image,
// computed from an octagonal hull of the image's non-transparent pixels.
//
// Drawing has two stages: a prepared image (the adjusted pixels with a
// one-pixel transparent border) is rebuilt when stale, and on every render
// it is resampled bilinearly in 16.16 fixed point into the target.
//
//   image coordinates        pixels of the source image
//   presentation coordinates the parent's, where the location lies
//
// Im2Pr_: pivot to origin, stretch, rotate and scale, move to ImLocation;
// Pr2Im_ is its exact inverse.
#pragma once

#include <cstdint>

#include "platform/talmo/image.h"
#include "platform/talmo/spoolgrid.h"
#include "talmoui/element.h"
#include "talmoui/talmouiexport.h"

TALMOUI_EXPORT extern const char kCDiElementResType[];
TALMOUI_EXPORT extern const float kRad2Deg;
TALMOUI_EXPORT extern const float kDeg2Rad;

class TALMOUI_EXPORT CDiElement : public CElement {
  public:
    enum EBrushMode { kBrushPaint = 0, kBrushErase = 1 };

    explicit CDiElement(const CElemCreate& creation);
    // A copy would share the images its destructor deletes.
    CDiElement(const CDiElement&) = delete;
    CDiElement& operator=(const CDiElement&) = delete;
    ~CDiElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CDiElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CDiElement*& out, CResourceEnv& env, const char* name);
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }

    long Identity() const override;
    unsigned char IsValid() const;

    CImage* Image() const { return image_; }
    CImage* ImPrep() const { return prep_; }
    CImage* ImCache() const { return nullptr; }
    CSpoolGrid* Mask() const { return mask_; }
    unsigned long ImLayer() const { return layer_; }
    const C2Vector& ImPivRel() const { return pivRel_; }
    const C2Vector& ImPivAbs() const { return pivAbs_; }
    float ImOpacity() const { return opacity_; }
    float ImGamma() const { return gamma_; }
    float ImHueAdj() const { return hue_; }
    float ImSatAdj() const { return sat_; }
    float ImScaling() const { return scaling_; }
    float ImRotation() const { return rotation_; }
    float ImRotationDeg() const { return kRad2Deg * rotation_; }
    float ImStretchX() const { return stretchX_; }
    float ImStretchY() const { return stretchY_; }
    unsigned char ImOpacityTest() const { return opacityTest_; }
    unsigned char ImUseCache() const { return useCache_; }
    unsigned char ImIsSharedRes() const { return shared_; }
    unsigned char ImAutoDestroy() const { return autoDestroy_; }
    unsigned char ImPrepStale() const { return prepStale_; }
    unsigned char ImXformStale() const { return xformStale_; }
    const CiRect& ImVisibleArea() const { return visibleArea_; }
    C2Vector ImLocation() const { return location_; }
    // The pivot in image coordinates; (0, 0) without an image.
    C2Vector ImPivLocIm() const;
    // Presentation bounds of the hull; empty at ImLocation without an
    // image or without any non-transparent pixel.
    CRect ImBoundsPr() const;
    long ResizeAroundIm(unsigned char update);

    long SetImLayer(unsigned long v, unsigned char update);
    long SetImOpacity(float v, unsigned char update);
    long SetImGamma(float v, unsigned char update);
    long SetImHueAdj(float v, unsigned char update);
    long SetImSatAdj(float v, unsigned char update);
    long SetImScaling(float v, unsigned char update);
    long SetImRotation(float radians, unsigned char update);
    long SetImRotationDeg(float degrees, unsigned char update) {
        return SetImRotation(degrees * kDeg2Rad, update);
    }
    long SetImStretchX(float v, unsigned char update);
    long SetImStretchY(float v, unsigned char update);
    long SetImUseCache(unsigned char v, unsigned char update);
    long SetImOpacityTest(unsigned char v) {
        opacityTest_ = v;
        return 0;
    }
    long SetImAutoDestroy(unsigned char v) {
        autoDestroy_ = v;
        return 0;
    }

    long SetImage(CImage* image, unsigned char shared, unsigned char destroy,
                  unsigned char update);
    long SetImage(CResourceEnv& env, long id, unsigned char shared,
                  unsigned char detached, unsigned char destroy, unsigned char update);
    long SetImage(CResourceEnv& env, const char* name, unsigned char shared,
                  unsigned char detached, unsigned char destroy, unsigned char update);
    // Takes |mask| (a byte grid of the image's size) over.
    long SetMask(CSpoolGrid* mask, unsigned char destroy, unsigned char update);
    long SetImPivot(const C2Vector& rel, const C2Vector& abs, unsigned char move,
                    unsigned char update);
    long SetImPivotPr(const C2iVector& point, unsigned char move, unsigned char update);
    long SetImLocation(const C2Vector& v, unsigned char update);
    long OffsetImLocation(const C2iVector& v, unsigned char update);
    // The pixels changed: the hull is computed again and the preparation
    // marked stale.
    long ImChanged(unsigned char update);
    long InvalidatedIm();

    // The modal mask brush: dabs along the pointer while the button is down.
    long DoBrushStroke(EBrushMode mode, float radius, float strength);
    long InvertMask(unsigned char update);
    long FillMask(unsigned char opaque);
    unsigned char TranslateLocation(const C2iVector& local, C2iVector& image);
    unsigned char TestOpacity(const C2iVector& local, unsigned char threshold);
    long ProButton(unsigned char& takes, const C2iVector& point,
                   CPlatformData& data) override;

    long Render(unsigned long layer, CImage* target) override;

    // Rendering at |factor| times the resolution from the larger |source|.
    long HiResRip(CImage* source, CImage* target, float factor, unsigned char merge);

    C2Vector Im2Pr_(const C2Vector& p) const;
    C2Vector Pr2Im_(const C2Vector& q) const;
    void Affine_(long& a, long& b, long& c, long& d, long& e, long& f) const;

    // The gamma table of |gamma| (clamped to 0.01..1.99).
    static void GammaTable(float gamma, unsigned char table[256]);
    // The 16.16 hue and saturation mix (cX, cY, cZ).
    static void HueMix(float hue, float saturation, long mix[3]);
    // The next dab centre on the way from |prev| to |pointer|, when the
    // distance passes |spacing|.
    static bool NextDab(const C2Vector& prev, const C2Vector& pointer, float spacing,
                        C2Vector& centre);
    long PaintDab(const C2Vector& centre, float radius, float strength);
    long EraseDab(const C2Vector& centre, float radius, float strength);

    long PrepRender(const CiRect* area);
    long CacheRender(CImage* target) const;
    long CacheRenderMerge(CImage* target) const;
    long CalcMaskOpt();

  protected:
    long ImRendering(unsigned long layer, CImage* target);
    long CalcHull();
    long ImResetImage(unsigned char destroy);

  private:
    long Dab(const C2Vector& centre, float radius, float strength, bool paint);
    long Resample(CImage* target, bool merge) const;
    long ResetMask();
    long MakeMask(unsigned char value);
    long InvalidateMove(const CiRect& oldPh);

    CImage* image_ = nullptr;
    CImage* prep_ = nullptr;
    CSpoolGrid* mask_ = nullptr;
    unsigned long layer_ = 1;
    C2Vector pivRel_{0.5f, 0.5f};
    C2Vector pivAbs_;
    C2Vector location_;
    long hull_[4] = {0, 0, 0, 0};
    bool hullEmpty_ = false;
    CiRect visibleArea_{-65535, -65535, 65535, 65535};
    float opacity_ = 1.0f;
    float gamma_ = 1.0f;
    float hue_ = 0.0f;
    float sat_ = 1.0f;
    float scaling_ = 1.0f;
    float rotation_ = 0.0f;
    float stretchX_ = 1.0f;
    float stretchY_ = 1.0f;
    unsigned char opacityTest_ = 0;
    unsigned char useCache_ = 0;
    unsigned char shared_ = 0;
    unsigned char autoDestroy_ = 1;
    unsigned char prepStale_ = 1;
    unsigned char xformStale_ = 1;
    unsigned char mergeMode_ = 0;
};
