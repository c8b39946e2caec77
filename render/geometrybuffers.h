// TDraskGeometryBuffers: the 3D renderer's per-vertex work arrays and the
// state saved with them; one lives in every renderer, more are made as
// snapshots. The array headers are made on first use (granularity 32,
// zero-filled engine memory). CopyFrom shares the arrays between two
// objects: the snapshot's owner resets one of them before either frees.
#pragma once

#include <cstdint>

#include "render/draskarray.h"
#include "render/floatvector3d.h"
#include "render/pixelbufferinfo.h"

struct TDraskFloatPair {
    float u = 0.0f;
    float v = 0.0f;
};

inline constexpr std::uint32_t kDraskGeometryGranularity = 32;

class TDraskGeometryBuffers {
  public:
    TDraskGeometryBuffers() = default;
    TDraskGeometryBuffers(const TDraskGeometryBuffers&) = delete;
    TDraskGeometryBuffers& operator=(const TDraskGeometryBuffers&) = delete;
    // Frees every array's memory and header.
    virtual ~TDraskGeometryBuffers();

    // Makes missing array headers, then sets the counts: camera and screen
    // positions and vertex colours to |n|, sphere coordinates to |m|, scaled
    // texture coordinates to |k|, vertex marks to max(n, m). False when a
    // header cannot be made or an array cannot grow.
    virtual bool Reserve(std::uint32_t n, std::uint32_t m, std::uint32_t k);
    // Sets every array's capacity to its count (empty arrays free their memory).
    virtual bool Compact();
    // Frees the memory and header of every array, then Reset.
    virtual void FreeArrays();
    // Forgets the counts, the position, normal and colour pointers and the
    // arrays without freeing anything.
    virtual void Reset();
    // A new empty object, or null without memory.
    virtual TDraskGeometryBuffers* Create() const;
    // Copies every field, so that both objects refer to the same arrays.
    virtual void CopyFrom(const TDraskGeometryBuffers& other);

    // Saved with a snapshot.
    std::uint32_t positionCount = 0, normalCount = 0, colorCount = 0, texCoordCount = 0;
    const float* positions = nullptr;
    const float* normals = nullptr;
    const float* colors = nullptr;
    const float* texCoords = nullptr;
    const TPixelBufferInfo* texture = nullptr;
    TFloatVector3D viewDirection, screenOffset;
    std::uint8_t clipNeeded = 0, rasterMode = 0;
    std::uint32_t positionStride = 0, normalStride = 0, colorStride = 0,
                  texCoordStride = 0;
    float texScaleU = 0.0f, texScaleV = 0.0f;

    // Work arrays, made on first use.
    TDraskArray<TFloatVector3D>* cameraPositions = nullptr;
    TDraskArray<TFloatVector3D>* screenPositions = nullptr;
    TDraskArray<TFloatVector3D>* vertexColors = nullptr;
    TDraskArray<TDraskFloatPair>* scaledTexCoords = nullptr;
    TDraskArray<TDraskFloatPair>* sphereCoords = nullptr;
    TDraskArray<float>* vertexMarks = nullptr;
};
