// The blend family, shadows and compressed composites against reference
// results computed with numpy from the written rules
// (testdata/make_blend_fixtures.py).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/talmo/image.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

// Little-endian reader over a fixture's bytes.
class Reader {
  public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    // A read past the end records a failure and yields 0 without moving the position. EXPECT is
    // used because ASSERT would need a void function.
    std::uint32_t U32() {
        EXPECT_LE(pos_ + 4, bytes_.size()) << "fixture truncated";
        if (pos_ + 4 > bytes_.size()) {
            return 0;
        }
        std::uint32_t v = 0;
        // Starts at the highest byte, so the bytes 01 02 00 00 give 0x0201 = 513 whatever the
        // host's byte order. The cast to unsigned char keeps bytes from 0x80 up from being
        // sign-extended.
        for (int i = 3; i >= 0; --i) {
            v = v << 8 | static_cast<unsigned char>(bytes_[pos_ + std::size_t(i)]);
        }
        pos_ += 4;
        return v;
    }
    // Passing through int32_t keeps negative values where long has 64 bits: 0xFFFFFFFF becomes -1,
    // not 4294967295.
    long I32() { return long(std::int32_t(U32())); }
    float F32() {
        const std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Reads a fixed-width field. Returning through c_str() cuts the text at the first zero byte,
    // which drops zero padding, while the position still moves by the full |n|.
    std::string Tag(std::size_t n) {
        std::string s = bytes_.substr(pos_, n);
        pos_ += n;
        return s.c_str();
    }

  private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// |pixels| holds the whole w x h raster, not just the active |area|, so that pixels outside the
// area can be compared as well.
struct sFixtureImage {
    long w = 0, h = 0;
    C2iVector origin;
    CiRect area;
    std::vector<std::uint32_t> pixels;
};

// The fields are read in the order the fixture stores them, the area as top, left, bottom, right.
// The head is separate from the pixels because the shadow fixtures put the shadow parameters
// between the two.
sFixtureImage ReadImageHead(Reader& r) {
    sFixtureImage im;
    im.w = r.I32();
    im.h = r.I32();
    im.origin.x = r.I32();
    im.origin.y = r.I32();
    im.area.top = r.I32();
    im.area.left = r.I32();
    im.area.bottom = r.I32();
    im.area.right = r.I32();
    return im;
}

std::vector<std::uint32_t> ReadPixels(Reader& r, std::size_t n) {
    std::vector<std::uint32_t> px(n);
    for (auto& p : px) {
        p = r.U32();
    }
    return px;
}

sFixtureImage ReadImage(Reader& r) {
    sFixtureImage im = ReadImageHead(r);
    im.pixels = ReadPixels(r, std::size_t(im.w * im.h));
    return im;
}

// A held image with the fixture's pixels, origin and active area.
std::unique_ptr<CImage> MakeImage(CSpoolSys& sys, const sFixtureImage& f) {
    auto im = std::make_unique<CImage>(CImCreation(&sys, f.w, f.h), CImParms());
    EXPECT_TRUE(im->IsValid());
    // The hold is left in place so that the caller can read Pixels() after the operation; each
    // test releases it when done.
    EXPECT_EQ(im->Hold(), 1);
    if (!f.pixels.empty()) {
        // One copy for all rows is enough because the rows of an image have no padding between
        // them.
        std::memcpy(im->Pixels(), f.pixels.data(), f.pixels.size() * 4);
    }
    im->SetLogicalOrigin(f.origin);
    im->SetActiveArea(f.area);
    return im;
}

// The values are the operation codes in the fixture file and also index kOpNames and the
// per-operation counts, so the order must not change and a new operation has to be added in all
// these places.
enum eOp {
    kColour,
    kImage,
    kGray,
    kScaled,
    kScaledGray,
    kTinted,
    kTintedScaled,
    kTiled,
    kShadow,
    kGlow
};
const char* const kOpNames[] = {"BlendIVsColour",
                                "BlendIVs",
                                "BlendIVsGray",
                                "BlendScaledAlphaIVs",
                                "BlendScaledAlphaIVsGray",
                                "BlendTintedIVs",
                                "BlendTintedScaledAlphaIVs",
                                "BlendTiledIVs",
                                "ApplyCompressedShadowIVs",
                                "ApplyCompressedGlowIVs"};

// |colour| serves as blend colour, tint or glow colour depending on the operation. |flags| matters
// for the tiled blend only: bit 0 blends by the source's alpha and bit 1 applies the tint, so 3
// asks for both.
long RunOp(CImage& dst, CImage& src, std::uint32_t op, long a, CImVector colour,
           std::uint32_t flags) {
    switch (op) {
        case kColour:
            return dst.BlendIVs(a, colour);
        case kImage:
            return dst.BlendIVs(a, src);
        case kGray:
            return dst.BlendIVsGray(a, src);
        case kScaled:
            return dst.BlendScaledAlphaIVs(a, src);
        case kScaledGray:
            return dst.BlendScaledAlphaIVsGray(a, src);
        case kTinted:
            return dst.BlendTintedIVs(a, src, colour);
        case kTintedScaled:
            return dst.BlendTintedScaledAlphaIVs(a, src, colour);
        case kTiled:
            return dst.BlendTiledIVs(a, src, (flags & 2) != 0 ? &colour : nullptr,
                                     (flags & 1) != 0 ? 1 : 0);
        case kShadow:
            return dst.ApplyCompressedShadowIVs(a, src);
        case kGlow:
            return dst.ApplyCompressedGlowIVs(a, src, colour);
        default:
            ADD_FAILURE() << "unknown op " << op;
            return -1;
    }
}

// Each case carries its operation, parameters, both images and the full expected target raster.
// The comparison covers every target pixel, so a blend that writes outside the active area fails
// as well.
TEST(ImageBlendTest, EveryBlendModeMatchesTheReferenceBitForBit) {
    Reader r(testutil::ReadFileBytes(
        testutil::SourcePath("platform/talmo/testdata/blend_cases.bin")));
    ASSERT_EQ(r.Tag(4), "BLND");
    const std::uint32_t count = r.U32();
    ASSERT_GT(count, 40u);
    std::vector<int> perOp(10, 0);
    for (std::uint32_t c = 0; c < count; ++c) {
        const std::uint32_t op = r.U32();
        const long a = r.I32();
        const CImVector colour(r.U32());
        const std::uint32_t flags = r.U32();
        const sFixtureImage dstF = ReadImage(r);
        const sFixtureImage srcF = ReadImage(r);
        const std::vector<std::uint32_t> expected = ReadPixels(r, dstF.pixels.size());
        // Checked before |op| is used as an index into the counts and the names.
        ASSERT_LT(op, 10u);
        ++perOp[op];
        // Declared before the images, so it is destroyed after them; a new one per case keeps the
        // cases independent.
        CSpoolSys sys;
        auto dst = MakeImage(sys, dstF);
        auto src = MakeImage(sys, srcF);
        SCOPED_TRACE(testing::Message()
                     << "case " << c << " " << kOpNames[op] << " a " << a << " colour "
                     << colour << " flags " << flags);
        ASSERT_EQ(RunOp(*dst, *src, op, a, colour, flags), 0);
        // ForEachPairedRow narrows the active areas to the common part while it works, so a blend
        // has to put the target's area back.
        EXPECT_EQ(dst->ActiveArea(), dstF.area) << "the active area is restored";
        long wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The count goes up only for a differing pixel, and on past the third, but messages
            // stop there: ten wrong pixels give three messages and wrong = 10.
            if (dst->Pixels()[i] != expected[i] && wrong++ < 3) {
                ADD_FAILURE() << "pixel (" << long(i) % dstF.w << ", " << long(i) / dstF.w
                              << ") is " << CImVector(dst->Pixels()[i]) << ", expected "
                              << CImVector(expected[i]);
            }
        }
        EXPECT_EQ(wrong, 0);
        dst->Release(1, 0);
        src->Release(0, 0);
    }
    // Guards against a regenerated fixture that silently drops a blend mode.
    for (int op = 0; op < 10; ++op) {
        EXPECT_GE(perOp[op], 4) << kOpNames[op] << " has reference cases";
    }
}

TEST(ImageBlendTest, ShadowsOfARectangleAndAGlyphMatchTheReference) {
    Reader r(testutil::ReadFileBytes(
        testutil::SourcePath("platform/talmo/testdata/shadow_cases.bin")));
    ASSERT_EQ(r.Tag(4), "SHDW");
    const std::uint32_t count = r.U32();
    ASSERT_GE(count, 4u);
    for (std::uint32_t c = 0; c < count; ++c) {
        const std::string name = r.Tag(16);
        sFixtureImage maskF = ReadImageHead(r);
        CShadowData data;
        data.offset.x = r.I32();
        data.offset.y = r.I32();
        data.spread = r.I32();
        data.density = r.F32();
        // Starts at a value other than 2, so the check after MakeShadow shows that the call set
        // it.
        data.kind = 0;
        maskF.pixels = ReadPixels(r, std::size_t(maskF.w * maskF.h));
        C2iVector origin;
        origin.x = r.I32();
        origin.y = r.I32();
        // The stored width counts 32-bit words, each holding four shadow columns, hence the factor
        // 4 in the CompressedArea check.
        const long stored = r.I32();
        const long height = r.I32();
        const std::vector<std::uint32_t> words =
            ReadPixels(r, std::size_t(stored * height));
        SCOPED_TRACE(name);

        CSpoolSys sys;
        auto mask = MakeImage(sys, maskF);
        // The caller owns the returned image, so it goes straight into a unique_ptr. The size 0 x
        // 0 is ignored; only the spool system is taken from the creation record.
        std::unique_ptr<CImage> shadow(
            mask->MakeShadow(CImCreation(&sys, 0, 0), CImParms(), data));
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(data.kind, 2);
        EXPECT_EQ(shadow->LogicalOrigin(), origin);
        ASSERT_EQ(shadow->Width(), stored);
        ASSERT_EQ(shadow->Height(), height);
        EXPECT_EQ(CImage::CompressedArea(*shadow).Width(), 4 * stored);
        // Pixels() is null until the image is held, so the words can be compared only after this.
        ASSERT_EQ(shadow->Hold(), 1);
        long wrong = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (shadow->Pixels()[i] != words[i] && wrong++ < 3) {
                ADD_FAILURE() << "word " << i << " is " << CImVector(shadow->Pixels()[i])
                              << ", expected " << CImVector(words[i]);
            }
        }
        EXPECT_EQ(wrong, 0);
        shadow->Release(0, 0);
        mask->Release(0, 0);
    }
}

TEST(ImageBlendTest, AShadowStaysWithinTwiceTheSpreadOfTheDisplacedShape) {
    CSpoolSys sys;
    CImage mask(CImCreation(&sys, 10, 6), CImParms());
    mask.SetLogicalOrigin(C2iVector(100, 50));
    ASSERT_EQ(mask.SetIVs(0xFF000000u), 0);
    CShadowData data;
    data.offset = C2iVector(12, 12);
    data.spread = 16;
    std::unique_ptr<CImage> shadow(
        mask.MakeShadow(CImCreation(&sys, 0, 0), CImParms(), data));
    ASSERT_NE(shadow, nullptr);
    const CiRect covered = CImage::CompressedArea(*shadow);
    // The blur reaches 2 * 16 = 32 pixels, which puts the top-left at (80, 30).
    EXPECT_EQ(covered.TopLeft(), C2iVector(100 + 12 - 32, 50 + 12 - 32));
    EXPECT_EQ(covered.Height(), 6 + 64);
    // The shadow is 10 + 64 = 74 columns wide and is stored in ceil(74 / 4) = 19 words, so it
    // covers 76. Rounding up to whole words adds at most three columns.
    EXPECT_GE(covered.Width(), 10 + 64);
    EXPECT_LT(covered.Width(), 10 + 64 + 4);
    // The shadow's centre is dark, its corners clear.
    ASSERT_EQ(shadow->Hold(), 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(shadow->Pixels());
    // Column 37 of row 35 is the middle of the 74 x 70 shadow. Bytes can be indexed by column
    // because column 4j + k sits in bits 8k of word j, which is byte 4j + k on a little-endian
    // machine.
    EXPECT_GT(bytes[std::size_t(35) * shadow->RowBytes() + 37], 0);
    // By the rules in image.h only one mask pixel reaches the corner, with weight 1 of 33^4, and
    // that rounds to 0.
    EXPECT_EQ(bytes[0], 0);
    shadow->Release(0, 0);
}

TEST(ImageBlendTest, ZeroOpacityAndEmptyOverlapsLeaveTheTargetAlone) {
    CSpoolSys sys;
    CImage target(CImCreation(&sys, 4, 4), CImParms());
    CImage source(CImCreation(&sys, 4, 4), CImParms());
    // A half-transparent dark target under an opaque white source: a blend that wrongly ran would
    // change both colour and alpha.
    ASSERT_EQ(target.SetIVs(0x80102030u), 0);
    ASSERT_EQ(source.SetIVs(0xFFFFFFFFu), 0);
    EXPECT_EQ(target.BlendIVs(0, source), 0);
    // The target covers columns 0..3 and the source now 4..7, so the intersection is empty.
    source.SetLogicalOrigin(C2iVector(4, 0));  // beside, not over
    EXPECT_EQ(target.BlendScaledAlphaIVs(256, source), 0);
    EXPECT_EQ(target.BlendIVs(256, CImVector(0x00FFFFFFu)), 0);  // transparent colour
    ASSERT_EQ(target.Hold(), 1);
    for (long i = 0; i < 16; ++i) {
        EXPECT_EQ(target.Pixels()[i], 0x80102030u);
    }
    target.Release(0, 0);
}

TEST(ImageBlendTest, BlendsOnAnImageThatCannotBeHeldFailWithMemory) {
    CSpoolSys sys;
    CImage target(CImCreation(&sys, 4, 4), CImParms());
    CImage source(CImCreation(&sys, 4, 4), CImParms());
    // Holds start to fail only once both images exist, so the errors below come from the
    // operations and not from construction.
    sys.SetHoldsFail(true);
    // Full opacity and overlapping areas are needed here, because a blend with nothing to do
    // returns 0 before it tries to hold any pixels.
    EXPECT_EQ(target.BlendIVs(256, source), kTalmoMemory);
    EXPECT_EQ(target.SetIVs(0), kTalmoMemory);
    CShadowData data;
    EXPECT_EQ(source.MakeShadow(CImCreation(&sys, 0, 0), CImParms(), data), nullptr);
}

}  // namespace
