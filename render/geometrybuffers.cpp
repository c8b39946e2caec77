// The 3D renderer's work arrays: made on demand, grown by the array rules.
#include "render/geometrybuffers.h"

#include <algorithm>
#include <new>

namespace {

// Makes |*array|'s header in engine memory when it is missing.
template <typename T>
bool EnsureHeader(TDraskArray<T>** array) {
    // An existing header is kept with its contents, so repeated Reserve calls reuse the same
    // arrays.
    if (*array) return true;
    // Raw engine memory: the header is built in it by placement new, so FreeHeader has to run the
    // destructor itself and hand the block to DraskFree.
    void* block = DraskAllocate(sizeof(TDraskArray<T>), 1);
    if (!block) return false;
    *array = new (block) TDraskArray<T>;
    (*array)->Init(0, 0, kDraskGeometryGranularity, true);
    return true;
}

template <typename T>
void FreeHeader(TDraskArray<T>** array) {
    // Lets the destructor run after FreeArrays or Reset, when the pointers are already null.
    if (!*array) return;
    (*array)->Free();
    (*array)->~TDraskArray<T>();
    // Last, because the elements are released through the header that lives in this block.
    DraskFree(*array);
    *array = nullptr;
}

template <typename T>
bool CompactArray(TDraskArray<T>* array) {
    // An array that was never made has nothing to shrink and counts as success.
    return !array || array->SetCapacity(array->count);
}

}  // namespace

TDraskGeometryBuffers::~TDraskGeometryBuffers() {
    FreeArrays();
}

bool TDraskGeometryBuffers::Reserve(std::uint32_t n, std::uint32_t m, std::uint32_t k) {
    if (!EnsureHeader(&cameraPositions) || !EnsureHeader(&screenPositions) ||
        !EnsureHeader(&vertexColors) || !EnsureHeader(&scaledTexCoords) ||
        !EnsureHeader(&sphereCoords) || !EnsureHeader(&vertexMarks))
        return false;
    // Stops at the first array that cannot grow, leaving the earlier ones at their new counts, so
    // after false the counts may disagree. With n = 8 and m = 24 there are 24 vertex marks.
    return cameraPositions->SetCount(n) && screenPositions->SetCount(n) &&
           vertexColors->SetCount(n) && sphereCoords->SetCount(m) &&
           scaledTexCoords->SetCount(k) && vertexMarks->SetCount(std::max(n, m));
}

bool TDraskGeometryBuffers::Compact() {
    return CompactArray(cameraPositions) && CompactArray(screenPositions) &&
           CompactArray(vertexColors) && CompactArray(scaledTexCoords) &&
           CompactArray(sphereCoords) && CompactArray(vertexMarks);
}

void TDraskGeometryBuffers::FreeArrays() {
    FreeHeader(&cameraPositions);
    FreeHeader(&screenPositions);
    FreeHeader(&vertexColors);
    FreeHeader(&scaledTexCoords);
    FreeHeader(&sphereCoords);
    FreeHeader(&vertexMarks);
    Reset();
}

void TDraskGeometryBuffers::Reset() {
    positionCount = normalCount = colorCount = texCoordCount = 0;
    positions = normals = colors = nullptr;
    // Only the pointers are dropped. After CopyFrom, one of the two objects must come through
    // here, or both destructors would free the same headers.
    cameraPositions = screenPositions = vertexColors = nullptr;
    scaledTexCoords = sphereCoords = nullptr;
    vertexMarks = nullptr;
}

TDraskGeometryBuffers* TDraskGeometryBuffers::Create() const {
    return new (std::nothrow) TDraskGeometryBuffers;
}

void TDraskGeometryBuffers::CopyFrom(const TDraskGeometryBuffers& o) {
    positionCount = o.positionCount, normalCount = o.normalCount;
    colorCount = o.colorCount, texCoordCount = o.texCoordCount;
    positions = o.positions, normals = o.normals, colors = o.colors;
    texCoords = o.texCoords, texture = o.texture;
    viewDirection = o.viewDirection, screenOffset = o.screenOffset;
    clipNeeded = o.clipNeeded, rasterMode = o.rasterMode;
    positionStride = o.positionStride, normalStride = o.normalStride;
    colorStride = o.colorStride, texCoordStride = o.texCoordStride;
    texScaleU = o.texScaleU, texScaleV = o.texScaleV;
    // Overwrites the pointers without freeing what they held, so this object's own arrays must be
    // freed or held elsewhere first.
    cameraPositions = o.cameraPositions, screenPositions = o.screenPositions;
    vertexColors = o.vertexColors, scaledTexCoords = o.scaledTexCoords;
    sphereCoords = o.sphereCoords, vertexMarks = o.vertexMarks;
}
