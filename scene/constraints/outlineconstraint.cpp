// The outline constraints of curved shapes: a point on the image of a
// circular edge (the conic through five projected corners) and a point on
// the apparent outline of an ellipsoid (the projected quadric's conic).
#include <cmath>
#include <span>

#include "model/conicoutline.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/constraint.h"
#include "scene/constraints/constraintrows_internal.h"

using namespace constraint_internal;

namespace {

// The row of Q(target) from |blocks| derivative blocks after the coefficients
// of |conic| and the gradient of each block's input (walked by |walk|, slot j
// for block j): at every index the sum over j of dQ(target)/d(input j) x the
// input's gradient there.
template <std::size_t N>
void AppendConicRow(std::span<const double, N> conic, std::uint32_t blocks,
                    const TVector2D& target, TGradientWalk& walk, TRowSet& rows) {
    double partial[TGradientWalk::kCapacity];
    for (std::uint32_t j = 0; j < blocks; ++j) {
        const std::span<const double, kConicCoefficients> block(
            conic.data() + kConicCoefficients * (1 + j), kConicCoefficients);
        partial[j] = EvaluateConic(block, target.x, target.y);
    }
    while (walk.Next()) {
        const double* g = walk.Values();
        double v = 0.0;
        for (std::uint32_t j = 0; j < blocks; ++j) v += partial[j] * g[j];
        rows.Append(0, v, walk.Index());
    }
}

double ConicAt(std::span<const double> conic, const TVector2D& t) {
    return EvaluateConic(
        std::span<const double, kConicCoefficients>(conic.data(), kConicCoefficients),
        t.x, t.y);
}

}  // namespace

// --- TCircleConstraint -----------------------------------------------------

TCircleConstraint::TCircleConstraint(const TVector2D& pixel, const TVertices& vertices,
                                     TWorldCamera* camera)
    : TConstraint(kGain),
      vertices_(vertices),
      camera_(camera),
      target_(camera != nullptr ? NormalisedImagePoint(*camera, pixel)
                                : TVector2D::Zero) {}

void TCircleConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                 std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 1);
    bool usable = camera_ != nullptr;
    for (const TPortRef& v : vertices_) usable = usable && v.IsValid();
    if (!usable) {
        rows.MarkDead();
        rows.Finish();
        return;
    }
    // The five projections with their rows x1, y1, ..., x5, y5.
    const std::uint32_t dim = rows.GetDim();
    TSparseVector projected[2 * kVertexCount];
    double p[2 * kVertexCount];
    for (std::uint32_t k = 0; k < kVertexCount; ++k) {
        const sProjectedVertex v = ProjectVertex(*camera_, vertices_[k], dim,
                                                 projected[2 * k], projected[2 * k + 1]);
        usable = usable && v.finite;
        p[2 * k] = v.point.x;
        p[2 * k + 1] = v.point.y;
    }
    if (!usable) {
        rows.MarkDead();
        rows.Finish();
        return;
    }
    double out[kFivePointOutputs];
    ConicThroughFivePoints(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                           std::span<double, kFivePointOutputs>(out));
    ApplyConicSign(out);
    rows.SetResidual(0, GetGain() * (0.0 - ConicAt(out, target_)));
    TGradientWalk walk(dim);
    for (const TSparseVector& row : projected) walk.Add(row);
    AppendConicRow(std::span<const double, kFivePointOutputs>(out), kFivePointInputs,
                   target_, walk, rows);
    rows.Finish();
}

// --- TEllipsoidConstraint --------------------------------------------------

TEllipsoidConstraint::TEllipsoidConstraint(const TVector2D& pixel,
                                           const TPortRef& quadric, TWorldCamera* camera)
    : TConstraint(kGain),
      quadric_(quadric.GetPort(), quadric.GetIndex(), TPortRef::kQuadricOutputs),
      camera_(camera),
      target_(pixel) {}

void TEllipsoidConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                    std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 1);
    if (camera_ == nullptr || !quadric_.IsValid()) {
        rows.MarkDead();
        rows.Finish();
        return;
    }
    // The differentiated inputs, in block order: the camera block's outputs
    // 16 to 30 (r0, r1, r2, e, F, CX, CY), then the seven quadric values.
    TWorldCameraBlock& block = camera_->GetFunctionBlock();
    const std::uint32_t cameraFirst = TWorldCameraBlock::kRotationOutput;
    static constexpr std::uint32_t kCameraBlocks = kOutlineBlockQuadric;
    double in[kOutlineInputs];
    for (std::uint32_t k = 0; k < kOutlineBlockF; ++k) {
        in[kOutlineR0 + k] = block.GetValue(cameraFirst + k);  // r0, r1, r2, e
    }
    in[kOutlineF] = block.GetValue(TWorldCameraBlock::kScaledFocalOutput);
    in[kOutlineCX] = block.GetValue(TWorldCameraBlock::kCenterOutput);
    in[kOutlineCY] = block.GetValue(TWorldCameraBlock::kCenterOutput + 1);
    const TVector2D offset = camera_->GetScreenOffset();
    in[kOutlineW] = 2.0 * offset.x;
    in[kOutlineH] = 2.0 * offset.y;
    for (std::uint32_t k = 0; k < TPortRef::kQuadricOutputs; ++k) {
        in[kOutlineA11 + k] = quadric_.GetValue(k);
    }

    double out[kOutlineOutputs];
    ProjectQuadricOutlineWithDerivatives(std::span<const double, kOutlineInputs>(in),
                                         std::span<double, kOutlineOutputs>(out));
    ApplyConicSign(out);
    rows.SetResidual(0, GetGain() * (0.0 - ConicAt(out, target_)));
    TGradientWalk walk(rows.GetDim());
    for (std::uint32_t k = 0; k < kCameraBlocks; ++k) {
        walk.Add(block.GetGradient(cameraFirst + k));
    }
    for (std::uint32_t k = 0; k < TPortRef::kQuadricOutputs; ++k) {
        walk.Add(quadric_.GetGradient(k));
    }
    AppendConicRow(std::span<const double, kOutlineOutputs>(out), kOutlineBlocks, target_,
                   walk, rows);
    rows.Finish();
}
