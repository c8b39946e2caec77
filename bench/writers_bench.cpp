// The export writers over one imported mesh: a grid of about 10,000 and
// 100,000 vertices (quadrilaterals with a texture coordinate per corner),
// exported as OBJ, trueSpace and prop file without textures. Corners shared
// by up to four faces are found again by their coordinates, so the time of
// an export should grow in proportion to the mesh: the 100k case about ten
// times the 10k case.
//
// Run pinned to one core, with repetitions, and compare the medians:
//   taskset -c 3 build/release/bench/writers_bench --benchmark_repetitions=5
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "drawing/imagestreamer.h"
#include "drawing/writers/caligariwriter.h"
#include "drawing/writers/propwriter.h"
#include "drawing/writers/wavefrontwriter.h"
#include "model/primitives/importedgeometry.h"
#include "model/progressbar.h"
#include "model/stateobject.h"
#include "scene/worldscene.h"

namespace {

namespace fs = std::filesystem;

// No texture files are written in these exports.
class TNoTextures : public TImageStreamer {
  public:
    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString, const TPixels*) const override { return false; }
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int&, int&) const override { return false; }
    TRefString FormatName() const override { return "none"; }
};

// A scene holding one imported grid of |side| x |side| vertices over a
// gently curved surface.
std::unique_ptr<TWorldScene> GridScene(int side) {
    auto topology = std::make_unique<TImportedPolyhedronTopology>();
    TGrowArray<TVector3D> positions;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const TVector3D p(x * 0.01, y * 0.01,
                              0.05 * std::sin(x * 0.05) * std::cos(y * 0.07));
            topology->AppendVertex(p);
            positions.Append(p);
        }
    }
    topology->AppendMaterial(nullptr);
    const double step = 1.0 / (side - 1);
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            topology->AppendFace(4, 0);
            const int corners[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
            for (const auto& c : corners)
                topology->AppendCorner(std::uint32_t(c[1] * side + c[0]),
                                       TVector2D(c[0] * step, c[1] * step));
        }
    }
    auto mesh = std::make_unique<TImportedGeometryPrimitive>(
        std::move(topology), positions, "Mesh", "mesh.cob", "", 3);
    for (std::uint32_t i = 6; i < 9; ++i) mesh->GetStateObject()->SetValue(i, 1.0);
    auto scene = std::make_unique<TWorldScene>();
    scene->AddPrimitive(std::move(mesh));
    return scene;
}

int SideFor(std::int64_t vertices) {
    return int(std::lround(std::sqrt(double(vertices))));
}

template <class TWriter>
void BM_Export(benchmark::State& state) {
    const int side = SideFor(state.range(0));
    const std::unique_ptr<TWorldScene> scene = GridScene(side);
    const fs::path folder = fs::temp_directory_path() / "modeva_writers_bench";
    fs::create_directories(folder);
    const TNoTextures none;
    for (auto _ : state) {
        TWriter writer;
        TScriptedProgressBar progress;
        if (!writer.WriteScene(*scene, folder.c_str(), "mesh", none, progress))
            state.SkipWithError("the export failed");
    }
    state.counters["vertices"] = double(side) * side;
    fs::remove_all(folder);
}

BENCHMARK_TEMPLATE(BM_Export, TWavefrontFileWriter)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, TCaligariFileWriter)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, TVestoPropFileWriter)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
