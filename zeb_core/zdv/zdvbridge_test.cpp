// The bridge's clean-up on whole meshes: closed meshes handed over face by
// face (every corner its own vertex, as the export walk hands them) come
// back with the source's vertices and faces, closed, and the file holds
// every position within half a quantisation step on each axis; boxes whose
// faces meet at T-junctions or have an edge shorter than the weld distance.
#include "zeb_core/zdv/zdvbridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "zeb_core/demomesh_test.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/zdvtree_test.h"

namespace {

using zeb::FVector;

// Corners whose edge no reversed partner joins.
std::int32_t OpenCorners(zeb::DuTriang& t) {
    std::int32_t n = 0;
    for (zeb::DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) n += !t.LeadsBack(f->At(k));
    }
    return n;
}

// The triangles of |mesh| handed to the bridge one polygon each.
void AddTriangles(TZdvMeshBridge& bridge, const zeb::testing::OffMesh& mesh) {
    const double normal[3] = {0, 0, 0};
    for (std::size_t i = 0; i < mesh.triples.size(); i += 3) {
        double points[9];
        for (int k = 0; k < 3; ++k) {
            const FVector& p = mesh.points[std::size_t(mesh.triples[i + std::size_t(k)])];
            points[3 * k] = p.x;
            points[3 * k + 1] = p.y;
            points[3 * k + 2] = p.z;
        }
        bridge.AddPolygon(3, normal, points, nullptr, nullptr);
    }
}

// Directed edges of the triples that have no reversed partner.
std::int32_t SourceBorderEdges(const std::vector<std::int32_t>& triples) {
    std::map<std::pair<std::int32_t, std::int32_t>, int> edges;
    for (std::size_t i = 0; i < triples.size(); i += 3) {
        for (std::size_t k = 0; k < 3; ++k)
            ++edges[{triples[i + k], triples[i + (k + 1) % 3]}];
    }
    std::int32_t open = 0;
    for (const auto& [edge, uses] : edges)
        open += !edges.count({edge.second, edge.first});
    return open;
}

std::vector<std::tuple<float, float, float>> Sorted(const std::vector<FVector>& points) {
    std::vector<std::tuple<float, float, float>> out;
    for (const FVector& p : points) out.emplace_back(p.x, p.y, p.z);
    std::sort(out.begin(), out.end());
    return out;
}

// The mesh of a ZDV file the bridge wrote.
std::unique_ptr<zeb::DuTrans> WriteAndReadBack(TZdvMeshBridge& bridge) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    std::string error;
    const bool written = bridge.WriteFile(file, &error);
    std::vector<std::uint8_t> bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(std::uint8_t(c));
    std::fclose(file);
    EXPECT_TRUE(written) << error;
    zeb::MemBitStream stream;
    zeb::testing::LoadStream(stream, bytes);
    zeb::testing::ReadBackFile back(stream);
    auto* umf = dynamic_cast<zeb::RFIUMFPlugImpl*>(back.At({0, 2, 0}));
    return umf ? umf->TakeDuTrans(true) : nullptr;
}

// Every point of |a| has one of |b| within |half| on each axis.
void ExpectEachNear(const std::vector<FVector>& a, const std::vector<FVector>& b,
                    const std::array<double, 3>& half, const char* what) {
    // Points of |b| by cell of the largest half step, looked up around.
    const double cell = 2 * std::max({half[0], half[1], half[2]});
    const auto key = [cell](double x) { return std::int64_t(std::floor(x / cell)); };
    std::map<std::array<std::int64_t, 3>, std::vector<FVector>> grid;
    for (const FVector& p : b) grid[{key(p.x), key(p.y), key(p.z)}].push_back(p);
    std::int32_t missing = 0;
    for (const FVector& p : a) {
        bool found = false;
        for (std::int64_t i = -1; i <= 1 && !found; ++i) {
            for (std::int64_t j = -1; j <= 1 && !found; ++j) {
                for (std::int64_t k = -1; k <= 1 && !found; ++k) {
                    const auto it = grid.find({key(p.x) + i, key(p.y) + j, key(p.z) + k});
                    if (it == grid.end()) continue;
                    for (const FVector& q : it->second) {
                        // A float's rounding on top of the half step.
                        const auto near = [](double x, double y, double h) {
                            return std::fabs(x - y) <=
                                   h * (1 + 1e-5) + 1e-7 * std::fabs(y);
                        };
                        if (near(p.x, q.x, half[0]) && near(p.y, q.y, half[1]) &&
                            near(p.z, q.z, half[2])) {
                            found = true;
                            break;
                        }
                    }
                }
            }
        }
        if (!found && ++missing <= 3)
            ADD_FAILURE() << what << " " << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_EQ(missing, 0) << what;
}

class BridgeDemoMeshTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BridgeDemoMeshTest, EveryVertexAndFaceComesThrough) {
    if (!std::filesystem::exists(zeb::testing::DemoArchive()))
        GTEST_SKIP() << "libcgal-demo is not installed";
    zeb::testing::OffMesh source;
    std::string why;
    ASSERT_TRUE(zeb::testing::LoadDemoMesh(GetParam(), source, why)) << why;
    const auto faces = std::int32_t(source.triples.size() / 3);

    TZdvMeshBridge bridge;
    AddTriangles(bridge, source);
    zeb::testing::LogCapture quiet;  // the weld's statistics
    bridge.CleanUp();
    zeb::DuTrans& mesh = *bridge.Mesh();
    zeb::DuTriang& t = *mesh.Triang();
    EXPECT_EQ(t.VertCount(), std::int32_t(source.points.size()));
    EXPECT_EQ(t.FaceCount(), faces);
    // Closed where the source is; the small holes of the dragon (edges
    // shorter than the weld distance) stay as they are.
    EXPECT_EQ(OpenCorners(t), SourceBorderEdges(source.triples));
    // The weld only joined copies: every position is the source's.
    std::vector<FVector> welded(mesh.coords.begin(), mesh.coords.end());
    EXPECT_TRUE(Sorted(welded) == Sorted(source.points));

    auto back = WriteAndReadBack(bridge);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->Triang());
    EXPECT_EQ(back->Triang()->FaceCount(), faces);
    EXPECT_EQ(back->coords.Count(), std::int32_t(source.points.size()));
    std::vector<FVector> decoded(back->coords.begin(), back->coords.end());
    const std::array<double, 3> half = zeb::testing::HalfCoordSteps(source.points);
    ExpectEachNear(decoded, source.points, half, "decoded");
    ExpectEachNear(source.points, decoded, half, "source");
}

// Small enough for the sanitizers: slivers along their neighbours' edges
// (hand, homer), edges shorter than the weld distance (camel) and two holes
// smaller than it (the dragon).
INSTANTIATE_TEST_SUITE_P(CgalDemo, BridgeDemoMeshTest,
                         ::testing::Values("hand", "homer", "camel",
                                           "ChineseDragon-10kv"));

// The unit box as six polygons per side grid: the top side |top| x |top|,
// the others whole; |low| moves the corner (1, 1, 1) down to that height.
TZdvMeshBridge* Box(TZdvMeshBridge& bridge, int top, double low) {
    using P = std::array<double, 3>;
    const double normal[3] = {0, 0, 0};
    const auto corner = [low](P p) {
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) p[2] = low;
        return p;
    };
    const auto side = [&](P o, P u, P v, int n) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double points[12];
                int at = 0;
                for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                    P p;
                    for (std::size_t c = 0; c < 3; ++c)
                        p[c] = o[c] + u[c] * (i + di) / n + v[c] * (j + dj) / n;
                    for (const double x : corner(p)) points[at++] = x;
                }
                bridge.AddPolygon(4, normal, points, nullptr, nullptr);
            }
        }
    };
    side({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1);
    side({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, top);
    side({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1);
    side({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1);
    side({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1);
    side({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1);
    return &bridge;
}

TEST(ZdvMeshBridgeTest, BoxesComeThroughClosed) {
    struct Case {
        const char* what;
        int top;
        double low;
        std::int32_t verts, faces;
    };
    const Case cases[] = {
        {"plain", 1, 1, 8, 12},
        // 12 corners of the top's grid lie on the edges of the four sides
        // around it; each splits a side's edge, and the zips reach only
        // some of them in the first round.
        {"finer top", 4, 1, 8 + 21, 12 - 2 + 32 + 12},
        // The edge from (1, 1, 0) up to the moved corner is 0.4 of the weld
        // distance long: its two ends are corners of the same faces and
        // stay apart.
        {"short edge", 1, 0.0004, 8, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TZdvMeshBridge bridge;
        zeb::testing::LogCapture quiet;
        Box(bridge, k.top, k.low)->CleanUp();
        zeb::DuTriang& t = *bridge.Mesh()->Triang();
        EXPECT_EQ(t.VertCount(), k.verts);
        EXPECT_EQ(t.FaceCount(), k.faces);
        EXPECT_EQ(OpenCorners(t), 0);
        EXPECT_EQ(bridge.Mesh()->coords.Count(), k.verts);
    }
}

}  // namespace
