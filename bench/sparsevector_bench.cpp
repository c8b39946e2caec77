// Gradient chaining cost: sparse linear combinations of unit-like gradients
// over a large state vector, for a few term counts.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/sparsevector.h"

namespace {

void BM_LinearCombination(benchmark::State& state) {
    const auto terms = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint32_t kDim = 2000;
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> index(0, kDim - 1);
    std::vector<TSparseVector> vectors(terms, TSparseVector(kDim));
    std::vector<const TSparseVector*> pointers;
    std::vector<double> coefficients;
    for (TSparseVector& v : vectors) {
        // A few nonzeros per gradient, as a primitive's vertex has.
        std::uint32_t first = index(rng);
        for (std::uint32_t k = 0; k < 6 && first + k < kDim; ++k)
            v.Append(1.0 + k, first + k);
        pointers.push_back(&v);
        coefficients.push_back(0.5);
    }
    TSparseVector result(kDim);
    for (auto _ : state) {
        TSparseVector::LinearCombination(coefficients.data(), pointers.data(), terms,
                                         result);
        benchmark::DoNotOptimize(result.GetCount());
    }
}
BENCHMARK(BM_LinearCombination)->Arg(2)->Arg(11)->Arg(150);

}  // namespace
