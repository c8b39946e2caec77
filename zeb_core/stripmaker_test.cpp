// Triangle strips: a single face, a long row cut at the maximum length,
// materials that part strips, and vertex sequences that spell the faces.
#include "zeb_core/stripmaker.h"

#include "zeb_core/meshtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace zeb {
namespace {

using testing::BuildTriang;
using testing::Triple;

// A row of |quads| quads, two triangles each, over bottom vertices 0 .. q
// and top vertices q + 1 .. 2q + 1.
std::vector<Triple> Row(std::int32_t quads) {
    std::vector<Triple> triples;
    const std::int32_t top = quads + 1;
    for (std::int32_t i = 0; i < quads; ++i) {
        triples.push_back({i, i + 1, top + i});
        triples.push_back({top + i, i + 1, top + i + 1});
    }
    return triples;
}

// Every strip of the maker, by its first face (entry corner 3).
std::vector<const DuFace*> Strips(const DuTriang& t, const StripMaker& maker) {
    std::vector<const DuFace*> firsts;
    for (const DuFace* f = t.Faces(); f; f = f->next) {
        if (maker.InStrip(f) && maker.Entry(f) == StripMaker::kNone) firsts.push_back(f);
    }
    return firsts;
}

// Each three consecutive vertices of the sequence are one of the faces.
void ExpectSpellsFaces(const DuTriang& t, const DynArray<DuVert*>& seq) {
    std::set<std::set<const DuVert*>> faces;
    for (const DuFace* f = t.Faces(); f; f = f->next) {
        faces.insert({f->vert[0], f->vert[1], f->vert[2]});
    }
    for (std::int32_t i = 0; i + 2 < seq.Count(); ++i) {
        EXPECT_TRUE(faces.count({seq[i], seq[i + 1], seq[i + 2]})) << "at " << i;
    }
}

TEST(StripMakerTest, SingleFaceIsAStripOfItsThreeCorners) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 3, {{0, 1, 2}});
    StripMaker maker(t);
    maker.BuildAll();
    EXPECT_EQ(maker.StripLength(faces[0]), 1);
    DynArray<DuVert*> seq;
    maker.StripVerts(faces[0], seq);
    ASSERT_EQ(seq.Count(), 3);
    EXPECT_EQ(seq[0], faces[0]->vert[0]);
    EXPECT_EQ(seq[2], faces[0]->vert[2]);
}

TEST(StripMakerTest, RowOf600FacesIsCutAt512) {
    DuTriang t(0, 0, 1000);
    BuildTriang(t, 2 * 301, Row(300));
    StripMaker maker(t);
    maker.BuildAll();
    std::vector<std::int32_t> lengths;
    std::int32_t total = 0;
    for (const DuFace* first : Strips(t, maker)) {
        lengths.push_back(maker.StripLength(first));
        total += lengths.back();
        DynArray<DuVert*> seq;
        maker.StripVerts(first, seq);
        EXPECT_EQ(seq.Count(), lengths.back() + 2);
        ExpectSpellsFaces(t, seq);
    }
    EXPECT_EQ(total, 600);
    std::sort(lengths.rbegin(), lengths.rend());
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(lengths[0], 512);
}

TEST(StripMakerTest, DifferentMaterialsAreNeverInOneStrip) {
    DuTriang t(-1, -1, 1000);
    const std::int32_t material = t.AddFaceData(4);
    t.BuildPools();
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    const std::uint32_t words[2] = {1, 2};
    for (int i = 0; i < 2; ++i) std::memcpy(faces[i]->Extra(material), &words[i], 4);
    StripMaker maker(t);
    maker.faceAttribute = material;
    maker.BuildAll();
    EXPECT_EQ(maker.StripLength(faces[0]), 1);
    EXPECT_EQ(maker.StripLength(faces[1]), 1);
    std::memcpy(faces[1]->Extra(material), &words[0], 4);
    maker.Reset(false);
    maker.BuildAll();
    EXPECT_EQ(Strips(t, maker).size(), 1u);
}

}  // namespace
}  // namespace zeb
