// TDrask3DDrawHandler: the draw handler of the 3D views. It turns every
// face it is given into calls of the software renderer (untextured faces
// lit in white, textured faces showing their texels), and owns the
// program-wide table of display textures (every display texture a primitive
// stores passes through AddTexture, which brings it to power-of-two sides of
// at most 1024). SetUpRenderLights places the four point lights of a scene.
#pragma once

#include <cstdint>
#include <memory>

#include "drawing/visitor/drawhandler.h"
#include "model/box3d.h"
#include "model/growarray.h"
#include "model/matrix3d.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

class TDrask3DRenderer;
class TPixels;

// The most vertices a face may have to be drawn.
inline constexpr std::uint32_t kMaxDrawnFaceVertices = 1024;
// The longest texture side the display table keeps.
inline constexpr long kMaxDisplayTextureSide = 1024;

class TDrask3DDrawHandler : public TDrawHandler {
  public:
    // A handler that serves as a texture store only.
    TDrask3DDrawHandler() = default;
    // A handler drawing through |renderer| (not owned) with the
    // world-to-camera |viewMatrix| and the screen |scale| and |offset| of
    // TDrask3DRenderer::TransformVertices.
    TDrask3DDrawHandler(TDrask3DRenderer* renderer, const TMatrix3D& viewMatrix,
                        const TVector3D& scale, const TVector3D& offset);
    // Faces kept for an object that never ended are dropped, not left for
    // the next handler.
    ~TDrask3DDrawHandler() override;

    // Stores a power-of-two copy of |image| (not kept): unchanged when its
    // sides already are powers of two up to 1024, else each side brought down
    // to the largest power of two not above it nor above 1024, and answers its
    // id (the lowest free one, from 1). 0 when the image is null or the copy
    // cannot be had; a face with texture 0 is drawn untextured.
    TTextureId AddTexture(TPixels* image) override;
    // Deletes the texture |id| and frees its id; an id that holds nothing is
    // ignored.
    void RemoveTexture(TTextureId id) override;
    // A new copy of texture |id|, owned by the caller; null when |id| holds
    // nothing.
    std::unique_ptr<TPixels> CopyTexture(TTextureId id) override;
    // The stored texture |id| (owned by the table), or null.
    static const TPixels* Texture(TTextureId id);

    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    // Thins the face and hands it to the renderer: texture 0 (or one the
    // table does not hold) lit in white with a half-white highlight, else
    // the texture's texels. Faces of more than kMaxDrawnFaceVertices
    // vertices are skipped; nothing is drawn by a store-only handler.
    // Between BeginObject and EndObject the faces are kept and drawn at
    // EndObject, in the order given, all transformed in one call, with the
    // renderer's state changed only where a face needs other state than the
    // one before; the pixels are those of drawing each face at once.
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override;
    void BeginObject(TPrimitive* primitive) override;
    void EndObject(TPrimitive* primitive) override;
    // Draws the faces kept in |slot| when they were kept complete at
    // |revision| for |faceCount| reported faces, with |textureIds|: the
    // pixels are those of the primitive reporting them. Otherwise the faces
    // the primitive reports next are thinned into |slot| and kept there at
    // |revision| once the object ends with every face reported (one the
    // handler has no room for keeps nothing); this handler's faces in a
    // slot another handler filled replace them. Faces drawn from a slot do
    // not pass through DrawPolygon: a subclass that draws otherwise there
    // answers false here.
    bool RedrawKeptFaces(TKeptFacesSlot& slot, std::uint64_t revision,
                         const TTextureId* textureIds, std::uint32_t faceCount) override;

    // Writes the vertices of |polygon| that do not lie within 1e-5 of the
    // line through their two neighbours in the face to |positions| (x, y, z)
    // and their texture coordinates (from |texture|, (0, 0) past its end or
    // without it) to |texCoords| (u, v), and answers how many were kept. Both
    // buffers hold kMaxDrawnFaceVertices entries; a larger face keeps nothing.
    static std::uint32_t ThinFace(const TPolygon3D& polygon,
                                  const TGrowArray<TVector2D>* texture, float* positions,
                                  float* texCoords);

  private:
    // Draws the kept faces and forgets them.
    void DrawKeptFaces();
    // The faces being thinned into a slot are not kept there.
    void StopKeeping();

    TDrask3DRenderer* renderer_ = nullptr;
    // Between BeginObject and EndObject: faces are kept (in the program's
    // one set of face buffers), not drawn at once.
    bool keeping_ = false;
    // While a primitive reports faces into its slot: what is kept there
    // (this handler's kind), the faces announced, and whether one was
    // dropped.
    TKeptFaces* kept_ = nullptr;
    std::uint32_t keptExpected_ = 0;
    bool keptFailed_ = false;
    // The view matrix in the renderer's order: element 4c + r is row r,
    // column c.
    float viewMatrix_[16] = {};
    float screenOffset_[3] = {};
    float screenScale_[3] = {};
};

// Replaces |renderer|'s lights by four inverse-square point lights at the
// corners of a square around |box|'s centre, above it, in reddish, bluish,
// yellowish and cyan light, and sets an ambient light of 0.2. |eye| places
// no light. When the light list cannot grow, the lights added so far stay.
void SetUpRenderLights(TDrask3DRenderer& renderer, TBox3D box, TVector3D eye);
