// Raster images of the framework: width x height 32-bit pixels in purgeable
// spooled memory, each pixel A<<24 | R<<16 | G<<8 | B in a native 32-bit
// word, rows top to bottom without padding (row stride RowBytes()). The
// pixels are addressable only while the image is held (CSpoolMem::Hold).
// An image is a CSpoolGrid: it has a logical origin and an active area
// (spoolgrid.h), and every operation below reads and writes only active
// areas.
//
// Operations between two images (this one the target, |source| the other)
// pair the pixels at the same logical point: they work on the intersection
// of both active areas in logical coordinates; an empty intersection does
// nothing and succeeds. Tiled blends are the exception: they repeat the
// source over the whole target area.
//
// Results: 0, kTalmoMemory when an image's pixels cannot be held (the
// status also in err_), kTalmoBadParameter for an image that is not valid.
//
// Blend rules. Colours are not premultiplied. Every blend reduces to a
// weight W in 0..256 per pixel and mixes source colour S into target D:
//
//   D.c' = D.c + (((S.c - D.c) * W) >> 8)     for red, green and blue
//   D.a' = D.a + (((255 - D.a) * W) >> 8)     (source over: alpha only grows)
//
// with an arithmetic shift (toward minus infinity). W = 256 writes S and
// alpha 255, W = 0 leaves D. The opacity |a| of the calls is in 0..256
// (trunc(opacity x 256 + 0.5)); values beyond are clamped. The weight:
//
//   opacity only (BlendIVs, BlendIVsGray, tiled without alpha):  W = a
//   with alpha s (colour's or source pixel's):  e = (s * a) >> 8,
//                                               W = e + (e >> 7)
//
// Gray: S.c = (77 R + 150 G + 29 B + 128) >> 8 for all three channels.
// Tint by colour t: S.c = (S.c * (t.c + (t.c >> 7))) >> 8 (t's alpha is
// not used; white keeps the source).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talmo/shadowdata.h"
#include "platform/talmo/spoolgrid.h"

// The resource type images are spooled under.
inline constexpr std::uint32_t kCImageResType = FourCC_("imag");

// Creation record of an image: the spool system and the size in pixels.
struct CImCreation {
    CImCreation(CSpoolSys* sys, long pixelsWide, long pixelsHigh)
        : spoolSys(sys), width(pixelsWide), height(pixelsHigh) {}
    CSpoolSys* spoolSys;
    long width;
    long height;
};

// Parameters of an image; the defaults give a purgeable image whose pixels
// start as 0 (transparent black).
struct CImParms : CSuParms {
    CImParms()
        : CSuParms(CResRef(kCImageResType, 0, 1), nullptr, CSpoolSys::kMaxBlockBytes) {}
};

class CImage : public CSpoolGrid {
  public:
    // A width x height image; not valid for a negative size or when the
    // pixels would pass the spool system's largest block.
    CImage(const CImCreation& creation, const CImParms& parms);

    // The first pixel of the top row while held; null otherwise.
    std::uint32_t* Pixels() const { return static_cast<std::uint32_t*>(Address()); }

    // Pixel packing.
    static constexpr std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g,
                                        std::uint32_t b) {
        return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }

    // Fills: every active pixel becomes |colour|; SetIVsRGB keeps each
    // pixel's alpha and sets its colour; SetIVsA keeps the colour and sets
    // alpha to |alpha| (0..255).
    long SetIVs(CImVector colour);
    long SetIVsRGB(CImVector colour);
    long SetIVsA(unsigned long alpha);

    // Copies |source|'s pixels into this image where both are active, at
    // the same logical points. Blit is the same copy the other way: this
    // image's pixels go into |destination| (a window's back image).
    long CopyIVs(CImage& source);
    long Blit(CImage& destination);

    // Resamples |source|'s active area onto this image's active area (the
    // logical origins play no part). |filter| 0 takes the nearest pixel;
    // 1 filters each channel separably with a triangle (tent) kernel whose
    // width follows the scale: one source pixel either side when
    // enlarging, one destination pixel's footprint either side when
    // reducing, so that a reduction averages everything it covers. Taps
    // that fall outside the source are dropped and the others renormalised.
    // Channels, alpha included, are filtered alike; weights are 14-bit
    // fixed point, results rounded.
    long Resample(CImage& source, long filter);

    // The blend family (rules in the file comment). |a| is the opacity.
    long BlendIVs(long a, CImVector colour);
    long BlendIVs(long a, CImage& source);
    // |source| over this image by its own alpha: BlendScaledAlphaIVs(256, |source|).
    long BlendIVs(CImage& source);
    long BlendIVsGray(long a, CImage& source);
    long BlendScaledAlphaIVs(long a, CImage& source);
    long BlendScaledAlphaIVsGray(long a, CImage& source);
    long BlendTintedIVs(long a, CImage& source, CImVector tint);
    long BlendTintedScaledAlphaIVs(long a, CImage& source, CImVector tint);
    // |source|'s active area repeated over this image's active area, tile
    // (0, 0) at the source's logical position of its active area's
    // top-left; tinted when |tint| is given; by the source's alpha when
    // |useAlpha|, else by the opacity alone.
    long BlendTiledIVs(long a, CImage& source, const CImVector* tint,
                       unsigned char useAlpha);

    // Shadows. MakeShadow answers a new compressed shadow image of this
    // image's active area, or null (err_ set) when it cannot be made; the
    // caller owns it. The shadow is made from the alpha channel:
    //
    //   1. m = the alpha of the active area, padded by 2s zeros on each side
    //      (s = spread, clamped to 0..kMaxSpread); size (w + 4s) x (h + 4s).
    //   2. Blur: a box sum over 2s + 1 pixels, twice across and twice down
    //      (a separable kernel reaching 2s pixels, total weight N = (2s+1)^4).
    //   3. alpha = min(255, floor((T * D + 128 N) / (256 N))) with T the sum
    //      and D = trunc(density x 256 + 0.5) clamped to 0..65536.
    //   4. Logical origin: this image's logical position of the active
    //      area's top-left, plus the offset, minus (2s, 2s).
    //
    // Compressed: four alpha values per 32-bit pixel, column 4j + k of the
    // shadow in bits 8k..8k+7 of word j (columns past the shadow's width are
    // 0). The stored width is ceil((w + 4s) / 4), so the shadow covers four
    // times its stored width from its logical origin. |creation| gives the
    // spool system (its size is ignored), |parms| the image parameters;
    // |data|'s kind is set to 2.
    CImage* MakeShadow(const CImCreation& creation, const CImParms& parms,
                       CShadowData& data);
    // Composite a compressed shadow (black) or glow (|colour|'s red, green
    // and blue) onto this image where both are active, with opacity |a|:
    // each shadow value v gives the weight e = (v * a) >> 8, W = e + (e >> 7).
    long ApplyCompressedShadowIVs(long a, CImage& shadow);
    long ApplyCompressedGlowIVs(long a, CImage& shadow, CImVector colour);
    // The logical area a compressed shadow covers: four times its width.
    static CiRect CompressedArea(const CImage& shadow);
};

// Navigators over images' 32-bit pixels.
using CImNavigator = CSgNavigatorT<std::uint32_t>;
using CImFastNavigator = CSgFastNavigatorT<std::uint32_t>;
