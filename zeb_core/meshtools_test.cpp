// Triangulation utilities: spans and renumbering, vertex-corner tables,
// cutting records out, purging and hole flags, the history guard, sorted
// record arrays and the text dumps.
#include "zeb_core/meshutil.h"

#include "zeb_core/meshtest.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

using testing::BuildTriang;
using testing::LogCapture;

// Checks the triangulation utilities on small hand-built meshes, mostly the two triangles 0 1 2
// and 2 1 3, which share the edge between vertices 1 and 2. New records go to the front of the
// triangulation's lists, so the expected orders run against insertion. Several tests reuse one
// output array or log capture across calls, which also shows that old contents do not leak into
// the next result.
std::vector<std::int32_t> FaceIndices(const DuTriang& t) {
    std::vector<std::int32_t> out;
    for (const DuFace* f = t.Faces(); f; f = f->next) out.push_back(f->index);
    return out;
}

TEST(TriangUtilTest, SpansAndRenumbering) {
    DuTriang t(0, 0, 1000);
    EXPECT_EQ(t.GetVSpan(), 0);
    EXPECT_EQ(t.GetFSpan(), 0);
    for (std::int32_t i : {0, 5, 2}) t.AddVert(0, i);
    // The span is the highest index plus one, not the number of records: indices 0, 5 and 2 give
    // 6.
    EXPECT_EQ(t.GetVSpan(), 6);
    // List order is the reverse of insertion: present, hidden, present.
    t.AddFace(0, 9);
    t.AddFace(DuFace::kNotPresent, 4);
    t.AddFace(0, 3);
    EXPECT_EQ(t.GetFSpan(), 10);
    DynArray<std::int32_t> saved;
    // Saved in list order with the hidden face included, as 3, 4, 9. Restoring with the same flag
    // further down puts each index back on its own face.
    t.GetFaceIndices(saved, true);
    t.RenumberFaces(false);
    // Without hidden faces, the hidden one gets -1 and takes no number, so the present ones are 0
    // and 1.
    EXPECT_EQ(FaceIndices(t), (std::vector<std::int32_t>{0, -1, 1}));
    t.RenumberFaces(true);
    EXPECT_EQ(FaceIndices(t), (std::vector<std::int32_t>{0, 1, 2}));
    t.SetFaceIndices(saved, true);
    EXPECT_EQ(FaceIndices(t), (std::vector<std::int32_t>{3, 4, 9}));
    DynArray<std::int32_t> present;
    t.GetFaceIndices(present, false);
    ASSERT_EQ(present.Count(), 2);
    // The hidden face with index 4 is skipped, which leaves 3 and 9.
    EXPECT_EQ(present[1], 9);
}

TEST(TriangUtilTest, VertexCornerTablesAndUsedVerts) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 5, {{0, 1, 2}, {2, 1, 3}});
    // Vertex 4 is used by no face.
    DynArray<Corner> corners;
    GetVertCorners(t, corners);
    ASSERT_EQ(corners.Count(), 5);
    EXPECT_FALSE(corners[4]);
    // The face list holds the second face first; the first face wins last.
    EXPECT_EQ(corners[1], faces[0]->At(1));
    EXPECT_EQ(corners[3], faces[1]->At(2));
    GetVertCornersMasked(t, corners, 0x1000);
    faces[0]->flags |= 0x1000;
    // With face 0 masked, vertex 0 has no corner left and must not keep the entry from the earlier
    // call. Vertex 1 falls back to face 1, where it is also corner 1.
    GetVertCornersMasked(t, corners, 0x1000);
    EXPECT_FALSE(corners[0]);
    EXPECT_EQ(corners[1], faces[1]->At(1));
    GetVertPrevCorners(t, corners);
    // The table holds the corner before the vertex: vertex 0 is corner 0 of face 0, so its entry
    // is corner 2. The mask bit on face 0 plays no part here.
    EXPECT_EQ(corners[0], faces[0]->At(2));
    EXPECT_EQ(t.Vert(corners[3].Next()), faces[1]->vert[2]);

    DynArray<DuVert*> verts;
    DynArray<DuFace*> users;
    CollectUsedVerts(t, verts, users);
    ASSERT_EQ(verts.Count(), 4);
    // Face 1 comes first in the list and yields 2, 1, 3. Face 0 then adds only vertex 0, as its
    // other two are already taken.
    EXPECT_EQ(verts[0]->index, 2);
    EXPECT_EQ(verts[3]->index, 0);
    EXPECT_EQ(users[0], faces[1]);
    EXPECT_EQ(users[3], faces[0]);
    // The mark used to spot repeated vertices must be gone again on return.
    for (const DuVert* v = t.Verts(); v; v = v->next) EXPECT_EQ(v->flags, 0u);
}

TEST(TriangUtilTest, CutOutKeepsOrFreesTheRecords) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    for (DuVert* v = t.Verts(); v; v = v->next) {
        if (v->index != 1) v->flags |= 0x10;
    }
    DynArray<DuVert*> records;
    DynArray<std::int32_t> indices;
    DuVert* first = CutOutVerts(t, 0x10, kCutClearMarks, &records, &indices);
    EXPECT_EQ(t.VertCount(), 1);
    EXPECT_EQ(t.Verts()->index, 1);
    // The list was 3 2 1 0; the chain runs the other way.
    ASSERT_EQ(indices.Count(), 3);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[2], 3);
    std::vector<std::int32_t> chain;
    for (DuVert* v = first; v; v = v->next) {
        chain.push_back(v->index);
        EXPECT_EQ(v->flags, 0u);
    }
    EXPECT_EQ(chain, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(records[1]->index, 2);

    // Detached and freed: the remaining face has no partner any more.
    faces[1]->flags |= 0x1000;
    // Freeing returns no chain, yet the indices are still filled in. The pointer faces[1] must not
    // be used after this call.
    EXPECT_EQ(CutOutFaces(t, 0x1000, kCutFree | kCutDetach, nullptr, &indices), nullptr);
    EXPECT_EQ(t.FaceCount(), 1);
    EXPECT_EQ(indices[0], 1);
    for (const Corner y : faces[0]->link) EXPECT_FALSE(y);
    EXPECT_EQ(t.FaceCursor(), nullptr);
}

TEST(TriangUtilTest, PurgeInvalidDropsFacesOverMissingVertices) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    for (DuVert* v = t.Verts(); v; v = v->next) {
        if (v->index == 3) v->index = -1;
    }
    // Vertex 3 belongs to face 1 alone, so face 1 and that vertex go while face 0 keeps its three.
    PurgeInvalid(&t);
    PurgeInvalid(nullptr);
    ASSERT_EQ(t.FaceCount(), 1);
    EXPECT_EQ(t.Faces(), faces[0]);
    EXPECT_EQ(t.FaceCursor(), faces[0]);
    EXPECT_EQ(t.VertCount(), 3);
    for (const Corner y : faces[0]->link) EXPECT_FALSE(y);
}

TEST(TriangUtilTest, FixHoleFlagMakesFlagsAgreeWithIndices) {
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    LogCapture log;
    FixHoleFlag(t);
    // Flags and indices agree at first, and counts of zero are not logged.
    EXPECT_TRUE(log.Trimmed().empty());
    faces[0]->flags |= DuFace::kNotPresent;
    faces[1]->vert[2]->index = -1;
    // Each of these edits upsets one flag: face 0 is hidden over valid corners, vertex 3 loses its
    // index without a flag, and vertex 0 is flagged despite its index. Face 1 then needs a flag as
    // well, because it uses vertex 3.
    faces[0]->vert[0]->flags |= DuVert::kNotPresent;
    FixHoleFlag(t);
    EXPECT_EQ(log.Trimmed(),
              (std::vector<std::string>{"FixHoleFlag: Removed 1 wrong Face HOLE flags.",
                                        "FixHoleFlag: Set 1 Face HOLE flags.",
                                        "FixHoleFlag: Removed 1 wrong Vert HOLE flags.",
                                        "FixHoleFlag: Set 1 Vert HOLE flags."}));
    EXPECT_EQ(faces[0]->flags & DuFace::kNotPresent, 0u);
    EXPECT_NE(faces[1]->flags & DuFace::kNotPresent, 0u);
    EXPECT_NE(faces[1]->vert[2]->flags & DuVert::kNotPresent, 0u);
}

struct LevelHistory : testing::StubHistory {
    LevelHistory() {
        level = 4;
        maxLevel = 9;
    }
};

TEST(TriangUtilTest, HistoryGuardHoldsTheTopLevel) {
    LevelHistory h;
    {
        HistoryLevelGuard guard(&h);
        EXPECT_EQ(guard.GetSavedLevel(), 4);
        EXPECT_EQ(h.level, 9);
    }
    EXPECT_EQ(h.level, 4);
    {
        HistoryLevelGuard guard(&h);
        guard.Restore();
        EXPECT_EQ(h.level, 4);
        EXPECT_EQ(guard.GetSavedLevel(), -1);
        // Restore made the guard let go of the history, so its destructor must leave this 7 alone.
        h.level = 7;
    }
    EXPECT_EQ(h.level, 7);  // forgotten after Restore
    HistoryLevelGuard none(nullptr);
    EXPECT_EQ(none.GetSavedLevel(), -1);
}

TEST(TriangUtilTest, SortedArraysKeepOneEntryPerRecord) {
    DuTriang t(0, 0, 1000);
    DuVert* v5 = t.AddVert(0, 5);
    DuVert* v1 = t.AddVert(0, 1);
    DuVert* v3 = t.AddVert(0, 3);
    DuVert* w3 = t.AddVert(0, 3);
    DynArray<DuVert*> sorted;
    // The same record passed twice is stored once, so four insertions leave three entries.
    for (DuVert* v : {v5, v1, v3, v3}) InsertSorted(v, sorted);
    ASSERT_EQ(sorted.Count(), 3);
    EXPECT_EQ(sorted[0], v1);
    EXPECT_EQ(sorted[1], v3);
    EXPECT_EQ(sorted[2], v5);
    // Another record with the same index 3 is not a duplicate: the pointer decides, not the index.
    InsertSorted(w3, sorted);
    ASSERT_EQ(sorted.Count(), 4);
    EXPECT_EQ(sorted[3], v5);
    RemoveSorted(v1, sorted);
    // Removing a record that is no longer there changes nothing.
    RemoveSorted(v1, sorted);
    ASSERT_EQ(sorted.Count(), 3);
    EXPECT_EQ(sorted[0]->index, 3);
}

TEST(TriangUtilTest, TextDumps) {
    DuTriang empty(0, 0, 1000);
    LogCapture log;
    DumpTriang(empty, 0);
    EXPECT_EQ(log.Trimmed(), (std::vector<std::string>{"<<< --- duout: nverts:0 nfaces:0",
                                                       "--- >>> duout"}));
    DuTriang t(0, 0, 1000);
    const auto faces = BuildTriang(t, 4, {{0, 1, 2}, {2, 1, 3}});
    faces[1]->flags |= DuFace::kNotPresent;
    log.Reset();
    DumpTriang(t, kPrintHoles);
    const auto lines = log.Trimmed();
    // A header, four vertices, two faces and a footer.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "V:3 ");
    // The H marks the hidden face. Its corner 2 is vertex 3, opposite the shared edge, and links
    // to corner 0 of face 0; the line for face 0 shows the same link from the other side.
    EXPECT_EQ(lines[5], "HF:1 v:(2 1 3 ) n:(E0:NULL E0:NULL E0:0 ) ");
    EXPECT_EQ(lines[6], "F:0 v:(0 1 2 ) n:(E2:H1 E0:NULL E0:NULL ) ");
    log.Reset();
    // Around vertex 2 from face 0 into face 1, then the border.
    PrintSpot(t, faces[0]->At(1), "at", 0);
    PrintSpot(t, Corner(), nullptr, 0);
    EXPECT_EQ(log.Trimmed(),
              (std::vector<std::string>{"at: Spot of vert V:2 ", "0: E1:0 ", "1: E2:1 ",
                                        "No Spot"}));
}

}  // namespace
}  // namespace zeb
