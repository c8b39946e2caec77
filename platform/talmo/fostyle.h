// Font styles: a typeface, a size, a colour and an alignment, measuring
// and drawing one line of UTF-8 text into images with antialiasing, over
// FreeType and the system's fonts.
//
// A style is described by words, as in its resource names:
//
//   "$helvetica bold 11 white [C]"
//    family    weight size colour flags
//
//   family   "helvetica" (and "arial") give Liberation Sans, every other
//            family DejaVu Sans (Debian's fonts-liberation and
//            fonts-dejavu-core, at their Debian paths)
//   weight   any of "bold", "italic" / "oblique"; none is regular;
//            "unkerned" leaves out the font's kerning
//   size     the em size in pixels, 1 to 512
//   colour   black, white, gray/grey, red, green, blue, yellow, or
//            #RRGGBB / #AARRGGBB; opaque black when none is given
//   flags    letters in brackets, '/'-separated: C centres the text on
//            the origin, R ends it there, L (the default) starts it there;
//            other letters are accepted and ignored
//
// Metrics. The origin is the left end (for L) of the baseline. Glyphs are
// hinted (FreeType's default load), advanced by their hinted advances plus
// the font's grid-fitted kerning (its 'kern' table), each glyph's bitmap placed at whole
// pixels: column round(pen) + bitmap left, row baseline - bitmap top. A text's bounds run
// from the baseline minus the ascender to the baseline plus the descender
// (the size's rounded metrics), across the advance box united with the
// glyphs' ink.
#pragma once

#include <memory>
#include <string>

#include "platform/talmo/image.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmovalues.h"

// The record type of font styles: its data is a description as above.
inline constexpr std::uint32_t kFoStyleResType = FourCC_("fost");

struct sFoStyleDesc {
    std::string fontPath;
    long size = 12;
    bool bold = false;
    bool italic = false;
    CImVector colour{0xFF000000u};
    // -1 ends the text at the origin, 0 centres it, 1 starts it there.
    int align = 1;
    bool kerning = true;
};

class CFoStyle : public CBaseObject {
  public:
    // A style from its description; not valid (kTalmoBadParameter) for a
    // description that does not read, kTalmoFileNotFound when the font
    // file is missing or does not load.
    explicit CFoStyle(const char* description);
    ~CFoStyle() override;

    // The style named |name| (or with |id|) of |env|: the 'fost' record's
    // description; a name without a record that reads as a description
    // (as "$helvetica bold 11 white [C]") describes itself. Answers 0 and
    // the new style in |style| (the caller owns it), or the failure with
    // |style| null: kTalmoNoResource when there is no such style, the
    // style's status when it cannot be made, kTalmoMemory.
    static long CreateFromRes(const CResourceEnv& env, const char* name,
                              CFoStyle*& style);
    static long CreateFromRes(const CResourceEnv& env, long id, CFoStyle*& style);

    // Reads a description; false when it does not read.
    static bool ParseDescription(const char* description, sFoStyleDesc& desc);

    // The bounds of |text| drawn at |origin|, in the same coordinates; empty
    // for an empty text or a style that is not valid.
    CiRect Bounds(const char* text, const C2Vector& origin) const;
    // Draws |text| at |origin| (the target's logical coordinates) into the
    // target's active area. Coverage c of a pixel composites the colour
    // over it with e = (c * (alpha + (alpha >> 7))) >> 8, W = e + (e >> 7)
    // (the image blend rule, image.h). With the mask switch set, the pixel's
    // alpha becomes max(its alpha, c) and its colour black instead: a mask
    // for shadows. Answers 0, kTalmoMemory when the target cannot be held,
    // the style's status when not valid.
    long Draw(const char* text, const C2Vector& origin, CImage& target) const;

    CImVector Color() const { return desc_.colour; }
    void SetColor(CImVector colour) { desc_.colour = colour; }
    const sFoStyleDesc& Desc() const { return desc_; }
    // The size's rounded ascender and descender (both positive), pixels.
    long Ascent() const { return ascent_; }
    long Descent() const { return descent_; }

    // The mask-drawing switch (see Draw).
    unsigned char maskDrawing_ = 0;

    // A typeface at one size with its glyph cache, shared by every style of
    // that font file and size in the process (fostyle.cpp).
    struct sFace;
    // The line the style laid out last (fostyle.cpp).
    struct sLine;

  private:
    sFoStyleDesc desc_;
    std::shared_ptr<sFace> face_;
    std::unique_ptr<sLine> line_;
    long ascent_ = 0;
    long descent_ = 0;
};
