// The standard function blocks that editing commands place between variables
// of different objects, and that the scene document stores by type name:
//
//   "MultiplyBlock"        product = leftOp x rightOp
//   "AddConstantBlock"     sum_k = leftOp_k + c, for k < n
//   "ConstantBlock"        constant = c (no inputs)
//   "PlaneParameterBlock"  a point (X, Y, Z) and the orientation (alpha, beta)
//                          of the plane through three points p0, p1, p2
//   "ZPlaneBlock"          the point (s, t) of the horizontal plane z = Z0
#pragma once

#include <cstdint>
#include <memory>

#include "model/functionblock.h"

class TMultiplyBlock : public TFunctionBlock {
  public:
    // Unbound (for loading).
    TMultiplyBlock();
    TMultiplyBlock(TPort* left, std::uint32_t leftIndex, TPort* right,
                   std::uint32_t rightIndex);
    // A new unbound block.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;
};

class TAddConstantBlock : public TFunctionBlock {
  public:
    // The unbound block of the loader: n = 1 and c = 1.570796327 (pi/2 to
    // nine decimals, not the double nearest to pi/2).
    static constexpr double kQuarterTurn = 1.570796327;

    TAddConstantBlock();
    // n inputs and outputs; input k reads output (first + k) of |port|.
    TAddConstantBlock(double c, TPort* port, std::uint32_t first, std::uint32_t n);
    // A new unbound block with the same n and c.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;

    double GetConstant() const { return constant_; }
    // Overwrites the constant in place; no stamp moves.
    void SetConstant(double c) { constant_ = c; }

    // Own record: Read starts after its "{": unsigned count, number constant,
    // "}". The count read is checked, not applied: the block keeps the shape
    // it was made with, and Write gives that shape's count.
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;

  private:
    TAddConstantBlock(std::uint32_t n, double c);

    double constant_;
};

class TConstantBlock : public TFunctionBlock {
  public:
    // The loader makes it with 0.0: the constant is not stored in documents.
    explicit TConstantBlock(double c = 0.0);
    // A new block with the same constant.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;
    double GetConstant() const { return constant_; }

  private:
    double constant_;
};

// Inputs 0..8: p0x, p0y, p0z, p1x, ..., p2z (input 3k + a is coordinate a of
// point k); 9 "s", 10 "t". Outputs:
//   X, Y, Z = p0 + s (p1 - p0) + t (p2 - p0)
//   alpha   = acos(ny / sqrt(nx^2 + ny^2 + 1e-10))
//   beta    = acos(nz / sqrt(nx^2 + ny^2 + nz^2 + 1e-10))
// with n = (p1 - p0) x (p2 - p0), not normalised.
class TPlaneParameterBlock : public TFunctionBlock {
  public:
    enum { kInputS = 9, kInputT = 10 };
    enum { kOutputX = 0, kOutputY, kOutputZ, kOutputAlpha, kOutputBeta };

    // Unbound (for loading).
    TPlaneParameterBlock();
    // A new block bound to the same port outputs.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;
};

class TZPlaneBlock : public TFunctionBlock {
  public:
    // Unbound (for loading).
    TZPlaneBlock();
    TZPlaneBlock(TPort* z0, std::uint32_t z0Index, TPort* s, std::uint32_t sIndex,
                 TPort* t, std::uint32_t tIndex);
    // A new unbound block.
    std::unique_ptr<TFunctionBlock> Clone() const override;
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override;
    void EvaluateValues(TDenseVector& values) override;
};

// The unbound block of the given type name, or null for any other name.
std::unique_ptr<TFunctionBlock> CreateFunctionBlock(const TRefString& typeName);
