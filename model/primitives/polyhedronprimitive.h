// TPolyhedronPrimitive, the base of every primitive kind that is a fixed
// arrangement of vertices and faces. A kind gives its topology and its local
// vertices with their derivatives by the shape parameters; this class does
// the rest:
//
//   state object (alpha beta gamma X0 Y0 Z0 | shape ...)
//        |  inputs, rebindable
//        v
//   TPolyhedronFunctionBlock: world vertex v = local(v) * R(alpha, beta, gamma)
//        |                    + (X0, Y0, Z0), outputs 3v .. 3v + 2 (x, y, z)
//        v
//   per-face 3D and texture polygons (rebuilt once per change), drawn through
//   a TDrawHandler with the face's texture id of the handler's texture set.
//
// The vertex and face numbering of a kind is its contract: pins, textures and
// the creation commands address corners and faces by number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/visitor/facetextures.h"
#include "model/functionblock.h"
#include "model/polygon2d.h"
#include "model/polygon3d.h"
#include "model/primitives/polyhedrontopology.h"
#include "model/primitives/primitive.h"
#include "model/stateobject.h"

class TPolyhedronPrimitive;
class TWorldPolyhedron;

// The block of a polyhedron: inputs are the primitive's parameters (input i
// bound to state variable i at construction), outputs the world coordinates
// of its vertices, named "p<v>x", "p<v>y", "p<v>z".
class TPolyhedronFunctionBlock : public TFunctionBlock {
  public:
    TPolyhedronFunctionBlock(TStateObject* state, const TRefString& name,
                             std::uint32_t vertexCount, std::uint32_t inputCount,
                             TPolyhedronPrimitive* primitive);

    // The same name, counts and primitive; no input bound.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;
    // Each vertex depends on the pose and the shape parameters its kind
    // names for it (TPolyhedronPrimitive::GetVertexShapeInputs).
    bool HasSparseDerivatives() const override { return true; }
    void EvaluateSparse(TDenseVector& values, TSparseDerivatives& derivatives) override;

    std::uint32_t GetVertexCount() const { return vertexCount_; }
    TPolyhedronPrimitive* GetPrimitive() const { return primitive_; }

  protected:
    // "p<v>x", "p<v>y" or "p<v>z" for vertex v = |i| / 3.
    std::optional<TRefString> DefaultOutputName(std::uint32_t i) const override;

  private:
    struct sUnbound {};
    TPolyhedronFunctionBlock(sUnbound, const TRefString& name, std::uint32_t vertexCount,
                             std::uint32_t inputCount, TPolyhedronPrimitive* primitive);

    std::uint32_t vertexCount_;
    std::uint32_t inputCount_;
    TPolyhedronPrimitive* primitive_;  // not owned
    // EvaluateSparse's working lists, kept so that a recompute does not
    // allocate: the shape inputs of one vertex and their derivatives.
    std::vector<std::uint32_t> shapes_;
    std::vector<TVector3D> shapeDerivatives_;
};

class TPolyhedronPrimitive : public TPrimitive {
  public:
    // A primitive named |name| with 6 + |shapeCount| variables (the pose at
    // 0.0, the shape parameters unnamed at 0.0), |faceCount| empty face
    // polygons, no textures, and a block over |vertexCount| vertices. The
    // kind's constructor then names its shape parameters, builds its
    // topology and sets its type id.
    TPolyhedronPrimitive(std::uint32_t faceCount, std::uint32_t vertexCount,
                         std::uint32_t shapeCount, const TRefString& name);
    // Textures still held are not handed back to their handlers.
    ~TPolyhedronPrimitive() override;

    // Of TPort: the block's outputs.
    double GetValue(std::uint32_t i) override;
    const TSparseVector& GetGradient(std::uint32_t i) override;
    // 3 x the topology's vertex count.
    std::uint32_t GetCount() const override;
    const TRefString& GetOutputName(std::uint32_t i) const override;

    // Of TPrimitive.
    // The box of the world vertices (empty, +1e30 .. -1e30, without any).
    TBox3D GetBoundingBox() override;
    // BeginObject, DrawPolygon per face in order with the face's texture id,
    // EndObject; a handler that kept the faces as they are now draws them
    // from what it kept instead (TDrawHandler::RedrawKeptFaces).
    void Draw(TDrawHandler& handler) override;
    void SetFaceAttachment(TDrawHandler& owner, std::uint32_t face,
                           TPixels* image) override;
    TTextureId GetFaceAttachment(TDrawHandler& owner, std::uint32_t face) override;
    // The face's texture from the photographs (model/primitives/
    // faceextraction.h): ranks them, sizes the texture and cuts one raw
    // piece file per photograph into the current folder. Null without a
    // photograph that sees the face, in an unknown blend mode, on
    // cancellation or when memory runs out (which cancels |progress|); no
    // piece file is left behind then.
    std::unique_ptr<TPieceSet> ExtractFaceTexture(
        std::uint8_t id, std::uint32_t face, const std::vector<TPixels*>& photographs,
        const std::vector<const TPolygon2D*>& outlines,
        const std::vector<TWorldCamera*>& cameras, TProgressBar& progress) override;
    // Merges the pieces in rank order (composite or pyramid blend) into a
    // new texture, deleting every piece file of the set; null when no
    // image results.
    std::unique_ptr<TPixels> BlendFaceTexture(std::unique_ptr<TPieceSet> pieces,
                                              TProgressBar& progress) override;
    TVector3D GetWorldVertex(std::uint32_t i) override;
    std::uint32_t GetFaceId(std::uint32_t face) override { return face; }
    std::uint32_t GetFaceCount() override;
    // Freezes for a solve in which the user drags a pin: a primitive the drag
    // does not concern holds still; one with at most one pin may only slide
    // (or, when its horizontal position is tied elsewhere, change all but its
    // turn about z); one with two pins or more is free. Only freezes made
    // here are released; the user's stay.
    void SetParametersFrozen(std::uint32_t pinCount, std::uint32_t dragPinCount,
                             bool dragged) override;
    // The faces that face |camera|'s eye, clipped to the part in front of
    // it, in pixels with their depth planes.
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& camera) override;
    TStateObject* GetStateObject() override { return &state_; }
    std::uint32_t GetVertexCount() override { return GetCount() / 3; }
    TFunctionBlock* GetFunctionBlock() override { return block_.get(); }

    // The primitive record; reading names the block and the state object
    // after the primitive (the name may come from the record).
    bool Read(TStream& stream) override;

    // What each kind gives.
    // Vertex |i| in the local frame from the parameters as the block sees
    // them (GetParameterValue).
    virtual TVector3D GetLocalVertex(std::uint32_t i) = 0;
    // The derivative of local vertex |i| by block input |k| (k >= 6).
    virtual TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) = 0;
    // The shape parameters local vertex |i| may depend on: |count| of them
    // from |first| on, and |shared| as well unless it is kNoSharedShape;
    // its derivatives by all others are 0. Kinds with a parameter or more
    // per vertex say which; the base names every shape parameter.
    static constexpr std::uint32_t kNoSharedShape = 0xFFFFFFFFu;
    struct sVertexShapeInputs {
        std::uint32_t first;
        std::uint32_t count;
        std::uint32_t shared;
    };
    virtual sVertexShapeInputs GetVertexShapeInputs(std::uint32_t i);
    virtual const TPolyhedronTopology* GetTopology() = 0;

    // Texture ids by the face's own number. Setting removes the id held
    // before from |owner|, has |owner| issue one for |image| (none for null)
    // and marks the primitive changed. Getting answers the own id, or, when
    // there is none and face texture sharing is on, that of the face the
    // topology names.
    virtual void SetFaceAttachmentRaw(TDrawHandler& owner, std::uint32_t face,
                                      TPixels* image);
    virtual TTextureId GetFaceAttachmentRaw(TDrawHandler& owner, std::uint32_t face);
    // GetFaceAttachmentRaw of faces 0 .. |count| - 1 into |ids|, as Draw
    // reports them.
    void GetFaceAttachmentIds(TDrawHandler& owner, TTextureId* ids, std::uint32_t count);
    // The face's polygons, brought up to date first: the 3D one in world
    // coordinates with its normal (pointing to the side the face shows), the
    // texture one with the corners' (u, v).
    virtual TPolygon3D& GetFacePolygon3D(std::uint32_t face);
    virtual TPolygon2D& GetFacePolygon2D(std::uint32_t face);
    virtual TPolygon3D& GetMappedFacePolygon3D(std::uint32_t face);
    virtual TPolygon2D& GetMappedFacePolygon2D(std::uint32_t face);
    // The face whose polygons and textures stand for |face|; the identity.
    virtual std::uint32_t MapFaceIndex(std::uint32_t face) { return face; }
    virtual void RebuildFacePolygons3D();
    virtual void RebuildFacePolygons2D();
    // Rebuilds both face polygon sets when anything changed since the last
    // rebuild.
    virtual void UpdateGeometry();

    // How many times the face polygons were rebuilt (diagnostics and tests).
    std::uint64_t GetRebuildCount() const { return rebuildCount_; }

  protected:
    // CreateWorldObject's work; |cullBackFaces| false keeps the faces that
    // are turned away from the eye.
    std::unique_ptr<TWorldPolyhedron> BuildWorldObject(TWorldCamera& camera,
                                                       bool cullBackFaces);
    // Names shape parameter |k| (state variable 6 + k).
    void SetShapeName(std::uint32_t k, const TRefString& name);

  private:
    // Sets kAutoFrozen and kFrozen on a variable that is not frozen.
    void Hold(std::uint32_t i);
    // Clears both on a variable that kAutoFrozen marks.
    void Release(std::uint32_t i);

    std::vector<TPolygon3D> polygons3D_;
    std::vector<TPolygon2D> polygons2D_;
    TFaceTextures attachments_;
    TStateObject state_;
    std::unique_ptr<TPolyhedronFunctionBlock> block_;
    std::uint64_t rebuildCount_ = 0;
    // What a handler kept of the faces, and the revision of the face
    // polygons it is kept at: moved by every rebuild of either set.
    TKeptFacesSlot keptFaces_;
    std::uint64_t facesRevision_ = 0;
    // The faces' texture ids for one drawing.
    std::vector<TTextureId> faceTextureIds_;
};
