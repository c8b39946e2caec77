// TDrawHandler, the visitor through which every consumer of the scene's
// faces (rendering, picking, texture checks and rescaling, the 3D file
// writers) receives them. A primitive reports itself as
//
//   BeginObject(primitive)
//     DrawPolygon(face id, 3D polygon, texture polygon, texture id)   per face
//     (or DrawConcavePolygon for faces that may be concave)
//   EndObject(primitive)
//
// The polygons belong to the primitive and are valid only during the call; a
// handler that needs them later copies them. Texture ids are issued by the
// handler's AddTexture and mean something only to the store that issued
// them; 0 means "no texture". TextureSetIndex names the per-face texture
// table (0 display, 1 export) a primitive reads and writes for the handler.
// Handlers report failure by results only: nothing is thrown out of them.
//
// A primitive that keeps a TKeptFacesSlot may offer it after BeginObject
// (RedrawKeptFaces): a handler that kept the faces there at the same
// revision draws them from what it kept and the primitive reports none.
#pragma once

#include <cstdint>
#include <memory>

#include "model/growarray.h"
#include "model/polygon3d.h"
#include "model/vector2d.h"

class TPixels;
class TPrimitive;

// A texture as a handler's store knows it; 0 is none.
using TTextureId = std::uint32_t;

// The texture set a handler works with: which per-face table it reads.
inline constexpr std::uint32_t kDisplayTextureSet = 0;
inline constexpr std::uint32_t kExportTextureSet = 1;
inline constexpr std::uint32_t kTextureSetCount = 2;

// Floats per packed vertex in DrawVertexArray: x, y, z, u, v.
inline constexpr std::uint32_t kPackedVertexFloats = 5;

// What a handler kept of one primitive's faces from one drawing to the
// next, in the handler's own form (a subclass of its own).
class TKeptFaces {
  public:
    TKeptFaces() = default;
    TKeptFaces(const TKeptFaces&) = delete;
    TKeptFaces& operator=(const TKeptFaces&) = delete;
    virtual ~TKeptFaces() = default;
};

// The place a primitive holds what a handler kept of its faces; it goes
// with the primitive. Empty until a handler keeps something there.
struct TKeptFacesSlot {
    std::unique_ptr<TKeptFaces> kept;
};

class TDrawHandler {
  public:
    TDrawHandler() = default;
    TDrawHandler(const TDrawHandler&) = delete;
    TDrawHandler& operator=(const TDrawHandler&) = delete;
    virtual ~TDrawHandler() = default;

    // Registers |image| (not owned, may be kept by the store) and answers its
    // id. The base keeps nothing and answers 0.
    virtual TTextureId AddTexture(TPixels* image);
    // Releases |id|. The base does nothing.
    virtual void RemoveTexture(TTextureId id);
    // A new image with the texture of |id|, or null. The base answers null.
    virtual std::unique_ptr<TPixels> CopyTexture(TTextureId id);

    // One convex face. The base packs it (x, y, z, u, v floats per vertex,
    // texture coordinates past the end of |texture| as (0, 0)) and calls
    // DrawVertexArray. |polygon| null: nothing is drawn.
    virtual void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                             TGrowArray<TVector2D>* texture, TTextureId textureId);
    // A packed face: |count| vertices of kPackedVertexFloats floats each in
    // |vertices|, the face normal as three floats. The base does nothing.
    virtual void DrawVertexArray(std::uint32_t count, const float* vertices,
                                 const float normal[3], TTextureId textureId);
    // A face that may be concave. The base recomputes the polygon's normal
    // (overwriting the caller's), cuts the face in its own plane into convex
    // pieces, each with its own texture polygon, and hands every piece to
    // DrawPolygon. A face that cannot be cut (a self-intersecting outline)
    // reaches DrawPolygon whole, once.
    virtual void DrawConcavePolygon(std::uint32_t faceId, TPolygon3D* polygon,
                                    TGrowArray<TVector2D>* texture, TTextureId textureId);

    // Around the faces of |primitive|. The base does nothing.
    virtual void BeginObject(TPrimitive* primitive);
    virtual void EndObject(TPrimitive* primitive);

    // Offered after BeginObject by a primitive about to report |faceCount|
    // faces, each once through DrawPolygon: |revision| is the revision of
    // the faces (the primitive moves it whenever any of their corners or
    // texture coordinates may have changed), |textureIds| the face's texture
    // ids now, one per face in reporting order. A handler that kept the
    // faces in |slot| at |revision| draws them from there with these ids and
    // answers true; the primitive then reports none. Otherwise false: the
    // primitive reports its faces, and the handler may keep them in |slot|
    // at EndObject. The base answers false and keeps nothing.
    virtual bool RedrawKeptFaces(TKeptFacesSlot& slot, std::uint64_t revision,
                                 const TTextureId* textureIds, std::uint32_t faceCount);

    // kDisplayTextureSet or kExportTextureSet.
    virtual std::uint32_t TextureSetIndex() const = 0;
};
