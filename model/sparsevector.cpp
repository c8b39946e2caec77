// Sparse vector storage and algebra. Every operation that builds a new value
// walks its operands' entry lists once in index order.
#include "model/sparsevector.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "model/densematrix.h"
#include "model/trace.h"

TSparseVector& TSparseVector::operator=(const TSparseVector& other) {
    if (this != &other) entries_ = other.entries_;
    return *this;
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
    // The terms that take part, each with a cursor into its entries; a few
    // live on the stack, more on the heap.
    struct sTerm {
        double coefficient;
        const TSparseEntry* next;
        const TSparseEntry* end;
    };
    constexpr std::uint32_t kInlineTerms = 16;
    constexpr std::uint32_t kScannedTerms = 6;  // up to this many, no heap
    sTerm inlineTerms[kInlineTerms];
    std::uint32_t inlineHeap[kInlineTerms];
    std::vector<sTerm> moreTerms;
    std::vector<std::uint32_t> moreHeap;
    sTerm* terms = inlineTerms;
    std::uint32_t* heap = inlineHeap;
    if (n > kInlineTerms) {
        moreTerms.resize(n);
        moreHeap.resize(n);
        terms = moreTerms.data();
        heap = moreHeap.data();
    }
    std::uint32_t count = 0;
    // Whether every term holds one entry, at an index past the previous
    // term's (the chaining of state variables, each a unit gradient, in the
    // order of their indices).
    bool single = true;
    std::uint32_t last = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        if (coefficients[j] != 0.0 && vectors[j] != nullptr && !vectors[j]->IsEmpty()) {
            assert(vectors[j] != &result && "the result must not be one of the terms");
            const TSparseEntry* first = vectors[j]->entries_.begin();
            const std::uint32_t entries = vectors[j]->GetCount();
            single = single && entries == 1 && (count == 0 || first->index > last);
            last = first->index;
            terms[count] = {coefficients[j], first, first + entries};
            heap[count] = count;
            ++count;
        }
    }
    result.RemoveAll();
    if (single) {
        // Each index has one product, already in index order.
        for (std::uint32_t t = 0; t < count; ++t) {
            const double product = terms[t].coefficient * terms[t].next->value;
            if (product != 0.0) result.Append(product, terms[t].next->index);
        }
        return;
    }
    // Few entries in all (the chaining of unit gradients, as a primitive's
    // corners over its own parameters): the products sorted by index and
    // term position, then each index's run summed in that order, as the
    // heap below would.
    constexpr std::uint32_t kSortedEntries = 32;
    std::uint32_t entries = 0;
    for (std::uint32_t t = 0; t < count && entries <= kSortedEntries; ++t)
        entries += static_cast<std::uint32_t>(terms[t].end - terms[t].next);
    if (entries <= kSortedEntries) {
        struct sProduct {
            std::uint32_t index;
            double value;
        };
        sProduct products[kSortedEntries];
        std::uint32_t placed = 0;
        for (std::uint32_t t = 0; t < count; ++t) {
            for (const TSparseEntry* e = terms[t].next; e != terms[t].end; ++e) {
                // Insertion by (index, term): terms come in order, so a
                // product goes after every one of its index already placed.
                std::uint32_t at = placed++;
                while (at > 0 && products[at - 1].index > e->index) {
                    products[at] = products[at - 1];
                    --at;
                }
                products[at] = {e->index, terms[t].coefficient * e->value};
            }
        }
        for (std::uint32_t k = 0; k < placed;) {
            const std::uint32_t index = products[k].index;
            double sum = 0.0;
            for (; k < placed && products[k].index == index; ++k)
                sum += products[k].value;
            if (sum != 0.0) result.Append(sum, index);
        }
        return;
    }
    if (count <= kScannedTerms) {
        // Few terms (the usual chaining of a function block): scan them all
        // for the smallest index, then sum the products of those that hold
        // it, in term order, as the heap below would.
        for (;;) {
            std::uint32_t index = 0xFFFFFFFFu;
            for (std::uint32_t t = 0; t < count; ++t) {
                if (terms[t].next != terms[t].end)
                    index = std::min(index, terms[t].next->index);
            }
            if (index == 0xFFFFFFFFu) break;
            double sum = 0.0;
            for (std::uint32_t t = 0; t < count; ++t) {
                sTerm& term = terms[t];
                if (term.next == term.end || term.next->index != index) continue;
                sum += term.coefficient * term.next->value;
                ++term.next;
            }
            if (sum != 0.0) result.Append(sum, index);
        }
        return;
    }
    // A min-heap of the terms by (next index, term position): the entries of
    // one index come off it in term order, so each sum adds its products in
    // the order the terms are given.
    const auto later = [terms](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ia = terms[a].next->index, ib = terms[b].next->index;
        return ia != ib ? ia > ib : a > b;
    };
    std::make_heap(heap, heap + count, later);
    while (count > 0) {
        const std::uint32_t index = terms[heap[0]].next->index;
        double sum = 0.0;
        while (count > 0 && terms[heap[0]].next->index == index) {
            std::pop_heap(heap, heap + count, later);
            sTerm& t = terms[heap[count - 1]];
            sum += t.coefficient * t.next->value;
            if (++t.next == t.end) {
                --count;
            } else {
                std::push_heap(heap, heap + count, later);
            }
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
