// Opening a document of one primitive whose record gives a point or step
// count, for counts up to 10000: the time must grow linearly with the count
// (Google Benchmark fits the complexity and prints it as "BigO"; a row
// "_RMS" near 0 % means the linear fit holds). Opening also evaluates the
// vertices once, as a view would, and the gradients of one vertex, as a
// solve would.
#include <benchmark/benchmark.h>

#include <string>

#include "model/persistent.h"
#include "model/primitives/primitive.h"
#include "model/stream.h"
#include "scene/worldscene.h"

namespace {

void OpenDocument(benchmark::State& state, const char* head) {
    const std::string text =
        std::string(head) + " " + std::to_string(state.range(0)) + " { }";
    for (auto _ : state) {
        TWorldScene scene;
        TStringStream in(text.c_str());
        try {
            scene.Read(in);
        } catch (MPersistent::EError code) {
            state.SkipWithError(("read error " + std::to_string(code)).c_str());
            return;
        }
        TPrimitive* primitive = scene.GetPrimitive(0);
        benchmark::DoNotOptimize(
            primitive->GetWorldVertex(primitive->GetVertexCount() - 1));
        benchmark::DoNotOptimize(primitive->GetGradient(0).GetCount());
    }
    state.SetComplexityN(state.range(0));
}

void BM_OpenStairs(benchmark::State& state) {
    OpenDocument(state, "version 1 stairs S");
}
void BM_OpenPolygon(benchmark::State& state) {
    OpenDocument(state, "version 1 polygon P");
}
void BM_OpenCurtain(benchmark::State& state) {
    OpenDocument(state, "version 1 curtain C 1");
}
void BM_OpenTranslationSweep(benchmark::State& state) {
    OpenDocument(state, "version 1 translationsweep B 2");
}

BENCHMARK(BM_OpenStairs)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_OpenPolygon)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_OpenCurtain)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_OpenTranslationSweep)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
