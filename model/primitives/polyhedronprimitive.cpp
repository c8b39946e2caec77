// The polyhedron base: pose and vertex block, cached face polygons, face
// textures, drawing, the per-photograph world object and the freezing rules
// of a solve.
#include "model/primitives/polyhedronprimitive.h"

#include <new>

#include "model/matrix3d.h"
#include "model/plane3d.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/modelsettings.h"
#include "model/primitives/worldobject.h"
#include "scene/camera/worldcamera.h"

namespace {

// Start value of a bounding box turned inside out, with its minimum at +1e30 and its maximum at
// -1e30. The first vertex added then sets both ends. A primitive without vertices returns the
// inverted box, so its minimum exceeds its maximum.
constexpr double kEmptyBoxLimit = 1e30;

// |p| as a row vector times the upper-left 3x3 block of |m|.
TVector3D RowTimes(const TVector3D& p, const TMatrix3D& m) {
    // The vector stands on the left, so each result component sums over a column of the matrix.
    // Any translation in the matrix is ignored, which lets the same helper turn points, angle
    // derivatives and shape derivatives.
    return TVector3D(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0],
                     p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                     p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]);
}

}  // namespace

// --- TPolyhedronFunctionBlock ---------------------------------------------

TPolyhedronFunctionBlock::TPolyhedronFunctionBlock(TStateObject* state,
                                                   const TRefString& name,
                                                   std::uint32_t vertexCount,
                                                   std::uint32_t inputCount,
                                                   TPolyhedronPrimitive* primitive)
    : TPolyhedronFunctionBlock(sUnbound{}, name, vertexCount, inputCount, primitive) {
    // Input i reads parameter i of the state, so column k of the derivatives belongs to state
    // parameter k. The evaluations below depend on this, with angles at 0 to 2, position at 3 to 5
    // and shape from 6.
    for (std::uint32_t i = 0; i < GetInputCount(); ++i) BindInput(i, i, state);
}

// Leaves the inputs unbound, for the public constructor to bind and for Clone. The primitive is
// kept as a plain pointer and asked for its local vertices at each evaluation, so it has to
// outlive the block.
TPolyhedronFunctionBlock::TPolyhedronFunctionBlock(sUnbound, const TRefString& name,
                                                   std::uint32_t vertexCount,
                                                   std::uint32_t inputCount,
                                                   TPolyhedronPrimitive* primitive)
    : TFunctionBlock(inputCount, 3 * vertexCount, name),
      vertexCount_(vertexCount),
      inputCount_(inputCount),
      primitive_(primitive) {}

std::optional<TRefString> TPolyhedronFunctionBlock::DefaultOutputName(
    std::uint32_t i) const {
    static const char kAxes[3] = {'x', 'y', 'z'};
    // Three outputs belong to each vertex: output 31 is 3 * 10 + 1 and gets the name p10y.
    return NumberedName('p', i / 3, kAxes[i % 3]);
}

// The copy has no bound inputs, so they have to be bound before it is evaluated. It also keeps
// asking the same primitive for local vertices: its pose comes from its own inputs, but its shape
// still comes from that primitive.
std::unique_ptr<TFunctionBlock> TPolyhedronFunctionBlock::Clone() const {
    return std::unique_ptr<TFunctionBlock>(new TPolyhedronFunctionBlock(
        sUnbound{}, GetName(), vertexCount_, inputCount_, primitive_));
}

// Computes the corners alone: each local vertex is turned by the rotation and then moved by the
// origin. Evaluate and EvaluateSparse repeat the same formula, so a change to it has to be made in
// all three.
void TPolyhedronFunctionBlock::EvaluateValues(TDenseVector& values) {
    TMatrix3D r;
    RotationMatrixFromAngles(r, TVector3D(InputValue(TPolyhedronPrimitive::kAlpha),
                                          InputValue(TPolyhedronPrimitive::kBeta),
                                          InputValue(TPolyhedronPrimitive::kGamma)));
    const TVector3D origin(InputValue(TPolyhedronPrimitive::kX0),
                           InputValue(TPolyhedronPrimitive::kY0),
                           InputValue(TPolyhedronPrimitive::kZ0));
    for (std::uint32_t v = 0; v < vertexCount_; ++v) {
        const TVector3D world = RowTimes(primitive_->GetLocalVertex(v), r) + origin;
        for (std::uint32_t a = 0; a < 3; ++a) values[3 * v + a] = world[a];
    }
}

void TPolyhedronFunctionBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    TMatrix3D r;
    TMatrix3D dAngle[3];
    RotationMatrixDerivatives(r, dAngle[0], dAngle[1], dAngle[2],
                              TVector3D(InputValue(TPolyhedronPrimitive::kAlpha),
                                        InputValue(TPolyhedronPrimitive::kBeta),
                                        InputValue(TPolyhedronPrimitive::kGamma)));
    const TVector3D origin(InputValue(TPolyhedronPrimitive::kX0),
                           InputValue(TPolyhedronPrimitive::kY0),
                           InputValue(TPolyhedronPrimitive::kZ0));
    for (std::uint32_t v = 0; v < vertexCount_; ++v) {
        const TVector3D local = primitive_->GetLocalVertex(v);
        const TVector3D world = RowTimes(local, r) + origin;
        TVector3D columns[TPrimitive::kPoseCount];
        // The origin doesn't depend on the angles, so the derivative by an angle is the local
        // vertex times the derivative of the rotation matrix.
        for (std::uint32_t k = 0; k < 3; ++k) columns[k] = RowTimes(local, dAngle[k]);
        for (std::uint32_t a = 0; a < 3; ++a) {
            const std::uint32_t row = 3 * v + a;
            values[row] = world[a];
            for (std::uint32_t k = 0; k < 3; ++k) jacobian[row][k] = columns[k][a];
            // Moving the origin along one axis moves only that world coordinate, by the same
            // amount. The zeros are written too, since this loop fills the whole dense block.
            for (std::uint32_t k = 0; k < 3; ++k)
                jacobian[row][3 + k] = k == a ? 1.0 : 0.0;
        }
        // Here k is the full parameter index, starting at 6 for the first shape parameter, and
        // GetLocalVertexDerivative expects it in that form. The derivative is a direction, so it
        // is rotated but not shifted by the origin.
        for (std::uint32_t k = TPrimitive::kPoseCount; k < inputCount_; ++k) {
            const TVector3D d = RowTimes(primitive_->GetLocalVertexDerivative(v, k), r);
            for (std::uint32_t a = 0; a < 3; ++a) jacobian[3 * v + a][k] = d[a];
        }
    }
}

void TPolyhedronFunctionBlock::EvaluateSparse(TDenseVector& values,
                                              TSparseDerivatives& derivatives) {
    TMatrix3D r;
    TMatrix3D dAngle[3];
    RotationMatrixDerivatives(r, dAngle[0], dAngle[1], dAngle[2],
                              TVector3D(InputValue(TPolyhedronPrimitive::kAlpha),
                                        InputValue(TPolyhedronPrimitive::kBeta),
                                        InputValue(TPolyhedronPrimitive::kGamma)));
    const TVector3D origin(InputValue(TPolyhedronPrimitive::kX0),
                           InputValue(TPolyhedronPrimitive::kY0),
                           InputValue(TPolyhedronPrimitive::kZ0));
    // The shape inputs of one vertex in ascending order, as the dense rows
    // hold them.
    std::vector<std::uint32_t>& shapes = shapes_;
    // Both buffers are members so that their memory is reused from one evaluation to the next.
    // They are emptied for every vertex, and for that reason one block can't run two sparse
    // evaluations at the same time.
    std::vector<TVector3D>& shapeDerivatives = shapeDerivatives_;
    for (std::uint32_t v = 0; v < vertexCount_; ++v) {
        const TVector3D local = primitive_->GetLocalVertex(v);
        const TVector3D world = RowTimes(local, r) + origin;
        TVector3D columns[3];
        for (std::uint32_t k = 0; k < 3; ++k) columns[k] = RowTimes(local, dAngle[k]);
        shapes.clear();
        shapeDerivatives.clear();
        const TPolyhedronPrimitive::sVertexShapeInputs in =
            primitive_->GetVertexShapeInputs(v);
        // Ignores pose indices, which get their own entries below, and indices past the inputs.
        // The rotated derivative is computed once per vertex and then serves all three of its
        // rows.
        auto take = [&](std::uint32_t k) {
            if (k < TPrimitive::kPoseCount || k >= inputCount_) return;
            shapes.push_back(k);
            shapeDerivatives.push_back(
                RowTimes(primitive_->GetLocalVertexDerivative(v, k), r));
        };
        // The shared input goes before or after the vertex's own run, whichever keeps the indices
        // ascending. With a run of 9 to 11, a shared input 6 gives 6, 9, 10, 11, and a shared
        // input 12 gives 9, 10, 11, 12. It must lie outside the run, or it would be entered twice.
        if (in.shared < in.first) take(in.shared);
        for (std::uint32_t k = in.first; k < in.first + in.count && k < inputCount_; ++k)
            take(k);
        if (in.shared != TPolyhedronPrimitive::kNoSharedShape && in.shared >= in.first)
            take(in.shared);
        // Values are stored by index, but the derivative rows are appended one after another, so
        // the loops have to go vertex by vertex and axis by axis to match the outputs. The y of
        // vertex 2 is row 7 and holds columns 0, 1, 2 and 4 before its shape inputs.
        for (std::uint32_t a = 0; a < 3; ++a) {
            values[3 * v + a] = world[a];
            for (std::uint32_t k = 0; k < 3; ++k) derivatives.Add(k, columns[k][a]);
            // Only the position along the row's own axis counts. The two zeros that the dense
            // version writes are left out here.
            derivatives.Add(3 + a, 1.0);
            for (std::size_t s = 0; s < shapes.size(); ++s)
                derivatives.Add(shapes[s], shapeDerivatives[s][a]);
            derivatives.EndRow();
        }
    }
}

// --- TPolyhedronPrimitive -------------------------------------------------

TPolyhedronPrimitive::TPolyhedronPrimitive(std::uint32_t faceCount,
                                           std::uint32_t vertexCount,
                                           std::uint32_t shapeCount,
                                           const TRefString& name)
    : TPrimitive(name),
      polygons3D_(faceCount),
      polygons2D_(faceCount),
      attachments_(faceCount),
      state_(kPoseCount + shapeCount) {
    NamePoseVariables(state_);
    // With a zero pose the world corners start out equal to the local ones.
    for (std::uint32_t i : {kX0, kY0, kZ0, kAlpha, kBeta, kGamma})
        state_.SetValue(i, 0.0);
    state_.SetName(name);
    // The block binds to the state, so the state is set up first. It also receives this object
    // while the derived part doesn't exist yet. Only the pointer is stored, and nothing may
    // evaluate the block before the derived constructor has run, because evaluation calls the
    // derived kind's GetLocalVertex.
    block_ = std::make_unique<TPolyhedronFunctionBlock>(&state_, name, vertexCount,
                                                        kPoseCount + shapeCount, this);
}

TPolyhedronPrimitive::~TPolyhedronPrimitive() = default;

double TPolyhedronPrimitive::GetValue(std::uint32_t i) {
    return block_->GetValue(i);
}

const TSparseVector& TPolyhedronPrimitive::GetGradient(std::uint32_t i) {
    return block_->GetGradient(i);
}

// The block is sized by the topology's vertex count when it is made, and no
// kind changes its vertex count afterwards.
std::uint32_t TPolyhedronPrimitive::GetCount() const {
    return block_->GetCount();
}

const TRefString& TPolyhedronPrimitive::GetOutputName(std::uint32_t i) const {
    return block_->GetOutputName(i);
}

TBox3D TPolyhedronPrimitive::GetBoundingBox() {
    TBox3D box(TVector3D(kEmptyBoxLimit, kEmptyBoxLimit, kEmptyBoxLimit),
               TVector3D(-kEmptyBoxLimit, -kEmptyBoxLimit, -kEmptyBoxLimit));
    for (std::uint32_t v = 0; v < GetVertexCount(); ++v) box.Extend(GetWorldVertex(v));
    return box;
}

void TPolyhedronPrimitive::Draw(TDrawHandler& handler) {
    handler.BeginObject(this);
    // The face polygons are brought up to date once; a handler changes no
    // geometry while it is handed faces.
    UpdateGeometry();
    // The loop below indexes the cached polygons by this count, so the topology must not report
    // more faces than the constructor was given.
    const std::uint32_t faces = GetFaceCount();
    bool redrawn = false;
    try {
        // This may run out of memory. The handler below then gets no offer to redraw, redrawn
        // stays false and every face is sent one by one, so the object is still drawn.
        faceTextureIds_.resize(faces);
        GetFaceAttachmentIds(handler, faceTextureIds_.data(), faces);
        // The handler can repeat what it kept from an earlier drawing. It is given the revision,
        // which rises whenever the polygons are rebuilt, and the current texture ids, so it can
        // tell whether the kept faces still apply. If it answers true, no face is sent again.
        redrawn = handler.RedrawKeptFaces(keptFaces_, facesRevision_,
                                          faceTextureIds_.data(), faces);
    } catch (const std::bad_alloc&) {
        // Without room for the ids the faces are reported with their own.
        faceTextureIds_.clear();
    }
    if (!redrawn) {
        // After a failed allocation the list is empty and its size no longer matches, so each face
        // looks up its texture id separately below.
        const bool ids = faceTextureIds_.size() == faces;
        for (std::uint32_t f = 0; f < faces; ++f) {
            // Each polygon's corners lie apart from the polygon: those a few
            // faces on are fetched while this one is drawn.
            if (f + 4 < faces) {
                // Only a hint to the processor that changes no result. The bound of f + 4 keeps
                // the index within the arrays.
                __builtin_prefetch(polygons3D_[f + 4].Data());
                __builtin_prefetch(polygons2D_[f + 4].Data());
            }
            // The handler receives the cached polygons themselves, not copies. Anything it changed
            // in them would stay until the next rebuild, which is why a kind whose faces get split
            // has to hand over copies.
            handler.DrawPolygon(
                GetFaceId(f), &polygons3D_[f], &polygons2D_[f],
                ids ? faceTextureIds_[f] : GetFaceAttachmentRaw(handler, f));
        }
    }
    handler.EndObject(this);
}

void TPolyhedronPrimitive::SetFaceAttachment(TDrawHandler& owner, std::uint32_t face,
                                             TPixels* image) {
    // Callers pass a face number that MapFaceIndex turns into the topology's own index. The raw
    // variants take that index directly, so mapping before calling them is done exactly once.
    SetFaceAttachmentRaw(owner, MapFaceIndex(face), image);
}

TTextureId TPolyhedronPrimitive::GetFaceAttachment(TDrawHandler& owner,
                                                   std::uint32_t face) {
    return GetFaceAttachmentRaw(owner, MapFaceIndex(face));
}

TVector3D TPolyhedronPrimitive::GetWorldVertex(std::uint32_t i) {
    // Vertex i occupies outputs 3i to 3i + 2, so vertex 2 reads outputs 6, 7 and 8.
    return TVector3D(GetValue(3 * i), GetValue(3 * i + 1), GetValue(3 * i + 2));
}

std::uint32_t TPolyhedronPrimitive::GetFaceCount() {
    return GetTopology()->GetFaceCount();
}

// Sets the automatic mark together with the freeze. A parameter that is already frozen is left
// without the mark, and that is how Release can later tell it from one held here.
void TPolyhedronPrimitive::Hold(std::uint32_t i) {
    if (state_.IsFrozen(i)) return;
    state_.SetFlagBits(i, TStateObject::kAutoFrozen | TStateObject::kFrozen, true);
}

// Frees only what Hold froze. Parameters frozen by other means keep their state however often the
// rules are applied.
void TPolyhedronPrimitive::Release(std::uint32_t i) {
    if (!state_.TestFlags(i, TStateObject::kAutoFrozen)) return;
    state_.SetFlagBits(i, TStateObject::kAutoFrozen | TStateObject::kFrozen, false);
}

void TPolyhedronPrimitive::SetParametersFrozen(std::uint32_t pinCount,
                                               std::uint32_t dragPinCount, bool dragged) {
    const std::uint32_t count = state_.GetCount();
    // Without a drag and with at most one drag pin there is too little to determine the primitive,
    // so all its parameters are held.
    if (!dragged && dragPinCount <= 1) {
        for (std::uint32_t i = 0; i < count; ++i) Hold(i);
        return;
    }
    // Two pins or more let every parameter take part, apart from those frozen by other means.
    if (pinCount >= 2) {
        for (std::uint32_t i = 0; i < count; ++i) Release(i);
        return;
    }
    // The horizontal position is the primitive's own unless a parameter is
    // bound to another object.
    bool ownPosition = true;
    // A parameter bound to another port gets its value from that object. One such binding, of X0
    // or of Y0, is enough to clear the flag.
    for (std::uint32_t i : {kX0, kY0}) {
        std::uint32_t outputIndex = 0;
        TPort* port = nullptr;
        GetParameterBinding(i, outputIndex, port);
        if (port != &state_) ownPosition = false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // With fewer than two pins and its own position, the primitive may only move: X0, Y0 and
        // Z0 are released, the angles and the shape are held. If the position is bound elsewhere,
        // everything is released instead.
        if (ownPosition && i != kX0 && i != kY0 && i != kZ0) {
            Hold(i);
        } else {
            Release(i);
        }
    }
    // Matters in the bound case, where the loop has just released this angle. In the other case it
    // is held already and the call does nothing.
    Hold(kAlpha);
}

std::unique_ptr<TWorldObject> TPolyhedronPrimitive::CreateWorldObject(
    TWorldCamera& camera) {
    return BuildWorldObject(camera, true);
}

// Carries each visible face into image space: it is culled, clipped, projected and then stored as
// an outline and a plane. Faces dropped on the way get neither, so the world object has to be read
// with gaps in mind.
std::unique_ptr<TWorldPolyhedron> TPolyhedronPrimitive::BuildWorldObject(
    TWorldCamera& camera, bool cullBackFaces) {
    auto world = std::make_unique<TWorldPolyhedron>(GetTopology(), GetName());
    const TVector3D eye = camera.GetEye();
    for (std::uint32_t f = 0; f < GetFaceCount(); ++f) {
        const TPolygon3D& face = GetFacePolygon3D(f);
        if (face.GetCount() == 0) continue;
        // The face is seen from behind or edge-on when the ray from the eye to it doesn't run
        // against its normal. With the eye at (0, 0, 10) and a face at z = 0, normal (0, 0, 1)
        // gives -10 and is kept, while (0, 0, -1) gives 10 and is dropped.
        if (cullBackFaces && Dot(face[0] - eye, face.GetNormal()) >= 0) continue;
        TGrowArray<std::int32_t> indexMap;
        // Clipping may add or remove corners, so the index map it fills goes along with the
        // outline. Null or an empty polygon means that nothing of the face is left.
        std::unique_ptr<TPolygon3D> clipped = camera.ClipPolygon(face, indexMap);
        if (clipped == nullptr || clipped->GetCount() == 0) continue;
        TPolygon2D outline;
        for (std::uint32_t k = 0; k < clipped->GetCount(); ++k) {
            // The projected point replaces the world corner in place: x and y form the outline,
            // and the depth in z remains for the plane below.
            const TVector3D q = camera.ProjectWithDepth((*clipped)[k]);
            outline.Append(TVector2D(q.x, q.y));
            (*clipped)[k] = q;
        }
        world->SetClippedFaceOutline(GetFaceId(f), outline, indexMap);
        // The corners are now image points, so the normal has to be computed afresh; the one of
        // the world polygon no longer fits.
        clipped->ComputeNormal();
        const TVector3D n = clipped->GetNormal();
        // The plane n.q + d = 0 passes through the first projected corner, hence d = -n.q0. For n
        // = (0, 0, 1) and q0 = (3, 4, 5) that gives d = -5. It is filed under the face's id, like
        // the outline.
        world->SetFacePlane(GetFaceId(f),
                            TPlane3D(n.x, n.y, n.z, -Dot(n, (*clipped)[0])));
    }
    return world;
}

bool TPolyhedronPrimitive::Read(TStream& stream) {
    const bool ok = TPrimitive::Read(stream);
    // Block and state were given the name at construction and would keep it, so both are set again
    // after reading. This happens even when the read fails.
    block_->SetName(GetName());
    state_.SetName(GetName());
    return ok;
}

void TPolyhedronPrimitive::SetFaceAttachmentRaw(TDrawHandler& owner, std::uint32_t face,
                                                TPixels* image) {
    attachments_.Store(owner, face, image);
    // The attachment change takes a stamp of its own without moving the
    // current one; the face polygons are brought up to date first so that
    // the new stamp does not pass stale polygons off as current.
    UpdateGeometry();
    // Storing an image doesn't raise the face revision by itself. Draw notices the change because
    // it collects the texture ids anew each time.
    changeStamp_ = TakeChangeStamp();
}

void TPolyhedronPrimitive::GetFaceAttachmentIds(TDrawHandler& owner, TTextureId* ids,
                                                std::uint32_t count) {
    // Fills in the faces' own ids, with 0 for a face that has none. Without sharing, those zeros
    // are the final answer.
    attachments_.GetOwnIds(owner, count, ids);
    if (!GetShareFaceTextures()) return;
    // A face without an id of its own shows that of the face it shares.
    const TPolyhedronTopology* topology = GetTopology();
    for (std::uint32_t f = 0; f < count; ++f) {
        // Only faces still at 0 are looked up again, so an id of a face's own takes precedence
        // over a shared one. GetFaceAttachmentRaw follows the same rule for a single face.
        if (ids[f] == 0)
            ids[f] =
                attachments_.LookUp(owner, f, topology->GetSharedTextureFace(f), true);
    }
}

TTextureId TPolyhedronPrimitive::GetFaceAttachmentRaw(TDrawHandler& owner,
                                                      std::uint32_t face) {
    return attachments_.LookUp(owner, face, GetTopology()->GetSharedTextureFace(face),
                               GetShareFaceTextures());
}

// Refreshes the cache first and returns a reference into it. The contents change with the next
// rebuild, so a caller that needs the old corners has to copy them. The index is the topology's;
// the mapped variant takes the caller's numbering.
TPolygon3D& TPolyhedronPrimitive::GetFacePolygon3D(std::uint32_t face) {
    UpdateGeometry();
    return polygons3D_[face];
}

TPolygon2D& TPolyhedronPrimitive::GetFacePolygon2D(std::uint32_t face) {
    UpdateGeometry();
    return polygons2D_[face];
}

TPolygon3D& TPolyhedronPrimitive::GetMappedFacePolygon3D(std::uint32_t face) {
    return GetFacePolygon3D(MapFaceIndex(face));
}

TPolygon2D& TPolyhedronPrimitive::GetMappedFacePolygon2D(std::uint32_t face) {
    return GetFacePolygon2D(MapFaceIndex(face));
}

void TPolyhedronPrimitive::RebuildFacePolygons3D() {
    // Both rebuilds raise the revision, so one update moves it by two. It only tells kept faces
    // apart from newer ones and doesn't count updates.
    ++facesRevision_;
    const TPolyhedronTopology* topology = GetTopology();
    for (std::uint32_t f = 0; f < polygons3D_.size(); ++f) {
        TPolygon3D& polygon = polygons3D_[f];
        const std::uint32_t n = topology->GetFaceVertexCount(f);
        polygon.SetCount(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            polygon[k] = GetWorldVertex(topology->GetFaceVertex(f, k));
        }
        // The normal depends on the corners, so it comes after all of them have been set.
        polygon.ComputeNormal();
    }
}

void TPolyhedronPrimitive::RebuildFacePolygons2D() {
    ++facesRevision_;
    const TPolyhedronTopology* topology = GetTopology();
    for (std::uint32_t f = 0; f < polygons2D_.size(); ++f) {
        TPolygon2D& polygon = polygons2D_[f];
        const std::uint32_t n = topology->GetFaceVertexCount(f);
        polygon.SetCount(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            // The topology may derive these from the primitive's world corners, as the polygon
            // kind does, so they are rebuilt whenever the corners are and not only once.
            polygon[k] = topology->GetCornerCoordinates(f, k);
        }
    }
}

// Rebuilds nothing while the stamp is still valid, so the accessors can call it freely. The new
// stamp is taken last: it vouches for both sets of polygons and must not be set before they are
// complete.
void TPolyhedronPrimitive::UpdateGeometry() {
    if (IsCacheValid(changeStamp_)) return;
    RebuildFacePolygons3D();
    RebuildFacePolygons2D();
    ++rebuildCount_;
    changeStamp_ = TakeChangeStamp();
}

TPolyhedronPrimitive::sVertexShapeInputs TPolyhedronPrimitive::GetVertexShapeInputs(
    std::uint32_t /*i*/) {
    // The general answer is that a vertex depends on every shape parameter. With three of them the
    // run is 6, 7 and 8, with no shared input. A kind whose vertices use fewer can override this
    // and get shorter sparse rows, but it must name every input with a non-zero derivative.
    return {kPoseCount, state_.GetCount() - kPoseCount, kNoSharedShape};
}

void TPolyhedronPrimitive::SetShapeName(std::uint32_t k, const TRefString& name) {
    // Here k counts the shape parameters from 0, unlike the index that GetLocalVertexDerivative
    // takes: k = 1 names state parameter 7.
    state_.SetVariableName(kPoseCount + k, name);
}
