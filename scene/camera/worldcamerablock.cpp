// The camera block's closed-form outputs and their exact derivatives.
#include "scene/camera/worldcamerablock.h"

#include <cmath>

#include "scene/camera/worldcamera.h"

namespace {

constexpr double kBlockFocalUnit = 25.0;  // f / 25 is the focal length in screen heights

double Dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

void EvaluateWorldCameraBlock(const double (&in)[9], double* out,
                              TDenseMatrix* jacobian) {
    const double eye[3] = {in[0], in[1], in[2]};
    const double f = in[6], cx = in[7], cy = in[8];
    const double F = f / kBlockFocalUnit;
    const double ca = std::cos(in[3]), sa = std::sin(in[3]);
    const double cb = std::cos(in[4]), sb = std::sin(in[4]);
    const double cg = std::cos(in[5]), sg = std::sin(in[5]);

    // The rotation R = Rz(g) Rx(b) Rz(a); its rows are the camera's axes in
    // world coordinates.
    const double r[3][3] = {
        {cg * ca - cb * sg * sa, cb * ca * sg + cg * sa, sg * sb},
        {-cg * cb * sa - ca * sg, cg * cb * ca - sg * sa, cg * sb},
        {sb * sa, -sb * ca, cb},
    };
    const double d2 = Dot3(r[2], eye);

    // The viewing matrix, row by row; column 3 of each row moves the eye to
    // the origin.
    for (int c = 0; c < 3; ++c) {
        out[c] = cx * r[2][c] - F * r[0][c];
        out[4 + c] = cy * r[2][c] + F * r[1][c];
        out[8 + c] = 0.5 * r[2][c];
        out[12 + c] = r[2][c];
    }
    out[3] = -(out[0] * eye[0] + out[1] * eye[1] + out[2] * eye[2]);
    out[7] = -(out[4] * eye[0] + out[5] * eye[1] + out[6] * eye[2]);
    out[11] = -0.5 * d2 - 0.5;
    out[15] = -d2;
    for (int k = 0; k < 9; ++k)
        out[TWorldCameraBlock::kRotationOutput + k] = r[k / 3][k % 3];
    for (int k = 0; k < 3; ++k) out[TWorldCameraBlock::kEyeOutput + k] = eye[k];
    out[TWorldCameraBlock::kScaledFocalOutput] = F;
    out[TWorldCameraBlock::kCenterOutput] = cx;
    out[TWorldCameraBlock::kCenterOutput + 1] = cy;
    if (jacobian == nullptr) return;

    // The rotation's derivatives with respect to a, b and g: dr[k][row][col].
    const double dr[3][3][3] = {
        {
            {-cg * sa - cb * sg * ca, cg * ca - cb * sg * sa, 0.0},
            {sg * sa - cg * cb * ca, -cg * cb * sa - sg * ca, 0.0},
            {sb * ca, sb * sa, 0.0},
        },
        {
            {sb * sg * sa, -sb * sg * ca, sg * cb},
            {cg * sb * sa, -cg * sb * ca, cg * cb},
            {cb * sa, -cb * ca, -sb},
        },
        {
            {-sg * ca - cb * cg * sa, cb * cg * ca - sg * sa, cg * sb},
            {sg * cb * sa - cg * ca, -sg * cb * ca - cg * sa, -sg * sb},
            {0.0, 0.0, 0.0},
        },
    };

    TDenseMatrix& d = *jacobian;
    d.Fill(0.0);
    constexpr int kAngle = 3, kFocal = 6, kCx = 7, kCy = 8;
    // The angle columns: the viewing matrix's rows are combinations of r0,
    // r1 and r2 with constant factors, so they differentiate row by row; the
    // fourth column is minus the derivative of the first three dotted with E.
    for (int k = 0; k < 3; ++k) {
        const double* dr0 = dr[k][0];
        const double* dr1 = dr[k][1];
        const double* dr2 = dr[k][2];
        double row0[3], row1[3], row2[3], row3[3];
        for (int c = 0; c < 3; ++c) {
            row0[c] = cx * dr2[c] - F * dr0[c];
            row1[c] = cy * dr2[c] + F * dr1[c];
            row2[c] = 0.5 * dr2[c];
            row3[c] = dr2[c];
            d[c][kAngle + k] = row0[c];
            d[4 + c][kAngle + k] = row1[c];
            d[8 + c][kAngle + k] = row2[c];
            d[12 + c][kAngle + k] = row3[c];
            for (int rr = 0; rr < 3; ++rr) {
                d[TWorldCameraBlock::kRotationOutput + 3 * rr + c][kAngle + k] =
                    dr[k][rr][c];
            }
        }
        d[3][kAngle + k] = -Dot3(row0, eye);
        d[7][kAngle + k] = -Dot3(row1, eye);
        d[11][kAngle + k] = -Dot3(row2, eye);
        d[15][kAngle + k] = -Dot3(row3, eye);
    }
    for (int c = 0; c < 3; ++c) {
        // The fourth column with respect to the eye: minus the row's first
        // three entries.
        for (int row = 0; row < 4; ++row) d[4 * row + 3][c] = -out[4 * row + c];
        d[c][kFocal] = -r[0][c] / kBlockFocalUnit;
        d[c][kCx] = r[2][c];
        d[4 + c][kFocal] = r[1][c] / kBlockFocalUnit;
        d[4 + c][kCy] = r[2][c];
        d[TWorldCameraBlock::kEyeOutput + c][c] = 1.0;
    }
    d[3][kFocal] = Dot3(r[0], eye) / kBlockFocalUnit;
    d[3][kCx] = -d2;
    d[7][kFocal] = -Dot3(r[1], eye) / kBlockFocalUnit;
    d[7][kCy] = -d2;
    d[TWorldCameraBlock::kScaledFocalOutput][kFocal] = 1.0 / kBlockFocalUnit;
    d[TWorldCameraBlock::kCenterOutput][kCx] = 1.0;
    d[TWorldCameraBlock::kCenterOutput + 1][kCy] = 1.0;
}

TWorldCameraBlock::TWorldCameraBlock(const TRefString& name)
    : TFunctionBlock(kInputCount, kOutputCount, name) {}

TWorldCameraBlock::TWorldCameraBlock(const TWorldCameraBlock& other)
    : TFunctionBlock(kInputCount, kOutputCount, other.GetName()) {}

std::unique_ptr<TFunctionBlock> TWorldCameraBlock::Clone() const {
    return std::make_unique<TWorldCameraBlock>(*this);
}

void TWorldCameraBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    double in[kInputCount];
    for (std::uint32_t j = 0; j < kInputCount; ++j) in[j] = InputValue(j);
    EvaluateWorldCameraBlock(in, values.Element(0), &jacobian);
}

void TWorldCameraBlock::EvaluateValues(TDenseVector& values) {
    double in[kInputCount];
    for (std::uint32_t j = 0; j < kInputCount; ++j) in[j] = InputValue(j);
    EvaluateWorldCameraBlock(in, values.Element(0), nullptr);
}

void TWorldCameraBlock::BindToCamera(TWorldCamera& camera) {
    for (std::uint32_t i = 0; i < kInputCount; ++i) {
        BindInput(i, i, &camera.GetStateObject());
    }
    camera_ = &camera;
}

void TWorldCameraBlock::GetViewMatrix(TMatrix3D& matrix) {
    for (int k = 0; k < 16; ++k)
        matrix[k / 4][k % 4] = GetValue(static_cast<std::uint32_t>(k));
}
