#include "zeb_core/umfhistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zeb_core/crease.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/meshtest.h"

namespace zeb {
namespace {

using testing::Snapshot;
using testing::TriangSnapshot;

// The corner whose opposite edge runs from |u| to |w|.
Corner EdgeCorner(const DuTriang& t, std::int32_t u, std::int32_t w) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (f->vert[(k + 1) % 3]->index == u && f->vert[(k + 2) % 3]->index == w)
                return f->At(k);
        }
    }
    return Corner();
}

// A cycle corner of vertex |w| (w at its next corner) in the face of index
// |face|.
Corner CycleCorner(const DuTriang& t, std::int32_t w, std::int32_t face) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        if (f->index != face) continue;
        for (int k = 0; k < 3; ++k) {
            if (f->vert[(k + 1) % 3]->index == w) return f->At(k);
        }
    }
    return Corner();
}

// The octahedron with crease texture coordinates and crease normals, and
// one hidden manifold split of its apex 4 into 4 and 6: F = (4, 0, 6),
// G = (4, 6, 1); faces {0, 2, 4} and {2, 1, 4} go to the new vertex.
struct SplitOctahedron {
    DuTriang t{-1, -1, 64};
    DuCreaseMat mat;
    DuCreaseNorm norm;
    UMFHistory* h = nullptr;
    DuFace* f = nullptr;
    DuFace* g = nullptr;
    DuVert* v = nullptr;

    SplitOctahedron() {
        mat.EnableCreaseTxtCoords();
        mat.Attach(&t);
        norm.Attach(&t);
        t.BuildPools();
        testing::BuildOctahedron(t);
        // Texture ids distinct per corner; normal ids the vertex index.
        for (DuFace* x = t.Faces(); x; x = x->next) {
            for (int k = 0; k < 3; ++k) {
                SetSlot(x, mat.txtCoordSlot, std::uint32_t(100 + 3 * x->index + k), k);
                SetSlot(x, norm.normalSlot, std::uint32_t(x->vert[k]->index), k);
            }
        }
        DuVert* apex = nullptr;
        DuVert* a = nullptr;
        DuVert* b = nullptr;
        for (DuVert* w = t.Verts(); w; w = w->next) {
            if (w->index == 4) apex = w;
            if (w->index == 0) a = w;
            if (w->index == 1) b = w;
        }
        v = t.NewVert(0, 6);
        f = t.NewFace(0, 8);
        g = t.NewFace(0, 9);
        f->vert[0] = apex;
        f->vert[1] = a;
        f->vert[2] = v;
        g->vert[0] = apex;
        g->vert[1] = v;
        g->vert[2] = b;
        f->link[0] = EdgeCorner(t, 4, 0);
        f->link[1] = g->At(2);
        f->link[2] = EdgeCorner(t, 0, 4);
        g->link[0] = EdgeCorner(t, 1, 4);
        g->link[1] = EdgeCorner(t, 4, 1);
        g->link[2] = f->At(1);
        for (int k = 0; k < 3; ++k) {
            SetSlot(f, mat.txtCoordSlot, 0, k);
            SetSlot(g, mat.txtCoordSlot, 0, k);
        }
        f->next = g;
        g->next = nullptr;
        v->next = nullptr;
        h = new UMFHistory(&t, true, true);
        h->SetCreaseMat(&mat);
        h->SetCreaseNorm(&norm);
        h->SetHiddenChains(f, v);
        h->SetLevels(0, 0, 1);
        h->SetVertCounts(6, 7);
        h->SetFaceCounts(8, 10);
    }

    std::vector<std::uint32_t> Slots(std::int32_t slot) const {
        std::vector<std::uint32_t> out;
        for (DuFace* x = t.Faces(); x; x = x->next) {
            for (int k = 0; k < 3; ++k) out.push_back(GetSlot(x, slot, k));
        }
        return out;
    }
    std::uint32_t NormalOf(Corner x) const {
        return GetSlot(t.Face(x), norm.normalSlot, x.Next().K());
    }
};

void ExpectCorrupt(const std::function<void()>& run) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Where(), "UMF Reader");
        EXPECT_STREQ(e.Message(), "File is corrupt");
    }
}

TEST(UMFHistoryTest, ManifoldSplitAppliesAndUndoes) {
    SplitOctahedron m;
    const TriangSnapshot base = Snapshot(m.t);
    const std::int32_t record[] = {umfrec::kManifold};
    m.h->AppendRecord(record, 1);
    EXPECT_EQ(m.h->GetKind(), 0x756d6668u);
    const Corner c = m.h->RefineOne();
    EXPECT_EQ(c, m.f->At(1));
    EXPECT_EQ(m.h->GetLevel(), 1);
    EXPECT_EQ(m.t.VertCount(), 7);
    EXPECT_EQ(m.t.FaceCount(), 10);
    EXPECT_EQ(m.h->FirstHiddenFace(), nullptr);
    testing::ExpectConsistentLinks(m.t);
    // The wedge between 0 and 1 through 2 now meets the new vertex.
    int atNew = 0, atApex = 0;
    for (DuFace* x = m.t.Faces(); x; x = x->next) {
        for (DuVert* w : x->vert) {
            atNew += w == m.v;
            atApex += w->index == 4;
        }
    }
    EXPECT_EQ(atNew, 4);
    EXPECT_EQ(atApex, 4);
    EXPECT_EQ(m.h->RefineOne(), Corner());  // at the maximum level

    m.h->CoarsenOne();
    EXPECT_EQ(Snapshot(m.t), base);
    EXPECT_EQ(m.h->FirstHiddenFace(), m.f);
    EXPECT_EQ(m.f->next, m.g);
    EXPECT_EQ(m.h->FirstHiddenVert(), m.v);
    EXPECT_EQ(m.h->SetLevel(-3), 0);
    EXPECT_EQ(m.h->SetLevel(5), 1);
    EXPECT_EQ(m.h->SetFaceCount(0), 8);
    EXPECT_EQ(m.h->SetVertCount(99), 7);
}

TEST(UMFHistoryTest, OneWedgeValueSwapsWithTheFirstWedgeCorner) {
    SplitOctahedron m;
    // One value for the whole wedge: both of its old corners hold 300.
    for (Corner x = m.f->link[0]; x; x = m.t.Link(x.Prev())) {
        SetSlot(m.t.Face(x), m.mat.txtCoordSlot, 300, x.Next().K());
        if (m.t.Face(m.t.Link(x.Prev()))->index == 1) {
            x = m.t.Link(x.Prev());
            SetSlot(m.t.Face(x), m.mat.txtCoordSlot, 300, x.Next().K());
            break;
        }
    }
    const auto before = m.Slots(m.mat.txtCoordSlot);
    const Corner first = m.f->link[0];
    const std::uint32_t old =
        GetSlot(m.t.Face(first), m.mat.txtCoordSlot, first.Next().K());
    const std::int32_t record[] = {umfrec::kManifold | umfrec::kWedgeOne, 77};
    m.h->AppendRecord(record, 2);
    m.h->RefineOne();
    EXPECT_EQ(m.h->Words()[1], std::int32_t(old));
    int seventySeven = 0;
    for (std::uint32_t s : m.Slots(m.mat.txtCoordSlot)) seventySeven += s == 77;
    EXPECT_EQ(seventySeven, 2);  // the two old faces of the wedge
    m.h->CoarsenOne();
    EXPECT_EQ(m.h->Words()[1], 77);
    EXPECT_EQ(m.Slots(m.mat.txtCoordSlot), before);
}

TEST(UMFHistoryTest, WedgeValuesPerCornerSwapOneByOne) {
    SplitOctahedron m;
    const auto before = m.Slots(m.mat.txtCoordSlot);
    const std::int32_t record[] = {umfrec::kManifold | umfrec::kWedgeEach, 2, 50, 51};
    m.h->AppendRecord(record, 4);
    m.h->RefineOne();
    EXPECT_NE(m.h->Words()[2], 50);
    EXPECT_NE(m.h->Words()[3], 51);
    m.h->CoarsenOne();
    EXPECT_EQ(m.h->Words()[2], 50);
    EXPECT_EQ(m.h->Words()[3], 51);
    EXPECT_EQ(m.Slots(m.mat.txtCoordSlot), before);
    // A count shorter than the wedge is corrupt.
    SplitOctahedron n;
    const std::int32_t shortRecord[] = {umfrec::kManifold | umfrec::kWedgeEach, 1, 50};
    n.h->AppendRecord(shortRecord, 3);
    ExpectCorrupt([&] { n.h->RefineOne(); });
}

TEST(UMFHistoryTest, CornerUpdateBlocksSetTheCycleAndUndo) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> block;  // 'X' and 'S' stand for corners
        std::vector<std::uint32_t> ids;   // vertex 4's ids round the cycle
    };
    const std::int32_t X = -1000, S = -1001;
    const std::vector<Case> cases = {
        {"single", {2, 9, X}, {9, 9, 9, 9}},
        {"one run all round", {3, -2, X, 9}, {9, 9, 9, 9}},
        {"two runs", {5, -3, X, 9, S, 11}, {9, 9, 11, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitOctahedron m;
        const Corner x = CycleCorner(m.t, 4, 0);
        std::vector<Corner> cycle{x};
        for (int i = 0; i < 3; ++i) cycle.push_back(m.t.Link(cycle.back().Prev()));
        ASSERT_EQ(m.t.Link(cycle.back().Prev()), x);
        DynArray<std::int32_t> words;
        for (std::int32_t w : c.block) {
            words.Append(w == X   ? std::int32_t(x.Value())
                         : w == S ? std::int32_t(cycle[2].Value())
                                  : w);
        }
        const DynArray<std::int32_t> original = words;
        const auto before = m.Slots(m.norm.normalSlot);
        EXPECT_EQ(m.h->ApplyCornerUpdates(words, 0, 8), words.Count());
        for (std::size_t i = 0; i < cycle.size(); ++i) {
            EXPECT_EQ(m.NormalOf(cycle[i]), c.ids[i]) << i;
        }
        m.h->ApplyCornerUpdates(words, 0, 8);
        EXPECT_EQ(m.Slots(m.norm.normalSlot), before);
        for (std::int32_t i = 0; i < words.Count(); ++i) EXPECT_EQ(words[i], original[i]);
    }
}

TEST(UMFHistoryTest, MalformedCornerUpdateBlocksAreCorrupt) {
    SplitOctahedron m;
    const std::int32_t x = std::int32_t(CycleCorner(m.t, 4, 0).Value());
    const std::vector<std::vector<std::int32_t>> blocks = {
        {2, -1, x},    // no runs
        {1, 9, x},     // ends one word early
        {3, 9, x, 0},  // one word left over
        {2, 9, 0},     // no corner
        {5, 9, x},     // count beyond the words
        {-1},          // negative count
    };
    for (const auto& block : blocks) {
        DynArray<std::int32_t> words;
        for (std::int32_t w : block) words.Append(w);
        ExpectCorrupt([&] { m.h->ApplyCornerUpdates(words, 0, 8); });
    }
    // An old corner that does not hold the replaced id.
    const Corner other = m.t.Link(CycleCorner(m.t, 4, 0).Prev());
    SetSlot(m.t.Face(other), m.norm.normalSlot, 7, other.Next().K());
    DynArray<std::int32_t> words;
    for (std::int32_t w : {2, 9, x}) words.Append(w);
    ExpectCorrupt([&] { m.h->ApplyCornerUpdates(words, 0, 8); });
    // The same corner in a face counted as new is not checked.
    DynArray<std::int32_t> again;
    for (std::int32_t w : {2, 9, x}) again.Append(w);
    EXPECT_EQ(m.h->ApplyCornerUpdates(again, 0, m.t.Face(other)->index), 3);
    // An empty block does nothing.
    DynArray<std::int32_t> empty;
    empty.Append(0);
    EXPECT_EQ(m.h->ApplyCornerUpdates(empty, 0, 8), 1);
}

TEST(UMFHistoryTest, RecordCornerUpdatesApplyWithTheSplitAndUndo) {
    SplitOctahedron m;
    const auto before = m.Slots(m.norm.normalSlot);
    const Corner x = CycleCorner(m.t, 5, 4);
    const std::int32_t record[] = {umfrec::kManifold | umfrec::kCornerUpdates, 2, 9,
                                   std::int32_t(x.Value())};
    m.h->AppendRecord(record, 4);
    m.h->RefineOne();
    Corner y = x;
    for (int i = 0; i < 4; ++i, y = m.t.Link(y.Prev())) EXPECT_EQ(m.NormalOf(y), 9u);
    EXPECT_EQ(m.h->Words()[2], 5);
    m.h->CoarsenOne();
    EXPECT_EQ(m.Slots(m.norm.normalSlot), before);
    EXPECT_EQ(m.h->Words()[2], 9);
}

TEST(UMFHistoryTest, SplitThatDoesNotFitIsCorruptAndKeepsTheLevel) {
    SplitOctahedron m;
    const TriangSnapshot base = Snapshot(m.t);
    m.g->link[2] = Corner();
    const std::int32_t record[] = {umfrec::kManifold};
    m.h->AppendRecord(record, 1);
    ExpectCorrupt([&] { m.h->RefineOne(); });
    EXPECT_EQ(m.h->GetLevel(), 0);
    EXPECT_EQ(Snapshot(m.t), base);
    // A record whose counts run past its words.
    SplitOctahedron n;
    const std::int32_t truncated[] = {umfrec::kFlips, 0, 3, 1};
    n.h->AppendRecord(truncated, 4);
    ExpectCorrupt([&] { n.h->RefineOne(); });
    EXPECT_EQ(n.h->GetLevel(), 0);
}

TEST(UMFHistoryTest, DropAttributesStripsTheDroppedDataOnly) {
    const std::int32_t wedgeAndUpdates =
        umfrec::kManifold | umfrec::kWedgeOne | umfrec::kCornerUpdates;
    struct Case {
        bool updates, wedges;
        std::vector<std::int32_t> left;  // 'X' for the corner word
    };
    const std::int32_t X = -1000;
    const std::vector<Case> cases = {
        {true, false, {umfrec::kManifold | umfrec::kWedgeOne, 77}},
        {false, true, {umfrec::kManifold | umfrec::kCornerUpdates, 2, 9, X}},
        {true, true, {umfrec::kManifold}},
        {false, false, {wedgeAndUpdates, 77, 2, 9, X}},
    };
    for (const Case& c : cases) {
        SplitOctahedron m;
        const std::int32_t x = std::int32_t(CycleCorner(m.t, 5, 4).Value());
        const std::int32_t record[] = {wedgeAndUpdates, 77, 2, 9, x};
        m.h->AppendRecord(record, 5);
        m.h->AppendRecord(record, 5);
        m.h->DropAttributes(c.updates, c.wedges);
        std::vector<std::int32_t> expect;
        for (int r = 0; r < 2; ++r) {
            for (std::int32_t w : c.left) expect.push_back(w == X ? x : w);
        }
        EXPECT_EQ(std::vector<std::int32_t>(m.h->Words().begin(), m.h->Words().end()),
                  expect);
        EXPECT_EQ(m.h->Offsets()[1], std::int32_t(c.left.size()));
        EXPECT_EQ(m.h->Offsets()[2], std::int32_t(2 * c.left.size()));
        EXPECT_EQ(m.h->KeepsAttributes(), !c.updates);
        EXPECT_EQ(m.h->CreaseMat() == nullptr, c.wedges);
        m.h->RefineOne();
        EXPECT_EQ(m.t.FaceCount(), 10);
    }
}

TEST(UMFHistoryTest, DiscardAboveFreesTheHiddenChains) {
    SplitOctahedron m;
    const std::int32_t record[] = {umfrec::kManifold};
    m.h->AppendRecord(record, 1);
    const std::uint32_t number = m.f->number;
    m.h->DiscardAbove();
    EXPECT_EQ(m.h->GetMaxLevel(), 0);
    EXPECT_EQ(m.h->GetMaxFaceCount(), 8);
    EXPECT_EQ(m.h->RecordCount(), 0);
    EXPECT_EQ(m.h->FirstHiddenFace(), nullptr);
    DuFace* again = m.t.NewFace(0, -1);
    EXPECT_TRUE(again->number == number || again->number == m.g->number);
}

TEST(UMFHistoryTest, GeneralFlipAndItsInverseRestoreEverySlot) {
    DuTriang t(0, 0, 64);
    testing::BuildOctahedron(t);
    const TriangSnapshot base = Snapshot(t);
    const Corner x = EdgeCorner(t, 2, 4);
    UMFCheckFlip(t, x);
    UMFFlipEdge(t, x, nullptr);
    testing::ExpectConsistentLinks(t);
    // The diagonal 2-4 turned into 0-1.
    EXPECT_EQ(EdgeCorner(t, 2, 4), Corner());
    EXPECT_EQ(EdgeCorner(t, 4, 2), Corner());
    EXPECT_NE(EdgeCorner(t, 0, 1), Corner());
    UMFUnflipEdge(t, x.Next(), nullptr);
    EXPECT_EQ(Snapshot(t), base);
    // A corner across from itself cannot flip.
    ExpectCorrupt([&] { UMFCheckFlip(t, Corner()); });
}

}  // namespace
}  // namespace zeb
