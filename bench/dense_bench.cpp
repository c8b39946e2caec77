// Speed of the modeling core's numerics on the solver's hot paths: the
// rotation from three angles with its derivatives, and the dense LU and SVD
// solves at the largest sizes the program meets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "model/densematrix.h"
#include "model/matrix3d.h"

namespace {

TDenseMatrix RandomMatrix(std::uint32_t m, std::uint32_t n) {
    std::mt19937 random(1);
    std::normal_distribution<double> value;
    TDenseMatrix a(m, n);
    for (std::uint32_t i = 0; i < m; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) a[i][j] = value(random);
    }
    return a;
}

void BM_RotationMatrixDerivatives(benchmark::State& state) {
    TMatrix3D r, da, db, dg;
    TVector3D angles(0.3, 1.1, -0.4);
    for (auto _ : state) {
        RotationMatrixDerivatives(r, da, db, dg, angles);
        benchmark::DoNotOptimize(&r);
        angles.x += 1e-9;
    }
}
BENCHMARK(BM_RotationMatrixDerivatives);

void BM_SolveLU(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const TDenseMatrix a = RandomMatrix(n, n);
    const TDenseVector b(n, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(a.SolveLU(b));
}
BENCHMARK(BM_SolveLU)->Arg(6)->Arg(50);

void BM_SolveSVD(benchmark::State& state) {
    const auto m = static_cast<std::uint32_t>(state.range(0));
    const auto n = static_cast<std::uint32_t>(state.range(1));
    const TDenseMatrix a = RandomMatrix(m, n);
    const TDenseVector b(m, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(a.SolveSVD(b));
}
BENCHMARK(BM_SolveSVD)->Args({8, 6})->Args({80, 40});

}  // namespace
