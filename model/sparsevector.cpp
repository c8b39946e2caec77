// Sparse vector storage and algebra. Every operation that builds a new value
// walks its operands' entry lists once in index order.
#include "model/sparsevector.h"

#include <cassert>
#include <cmath>
#include <vector>

#include "model/densematrix.h"
#include "model/trace.h"

TSparseVector& TSparseVector::operator=(const TSparseVector& other) {
    if (this != &other) entries_ = other.entries_;
    return *this;
}

void TSparseVector::SetEntryCount(std::uint32_t n) {
    entries_.SetCount(n);
}

void TSparseVector::Append(double value, std::uint32_t index) {
    assert((IsEmpty() || entries_[GetCount() - 1].index < index) &&
           "sparse entries must be appended in increasing index order");
    entries_.Append({value, index});
}

void TSparseVector::Clear() {
    entries_.SetCount(0);
}

void TSparseVector::Scale(double s) {
    if (s == 0.0 || std::isnan(s)) {
        Clear();
        return;
    }
    for (TSparseEntry& e : entries_) e.value *= s;
}

TSparseVector& TSparseVector::operator+=(const TSparseVector& other) {
    if (&other == this) {
        Scale(2.0);
    } else {
        AddScaled(1.0, other);
    }
    return *this;
}

TSparseVector& TSparseVector::operator-=(const TSparseVector& other) {
    if (&other == this) {
        Clear();
    } else {
        AddScaled(-1.0, other);
    }
    return *this;
}

void TSparseVector::Blend(double a, const TSparseVector& other) {
    Combine(a, *this, 1.0 - a, other, *this);
}

void TSparseVector::AddScaled(double b, const TSparseVector& other) {
    Combine(1.0, *this, b, other, *this);
}

void TSparseVector::Combine(double a, const TSparseVector& x, double b,
                            const TSparseVector& y, TSparseVector& result) {
    // Build into a temporary so that the result may be an operand.
    TSparseVector sum(result.declaredDim_);
    const std::uint32_t nx = x.GetCount();
    const std::uint32_t ny = y.GetCount();
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    while (i < nx || j < ny) {
        double v;
        std::uint32_t index;
        if (j == ny || (i < nx && x.entries_[i].index < y.entries_[j].index)) {
            index = x.entries_[i].index;
            v = a * x.entries_[i++].value;
        } else if (i == nx || y.entries_[j].index < x.entries_[i].index) {
            index = y.entries_[j].index;
            v = b * y.entries_[j++].value;
        } else {
            index = x.entries_[i].index;
            v = a * x.entries_[i++].value + b * y.entries_[j++].value;
        }
        if (v != 0.0) sum.Append(v, index);
    }
    result.entries_.Swap(sum.entries_);
}

void TSparseVector::LinearCombination(const double* coefficients,
                                      const TSparseVector* const* vectors,
                                      std::uint32_t n, TSparseVector& result) {
    // The terms that take part, each with its own cursor into its entries.
    struct Term {
        double coefficient;
        const TSparseVector* vector;
        std::uint32_t cursor;
    };
    std::vector<Term> terms;
    for (std::uint32_t j = 0; j < n; ++j) {
        if (coefficients[j] != 0.0 && vectors[j] != nullptr && !vectors[j]->IsEmpty()) {
            assert(vectors[j] != &result && "the result must not be one of the terms");
            terms.push_back({coefficients[j], vectors[j], 0});
        }
    }
    result.Clear();
    // Merge: take the smallest index under any cursor, sum the products of
    // the terms that hold it in term order, and advance those cursors.
    for (;;) {
        bool any = false;
        std::uint32_t index = 0;
        for (const Term& t : terms) {
            if (t.cursor == t.vector->GetCount()) continue;
            std::uint32_t k = t.vector->entries_[t.cursor].index;
            if (!any || k < index) index = k;
            any = true;
        }
        if (!any) break;
        double sum = 0.0;
        for (Term& t : terms) {
            if (t.cursor == t.vector->GetCount()) continue;
            const TSparseEntry& e = t.vector->entries_[t.cursor];
            if (e.index != index) continue;
            sum += t.coefficient * e.value;
            ++t.cursor;
        }
        if (sum != 0.0) result.Append(sum, index);
    }
}

void TSparseVector::LinearCombination(const TDenseMatrix& coefficients, std::uint32_t row,
                                      const TGrowArray<const TSparseVector*>& vectors,
                                      TSparseVector& result) {
    assert(vectors.GetCount() >= coefficients.GetColumnCount() &&
           "one vector per coefficient column");
    LinearCombination(coefficients[row], vectors.Data(), coefficients.GetColumnCount(),
                      result);
}

double TSparseVector::GetElement(std::uint32_t index) const {
    for (std::uint32_t k = entries_.GetCount(); k-- > 0;) {
        const TSparseEntry& e = entries_[k];
        if (e.index == index) return e.value;
        if (e.index < index) break;
    }
    return 0.0;
}

double TSparseVector::Dot(const TSparseVector& other) const {
    double sum = 0.0;
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    while (i < GetCount() && j < other.GetCount()) {
        if (entries_[i].index == other.entries_[j].index) {
            sum += entries_[i++].value * other.entries_[j++].value;
        } else if (entries_[i].index < other.entries_[j].index) {
            ++i;
        } else {
            ++j;
        }
    }
    return sum;
}

double TSparseVector::SquaredNorm() const {
    double sum = 0.0;
    for (const TSparseEntry& e : *this) sum += e.value * e.value;
    return sum;
}

double TSparseVector::Norm() const {
    return std::sqrt(SquaredNorm());
}

bool TSparseVector::operator==(const TSparseVector& other) const {
    if (this == &other) return true;
    if (GetCount() != other.GetCount() || GetCurrentDim() != other.GetCurrentDim()) {
        return false;
    }
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        if (entries_[i].index != other.entries_[i].index ||
            entries_[i].value != other.entries_[i].value) {
            return false;
        }
    }
    return true;
}

void TSparseVector::AddScaledTo(double* dense, double s) const {
    for (const TSparseEntry& e : *this) dense[e.index] += s * e.value;
}

void TSparseVector::Print(const char* name) const {
    DebugPrintf(
        "%s: TSparseVector has declared dim=%u, %u nonzero elements, current "
        "dimension=%u\n",
        name, declaredDim_, GetCount(), GetCurrentDim());
    for (const TSparseEntry& e : *this) DebugPrintf("[%u]=%5.2f, ", e.index, e.value);
    DebugPrintf("\n");
}

const TSparseVector& TSparseVector::SharedEmpty() {
    static const TSparseVector empty(0);
    return empty;
}
