/*
 * Checks that a history can move a mesh up and down its levels and reach exactly the same mesh at
 * each one. Most tests build a small grid or octahedron, attach a history, insert vertices under a
 * flip test that decides the edge flips, and then compare snapshots, counts and flip bits after
 * each move. Others write flip bits by hand to provoke a refused record, copy a history to a
 * second mesh, or check the quality curve by itself.
 */
#include "zeb_core/duhistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/propcopy.h"
#include "zeb_core/testlog_test.h"

namespace zeb {
namespace {

using testing::Snapshot;
using testing::TriangSnapshot;

// Reading moves the cursor, so it is put back afterwards: the next Refine or Coarsen relies on it
// standing where the current level ends.
std::vector<int> BitsOf(BitBuffer& bits, std::int32_t from, std::int32_t to) {
    std::vector<int> out;
    const std::int32_t keep = bits.position;
    bits.position = from;
    for (std::int32_t i = from; i < to; ++i) out.push_back(int(bits.ReadBits(1)));
    bits.position = keep;
    return out;
}

// Flips at the first corner of an insertion up to |first| times, nowhere
// else.
struct FirstCornerFlips {
    int first = 0;
    Corner start;
    static bool Test(DuTriang& t, Corner x, void* context) {
        auto& self = *static_cast<FirstCornerFlips*>(context);
        // The first corner asked about is taken as the start of the insertion, so one object
        // serves a single insertion.
        if (!self.start) self.start = x;
        if (x != self.start || self.first == 0 || !t.LeadsBack(x)) return false;
        // Flipping here would give an edge from a vertex to itself.
        if (t.Vert(t.Link(x)) == t.Vert(x)) return false;
        // Counts down to 0, which lets a test assert that all the flips it asked for took place.
        --self.first;
        return true;
    }
};

TEST(DuHistoryTest, NewHistoryIsEmptyAndCannotMove) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 2);
    DuHistory* h = CreateDuHistory(t);
    EXPECT_EQ(t.History(), h);
    std::int32_t a, b, c;
    h->GetFaceRange(a, b, c);
    // The grid has 8 faces and 9 vertices, and without records the minimum, current and maximum
    // counts are the same.
    EXPECT_EQ(a, 8);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 8);
    h->GetVertRange(a, b, c);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(c, 9);
    // The step is clamped to the number of records, which is 0.
    EXPECT_EQ(h->SetLevel(5), 0);
    EXPECT_EQ(h->GetMaxLevel(), 0);
    EXPECT_EQ(h->GetKind(), 0x68697374u);
    EXPECT_EQ(h->FlipBits().position, 1);
    EXPECT_EQ(h->FlipBits().end, 1);
}

TEST(DuHistoryTest, RecordWithoutFlipsReadsThreeZerosAndRestoresEverything) {
    DuTriang t(0, 0, 64);
    const auto faces = testing::BuildGrid(t, 2);
    DuHistory* h = CreateDuHistory(t);
    const TriangSnapshot base = Snapshot(t);
    DuVert* v = t.InsertVertex(faces[3], 9);
    const TriangSnapshot refined = Snapshot(t);
    EXPECT_EQ(h->GetLevel(), 1);
    // The leading 0 plus one 0 for each of the three corners round the new vertex.
    EXPECT_EQ(h->FlipBits().end, 4);
    EXPECT_EQ(BitsOf(h->FlipBits(), 0, 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(t.Vert(h->Records()[0]), v);

    h->Coarsen(1);
    EXPECT_EQ(Snapshot(t), base);
    EXPECT_EQ(h->FlipBits().position, 1);
    // The undone record still counts towards the maximum: 8 + 2 * 1.
    EXPECT_EQ(h->GetMaxFaceCount(), 10);
    h->Refine(1);
    EXPECT_EQ(Snapshot(t), refined);
    EXPECT_EQ(h->FlipBits().position, 4);
    // The record's face F must head the list again, since the next Coarsen removes faces from
    // there.
    EXPECT_EQ(t.Faces(), t.Face(h->Records()[0]));
    testing::ExpectConsistentLinks(t);
}

TEST(DuHistoryTest, TwoFlipsAtTheFirstCornerReadOneOneZero) {
    DuTriang t(0, 0, 64);
    const auto faces = testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    const TriangSnapshot base = Snapshot(t);
    FirstCornerFlips flips{2, Corner()};
    t.SetFlipTest(FirstCornerFlips::Test, &flips);
    // A middle face, so both flips find a partner.
    t.InsertVertex(faces[8], 16);
    // Without this check the bits below could be compared for an insertion that made fewer flips.
    ASSERT_EQ(flips.first, 0);
    const TriangSnapshot refined = Snapshot(t);
    const std::int32_t end = h->FlipBits().end;
    // 1 1 0 at the first corner, then one 0 for each of the other four.
    EXPECT_EQ(BitsOf(h->FlipBits(), 1, end), (std::vector<int>{1, 1, 0, 0, 0, 0, 0}));
    testing::ExpectConsistentLinks(t);

    h->Coarsen(1);
    EXPECT_EQ(Snapshot(t), base);
    EXPECT_EQ(h->FlipBits().position, 1);
    h->Refine(1);
    EXPECT_EQ(Snapshot(t), refined);
    EXPECT_EQ(h->FlipBits().position, end);
}

// Inserts |n| vertices at random with random flips; returns the snapshot
// at each level.
std::vector<TriangSnapshot> GrowRandomly(DuTriang& t, DuHistory& h, int n,
                                         std::uint32_t seed) {
    testing::RandomFlips flips;
    flips.random.seed(seed);
    t.SetFlipTest(testing::RandomFlips::Test, &flips);
    const std::int32_t from = h.GetLevel();
    // levels[i] is the mesh after i insertions, with levels[0] taken before the first one. When
    // the history starts above level 0, the entries are offset by that level.
    std::vector<TriangSnapshot> levels{Snapshot(t)};
    // Numbering starts behind the indices in use, so a new vertex does not share one with an old
    // vertex.
    std::int32_t index = t.GetVSpan();
    for (int i = 0; i < n; ++i) {
        t.InsertVertex(testing::RandomFace(t, flips.random), index++);
        levels.push_back(Snapshot(t));
    }
    // The flip test holds a pointer to the local flips, so it has to be removed before this
    // function returns.
    t.SetFlipTest(nullptr, nullptr);
    // Records above the starting level are replaced by the first insertion, so the total is the
    // starting level plus n.
    EXPECT_EQ(h.GetMaxLevel(), from + n);
    return levels;
}

TEST(DuHistoryTest, RandomInsertionsRefineAndCoarsenBackToEveryLevel) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        // The grid has a border, where outer links are empty, while the octahedron has none.
        for (bool closed : {false, true}) {
            SCOPED_TRACE(std::to_string(seed) + (closed ? " closed" : " open"));
            DuTriang t(0, 0, 64);
            if (closed) {
                testing::BuildOctahedron(t);
            } else {
                testing::BuildGrid(t, 3);
            }
            DuHistory* h = CreateDuHistory(t);
            const auto levels = GrowRandomly(t, *h, 40, seed);
            std::mt19937 random(seed);
            std::uniform_int_distribution<std::int32_t> pick(0, 40);
            for (int step = 0; step < 30; ++step) {
                // The first step undoes all 40 records in one go; the later ones jump up and down
                // at random.
                const std::int32_t to = step == 0 ? 0 : pick(random);
                ASSERT_EQ(h->SetLevel(to), to);
                ASSERT_EQ(Snapshot(t), levels[std::size_t(to)]) << "level " << to;
            }
            h->SetLevel(0);
            // Only the leading 0 lies before the cursor at level 0, and at the top no bits are
            // left behind it. A walk that read one bit too many or too few would show here.
            EXPECT_EQ(h->FlipBits().position, 1);
            h->SetLevel(40);
            EXPECT_EQ(h->FlipBits().position, h->FlipBits().end);
            testing::ExpectConsistentLinks(t);
        }
    }
}

TEST(DuHistoryTest, VertexCornerTableStaysAtEachVertex) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    // Room for the 16 grid vertices and the 20 to be inserted. A table with entries is what
    // switches on its upkeep, so it is sized and filled before the mesh grows.
    t.VertexCorners().Resize(16 + 20);
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) t.VertexCorners()[f->vert[k]->index] = f->At(k);
    }
    GrowRandomly(t, *h, 20, 5);
    auto check = [&t] {
        for (DuVert* v = t.Verts(); v; v = v->next) {
            const Corner c = t.VertexCorners()[v->index];
            ASSERT_TRUE(c);
            EXPECT_EQ(t.Vert(c), v);
            bool listed = false;
            // The corner's face must be in the list. An entry left pointing into F or G of an
            // undone record would still name the right vertex but fail this.
            for (DuFace* f = t.Faces(); f; f = f->next) listed |= f == t.Face(c);
            EXPECT_TRUE(listed) << "vertex " << v->index;
        }
    };
    for (std::int32_t to : {7, 0, 13, 20, 2}) {
        h->SetLevel(to);
        check();
    }
}

TEST(DuHistoryTest, CountTargetsMoveByWholeRecords) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    GrowRandomly(t, *h, 6, 9);
    h->SetLevel(0);
    // Already at level 0, so a negative level changes nothing.
    EXPECT_EQ(h->SetLevel(-3), 0);
    // Three faces above: one record, since the division truncates.
    EXPECT_EQ(h->SetFaceCount(18 + 3), 20);
    EXPECT_EQ(h->GetLevel(), 1);
    // From 17 vertices at level 1, three more records give 20.
    EXPECT_EQ(h->SetVertCount(16 + 4), 20);
    EXPECT_EQ(h->GetLevel(), 4);
    // All 6 records applied give 18 + 2 * 6 = 30 faces, however high the target.
    EXPECT_EQ(h->SetFaceCount(1000), 30);
    // (30 - 19) / 2 is 5, so five records are undone and the count stays one above the target.
    EXPECT_EQ(h->SetFaceCount(19), 20);
    EXPECT_EQ(h->GetLevel(), 1);
    EXPECT_EQ(h->SetLevel(99), 6);
    std::int32_t a, b, c;
    h->GetVertRange(a, b, c);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(b, 22);
    EXPECT_EQ(c, 22);
}

TEST(DuHistoryTest, MakeBaseAtThreeOfFiveKeepsTheTwoAbove) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    const auto levels = GrowRandomly(t, *h, 5, 11);
    h->SetLevel(3);
    h->MakeBase();
    EXPECT_EQ(h->GetLevel(), 0);
    EXPECT_EQ(h->GetMaxLevel(), 2);
    EXPECT_EQ(h->FlipBits().position, 1);
    EXPECT_EQ(BitsOf(h->FlipBits(), 0, 1), std::vector<int>{0});
    // The three records made part of the base keep their six faces in the mesh.
    EXPECT_EQ(h->GetMinFaceCount(), 18 + 6);
    h->SetLevel(2);
    // Level 2 now stands for the former level 5, and level 0 for the former level 3.
    EXPECT_EQ(Snapshot(t), levels[5]);
    EXPECT_EQ(h->FlipBits().position, h->FlipBits().end);
    h->SetLevel(0);
    EXPECT_EQ(Snapshot(t), levels[3]);
}

TEST(DuHistoryTest, DiscardAboveFreesTheHiddenRecords) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 2);
    DuHistory* h = CreateDuHistory(t);
    GrowRandomly(t, *h, 3, 4);
    DynArray<DuFace*> split;
    h->GetSplitFaces(split);
    // Two faces for each of the three records.
    ASSERT_EQ(split.Count(), 6);
    // Only records above the level are discarded, so the history goes to level 0 first.
    h->SetLevel(0);
    h->DiscardAbove();
    EXPECT_EQ(h->GetMaxLevel(), 0);
    EXPECT_EQ(h->FlipBits().end, 1);
    EXPECT_EQ(t.FaceCount(), 8);
    // The pool hands the freed records out again first.
    std::vector<std::uint32_t> freed;
    for (DuFace* f : split) freed.push_back(f->number);
    for (int i = 0; i < 6; ++i) {
        // Each new face must reuse a number from the freed records, which shows that the faces
        // went back to the pool and did not just leave the list.
        DuFace* f = t.NewFace(0, -1);
        EXPECT_NE(std::find(freed.begin(), freed.end(), f->number), freed.end());
    }
}

TEST(DuHistoryTest, InsertionBelowTheTopReplacesTheRecordsAbove) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    GrowRandomly(t, *h, 6, 13);
    h->SetLevel(2);
    // The first of these insertions drops records 2 to 5, so 2 old records and 3 new ones remain.
    const auto levels = GrowRandomly(t, *h, 3, 14);
    EXPECT_EQ(h->GetMaxLevel(), 5);
    h->SetLevel(2);
    // The snapshots begin at level 2, so levels[0] belongs to level 2 and levels[3] to level 5.
    EXPECT_EQ(Snapshot(t), levels[0]);
    h->SetLevel(5);
    EXPECT_EQ(Snapshot(t), levels[3]);
    EXPECT_EQ(h->FlipBits().position, h->FlipBits().end);
}

TEST(DuHistoryTest, PopRecordEndsTheBitsAtTheCursor) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 2);
    DuHistory* h = CreateDuHistory(t);
    const auto levels = GrowRandomly(t, *h, 2, 8);
    // Saved first, because the entry is gone once PopRecord returns.
    const Corner top = h->Records()[1];
    EXPECT_EQ(h->PopRecord(), top);
    EXPECT_EQ(h->GetMaxLevel(), 1);
    EXPECT_EQ(h->FlipBits().end, h->FlipBits().position);
    EXPECT_EQ(Snapshot(t), levels[1]);
}

TEST(DuHistoryTest, CheckedRecordsRebuildTheirOuterLinks) {
    DuTriang t(0, 0, 64);
    testing::BuildOctahedron(t);
    DuHistory* h = CreateDuHistory(t);
    const auto levels = GrowRandomly(t, *h, 12, 21);
    h->SetLevel(0);
    // Records read from a file know nothing beyond their own faces.
    for (const Corner r : h->Records()) {
        // Clears the outer links of F and G but leaves the links between F, G and H, which the
        // checked path needs to find the faces. The outer links have to come from H again.
        DuFace* f = t.Face(r);
        f->link[r.K()] = Corner();
        const Corner g = f->link[r.Prev().K()];
        t.Face(g)->link[g.Prev().K()] = Corner();
    }
    h->RefineChecked(12);
    EXPECT_EQ(h->GetLevel(), 12);
    EXPECT_EQ(Snapshot(t), levels[12]);
}

TEST(DuHistoryTest, CheckedFlipAcrossABorderThrowsAndKeepsTheLevel) {
    DuTriang t(0, 0, 64);
    // In a single triangle the edge opposite the new vertex in F lies on the border, so its link
    // is empty.
    const auto faces = testing::BuildTriang(t, 3, {{0, 1, 2}});
    DuHistory* h = CreateDuHistory(t);
    const TriangSnapshot base = Snapshot(t);
    t.InsertVertex(faces[0], 3);
    h->SetLevel(0);
    // The first corner now claims one flip: its edge is the border.
    BitBuffer& bits = h->FlipBits();
    bits.position = 1;
    for (int bit : {1, 0, 0, 0}) bits.WriteBits(std::uint32_t(bit), 1);
    // The leading 0 and the four bits just written.
    bits.end = 5;
    // Writing moved the cursor; at level 0 it must stand at bit 1, the start of the first record.
    bits.position = 1;
    try {
        h->RefineChecked(1);
        FAIL() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_STREQ(e.Where(), "fliploop");
        EXPECT_STREQ(e.Message(), "illegal flip sequence");
    }
    EXPECT_EQ(h->GetLevel(), 0);
    // The bit of the refused flip had been read, so this shows that the cursor was put back.
    EXPECT_EQ(bits.position, 1);
    EXPECT_EQ(Snapshot(t), base);
}

TEST(DuHistoryTest, CheckedFlipOntoTheSameVertexIsUndoneWithTheFlipsBefore) {
    DuTriang t(0, 0, 64);
    const auto faces = testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    // One flip at the first corner succeeds during the insertion, so the first of the 1 bits
    // written below is known to be legal and there is a flip to undo.
    FirstCornerFlips once{1, Corner()};
    t.SetFlipTest(FirstCornerFlips::Test, &once);
    t.InsertVertex(faces[8], 16);
    t.SetFlipTest(nullptr, nullptr);
    h->SetLevel(0);
    const TriangSnapshot base = Snapshot(t);
    // One good flip at the first corner, then flips until one would end on
    // the new vertex itself or double an edge.
    BitBuffer& bits = h->FlipBits();
    bits.position = 1;
    for (int i = 0; i < 12; ++i) bits.WriteBits(1, 1);
    bits.WriteBits(0, 1);
    bits.end = bits.position;
    bits.position = 1;
    // The refusal comes in the middle of a run of flips, so the snapshot below matches only if the
    // flips made before it were undone and the split collapsed.
    EXPECT_THROW(h->RefineChecked(1), ErrorX);
    EXPECT_EQ(h->GetLevel(), 0);
    EXPECT_EQ(bits.position, 1);
    EXPECT_EQ(Snapshot(t), base);
}

TEST(DuHistoryTest, CopierFollowsTheCopiedFaces) {
    DuTrans source;
    auto* st = new DuTriang(0, 0, 64);
    source.SetTriang(st);
    testing::BuildGrid(*st, 3);
    DuHistory* h = CreateDuHistory(*st);
    const auto levels = GrowRandomly(*st, *h, 8, 31);
    h->ResetQualCurve();
    h->GetQualCurve()->Add(1.0f, 8);
    // Gives the faces indices that fit the table below, which the copier looks up by index.
    st->RenumberFaces(true);

    DuTrans dest;
    auto* dt = new DuTriang(0, 0, 64);
    dest.SetTriang(dt);
    DynArray<DuFace*> newFaces, oldFaces;
    // newFaces and oldFaces run in parallel: entry i of one is the copy of entry i of the other.
    // The history is at its top level here, so the record faces are in the lists being copied.
    CopyTriang(*st, *dt, &newFaces, nullptr, &oldFaces);
    PropCopyContext k;
    k.source = &source;
    k.destination = &dest;
    k.destFaces.Resize(st->GetFSpan());
    for (std::int32_t i = 0; i < oldFaces.Count(); ++i) {
        k.destFaces[oldFaces[i]->index] = newFaces[i];
    }
    // MakeCopier returns a new object that the caller has to delete.
    std::unique_ptr<VirtHistoryCopier> copier(h->MakeCopier());
    copier->Copy(&k);
    ASSERT_NE(dt->History(), nullptr);
    auto* copy = static_cast<DuHistory*>(dt->History());
    EXPECT_EQ(copy->GetKind(), VirtHistory::kDuHistoryKind);
    EXPECT_EQ(copy->GetLevel(), 8);
    EXPECT_EQ(copy->FlipBits().end, h->FlipBits().end);
    ASSERT_NE(copy->GetQualCurve(), nullptr);
    // Each history deletes its own curve, so sharing one pointer would delete it twice.
    EXPECT_NE(copy->GetQualCurve(), h->GetQualCurve());
    // Both meshes move level by level alike: the same face counts and the
    // same vertex numbers in list order.
    auto shape = [](const DuTriang& t) {
        std::vector<std::int32_t> out;
        for (DuFace* f = t.Faces(); f; f = f->next) {
            for (DuVert* w : f->vert) out.push_back(w->index);
        }
        return out;
    };
    // Moves in both directions, so the copied bits are read forwards and backwards from the copied
    // cursor.
    for (std::int32_t to : {3, 0, 8, 5}) {
        h->SetLevel(to);
        copy->SetLevel(to);
        EXPECT_EQ(shape(*dt), shape(*st)) << "level " << to;
        testing::ExpectConsistentLinks(*dt);
    }
}

void CountCalls(void*, void* data, const CallbackList::Entry&) {
    ++*static_cast<int*>(data);
}

TEST(DuHistoryTest, SpotsAndCallbacksFollowEachRecord) {
    DuTriang t(0, 0, 64);
    const auto faces = testing::BuildGrid(t, 2);
    DuHistory* h = CreateDuHistory(t);
    t.InsertVertex(faces[3], 9);
    int refined = 0, coarsened = 0;
    h->RefineCallbacks().Add(CountCalls, &refined);
    h->CoarsenCallbacks().Add(CountCalls, &coarsened);
    // Taken while the record is applied, when the link from F at next(j) leads to the corner in H.
    const Corner split = t.Link(h->Records()[0].Next());
    h->LastSpotOn();
    h->Coarsen(1);
    // H, the face the record split, ends the spots of an undone record.
    ASSERT_EQ(h->GetLastSpot().Count(), 1);
    EXPECT_EQ(h->GetLastSpot()[0], split);
    h->Refine(1);
    EXPECT_EQ(h->GetLastSpot().Count(), 3);
    // The new vertex heads the vertex list, and the spots of an applied record are the corners at
    // it.
    for (const Corner c : h->GetLastSpot()) EXPECT_EQ(t.Vert(c), t.Verts());
    EXPECT_EQ(refined, 1);
    EXPECT_EQ(coarsened, 1);
    // Balances LastSpotOn, or the destructor would log a line.
    h->LastSpotOff();
}

TEST(DuHistoryTest, UnbalancedSpotCallsAreLoggedOnce) {
    testing::LogCapture log;
    {
        DuTriang t(0, 0, 64);
        testing::BuildGrid(t, 1);
        DuHistory* h = CreateDuHistory(t);
        h->LastSpotOn();
    }
    const auto lines = log.Trimmed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "history: unbalanced calls to LastSpotOn()/LastSpotOff()");
}

TEST(QualCurveTest, LevelsAndValuesInterpolateBetweenBrackets) {
    QualCurve curve;
    EXPECT_EQ(curve.LevelFor(0.5), 0);
    EXPECT_EQ(curve.ValueFor(3), 0.0);
    curve.Add(1.0f, 100);
    curve.Add(0.5f, 40);
    curve.Add(0.0f, 0);
    struct Case {
        double quality;
        std::int32_t level;
    };
    // The case 0.1 lies in the second bracket: 40 + (0 - 40) * (-0.4) / (-0.5) = 8. At -1.0, below
    // the last value, the last level is returned.
    for (const Case& c : {Case{1.0, 100}, Case{0.75, 70}, Case{0.5, 40}, Case{0.25, 20},
                          Case{0.0, 0}, Case{-1.0, 0}, Case{0.1, 8}}) {
        EXPECT_EQ(curve.LevelFor(c.quality), c.level) << c.quality;
    }
    EXPECT_DOUBLE_EQ(curve.ValueFor(70), 0.75);
    EXPECT_DOUBLE_EQ(curve.ValueFor(20), 0.25);
    EXPECT_DOUBLE_EQ(curve.ValueFor(0), 0.0);
    // Past the first entry the line runs on, inside the int range; a NaN
    // stays at the first bracket.
    EXPECT_EQ(curve.LevelFor(2.0), 220);
    EXPECT_EQ(curve.LevelFor(1e30), 2147483647);
    // Comparisons with a NaN are false, so the search ends at the first entry and gives its level,
    // 100.
    EXPECT_EQ(curve.LevelFor(std::nan("")), 100);
}

TEST(DuHistoryTest, QualityMovesTheLevelThroughTheCurve) {
    DuTriang t(0, 0, 64);
    testing::BuildGrid(t, 3);
    DuHistory* h = CreateDuHistory(t);
    GrowRandomly(t, *h, 10, 12);
    h->SetQuality(0.0);
    EXPECT_EQ(h->GetLevel(), 10);  // no curve: nothing moves
    h->ResetQualCurve();
    h->GetQualCurve()->Add(1.0f, 10);
    h->GetQualCurve()->Add(0.0f, 0);
    h->SetQuality(0.4);
    // 10 + (0 - 10) * (0.4 - 1.0) / (0.0 - 1.0) = 4, and level 4 maps back to quality 0.4 on the
    // same line.
    EXPECT_EQ(h->GetLevel(), 4);
    EXPECT_DOUBLE_EQ(h->GetQuality(), 0.4);
}

}  // namespace
}  // namespace zeb
