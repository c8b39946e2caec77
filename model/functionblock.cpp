// Lazy values and chained gradients of function blocks.
#include "model/functionblock.h"

#include <cassert>

#include "model/statevector.h"
#include "model/trace.h"

TFunctionBlock::TFunctionBlock(std::uint32_t inputs, std::uint32_t outputs,
                               const TRefString& name)
    : outputValues_(outputs), inputs_(inputs), outputs_(outputs), name_(name) {
    // Sized once: appending one at a time would grow the array by its
    // granularity again and again.
    inputGradients_.SetCount(inputs);
    for (std::uint32_t j = 0; j < inputs; ++j) inputGradients_[j] = nullptr;
    unitEntries_.SetCount(inputs);
}

TFunctionBlock::~TFunctionBlock() = default;

double TFunctionBlock::GetValue(std::uint32_t i) {
    if (!IsCacheValid(valuesStamp_)) {
        EvaluateValues(outputValues_);
        valuesStamp_ = TakeChangeStamp();
    }
    return outputValues_[i];
}

const TSparseVector& TFunctionBlock::GetGradient(std::uint32_t i) {
    if (!IsCacheValid(outputs_[i].gradientStamp)) RecomputeGradient(i);
    return outputs_[i].gradient;
}

void TFunctionBlock::RecomputeGradient(std::uint32_t i) {
    const bool sparse = HasSparseDerivatives();
    RefreshChainTerms(sparse);
    // The chain rule over row i of the local derivatives, into the storage
    // of the previous gradient.
    sOutputEntry& o = outputs_[i];
    o.gradient.SetDeclaredDim(TStateVector::CurrentStateVectorCount());
    if (unitInputs_ && ChainUnitInputs(i, sparse)) {
        // Done: each input gave at most one product, at its own index.
    } else if (sparse) {
        rowCoefficients_.clear();
        rowGradients_.clear();
        for (const TSparseDerivatives::sEntry* e = sparse_.RowBegin(i);
             e != sparse_.RowEnd(i); ++e) {
            rowCoefficients_.push_back(e->value);
            rowGradients_.push_back(inputGradients_[e->input]);
        }
        TSparseVector::LinearCombination(
            rowCoefficients_.data(), rowGradients_.data(),
            static_cast<std::uint32_t>(rowCoefficients_.size()), o.gradient);
    } else {
        TSparseVector::LinearCombination(jacobian_, i, inputGradients_, o.gradient);
    }
    o.gradientStamp = TakeChangeStamp();
}

bool TFunctionBlock::GetRisingUnitChain(const TDenseMatrix*& jacobian,
                                        const TSparseEntry*& entries) {
    if (HasSparseDerivatives()) return false;
    RefreshChainTerms(false);
    if (!unitInputs_ || !unitsRise_) return false;
    jacobian = &jacobian_;
    entries = unitEntries_.Data();
    return true;
}

void TFunctionBlock::RefreshChainTerms(bool sparse) {
    // The local derivatives; this rewrites the values too, which then serve
    // GetValue until the next change (values asked for first are
    // overwritten here all the same).
    if (!IsCacheValid(jacobianStamp_)) {
        if (sparse) {
            sparse_.Clear();
            EvaluateSparse(outputValues_, sparse_);
            assert(sparse_.GetRowCount() == GetCount() &&
                   "one derivative row per output");
        } else {
            Evaluate(outputValues_, DenseJacobian());
        }
        jacobianStamp_ = TakeChangeStamp();
        valuesStamp_ = jacobianStamp_;
    }
    // The inputs' gradients, brought up to date through the graph. The
    // references stay valid until the current stamp moves, which makes this
    // table stale at the same time.
    if (!IsCacheValid(inputGradientsStamp_)) {
        for (std::uint32_t j = 0; j < GetInputCount(); ++j) {
            const sInputBinding& b = inputs_[j];
            assert(b.port != nullptr && "function block input asked for while unbound");
            inputGradients_[j] = b.port != nullptr ? &b.port->GetGradient(b.outputIndex)
                                                   : &TSparseVector::SharedEmpty();
        }
        // Whether each input's gradient holds at most one entry (inputs
        // bound straight to state variables, as a primitive's or a
        // camera's are).
        // Whether those entries rise strictly with the inputs, as the
        // variables of one object mostly come in the state vector.
        unitInputs_ = true;
        unitsRise_ = true;
        std::uint32_t last = kNoUnitEntry;
        for (std::uint32_t j = 0; j < GetInputCount(); ++j) {
            const TSparseVector& g = *inputGradients_[j];
            unitInputs_ = unitInputs_ && g.GetCount() <= 1;
            unitEntries_[j] = g.IsEmpty() ? TSparseEntry{0.0, kNoUnitEntry} : *g.begin();
            if (g.IsEmpty()) continue;
            unitsRise_ = unitsRise_ && (last == kNoUnitEntry || g.begin()->index > last);
            last = g.begin()->index;
        }
        inputGradientsStamp_ = TakeChangeStamp();
    }
}

bool TFunctionBlock::ChainUnitInputs(std::uint32_t i, bool sparse) {
    // The products, one per input with an entry and a non-zero derivative,
    // are the gradient as they come, while their indices rise (as the
    // general combination would sum them: one product per index). Each is
    // written where the next entry goes and kept unless it is 0.
    TSparseVector& gradient = outputs_[i].gradient;
    const TSparseDerivatives::sEntry* const rowBegin =
        sparse ? sparse_.RowBegin(i) : nullptr;
    const std::uint32_t terms =
        sparse ? static_cast<std::uint32_t>(sparse_.RowEnd(i) - rowBegin)
               : GetInputCount();
    if (terms == 0) {
        gradient.RemoveAll();
        return true;
    }
    gradient.SetEntryCount(terms);
    TSparseEntry* const out = gradient.MutableEntries();
    const TSparseEntry* const units = unitEntries_.Data();
    std::uint32_t kept = 0;
    bool ordered = true;
    const auto add = [&](double coefficient, std::uint32_t j) {
        const TSparseEntry& e = units[j];
        if (coefficient == 0.0 || e.index == kNoUnitEntry) return;
        if (kept != 0 && out[kept - 1].index >= e.index) {
            ordered = false;
            return;
        }
        const double product = coefficient * e.value;
        out[kept] = {product, e.index};
        kept += product != 0.0;
    };
    if (sparse) {
        for (std::uint32_t t = 0; t < terms && ordered; ++t)
            add(rowBegin[t].value, rowBegin[t].input);
    } else {
        const double* const row = jacobian_[i];
        for (std::uint32_t j = 0; j < terms && ordered; ++j) add(row[j], j);
    }
    if (kept == 0) {
        gradient.RemoveAll();
    } else {
        gradient.SetEntryCount(kept);
    }
    return ordered;
}

TDenseMatrix& TFunctionBlock::DenseJacobian() {
    if (!jacobianMade_) {
        jacobian_ = TDenseMatrix(GetCount(), GetInputCount());
        jacobianMade_ = true;
    }
    return jacobian_;
}

void TFunctionBlock::EvaluateSparse(TDenseVector& values,
                                    TSparseDerivatives& derivatives) {
    TDenseMatrix& jacobian = DenseJacobian();
    Evaluate(values, jacobian);
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        for (std::uint32_t j = 0; j < GetInputCount(); ++j) {
            if (jacobian[i][j] != 0.0) derivatives.Add(j, jacobian[i][j]);
        }
        derivatives.EndRow();
    }
}

void TFunctionBlock::EvaluateValues(TDenseVector& values) {
    // The local derivatives are evaluated at the current inputs either way,
    // so the block's own matrix serves as the scratch.
    Evaluate(values, DenseJacobian());
}

const TRefString& TFunctionBlock::GetOutputName(std::uint32_t i) const {
    const sOutputEntry& o = outputs_[i];
    if (!o.name) o.name = DefaultOutputName(i);
    return o.name ? *o.name : Unnamed();
}

void TFunctionBlock::Print(const char* label) {
    DebugPrintf("%s: function block %s, %u inputs, %u outputs\n", label,
                name_.CharPointer(), GetInputCount(), GetCount());
    for (std::uint32_t j = 0; j < GetInputCount(); ++j) {
        const sInputBinding& b = inputs_[j];
        DebugPrintf("  in %s <- %s.%u\n", GetInputName(j).CharPointer(),
                    b.port != nullptr ? b.port->GetName().CharPointer() : "(unbound)",
                    b.outputIndex);
    }
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        DebugPrintf("  out %s = %g\n", GetOutputName(i).CharPointer(), GetValue(i));
    }
}

void TFunctionBlock::BindInput(std::uint32_t i, std::uint32_t outputIndex, TPort* port) {
    inputs_[i].port = port;
    inputs_[i].outputIndex = outputIndex;
}

void TFunctionBlock::GetInputBinding(std::uint32_t i, std::uint32_t& outputIndex,
                                     TPort*& port) const {
    outputIndex = inputs_[i].outputIndex;
    port = inputs_[i].port;
}

void TFunctionBlock::SetInputName(std::uint32_t i, const TRefString& name) {
    inputs_[i].name = name;
}

const TRefString& TFunctionBlock::GetInputName(std::uint32_t i) const {
    return inputs_[i].name ? *inputs_[i].name : Unnamed();
}

void TFunctionBlock::SetOutputName(std::uint32_t i, const TRefString& name) {
    outputs_[i].name = name;
}

double TFunctionBlock::InputValue(std::uint32_t j) const {
    const sInputBinding& b = inputs_[j];
    assert(b.port != nullptr && "function block input asked for while unbound");
    return b.port != nullptr ? b.port->GetValue(b.outputIndex) : 0.0;
}
