// The sphere and the cylinder: their coefficient blocks, the tessellation
// they draw, their world objects through a photograph's camera and their
// readers.
#include "model/primitives/quadricprimitives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "model/conicoutline.h"
#include "model/polygon2d.h"
#include "model/polygon3d.h"
#include "model/primitives/kindsupport.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"
#include "scene/camera/worldcamera.h"

namespace {

// The angle constants of the texture and outline formulas, kept as the
// stored documents' textures were made with them.
constexpr double kQuadricFullTurn = 6.283185308;
constexpr double kHalfTurn = 3.141592654;
// The reciprocals of the two rounded turns above rather than of exact pi, so that an angle of a
// full turn scales back to 1 and a half turn to 1 within rounding.
constexpr double kInverseFullTurn = 0.15915494307111402;
constexpr double kInverseHalfTurn = 0.31830988614222805;
// A direction this close to the z axis is a pole.
constexpr double kPoleTolerance = 1e-6;
// A line whose discriminant lies this close to 0 touches the surface.
constexpr double kTangentTolerance = 1e-6;
// Points of every outline: the sphere's ellipse, each disk, each rim of the
// cylinder's side (twice as many there).
constexpr std::uint32_t kOutlinePoints = TWorldCylinder::kRimPoints;
// Half the spread of the cylinder's test points about the silhouette
// lines' crossing, in photograph units.
constexpr double kTangentProbeSpread = 200.0;

// The unit icosahedron.
constexpr double kIcoX = 0.5257311121191336;
// The squares of kIcoX and kIcoZ add up to 1 (0.2764 + 0.7236), so every vertex below is a unit
// direction and can be scaled by the semi-axes as it stands.
constexpr double kIcoZ = 0.8506508083520399;
constexpr TVector3D kIcosahedron[12] = {
    {-kIcoX, 0, kIcoZ}, {kIcoX, 0, kIcoZ},  {-kIcoX, 0, -kIcoZ}, {kIcoX, 0, -kIcoZ},
    {0, kIcoZ, kIcoX},  {0, kIcoZ, -kIcoX}, {0, -kIcoZ, kIcoX},  {0, -kIcoZ, -kIcoX},
    {kIcoZ, kIcoX, 0},  {-kIcoZ, kIcoX, 0}, {kIcoZ, -kIcoX, 0},  {-kIcoZ, -kIcoX, 0},
};
// Corners run clockwise seen from outside: for {0, 4, 1} the cross product of the edges 0->4 and
// 0->1 has z = -2 * kIcoX * kIcoZ, which points inwards. A face turned the other way would get an
// opposite normal in EmitSphereTriangle.
constexpr std::uint8_t kIcosahedronFaces[20][3] = {
    {0, 4, 1}, {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
    {5, 3, 8}, {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
    {0, 1, 6}, {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11},
};
// How often each icosahedron face is split in four.
constexpr int kSubdivisionDepth = 1;

// The cylinder's ring: direction k of the 33 (the last closes the ring) and
// its texture u.
struct sRingTable {
    std::array<TVector3D, TCylinderPrimitive::kRingSegments + 1> directions;
    std::array<double, TCylinderPrimitive::kRingSegments + 1> u;
};

// Built at the first call and shared, unchanged, by every cylinder; it holds unit directions only,
// so radius and position are applied while drawing.
const sRingTable& RingTable() {
    static const sRingTable table = [] {
        sRingTable t;
        for (std::uint32_t k = 0; k <= TCylinderPrimitive::kRingSegments; ++k) {
            // The factor is 1/32: k = 8 gives a quarter turn, the direction (0, 1, 0) and u =
            // 0.25. The closing entry repeats direction 0 but has u = 1, so the last quad's
            // texture runs from 31/32 to 1 and not back to 0.
            const double theta = k * kQuadricFullTurn * 0.03125;
            t.directions[k] = TVector3D(std::cos(theta), std::sin(theta), 0);
            t.u[k] = theta * kInverseFullTurn;
        }
        return t;
    }();
    return table;
}

// |a| times |b| component by component.
TVector3D Scaled(const TVector3D& a, const TVector3D& b) {
    // With semi-axes and a unit direction this gives the offset from an ellipsoid's centre to a
    // point of its surface.
    return TVector3D(a.x * b.x, a.y * b.y, a.z * b.z);
}

// |q| in the frame turned by |theta|, back in photograph coordinates.
TVector2D Unturn(const TVector2D& q, double theta) {
    // The turn is about the photograph's origin, not about the conic's centre, so callers add the
    // centre while still in the turned frame and turn the sum. A quarter turn takes (1, 0) to (0,
    // 1).
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return TVector2D(q.x * c - q.y * s, q.y * c + q.x * s);
}

// The outline conic of the quadric |coefficients| (seven values) in
// |camera|'s photograph.
void ProjectThroughCamera(TWorldCamera& camera, const double* coefficients,
                          double (&conic)[6]) {
    TWorldCameraBlock& block = camera.GetFunctionBlock();
    // Twelve consecutive camera outputs go into twelve consecutive inputs, so both enumerations
    // must keep the same order over that run; the quadric's seven coefficients are copied under
    // the same condition.
    double in[kOutlineInputs];
    for (std::uint32_t k = 0; k < 12; ++k) {
        in[kOutlineR0 + k] = block.GetValue(TWorldCameraBlock::kRotationOutput + k);
    }
    in[kOutlineCX] = block.GetValue(TWorldCameraBlock::kCenterOutput);
    in[kOutlineCY] = block.GetValue(TWorldCameraBlock::kCenterOutput + 1);
    in[kOutlineF] = block.GetValue(TWorldCameraBlock::kScaledFocalOutput);
    const TVector2D offset = camera.GetScreenOffset();
    in[kOutlineW] = 2.0 * offset.x;
    in[kOutlineH] = 2.0 * offset.y;
    for (std::uint32_t k = 0; k < kQuadricCoefficients; ++k) {
        in[kOutlineA11 + k] = coefficients[k];
    }
    // The spans have fixed extents, so an array whose length differs from the outline formula's
    // counts does not compile.
    ProjectQuadricOutline(std::span<const double, kOutlineInputs>(in),
                          std::span<double, kConicCoefficients>(conic));
}

// The camera z of the offset |d| from the eye (negative in front of it).
double ViewDepth(const TMatrix3D& rotation, const TVector3D& d) {
    // Only the third row of the rotation is needed, because the sideways position does not matter
    // for telling front from behind.
    return rotation[2][0] * d.x + rotation[2][1] * d.y + rotation[2][2] * d.z;
}

// The turned frame of a conic: the eigenvalues lambda1 <= lambda2 of its
// quadratic part, the angle of lambda1's axis (cos theta >= 0) and the
// linear part (u, v) in the turned frame. False when a coefficient is not
// finite.
struct sConicFrame {
    double lambda1, lambda2, theta, u, v;
};

// The conic is k0 x^2 + k1 xy + k2 y^2 + k3 x + k4 y + k5 = 0. For 5x^2 - 6xy + 5y^2 the spread s
// is 6, which gives lambda1 = 2, lambda2 = 8 and theta = 45 degrees: along x = y the form grows
// slowest.
bool TurnConic(const double (&k)[6], sConicFrame& f) {
    // Finite coefficients can still overflow in the sums below, so both callers test the values
    // they derive once more.
    for (double value : k) {
        if (!std::isfinite(value)) return false;
    }
    // The distance between the two eigenvalues. It is never negative, which is what puts lambda1
    // first.
    const double s = std::hypot(k[1], k[0] - k[2]);
    f.lambda1 = (k[0] - s + k[2]) * 0.5;
    f.lambda2 = (s + k[0] + k[2]) * 0.5;
    // The axis of lambda1 at twice its angle: cos 2 theta = (k2 - k0) / s,
    // sin 2 theta = -k1 / s. A circle's axes are all eigenvectors: theta 0.
    const double doubled = std::atan2(std::fabs(k[1]), k[2] - k[0]);
    // The first argument of atan2 is not negative, so the doubled angle lies in 0..pi and its half
    // in 0..pi/2; the sign of k1 then picks the side. This keeps cos theta from going negative.
    f.theta = (f.lambda2 > f.lambda1 && k[1] < 0) ? 0.5 * doubled : -0.5 * doubled;
    const double c = std::cos(f.theta);
    const double sn = std::sin(f.theta);
    // A turn about the origin leaves the constant term as it is, so the frame does not carry it
    // and callers go on reading k[5].
    f.u = c * k[3] + sn * k[4];
    f.v = c * k[4] - sn * k[3];
    return true;
}

}  // namespace

// --- texture coordinates and conics -----------------------------------------

TVector2D SphericalTextureCoordinates(const TVector3D& d) {
    double u = 0;
    // At a pole atan2 would turn rounding noise into an arbitrary longitude, so u stays 0 there,
    // the value WrapTextureU recognises.
    if (std::fabs(d.x) >= kPoleTolerance || std::fabs(d.y) >= kPoleTolerance) {
        // Longitude counts from +y towards +x: +y gives 0.5, +x gives 0.75 and -x gives 0.25, with
        // the seam at -y. TEllipsoidPrimitive::MapTexturePointToImage inverts exactly this and
        // must change along with it.
        u = std::atan2(d.x, d.y) * kInverseFullTurn + 0.5;
    }
    // Rounding can leave a unit vector's z just beyond 1, where acos has no value, hence the
    // clamp. v runs from 0 at the top pole to 1 at the bottom one.
    return TVector2D(u, std::acos(std::clamp(d.z, -1.0, 1.0)) * kInverseHalfTurn);
}

// Moves u by a whole turn to within half a turn of the reference, so that a triangle across the
// seam does not span the whole image. With the reference 0.03, u = 0.98 becomes -0.02; with 0.97,
// u = 0.02 becomes 1.02. Results may thus lie outside 0..1.
double WrapTextureU(double u, double reference) {
    // A pole has no longitude of its own, so it takes the one of the triangle it belongs to.
    if (std::fabs(u) < kPoleTolerance) return reference;
    if (u - reference > 0.5) return u - 1;
    if (reference - u > 0.5) return u + 1;
    return u;
}

// The centre is answered in the turned frame, so it needs Unturn before use. For x^2 + 4y^2 - 2x -
// 3 = 0 the eigenvalues are 1 and 4, the level is 4, the centre (1, 0) and the semi-axes 2 and 1.
// On failure the outputs keep their old values.
bool EllipseFromConic(const double (&k)[6], double& theta, TVector2D& center,
                      TVector2D& semiAxes) {
    sConicFrame f;
    if (!TurnConic(k, f)) return false;
    // An ellipse: both eigenvalues of one sign, and the level W on that
    // side too (else the conic has no real point).
    if (!(f.lambda1 * f.lambda2 > 0)) return false;
    // Completing the squares leaves lambda1 x^2 + lambda2 y^2 = w about the centre. Multiplying
    // the conic by -1 flips the sign of w and of both eigenvalues, so the quotients below do not
    // depend on the conic's sign.
    const double w = f.u * f.u / (4 * f.lambda1) + f.v * f.v / (4 * f.lambda2) - k[5];
    const double a2 = w / f.lambda1;
    const double b2 = w / f.lambda2;
    // Written as a negated comparison so that NaN is rejected too.
    if (!(a2 > 0 && b2 > 0) || !std::isfinite(a2) || !std::isfinite(b2)) return false;
    theta = f.theta;
    center = TVector2D(-f.u / (2 * f.lambda1), -f.v / (2 * f.lambda2));
    semiAxes = TVector2D(std::sqrt(a2), std::sqrt(b2));
    return true;
}

// In the turned frame the lines are y = +-r x about the centre, which is answered in that frame as
// well. For -x^2 + 4y^2 = 0 the eigenvalues are -1 and 4 and r is 0.5. The level of the conic is
// not tested: a hyperbola gives its asymptotes.
bool LinePairFromConic(const double (&k)[6], double& theta, TVector2D& center,
                       double& r) {
    sConicFrame f;
    if (!TurnConic(k, f)) return false;
    // Crossing lines: eigenvalues of opposite signs (one of them 0 would
    // make the lines parallel, crossing nowhere).
    if (!(f.lambda1 < 0 && f.lambda2 > 0)) return false;
    const TVector2D c(-f.u / (2 * f.lambda1), -f.v / (2 * f.lambda2));
    const double slope = std::sqrt(-f.lambda1 / f.lambda2);
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(slope)) return false;
    theta = f.theta;
    center = c;
    r = slope;
    return true;
}

// --- function blocks --------------------------------------------------------

TEllipsoidFunctionBlock::TEllipsoidFunctionBlock(const TRefString& name,
                                                 TStateObject* state,
                                                 std::uint32_t inputCount)
    : TEllipsoidFunctionBlock(sUnbound{}, name, inputCount) {
    // Input i reads state variable i, so one parameter index serves as variable, input and
    // Jacobian column.
    for (std::uint32_t i = 0; i < inputCount; ++i) BindInput(i, i, state);
}

// Names the outputs without binding any input; the public constructor builds on it and Clone uses
// it alone.
TEllipsoidFunctionBlock::TEllipsoidFunctionBlock(sUnbound, const TRefString& name,
                                                 std::uint32_t inputCount)
    : TFunctionBlock(inputCount, kQuadricCoefficients, name) {
    // The seven outputs are the coefficients of a11 x^2 + a22 y^2 + a33 z^2 + b1 x + b2 y + b3 z +
    // c = 0, in this order. GetSemiAxes, GetCenter and the projection read them by position.
    char text[16];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "a%d%d", i + 1, i + 1);
        SetOutputName(i, TRefString(text));
        std::snprintf(text, sizeof text, "b%d", i + 1);
        SetOutputName(3 + i, TRefString(text));
    }
    SetOutputName(6, TRefString("c"));
}

// The copy has this block's name and input count, but its inputs are not bound to any state.
std::unique_ptr<TFunctionBlock> TSphereFunctionBlock::Clone() const {
    return std::unique_ptr<TFunctionBlock>(
        new TSphereFunctionBlock(sUnbound{}, GetName(), GetInputCount()));
}

// Z0 is the height of the sphere's lowest point, so the centre lies at z0 + r. In the constant
// term r^2 cancels, leaving x0^2 + y0^2 + z0^2 + 2 r z0. With x0 = y0 = 0, z0 = 1 and r = 2 the
// last two values are -6 and 5, and z^2 - 6z + 5 is zero at z = 1 and z = 5.
void TSphereFunctionBlock::EvaluateValues(TDenseVector& values) {
    const double x0 = InputValue(TQuadricPrimitive::kX0);
    const double y0 = InputValue(TQuadricPrimitive::kY0);
    const double z0 = InputValue(TQuadricPrimitive::kZ0);
    const double r = InputValue(TQuadricPrimitive::kR);
    values[0] = values[1] = values[2] = 1.0;
    values[3] = -2 * x0;
    values[4] = -2 * y0;
    values[5] = -2 * (z0 + r);
    values[6] = (2 * r + z0) * z0 + y0 * y0 + x0 * x0;
}

void TSphereFunctionBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    EvaluateValues(values);
    const double x0 = InputValue(TQuadricPrimitive::kX0);
    const double y0 = InputValue(TQuadricPrimitive::kY0);
    const double z0 = InputValue(TQuadricPrimitive::kZ0);
    const double r = InputValue(TQuadricPrimitive::kR);
    // Rows are outputs and columns inputs. Only the entries that can differ from 0 are written
    // below, so old contents have to be cleared first.
    jacobian.Fill(0.0);
    constexpr std::uint32_t kX = TQuadricPrimitive::kX0, kY = TQuadricPrimitive::kY0,
                            kZ = TQuadricPrimitive::kZ0, kR = TQuadricPrimitive::kR;
    jacobian[3][kX] = -2;
    jacobian[4][kY] = -2;
    jacobian[5][kZ] = jacobian[5][kR] = -2;
    jacobian[6][kX] = 2 * x0;
    jacobian[6][kY] = 2 * y0;
    jacobian[6][kZ] = 2 * (z0 + r);
    // There is no term in r here, because r^2 has dropped out of the constant.
    jacobian[6][kR] = 2 * z0;
}

TCylinderFunctionBlock::TCylinderFunctionBlock(const TRefString& name,
                                               TStateObject* state,
                                               std::uint32_t inputCount)
    : TCylinderFunctionBlock(sUnbound{}, name, inputCount) {
    for (std::uint32_t i = 0; i < inputCount; ++i) BindInput(i, i, state);
}

TCylinderFunctionBlock::TCylinderFunctionBlock(sUnbound, const TRefString& name,
                                               std::uint32_t inputCount)
    : TFunctionBlock(inputCount, kQuadricCount * kQuadricCoefficients, name) {
    char text[16];
    for (int q = 0; q < static_cast<int>(kQuadricCount); ++q) {
        // Each quadric takes seven consecutive outputs: side, bottom disk, top disk. The first
        // digit of a name is the quadric's number, so "a11" here is the bottom disk's x^2
        // coefficient and not, as in the ellipsoid block, a matrix position.
        const std::uint32_t first = q * kQuadricCoefficients;
        for (int i = 0; i < 3; ++i) {
            std::snprintf(text, sizeof text, "a%d%d", q, i + 1);
            SetOutputName(first + i, TRefString(text));
            std::snprintf(text, sizeof text, "b%d%d", q, i + 1);
            SetOutputName(first + 3 + i, TRefString(text));
        }
        std::snprintf(text, sizeof text, "c%d", q);
        SetOutputName(first + 6, TRefString(text));
    }
}

std::unique_ptr<TFunctionBlock> TCylinderFunctionBlock::Clone() const {
    return std::unique_ptr<TFunctionBlock>(
        new TCylinderFunctionBlock(sUnbound{}, GetName(), GetInputCount()));
}

// The side is an endless upright cylinder without any z term. Each disk is a flattened ellipsoid
// x^2 + y^2 + k z^2 = r^2 about its own centre, with half-thickness r / sqrt(k), so that it too
// can be handled as a quadric.
void TCylinderFunctionBlock::EvaluateValues(TDenseVector& values) {
    constexpr double k = kDiskFlatness;
    const double x0 = InputValue(TQuadricPrimitive::kX0);
    const double y0 = InputValue(TQuadricPrimitive::kY0);
    const double z0 = InputValue(TQuadricPrimitive::kZ0);
    const double r = InputValue(TQuadricPrimitive::kR);
    const double h = InputValue(TCylinderPrimitive::kH);
    // The constant term shared by all three quadrics; the disks add the part that comes from their
    // height.
    const double round = x0 * x0 + y0 * y0 - r * r;
    for (std::uint32_t q = 0; q < kQuadricCount; ++q) {
        double* v = &values[q * kQuadricCoefficients];
        v[0] = v[1] = 1.0;
        v[3] = -2 * x0;
        v[4] = -2 * y0;
    }
    values[2] = 0;
    values[5] = 0;
    values[6] = round;
    // The bottom disk, centred at height z0: k (z - z0)^2 multiplied out.
    values[9] = k;
    values[12] = -2 * k * z0;
    values[13] = k * z0 * z0 + round;
    // The top disk, centred at z0 + h. The constant is k (z0 + h)^2 with the part in h factored
    // out; with z0 = 1 and h = 2 it is k * (4 * 2 + 1) = 9k before the shared term is added.
    values[16] = k;
    values[19] = -2 * k * z0 - 2 * k * h;
    values[20] = k * (2 * z0 + h) * h + k * z0 * z0 + round;
}

void TCylinderFunctionBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    constexpr double k = kDiskFlatness;
    EvaluateValues(values);
    const double x0 = InputValue(TQuadricPrimitive::kX0);
    const double y0 = InputValue(TQuadricPrimitive::kY0);
    const double z0 = InputValue(TQuadricPrimitive::kZ0);
    const double r = InputValue(TQuadricPrimitive::kR);
    const double h = InputValue(TCylinderPrimitive::kH);
    constexpr std::uint32_t kX = TQuadricPrimitive::kX0, kY = TQuadricPrimitive::kY0,
                            kZ = TQuadricPrimitive::kZ0, kR = TQuadricPrimitive::kR,
                            kH = TCylinderPrimitive::kH;
    jacobian.Fill(0.0);
    // Derivatives common to the three quadrics. The disks' height terms follow, at rows 12 and 13
    // for the bottom (7 + 5 and 7 + 6) and 19 and 20 for the top (14 + 5 and 14 + 6).
    for (std::uint32_t q = 0; q < kQuadricCount; ++q) {
        const std::uint32_t first = q * kQuadricCoefficients;
        jacobian[first + 3][kX] = -2;
        jacobian[first + 4][kY] = -2;
        jacobian[first + 6][kX] = 2 * x0;
        jacobian[first + 6][kY] = 2 * y0;
        jacobian[first + 6][kR] = -2 * r;
    }
    jacobian[12][kZ] = -2 * k;
    jacobian[13][kZ] = 2 * k * z0;
    jacobian[19][kZ] = -2 * k;
    jacobian[19][kH] = -2 * k;
    // The constant depends on z0 and h only through their sum, so both derivatives are the same.
    jacobian[20][kZ] = 2 * k * (z0 + h);
    jacobian[20][kH] = 2 * k * (z0 + h);
}

// --- TQuadricPrimitive ------------------------------------------------------

TQuadricPrimitive::TQuadricPrimitive(const TRefString& name, std::uint32_t faceCount,
                                     std::initializer_list<const char*> shapeNames)
    : TPrimitive(name),
      state_(kPoseCount + static_cast<std::uint32_t>(shapeNames.size())),
      attachments_(faceCount) {
    NamePoseVariables(state_);
    // Shape parameters follow the pose variables in the order the names are given, and that order
    // fixes their indices for the function blocks as well.
    std::uint32_t i = kPoseCount;
    for (const char* shapeName : shapeNames)
        state_.SetVariableName(i++, TRefString(shapeName));
    state_.SetName(name);
}

TQuadricPrimitive::~TQuadricPrimitive() = default;

void TQuadricPrimitive::SetFaceAttachment(TDrawHandler& owner, std::uint32_t face,
                                          TPixels* image) {
    // A primitive of one face gives it every texture, whatever the number.
    attachments_.Store(owner, GetFaceCount() == 1 ? 0 : face, image);
    changeStamp_ = TakeChangeStamp();
}

// Folds the face number as SetFaceAttachment does; otherwise an image stored for a one-face
// primitive under another number would not be found.
TTextureId TQuadricPrimitive::GetFaceAttachment(TDrawHandler& owner, std::uint32_t face) {
    return attachments_.LookUp(owner, GetFaceCount() == 1 ? 0 : face, -1, false);
}

bool TQuadricPrimitive::Read(TStream& stream) {
    const bool ok = TPrimitive::Read(stream);
    // The block and the state got their names at construction and have to follow the name the
    // primitive has after reading. This also happens when reading fails, and it needs the block
    // that the kind's constructor has set.
    block_->SetName(GetName());
    state_.SetName(GetName());
    return ok;
}

// --- TEllipsoidPrimitive ----------------------------------------------------

TVector3D TEllipsoidPrimitive::GetSemiAxes() {
    // Completing the squares turns the quadric into ax x^2 + ay y^2 + az z^2 = s - c about its
    // centre. For the coefficients 1, 1, 1, 0, 0, -6, 5 this gives s = 9, level 4 and three
    // semi-axes of 2. The divisions need non-zero squared coefficients.
    const double ax = GetValue(0), ay = GetValue(1), az = GetValue(2);
    const double bx = GetValue(3), by = GetValue(4), bz = GetValue(5);
    const double s = bx * bx / (4 * ax) + by * by / (4 * ay) + bz * bz / (4 * az);
    // S - c is the squared radius scaled by a; rounding may take a zero one
    // a hair below 0.
    const double level = std::max(0.0, s - GetValue(6));
    return TVector3D(std::sqrt(level / ax), std::sqrt(level / ay), std::sqrt(level / az));
}

TVector3D TEllipsoidPrimitive::GetCenter() {
    return TVector3D(-GetValue(3) / (2 * GetValue(0)), -GetValue(4) / (2 * GetValue(1)),
                     -GetValue(5) / (2 * GetValue(2)));
}

TBox3D TEllipsoidPrimitive::GetBoundingBox() {
    // The quadric has no mixed terms, so its axes are parallel to the world's and twice the
    // semi-axes is the exact extent.
    const TVector3D r = GetSemiAxes();
    TBox3D box;
    box.SetSize(2.0 * r);
    box.Translate(GetCenter());
    return box;
}

namespace {

// Emits the triangle of unit directions |d| on the ellipsoid, or splits it
// in four |depth| more times.
void EmitSphereTriangle(TDrawHandler& handler, const TVector3D (&d)[3], int depth,
                        const TVector3D& center, const TVector3D& r, TTextureId id) {
    if (depth > 0) {
        TVector3D ab = d[0] + d[1];
        TVector3D bc = d[1] + d[2];
        TVector3D ca = d[2] + d[0];
        // The midpoint of a chord lies inside the unit sphere; without normalizing, the four parts
        // would stay in the plane of the original triangle and splitting would not round the
        // surface.
        ab.Normalize();
        bc.Normalize();
        ca.Normalize();
        // Three corner triangles and the middle one, all listed in the parent's turning direction,
        // so their normals stay on the same side.
        const TVector3D parts[4][3] = {
            {d[0], ab, ca}, {d[1], bc, ab}, {d[2], ca, bc}, {ab, bc, ca}};
        for (const auto& part : parts) {
            EmitSphereTriangle(handler, part, depth - 1, center, r, id);
        }
        return;
    }
    TPolygon3D polygon;
    for (const TVector3D& direction : d) polygon.Append(center + Scaled(r, direction));
    polygon.ComputeNormal();
    // The normal's longitude lies within the triangle's own range and so serves as the common
    // reference for its three corners. It has to be computed before this is read.
    const double uNormal = SphericalTextureCoordinates(polygon.GetNormal()).x;
    TPolygon2D texture;
    for (const TVector3D& direction : d) {
        TVector2D uv = SphericalTextureCoordinates(direction);
        uv.x = WrapTextureU(uv.x, uNormal);
        texture.Append(uv);
    }
    handler.DrawPolygon(0, &polygon, &texture, id);
}

}  // namespace

// One level of splitting turns the 20 faces into 80 triangles, all drawn as face 0. Texture, axes
// and centre are fetched once for all of them.
void TEllipsoidPrimitive::Draw(TDrawHandler& handler) {
    handler.BeginObject(this);
    const TTextureId id = GetFaceAttachment(handler, 0);
    const TVector3D r = GetSemiAxes();
    const TVector3D center = GetCenter();
    for (const auto& face : kIcosahedronFaces) {
        const TVector3D d[3] = {kIcosahedron[face[0]], kIcosahedron[face[1]],
                                kIcosahedron[face[2]]};
        EmitSphereTriangle(handler, d, kSubdivisionDepth, center, r, id);
    }
    handler.EndObject(this);
}

// The outline comes from the coefficients through the camera's conic and the ellipse fitted to it.
// When there is no elliptic outline, for instance with the eye inside the surface, the object
// still gets its camera and quadric but no outline.
std::unique_ptr<TWorldObject> TEllipsoidPrimitive::CreateWorldObject(
    TWorldCamera& camera) {
    double coefficients[kQuadricCoefficients];
    for (std::uint32_t k = 0; k < kQuadricCoefficients; ++k)
        coefficients[k] = GetValue(k);
    double conic[6];
    ProjectThroughCamera(camera, coefficients, conic);

    auto world = std::make_unique<TWorldEllipsoid>(GetName());
    double theta = 0;
    TVector2D center;
    TVector2D axes;
    // An elliptic outline also comes from a surface wholly behind the eye
    // (the cone of sight lines runs both ways): that one is not seen.
    if (ViewDepth(camera.GetRotation(), GetCenter() - camera.GetEye()) < 0 &&
        EllipseFromConic(conic, theta, center, axes)) {
        TPolygon2D outline;
        for (std::uint32_t i = 0; i < kOutlinePoints; ++i) {
            // The factor is 1/48, so the points go round exactly once, without repeating the
            // first, as long as kOutlinePoints is 48.
            const double t = i * kQuadricFullTurn * 0.020833333333333332;
            outline.Append(Unturn(TVector2D(center.x + axes.x * std::cos(t),
                                            center.y + axes.y * std::sin(t)),
                                  theta));
        }
        world->SetFaceOutline(0, outline);
    }
    world->SetCamera(&camera);
    world->SetQuadric(coefficients[0], coefficients[1], coefficients[2], coefficients[3],
                      coefficients[4], coefficients[5], coefficients[6]);
    return world;
}

bool TEllipsoidPrimitive::MapTexturePointToImage(TWorldCamera& camera, std::uint32_t,
                                                 double u, double v,
                                                 TVector2D& imagePoint) {
    // Inverts SphericalTextureCoordinates: u = 0.75 and v = 0.5 give a quarter turn for both
    // angles and the direction (1, 0, 0).
    const double phi = (u - 0.5) * kQuadricFullTurn;
    const double theta = v * kHalfTurn;
    const TVector3D d(std::sin(phi) * std::sin(theta), std::cos(phi) * std::sin(theta),
                      std::cos(theta));
    const TVector3D offset = Scaled(GetSemiAxes(), d);
    const TVector3D p = GetCenter() + offset;
    imagePoint = camera.Project(p);
    // On a sphere the offset from the centre runs along the surface normal, so a positive product
    // means that the point faces the eye. The image point is set in either case.
    return Dot(camera.GetEye() - p, offset) > 0;
}

// --- TSpherePrimitive -------------------------------------------------------

TSpherePrimitive::TSpherePrimitive(const TRefString& name)
    : TEllipsoidPrimitive(name, {"R"}) {
    // The type id is found by comparing creators, so this has to be the very function that
    // RegisterQuadricPrimitives enters for "sphere". Its place in the table makes the id 110.
    SetTypeId(GetPrimitiveTypeId(ReadPrimitiveOfKind<TSpherePrimitive>));
    SetBlock(
        std::make_unique<TSphereFunctionBlock>(name, GetStateObject(), kPoseCount + 1));
    // The coefficient formulas describe an unturned solid, so the first three pose variables are
    // held at 0.
    for (std::uint32_t i = 0; i < 3; ++i) GetStateObject()->SetAndFreeze(i, 0.0);
}

std::unique_ptr<TPrimitive> TSpherePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TSpherePrimitive>(name));
}

// --- TCylinderPrimitive -----------------------------------------------------

TCylinderPrimitive::TCylinderPrimitive(const TRefString& name)
    : TQuadricPrimitive(name, 3, {"R", "H"}) {
    // Found by creator as for the sphere; the cylinder's place in the table makes the id 113.
    SetTypeId(GetPrimitiveTypeId(ReadPrimitiveOfKind<TCylinderPrimitive>));
    SetBlock(
        std::make_unique<TCylinderFunctionBlock>(name, GetStateObject(), kPoseCount + 2));
    for (std::uint32_t i = 0; i < 3; ++i) GetStateObject()->SetAndFreeze(i, 0.0);
}

std::unique_ptr<TPrimitive> TCylinderPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TCylinderPrimitive>(name));
}

TBox3D TCylinderPrimitive::GetBoundingBox() {
    // A negative radius or height gives the same surface as its magnitude
    // (the height downwards): the box stays the right way round.
    const double x0 = GetParameterValue(kX0);
    const double y0 = GetParameterValue(kY0);
    const double z0 = GetParameterValue(kZ0);
    const double r = std::fabs(GetParameterValue(kR));
    const double h = GetParameterValue(kH);
    // With z0 = 1 and h = -3 the box runs from z = -2 to z = 1.
    return TBox3D(TVector3D(x0 - r, y0 - r, std::min(z0, z0 + h)),
                  TVector3D(x0 + r, y0 + r, std::max(z0, z0 + h)));
}

void TCylinderPrimitive::Draw(TDrawHandler& handler) {
    handler.BeginObject(this);
    const sRingTable& ring = RingTable();
    const double r = GetParameterValue(kR);
    const double z0 = GetParameterValue(kZ0);
    const double y0 = GetParameterValue(kY0);
    const double x0 = GetParameterValue(kX0);
    const double h = GetParameterValue(kH);
    const auto bottom = [&](std::uint32_t k) {
        return TVector3D(x0 + r * ring.directions[k].x, y0 + r * ring.directions[k].y,
                         z0);
    };
    const auto top = [&](std::uint32_t k) { return bottom(k) + TVector3D(0, 0, h); };
    // Built from the unit direction, so the disk fills the texture square whatever the radius:
    // -1..1 becomes 0..1. MapTexturePointToImage undoes this with 2 r (u - 0.5).
    const auto diskUV = [&](std::uint32_t k) {
        return TVector2D((ring.directions[k].x + 1) * 0.5,
                         (ring.directions[k].y + 1) * 0.5);
    };

    const TTextureId sideId = GetFaceAttachment(handler, kSideFace);
    for (std::uint32_t k = 0; k < kRingSegments; ++k) {
        TPolygon3D quad;
        // Up one edge, across and down the next: clockwise seen from outside, as on the sphere.
        // The last quad takes its far edge from the ring's closing entry.
        quad.Append(bottom(k));
        quad.Append(top(k));
        quad.Append(top(k + 1));
        quad.Append(bottom(k + 1));
        quad.ComputeNormal();
        TPolygon2D texture;
        texture.Append(TVector2D(ring.u[k], 0));
        texture.Append(TVector2D(ring.u[k], 1));
        texture.Append(TVector2D(ring.u[k + 1], 1));
        texture.Append(TVector2D(ring.u[k + 1], 0));
        handler.DrawPolygon(kSideFace, &quad, &texture, sideId);
    }

    TPolygon3D disk;
    TPolygon2D texture;
    // Stops before the closing entry, which would repeat the first corner. The ring's order is
    // counterclockwise from above and therefore clockwise from below, the side from which this
    // disk is seen.
    for (std::uint32_t k = 0; k < kRingSegments; ++k) {
        disk.Append(bottom(k));
        texture.Append(diskUV(k));
    }
    disk.SetNormal(TVector3D(0, 0, -1));
    handler.DrawPolygon(kBottomFace, &disk, &texture,
                        GetFaceAttachment(handler, kBottomFace));

    // The same two polygons are emptied and filled again for the top disk, so the pointers passed
    // to the handler describe the bottom disk only during its call.
    disk.SetCount(0);
    texture.SetCount(0);
    // Walks the ring backwards, from 31 down to 0, so that the top disk is clockwise seen from
    // above. The test comes before the decrement because k is unsigned and cannot go below 0.
    for (std::uint32_t k = kRingSegments; k-- > 0;) {
        disk.Append(top(k));
        texture.Append(diskUV(k));
    }
    disk.SetNormal(TVector3D(0, 0, 1));
    handler.DrawPolygon(kTopFace, &disk, &texture, GetFaceAttachment(handler, kTopFace));
    handler.EndObject(this);
}

// Puts the line into the side's quadric, which gives a t^2 + b t + cc = 0; the line touches where
// both roots coincide. For x^2 + y^2 = 4, the point (2, -5, 0) and the direction (0, 1, 0) give a
// = 1, b = -10, cc = 25, a discriminant of 0 and t = 5, the point (2, 0, 0).
bool TCylinderPrimitive::GetTangentParameter(const TLine3D& line, double& t) {
    const TVector3D p = line.GetPoint();
    const TVector3D d = line.GetDirection();
    const double ax = GetValue(0), ay = GetValue(1), az = GetValue(2);
    const double bx = GetValue(3), by = GetValue(4), bz = GetValue(5);
    const double c = GetValue(6);
    const double a = ax * d.x * d.x + ay * d.y * d.y + az * d.z * d.z;
    const double b = 2 * (ax * d.x * p.x + ay * d.y * p.y + az * d.z * p.z) + bx * d.x +
                     by * d.y + bz * d.z;
    const double cc = c + (bx * p.x + by * p.y + bz * p.z) +
                      (ax * p.x * p.x + ay * p.y * p.y + az * p.z * p.z);
    const double discriminant = b * b - 4 * a * cc;
    // A line along which the surface does not curve (a vertical one) has no
    // single touching point.
    if (!(discriminant >= -kTangentTolerance && discriminant <= kTangentTolerance) ||
        a == 0) {
        return false;
    }
    t = -b / (2 * a);
    return true;
}

std::unique_ptr<TWorldObject> TCylinderPrimitive::CreateWorldObject(
    TWorldCamera& camera) {
    auto world = std::make_unique<TWorldCylinder>(GetName());
    const double z0 = GetParameterValue(kZ0);
    const double x0 = GetParameterValue(kX0);
    const double y0 = GetParameterValue(kY0);
    const double r = GetParameterValue(kR);
    const double h = GetParameterValue(kH);
    world->SetCamera(&camera);
    world->SetCylinder(x0, y0, z0, r, h);
    // A cylinder wholly behind the eye is not seen; its outlines would be
    // the mirror images of its silhouette.
    const TBox3D box = GetBoundingBox();
    const TMatrix3D rotation = camera.GetRotation();
    const TVector3D eye = camera.GetEye();
    bool inFront = false;
    // The three bits of the counter choose the minimum or maximum on each axis. One corner in
    // front of the eye is enough to go on.
    for (int corner = 0; corner < 8; ++corner) {
        const TVector3D p((corner & 1) ? box.GetMax().x : box.GetMin().x,
                          (corner & 2) ? box.GetMax().y : box.GetMin().y,
                          (corner & 4) ? box.GetMax().z : box.GetMin().z);
        if (ViewDepth(rotation, p - eye) < 0) inFront = true;
    }
    // Camera and dimensions are already set at this point, so the object is returned complete
    // except for its outlines.
    if (!inFront) return world;

    double side[kQuadricCoefficients];
    // The first seven outputs are the side's quadric; seen through the camera its outline is a
    // pair of lines.
    for (std::uint32_t k = 0; k < kQuadricCoefficients; ++k) side[k] = GetValue(k);
    double conic[6];
    ProjectThroughCamera(camera, side, conic);

    // The two points where sight lines from the eye touch the side: probed
    // along the silhouette lines either side of their crossing.
    TVector3D tangents[2];
    std::uint32_t found = 0;
    double theta = 0;
    TVector2D crossing;
    double slope = 0;
    if (LinePairFromConic(conic, theta, crossing, slope)) {
        const double s = kTangentProbeSpread;
        // In the turned frame all four probes lie on the lines y = +-slope x through the crossing.
        // With slope 0.5 they are 200 sideways and 100 up or down from it. The first two lie on
        // different lines, so when both touch they already give the two sides.
        const TVector2D probes[4] = {{crossing.x + s, crossing.y + s * slope},
                                     {crossing.x - s, crossing.y + s * slope},
                                     {crossing.x + s, crossing.y - s * slope},
                                     {crossing.x - s, crossing.y - s * slope}};
        for (const TVector2D& probe : probes) {
            if (found == 2) break;
            // The probe is turned back to photograph coordinates before the camera takes it into
            // the world, and the sight line starts at the eye.
            const TLine3D line(eye, camera.ImagePointToWorld(Unturn(probe, theta)));
            double t = 0;
            if (GetTangentParameter(line, t)) tangents[found++] = line.PointAt(t);
        }
    }

    // The silhouette lines of a level camera are parallel and cross nowhere,
    // and far from the origin rounding may hide a touch: then the touching
    // lines are found from the eye's horizontal distance to the axis.
    const double radius = std::fabs(r);
    double phi0 = 0;
    double phi1 = 0;
    bool sideSeen = false;
    if (found == 2) {
        // The side is upright, so a touching line has one angle at every height and the z of the
        // touching point is not needed. The angle counts from +y towards +x, matching the sin and
        // cos of the outline points below.
        phi0 = std::atan2(tangents[0].x - x0, tangents[0].y - y0);
        phi1 = std::atan2(tangents[1].x - x0, tangents[1].y - y0);
        sideSeen = true;
    } else {
        const double distance = std::hypot(eye.x - x0, eye.y - y0);
        // From within the radius no line through the eye touches the side, and acos would get an
        // argument above 1.
        if (radius > 0 && distance > radius) {
            const double toEye = std::atan2(eye.x - x0, eye.y - y0);
            // The radius to a touching point is at right angles to the sight line, so its cosine
            // is radius / distance. With radius 2 and distance 4 the visible arc reaches 60
            // degrees to each side of the direction to the eye.
            const double spread = std::acos(radius / distance);
            phi0 = toEye - spread;
            phi1 = toEye + spread;
            sideSeen = true;
        }
    }
    if (sideSeen) {
        // The visible arc is shorter than half a turn, but atan2 jumps at +-pi. With phi0 = 3 and
        // phi1 = -3 the difference is -6; adding a turn to phi1 makes the arc 0.28 long instead of
        // going round the far side.
        if (phi1 - phi0 < -kHalfTurn) {
            phi1 += kQuadricFullTurn;
        } else if (phi1 - phi0 > kHalfTurn) {
            phi0 += kQuadricFullTurn;
        }
        const std::uint32_t m = kOutlinePoints / 2;
        // Divided by m - 1 so that the last point falls on phi1 itself and both silhouette edges
        // belong to the outline.
        const double step = (phi1 - phi0) / (m - 1);
        TPolygon2D outline;
        for (std::uint32_t i = 0; i < m; ++i) {
            const double phi = phi0 + i * step;
            outline.Append(camera.Project(
                TVector3D(x0 + radius * std::sin(phi), y0 + radius * std::cos(phi), z0)));
        }
        // The upper rim is walked from phi1 back to phi0, so the outline closes into a loop along
        // the two silhouette lines; in the forward order it would cross itself.
        for (std::uint32_t i = 0; i < m; ++i) {
            const double phi = phi1 - i * step;
            outline.Append(camera.Project(TVector3D(
                x0 + radius * std::sin(phi), y0 + radius * std::cos(phi), z0 + h)));
        }
        world->SetFaceOutline(kSideFace, outline);
    }

    const auto diskOutline = [&](double z) {
        TPolygon2D outline;
        for (std::uint32_t i = 0; i < kOutlinePoints; ++i) {
            const double phi = i * kQuadricFullTurn / kOutlinePoints;
            outline.Append(camera.Project(
                TVector3D(x0 + r * std::sin(phi), y0 + r * std::cos(phi), z)));
        }
        return outline;
    };
    // The bottom disk shows only from below its plane and the top disk only from above its own. An
    // eye level with a disk sees it edge-on and gets no outline for it.
    if (eye.z < z0) world->SetFaceOutline(kBottomFace, diskOutline(z0));
    if (eye.z > z0 + h) world->SetFaceOutline(kTopFace, diskOutline(z0 + h));
    return world;
}

bool TCylinderPrimitive::MapTexturePointToImage(TWorldCamera& camera, std::uint32_t face,
                                                double u, double v,
                                                TVector2D& imagePoint) {
    const double r = GetParameterValue(kR);
    const double h = GetParameterValue(kH);
    TVector3D offset;
    TVector3D normal;
    switch (face) {
        case kSideFace: {
            // The angle counts from +x, as in RingTable, and not from +y as in CreateWorldObject,
            // so that a texture point lands where Draw puts it.
            const double phi = u * kQuadricFullTurn;
            offset = TVector3D(r * std::cos(phi), r * std::sin(phi), v * h);
            // Not of unit length, because only the sign of the product below matters. Having r as
            // a factor, as the offset does, keeps it pointing outwards for a negative radius too.
            normal = TVector3D(r * std::cos(phi), r * std::sin(phi), 0);
            break;
        }
        case kBottomFace:
            // The inverse of Draw's disk coordinates: u = 1 gives an x offset of r and u = 0.5 the
            // centre.
            offset = TVector3D(2 * r * (u - 0.5), 2 * r * (v - 0.5), 0);
            normal = TVector3D(0, 0, -1);
            break;
        case kTopFace:
            offset = TVector3D(2 * r * (u - 0.5), 2 * r * (v - 0.5), h);
            normal = TVector3D(0, 0, 1);
            break;
        default:
            // An unknown face leaves the image point untouched.
            return false;
    }
    const TVector3D p = TVector3D(GetParameterValue(kX0), GetParameterValue(kY0),
                                  GetParameterValue(kZ0)) +
                        offset;
    imagePoint = camera.Project(p);
    // The point faces the eye when the eye lies on the outer side of the surface there; other
    // objects in between are not considered.
    return Dot(camera.GetEye() - p, normal) > 0;
}

// The static initialiser runs once, so further calls leave the table alone. It stores through
// RegisterPrimitiveCreator, which works on the table being built and can therefore be called while
// the table is still being set up.
void RegisterQuadricPrimitives() {
    static const bool registered = [] {
        RegisterPrimitiveCreator("sphere", ReadPrimitiveOfKind<TSpherePrimitive>);
        RegisterPrimitiveCreator("cylinder", ReadPrimitiveOfKind<TCylinderPrimitive>);
        return true;
    }();
    (void)registered;
}
