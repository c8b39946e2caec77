// `zeb::WriteOptions`, the record that steers every choice of the mesh
// library's file writer: layout and version plug, which plugs and plug-ins
// describe each object, quantisation, texture compression and interleaving.
// The top-level writer hands it down and every plug keeps a copy.
//
// The flags sit in bytes: bytes 0 to 2 hold eight flags each, bytes 3 and 5
// five each (bits 0x01 to 0x10), byte 4 is the statistics switch. Readers
// name a flag as byte and bit, e.g. `flags1 & WriteOptions::kOldLayout`.
// Bits no writer reads keep their defaults and are copied along.
#pragma once

#include <cfloat>
#include <cstdint>

#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class RFOPlug;

struct WriteOptions {
    // Byte 0.
    static constexpr std::uint8_t kVertexNormals = 0x01;       // "hist"
    static constexpr std::uint8_t kCoordinates = 0x02;         // both
    static constexpr std::uint8_t kTextureCoords = 0x04;       // both
    static constexpr std::uint8_t kVertexColorList = 0x08;     // both
    static constexpr std::uint8_t kVertexRecordColors = 0x10;  // both
    static constexpr std::uint8_t kFaceColors = 0x20;          // both
    static constexpr std::uint8_t kHistBlockFlag4 = 0x80;      // "hist" block flag 0x4
    // Byte 1.
    static constexpr std::uint8_t kCompr1Coder = 0x01;      // "hist"
    static constexpr std::uint8_t kOldLayout = 0x02;        // top-level writer
    static constexpr std::uint8_t kTransformPlug = 0x04;    // both, non-identity only
    static constexpr std::uint8_t kNamedProperties = 0x08;  // "hist"
    static constexpr std::uint8_t kSingleTexture = 0x10;    // writer; "txtid" in "hist"
    static constexpr std::uint8_t kTextureList = 0x20;      // writer; "mtc" in "hist"
    static constexpr std::uint8_t kTextureInfoPlugIn =
        0x40;                                            // with 0x10: "txt" in "hist"
    static constexpr std::uint8_t kMaterialPlug = 0x80;  // both
    // Byte 2.
    static constexpr std::uint8_t kCreaseNormals = 0x01;         // "umf"
    static constexpr std::uint8_t kCompr2Coder = 0x02;           // "hist"
    static constexpr std::uint8_t kCreaseTexturePlug = 0x04;     // "umf"
    static constexpr std::uint8_t kTexturesAfterObjects = 0x08;  // top-level writer
    static constexpr std::uint8_t kStretchInterleave = 0x10;     // top-level writer
    static constexpr std::uint8_t kObjectOwnBox = 0x40;          // "hist" coders
    static constexpr std::uint8_t kDisplaySettingsPlug = 0x80;   // both
    // Byte 3.
    static constexpr std::uint8_t kColorsRGB = 0x01;  // clear: RGBA ("hist")
    static constexpr std::uint8_t kAllUMF = 0x02;
    static constexpr std::uint8_t kBoxValid = 0x04;   // set by the top-level writer
    static constexpr std::uint8_t kNewLayout = 0x08;  // "zdv", multiplexed groups, "txm"
    // Byte 5.
    static constexpr std::uint8_t kCornerOrderRings = 0x02;
    static constexpr std::uint8_t kBoundingSpherePlug = 0x08;
    static constexpr std::uint8_t kBoundingBoxPlug = 0x10;

    // Crease normal types.
    static constexpr std::int32_t kCreaseAutomatic = 0;
    static constexpr std::int32_t kCreaseLocalGroups = 1;
    static constexpr std::int32_t kCreaseAngle = 2;
    static constexpr std::int32_t kCreaseNone = 3;

    std::uint8_t flags0 = 0x7e;
    std::uint8_t flags1 = 0xfc;
    std::uint8_t flags2 = 0xb7;
    std::uint8_t flags3 = kColorsRGB | kNewLayout;
    // Non-zero: the UMF coders log their statistics.
    std::uint8_t statistics = 0;
    std::uint8_t flags5 = 0x1f;

    // Precision factor of texture coordinates.
    std::int32_t textureParameter = 8;
    // Bytes per chunk of parallel and multiplexed groups.
    std::int32_t grain = 256;
    // The coordinate quantisation step is the box's largest side / 2^precision.
    std::int32_t coordinatePrecision = 10;
    std::int32_t compr2Parameter2 = 14;
    std::int32_t compr2Parameter3 = 5;
    // Used for texture plugs when keepTextureQuality is 0.
    std::int32_t jpegQuality = 85;
    // Degrees.
    float creaseAngle = 60.0f;
    std::int32_t creaseNormalType = kCreaseAutomatic;
    // 1 leaves each texture plug its own quality; 0 imposes jpegQuality.
    std::uint8_t keepTextureQuality = 1;
    // More than 1 allows parallel groups and interleaved multiplexed groups.
    std::int32_t threads = 50;
    // The bounding box; empty (minimum above maximum) until computed.
    FVector boxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    FVector boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Output plugs placed in the outer group before the bounding plugs,
    // appended to the object group, and placed after the object group.
    // Not owned.
    DynArray<RFOPlug*> plugsBefore;
    DynArray<RFOPlug*> plugsInside;
    DynArray<RFOPlug*> plugsAfter;
};

}  // namespace zeb
