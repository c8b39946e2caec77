// The curved primitive kinds: the sphere ("sphere") and the upright cylinder
// ("cylinder"). Neither has vertices or a topology; their outputs are the
// coefficients of axis-aligned quadrics in world coordinates,
//
//   a_x x^2 + a_y y^2 + a_z z^2 + b_x x + b_y y + b_z z + c = 0,
//
// seven per quadric in that order, with exact derivatives, so that the
// outline constraints can fit a silhouette to an outline drawn in a
// photograph:
//
//   sphere   7 outputs   "a11" "a22" "a33" "b1" "b2" "b3" "c"
//   cylinder 21 outputs  side 0..6, bottom disk 7..13, top disk 14..20
//                        ("a01" "a02" "a03" "b01" "b02" "b03" "c0", ...)
//
// The pose keeps the layout of every primitive (alpha, beta, gamma, X0, Y0,
// Z0), but the angles are set to 0 and frozen: both kinds stay axis-aligned.
// The sphere of radius R rests on its pose point (centre (X0, Y0, Z0 + R));
// the cylinder's bottom disk is centred on it, its top disk H higher. A disk
// is a very flat ellipsoid, R / sqrt(100000) thick.
//
// Faces are drawn from a tessellation made on each call: the sphere as the
// 80 triangles of a once-subdivided icosahedron (face 0), the cylinder as 32
// side quads (face 0), a bottom 32-gon (face 1) and a top 32-gon (face 2).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "drawing/visitor/facetextures.h"
#include "model/functionblock.h"
#include "model/line3d.h"
#include "model/primitives/primitive.h"
#include "model/stateobject.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

// The seven coefficients of one axis-aligned quadric, in output order.
inline constexpr std::uint32_t kQuadricCoefficients = 7;

// The block of an ellipsoid: inputs bound to the primitive's state object,
// seven outputs named "a11", "a22", "a33", "b1", "b2", "b3", "c".
class TEllipsoidFunctionBlock : public TFunctionBlock {
  public:
    // Binds input i to variable i of |state| for every input.
    TEllipsoidFunctionBlock(const TRefString& name, TStateObject* state,
                            std::uint32_t inputCount);

  protected:
    struct sUnbound {};
    TEllipsoidFunctionBlock(sUnbound, const TRefString& name, std::uint32_t inputCount);
};

// The sphere's coefficients from X0, Y0, Z0, R (inputs 3 to 6):
// a = (1, 1, 1), b = -2 (X0, Y0, Z0 + R), c = X0^2 + Y0^2 + Z0^2 + 2 R Z0.
class TSphereFunctionBlock : public TEllipsoidFunctionBlock {
  public:
    TSphereFunctionBlock(const TRefString& name, TStateObject* state,
                         std::uint32_t inputCount)
        : TEllipsoidFunctionBlock(name, state, inputCount) {}

    // The same name and input count, no input bound.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;

  private:
    using TEllipsoidFunctionBlock::TEllipsoidFunctionBlock;
};

// The cylinder's three quadrics from X0, Y0, Z0, R, H (inputs 3 to 7): the
// infinite side (x - X0)^2 + (y - Y0)^2 = R^2 and the two disks as flat
// ellipsoids about (X0, Y0, Z0) and (X0, Y0, Z0 + H).
class TCylinderFunctionBlock : public TFunctionBlock {
  public:
    // The disks' flatness: a_z of a disk.
    static constexpr double kDiskFlatness = 100000.0;
    static constexpr std::uint32_t kQuadricCount = 3;

    // Binds input i to variable i of |state| for every input.
    TCylinderFunctionBlock(const TRefString& name, TStateObject* state,
                           std::uint32_t inputCount);

    // The same name and input count, no input bound.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;

  private:
    struct sUnbound {};
    TCylinderFunctionBlock(sUnbound, const TRefString& name, std::uint32_t inputCount);
};

// What the curved kinds share: the pose variables with frozen angles, the
// primitive's port as its block's, per-face textures, no vertices, a record
// that holds only the state object, and no part in the solver's temporary
// freezing.
class TQuadricPrimitive : public TPrimitive {
  public:
    // The radius, shape parameter 0 of both kinds.
    static constexpr std::uint32_t kR = 6;

    // Of TPort: the block's outputs.
    double GetValue(std::uint32_t i) override { return block_->GetValue(i); }
    const TSparseVector& GetGradient(std::uint32_t i) override {
        return block_->GetGradient(i);
    }
    std::uint32_t GetCount() const override { return block_->GetCount(); }
    const TRefString& GetOutputName(std::uint32_t i) const override {
        return block_->GetOutputName(i);
    }

    // Texture ids per face and texture set; setting replaces the id held
    // before through |owner| and marks the primitive changed without moving
    // the current stamp.
    void SetFaceAttachment(TDrawHandler& owner, std::uint32_t face,
                           TPixels* image) override;
    TTextureId GetFaceAttachment(TDrawHandler& owner, std::uint32_t face) override;
    // No vertices: the zero vector.
    TVector3D GetWorldVertex(std::uint32_t) override { return TVector3D::Zero; }
    std::uint32_t GetFaceId(std::uint32_t face) override { return face; }
    std::uint32_t GetFaceCount() override { return attachments_.GetFaceCount(); }
    // Nothing: the curved kinds keep the frozen flags they have.
    void SetParametersFrozen(std::uint32_t, std::uint32_t, bool) override {}
    TStateObject* GetStateObject() override { return &state_; }
    std::uint32_t GetVertexCount() override { return 0; }
    TFunctionBlock* GetFunctionBlock() override { return block_.get(); }

    // The primitive record; the block and the state object take the
    // primitive's name.
    bool Read(TStream& stream) override;

  protected:
    // 6 + |shapeNames| variables at 0.0, the angles frozen, named after the
    // pose and |shapeNames|; |faceCount| faces without textures.
    TQuadricPrimitive(const TRefString& name, std::uint32_t faceCount,
                      std::initializer_list<const char*> shapeNames);
    ~TQuadricPrimitive() override;
    // The kind's block, made over GetStateObject; owned from now on.
    void SetBlock(std::unique_ptr<TFunctionBlock> block) { block_ = std::move(block); }

  private:
    TStateObject state_;
    TFaceTextures attachments_;
    // Destroyed before the state object its inputs read.
    std::unique_ptr<TFunctionBlock> block_;
};

// An ellipsoid given by the seven coefficients its kind's block computes.
class TEllipsoidPrimitive : public TQuadricPrimitive {
  public:
    // From centre - semi-axes to centre + semi-axes.
    TBox3D GetBoundingBox() override;
    // 80 triangles, all face 0, with spherical texture coordinates.
    void Draw(TDrawHandler& handler) override;
    // A TWorldEllipsoid with the projected outline as its face 0; without
    // an outline when the photograph shows no elliptic silhouette of the
    // surface (the eye inside it, the surface behind the eye or across the
    // eye's plane).
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& camera) override;
    // The surface point of texture point (u, v) (the face is ignored), seen
    // in |camera|'s photograph; true when the point faces the eye.
    bool MapTexturePointToImage(TWorldCamera& camera, std::uint32_t face, double u,
                                double v, TVector2D& imagePoint) override;

    // From the current coefficients: the semi-axes along x, y and z, and
    // the centre.
    TVector3D GetSemiAxes();
    TVector3D GetCenter();

  protected:
    // 6 + |shapeNames| variables; the kind makes its block with SetBlock.
    TEllipsoidPrimitive(const TRefString& name,
                        std::initializer_list<const char*> shapeNames)
        : TQuadricPrimitive(name, 1, shapeNames) {}
};

// "sphere": R.
class TSpherePrimitive : public TEllipsoidPrimitive {
  public:
    explicit TSpherePrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
};

// "cylinder": R, H.
class TCylinderPrimitive : public TQuadricPrimitive {
  public:
    static constexpr std::uint32_t kH = 7;
    static constexpr std::uint32_t kSideFace = 0;
    static constexpr std::uint32_t kBottomFace = 1;
    static constexpr std::uint32_t kTopFace = 2;
    // Corners of each disk and quads round the side.
    static constexpr std::uint32_t kRingSegments = 32;

    explicit TCylinderPrimitive(const TRefString& name);

    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    // x in X0 -+ R, y in Y0 -+ R, z in Z0 .. Z0 + H.
    TBox3D GetBoundingBox() override;
    // 32 side quads (face 0), the bottom 32-gon (face 1), the top one (2).
    void Draw(TDrawHandler& handler) override;
    // A TWorldCylinder with the side's silhouette between the two tangent
    // lines from the eye, and each disk's outline when the eye is beyond
    // its plane.
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& camera) override;
    // The surface point of texture point (u, v) of |face| (0 side, 1
    // bottom, 2 top) in |camera|'s photograph; true when it faces the eye.
    // False, writing nothing, for any other face.
    bool MapTexturePointToImage(TWorldCamera& camera, std::uint32_t face, double u,
                                double v, TVector2D& imagePoint) override;

    // Whether |line| touches the side surface (its discriminant within
    // 1e-6 of 0), and at which parameter |t| (untouched when not).
    bool GetTangentParameter(const TLine3D& line, double& t);
};

// The texture point of unit direction |d| on a sphere: u the angle about z
// from +y towards +x over a full turn, shifted by a half (0 at the poles), v
// the angle from +z over a half turn.
TVector2D SphericalTextureCoordinates(const TVector3D& d);
// |u| moved by a whole turn to lie within a half of |reference|; a pole's u
// (below 1e-6) becomes |reference|.
double WrapTextureU(double u, double reference);

// The ellipse k0 x^2 + k1 x y + k2 y^2 + k3 x + k4 y + k5 = 0: its axis angle
// |theta| (the axis of the smaller eigenvalue of the quadratic part), its
// centre in the frame turned by theta and its semi-axes (a along the turned
// x axis). False, writing nothing, when the conic is not a real ellipse or
// any coefficient is not finite.
bool EllipseFromConic(const double (&k)[6], double& theta, TVector2D& center,
                      TVector2D& semiAxes);
// The pair of lines k0 x^2 + ... + k5 = 0 that cross: the angle |theta| of
// the turned frame (as for the ellipse), the crossing point in it, and the
// slope |r| of the lines y - c_y = +-r (x - c_x) there. False, writing
// nothing, when the conic is no such pair (parallel lines included) or any
// coefficient is not finite.
bool LinePairFromConic(const double (&k)[6], double& theta, TVector2D& center, double& r);

// Gives the registry the readers of "sphere" and "cylinder". Done once;
// later calls do nothing. Both kinds' constructors make sure of it.
void RegisterQuadricPrimitives();
