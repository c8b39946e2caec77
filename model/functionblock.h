// TFunctionBlock, a port whose outputs are computed from other ports'
// outputs: the links of the parameter dataflow graph.
//
//   port A.out k --> input 0 --.
//                               +--> Evaluate --> outputs 0..m-1
//   port B.out l --> input 1 --'      (values and the m x n local derivatives)
//
// Values and gradients are computed when asked for and cached until the
// current change stamp moves. One Evaluate serves the gradients of all
// outputs: gradient_i = sum over j of D[i][j] x (gradient of input j), a
// sparse combination of the inputs' gradients over the state vector. The
// gradients and the local derivatives are held by the block and refilled in
// place, so a recompute allocates nothing once their sizes are known.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/changestamp.h"
#include "model/densematrix.h"
#include "model/densevector.h"
#include "model/growarray.h"
#include "model/persistent.h"
#include "model/port.h"

class TFunctionBlock : public TPort, public MPersistent {
  public:
    // |inputs| unbound, unnamed inputs and |outputs| unnamed outputs; every
    // cache starts stale.
    TFunctionBlock(std::uint32_t inputs, std::uint32_t outputs, const TRefString& name);
    ~TFunctionBlock() override;
    TFunctionBlock(const TFunctionBlock&) = delete;
    TFunctionBlock& operator=(const TFunctionBlock&) = delete;

    // The value of output |i|, evaluated at most once per change.
    double GetValue(std::uint32_t i) override;
    // The gradient of output |i| over the current state vector (declared
    // dimension: its entry count, 0 without one).
    const TSparseVector& GetGradient(std::uint32_t i) override;
    std::uint32_t GetCount() const override {
        return static_cast<std::uint32_t>(outputs_.size());
    }
    // The output's name, or "unnamed".
    const TRefString& GetOutputName(std::uint32_t i) const override;
    void Print(const char* label) override;
    const TRefString& GetName() const override { return name_; }

    // A new block of the same kind (each kind says what it copies).
    virtual std::unique_ptr<TFunctionBlock> Clone() const = 0;
    // Writes all output values into |values| and all local derivatives into
    // |jacobian| (row: output, column: input), zeros included.
    virtual void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) = 0;
    // Writes the output values only; the base evaluates into a scratch
    // matrix.
    virtual void EvaluateValues(TDenseVector& values);

    std::uint32_t GetInputCount() const {
        return static_cast<std::uint32_t>(inputs_.size());
    }
    // Input |i| reads output |outputIndex| of |port| from now on. Nothing is
    // recomputed and no stamp moves.
    void BindInput(std::uint32_t i, std::uint32_t outputIndex, TPort* port);
    // The binding of input |i|; |port| is null while unbound.
    void GetInputBinding(std::uint32_t i, std::uint32_t& outputIndex, TPort*& port) const;
    void SetInputName(std::uint32_t i, const TRefString& name);
    // The input's name, or "unnamed".
    const TRefString& GetInputName(std::uint32_t i) const;
    void SetOutputName(std::uint32_t i, const TRefString& name);
    void SetName(const TRefString& name) { name_ = name; }
    bool IsConsistent() const { return true; }

  protected:
    // The current value of the output that input |j| is bound to.
    double InputValue(std::uint32_t j) const;

  private:
    struct sInputBinding {
        TPort* port = nullptr;  // not owned; null until bound
        std::uint32_t outputIndex = 0;
        std::optional<TRefString> name;  // empty when unnamed
    };
    struct sOutputEntry {
        TSparseVector gradient;  // refilled by every recompute
        std::optional<TRefString> name;
        TChangeStamp gradientStamp = 0;
    };

    void RecomputeGradient(std::uint32_t i);

    TChangeStamp valuesStamp_ = 0;
    TChangeStamp inputGradientsStamp_ = 0;
    TChangeStamp jacobianStamp_ = 0;
    TDenseMatrix jacobian_;
    TDenseVector outputValues_;
    std::vector<sInputBinding> inputs_;
    TGrowArray<const TSparseVector*> inputGradients_;
    std::vector<sOutputEntry> outputs_;
    TRefString name_;
};
