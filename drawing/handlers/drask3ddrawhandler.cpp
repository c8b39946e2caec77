// TDrask3DDrawHandler: the display texture table and face thinning.
#include "drawing/handlers/drask3ddrawhandler.h"

#include <memory>
#include <new>

#include "drawing/pixels.h"
#include "model/exceptions.h"
#include "model/line3d.h"
#include "model/polygon3d.h"
#include "model/poweroftwo.h"

namespace {

// Vertices nearer than this to the line of their neighbours are dropped.
constexpr double kThinningDistance = 1e-5;

// The shared table: id k is entry k - 1, null entries are free ids. The
// table owns its images; it is program-wide and unguarded, like the views
// that draw with it.
TGrowArray<TPixels*>& TextureTable() {
    static TGrowArray<TPixels*> table;
    return table;
}

std::unique_ptr<TPixels> PowerOfTwoCopy(const TPixels& image) {
    const long w = image.GetWidth(), h = image.GetHeight();
    long sideW = PowerOfTwoForSize(w, kMaxDisplayTextureSide);
    long sideH = PowerOfTwoForSize(h, kMaxDisplayTextureSide);
    if (sideW == w && sideH == h) return std::make_unique<TPixels>(image);
    if (sideW > w) sideW /= 2;
    if (sideH > h) sideH /= 2;
    if (sideW < 1) sideW = 1;
    if (sideH < 1) sideH = 1;
    return std::make_unique<TPixels>(image, static_cast<int>(sideW),
                                     static_cast<int>(sideH));
}

}  // namespace

TTextureId TDrask3DDrawHandler::AddTexture(TPixels* image) {
    if (image == nullptr) return 0;
    std::unique_ptr<TPixels> texture;
    try {
        texture = PowerOfTwoCopy(*image);
    } catch (const TMemoryException&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    TGrowArray<TPixels*>& table = TextureTable();
    std::uint32_t slot = 0;
    while (slot < table.GetCount() && table[slot] != nullptr) ++slot;
    try {
        table.Set(slot, texture.get());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    texture.release();
    return slot + 1;
}

void TDrask3DDrawHandler::RemoveTexture(TTextureId id) {
    TGrowArray<TPixels*>& table = TextureTable();
    if (id == 0 || id > table.GetCount()) return;
    delete table[id - 1];
    table[id - 1] = nullptr;
}

const TPixels* TDrask3DDrawHandler::Texture(TTextureId id) {
    const TGrowArray<TPixels*>& table = TextureTable();
    if (id == 0 || id > table.GetCount()) return nullptr;
    return table[id - 1];
}

std::unique_ptr<TPixels> TDrask3DDrawHandler::CopyTexture(TTextureId id) {
    const TPixels* texture = Texture(id);
    return texture != nullptr ? std::make_unique<TPixels>(*texture) : nullptr;
}

std::uint32_t TDrask3DDrawHandler::ThinFace(const TPolygon3D& polygon,
                                            const TGrowArray<TVector2D>* texture,
                                            float* positions, float* texCoords) {
    const std::uint32_t n = polygon.GetCount();
    if (n > kMaxDrawnFaceVertices) return 0;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The test uses the face's own neighbours, not the kept ones.
        const TVector3D& prev = polygon[(i + n - 1) % n];
        const TVector3D& next = polygon[(i + 1) % n];
        if (TLine3D(prev, next).DistanceTo(polygon[i]) < kThinningDistance) continue;
        const TVector3D& p = polygon[i];
        positions[3 * kept] = static_cast<float>(p.x);
        positions[3 * kept + 1] = static_cast<float>(p.y);
        positions[3 * kept + 2] = static_cast<float>(p.z);
        TVector2D uv(0, 0);
        if (texture != nullptr && i < texture->GetCount()) uv = (*texture)[i];
        texCoords[2 * kept] = static_cast<float>(uv.x);
        texCoords[2 * kept + 1] = static_cast<float>(uv.y);
        ++kept;
    }
    return kept;
}
