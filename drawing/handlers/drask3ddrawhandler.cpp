// TDrask3DDrawHandler: faces into the renderer, the display texture table,
// face thinning and the scene's lights.
#include "drawing/handlers/drask3ddrawhandler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "drawing/pixels.h"
#include "model/exceptions.h"
#include "model/line3d.h"
#include "model/polygon3d.h"
#include "model/poweroftwo.h"
#include "render/drask3drenderer.h"
#include "render/draskconstants.h"
#include "render/pixelbufferinfo.h"
#include "render/primitiverasterizer.h"

namespace {

// Vertices nearer than this to the line of their neighbours are dropped.
constexpr double kThinningDistance = 1e-5;

// Whether |p| lies nearer than kThinningDistance to the line through |a|
// and |b|, as TLine3D::DistanceTo measures it. A vertex more than twice as
// far, as the squares tell without roots or a division, is answered at
// once; the others by the distance itself.
bool NearTheLine(const TVector3D& a, const TVector3D& b, const TVector3D& p) {
    const TVector3D d = b - a;
    const TVector3D c = (p - a).Cross(d);
    const double c2 = c.x * c.x + c.y * c.y + c.z * c.z;
    const double d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (c2 > 4.0 * kThinningDistance * kThinningDistance * d2) return false;
    return TLine3D(a, b).DistanceTo(p) < kThinningDistance;
}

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

// The faces DrawPolygon keeps until they are drawn, one set for the
// program: drawing runs on one thread, one handler at a time. Their
// capacity stays from one rendering to the next.
struct sFaceBuffers {
    // What the lighting of an untextured run found of a face: nothing yet
    // (it is drawn as any face is), nothing to draw (back-facing, not
    // finite or wholly off the viewport, as the direct raster object would
    // find it: its corners are the face's alone, so their deferred shading
    // shows nowhere), or lit and drawn by the direct raster object without
    // its tests again.
    enum class eVerdict : std::uint8_t { kAsAny, kNothing, kDirect };
    // A kept face: its first vertex in the arrays below, how many vertices
    // it kept, its texture and its verdict.
    struct sFace {
        std::uint32_t first, count;
        TTextureId textureId;
        eVerdict verdict = eVerdict::kAsAny;
    };
    std::vector<sFace> faces;
    // Per vertex: x, y, z; the face's normal; u, v. The arrays only grow:
    // |vertices| of them are in use.
    std::vector<float> positions, normals, texCoords;
    std::uint32_t vertices = 0;
    // 0, 1, 2, ... as far as the vertices go.
    std::vector<std::uint32_t> indices;
    // The corners of a run of untextured faces that are lit together.
    std::vector<std::uint32_t> lit;
    // Two texture descriptors used in turn, so that every texture change
    // hands the renderer a descriptor other than the one it holds, each
    // with the lock on the pixels it points into.
    TPixelBufferInfo textures[2];
    std::optional<TPixelsLock> locks[2];
    int current = 0;

    std::uint32_t VertexCount() const { return vertices; }
    // Room for |n| vertices in all; may throw std::bad_alloc.
    void Reserve(std::uint32_t n) {
        const std::size_t want = n;
        if (positions.size() >= 3 * want && normals.size() >= 3 * want &&
            texCoords.size() >= 2 * want && indices.size() >= want)
            return;
        const std::size_t room = std::max<std::size_t>(n, 2 * positions.size() / 3);
        positions.resize(3 * room);
        normals.resize(3 * room);
        texCoords.resize(2 * room);
        const std::size_t had = indices.size();
        indices.resize(room);
        for (std::size_t k = had; k < room; ++k)
            indices[k] = static_cast<std::uint32_t>(k);
    }
    void Forget() {
        faces.clear();
        vertices = 0;
    }
};

sFaceBuffers& FaceBuffers() {
    static sFaceBuffers buffers;
    return buffers;
}

const TFloatVector3D kWhite{1.0f, 1.0f, 1.0f};
const TFloatVector3D kBlack{0.0f, 0.0f, 0.0f};

// The raster object of the current mode for the face of |count| vertices
// from |first|: the clipping one when one of them lies nearer than the
// near plane, as a transform of the face alone would have decided.
TDraskPolygonRasterizer* RasterizerFor(const TDrask3DRenderer& r, std::uint32_t first,
                                       std::uint32_t count) {
    bool nearer = false;
    if (r.clipNeeded) {
        const float* w = r.cameraPositions + 3 * static_cast<std::size_t>(first) + 2;
        for (std::uint32_t k = 0; k < count; ++k)
            nearer = nearer || w[3 * k] < r.clipDepth;
    }
    return nearer ? r.clipRasterizer : r.directRasterizer;
}

// The texture a face is drawn with: null for texture 0, one the table does
// not hold (its copy failed, or it was removed) or one without pixels,
// which draw the face untextured rather than from nothing.
const TPixels* FaceImage(TTextureId id) {
    const TPixels* image = id != 0 ? TDrask3DDrawHandler::Texture(id) : nullptr;
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return nullptr;
    return image;
}

// Lights at once the corners of the untextured faces from |from| on, up to
// the first textured one, that the direct raster object will light when it
// draws them: front-facing, finite and not wholly off the viewport. The
// lighting gives each corner what the face's own colour routine would (a
// corner is no other face's), the routine then finds them lit; a whole
// run lights its corners two at a time with no call per face.
void LightUntexturedRun(TDrask3DRenderer& r, sFaceBuffers& b, std::size_t from) {
    std::uint32_t m = 0;
    const TDraskPolygonRasterizer* direct = r.directRasterizer;
    if (direct == nullptr || r.vertexColorRoutine == nullptr) return;
    // Verdicts only where the raster object is of the direct kind, whose
    // polygon tests are the ones below.
    const bool judged = dynamic_cast<const TDraskDirectRasterizer*>(direct) != nullptr;
    for (std::size_t f = from; f < b.faces.size(); ++f) {
        sFaceBuffers::sFace& face = b.faces[f];
        if (FaceImage(face.textureId) != nullptr) break;
        const std::uint32_t* corners = b.indices.data() + face.first;
        face.verdict = sFaceBuffers::eVerdict::kAsAny;
        if (face.count < 3 || RasterizerFor(r, face.first, face.count) != direct)
            continue;
        if (!direct->CornersFinite(corners, face.count) || !direct->FacesFront(corners)) {
            if (judged) face.verdict = sFaceBuffers::eVerdict::kNothing;
            continue;
        }
        if (direct->MissesViewport(corners, face.count)) {
            if (judged) face.verdict = sFaceBuffers::eVerdict::kNothing;
            continue;
        }
        if (b.lit.size() < m + face.count) b.lit.resize(2 * (m + face.count));
        for (std::uint32_t k = 0; k < face.count; ++k) b.lit[m + k] = face.first + k;
        m += face.count;
        if (judged) face.verdict = sFaceBuffers::eVerdict::kDirect;
    }
    const float white[3] = {1.0f, 1.0f, 1.0f};
    if (m > 0) r.vertexColorRoutine(r, b.lit.data(), m, white);
}

void Rasterize(TDrask3DRenderer& r, const std::uint32_t* indices, std::uint32_t first,
               std::uint32_t count) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    TDraskPolygonRasterizer* raster = RasterizerFor(r, first, count);
    if (raster != nullptr) raster->DrawPolygon(indices + first, count, white);
}

// The state of untextured faces: lit in white with a half-white highlight.
void SetUntexturedState(TDrask3DRenderer& r) {
    r.SetRasterMode(0);
    r.SetVertexShading(1);
    r.diffuseColor = kWhite;
    r.UpdateBaseColor();
    r.defaultColor = kWhite;
    r.specularColor = TFloatVector3D{0.5f, 0.5f, 0.5f};
    r.specularSharpness = 0.99f;
    r.specularStrength = 0.8f;
}

// The state of textured faces: the texels themselves.
void SetTexturedState(TDrask3DRenderer& r) {
    r.SetRasterMode(4);
    r.SetVertexShading(0);
    r.diffuseColor = kBlack;
    r.UpdateBaseColor();
    r.specularColor = kBlack;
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

TDrask3DDrawHandler::~TDrask3DDrawHandler() {
    if (keeping_) FaceBuffers().Forget();
}

void TDrask3DDrawHandler::BeginObject(TPrimitive*) {
    if (renderer_ == nullptr) return;
    // An object begun inside another: the outer one's faces come first.
    DrawKeptFaces();
    keeping_ = true;
}

void TDrask3DDrawHandler::EndObject(TPrimitive*) {
    if (!keeping_) return;
    keeping_ = false;
    DrawKeptFaces();
}

void TDrask3DDrawHandler::DrawPolygon(std::uint32_t, TPolygon3D* polygon,
                                      TGrowArray<TVector2D>* texture,
                                      TTextureId textureId) {
    if (renderer_ == nullptr || polygon == nullptr) return;
    const std::uint32_t n = polygon->GetCount();
    if (n > kMaxDrawnFaceVertices) return;
    sFaceBuffers& b = FaceBuffers();
    const std::uint32_t first = b.VertexCount();
    try {
        b.Reserve(first + n);
        b.faces.push_back({first, 0, textureId});
    } catch (const std::bad_alloc&) {
        // Without room to keep it the face is dropped; the kept ones stay.
        if (!keeping_) DrawKeptFaces();
        return;
    }
    const std::uint32_t k = ThinFace(*polygon, texture, b.positions.data() + 3 * first,
                                     b.texCoords.data() + 2 * first);
    const TVector3D& normal = polygon->GetNormal();
    const float f[3] = {static_cast<float>(normal.x), static_cast<float>(normal.y),
                        static_cast<float>(normal.z)};
    float* to = b.normals.data() + 3 * static_cast<std::size_t>(first);
    for (std::uint32_t v = 0; v < k; ++v, to += 3)
        to[0] = f[0], to[1] = f[1], to[2] = f[2];
    b.faces.back().count = k;
    b.vertices = first + k;
    if (!keeping_) DrawKeptFaces();
}

void TDrask3DDrawHandler::DrawKeptFaces() {
    sFaceBuffers& b = FaceBuffers();
    if (b.faces.empty()) return;
    TDrask3DRenderer& r = *renderer_;
    const std::uint32_t n = b.VertexCount();
    bool textured = false;
    for (const sFaceBuffers::sFace& face : b.faces)
        textured = textured || FaceImage(face.textureId) != nullptr;
    // Every face's vertices transformed in one call; the texture
    // coordinates only where a face shows a texture.
    r.SetPositionArray(b.positions.data(), 3, n);
    r.SetNormalArray(b.normals.data(), 3, n);
    if (textured) r.SetTexCoordArray(b.texCoords.data(), 2, n);
    const bool ready = r.TransformVertices(viewMatrix_, screenScale_, screenOffset_) &&
                       (!textured || r.PrepareTexCoords());
    // The state each face needs, set where it differs from the face
    // before's: untextured, or textured with the texture bound.
    enum class eState { kNone, kUntextured, kTextured } state = eState::kNone;
    TTextureId bound = 0;
    auto unbind = [&] {
        if (bound == 0) return;
        // The descriptor points into the locked pixels: the renderer lets go
        // of it before the lock does.
        r.SetTexture(nullptr, 0, 0, 0);
        b.locks[0].reset();
        b.locks[1].reset();
        bound = 0;
    };
    for (std::size_t f = 0; f < b.faces.size(); ++f) {
        if (!ready) break;
        const sFaceBuffers::sFace& face = b.faces[f];
        const TPixels* image = FaceImage(face.textureId);
        if (image == nullptr) {
            unbind();
            if (state != eState::kUntextured) {
                SetUntexturedState(r);
                state = eState::kUntextured;
                try {
                    LightUntexturedRun(r, b, f);
                } catch (const std::bad_alloc&) {
                    // Each face's corners are then lit as it is drawn.
                }
            }
            if (face.verdict == sFaceBuffers::eVerdict::kNothing) continue;
            if (face.verdict == sFaceBuffers::eVerdict::kDirect) {
                const float white[3] = {1.0f, 1.0f, 1.0f};
                static_cast<TDraskDirectRasterizer*>(r.directRasterizer)
                    ->DrawPolygonOnViewport(b.indices.data() + face.first, face.count,
                                            white);
                continue;
            }
            Rasterize(r, b.indices.data(), face.first, face.count);
            continue;
        }
        if (state != eState::kTextured) {
            unbind();
            SetTexturedState(r);
            state = eState::kTextured;
        }
        if (bound != face.textureId) {
            const int next = 1 - b.current;
            b.locks[next].emplace(image, true);
            if (b.locks[next]->Words() == nullptr) {
                b.locks[next].reset();
                unbind();
                continue;
            }
            b.current = next;
            TPixelBufferInfo& info = b.textures[next];
            const std::uint32_t w = static_cast<std::uint32_t>(image->GetWidth());
            info.Setup(reinterpret_cast<std::uint8_t*>(b.locks[next]->Words()), 4 * w, w,
                       image->GetHeight(), 32, 32, 4, 1, 0);
            r.SetTexture(&info, 0, 0, 0);
            b.locks[1 - next].reset();
            bound = face.textureId;
        }
        Rasterize(r, b.indices.data(), face.first, face.count);
    }
    unbind();
    b.Forget();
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
    const std::uint32_t uvCount = texture != nullptr ? texture->GetCount() : 0;
    // A triangle whose corners all lie well off the opposite sides keeps
    // them all: twice its area over each side's length is that corner's
    // distance, compared by squares as NearTheLine does.
    bool wide = false;
    if (n == 3) {
        const TVector3D e0 = polygon[2] - polygon[1], e1 = polygon[0] - polygon[2],
                        e2 = polygon[1] - polygon[0];
        const TVector3D c = e2.Cross(e1);
        const double c2 = c.x * c.x + c.y * c.y + c.z * c.z;
        const double limit = 4.0 * kThinningDistance * kThinningDistance;
        auto square = [](const TVector3D& e) {
            return e.x * e.x + e.y * e.y + e.z * e.z;
        };
        wide =
            c2 > limit * square(e0) && c2 > limit * square(e1) && c2 > limit * square(e2);
        if (wide && uvCount >= 3) {
            const TVector3D* p = polygon.Data();
            const TVector2D* uv = texture->Data();
            for (std::uint32_t i = 0; i < 3; ++i) {
                positions[3 * i] = static_cast<float>(p[i].x);
                positions[3 * i + 1] = static_cast<float>(p[i].y);
                positions[3 * i + 2] = static_cast<float>(p[i].z);
                texCoords[2 * i] = static_cast<float>(uv[i].x);
                texCoords[2 * i + 1] = static_cast<float>(uv[i].y);
            }
            return 3;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // The test uses the face's own neighbours, not the kept ones.
        const TVector3D& prev = polygon[i == 0 ? n - 1 : i - 1];
        const TVector3D& next = polygon[i + 1 == n ? 0 : i + 1];
        const TVector3D& p = polygon[i];
        if (!wide && NearTheLine(prev, next, p)) continue;
        positions[3 * kept] = static_cast<float>(p.x);
        positions[3 * kept + 1] = static_cast<float>(p.y);
        positions[3 * kept + 2] = static_cast<float>(p.z);
        TVector2D uv(0, 0);
        if (i < uvCount) uv = (*texture)[i];
        texCoords[2 * kept] = static_cast<float>(uv.x);
        texCoords[2 * kept + 1] = static_cast<float>(uv.y);
        ++kept;
    }
    return kept;
}
