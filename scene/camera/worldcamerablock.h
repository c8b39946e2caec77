// TWorldCameraBlock, the function block that turns a camera's nine
// parameters into its viewing matrix, rotation, eye, scaled focal length and
// principal point, with the exact derivative of every output.
//
//   inputs  0..2 eye E    3..5 angles a, b, g    6 f    7, 8 CX, CY
//   outputs 0..15  the 4x4 viewing matrix, row by row:
//                    [ CX r2 - F r0   -(row . E)     ]
//                    [ CY r2 + F r1   -(row . E)     ]
//                    [ 0.5 r2         -0.5 r2.E - 0.5 ]
//                    [ r2             -r2.E          ]
//           16..24 the rotation R, rows r0, r1, r2
//           25..27 E    28 F = f / 25    29, 30 CX, CY
//
// Applied to a homogeneous world point (P, 1) the viewing matrix gives
// (CX z - F xc, CY z + F yc, 0.5 z - 0.5, z), with (xc, yc, z) = R (P - E).
#pragma once

#include <cstdint>
#include <memory>

#include "model/functionblock.h"
#include "model/matrix3d.h"

class TWorldCamera;

class TWorldCameraBlock : public TFunctionBlock {
  public:
    static constexpr std::uint32_t kInputCount = 9;
    static constexpr std::uint32_t kOutputCount = 31;
    // Output numbers of the groups after the viewing matrix.
    static constexpr std::uint32_t kRotationOutput = 16;
    static constexpr std::uint32_t kEyeOutput = 25;
    static constexpr std::uint32_t kScaledFocalOutput = 28;
    static constexpr std::uint32_t kCenterOutput = 29;

    // Nine unbound inputs, 31 outputs.
    explicit TWorldCameraBlock(const TRefString& name);
    // Named as |other|; no bindings are copied.
    explicit TWorldCameraBlock(const TWorldCameraBlock& other);
    TWorldCameraBlock& operator=(const TWorldCameraBlock&) = delete;

    // A new block of this kind with the same name and no bindings.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    // All 31 outputs and all 279 partial derivatives, zeros included.
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    // The outputs alone, bit for bit those of Evaluate.
    void EvaluateValues(TDenseVector& values) override;

    // Binds input i to variable i of |camera|'s parameters (i = 0 .. 8) and
    // remembers the camera (not owned).
    void BindToCamera(TWorldCamera& camera);
    TWorldCamera* GetCamera() const { return camera_; }
    // Outputs 0 to 15, row by row, made current first.
    void GetViewMatrix(TMatrix3D& matrix);

  private:
    TWorldCamera* camera_ = nullptr;
};

// The block's formulas on plain numbers: the 31 outputs of the inputs |in|
// into |out|, and when |jacobian| is not null (31 rows, 9 columns) every
// partial derivative.
void EvaluateWorldCameraBlock(const double (&in)[9], double* out, TDenseMatrix* jacobian);
