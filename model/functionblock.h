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
//
// A block whose outputs each depend on a few of its inputs (a primitive's
// vertices on their own coordinates and the pose) gives its local
// derivatives row by row instead (TSparseDerivatives): its dense matrix,
// outputs x inputs, is never made, so memory stays linear in the count of
// its outputs.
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

// The local derivatives of a block row by row: for each output in turn, the
// inputs its derivative may be non-zero by (ascending) and the derivatives.
class TSparseDerivatives {
  public:
    struct sEntry {
        std::uint32_t input;
        double value;
    };

    // Empties the table for a refill; the storage stays.
    void Clear() {
        rowEnds_.clear();
        entries_.clear();
    }
    // Adds the derivative by |input| to the row being filled.
    void Add(std::uint32_t input, double value) { entries_.push_back({input, value}); }
    // Closes the row being filled; the next Add starts the next output's.
    void EndRow() { rowEnds_.push_back(entries_.size()); }

    std::uint32_t GetRowCount() const {
        return static_cast<std::uint32_t>(rowEnds_.size());
    }
    const sEntry* RowBegin(std::uint32_t i) const {
        return entries_.data() + (i == 0 ? 0 : rowEnds_[i - 1]);
    }
    const sEntry* RowEnd(std::uint32_t i) const { return entries_.data() + rowEnds_[i]; }

  private:
    std::vector<std::size_t> rowEnds_;
    std::vector<sEntry> entries_;
};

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
    // The output's name: the one set, else the kind's own (made at the
    // first ask and kept), else "unnamed".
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
    // True for a block that gives its local derivatives through
    // EvaluateSparse; the gradients then never make the dense matrix.
    virtual bool HasSparseDerivatives() const { return false; }
    // Writes all output values into |values| and, row by row, the local
    // derivatives that may be non-zero into |derivatives|. The base
    // evaluates the dense matrix and keeps its non-zero entries.
    virtual void EvaluateSparse(TDenseVector& values, TSparseDerivatives& derivatives);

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

    // Where the block gives its local derivatives as a dense matrix and
    // each input's gradient holds at most one entry, their indices rising
    // strictly with the inputs (as a camera's inputs bound straight to its
    // variables in order do): brings the matrix and those entries up to
    // date as a gradient's recompute would, and gives them, each input's
    // entry at |entries| [input] (index kNoUnitEntry where its gradient is
    // empty); false otherwise. Output i's gradient then holds, in input
    // order, each product D[i][j] x entry j's value that is not 0, of the
    // inputs j with an entry and D[i][j] != 0: a user that needs several
    // outputs' gradients at once may take them from here without making
    // each one.
    bool GetRisingUnitChain(const TDenseMatrix*& jacobian, const TSparseEntry*& entries);
    static constexpr std::uint32_t kNoUnitEntry = 0xFFFFFFFFu;

  protected:
    // The current value of the output that input |j| is bound to.
    double InputValue(std::uint32_t j) const;
    // The name a kind gives output |i| until one is set; none by default.
    // Asked for only when the name is, so that a block of many outputs does
    // not make strings nobody reads.
    virtual std::optional<TRefString> DefaultOutputName(std::uint32_t /*i*/) const {
        return std::nullopt;
    }

  private:
    struct sInputBinding {
        TPort* port = nullptr;  // not owned; null until bound
        std::uint32_t outputIndex = 0;
        std::optional<TRefString> name;  // empty when unnamed
    };
    struct sOutputEntry {
        TSparseVector gradient;  // refilled by every recompute
        // The name set, or the kind's own once asked for (the model runs on
        // one thread).
        mutable std::optional<TRefString> name;
        TChangeStamp gradientStamp = 0;
    };

    void RecomputeGradient(std::uint32_t i);
    // The local derivatives and the inputs' gradients, each brought up to
    // date where stale: what every gradient's chaining reads.
    void RefreshChainTerms(bool sparse);
    // RecomputeGradient's chaining where every input's gradient holds at
    // most one entry: false (the gradient then incomplete) where a row's
    // products do not come in rising index order.
    bool ChainUnitInputs(std::uint32_t i, bool sparse);
    // The dense matrix of the local derivatives, made at its first use.
    TDenseMatrix& DenseJacobian();

    TChangeStamp valuesStamp_ = 0;
    TChangeStamp inputGradientsStamp_ = 0;
    TChangeStamp jacobianStamp_ = 0;
    // Set with the inputs' gradients: each holds at most one entry, and
    // each input's entry (index kNoUnitEntry where its gradient is empty),
    // which ChainUnitInputs reads without going through the gradients.
    bool unitInputs_ = false;
    // Set with unitInputs_: the entries (of the inputs with one) rise
    // strictly with the inputs.
    bool unitsRise_ = false;
    TGrowArray<TSparseEntry> unitEntries_;
    TDenseMatrix jacobian_;  // outputs x inputs once made
    bool jacobianMade_ = false;
    TSparseDerivatives sparse_;
    // The terms of one sparse row's chaining, refilled for each gradient.
    std::vector<double> rowCoefficients_;
    std::vector<const TSparseVector*> rowGradients_;
    TDenseVector outputValues_;
    std::vector<sInputBinding> inputs_;
    TGrowArray<const TSparseVector*> inputGradients_;
    std::vector<sOutputEntry> outputs_;
    TRefString name_;
};
