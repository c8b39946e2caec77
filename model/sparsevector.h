// Sparse vectors over the solver's state vector: the gradient type of every
// port output and the row type of the solver's Jacobian.
//
// A vector stores its nonzero elements as (value, index) entries in strictly
// increasing index order. Its declared dimension is the length of the state
// vector it was made for; its current dimension is one past its last stored
// index. The entry storage grows in steps of kGranularity entries and is only
// given back by Clear (or by setting the entry count to 0).
#pragma once

#include <cassert>
#include <cstdint>

#include "model/growarray.h"

class TDenseMatrix;

// One stored element.
struct TSparseEntry {
    double value;
    std::uint32_t index;
};

class TSparseVector {
  public:
    static constexpr std::uint32_t kGranularity = 8;

    // An empty vector of declared dimension 0.
    TSparseVector() = default;
    // An empty vector of declared dimension |dim|.
    explicit TSparseVector(std::uint32_t dim) : declaredDim_(dim) {}
    // Copies the declared dimension, the capacity and the entries.
    TSparseVector(const TSparseVector& other) = default;
    // Copies the entries into storage of the source's capacity; the declared
    // dimension of this vector stays.
    TSparseVector& operator=(const TSparseVector& other);

    std::uint32_t GetDeclaredDim() const { return declaredDim_; }
    // Sets the declared dimension; the entries stay.
    void SetDeclaredDim(std::uint32_t dim) { declaredDim_ = dim; }
    std::uint32_t GetCount() const { return entries_.GetCount(); }
    std::uint32_t GetCapacity() const { return entries_.GetCapacity(); }
    bool IsEmpty() const { return entries_.GetCount() == 0; }
    // One past the last stored index; 0 when empty.
    std::uint32_t GetCurrentDim() const {
        std::uint32_t n = entries_.GetCount();
        return n == 0 ? 0 : entries_[n - 1].index + 1;
    }
    const TSparseEntry& GetEntry(std::uint32_t i) const { return entries_[i]; }
    // The element at state index |index|; 0.0 when not stored. Searches from
    // the last entry backwards, where rows filled in index order are read.
    double GetElement(std::uint32_t index) const;
    const TSparseEntry* begin() const { return entries_.begin(); }
    const TSparseEntry* end() const { return entries_.end(); }

    // Sets the number of entries in use by the growth rule: from 0, storage
    // for the count rounded up to kGranularity; beyond the capacity, a new
    // block of that size with the old entries copied; 0 frees the storage; a
    // smaller nonzero count keeps the storage. New entries are not set.
    void SetEntryCount(std::uint32_t n) { entries_.SetCount(n); }
    // The entries in use, for a user that sizes them with SetEntryCount and
    // writes them in increasing index order itself.
    TSparseEntry* MutableEntries() { return entries_.Data(); }
    // Appends (|value|, |index|); |index| must exceed every stored index.
    // Users that fill a vector directly choose which values they store.
    void Append(double value, std::uint32_t index) {
        assert((IsEmpty() || entries_[GetCount() - 1].index < index) &&
               "sparse entries must be appended in increasing index order");
        entries_.Append({value, index});
    }

    // Frees the storage: capacity and count become 0.
    void Clear();
    // Removes every entry but keeps the storage, for a vector refilled on
    // every evaluation.
    void RemoveAll() { entries_.RemoveAll(); }
    // Multiplies every value by |s|; a zero or NaN factor clears the vector.
    void Scale(double s);
    TSparseVector& operator+=(const TSparseVector& other);
    TSparseVector& operator-=(const TSparseVector& other);
    // this = a this + (1 - a) other.
    void Blend(double a, const TSparseVector& other);
    // this = this + b other.
    void AddScaled(double b, const TSparseVector& other);

    // |result| = a x + b y, merged in index order; combined values that
    // compare equal to 0 are not stored. |result| keeps its declared
    // dimension and may be x or y.
    static void Combine(double a, const TSparseVector& x, double b,
                        const TSparseVector& y, TSparseVector& result);

    // |result| = the sum over j < |n| of coefficients[j] x vectors[j]. Terms
    // whose coefficient is exactly 0 or whose vector is empty take no part;
    // every other term does, however many there are. Per index the products
    // are summed in term order and a sum that compares equal to 0 is not
    // stored. |result| keeps its declared dimension and its storage, and
    // must not be one of the vectors. The terms are merged through a heap:
    // time proportional to the entries read times log(terms).
    static void LinearCombination(const double* coefficients,
                                  const TSparseVector* const* vectors, std::uint32_t n,
                                  TSparseVector& result);

    // The same with row |row| of |coefficients| and one vector per column
    // of it (the gradient chaining of the function blocks).
    static void LinearCombination(const TDenseMatrix& coefficients, std::uint32_t row,
                                  const TGrowArray<const TSparseVector*>& vectors,
                                  TSparseVector& result);

    // Sum of products over equal indices.
    double Dot(const TSparseVector& other) const;
    double SquaredNorm() const;
    double Norm() const;
    // Equal when the same object, or when the counts, current dimensions and
    // every (index, value) pair agree exactly.
    bool operator==(const TSparseVector& other) const;
    bool operator!=(const TSparseVector& other) const { return !(*this == other); }

    // dense[index] += s x value for every stored entry; |dense| must hold
    // GetCurrentDim() values.
    void AddScaledTo(double* dense, double s) const;

    // Diagnostic dump to the trace channel.
    void Print(const char* name) const;

    // The shared empty gradient: declared dimension 0, no entries, never
    // changed. Every variable outside the state vector answers it.
    static const TSparseVector& SharedEmpty();

  private:
    std::uint32_t declaredDim_ = 0;
    TGrowArray<TSparseEntry> entries_;  // granularity kGranularity, grows only
};
