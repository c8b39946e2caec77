/*
 * Drives UMFHistory with small hand-written records on octahedra, grids and a sphere, and compares
 * the mesh after each step with a snapshot taken beforehand. The usual course is to build the
 * mesh, take the snapshot, append a record, refine, look at the faces and ids, then coarsen and
 * expect the first state back. Since applying a record exchanges its words with the mesh's ids,
 * several tests read both sides after each direction. Damaged meshes and records must raise the
 * corrupt error and leave the level alone. The copier tests carry a record over to a second mesh
 * and move that copy down and up by itself.
 */
#include "zeb_core/umfhistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zeb_core/cornertable.h"
#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/propcopy.h"

namespace zeb {
namespace {

using testing::Snapshot;
using testing::TriangSnapshot;

using testing::CycleCorner;
using testing::EdgeCorner;
using testing::SplitOctahedron;

// Passes just when |run| throws an ErrorX with this exact origin and text. A call that returns
// normally is recorded as a failure without ending the test; an exception of another type is not
// caught here and reaches the test framework.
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
    // F is (p, a, v), so the corner (F, 1) names v by the convention used throughout: the vertex a
    // corner stands for in a cycle walk is the one at its Next().
    EXPECT_EQ(c, m.f->At(1));
    EXPECT_EQ(m.h->GetLevel(), 1);
    // The octahedron has 6 vertices and 8 faces; one manifold record adds one vertex and the two
    // faces F and G, hence 7 and 10.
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
    // The apex had four faces. Two of them, the wedge, move to the new vertex, and F and G touch
    // both ends of the new edge, so the apex counts 4 - 2 + 2 and the new vertex 2 + 2.
    EXPECT_EQ(atNew, 4);
    EXPECT_EQ(atApex, 4);
    EXPECT_EQ(m.h->RefineOne(), Corner());  // at the maximum level

    m.h->CoarsenOne();
    EXPECT_EQ(Snapshot(m.t), base);
    // The undo must put the faces and the vertex back at the head of the chains, F before G,
    // because the record takes its faces from there by position when it is applied again.
    EXPECT_EQ(m.h->FirstHiddenFace(), m.f);
    EXPECT_EQ(m.f->next, m.g);
    EXPECT_EQ(m.h->FirstHiddenVert(), m.v);
    // Targets outside the range are clamped, and the setters return what was reached: level -3
    // gives 0, level 5 gives 1, no faces gives the base's 8, and 99 vertices gives 7.
    EXPECT_EQ(m.h->SetLevel(-3), 0);
    EXPECT_EQ(m.h->SetLevel(5), 1);
    EXPECT_EQ(m.h->SetFaceCount(0), 8);
    EXPECT_EQ(m.h->SetVertCount(99), 7);
}

TEST(UMFHistoryTest, RandomCollapsesRefineAndCoarsenBackToEveryLevel) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        DuTriang t(0, 0, 64);
        DynArray<FVector> coords;
        testing::BuildSphere(t, 2, coords);
        // The history is attached as owned by the mesh, so nothing is deleted here.
        auto* h = new UMFHistory(&t, true, true);
        std::mt19937 random(seed);
        const auto levels = testing::CollapseRandomly(t, *h, 40, random);
        const std::int32_t top = h->GetMaxLevel();
        ASSERT_GE(top, 20);
        // There is one snapshot per level with both ends counted, so |top| records give top + 1
        // entries.
        ASSERT_EQ(std::int32_t(levels.size()), top + 1);
        EXPECT_EQ(h->GetMaxFaceCount(), 128);
        std::uniform_int_distribution<std::int32_t> pick(0, top);
        for (int step = 0; step < 25; ++step) {
            // The first step goes to the top, where the mesh must equal levels[0]; the later ones
            // jump at random, so a single SetLevel may apply or undo many records, or none when
            // the same level is drawn again.
            const std::int32_t to = step == 0 ? top : pick(random);
            ASSERT_EQ(h->SetLevel(to), to);
            // levels[] runs from the finest mesh down.
            ASSERT_EQ(testing::SortedSnapshot(t), levels[std::size_t(top - to)])
                << "level " << to;
        }
        h->SetLevel(top);
        testing::ExpectConsistentLinks(t);
        // The target lies between two levels and cannot be met exactly. SetFaceCount settles on
        // the finer one, with min + 8 faces, rather than on one with fewer faces than asked for.
        EXPECT_EQ(h->SetFaceCount(h->GetMinFaceCount() + 7), h->GetMinFaceCount() + 8);
    }
}

// The faces in list order as vertex indices and links as (face index,
// corner): comparable between two meshes.
std::vector<std::int32_t> Shape(const DuTriang& t) {
    std::vector<std::int32_t> out;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            out.push_back(f->vert[k]->index);
            const Corner y = f->link[k];
            // A corner number is 0 to 2, so four times the face index leaves room for it: corner 2
            // of face 3 becomes 14. No link gives -1, which no real corner can produce. A face
            // contributes six numbers in total, vertex and link in turn.
            out.push_back(y ? 4 * t.Face(y)->index + y.K() : -1);
        }
    }
    return out;
}

TEST(UMFHistoryTest, GeneralRecordInsertsCornersIntoTheCyclesLikeTheManifoldSplit) {
    SplitOctahedron manifold;
    const std::int32_t plain[] = {umfrec::kManifold};
    manifold.h->AppendRecord(plain, 1);
    manifold.h->RefineOne();

    // The same split as a cut of the apex's cycle and two faces whose
    // corners are linked into the cycles one by one: F's link at 1 holds
    // what the slot (F, 1) gives G's corner 2 when G comes in after it.
    SplitOctahedron m;
    const TriangSnapshot base = Snapshot(m.t);
    DuFace* f = m.f;
    DuFace* g = m.g;
    // In the unsplit mesh c1 and k1 point at each other, and so do k2 and y2. Exchanging the slots
    // k1 and k2 leaves k1 pointing at y2 and k2 at c1, which parts the apex's cycle into one for
    // the apex and one for the new vertex.
    const Corner c1 = f->link[0], k1 = f->link[2], k2 = g->link[0], y2 = g->link[1];
    // A new corner k enters a cycle behind its named slot, and the face's link at prev(k)
    // continues to what that slot held. Slot k1 holds y2 after the cut, so for F's corner 2 the
    // link at 1 must be y2, not (G, 2) as in the manifold layout. This has to be in place before
    // the record is applied.
    f->link[1] = y2;
    // Read by the layout: flags, the two exchanged slots, n = 2, then three slots for F and three
    // for G. Slot k2 occurs twice: it first points at (F, 1), then G's corner 0 goes in between,
    // so k2 ends at (G, 0) and G's link at 2 leads on to (F, 1). The order of the faces therefore
    // matters.
    const std::int32_t record[] = {
        umfrec::kCycleCut,        std::int32_t(k1.Value()),
        std::int32_t(k2.Value()), 2,
        std::int32_t(c1.Value()), std::int32_t(k2.Value()),
        std::int32_t(k1.Value()), std::int32_t(k2.Value()),
        std::int32_t(y2.Value()), std::int32_t(f->At(1).Value())};
    m.h->AppendRecord(record, 10);
    const Corner c = m.h->RefineOne();
    EXPECT_EQ(m.t.Vert(c.Next()), m.v);
    EXPECT_EQ(m.t.FaceCount(), 10);
    EXPECT_EQ(m.t.VertCount(), 7);
    testing::ExpectConsistentLinks(m.t);
    // G went in last, so the list holds G, F where the split has F, G.
    std::vector<std::int32_t> shape = Shape(m.t), expect = Shape(manifold.t);
    ASSERT_EQ(shape.size(), expect.size());
    // The two new faces head both lists, and six numbers describe a face, so exchanging the first
    // two blocks of six brings them into the same order. The links need no change, as they are
    // written with face indices and not list positions.
    std::swap_ranges(expect.begin(), expect.begin() + 6, expect.begin() + 6);
    EXPECT_EQ(shape, expect);
    m.h->CoarsenOne();
    EXPECT_EQ(Snapshot(m.t), base);
    EXPECT_EQ(m.h->FirstHiddenFace(), f);
    // After the undo F's link at 1 is y2 again rather than (G, 2), so the hidden face is ready for
    // the same record to be applied once more.
    EXPECT_EQ(f->link[1], y2);
}

TEST(UMFHistoryTest, RecordFlipsMoveTheValuesWithTheVerticesAndUndo) {
    // The flag may change how the flip is carried out but not its outcome: with and without it the
    // same edge must turn and the same ids must come back.
    for (const std::int32_t symmetric : {umfrec::kSymmetricFlips, 0}) {
        SCOPED_TRACE(symmetric);
        SplitOctahedron m;
        // One texture id per vertex, so that every corner's id names its
        // vertex whichever face it is in.
        auto perVertex = [&m](DuFace* f) {
            for (int k = 0; k < 3; ++k) {
                SetSlot(f, m.mat.txtCoordSlot, std::uint32_t(200 + f->vert[k]->index), k);
            }
        };
        for (DuFace* f = m.t.Faces(); f; f = f->next) perVertex(f);
        // The hidden faces are not in the mesh's face list, so the loop above misses them. They
        // need ids of their own before the split brings them in.
        perVertex(m.f);
        perVertex(m.g);
        const TriangSnapshot base = Snapshot(m.t);
        const auto ids = m.Slots(m.mat.txtCoordSlot);
        // After the split, the edge 1-4 between G and face {1, 3, 4} turns
        // into 6-3.
        const std::int32_t record[] = {umfrec::kManifold | umfrec::kFlips | symmetric, 1,
                                       std::int32_t(m.g->At(1).Value())};
        m.h->AppendRecord(record, 3);
        m.h->RefineOne();
        testing::ExpectConsistentLinks(m.t);
        EXPECT_EQ(EdgeCorner(m.t, 1, 4), Corner());
        EXPECT_NE(EdgeCorner(m.t, 6, 3), Corner());
        // (The wedge's old corners keep the parent's id: the record moves
        // no wedge values.)
        for (DuFace* f = m.t.Faces(); f; f = f->next) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t id = GetSlot(f, m.mat.txtCoordSlot, k);
                const std::int32_t w = f->vert[k]->index;
                // Ids must follow their vertices through the flip, so a corner at vertex 3 still
                // holds 203. At vertex 6 both 206, from the new faces, and 204, from old corners
                // that belonged to the apex, are right.
                EXPECT_TRUE(id == std::uint32_t(200 + w) || (w == 6 && id == 204)) << id;
            }
        }
        m.h->CoarsenOne();
        EXPECT_EQ(Snapshot(m.t), base);
        // The ids are compared separately from the snapshot, so that a flip undone in the links
        // but not in the texture ids would show.
        EXPECT_EQ(m.Slots(m.mat.txtCoordSlot), ids);
    }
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
    // Word 0 holds the flags, so the wedge value is word 1. After the refine it holds the id the
    // mesh had, and the 77 sits in the mesh until the undo swaps them again.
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
    // The words are flags, the count 2 and one value for each of the two old wedge corners, so the
    // values lie at words 2 and 3. Unlike the single-value form, this one can restore corners that
    // held different ids.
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
    // The wedge still has two corners but the record brings one value, so reading a second would
    // run past its list; the refine has to throw instead.
    ExpectCorrupt([&] { n.h->RefineOne(); });
}

TEST(UMFHistoryTest, CornerUpdateBlocksSetTheCycleAndUndo) {
    struct Case {
        const char* name;
        // After the count comes either an id and one corner, or a negative head and pairs of
        // corner and id. The head is -1 minus the number of runs: -2 is one run, -3 two. With two
        // runs the count is 1 + 2 * 2 = 5.
        std::vector<std::int32_t> block;  // 'X' and 'S' stand for corners
        std::vector<std::uint32_t> ids;   // vertex 4's ids round the cycle
    };
    // Corner values are known once a mesh has been built, so the table uses these marks, which
    // differ from the heads and ids in the blocks, and the loop below replaces them.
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
        // The step link(prev(x)) keeps the vertex at next(x). Vertex 4 has four faces, so three
        // steps collect the remaining corners and a fourth must lead back to |x|.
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
        // With 8 as the limit the octahedron's faces 0 to 7 count as old, so their replaced ids
        // are checked. The return value is the position just after the block, here the end of the
        // words.
        EXPECT_EQ(m.h->ApplyCornerUpdates(words, 0, 8), words.Count());
        for (std::size_t i = 0; i < cycle.size(); ++i) {
            EXPECT_EQ(m.NormalOf(cycle[i]), c.ids[i]) << i;
        }
        // The same call serves as the undo: the words now hold the replaced ids, and a second swap
        // puts those into the mesh and the new ids back into the words.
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
    // A block keeps one replaced id for a run of corners. If one old corner differs, the undo
    // could not give it back its own id, so the mismatch is refused.
    SetSlot(m.t.Face(other), m.norm.normalSlot, 7, other.Next().K());
    DynArray<std::int32_t> words;
    for (std::int32_t w : {2, 9, x}) words.Append(w);
    ExpectCorrupt([&] { m.h->ApplyCornerUpdates(words, 0, 8); });
    // The same corner in a face counted as new is not checked.
    DynArray<std::int32_t> again;
    for (std::int32_t w : {2, 9, x}) again.Append(w);
    // Faces with an index below the limit are old, so passing this face's own index makes it count
    // as new and exempts its corner. The result 3 is the count word plus the two words it
    // announces.
    EXPECT_EQ(m.h->ApplyCornerUpdates(again, 0, m.t.Face(other)->index), 3);
    // An empty block does nothing.
    DynArray<std::int32_t> empty;
    empty.Append(0);
    // A count of 0 is valid, unlike a negative one; the position moves past the count word alone.
    EXPECT_EQ(m.h->ApplyCornerUpdates(empty, 0, 8), 1);
}

TEST(UMFHistoryTest, RecordCornerUpdatesApplyWithTheSplitAndUndo) {
    SplitOctahedron m;
    const auto before = m.Slots(m.norm.normalSlot);
    // The corner belongs to vertex 5, which lies opposite the split apex. The split leaves its
    // cycle alone, so the four steps below still go once round it.
    const Corner x = CycleCorner(m.t, 5, 4);
    const std::int32_t record[] = {umfrec::kManifold | umfrec::kCornerUpdates, 2, 9,
                                   std::int32_t(x.Value())};
    m.h->AppendRecord(record, 4);
    m.h->RefineOne();
    Corner y = x;
    for (int i = 0; i < 4; ++i, y = m.t.Link(y.Prev())) EXPECT_EQ(m.NormalOf(y), 9u);
    // Word 1 is the block's count and word 2 its id. While the record is applied that word holds
    // the replaced id 5, and after the undo it is 9 again.
    EXPECT_EQ(m.h->Words()[2], 5);
    m.h->CoarsenOne();
    EXPECT_EQ(m.Slots(m.norm.normalSlot), before);
    EXPECT_EQ(m.h->Words()[2], 9);
}

TEST(UMFHistoryTest, SplitThatDoesNotFitIsCorruptAndKeepsTheLevel) {
    SplitOctahedron m;
    const TriangSnapshot base = Snapshot(m.t);
    // G's link at 2 has to be (F, 1). Clearing it breaks the pairing, and the comparison below
    // shows that the refusal comes with the visible mesh unchanged.
    m.g->link[2] = Corner();
    const std::int32_t record[] = {umfrec::kManifold};
    m.h->AppendRecord(record, 1);
    ExpectCorrupt([&] { m.h->RefineOne(); });
    EXPECT_EQ(m.h->GetLevel(), 0);
    EXPECT_EQ(Snapshot(m.t), base);
    // Undoing a split whose faces no longer pair up is corrupt too.
    SplitOctahedron up;
    up.h->AppendRecord(record, 1);
    up.h->RefineOne();
    // The link still leads to F but to corner 0 instead of 1, so the check has to compare the
    // exact corner and not just the face. The level stays at 1.
    up.g->link[2] = up.f->At(0);
    ExpectCorrupt([&] { up.h->CoarsenOne(); });
    EXPECT_EQ(up.h->GetLevel(), 1);
    // A record whose counts run past its words.
    SplitOctahedron n;
    // Without kManifold the word after the flags is n, here 0 new faces. Then m = 3 announces
    // three flip corners while a single word is left.
    const std::int32_t truncated[] = {umfrec::kFlips, 0, 3, 1};
    n.h->AppendRecord(truncated, 4);
    ExpectCorrupt([&] { n.h->RefineOne(); });
    EXPECT_EQ(n.h->GetLevel(), 0);
}

// Dropping must remove the words and clear their flag together, since a flag left set would make
// the reader take later words for the missing data. Two equal records are used so that the second
// one's offset has to move as well.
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
        // The offsets must follow the shortened records. With both kinds dropped a record is one
        // word long, so offsets 1 and 2 become 1 and 2; with nothing dropped they are 5 and 10.
        EXPECT_EQ(m.h->Offsets()[1], std::int32_t(c.left.size()));
        EXPECT_EQ(m.h->Offsets()[2], std::int32_t(2 * c.left.size()));
        EXPECT_EQ(m.h->KeepsAttributes(), !c.updates);
        EXPECT_EQ(m.h->CreaseMat() == nullptr, c.wedges);
        // The shortened first record must still be applicable, with whatever attribute data is
        // left in it.
        m.h->RefineOne();
        EXPECT_EQ(m.t.FaceCount(), 10);
    }
}

// A mesh object over its own octahedron, with crease normals and a crease
// material with texture coordinates when asked.
struct OctaMesh {
    DuTrans mesh;
    DuTriang* t = nullptr;

    OctaMesh(bool normals, bool material) {
        // The constructor leaves the mesh without faces: the attribute objects are attached and
        // the pools built first, and the tests add the octahedron afterwards.
        t = new DuTriang(-1, -1, 64);
        mesh.SetTriang(t);
        if (material) {
            auto* m = new DuCreaseMat();
            m->EnableCreaseTxtCoords();
            m->Attach(t);
            mesh.SetCreaseMat(m);
        }
        if (normals) {
            auto* n = new DuCreaseNorm();
            n->Attach(t);
            mesh.SetCreaseNorm(n);
        }
        t->BuildPools();
    }
};

TEST(UMFHistoryTest, CopierMapsCornersAndHonoursTheOptionBits) {
    struct Case {
        std::uint32_t exclusion;
        bool destNormals;
        std::int32_t flags;
        std::int32_t words;
    };
    const std::int32_t all =
        umfrec::kManifold | umfrec::kWedgeOne | umfrec::kCornerUpdates;
    // The full record has five words: flags, wedge value, count, id and corner. Leaving out the
    // wedge value gives 4 and leaving out the updates gives 2. The last case sets no exclusion bit
    // but has a destination without crease normals, which drops the updates just the same.
    const Case cases[] = {
        {0, true, all, 5},
        {copyitem::kCreaseTextures, true, umfrec::kManifold | umfrec::kCornerUpdates, 4},
        {copyitem::kMaterialParams, true, umfrec::kManifold | umfrec::kWedgeOne, 2},
        {0, false, umfrec::kManifold | umfrec::kWedgeOne, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exclusion);
        OctaMesh source(true, true);
        DuTriang& st = *source.t;
        testing::BuildOctahedron(st);
        const std::int32_t normalSlot = source.mesh.CreaseNorm()->normalSlot;
        for (DuFace* f = st.Faces(); f; f = f->next) {
            for (int j = 0; j < 3; ++j) {
                // One id per vertex lets the corner update pass its check, because the corners
                // round vertex 5 then hold the same replaced id.
                SetSlot(f, normalSlot, std::uint32_t(f->vert[j]->index), j);
            }
        }
        const testing::HiddenSplit split = testing::MakeHiddenSplit(st, 4, 0, 1, 6, 8);
        auto* h = new UMFHistory(&st, true, true);
        h->SetCreaseNorm(source.mesh.CreaseNorm());
        h->SetCreaseMat(source.mesh.CreaseMat());
        h->SetHiddenChains(split.f, split.v);
        h->SetLevels(0, 0, 1);
        h->SetVertCounts(6, 7);
        h->SetFaceCounts(8, 10);
        auto* curve = new UMFQualityCurve();
        curve->params[0] = 3;
        curve->pairs.Append(UMFQualityCurve::Pair{0.5f, 2.0f});
        h->SetQualityCurve(curve, true);
        const Corner x = CycleCorner(st, 5, 4);
        const std::int32_t record[] = {all, 77, 2, 9, std::int32_t(x.Value())};
        h->AppendRecord(record, 5);
        // The copier takes a history at its maximum level, so the record is applied before
        // copying. Its words then hold the replaced ids, and the copy starts out in the same
        // applied state.
        h->RefineOne();

        OctaMesh dest(c.destNormals, true);
        DynArray<DuFace*> newFaces, oldFaces;
        CopyTriang(st, *dest.t, &newFaces, nullptr, &oldFaces);
        PropCopyContext k;
        k.source = &source.mesh;
        k.destination = &dest.mesh;
        k.exclusion = c.exclusion;
        // The table is indexed by the source face's index, so it is sized by the index span and
        // not by the number of faces. The copier needs it to translate the corner words.
        k.destFaces.Resize(st.GetFSpan());
        for (std::int32_t i = 0; i < oldFaces.Count(); ++i) {
            k.destFaces[oldFaces[i]->index] = newFaces[i];
            // The attribute bytes, as property copying would bring them.
            for (int j = 0; j < 3; ++j) {
                if (c.destNormals) {
                    // Later the copy undoes its record against these ids, and an old corner that
                    // does not hold the id the block expects would count as corrupt.
                    SetSlot(newFaces[i], dest.mesh.CreaseNorm()->normalSlot,
                            GetSlot(oldFaces[i], normalSlot, j), j);
                }
                SetSlot(newFaces[i], dest.mesh.CreaseMat()->txtCoordSlot,
                        GetSlot(oldFaces[i], source.mesh.CreaseMat()->txtCoordSlot, j),
                        j);
            }
        }
        std::unique_ptr<VirtHistoryCopier> copier(h->MakeCopier());
        copier->Copy(&k);
        ASSERT_NE(dest.t->History(), nullptr);
        auto* copy = static_cast<UMFHistory*>(dest.t->History());
        EXPECT_EQ(copy->GetKind(), VirtHistory::kUMFHistoryKind);
        EXPECT_EQ(copy->GetLevel(), 1);
        EXPECT_EQ(copy->GetMaxFaceCount(), 10);
        ASSERT_EQ(copy->Words().Count(), c.words);
        EXPECT_EQ(copy->Words()[0], c.flags);
        if (c.flags & umfrec::kCornerUpdates) {
            // The update's corner now names the copy's face.
            const Corner mapped(std::uint32_t(copy->Words()[c.words - 1]));
            // A corner word names a face of its own mesh, so copying it verbatim would be wrong.
            // The face is replaced through the table while the corner number within it stays.
            EXPECT_EQ(dest.t->Face(mapped), k.destFaces[st.Face(x)->index]);
            EXPECT_EQ(mapped.K(), x.K());
        }
        ASSERT_NE(copy->QualityCurve(), nullptr);
        // The curve must be a separate object with equal contents, since the source history owns
        // and deletes its own.
        EXPECT_NE(copy->QualityCurve(), curve);
        EXPECT_EQ(copy->QualityCurve()->params[0], 3);
        EXPECT_EQ(copy->QualityCurve()->pairs.Count(), 1);
        // The copy moves down and up again on its own records.
        const TriangSnapshot top = Snapshot(*dest.t);
        copy->SetLevel(0);
        // Going down uses the copied words and the copy's own links. Coming back up must reproduce
        // the mesh exactly, which also shows that the undone faces and vertex were hidden in the
        // right order.
        EXPECT_EQ(dest.t->FaceCount(), 8);
        testing::ExpectConsistentLinks(*dest.t);
        copy->SetLevel(1);
        EXPECT_EQ(Snapshot(*dest.t), top);
    }
}

TEST(UMFHistoryTest, CopierNeedsTheSourceAtItsMaximumLevel) {
    OctaMesh source(true, true);
    testing::BuildOctahedron(*source.t);
    const testing::HiddenSplit split = testing::MakeHiddenSplit(*source.t, 4, 0, 1, 6, 8);
    auto* h = new UMFHistory(source.t, true, true);
    h->SetHiddenChains(split.f, split.v);
    h->SetLevels(0, 0, 1);
    h->SetFaceCounts(8, 10);
    const std::int32_t record[] = {umfrec::kManifold};
    h->AppendRecord(record, 1);
    OctaMesh dest(true, true);
    CopyTriang(*source.t, *dest.t);
    PropCopyContext k;
    k.source = &source.mesh;
    k.destination = &dest.mesh;
    UMFHistoryCopier copier;
    copier.Copy(&k);
    // The source stands at level 0 of 1. Copy then returns without an error and attaches no
    // history, so the destination remains a plain mesh.
    EXPECT_EQ(dest.t->History(), nullptr);
}

TEST(UMFHistoryTest, DiscardAboveFreesTheHiddenChains) {
    SplitOctahedron m;
    const std::int32_t record[] = {umfrec::kManifold};
    m.h->AppendRecord(record, 1);
    const std::uint32_t number = m.f->number;
    m.h->DiscardAbove();
    // The one record lies above level 0, so discarding it brings the maximum level and face count
    // down to the current values and leaves no records.
    EXPECT_EQ(m.h->GetMaxLevel(), 0);
    EXPECT_EQ(m.h->GetMaxFaceCount(), 8);
    EXPECT_EQ(m.h->RecordCount(), 0);
    EXPECT_EQ(m.h->FirstHiddenFace(), nullptr);
    DuFace* again = m.t.NewFace(0, -1);
    EXPECT_TRUE(again->number == number || again->number == m.g->number);
}

// Every cycle walk from every corner comes back and keeps its pivot.
void ExpectClosedCycles(const DuTriang& t) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner start = f->At(k);
            const DuVert* pivot = t.Vert(start.Next());
            Corner x = start;
            int steps = 0;
            do {
                ASSERT_TRUE(x);
                ASSERT_EQ(t.Vert(x.Next()), pivot);
                x = t.Link(x.Prev());
            } while (x != start && ++steps < 100);
            EXPECT_EQ(x, start);
        }
    }
}

TEST(UMFHistoryTest, GeneralFlipFindsOneWaySlotsAtTheBorder) {
    // A square of two faces; the border slots continue the vertex cycles.
    for (int n : {1, 2}) {
        DuTriang t(0, 0, 64);
        testing::BuildGrid(t, n);
        CloseVertexFans(t);
        ExpectClosedCycles(t);
        const TriangSnapshot base = Snapshot(t);
        // The diagonal of the first square.
        const Corner x = EdgeCorner(t, 0, n + 2);
        ASSERT_TRUE(x);
        // The plain check is used because the border slots next to the edge need not point back;
        // the strict one demands that they do.
        UMFCheckFlip(t, x);
        UMFFlipEdge(t, x, nullptr);
        ExpectClosedCycles(t);
        EXPECT_EQ(EdgeCorner(t, 0, n + 2), Corner());
        UMFUnflipEdge(t, x.Next(), nullptr);
        EXPECT_EQ(Snapshot(t), base);
    }
}

TEST(UMFHistoryTest, FlipChecksRefuseWhatCannotFlip) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 1);
    const Corner diagonal = EdgeCorner(t, 0, 3);
    // Open state: the border corner has no partner.
    const Corner border = EdgeCorner(t, 1, 3);
    ASSERT_TRUE(border);
    // The corner itself exists but its link is empty, so there is no second face to flip with.
    ExpectCorrupt([&] { UMFCheckFlip(t, border); });
    ExpectCorrupt([&] { UMFCheckFlip(t, Corner()); });
    UMFCheckFlip(t, diagonal);
    // The strict check also wants the slots next to the edge to pair up,
    // which the border's do not.
    ExpectCorrupt([&] { UMFCheckFlipStrict(t, diagonal); });
    DuTriang closed(0, 0, 64);
    testing::BuildOctahedron(closed);
    // On a closed octahedron the neighbouring slots answer each other, so the strict check passes.
    UMFCheckFlipStrict(closed, EdgeCorner(closed, 2, 4));
    // A one-way partner.
    const Corner y = t.Link(diagonal);
    // The following cases damage one thing at a time and repair it before the next, so each
    // refusal has a single cause. Here x still leads to y, but y no longer leads back.
    t.Link(y) = Corner();
    ExpectCorrupt([&] { UMFCheckFlip(t, diagonal); });
    t.Link(y) = diagonal;
    // Both faces over the same far vertex.
    DuVert* keep = t.Vert(y);
    // The flipped edge would join the two far vertices; if they are the same vertex it would run
    // from that vertex to itself.
    t.Face(y)->vert[y.K()] = t.Vert(diagonal);
    ExpectCorrupt([&] { UMFCheckFlip(t, diagonal); });
    t.Face(y)->vert[y.K()] = keep;
}

TEST(UMFHistoryTest, TrackedFlipKeepsTheCornerTable) {
    SplitOctahedron m;
    DynArray<Corner> table(6, Corner());
    const Corner x = EdgeCorner(m.t, 2, 4);
    m.h->FlipTracked(table, x, false);
    for (std::int32_t i = 0; i < 6; ++i) {
        if (!table[i]) continue;
        // A table entry for vertex i is a corner with i at its Next(), the same convention as in
        // the cycle walks, and it must hold in the mesh after the flip.
        EXPECT_EQ(m.t.Vert(table[i].Next())->index, i) << i;
    }
    int set = 0;
    for (const Corner c : table) set += bool(c);
    // The edge 2-4 lies between faces whose far vertices are 0 and 1, so entries 0, 1, 2 and 4 are
    // filled, and 3 and 5 stay empty.
    EXPECT_EQ(set, 4);
    // A corner across a one-way slot is refused before anything moves.
    const TriangSnapshot before = Snapshot(m.t);
    const Corner y = m.t.Link(x);
    const Corner saved = m.t.Link(y);
    m.t.Link(y) = y.Next();
    ExpectCorrupt([&] { m.h->FlipTracked(table, x, false); });
    m.t.Link(y) = saved;
    // The damaged link is repaired before comparing, so a difference here would come from a flip
    // that began before its check.
    EXPECT_EQ(Snapshot(m.t), before);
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
    // Both directions are looked up, so the old edge must be gone from both of the faces that
    // shared it.
    EXPECT_EQ(EdgeCorner(t, 4, 2), Corner());
    EXPECT_NE(EdgeCorner(t, 0, 1), Corner());
    UMFUnflipEdge(t, x.Next(), nullptr);
    // The snapshot must match in full, so the inverse has to restore the corner positions within
    // the two faces and not merely bring the edge 2-4 back.
    EXPECT_EQ(Snapshot(t), base);
    // A corner across from itself cannot flip.
    ExpectCorrupt([&] { UMFCheckFlip(t, Corner()); });
}

}  // namespace
}  // namespace zeb
