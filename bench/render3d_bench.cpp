// The whole 3D pipeline against OSMesa's llvmpipe on one thread: the same
// lit, depth-tested, perspective-textured ground plane at 640 x 480, as a
// 100 x 100 grid of small triangles and as a 10 x 10 grid of large ones,
// partly behind the near plane so that clipping runs too. Ours goes through
// transform, lighting, clipping and rasterization in raster mode 6 (lit
// texture); OSMesa draws the same arrays with four point lights and a
// modulated texture. A second pair runs the textured raster mode the program
// uses, 4 (the texel itself, unlit), against OSMesa's replaced
// texture without lighting. Prints ms per frame, Mpix/s and the ratios.
// A grid of no cells times each side's frame without faces: its clear and
// whatever delivers the pixels into the caller's buffer.
//
// Then the program's own path: a scene of 10,000 or 100,000 triangles (a
// rolling terrain in 20 primitives of imported geometry) drawn by
// RenderScene3D, which walks the scene's primitives through the 3D draw
// handler, untextured (lit white by the scene's four point lights, Gouraud)
// or textured (every face showing one shared 256 x 256 display texture,
// unlit, perspective-correct), beside llvmpipe drawing the same triangles
// with the same camera, lights and texture (bench/scenepeer.h). Timed by
// the process's CPU time, the median of the interleaved repetitions; ours /
// llvmpipe is printed. Pin the run to one core (taskset -c N).
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/scenepeer.h"
#include "bench/sidebyside.h"
#include "drawing/pixels.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/primitives/importedgeometry.h"
#include "model/stateobject.h"
#include "render/drask3drenderer.h"
#include "render/renderertestutil_test.h"

namespace {

using rendertest::Camera;
using rendertest::Frame;
using rendertest::ProgramPath;

constexpr int kWidth = Frame::kWidth, kHeight = Frame::kHeight;

// A textured ground plane z = 0 of |cells| x |cells| quads, two triangles
// each, corners clockwise seen from above; nothing for no cells.
struct Grid {
    std::vector<float> positions, normals, uv;
    std::vector<std::uint32_t> triangles;
    explicit Grid(int cells) {
        if (cells == 0) return;
        const int n = cells + 1;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                positions.insert(positions.end(), {-4.0f + 8.0f * i / cells,
                                                   -2.0f + 10.0f * j / cells, 0.0f});
                normals.insert(normals.end(), {0, 0, 1});
                uv.insert(uv.end(), {4.0f * i / cells, 4.0f * j / cells});
            }
        }
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                const std::uint32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                triangles.insert(triangles.end(), {a, c, d, a, d, b});
            }
        }
    }
    std::uint32_t vertexCount() const {
        return static_cast<std::uint32_t>(uv.size() / 2);
    }
};

struct Texture {
    std::vector<std::uint32_t> texels = std::vector<std::uint32_t>(256 * 256);
    TPixelBufferInfo info;
    Texture() {
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const bool check = ((x >> 5) ^ (y >> 5)) & 1;
                texels[y * 256 + x] = check ? 0x00E0C080u : 0x00406080u + (x ^ y);
            }
        }
        info.Setup(reinterpret_cast<std::uint8_t*>(texels.data()), 256 * 4, 256, 256, 32,
                   32, 4, 1, 0);
    }
};

const double kEye[3] = {0, -1, 1.2}, kTarget[3] = {0, 4, 0};
const double kSceneLo[3] = {-4, -2, 0}, kSceneHi[3] = {4, 8, 0.01};

void BM_Ours(benchmark::State& state) {
    const Grid grid(static_cast<int>(state.range(0)));
    const bool lit = state.range(1) != 0;
    const Texture texture;
    const Camera camera(kEye, kTarget, 1.2);
    Frame f;
    ProgramPath path(f.r, camera, kSceneLo, kSceneHi, kWidth, kHeight);
    TDrask3DRenderer& r = f.r;
    r.SetHither(0.05f);
    const float white[3] = {1, 1, 1};
    for (auto _ : state) {
        r.Clear(nullptr);
        r.SetPositionArray(grid.positions.data(), 3, grid.vertexCount());
        r.SetNormalArray(grid.normals.data(), 3, grid.vertexCount());
        r.SetTexCoordArray(grid.uv.data(), 2, grid.vertexCount());
        r.SetRasterMode(lit ? 6 : 4);
        r.SetVertexShading(lit ? 1 : 0);
        r.diffuseColor = {1, 1, 1};
        r.specularColor = {0.2f, 0.2f, 0.2f};
        r.UpdateBaseColor();
        r.SetTexture(&texture.info, 0);
        r.TransformVertices(camera.matrix, path.scale, path.offset);
        r.PrepareTexCoords();
        TDraskPolygonRasterizer* raster =
            r.clipNeeded ? r.clipRasterizer : r.directRasterizer;
        for (std::size_t t = 0; t < grid.triangles.size(); t += 3) {
            raster->DrawPolygon(grid.triangles.data() + t, 3, white);
        }
        benchmark::DoNotOptimize(f.pixels.data());
    }
    const std::uint32_t background = 0xFF4C4C4Cu;
    double covered = 0;
    for (std::uint32_t p : f.pixels) covered += p != background;
    state.counters["Mpix/s"] =
        benchmark::Counter(covered * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}
// Times are the process's CPU time (all threads), which a loaded machine
// does not inflate as it does the wall clock; each is the median of fifteen
// short runs, interleaved with the other side's, so that a burst of load on
// a shared machine falls on a few runs of both and moves no ratio.
constexpr int kRuns = 15;
constexpr double kRunSeconds = 0.2;
BENCHMARK(BM_Ours)
    ->ArgsProduct({{100, 10, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(kRunSeconds)
    ->Repetitions(kRuns)
    ->DisplayAggregatesOnly(true);

void BM_OSMesa(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "1", 1);
    const Grid grid(static_cast<int>(state.range(0)));
    const bool lit = state.range(1) != 0;
    const Texture texture;
    const Camera camera(kEye, kTarget, 1.2);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!context ||
        !OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.3f, 0.3f, 0.3f, 1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    const double nearPlane = 0.05, farPlane = 20;
    double hx, hy;
    camera.FrustumHalfExtents(nearPlane, kWidth, kHeight, &hx, &hy);
    glFrustum(-hx, hx, -hy, hy, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    double m[16];
    camera.ModelView(m);
    glLoadMatrixd(m);
    // Four point lights as the program places them, inverse-square.
    if (lit) glEnable(GL_LIGHTING);
    const float lightColours[4][4] = {
        {1, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1}, {1, 1, 0.5f, 1}, {0.5f, 1, 1, 1}};
    const float positions[4][4] = {
        {12, 15, 3, 1}, {-12, 15, 3, 1}, {12, -9, 3, 1}, {-12, -9, 3, 1}};
    for (int i = 0; i < 4; ++i) {
        glEnable(GL_LIGHT0 + i);
        glLightfv(GL_LIGHT0 + i, GL_POSITION, positions[i]);
        glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, lightColours[i]);
        glLightfv(GL_LIGHT0 + i, GL_SPECULAR, lightColours[i]);
        glLightf(GL_LIGHT0 + i, GL_CONSTANT_ATTENUATION, 0.2f);
        glLightf(GL_LIGHT0 + i, GL_QUADRATIC_ATTENUATION, 0.01f);
    }
    const float specular[4] = {0.2f, 0.2f, 0.2f, 1};
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 10);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texture.texels.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, lit ? GL_MODULATE : GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, grid.positions.data());
    glNormalPointer(GL_FLOAT, 0, grid.normals.data());
    glTexCoordPointer(2, GL_FLOAT, 0, grid.uv.data());
    // A few frames first, so that its shaders are compiled before timing.
    for (int warm = 0; warm < 3; ++warm) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(grid.triangles.size()),
                       GL_UNSIGNED_INT, grid.triangles.data());
        glFinish();
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(grid.triangles.size()),
                       GL_UNSIGNED_INT, grid.triangles.data());
        glFinish();
        benchmark::DoNotOptimize(pixels.data());
    }
    // Rows run from the bottom; the top row is sky.
    const std::uint32_t background =
        pixels[static_cast<std::size_t>(kHeight - 1) * kWidth];
    double covered = 0;
    for (std::uint32_t p : pixels) covered += p != background;
    state.counters["Mpix/s"] =
        benchmark::Counter(covered * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
    glDeleteTextures(1, &name);
    OSMesaDestroyContext(context);
}
// llvmpipe rasterizes on a thread of its own, which the process CPU time
// includes.
BENCHMARK(BM_OSMesa)
    ->ArgsProduct({{100, 10, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(kRunSeconds)
    ->Repetitions(kRuns)
    ->DisplayAggregatesOnly(true);

// --- the program's path ---

// A rolling terrain over x in -4 .. 4, y in -2 .. 8 of |triangles|
// triangles, in 4 x 5 patches, each a primitive of imported geometry whose
// cells are two triangles; every face shows |texture| when one is given
// (through a store that shares it), else none. The world camera stands
// where the grids above are seen from, at 640 x 480.
struct sTerrain {
    TWorldScene scene;
    TWorldCamera camera;
    scenepeer::SharedTextureStore store;
    std::unique_ptr<TPixels> texture;
    std::vector<TPrimitive*> patches;

    sTerrain(std::uint32_t triangles, bool textured) {
        if (textured) {
            texture = std::make_unique<TPixels>(256, 256);
            const TPixelsLock lock = TPixelsLock::LockForWriting(texture.get());
            for (std::uint32_t y = 0; y < 256; ++y) {
                for (std::uint32_t x = 0; x < 256; ++x) {
                    const bool check = ((x >> 5) ^ (y >> 5)) & 1;
                    lock.Words()[y * 256 + x] =
                        0xFF000000u | (check ? 0xE0C080u : 0x406080u + (x ^ y));
                }
            }
        }
        // Cells per patch: 250 (25 x 10) or 2500 (50 x 50).
        const std::uint32_t cells = triangles / 40;
        const std::uint32_t across = cells >= 2500 ? 50 : 25, deep = cells / across;
        for (std::uint32_t py = 0; py < 5; ++py) {
            for (std::uint32_t px = 0; px < 4; ++px) {
                auto topology = std::make_unique<TImportedPolyhedronTopology>();
                TGrowArray<TVector3D> positions;
                for (std::uint32_t j = 0; j <= deep; ++j) {
                    for (std::uint32_t i = 0; i <= across; ++i) {
                        const double x = -4.0 + 2.0 * (px + double(i) / across);
                        const double y = -2.0 + 2.0 * (py + double(j) / deep);
                        const TVector3D p(x, y,
                                          0.15 * std::sin(1.3 * x) * std::cos(0.9 * y));
                        topology->AppendVertex(p);
                        positions.Append(p);
                    }
                }
                const std::uint32_t n = across + 1;
                auto uv = [&](std::uint32_t v) {
                    return TVector2D(0.5 * (px * across + v % n) / across,
                                     0.5 * (py * deep + v / n) / deep);
                };
                for (std::uint32_t j = 0; j < deep; ++j) {
                    for (std::uint32_t i = 0; i < across; ++i) {
                        const std::uint32_t a = j * n + i, b = a + 1, c = a + n,
                                            d = c + 1;
                        const std::uint32_t corners[2][3] = {{a, d, b}, {a, c, d}};
                        for (const auto& t : corners) {
                            topology->AppendFace(3, 0);
                            for (std::uint32_t v : t) topology->AppendCorner(v, uv(v));
                        }
                    }
                }
                const std::string name = "Patch" + std::to_string(patches.size());
                auto patch = std::make_unique<TImportedGeometryPrimitive>(
                    std::move(topology), positions, TRefString(name.c_str()),
                    TRefString("terrain.cob"), TRefString(""), 1);
                patch->GetStateObject()->SetValue(TPrimitive::kPoseCount, 1.0);
                patches.push_back(patch.get());
                scene.AddPrimitive(std::move(patch));
            }
        }
        if (texture) scenepeer::AttachToEveryFace(patches, store, texture.get());
        scenepeer::Aim(camera, TVector3D(0, -1, 1.2), TVector3D(0, 4, 0), kWidth,
                       kHeight);
    }
    ~sTerrain() {
        if (texture) scenepeer::AttachToEveryFace(patches, store, nullptr);
    }
};

std::string SceneName(const benchmark::State& state) {
    return std::to_string(state.range(0)) +
           (state.range(1) ? " triangles, textured" : " triangles, lit Gouraud");
}

void BM_ProgramPath(benchmark::State& state) {
    sTerrain t(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
    Frame f;
    scenepeer::TimeRenderScene(state, f.r, t.scene, t.camera,
                               "program path, " + SceneName(state));
    state.counters["covered"] =
        static_cast<double>(scenepeer::Covered(f.pixels)) / (kWidth * kHeight);
}

void BM_OSMesaScene(benchmark::State& state) {
    sTerrain t(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
    // The renderer's coverage, for the peer's choice of winding.
    Frame f;
    f.r.Clear(nullptr);
    RenderScene3D(f.r, t.scene, t.camera, false);
    scenepeer::TimePeer(state, t.scene, t.camera, scenepeer::Covered(f.pixels), kWidth,
                        kHeight, "llvmpipe, " + SceneName(state));
}

// Both at 10,000 and 100,000 triangles, lit Gouraud and textured.
void SceneArguments(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{10000, 100000}, {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->MinTime(kRunSeconds)
        ->Repetitions(kRuns)
        ->DisplayAggregatesOnly(true);
}
BENCHMARK(BM_ProgramPath)->Apply(SceneArguments);
BENCHMARK(BM_OSMesaScene)->Apply(SceneArguments);

// Keeps each benchmark's CPU time per frame, the median of its runs where
// there are several, so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.iterations > 0 && (run.run_type == Run::RT_Iteration || median)) {
                msPerFrame[run.run_name.function_name + "/" + run.run_name.args] =
                    run.cpu_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> msPerFrame;
};

}  // namespace

int main(int argc, char** argv) {
    // The runs of both sides are interleaved in a random order unless the
    // command line says otherwise, so that a burst of load on a shared
    // machine falls on ours and OSMesa's alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen || std::string(argv[i]).starts_with("--benchmark_enable_random");
    if (!chosen) args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* run : {"100/1", "10/1", "100/0", "10/0", "0/1", "0/0"}) {
        const auto ours = reporter.msPerFrame.find(std::string("BM_Ours/") + run);
        const auto theirs = reporter.msPerFrame.find(std::string("BM_OSMesa/") + run);
        if (ours == reporter.msPerFrame.end() || theirs == reporter.msPerFrame.end())
            continue;
        const std::string name(run), cells = name.substr(0, name.find('/'));
        std::printf(
            "%s, %s: ours %.3f ms/frame, OSMesa llvmpipe (1 thread) %.3f "
            "ms/frame (process CPU time, median of runs), ours %.2fx faster\n",
            cells == "100"  ? "100x100 grid"
            : cells == "10" ? "10x10 grid"
                            : "no faces (clear and frame delivery)",
            name.back() == '1' ? "lit texture" : "unlit texture (raster mode 4)",
            ours->second, theirs->second, theirs->second / ours->second);
    }
    std::printf("\n%-48s %10s %10s %8s\n", "program path vs llvmpipe (1 thread)",
                "ours ms", "peer ms", "ours/peer");
    for (const char* scene :
         {"10000 triangles, lit Gouraud", "10000 triangles, textured",
          "100000 triangles, lit Gouraud", "100000 triangles, textured"}) {
        const auto ours = sidebyside::Times().find(std::string("program path, ") + scene);
        const auto theirs = sidebyside::Times().find(std::string("llvmpipe, ") + scene);
        if (ours == sidebyside::Times().end() || theirs == sidebyside::Times().end())
            continue;
        const double mine = sidebyside::Median(ours->second);
        const double peer = sidebyside::Median(theirs->second);
        std::printf("%-48s %10.3f %10.3f %8.3f\n", scene, 1e3 * mine, 1e3 * peer,
                    mine / peer);
    }
    benchmark::Shutdown();
    return 0;
}
