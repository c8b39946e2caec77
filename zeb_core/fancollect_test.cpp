#include "zeb_core/fancollect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zeb_core/histfixture_test.h"
#include "zeb_core/meshtest.h"

namespace zeb {
namespace {

// Five faces round vertex 0, each (0, i, i + 1); |closed| adds the fifth
// from 5 back to 1, otherwise the fan is open between 5 and 1.
std::vector<DuFace*> Fan(DuTriang& t, bool closed) {
    std::vector<testing::Triple> triples;
    const int n = closed ? 5 : 4;
    for (int i = 0; i < n; ++i) triples.push_back({0, 1 + i, 1 + (i + 1) % 5});
    return testing::BuildTriang(t, 6, triples);
}

Corner AtCentre(DuFace* f) {
    for (int k = 0; k < 3; ++k) {
        if (f->vert[k]->index == 0) return f->At(k);
    }
    return Corner();
}

TEST(FanCollectTest, ClosedFanWithoutRewindStartsAtTheCornerItself) {
    DuTriang t(0, 0, 64);
    const auto faces = Fan(t, true);
    const Corner q = AtCentre(faces[2]);
    DynArray<Corner> out;
    CollectFanFaces(t, q, out, false);
    ASSERT_EQ(out.Count(), 5);
    EXPECT_EQ(out[0], q);
    for (const Corner c : out) EXPECT_EQ(t.Vert(c)->index, 0);
    CollectFanFaces(t, q, out, true);
    EXPECT_EQ(out.Count(), 5);
    DynArray<DuVert*> ring;
    CollectRingVerts(t, q, ring, true);
    EXPECT_EQ(ring.Count(), 5);  // each neighbour once
}

TEST(FanCollectTest, OpenFanRewindsToItsFirstFaceAndStopsAtTheBorder) {
    DuTriang t(0, 0, 64);
    const auto faces = Fan(t, false);
    // From any face the walk runs from the fan's first face to the border.
    for (DuFace* f : faces) {
        DynArray<Corner> out;
        CollectFanFaces(t, AtCentre(f), out, true);
        ASSERT_EQ(out.Count(), 4);
        for (int i = 0; i + 1 < 4; ++i) {
            // Each face follows the one before across their shared edge.
            EXPECT_EQ(t.Link(out[i].Next()).Next(), out[i + 1]);
        }
        // Both ends lie on the border.
        EXPECT_FALSE(t.Link(out[0].Prev()));
        EXPECT_FALSE(t.Link(out[3].Next()));
    }
    DynArray<DuVert*> ring;
    CollectRingVerts(t, AtCentre(faces[1]), ring, true);
    std::vector<std::int32_t> indices;
    for (DuVert* w : ring) indices.push_back(w->index);
    ASSERT_EQ(indices.size(), 5u);  // 1 .. 5, the open fan's leading one too
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST(FanCollectTest, FiltersDropFacesAndVerticesWithoutNumbers) {
    DuTriang t(0, 0, 64);
    const auto faces = Fan(t, true);
    faces[1]->index = -1;
    DuVert* hidden = faces[3]->vert[2];
    hidden->index = -1;
    hidden->flags |= 0x10;
    DynArray<Corner> out;
    const Corner q = AtCentre(faces[0]);
    CollectFanCorners(t, q, out, true, FanFilter::kFaceNumbers);
    EXPECT_EQ(out.Count(), 4);
    for (const Corner c : out) EXPECT_NE(t.Face(c), faces[1]);
    CollectFanCorners(t, q, out, true, FanFilter::kVertexNumbers);
    EXPECT_EQ(out.Count(), 3);  // two faces use the hidden vertex
    DynArray<DuVert*> ring;
    CollectRingVerts(t, q, ring, true);
    EXPECT_EQ(ring.Count(), 4);
    CollectRingVerts(t, q, ring, true, 0x10);
    EXPECT_EQ(ring.Count(), 4);
    CollectRingVerts(t, q, ring, true, 0x20);
    EXPECT_EQ(ring.Count(), 5);
}

}  // namespace
}  // namespace zeb
