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

// What the lighting of an untextured run found of a face: nothing yet (it
// is drawn as any face is), nothing to draw (back-facing, not finite or
// wholly off the viewport, as the direct raster object would find it: its
// corners are the face's alone, so their deferred shading shows nowhere),
// or lit and drawn by the direct raster object without its tests again.
enum class eVerdict : std::uint8_t { kAsAny, kNothing, kDirect };

// A face to draw: its first vertex in its vertex arrays, how many vertices
// it kept, its texture and its verdict.
struct sFace {
    std::uint32_t first, count;
    TTextureId textureId;
    eVerdict verdict = eVerdict::kAsAny;
};

// Thinned faces' vertices: x, y, z; the face's normal; u, v. The arrays
// only grow: |vertices| of them are in use.
struct sVertexArrays {
    std::vector<float> positions, normals, texCoords;
    std::uint32_t vertices = 0;

    // Room for |n| vertices in all; may throw std::bad_alloc.
    void Reserve(std::uint32_t n) {
        const std::size_t want = n;
        if (positions.size() >= 3 * want && normals.size() >= 3 * want &&
            texCoords.size() >= 2 * want)
            return;
        const std::size_t room = std::max<std::size_t>(n, 2 * positions.size() / 3);
        positions.resize(3 * room);
        normals.resize(3 * room);
        texCoords.resize(2 * room);
    }
};

// The faces DrawPolygon keeps until they are drawn, one set for the
// program: drawing runs on one thread, one handler at a time. Their
// capacity stays from one rendering to the next.
struct sFaceBuffers {
    std::vector<sFace> faces;
    sVertexArrays arrays;
    // 0, 1, 2, ... as far as the vertices of any faces drawn go.
    std::vector<std::uint32_t> indices;
    // The corners of a run of untextured faces that are lit together.
    std::vector<std::uint32_t> lit;
    // Two texture descriptors used in turn, so that every texture change
    // hands the renderer a descriptor other than the one it holds, each
    // with the lock on the pixels it points into.
    TPixelBufferInfo textures[2];
    std::optional<TPixelsLock> locks[2];
    int current = 0;

    // Indices for |n| vertices; may throw std::bad_alloc.
    void ReserveIndices(std::uint32_t n) {
        if (indices.size() >= n) return;
        const std::size_t had = indices.size();
        const std::size_t room = std::max<std::size_t>(n, 2 * had);
        indices.resize(room);
        for (std::size_t k = had; k < room; ++k)
            indices[k] = static_cast<std::uint32_t>(k);
    }
    void Forget() {
        faces.clear();
        arrays.vertices = 0;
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
// the first textured one or |end|, whose vertices are numbered from |base|
// in the transform, that the direct raster object will light when it
// draws them: front-facing, finite and not wholly off the viewport. The
// lighting gives each corner what the face's own colour routine would (a
// corner is no other face's), the routine then finds them lit; a whole
// run lights its corners several at a time with no call per face.
void LightUntexturedRun(TDrask3DRenderer& r, sFaceBuffers& b, std::vector<sFace>& faces,
                        std::size_t from, std::size_t end, std::uint32_t base) {
    std::uint32_t m = 0;
    const TDraskPolygonRasterizer* direct = r.directRasterizer;
    if (direct == nullptr || r.vertexColorRoutine == nullptr) return;
    // Verdicts only where the raster object is of the direct kind, whose
    // polygon tests are the ones below.
    const bool judged = dynamic_cast<const TDraskDirectRasterizer*>(direct) != nullptr;
    for (std::size_t f = from; f < end; ++f) {
        sFace& face = faces[f];
        if (FaceImage(face.textureId) != nullptr) break;
        const std::uint32_t first = face.first - base;
        const std::uint32_t* corners = b.indices.data() + first;
        face.verdict = eVerdict::kAsAny;
        if (face.count < 3 || RasterizerFor(r, first, face.count) != direct) continue;
        if (direct->TestCorners(corners, face.count) !=
            TDraskPolygonRasterizer::eCornerTest::kDraw) {
            if (judged) face.verdict = eVerdict::kNothing;
            continue;
        }
        if (b.lit.size() < m + face.count) b.lit.resize(2 * (m + face.count));
        for (std::uint32_t k = 0; k < face.count; ++k) b.lit[m + k] = first + k;
        m += face.count;
        if (judged) face.verdict = eVerdict::kDirect;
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

// What the handler keeps of one primitive's faces in its slot: the
// thinned vertices and the faces drawn from them, each with its number
// among the faces the primitive reported (faces of more vertices than are
// drawn have none); complete once the primitive reported all it announced.
struct sKeptFaces final : TKeptFaces {
    sVertexArrays arrays;
    std::vector<sFace> faces;
    std::vector<std::uint32_t> reported;
    std::uint32_t reportedCount = 0;
    std::uint64_t revision = 0;
    bool complete = false;

    void Restart(std::uint64_t newRevision) {
        arrays.vertices = 0;
        faces.clear();
        reported.clear();
        reportedCount = 0;
        revision = newRevision;
        complete = false;
    }
};

// The most vertices transformed and drawn together: a larger object is
// drawn in runs of whole faces of at most this many vertices, each as an
// object of its own would be, so that the vertices of a run are still in
// the cache from its transform when they are lit and rasterized.
constexpr std::uint32_t kVerticesPerRun = 2048;

// Draws faces |from| .. |end| - 1 of |faces|, whose vertices follow one
// another in |arrays|, through |r| with the view transform given, all their
// vertices transformed in one call.
void DrawFaceRun(TDrask3DRenderer& r, const float* viewMatrix, const float* screenScale,
                 const float* screenOffset, const sVertexArrays& arrays,
                 std::vector<sFace>& faces, std::size_t from, std::size_t end) {
    sFaceBuffers& b = FaceBuffers();
    const std::uint32_t base = faces[from].first;
    const std::uint32_t n = faces[end - 1].first + faces[end - 1].count - base;
    bool textured = false;
    for (std::size_t f = from; f < end; ++f)
        textured = textured || FaceImage(faces[f].textureId) != nullptr;
    // The texture coordinates only where a face shows a texture.
    r.SetPositionArray(arrays.positions.data() + 3 * static_cast<std::size_t>(base), 3,
                       n);
    r.SetNormalArray(arrays.normals.data() + 3 * static_cast<std::size_t>(base), 3, n);
    if (textured)
        r.SetTexCoordArray(arrays.texCoords.data() + 2 * static_cast<std::size_t>(base),
                           2, n);
    const bool ready = r.TransformVertices(viewMatrix, screenScale, screenOffset) &&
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
    for (std::size_t f = from; f < end; ++f) {
        if (!ready) break;
        const sFace& face = faces[f];
        const std::uint32_t first = face.first - base;
        const TPixels* image = FaceImage(face.textureId);
        if (image == nullptr) {
            unbind();
            if (state != eState::kUntextured) {
                SetUntexturedState(r);
                state = eState::kUntextured;
                try {
                    LightUntexturedRun(r, b, faces, f, end, base);
                } catch (const std::bad_alloc&) {
                    // Each face's corners are then lit as it is drawn.
                }
            }
            if (face.verdict == eVerdict::kNothing) continue;
            if (face.verdict == eVerdict::kDirect) {
                const float white[3] = {1.0f, 1.0f, 1.0f};
                static_cast<TDraskDirectRasterizer*>(r.directRasterizer)
                    ->DrawPolygonOnViewport(b.indices.data() + first, face.count, white);
                continue;
            }
            Rasterize(r, b.indices.data(), first, face.count);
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
        Rasterize(r, b.indices.data(), first, face.count);
    }
    unbind();
}

// Draws |faces| of |arrays| through |r| with the view transform given, in
// runs of kVerticesPerRun vertices at most (a face of more in a run of its
// own).
void DrawFaces(TDrask3DRenderer& r, const float* viewMatrix, const float* screenScale,
               const float* screenOffset, const sVertexArrays& arrays,
               std::vector<sFace>& faces) {
    for (std::size_t from = 0; from < faces.size();) {
        std::size_t end = from + 1;
        const std::uint32_t limit = faces[from].first + kVerticesPerRun;
        while (end < faces.size() && faces[end].first + faces[end].count <= limit) ++end;
        DrawFaceRun(r, viewMatrix, screenScale, screenOffset, arrays, faces, from, end);
        from = end;
    }
    // The arrays may go with their primitive: the renderer keeps none.
    r.SetPositionArray(nullptr, 3, 0);
    r.SetNormalArray(nullptr, 3, 0);
    r.SetTexCoordArray(nullptr, 2, 0);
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
    StopKeeping();
}

void TDrask3DDrawHandler::StopKeeping() {
    if (kept_ == nullptr) return;
    static_cast<sKeptFaces*>(kept_)->complete = false;
    kept_ = nullptr;
}

void TDrask3DDrawHandler::BeginObject(TPrimitive*) {
    if (renderer_ == nullptr) return;
    // An object begun inside another: the outer one's faces come first.
    if (kept_ != nullptr) {
        sKeptFaces& kept = *static_cast<sKeptFaces*>(kept_);
        DrawFaces(*renderer_, viewMatrix_, screenScale_, screenOffset_, kept.arrays,
                  kept.faces);
        StopKeeping();
    }
    DrawKeptFaces();
    keeping_ = true;
}

void TDrask3DDrawHandler::EndObject(TPrimitive*) {
    if (!keeping_) return;
    keeping_ = false;
    if (kept_ != nullptr) {
        sKeptFaces& kept = *static_cast<sKeptFaces*>(kept_);
        kept_ = nullptr;
        kept.complete = !keptFailed_ && kept.reportedCount == keptExpected_;
        DrawFaces(*renderer_, viewMatrix_, screenScale_, screenOffset_, kept.arrays,
                  kept.faces);
        return;
    }
    DrawKeptFaces();
}

bool TDrask3DDrawHandler::RedrawKeptFaces(TKeptFacesSlot& slot, std::uint64_t revision,
                                          const TTextureId* textureIds,
                                          std::uint32_t faceCount) {
    // Only at the start of an object, before any face of it.
    sFaceBuffers& b = FaceBuffers();
    if (renderer_ == nullptr || !keeping_ || kept_ != nullptr || !b.faces.empty())
        return false;
    sKeptFaces* kept = dynamic_cast<sKeptFaces*>(slot.kept.get());
    if (kept != nullptr && kept->complete && kept->revision == revision &&
        kept->reportedCount == faceCount && b.indices.size() >= kept->arrays.vertices) {
        for (std::size_t f = 0; f < kept->faces.size(); ++f) {
            kept->faces[f].textureId = textureIds[kept->reported[f]];
            kept->faces[f].verdict = eVerdict::kAsAny;
        }
        DrawFaces(*renderer_, viewMatrix_, screenScale_, screenOffset_, kept->arrays,
                  kept->faces);
        return true;
    }
    // The faces reported now are thinned into the slot.
    if (kept == nullptr) {
        try {
            slot.kept = std::make_unique<sKeptFaces>();
        } catch (const std::bad_alloc&) {
            return false;
        }
        kept = static_cast<sKeptFaces*>(slot.kept.get());
    }
    kept->Restart(revision);
    kept_ = kept;
    keptExpected_ = faceCount;
    keptFailed_ = false;
    return false;
}

void TDrask3DDrawHandler::DrawPolygon(std::uint32_t, TPolygon3D* polygon,
                                      TGrowArray<TVector2D>* texture,
                                      TTextureId textureId) {
    if (renderer_ == nullptr || polygon == nullptr) return;
    const std::uint32_t n = polygon->GetCount();
    sKeptFaces* kept = static_cast<sKeptFaces*>(kept_);
    const std::uint32_t number = kept != nullptr ? kept->reportedCount++ : 0;
    if (n > kMaxDrawnFaceVertices) return;
    sFaceBuffers& b = FaceBuffers();
    sVertexArrays& a = kept != nullptr ? kept->arrays : b.arrays;
    std::vector<sFace>& faces = kept != nullptr ? kept->faces : b.faces;
    const std::uint32_t first = a.vertices;
    try {
        a.Reserve(first + n);
        b.ReserveIndices(first + n);
        if (kept != nullptr) kept->reported.reserve(kept->reported.size() + 1);
        faces.push_back({first, 0, textureId});
    } catch (const std::bad_alloc&) {
        // Without room to keep it the face is dropped; the kept ones stay,
        // and the primitive's faces are not kept for its next drawing.
        keptFailed_ = true;
        if (!keeping_) DrawKeptFaces();
        return;
    }
    if (kept != nullptr) kept->reported.push_back(number);
    const std::uint32_t k = ThinFace(*polygon, texture, a.positions.data() + 3 * first,
                                     a.texCoords.data() + 2 * first);
    const TVector3D& normal = polygon->GetNormal();
    const float f[3] = {static_cast<float>(normal.x), static_cast<float>(normal.y),
                        static_cast<float>(normal.z)};
    float* to = a.normals.data() + 3 * static_cast<std::size_t>(first);
    for (std::uint32_t v = 0; v < k; ++v, to += 3)
        to[0] = f[0], to[1] = f[1], to[2] = f[2];
    faces.back().count = k;
    a.vertices = first + k;
    if (!keeping_) DrawKeptFaces();
}

void TDrask3DDrawHandler::DrawKeptFaces() {
    sFaceBuffers& b = FaceBuffers();
    if (b.faces.empty()) return;
    DrawFaces(*renderer_, viewMatrix_, screenScale_, screenOffset_, b.arrays, b.faces);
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
