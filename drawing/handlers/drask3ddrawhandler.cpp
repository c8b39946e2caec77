// TDrask3DDrawHandler: faces into the renderer, the display texture table,
// face thinning and the scene's lights.
#include "drawing/handlers/drask3ddrawhandler.h"

#include <cmath>
#include <memory>
#include <new>

#include "drawing/pixels.h"
#include "model/exceptions.h"
#include "model/line3d.h"
#include "model/polygon3d.h"
#include "model/poweroftwo.h"
#include "render/drask3drenderer.h"
#include "render/draskconstants.h"
#include "render/pixelbufferinfo.h"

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
    // The target rectangle onto the quadrilateral through the source's
    // outer pixel centres, so that the first and last target pixels sample
    // the source's edges alike on both sides.
    auto texture =
        std::make_unique<TPixels>(static_cast<int>(sideW), static_cast<int>(sideH));
    const double x0 = 0.5, y0 = 0.5, x1 = w - 0.5, y1 = h - 0.5;
    image.ResampleRectFromQuad(TQuad2D(TVector2D(x0, y0), TVector2D(x1, y0),
                                       TVector2D(x1, y1), TVector2D(x0, y1)),
                               TBox2D(0, 0, double(sideW), double(sideH)), texture.get());
    return texture;
}

// The work buffers of DrawPolygon, one set for the program: drawing runs on
// one thread, one face at a time.
struct sFaceBuffers {
    float positions[3 * kMaxDrawnFaceVertices];
    float texCoords[2 * kMaxDrawnFaceVertices];
    std::uint32_t indices[kMaxDrawnFaceVertices + 1];
    float normal[3];
    // Two texture descriptors used in turn, so that every texture change
    // hands the renderer a descriptor other than the one it holds.
    TPixelBufferInfo textures[2];
    int current = 0;
    sFaceBuffers() {
        for (std::uint32_t k = 0; k <= kMaxDrawnFaceVertices; ++k) indices[k] = k;
    }
};

sFaceBuffers& FaceBuffers() {
    static sFaceBuffers buffers;
    return buffers;
}

const TFloatVector3D kWhite{1.0f, 1.0f, 1.0f};
const TFloatVector3D kBlack{0.0f, 0.0f, 0.0f};

void Rasterize(TDrask3DRenderer& r, const std::uint32_t* indices, std::uint32_t count) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    TDraskPolygonRasterizer* raster =
        r.clipNeeded ? r.clipRasterizer : r.directRasterizer;
    if (raster != nullptr) raster->DrawPolygon(indices, count, white);
}

}  // namespace

TDrask3DDrawHandler::TDrask3DDrawHandler(TDrask3DRenderer* renderer,
                                         const TMatrix3D& viewMatrix,
                                         const TVector3D& scale, const TVector3D& offset)
    : renderer_(renderer) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col)
            viewMatrix_[4 * col + row] = static_cast<float>(viewMatrix[row][col]);
    }
    screenOffset_[0] = static_cast<float>(offset.x);
    screenOffset_[1] = static_cast<float>(offset.y);
    screenOffset_[2] = static_cast<float>(offset.z);
    screenScale_[0] = static_cast<float>(scale.x);
    screenScale_[1] = static_cast<float>(scale.y);
    screenScale_[2] = static_cast<float>(scale.z);
}

void TDrask3DDrawHandler::DrawPolygon(std::uint32_t, TPolygon3D* polygon,
                                      TGrowArray<TVector2D>* texture,
                                      TTextureId textureId) {
    if (renderer_ == nullptr || polygon == nullptr) return;
    if (polygon->GetCount() > kMaxDrawnFaceVertices) return;
    TDrask3DRenderer& r = *renderer_;
    sFaceBuffers& b = FaceBuffers();
    const std::uint32_t k = ThinFace(*polygon, texture, b.positions, b.texCoords);
    const TVector3D& n = polygon->GetNormal();
    b.normal[0] = static_cast<float>(n.x);
    b.normal[1] = static_cast<float>(n.y);
    b.normal[2] = static_cast<float>(n.z);
    r.SetPositionArray(b.positions, 3, k);
    r.SetNormalArray(b.normal, 0, k);

    // A texture the table does not hold (its copy failed, or it was
    // removed) draws the face untextured rather than from nothing.
    const TPixels* image = textureId != 0 ? Texture(textureId) : nullptr;
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0) {
        r.SetRasterMode(0);
        r.SetVertexShading(1);
        r.diffuseColor = kWhite;
        r.UpdateBaseColor();
        r.defaultColor = kWhite;
        r.specularColor = TFloatVector3D{0.5f, 0.5f, 0.5f};
        r.specularSharpness = 0.99f;
        r.specularStrength = 0.8f;
        if (!r.TransformVertices(viewMatrix_, screenScale_, screenOffset_)) return;
        Rasterize(r, b.indices, k);
        return;
    }

    r.SetRasterMode(4);
    r.SetVertexShading(0);
    r.diffuseColor = kBlack;
    r.UpdateBaseColor();
    r.specularColor = kBlack;
    r.SetTexCoordArray(b.texCoords, 2, k);
    const TPixelsLock lock = TPixelsLock::LockForReading(image);
    if (lock.Words() == nullptr) return;
    b.current = 1 - b.current;
    TPixelBufferInfo& info = b.textures[b.current];
    const std::uint32_t w = static_cast<std::uint32_t>(image->GetWidth());
    info.Setup(reinterpret_cast<std::uint8_t*>(lock.Words()), 4 * w, w,
               image->GetHeight(), 32, 32, 4, 1, 0);
    r.SetTexture(&info, 0, 0, 0);
    const bool ready = r.TransformVertices(viewMatrix_, screenScale_, screenOffset_) &&
                       r.PrepareTexCoords();
    if (ready) Rasterize(r, b.indices, k);
    // The descriptor points into the locked pixels: the renderer lets go of
    // it before the lock does.
    r.SetTexture(nullptr, 0, 0, 0);
}

void SetUpRenderLights(TDrask3DRenderer& renderer, TBox3D box, TVector3D) {
    const TVector3D c = box.GetCenter();
    const TVector3D s = box.GetSize();
    const double radius = 1.2 * std::sqrt(s.x * s.x + s.y * s.y);
    const double height = 0.25 * radius + s.z;
    const double corners[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const TFloatVector3D colours[4] = {
        {1.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 0.5f}, {0.5f, 1.0f, 1.0f}};
    const float r2 = static_cast<float>(radius * radius);
    renderer.lights.SetCount(0);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t slot = renderer.lights.count;
        if (!renderer.lights.SetCount(slot + 1)) break;
        TDraskLightRecord& light = renderer.lights[slot];
        light = TDraskLightRecord();
        light.disabled = 0;
        light.type = kDraskLightPoint;
        light.attenuation = kDraskAttenuationInverseSquare;
        const TFloatVector3D& col = colours[i];
        light.diffuse = {(col.x + 0.2f) * r2, (col.y + 0.2f) * r2, (col.z + 0.2f) * r2};
        light.specular = {col.x * 0.6f * r2, col.y * 0.6f * r2, col.z * 0.6f * r2};
        light.position = {static_cast<float>(c.x + corners[i][0] * radius),
                          static_cast<float>(c.y + corners[i][1] * radius),
                          static_cast<float>(c.z + height)};
    }
    float identity[16];
    DraskMatrixIdentity(identity);
    renderer.TransformLights(identity);
    renderer.ambientColor = TFloatVector3D{0.2f, 0.2f, 0.2f};
    renderer.UpdateBaseColor();
}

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
