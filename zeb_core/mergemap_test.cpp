// Vertex welding: gaps below and above the weld distance, coincident
// points only at tolerance 0, a T-junction split, NaN coordinates, split
// then collapse restoring the face, and real meshes from Debian's
// libcgal-demo data (scripts/deps.sh --tests) exploded into a jittered
// triangle soup and welded back (the test skips when they are absent).
#include "zeb_core/mergemap.h"

#include "zeb_core/demomesh_test.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/propcopy.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/triangrepair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zeb {
namespace {

using testing::LogCapture;

// A mesh over an open triangulation of the triples.
std::unique_ptr<DuTrans> Soup(const std::vector<FVector>& points,
                              const std::vector<std::int32_t>& triples) {
    auto mesh = std::make_unique<DuTrans>();
    for (const FVector& p : points) mesh->coords.Append(p);
    DynArray<std::int32_t> t;
    for (std::int32_t i : triples) t.Append(i);
    mesh->Triangulate(t, new DuTriang(0, 0, 1000));
    return mesh;
}

// One weld pass as the exporter runs it; returns nquants.
std::int32_t Weld(DuTrans& mesh, float tolerance) {
    MergeMap map(mesh, 0, nullptr);
    map.Init();
    const std::int32_t quants = map.MakeMap(tolerance);
    map.ApplyMap();
    return quants;
}

std::int32_t Borders(const DuTriang& t) {
    std::int32_t n = 0;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (const Corner y : f->link) n += !y;
    }
    return n;
}

// Two unit squares side by side, |gap| apart along x.
std::unique_ptr<DuTrans> TwoSquares(float gap) {
    const float x = 1 + gap;
    return Soup({{0, 0, 0},
                 {1, 0, 0},
                 {1, 1, 0},
                 {0, 1, 0},
                 {x, 0, 0},
                 {x + 1, 0, 0},
                 {x + 1, 1, 0},
                 {x, 1, 0}},
                {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
}

TEST(MergeMapTest, QuarterGapMergesAndWiderGapDoesNot) {
    const float d = 0.001f * 2;
    auto mesh = TwoSquares(d / 4);
    EXPECT_EQ(Weld(*mesh, -0.001f), 2);
    RemoveUnattachedVerts(*mesh, 0);
    EXPECT_EQ(mesh->Triang()->VertCount(), 6);
    EXPECT_EQ(Borders(*mesh->Triang()), 6);
    testing::ExpectConsistentLinks(*mesh->Triang());

    auto apart = TwoSquares(2 * d);
    EXPECT_EQ(Weld(*apart, -0.001f), 0);
    EXPECT_EQ(apart->Triang()->VertCount(), 8);
    EXPECT_EQ(Borders(*apart->Triang()), 8);
}

TEST(MergeMapTest, ToleranceZeroMergesCoincidentPointsOnly) {
    auto touching = TwoSquares(0);
    LogCapture log;
    EXPECT_EQ(Weld(*touching, 0), 2);
    bool sized = false;
    for (const std::string& line : log.Trimmed()) {
        sized =
            sized || line.find("box_size = " + std::to_string(2.0f / 1024)) == 0 ||
            line.find("; box_size = " + std::to_string(2.0f / 1024)) != std::string::npos;
    }
    EXPECT_TRUE(sized);
    auto near = TwoSquares(1e-5f);
    EXPECT_EQ(Weld(*near, 0), 0);
}

TEST(MergeMapTest, TJunctionSplitsTheFarEdge) {
    const float g = 0.0005f;
    // One square on the left; two stacked squares on the right whose middle
    // vertex faces the middle of the left square's edge.
    auto mesh = Soup({{0, 0, 0},
                      {1, 0, 0},
                      {1, 1, 0},
                      {0, 1, 0},
                      {1 + g, 0, 0},
                      {2, 0, 0},
                      {2, 0.5f, 0},
                      {1 + g, 0.5f, 0},
                      {2, 1, 0},
                      {1 + g, 1, 0}},
                     {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 7, 6, 8, 7, 8, 9});
    MergeMap map(*mesh, 0, nullptr);
    ASSERT_TRUE(map.Init());
    EXPECT_EQ(map.MakeMap(-0.001f), 3);
    EXPECT_EQ(map.AddedCount(), 1);
    map.ApplyMap();
    RemoveUnattachedVerts(*mesh, 0);
    EXPECT_EQ(mesh->Triang()->FaceCount(), 7);
    EXPECT_EQ(mesh->Triang()->VertCount(), 8);
    // The outer loop: three edges on the left square, four on the right.
    EXPECT_EQ(Borders(*mesh->Triang()), 7);
    testing::ExpectConsistentLinks(*mesh->Triang());
    EXPECT_EQ(mesh->coords.Count(), 8);
}

TEST(MergeMapTest, NaNIsNeverNear) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto mesh = Soup({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {nan, 0, 0}, {1, 1, 0}},
                     {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(Weld(*mesh, -0.001f), 2);
    RemoveUnattachedVerts(*mesh, 0);
    // 1 and 2 merge with 3 and 5; the NaN vertex stays alone.
    EXPECT_EQ(mesh->Triang()->VertCount(), 4);
}

TEST(MergeMapTest, InitRefusesAMeshWithAnInsertionHistory) {
    auto mesh = TwoSquares(0);
    testing::StubHistory history;
    history.kind = VirtHistory::kDuHistoryKind;
    mesh->Triang()->SetHistory(&history, false);
    LogCapture log;
    {
        MergeMap map(*mesh, 0, nullptr);
        EXPECT_FALSE(map.Init());
    }
    EXPECT_EQ(log.Trimmed(),
              std::vector<std::string>{"MergeMap::Init: Delete History first"});
    mesh->Triang()->SetHistory(nullptr, false);
}

TEST(MergeMapTest, SplitThenCollapseRestoresTheFace) {
    DuTriang t(0, 0, 1000);
    const auto faces = testing::BuildTriang(t, 3, {{0, 1, 2}});
    DynArray<FVector> coords;
    for (int i = 0; i < 3; ++i) coords.Append(testing::CubeCorner(i));
    JoinManager manager(&t, &coords, 0);
    DuFace* f = faces[0];
    const DuVert* before[3] = {f->vert[0], f->vert[1], f->vert[2]};
    const Corner g = manager.SplitEdge(f->At(0), FVector{1, 0.5f, 0}, 0);
    EXPECT_EQ(t.FaceCount(), 2);
    EXPECT_EQ(coords.Count(), 4);
    testing::ExpectConsistentLinks(t);
    // The border corners round the new vertex: G's corner 0 (edge into it)
    // and F's corner 0 (edge out of it).
    const Corner back = manager.CollapseBorderVertex(f->At(0), g, DuVert::kNotPresent,
                                                     DuFace::kNotPresent);
    EXPECT_EQ(back, f->At(0));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f->vert[k], before[k]);
        EXPECT_FALSE(f->link[k]);
    }
    EXPECT_NE(t.Face(g)->flags & DuFace::kNotPresent, 0u);
    EXPECT_NE(t.Verts()->flags & DuVert::kNotPresent, 0u);
}

// --- real meshes -----------------------------------------------------------

using testing::OffMesh;

std::int64_t EulerOf(std::int64_t verts, const std::vector<std::int32_t>& triples) {
    std::map<std::pair<std::int32_t, std::int32_t>, int> edges;
    for (std::size_t i = 0; i < triples.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = triples[i + k], b = triples[i + (k + 1) % 3];
            edges[{std::min(a, b), std::max(a, b)}]++;
        }
    }
    return verts - std::int64_t(edges.size()) + std::int64_t(triples.size() / 3);
}

class RealMeshTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RealMeshTest, ExplodedSoupWeldsBack) {
    if (!std::filesystem::exists(testing::DemoArchive()))
        GTEST_SKIP() << "libcgal-demo is not installed";
    OffMesh original;
    std::string why;
    ASSERT_TRUE(testing::LoadDemoMesh(GetParam(), original, why)) << why;
    const std::int32_t faces = std::int32_t(original.triples.size() / 3);

    BBox box;
    for (const FVector& p : original.points) box.Extend(p);
    // The exporter's thousandth of the extent, unless the mesh has edges or
    // altitudes so short that welding at that distance would rightly close
    // them.
    double shortest = 1e300;
    for (std::size_t i = 0; i < original.triples.size(); ++i) {
        const FVector a = original.points[std::size_t(original.triples[i])];
        const FVector b =
            original.points[std::size_t(original.triples[i % 3 == 2 ? i - 2 : i + 1])];
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        shortest = std::min(shortest, std::sqrt(dx * dx + dy * dy + dz * dz));
        if (i % 3 != 0) continue;
        // The lowest altitude too: a vertex that near the opposite edge
        // would rightly be zipped onto it.
        const FVector c = original.points[std::size_t(original.triples[i + 2])];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz,
                     cz = ux * vy - uy * vx;
        const double area2 = std::sqrt(cx * cx + cy * cy + cz * cz);
        for (const double edge : {std::sqrt(ux * ux + uy * uy + uz * uz),
                                  std::sqrt(vx * vx + vy * vy + vz * vz)}) {
            if (edge > 0) shortest = std::min(shortest, area2 / edge);
        }
    }
    const float d =
        std::min(0.001f * std::max({box.max.x - box.min.x, box.max.y - box.min.y,
                                    box.max.z - box.min.z}),
                 float(shortest / 4));
    // Every corner its own vertex, moved by less than d / 4.
    std::vector<FVector> soup;
    std::vector<std::int32_t> triples;
    std::uint32_t seed = 12345;
    const auto jitter = [&seed, d] {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1u << 24) - 0.5f) * d * 0.28f;
    };
    for (const std::int32_t i : original.triples) {
        const FVector p = original.points[std::size_t(i)];
        triples.push_back(std::int32_t(soup.size()));
        soup.push_back(FVector{p.x + jitter(), p.y + jitter(), p.z + jitter()});
    }
    auto mesh = Soup(soup, triples);
    LogCapture quiet;  // the weld's statistics lines
    for (int pass = 0; pass < 10; ++pass) {
        const std::int32_t v = mesh->Triang()->VertCount(),
                           f = mesh->Triang()->FaceCount();
        Weld(*mesh, d);
        if (mesh->Triang()->VertCount() == v && mesh->Triang()->FaceCount() == f) break;
    }
    RemoveUnattachedVerts(*mesh, 0);
    DuTriang& t = *mesh->Triang();
    MakeTriangConnectivity(t, -1);

    EXPECT_EQ(t.VertCount(), std::int32_t(original.points.size()));
    ASSERT_EQ(t.FaceCount(), faces);
    EXPECT_EQ(mesh->coords.Count(), t.VertCount());
    // Closed and consistently oriented: every slot is a real link.
    std::int64_t halfEdges = 0;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(t.LeadsBack(f->At(k)));
            ++halfEdges;
        }
    }
    testing::ExpectConsistentLinks(t);
    EXPECT_EQ(std::int64_t(t.VertCount()) - halfEdges / 2 + t.FaceCount(),
              EulerOf(std::int64_t(original.points.size()), original.triples));
    // Each corner stays within d of a corner of its original face.
    double worst = 0;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (const DuVert* v : f->vert) {
            const FVector p = mesh->coords[v->index];
            double best = 1e300;
            for (int k = 0; k < 3; ++k) {
                const FVector q = original.points[std::size_t(
                    original.triples[3 * std::size_t(f->index) + k])];
                const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                best = std::min(best, dx * dx + dy * dy + dz * dz);
            }
            worst = std::max(worst, best);
        }
    }
    EXPECT_LE(std::sqrt(worst), d);
}

// The armadillo (52,000 faces) takes longer than a test may under the
// sanitizers; these three cover genus 0 and 3 and sharp creases.
INSTANTIATE_TEST_SUITE_P(CgalDemo, RealMeshTest,
                         ::testing::Values("elephant", "fandisk", "camel"));

}  // namespace
}  // namespace zeb
