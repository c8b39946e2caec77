// The world camera: parameters, screen mapping, projection, image frame,
// clipping, navigation and the solver interface.
#include "scene/camera/worldcamera.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/changestamp.h"
#include "model/persisttext.h"

namespace {

constexpr double kFocalUnit = 25.0;
// Below this, a focal length read from a document without a version record
// is in units of 25.
constexpr double kOlderFocalLimit = 10.0;
// The ten-digit pi of the modeling core.
constexpr double kPi = 3.141592654;
// Points nearer to the eye's plane than this are taken to lie this far in
// front of it, so that projecting them divides by a non-zero depth.
constexpr double kEyePlaneDepth = 1e-12;
// A line whose direction is this close to the image plane counts as
// parallel to it.
constexpr double kParallelDeterminant = 1e-15;
// The clipping plane lies this fraction of the way from the eye to the look
// point (0.05 F in front of the eye).
constexpr double kClipFraction = 0.005;
constexpr double kLookDistance = 10.0;  // the look point is 10 F ahead

constexpr const char* kParameterNames[TWorldCamera::kParameterCount] = {
    "EX", "EY", "EZ", "alpha", "beta", "gamma", "f", "CX", "CY"};
constexpr double kDefaults[TWorldCamera::kParameterCount] = {
    15.87212,
    6.04656,
    8.3062,
    1.86091,
    1.13263,
    0.01524,
    TWorldCamera::kDefaultFocalLength,
    0.0,
    0.0};

// The camera's names, made once: copies of a name share its text, so that
// naming a camera's variables allocates nothing.
const TRefString& CameraBlockName() {
    static const TRefString name("camera");
    return name;
}

void NameCameraVariables(TStateObject& parameters) {
    static const TRefString stateName("Worldcamera");
    static const std::array<TRefString, TWorldCamera::kParameterCount> names = [] {
        std::array<TRefString, TWorldCamera::kParameterCount> made;
        for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i) {
            made[i] = TRefString(kParameterNames[i]);
        }
        return made;
    }();
    parameters.SetName(stateName);
    for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i) {
        parameters.SetVariableName(i, names[i]);
    }
}

// sgn(x) (e^(|x| / 2) - 1): slow near the press point, fast far from it.
double NavigationGain(double x) {
    const double sign = x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
    return sign * (std::exp(std::fabs(x) / 2.0) - 1.0);
}

// The row vector |v| times the upper-left 3x3 block of |m|.
TVector3D RowTimes(const TVector3D& v, const TMatrix3D& m) {
    return TVector3D(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                     v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                     v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

TVector3D Unit(TVector3D v) {
    v.Normalize();
    return v;
}

double Triple(const TVector3D& a, const TVector3D& b, const TVector3D& c) {
    return Dot(a, b.Cross(c));
}

}  // namespace

// ---- construction and copying ----------------------------------------------

TWorldCamera::TWorldCamera()
    : parameters_(kParameterCount),
      block_(CameraBlockName()),
      screenScale_(1.0, 1.0),
      screenOffset_(0.0, 0.0),
      hither_(kDefaultHither),
      yon_(kDefaultYon) {
    NameCameraVariables(parameters_);
    for (std::uint32_t i = 0; i < kParameterCount; ++i)
        parameters_.SetValue(i, kDefaults[i]);
    block_.BindToCamera(*this);
}

TWorldCamera::TWorldCamera(const TWorldCamera& other)
    : TPort(other),
      MPersistent(other),
      parameters_(kParameterCount),
      block_(CameraBlockName()),
      screenScale_(1.0, 1.0),
      screenOffset_(0.0, 0.0),
      hither_(kDefaultHither),
      yon_(kDefaultYon) {
    CopyFrom(other);
    block_.BindToCamera(*this);
}

TWorldCamera& TWorldCamera::operator=(const TWorldCamera& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

TWorldCamera::~TWorldCamera() = default;

void TWorldCamera::CopyFrom(const TWorldCamera& other) {
    parameters_ = other.parameters_;
    screenScale_ = other.screenScale_;
    screenOffset_ = other.screenOffset_;
    hither_ = other.hither_;
    yon_ = other.yon_;
    AdvanceCurrentStamp();
}

void TWorldCamera::Print(const char*) {}

const TWorldCamera::sProjectionGradients& TWorldCamera::GetProjectionGradients(
    std::uint32_t dim) {
    if (IsCacheValid(projectionStamp_) && projectionDim_ == dim) return projection_;
    sProjectionGradients& p = projection_;
    const TDenseMatrix* jacobian = nullptr;
    const TSparseEntry* units = nullptr;
    if (directProjection_ && block_.GetRisingUnitChain(jacobian, units)) {
        GatherFromChain(*jacobian, units, dim);
    } else {
        GatherFromGradients(dim);
    }
    projectionStamp_ = TakeChangeStamp();
    projectionDim_ = dim;
    return p;
}

namespace {

// The outputs a projection reads: rows 0, 1 and 3 of the matrix.
constexpr std::uint32_t ProjectionOutput(std::uint32_t g) {
    constexpr std::uint32_t kRows[3] = {0, 1, 3};
    return 4 * kRows[g / 4] + g % 4;
}

}  // namespace

void TWorldCamera::GatherFromChain(const TDenseMatrix& jacobian,
                                   const TSparseEntry* units, std::uint32_t dim) {
    sProjectionGradients& p = projection_;
    for (std::uint32_t g = 0; g < kProjectionEntries; ++g)
        p.entries[g] = GetValue(ProjectionOutput(g));
    // Each entry's gradient would hold, at input j's index, the product of
    // its derivative by j and j's entry where neither that derivative nor
    // the product is 0; the inputs' indices rise, so the indices any of
    // them holds come in input order.
    const double* rows[kProjectionEntries];
    for (std::uint32_t g = 0; g < kProjectionEntries; ++g)
        rows[g] = jacobian[ProjectionOutput(g)];
    p.indices.clear();
    p.lanes.clear();
    for (std::uint32_t j = 0; j < block_.GetInputCount(); ++j) {
        const std::uint32_t index = units[j].index;
        if (index == TFunctionBlock::kNoUnitEntry || index >= dim) continue;
        double products[kProjectionEntries];
        bool any = false;
        for (std::uint32_t g = 0; g < kProjectionEntries; ++g) {
            const double coefficient = rows[g][j];
            const double product = coefficient * units[j].value;
            const bool held = coefficient != 0.0 && product != 0.0;
            products[g] = held ? product : 0.0;
            any = any || held;
        }
        if (!any) continue;
        const std::size_t k = p.indices.size();
        p.indices.push_back(index);
        if (k % kProjectionLanes == 0)
            p.lanes.resize(p.lanes.size() + kProjectionEntries * kProjectionLanes, 0.0);
        for (std::uint32_t g = 0; g < kProjectionEntries; ++g)
            p.lanes[p.Place(k, g)] = products[g];
    }
}

void TWorldCamera::GatherFromGradients(std::uint32_t dim) {
    sProjectionGradients& p = projection_;
    // The gradients first: their evaluation gives the values too.
    const TSparseVector* gradients[kProjectionEntries];
    for (std::uint32_t g = 0; g < kProjectionEntries; ++g)
        gradients[g] = &GetGradient(ProjectionOutput(g));
    for (std::uint32_t g = 0; g < kProjectionEntries; ++g)
        p.entries[g] = GetValue(ProjectionOutput(g));
    // The indices: each gradient's (below |dim|) merged into those gathered
    // before it, where it holds one they lack; the gradients mostly hold
    // the same ones.
    std::vector<std::uint32_t>& merged = projectionMerge_;
    p.indices.clear();
    for (const TSparseVector* gradient : gradients) {
        const TSparseEntry* e = gradient->begin();
        const TSparseEntry* const end = gradient->end();
        auto at = p.indices.begin();
        for (; e != end && e->index < dim; ++e) {
            while (at != p.indices.end() && *at < e->index) ++at;
            if (at == p.indices.end() || *at != e->index) break;
        }
        if (e == end || e->index >= dim) continue;  // nothing new
        merged.clear();
        auto known = p.indices.cbegin();
        for (e = gradient->begin(); e != end && e->index < dim; ++e) {
            while (known != p.indices.cend() && *known < e->index)
                merged.push_back(*known++);
            if (known != p.indices.cend() && *known == e->index) ++known;
            merged.push_back(e->index);
        }
        merged.insert(merged.end(), known, p.indices.cend());
        p.indices.swap(merged);
    }
    p.ClearValues();
    for (std::uint32_t g = 0; g < kProjectionEntries; ++g) {
        std::size_t at = 0;
        for (const TSparseEntry& e : *gradients[g]) {
            if (e.index >= dim) break;
            while (p.indices[at] < e.index) ++at;
            p.lanes[p.Place(at, g)] = e.value;
        }
    }
}

void TWorldCamera::SetDirectProjectionGradients(bool direct) {
    directProjection_ = direct;
}

// ---- accessors -------------------------------------------------------------

double TWorldCamera::Parameter(std::uint32_t i) const {
    std::uint32_t output = 0;
    TPort* port = nullptr;
    block_.GetInputBinding(i, output, port);
    return port->GetValue(output);
}

TVector3D TWorldCamera::GetEye() const {
    return TVector3D(Parameter(kEyeX), Parameter(kEyeY), Parameter(kEyeZ));
}

TVector3D TWorldCamera::GetAngles() const {
    return TVector3D(Parameter(kAlpha), Parameter(kBeta), Parameter(kGamma));
}

TVector2D TWorldCamera::GetCenter() const {
    return TVector2D(Parameter(kCenterX), Parameter(kCenterY));
}

TMatrix3D TWorldCamera::GetRotation() const {
    TMatrix3D r;
    RotationMatrixFromAngles(r, GetAngles());
    return r;
}

void TWorldCamera::GetAxes(TVector3D& r0, TVector3D& r1, TVector3D& r2) const {
    const TMatrix3D r = GetRotation();
    r0 = TVector3D(r[0][0], r[0][1], r[0][2]);
    r1 = TVector3D(r[1][0], r[1][1], r[1][2]);
    r2 = TVector3D(r[2][0], r[2][1], r[2][2]);
}

TMatrix3D TWorldCamera::GetViewMatrix() {
    TMatrix3D m;
    block_.GetViewMatrix(m);
    return m;
}

TVector3D TWorldCamera::GetLookAtPoint() const {
    TVector3D r0, r1, r2;
    GetAxes(r0, r1, r2);
    return GetEye() - kLookDistance * (GetFocalLength() / kFocalUnit) * r2;
}

TVector3D TWorldCamera::GetUpVector() const {
    TVector3D r0, r1, r2;
    GetAxes(r0, r1, r2);
    return r1;
}

TBox2D TWorldCamera::GetScreenBox() const {
    return TBox2D(TVector2D::Zero, 2.0 * screenOffset_);
}

TVector2D TWorldCamera::GetFieldOfView() const {
    const double angle = std::atan(kFocalUnit / GetFocalLength());
    return TVector2D(angle, angle);
}

TChangeStamp TWorldCamera::GetChangeStamp() const {
    return std::max(changeStamp_, CurrentChangeStamp());
}

// ---- setters ---------------------------------------------------------------

void TWorldCamera::SetEye(const TVector3D& p) {
    parameters_.SetValue(kEyeX, p.x);
    parameters_.SetValue(kEyeY, p.y);
    parameters_.SetValue(kEyeZ, p.z);
}

void TWorldCamera::SetAngles(const TVector3D& a) {
    parameters_.SetValue(kAlpha, a.x);
    parameters_.SetValue(kBeta, a.y);
    parameters_.SetValue(kGamma, a.z);
}

void TWorldCamera::SetFocalLength(double f) {
    parameters_.SetValue(kFocalLength, f);
}

void TWorldCamera::SetCenter(const TVector2D& c) {
    parameters_.SetValue(kCenterX, c.x);
    parameters_.SetValue(kCenterY, c.y);
}

void TWorldCamera::SetScreenFromBox(const TBox2D& box) {
    const double s = box.GetHeight();
    const TVector2D offset = box.GetCenter();
    if (screenScale_ == TVector2D(s, s) && screenOffset_ == offset) return;
    screenScale_ = TVector2D(s, s);
    screenOffset_ = offset;
    AdvanceCurrentStamp();
}

// ---- projection ------------------------------------------------------------

void TWorldCamera::ProjectHomogeneous(const TVector3D& p, double (&q)[4]) {
    const TMatrix3D m = GetViewMatrix();
    for (int r = 0; r < 4; ++r) {
        q[r] = m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3];
    }
    // Row 3 is the camera depth z; in the eye's plane the division would
    // give no number at all. Such a point is moved along the viewing axis
    // to a hair in front of the eye, which changes q by the last column of
    // the rows' r2 factors (CX, CY, 0.5, 1).
    if (std::fabs(q[3]) < kEyePlaneDepth) {
        const double shift = -kEyePlaneDepth - q[3];
        q[0] += Parameter(kCenterX) * shift;
        q[1] += Parameter(kCenterY) * shift;
        q[2] += 0.5 * shift;
        q[3] = -kEyePlaneDepth;
    }
}

TVector2D TWorldCamera::Project(const TVector3D& p) {
    double q[4];
    ProjectHomogeneous(p, q);
    return TVector2D(q[0] / q[3] * screenScale_.x + screenOffset_.x,
                     q[1] / q[3] * screenScale_.y + screenOffset_.y);
}

TVector3D TWorldCamera::ProjectWithDepth(const TVector3D& p) {
    double q[4];
    ProjectHomogeneous(p, q);
    // One scale serves both axes.
    return TVector3D(q[0] * screenScale_.x / q[3] + screenOffset_.x,
                     q[1] * screenScale_.x / q[3] + screenOffset_.y, q[2] / q[3]);
}

// ---- image frame -----------------------------------------------------------

void TWorldCamera::GetImageFrame(TVector3D& origin, TVector3D& uAxis,
                                 TVector3D& vAxis) const {
    const double w = 2.0 * screenOffset_.x;
    const double h = 2.0 * screenOffset_.y;
    const double f = GetFocalLength() / kFocalUnit;
    const TVector2D c = GetCenter();
    TVector3D r0, r1, r2;
    GetAxes(r0, r1, r2);
    const TVector3D eye = GetEye();
    auto toWorld = [&](double x, double y, double z) {
        return x * r0 + y * r1 + z * r2 + eye;
    };

    // The photograph's corners on the image plane, at camera depth -F: pixel
    // (0, 0), (W, 0) and (0, H). A screen without height has no width
    // either, and a side of zero length gives no step along it.
    const double halfWidth = h != 0 ? w / (2.0 * h) : 0.0;
    const TVector3D a = toWorld(-halfWidth - c.x, c.y + 0.5, -f);
    const TVector3D b = toWorld(halfWidth - c.x, c.y + 0.5, -f);
    const TVector3D cc = toWorld(-halfWidth - c.x, c.y - 0.5, -f);
    origin = a;
    uAxis = w != 0 ? (b - a) / w : TVector3D::Zero;
    vAxis = h != 0 ? (cc - a) / h : TVector3D::Zero;
}

TVector3D TWorldCamera::ImagePointToWorld(const TVector2D& pixel) const {
    TVector3D origin, u, v;
    GetImageFrame(origin, u, v);
    return origin + pixel.x * u + pixel.y * v;
}

TVector2D TWorldCamera::IntersectImagePlane(const TLine3D& line) const {
    TVector3D origin, u, v;
    GetImageFrame(origin, u, v);
    // origin + s u + t v = p + l d, solved for (s, t, l) by Cramer's rule
    // over the columns u, v and -d.
    const TVector3D nd = -line.GetDirection();
    const TVector3D rhs = line.GetPoint() - origin;
    const double det = Triple(u, v, nd);
    if (std::fabs(det) <= kParallelDeterminant) return TVector2D::Zero;
    return TVector2D(Triple(rhs, v, nd) / det, Triple(u, rhs, nd) / det);
}

void TWorldCamera::GetFrustumPlanes(TPlane3D& left, TPlane3D& top, TPlane3D& right,
                                    TPlane3D& bottom) const {
    TVector3D origin, u, v;
    GetImageFrame(origin, u, v);
    const double w = 2.0 * screenOffset_.x;
    const double h = 2.0 * screenOffset_.y;
    const TVector3D c0 = origin;
    const TVector3D c1 = origin + w * u;
    const TVector3D c2 = origin + w * u + h * v;
    const TVector3D c3 = origin + h * v;
    const TVector3D eye = GetEye();
    left.SetFromPoints(eye, c3, c0);
    top.SetFromPoints(eye, c0, c1);
    right.SetFromPoints(eye, c1, c2);
    bottom.SetFromPoints(eye, c2, c3);
}

std::unique_ptr<TPolygon3D> TWorldCamera::ClipPolygon(
    const TGrowArray<TVector3D>& polygon, TGrowArray<std::int32_t>& indexMap) const {
    const std::uint32_t count = polygon.GetCount();
    if (count == 0) return nullptr;
    const TVector3D eye = GetEye();
    const TVector3D look = GetLookAtPoint();
    const TVector3D n = Unit(look - eye);
    const double d = -Dot(n, eye + kClipFraction * (look - eye));
    auto inside = [&](const TVector3D& p) { return Dot(n, p) + d >= 0; };

    std::unique_ptr<TPolygon3D> result;
    auto emit = [&](const TVector3D& p, std::int32_t index) {
        if (!result) result = std::make_unique<TPolygon3D>();
        result->Append(p);
        indexMap.Append(index);
    };
    std::uint32_t previous = count - 1;
    for (std::uint32_t current = 0; current < count; previous = current++) {
        const TVector3D& p = polygon[previous];
        const TVector3D& c = polygon[current];
        const bool pIn = inside(p), cIn = inside(c);
        if (pIn != cIn) emit(TLine3D(p, c).IntersectPlane(n, d), -1);
        if (cIn) emit(c, static_cast<std::int32_t>(current));
    }
    return result;
}

void TWorldCamera::FitToBox(const TBox3D& box) {
    const TVector3D eye = GetEye();
    const TVector3D n = Unit(GetLookAtPoint() - eye);
    TBox3D grown = box;
    grown.Inset(-0.01 * box.GetSize());
    double nearest = 1e30, farthest = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const TVector3D c((corner & 1) ? grown.GetMax().x : grown.GetMin().x,
                          (corner & 2) ? grown.GetMax().y : grown.GetMin().y,
                          (corner & 4) ? grown.GetMax().z : grown.GetMin().z);
        const double t = Dot(n, c - eye);
        if (t > 0) {
            nearest = std::min(nearest, t);
            farthest = std::max(farthest, t);
        } else {
            nearest = 0.0;
        }
    }
    // A near plane too close to the eye would waste the depth buffer's
    // precision: at most 64 to 1.
    if (nearest <= farthest / 64.0) {
        if (farthest == 0) {
            nearest = 1.0;
            farthest = 2.0;
        } else {
            nearest = farthest / 64.0;
        }
    }
    hither_ = nearest;
    yon_ = farthest;
}

// ---- look-at and navigation ------------------------------------------------

TVector3D CameraAnglesFromLookAt(const TVector3D& eye, const TVector3D& target,
                                 const TVector3D& up) {
    const TVector3D d = Unit(target - eye);
    const double alpha = -std::atan2(d.x, d.y);
    const double beta = kPi - std::acos(std::clamp(d.z, -1.0, 1.0));
    // The up vector in the frame of the first two rotations.
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double ux = Dot(TVector3D(ca, sa, 0.0), up);
    const double uy = Dot(TVector3D(-cb * sa, cb * ca, sb), up);
    return TVector3D(alpha, beta, -std::atan2(ux, uy));
}

void TWorldCamera::DollyStep(double a, double b, double speed) {
    const TVector3D eye = GetEye();
    TVector3D dir = Unit(ImagePointToWorld(GetScreenBox().GetCenter()) - eye);
    dir.z = 0.0;  // along the ground: the eye keeps its height
    const TVector3D newEye = eye - NavigationGain(b) * speed * dir;
    TMatrix3D turn;
    turn.RotateAboutAxis(TVector3D(0.0, 0.0, 1.0), NavigationGain(0.2 * a) * speed);
    const TVector3D target = newEye + RowTimes(GetLookAtPoint() - eye, turn);
    const TVector3D up = RowTimes(GetUpVector(), turn);
    SetAngles(CameraAnglesFromLookAt(newEye, target, up));
    SetEye(newEye);
}

void TWorldCamera::PanStep(double a, double b, double speed) {
    const TVector3D eye = GetEye();
    const TVector3D look = GetLookAtPoint();
    const TVector3D up = GetUpVector();
    const TVector3D side = Unit(up.Cross(look - eye));
    const double s1 = NavigationGain(a) * speed;
    const double s2 = -NavigationGain(b) * speed;
    const TVector3D shift(-s1 * side.x, -s1 * side.y, s2 - s1 * side.z);
    SetAngles(CameraAnglesFromLookAt(eye + shift, look + shift, up));
    SetEye(eye + shift);
}

void TWorldCamera::FollowImageCamera(TWorldCamera& before, TWorldCamera& after) {
    SetEye(after.GetEye());
    SetAngles(after.GetAngles());
    const double f = GetFocalLength() * after.GetFocalLength() / before.GetFocalLength();
    SetFocalLength(f);
    SetCenter(GetCenter() +
              (after.GetCenter() - before.GetCenter()) * (f / after.GetFocalLength()));
}

void TWorldCamera::MatchCamera(TWorldCamera& other, bool fill) {
    const TBox2D mine = GetScreenBox(), theirs = other.GetScreenBox();
    double k = 1.0;
    // Without a size on either side there is no aspect ratio to adapt to.
    if (mine.GetWidth() != 0 && mine.GetHeight() != 0 && theirs.GetWidth() != 0 &&
        theirs.GetHeight() != 0) {
        const double rh = mine.GetHeight() / theirs.GetHeight();
        const double rw = mine.GetWidth() / theirs.GetWidth();
        if ((fill && rw > rh) || (!fill && rh > rw)) k = rh / rw;
    }
    SetEye(other.GetEye());
    SetAngles(other.GetAngles());
    SetFocalLength(other.GetFocalLength() / k);
    SetCenter(other.GetCenter() / k);
}

// ---- solver interface ------------------------------------------------------

void TWorldCamera::SetFixedParameters(std::uint32_t photoPins, std::uint32_t dragPins) {
    const bool fixed = photoPins > 50 || (photoPins > 20 && dragPins <= 1);
    parameters_.SetAllFrozen(fixed);
    if (!fixed && photoPins < 10) {
        parameters_.SetFrozen(kCenterX, true);
        parameters_.SetFrozen(kCenterY, true);
    }
}

std::uint32_t TWorldCamera::AddVariables(TVariableList& list) {
    std::uint32_t added = 0;
    for (std::uint32_t i = 0; i < kParameterCount; ++i) {
        if (parameters_.IsFrozen(i)) continue;
        const bool center = i == kCenterX || i == kCenterY;
        list.Append({&parameters_, i, center ? -0.5 : TVariableRef::kUnboundedLower,
                     center ? 0.5 : TVariableRef::kUnboundedUpper});
        ++added;
    }
    return added;
}

// ---- the camera record -----------------------------------------------------

bool TWorldCamera::Read(TStream& stream) {
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    PersistCheck(PersistReadKeyword(stream) == kPersistState);
    parameters_.Read(stream);
    char token[kPersistTokenSize];
    PersistReadToken(stream, token, sizeof token);
    // Older documents keep the principal point in a record of its own.
    if (PersistCompareKeyword(token, kPersistCenter)) {
        PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
        float x, y;
        PersistReadFloat(stream, x);
        PersistReadFloat(stream, y);
        PersistCheck(PersistReadKeyword(stream) == kPersistCloseBrace);
        PersistCheck(PersistReadKeyword(stream) == kPersistCloseBrace);
        SetCenter(TVector2D(x, y));
    }
    AdvanceCurrentStamp();
    changeStamp_ = CurrentChangeStamp();
    return true;
}

void TWorldCamera::ApplyOlderFocalUnit() {
    if (GetFocalLength() < kOlderFocalLimit)
        SetFocalLength(GetFocalLength() * kFocalUnit);
}

bool TWorldCamera::Write(TStream& stream) {
    PersistWriteKeyword(stream, kPersistCamera);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    parameters_.Write(stream);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}
