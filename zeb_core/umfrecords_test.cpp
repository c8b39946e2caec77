// Vertex-split records through the "umf" body: a manifold split of the
// octahedron's apex written from a history and read back into one.
#include "zeb_core/umfrecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "zeb_core/crease.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/umfcreaser.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/umfgeneral_test.h"

namespace zeb {
namespace {

// The corner whose opposite edge runs from |u| to |w|.
Corner OppositeOf(const DuTriang& t, std::int32_t u, std::int32_t w) {
    // The direction counts: in a mesh with consistent orientation, u to w and w to u lie in the
    // two faces on either side of the edge. A null corner comes back if no face has the edge this
    // way round.
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (f->vert[(k + 1) % 3]->index == u && f->vert[(k + 2) % 3]->index == w)
                return f->At(k);
        }
    }
    return Corner();
}

// The octahedron at level 0 of a history whose one record splits its apex
// 4 into 4 and 6 with F = (4, 0, 6) and G = (4, 6, 1).
// With |flip|, the record also flips the edge 4-0 opposite the new vertex
// in F, to 6-3.
std::unique_ptr<DuTrans> MakeSplitOctahedron(bool flip = false) {
    auto object = std::make_unique<DuTrans>();
    auto* t = new DuTriang(0, 0, 64);
    testing::BuildOctahedron(*t);
    t->SetNoConnectivity(false);
    DuVert* byIndex[6] = {};
    for (DuVert* w = t->Verts(); w; w = w->next) byIndex[w->index] = w;
    // The vertex and the faces are created with the next free numbers, 6, 8 and 9, but not linked
    // into the mesh's lists: at level 0 they must be hidden.
    DuVert* v = t->NewVert(0, 6);
    DuFace* f = t->NewFace(0, 8);
    DuFace* g = t->NewFace(0, 9);
    f->vert[0] = byIndex[4];
    f->vert[1] = byIndex[0];
    f->vert[2] = v;
    g->vert[0] = byIndex[4];
    g->vert[1] = v;
    g->vert[2] = byIndex[1];
    // The links hold what the faces will touch once they are in. Edge 0-6 of F will border the
    // face that has edge 4-0 now, because that face exchanges 4 for 6 in the split; in the same
    // way G's edge 6-1 borders the face with 1-4.
    f->link[0] = OppositeOf(*t, 4, 0);
    f->link[1] = g->At(2);
    f->link[2] = OppositeOf(*t, 0, 4);
    g->link[0] = OppositeOf(*t, 1, 4);
    g->link[1] = OppositeOf(*t, 4, 1);
    g->link[2] = f->At(1);
    // The chain must name F first and G second, as the writer takes them in this order.
    f->next = g;
    g->next = nullptr;
    v->next = nullptr;
    auto* history = new UMFHistory(t, true, true);
    history->SetHiddenChains(f, v);
    // Level 0 of 0 to 1, with the counts of both ends: 6 and 7 vertices, 8 and 10 faces.
    history->SetLevels(0, 0, 1);
    history->SetVertCounts(6, 7);
    history->SetFaceCounts(8, 10);
    if (flip) {
        // Flags, a count of one flip, and the flipped corner. Corner 2 of F stands at vertex 6, so
        // the edge facing it is 4-0.
        const std::int32_t record[] = {umfrec::kManifold | umfrec::kFlips, 1,
                                       std::int32_t(f->At(2).Value())};
        history->AppendRecord(record, 3);
    } else {
        const std::int32_t record[] = {umfrec::kManifold};
        history->AppendRecord(record, 1);
    }
    object->SetTriang(t);
    const FVector corners[7] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},         {0, -1, 0},
                                {0, 0, 1}, {0, 0, -1}, {0.1f, 0.3f, 0.8f}};
    for (const FVector& p : corners) object->coords.Append(p);
    return object;
}

TEST(UMFRecordsTest, ManifoldSplitRoundTripsThroughTheBody) {
    auto object = MakeSplitOctahedron();
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto* written = dynamic_cast<UMFHistory*>(object->Triang()->History());
    ASSERT_TRUE(written);
    // Writing a record also applies it, so the source object has moved from level 0 to level 1.
    EXPECT_EQ(written->GetLevel(), 1);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
    ASSERT_TRUE(history);
    EXPECT_EQ(history->GetLevel(), 1);
    EXPECT_EQ(history->GetMaxLevel(), 1);
    ASSERT_EQ(history->RecordCount(), 1);
    // The flags come back alone: nothing on the way may add wedge values or corner updates to a
    // plain split.
    EXPECT_EQ(history->Words()[0], umfrec::kManifold);
    EXPECT_EQ(read->Triang()->VertCount(), 7);
    EXPECT_EQ(read->Triang()->FaceCount(), 10);
    testing::ExpectConsistentLinks(*read->Triang());
    // The new vertex is coded against its parent.
    ASSERT_EQ(read->coords.Count(), 7);
    // Positions are compared within 1/1024 because the body does not promise the exact floats.
    EXPECT_NEAR(read->coords[6].x, 0.1f, 1.0f / 1024);
    EXPECT_NEAR(read->coords[6].z, 0.8f, 1.0f / 1024);
    // Both at the base: the same faces, numbers and links.
    written->SetLevel(0);
    history->SetLevel(0);
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
    history->SetLevel(1);
    testing::ExpectConsistentLinks(*read->Triang());
}

// The faces as sets of corner positions, whatever their order and numbers.
std::multiset<std::vector<float>> FaceShapes(DuTrans& object) {
    // A multiset, so two faces in the same place count twice and a lost duplicate is noticed.
    std::multiset<std::vector<float>> shapes;
    for (DuFace* f = object.Triang()->Faces(); f; f = f->next) {
        std::vector<std::vector<float>> corners;
        for (DuVert* w : f->vert) {
            const FVector& p = object.coords[w->index];
            // Rounding to 1/64 absorbs the coding error: 0.1 becomes 6.4 and then 6, and an error
            // of 1/1024 moves the 6.4 by just 0.0625.
            corners.push_back(
                {std::round(p.x * 64), std::round(p.y * 64), std::round(p.z * 64)});
        }
        // Rotated to start at the smallest corner: orientation is kept.
        const auto first =
            std::min_element(corners.begin(), corners.end()) - corners.begin();
        std::vector<float> shape;
        for (int k = 0; k < 3; ++k) {
            // The faces (C, A, B) and (A, B, C) both give A, B, C, while the reversed face (C, B,
            // A) gives A, C, B and remains different.
            const auto& c = corners[std::size_t((first + k) % 3)];
            shape.insert(shape.end(), c.begin(), c.end());
        }
        shapes.insert(shape);
    }
    return shapes;
}

TEST(UMFRecordsTest, FlipAfterTheSplitIsFoundRoundTheNewVertex) {
    auto object = MakeSplitOctahedron(true);
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
    ASSERT_TRUE(history);
    // Three words are the flags, the flip count and one corner. The corner's value is not
    // compared, since faces may be numbered differently in the mesh that was read.
    ASSERT_EQ(history->Words().Count(), 3);
    EXPECT_EQ(history->Words()[0], umfrec::kManifold | umfrec::kFlips);
    EXPECT_EQ(history->Words()[1], 1);
    testing::ExpectConsistentLinks(*read->Triang());
    EXPECT_EQ(FaceShapes(*read), FaceShapes(*object));
    auto unflipped = MakeSplitOctahedron(false);
    dynamic_cast<UMFHistory*>(unflipped->Triang()->History())->SetLevel(1);
    // Guards the comparison above: if the flip had been dropped on both sides, the shapes would
    // agree with each other and also with the unflipped split.
    EXPECT_NE(FaceShapes(*read), FaceShapes(*unflipped));
    // Down to the base and up again: the same mesh.
    history->SetLevel(0);
    // Both new faces are gone again, so the flip was undone before the split was taken back.
    EXPECT_EQ(read->Triang()->FaceCount(), 8);
    history->SetLevel(1);
    EXPECT_EQ(FaceShapes(*read), FaceShapes(*object));
}

TEST(UMFRecordsTest, RandomCollapseHistoriesComeBackAtEveryLevel) {
    // Fixed seeds keep the collapses repeatable, and a failing seed is printed with the level.
    for (unsigned seed : {3u, 17u, 29u}) {
        auto object = std::make_unique<DuTrans>();
        auto* t = new DuTriang(0, 0, 64);
        testing::BuildSphere(*t, 2, object->coords);
        t->SetNoConnectivity(false);
        object->SetTriang(t);
        auto* written = new UMFHistory(t, true, true);
        std::mt19937 random(seed);
        testing::CollapseRandomly(*t, *written, 30, random);
        const std::int32_t top = written->GetMaxLevel();
        // Of the 30 collapses asked for, some may not be possible. The lower bound keeps the test
        // from passing on a nearly empty history.
        ASSERT_GE(top, 10);
        MemBitStream body;
        testing::WriteBody(*object, body);
        auto read = testing::ReadBody(body);
        ASSERT_TRUE(read) << seed;
        auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
        ASSERT_TRUE(history);
        ASSERT_EQ(history->GetMaxLevel(), top);
        // Goes down from the top, so each step also undoes records that the reader had applied
        // while it built them.
        for (std::int32_t level = top; level >= 0; level -= 3) {
            written->SetLevel(level);
            history->SetLevel(level);
            ASSERT_EQ(FaceShapes(*read), FaceShapes(*object))
                << seed << " level " << level;
        }
        // Applying the records again from their stored words must give sound links too, and not
        // just the right faces.
        history->SetLevel(top);
        testing::ExpectConsistentLinks(*read->Triang());
    }
}

TEST(UMFRecordsTest, GeneralRecordsComeBackAtEveryLevel) {
    struct Case {
        unsigned seed;
        bool symmetric;
        bool cornerOrder;
    };
    // The third case turns the corner order off, which sends the candidates through the older form
    // of the parent's ring.
    for (const Case c :
         {Case{5, false, true}, Case{11, true, true}, Case{23, true, false}}) {
        SCOPED_TRACE(c.seed);
        auto object = std::make_unique<DuTrans>();
        auto* t = new DuTriang(0, 0, 64);
        testing::BuildSphere(*t, 2, object->coords);
        t->SetNoConnectivity(false);
        object->SetTriang(t);
        auto* written = new UMFHistory(t, true, true);
        std::mt19937 random(c.seed);
        // The snapshots run from the finest mesh to the coarsest: entry 0 is the top level and
        // entry |top| is level 0, hence the index top - level below.
        const auto levels = testing::CollapseRandomly(*t, *written, 30, random);
        const std::int32_t top = written->GetMaxLevel();
        ASSERT_GE(top, 10);
        written->SetLevel(0);
        ASSERT_TRUE(testing::ToGeneralRecords(*written, c.symmetric));
        // The rewritten records still make the collapse history's meshes.
        for (std::int32_t level = 0; level <= top; ++level) {
            // SetLevel returns the level it reached, so a record that cannot be applied fails here
            // and not in the comparison.
            ASSERT_EQ(written->SetLevel(level), level);
            ASSERT_EQ(testing::SortedSnapshot(*t), levels[std::size_t(top - level)]);
        }
        written->SetLevel(0);
        WriteOptions options;
        if (!c.cornerOrder)
            options.flags5 &= std::uint8_t(~WriteOptions::kCornerOrderRings);
        MemBitStream body;
        testing::WriteBody(*object, body, options);
        auto read = testing::ReadBody(body);
        ASSERT_TRUE(read);
        auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
        ASSERT_TRUE(history);
        ASSERT_EQ(history->GetMaxLevel(), top);
        // The reader must keep the kind of the records: splits that came back as manifold ones
        // would make the same meshes and go unnoticed in the shapes.
        for (std::int32_t r = 0; r < history->RecordCount(); ++r) {
            const std::int32_t flags = history->Words()[history->Offsets()[r]];
            ASSERT_FALSE(flags & umfrec::kManifold) << r;
            ASSERT_TRUE(flags & umfrec::kCycleCut) << r;
        }
        for (std::int32_t level = top; level >= 0; level -= 2) {
            written->SetLevel(level);
            history->SetLevel(level);
            ASSERT_EQ(FaceShapes(*read), FaceShapes(*object)) << " level " << level;
        }
        history->SetLevel(top);
        testing::ExpectConsistentLinks(*read->Triang());
    }
}

// A tetrahedron whose one record adds a pillow: a bare vertex p as the
// parent of v, and the faces (p, v, 0) and (p, 0, v) back to back, whose
// corners at vertex 0 are spliced into that vertex's cycle.
TEST(UMFRecordsTest, RecordWithABareParentComesBack) {
    auto object = std::make_unique<DuTrans>();
    auto* t = new DuTriang(0, 0, 64);
    testing::BuildTriang(*t, 4, testing::kTetraFaces);
    t->SetNoConnectivity(false);
    object->SetTriang(t);
    for (int i = 0; i < 4; ++i) object->coords.Append(testing::TetraCorner(i));
    // The coordinates are in the order of the numbers given below, 4 for v and 5 for p.
    object->coords.Append(FVector{0.2f, 0.2f, 0.1f});  // v
    object->coords.Append(FVector{0.3f, 0.1f, 0.2f});  // p
    DuVert* zero = nullptr;
    for (DuVert* w = t->Verts(); w; w = w->next) {
        if (w->index == 0) zero = w;
    }
    Corner c;
    for (DuFace* f = t->Faces(); f && !c; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            // Corner k + 2 is the one whose Next() is at vertex 0, so c is a cycle corner of that
            // vertex.
            if (f->vert[k] == zero) c = f->At((k + 2) % 3);
        }
    }
    // The mesh at level 1, made as the record makes it.
    DuVert* v = t->NewVert(0, 4);
    DuVert* p = t->NewVert(0, 5);
    // v is linked before p, the order in which the history brings them in: first the split vertex,
    // then the bare ones on top.
    t->LinkHeadVert(v);
    t->LinkHeadVert(p);
    DuFace* f1 = t->NewFace(0, 4);
    DuFace* f2 = t->NewFace(0, 5);
    t->LinkHeadFace(f1);
    t->LinkHeadFace(f2);
    f1->vert[0] = p;
    f1->vert[1] = v;
    f1->vert[2] = zero;
    f2->vert[0] = p;
    f2->vert[1] = zero;
    f2->vert[2] = v;
    // The old successor of c is saved before the link is overwritten. The cycle at vertex 0 then
    // runs c, F1, F2 and on to |after|, while the cycles at p and v consist of the two new faces
    // alone.
    const Corner after = t->Link(c.Prev());
    f1->link[0] = f2->At(0);
    f1->link[1] = f2->At(2);
    f1->link[2] = f2->At(1);
    f2->link[0] = f1->At(0);
    f2->link[1] = f1->At(2);
    f2->link[2] = after;
    t->Link(c.Prev()) = f1->At(1);
    auto* written = new UMFHistory(t, true, true);
    // The flags, one bare vertex, two faces, then a slot for each corner. The first face has zeros
    // at corners 0 and 2 because v and p had no cycle yet; its corner 1 goes behind c at vertex 0.
    // The three corners of the second face go behind those of the first.
    const std::int32_t record[] = {umfrec::kBareVerts,
                                   1,
                                   2,
                                   0,
                                   std::int32_t(c.Prev().Value()),
                                   0,
                                   std::int32_t(f1->At(0).Value()),
                                   std::int32_t(f1->At(2).Value()),
                                   std::int32_t(f1->At(1).Value())};
    written->AppendRecord(record, 9);
    // The mesh was built in its final state, so the history starts at level 1 of 1 and takes the
    // record back first.
    written->SetLevels(0, 1, 1);
    written->SetVertCounts(4, 6);
    written->SetFaceCounts(4, 6);
    // The hand-made record is proved on the history alone before the body is involved: undone and
    // applied again, it must give the mesh built above.
    const auto top = FaceShapes(*object);
    written->SetLevel(0);
    ASSERT_EQ(t->FaceCount(), 4);
    written->SetLevel(1);
    ASSERT_EQ(FaceShapes(*object), top);
    written->SetLevel(0);

    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
    ASSERT_TRUE(history);
    ASSERT_EQ(history->RecordCount(), 1);
    // A bare parent has no cycle to cut, so the cut flag must be absent after reading as well.
    EXPECT_EQ(history->Words()[0], umfrec::kBareVerts);
    EXPECT_EQ(history->Words()[1], 1);
    EXPECT_EQ(read->Triang()->VertCount(), 6);
    EXPECT_EQ(read->Triang()->FaceCount(), 6);
    // Compared by position because numbers may change: the writer numbers the bare p before v, the
    // opposite of the numbers given here.
    EXPECT_EQ(FaceShapes(*read), top);
    history->SetLevel(0);
    EXPECT_EQ(read->Triang()->FaceCount(), 4);
    history->SetLevel(1);
    EXPECT_EQ(FaceShapes(*read), top);
}

TEST(UMFRecordsTest, CreaseAngleNormalsFollowTheRecordsOfTheReader) {
    auto object = std::make_unique<DuTrans>();
    auto* t = new DuTriang(-1, -1, 64);
    auto* normals = new DuCreaseNorm();
    normals->Attach(t);
    t->BuildPools();
    testing::BuildSphere(*t, 2, object->coords);
    t->SetNoConnectivity(false);
    object->SetTriang(t);
    object->SetCreaseNorm(normals);
    auto* written = new UMFHistory(t, true, true);
    std::mt19937 random(11);
    testing::CollapseRandomly(*t, *written, 30, random);
    MemBitStream body;
    testing::WriteBody(*object, body);
    const std::int32_t top = written->GetMaxLevel();
    for (std::int32_t level = top; level >= 0; level -= 5) {
        // The stream is rewound for each level, and a new object is read each time, because the
        // check below overwrites the normal ids in the faces.
        body.Reset(BitStream::kReading);
        auto read = testing::ReadBody(body);
        ASSERT_TRUE(read);
        auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
        DuCreaseNorm* generator = read->CreaseNorm();
        ASSERT_TRUE(history && generator);
        history->SetLevel(level);
        // Every corner's normal as the reader keeps it, against a creaser
        // run afresh on this level's mesh.
        auto vectors = [&](const DuCreaseNorm& from) {
            std::vector<FVector> out;
            for (DuFace* f = read->Triang()->Faces(); f; f = f->next) {
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t id = GetSlot(f, from.normalSlot, k);
                    // An id outside the table yields (9, 9, 9), which no unit normal can equal, so
                    // a corner without a normal shows up as a difference.
                    out.push_back(id < std::uint32_t(from.normals.Count())
                                      ? from.normals[std::int32_t(id)]
                                      : FVector{9, 9, 9});
                }
            }
            return out;
        };
        // The kept normals must be collected first: the fresh creaser writes its ids into the same
        // slot of the same faces.
        const std::vector<FVector> kept = vectors(*generator);
        DuCreaseNorm fresh;
        fresh.normalSlot = generator->normalSlot;
        UMFAngleCreaser creaser;
        // The creaser compares cosines, so the crease angle is converted from degrees. A larger
        // angle gives a smaller threshold.
        creaser.threshold = std::cos(generator->creaseAngle * 3.1415927f / 180.0f);
        creaser.Bind(&read->coords, &fresh, read->Triang(),
                     generator->mergeAngle * 3.1415927f / 180.0f);
        creaser.ComputeAll();
        const std::vector<FVector> again = vectors(fresh);
        ASSERT_EQ(kept.size(), again.size());
        // Normals closer than the merge angle share one id, whichever came
        // first: the vectors agree within that angle.
        const float tolerance =
            2.0f * std::sin(generator->mergeAngle * 3.1415927f / 360.0f) + 1e-3f;
        // The tolerance is the chord between two unit vectors at the merge angle, 2 sin(angle /
        // 2), plus a little for rounding; dividing by 360 halves the angle during the conversion.
        // An angle of 2 degrees would give about 0.035 + 0.001. No single component can differ by
        // more than the chord.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_NEAR(kept[i].x, again[i].x, tolerance)
                << "level " << level << " corner " << i;
            EXPECT_NEAR(kept[i].y, again[i].y, tolerance)
                << "level " << level << " corner " << i;
            EXPECT_NEAR(kept[i].z, again[i].z, tolerance)
                << "level " << level << " corner " << i;
        }
    }
}

// The unit cube with each side cut into 2^(2 |levels|) triangles: flat
// sides meeting at sharp edges.
void BuildSubdividedCube(DuTriang& t, int levels, DynArray<FVector>& coords) {
    std::vector<FVector> points;
    for (int i = 0; i < 8; ++i) points.push_back(testing::CubeCorner(i));
    std::vector<testing::Triple> faces = testing::kCubeFaces;
    testing::Subdivide(points, faces, levels, false);
    // The list is emptied first, so that the index of a coordinate equals the number of its
    // vertex.
    coords.Resize(0);
    for (const FVector& p : points) coords.Append(p);
    testing::BuildTriang(t, std::int32_t(points.size()), faces);
}

// Every corner keyed by its face's positions from that corner on: with
// the vector of its normal, and the groups of corners that share an id.
struct CornerNormals {
    // Nine rounded position values followed by the three of the normal, which are not rounded:
    // equal sets mean equal normals.
    std::multiset<std::vector<float>> vectors;
    // Two corners with equal vectors but different ids look alike in |vectors|; the groups tell
    // them apart.
    std::set<std::vector<std::vector<float>>> groups;
};

CornerNormals NormalsOf(DuTrans& object) {
    const DuCreaseNorm& normals = *object.CreaseNorm();
    CornerNormals out;
    // The id numbers themselves are not compared, as the reader may number its normals
    // differently. What has to agree is which corners share one.
    std::map<std::uint32_t, std::vector<std::vector<float>>> byId;
    for (DuFace* f = object.Triang()->Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            std::vector<float> key;
            for (int j = 0; j < 3; ++j) {
                // Starting from corner k gives the three corners of a face three different keys,
                // and keeps the orientation.
                const FVector& p = object.coords[f->vert[(k + j) % 3]->index];
                for (float c : {p.x, p.y, p.z}) key.push_back(std::round(c * 64));
            }
            const std::uint32_t id = GetSlot(f, normals.normalSlot, k);
            // Stored before the normal is appended to the key, so the groups hold positions alone.
            byId[id].push_back(key);
            const FVector n = id < std::uint32_t(normals.normals.Count())
                                  ? normals.normals[std::int32_t(id)]
                                  : FVector{9, 9, 9};
            key.insert(key.end(), {n.x, n.y, n.z});
            out.vectors.insert(key);
        }
    }
    for (auto& [id, corners] : byId) {
        // Sorted because the order of the faces in the list may differ between the two objects.
        std::sort(corners.begin(), corners.end());
        out.groups.insert(corners);
    }
    return out;
}

// A subdivided cube whose random collapses make a history (as general
// records with |general|) with the angle creaser's corner updates; the
// history is left at level 0.
std::unique_ptr<DuTrans> MakeCreasedCube(unsigned seed, bool general,
                                         UMFHistory*& history) {
    auto object = std::make_unique<DuTrans>();
    auto* t = new DuTriang(-1, -1, 64);
    auto* normals = new DuCreaseNorm();
    normals->Attach(t);
    t->BuildPools();
    BuildSubdividedCube(*t, 2, object->coords);
    t->SetNoConnectivity(false);
    object->SetTriang(t);
    object->SetCreaseNorm(normals);
    history = new UMFHistory(t, true, true);
    // The history needs the normals before it computes the updates, since its records will change
    // their ids.
    history->SetCreaseNorm(normals);
    std::mt19937 random(seed);
    testing::CollapseRandomly(*t, *history, 60, random);
    if (general) {
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(testing::ToGeneralRecords(*history, false));
    }
    // The sides of a cube meet at 90 degrees and are flat in themselves, so a limit of 60 degrees
    // separates the sides and leaves each one smooth.
    normals->creaseAngle = 60.0f;
    normals->creaseByAngle = 1;
    // Comes after the rewriting into general records, so the updates are computed for the records
    // in their final form.
    history->ComputeCreaseUpdates(object->coords);
    return object;
}

TEST(UMFRecordsTest, LocalNormalsWithCornerUpdatesComeBackAtEveryLevel) {
    struct Case {
        const char* name;
        unsigned seed;
        bool general;
    };
    const Case cases[] = {
        {"manifold records", 5, false},
        {"manifold records, other collapses", 23, false},
        {"general records", 41, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UMFHistory* written = nullptr;
        auto object = MakeCreasedCube(c.seed, c.general, written);
        const std::int32_t top = written->GetMaxLevel();
        std::int32_t withUpdates = 0;
        for (std::int32_t r = 0; r < written->RecordCount(); ++r) {
            // The comparison with 0 gives a bool, so each record adds 0 or 1 whatever the value of
            // the flag.
            withUpdates +=
                (written->Words()[written->Offsets()[r]] & umfrec::kCornerUpdates) != 0;
        }
        ASSERT_GE(withUpdates, 5) << "the collapses must reach the creases";

        WriteOptions options;
        // This type sends the ids themselves, which is what makes the updates in the records
        // necessary.
        options.creaseNormalType = WriteOptions::kCreaseLocalGroups;
        MemBitStream body;
        testing::WriteBody(*object, body, options);
        auto read = testing::ReadBody(body);
        ASSERT_TRUE(read);
        auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
        ASSERT_TRUE(history && read->CreaseNorm());
        ASSERT_EQ(history->GetMaxLevel(), top) << "the history went out with the mesh";
        // Sent as ids, not as a rule the reader would apply again.
        EXPECT_FALSE(read->CreaseNorm()->creaseByAngle);
        // Moves both histories to the level and compares the normals by value and by the way the
        // corners share them.
        auto expectSame = [&](std::int32_t level) {
            written->SetLevel(level);
            history->SetLevel(level);
            const CornerNormals want = NormalsOf(*object);
            const CornerNormals got = NormalsOf(*read);
            EXPECT_EQ(got.vectors, want.vectors) << "level " << level;
            EXPECT_EQ(got.groups, want.groups) << "level " << level;
        };
        // Every level is visited on the way down, because a wrong update in one record could be
        // covered up by the next.
        for (std::int32_t level = top; level >= 0; --level) expectSame(level);
        // Up again through the blocks the reader kept with its records.
        for (std::int32_t level = 1; level <= top; level += 4) expectSame(level);
        // Steps of 4 from 1 can miss the top: with 40 levels the last one visited is 37.
        expectSame(top);
        testing::ExpectConsistentLinks(*read->Triang());
    }
}

TEST(UMFRecordsTest, CornerUpdatesAwayFromTheSplitSendTheTopLevelAlone) {
    UMFHistory* written = nullptr;
    auto object = MakeCreasedCube(5, false, written);
    DuTriang& t = *object->Triang();
    const std::int32_t slot = object->CreaseNorm()->normalSlot;
    const std::int32_t last = written->RecordCount() - 1;
    // One record below the top, so that the last record is applied by itself and its surroundings
    // can be examined.
    written->SetLevel(last);
    const std::int32_t firstNew = t.FaceCount();
    const Corner c = written->RefineOne();
    ASSERT_TRUE(c);
    // Vertex c.Next() is the new vertex, and the walk adds its neighbours. An update at any of
    // these vertices could have a place in the stream, so they are ruled out below.
    std::vector<DuVert*> near{t.Vert(c.Next())};
    Corner y = c;
    do {
        near.push_back(t.Vert(y));
        near.push_back(t.Vert(y.Prev()));
        y = t.Link(y.Prev());
    } while (y != c);
    // A vertex away from the split whose old corners share one id: an
    // update to that id changes nothing, but has no place in the stream.
    Corner far;
    for (DuFace* f = t.Faces(); f && !far; f = f->next) {
        // Corner 2 is the cycle corner of the face's vertex 0, so this looks at one vertex a face.
        const Corner x = f->At(2);
        if (std::count(near.begin(), near.end(), t.Vert(x.Next()))) continue;
        bool same = true;
        Corner z = x;
        do {
            // Two conditions for the whole cycle: no face is new, and each one holds the same
            // normal id at this vertex. With a single id all round, writing that id again changes
            // nothing in the mesh.
            same &=
                t.Face(z)->index < firstNew &&
                GetSlot(t.Face(z), slot, z.Next().K()) == GetSlot(f, slot, x.Next().K());
            z = t.Link(z.Prev());
        } while (z != x);
        if (same) far = x;
    }
    ASSERT_TRUE(far);
    DynArray<std::int32_t>& words = written->Words();
    // The last record ends where the word array ends, so words appended below belong to it. The
    // offset table has one entry more than there are records, for that end.
    ASSERT_EQ(written->Offsets()[last + 1], words.Count());
    const auto id = std::int32_t(GetSlot(t.Face(far), slot, far.Next().K()));
    // The block starts with the number of words that follow, not of pairs, so one more update adds
    // 2. A record without a block gets the flag and a new length word.
    if (words[written->Offsets()[last]] & umfrec::kCornerUpdates) {
        words[written->UpdatesPosition(last)] += 2;
    } else {
        words[written->Offsets()[last]] |= umfrec::kCornerUpdates;
        words.Append(2);
    }
    // An update is a pair: the normal id, then the corner that receives it.
    words.Append(id);
    words.Append(std::int32_t(far.Value()));
    // The end must be moved along, otherwise the appended words would lie outside the record.
    written->Offsets()[last + 1] = words.Count();
    // The block still applies and undoes.
    written->SetLevel(0);
    // This also leaves the object at its top level, the mesh that is expected in the body.
    written->SetLevel(last + 1);

    WriteOptions options;
    options.creaseNormalType = WriteOptions::kCreaseLocalGroups;
    MemBitStream body;
    testing::WriteBody(*object, body, options);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read && read->CreaseNorm());
    VirtHistory* history = read->Triang()->History();
    // Either no history or one without levels is right: a single block that cannot be coded makes
    // the writer give up the records as a whole.
    EXPECT_TRUE(!history || history->GetMaxLevel() == 0);
    EXPECT_EQ(read->Triang()->FaceCount(), t.FaceCount());
    const CornerNormals want = NormalsOf(*object);
    const CornerNormals got = NormalsOf(*read);
    // Giving up the history must not cost the normals, which are still compared exactly and by
    // groups.
    EXPECT_EQ(got.vectors, want.vectors);
    EXPECT_EQ(got.groups, want.groups);
}

// Per face: its corner positions with their texture coordinates, keyed
// by position so that order and numbers do not matter.
std::multiset<std::vector<float>> TexturedShapes(DuTrans& object) {
    DuCreaseMat* crease = object.CreaseMat();
    std::multiset<std::vector<float>> shapes;
    for (DuFace* f = object.Triang()->Faces(); f; f = f->next) {
        std::vector<std::vector<float>> corners;
        for (int k = 0; k < 3; ++k) {
            const FVector& p = object.coords[f->vert[k]->index];
            // Looked up by the corner's own id and not by the vertex, as two faces may hold
            // different coordinates at the same vertex.
            const FPoint& t =
                crease->txtCoords[std::int32_t(GetSlot(f, crease->txtCoordSlot, k))];
            // Five values a corner. The position comes first, so it decides which corner the shape
            // starts with, and the texture coordinate breaks a tie.
            corners.push_back({std::round(p.x * 64), std::round(p.y * 64),
                               std::round(p.z * 64), std::round(t.x * 256),
                               std::round(t.y * 256)});
        }
        const auto first =
            std::min_element(corners.begin(), corners.end()) - corners.begin();
        std::vector<float> shape;
        for (int k = 0; k < 3; ++k) {
            const auto& c = corners[std::size_t((first + k) % 3)];
            shape.insert(shape.end(), c.begin(), c.end());
        }
        shapes.insert(shape);
    }
    return shapes;
}

TEST(UMFRecordsTest, CornerTextureCoordinatesFollowTheRecords) {
    auto object = std::make_unique<DuTrans>();
    auto* t = new DuTriang(-1, -1, 64);
    auto* crease = new DuCreaseMat();
    // The coordinates are enabled before the material is attached and the pools are built, since
    // they need a slot in each face.
    crease->EnableCreaseTxtCoords();
    crease->Attach(t);
    t->BuildPools();
    std::vector<DuFace*> faces = testing::BuildSphere(*t, 2, object->coords);
    t->SetNoConnectivity(false);
    object->SetTriang(t);
    auto* texture = new TxtInfo("skin");
    texture->SetSize(64, 64);
    crease->AddMaterial().SetTxtInfo(texture);
    // One coordinate a vertex, from its position.
    for (const FVector& p : object->coords) {
        // Maps -1 to 1 onto 0.1 to 0.9, away from the borders of the texture. Coordinates that
        // follow the position show at once when a corner gets the value of another vertex.
        crease->txtCoords.Append(FPoint{0.5f + 0.4f * p.x, 0.5f + 0.4f * p.y});
    }
    for (DuFace* f : faces) {
        SetSlot(f, crease->materialSlot, 0);
        for (int k = 0; k < 3; ++k) {
            // With one coordinate a vertex, in vertex order, the vertex number serves as the id
            // for all corners there.
            SetSlot(f, crease->txtCoordSlot, std::uint32_t(f->vert[k]->index), k);
        }
    }
    object->SetCreaseMat(crease);
    auto* written = new UMFHistory(t, true, true);
    // With a material that has corner coordinates, flips and wedges in the records must carry
    // these values along.
    written->SetCreaseMat(crease);
    std::mt19937 random(7);
    testing::CollapseRandomly(*t, *written, 20, random);
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    auto* history = dynamic_cast<UMFHistory*>(read->Triang()->History());
    ASSERT_TRUE(history && read->CreaseMat());
    // Starts at the highest level, where the mesh stands after reading, and goes down in steps of
    // 4.
    for (std::int32_t level = history->GetMaxLevel(); level >= 0; level -= 4) {
        written->SetLevel(level);
        history->SetLevel(level);
        ASSERT_EQ(TexturedShapes(*read), TexturedShapes(*object)) << "level " << level;
    }
}

TEST(UMFRecordsTest, RecordOnAnEmptyBaseIsCorrupt) {
    // Header chunk: version, flags, no plugs, counts 1 vertex at most, no
    // base mesh, one record; the field headers; then a record chunk.
    MemBitStream chunk;
    chunk.Reset(BitStream::kWriting);
    chunk.WriteVarUInt(0);
    chunk.WriteVarUInt(2);
    chunk.WriteVarUInt(0);
    UMFHeaderInfo info;
    // The header allows one vertex and announces one record, but the base it describes is empty.
    info.maxVertCount = 1;
    info.maxLevel = 1;
    info.recordsPerChunk = 70;
    WriteHeaderInfo(chunk, info);
    MemBitStream body;
    body.Reset(BitStream::kWriting);
    // Empty fields, as the writer encodes them for a mesh without records.
    for (int i = 0; i < 11; ++i) {
        FieldEncoder field;
        field.FixMinimum(0);
        // The first two fields get a fixed end as well; the other nine have just their minimum
        // fixed.
        if (i < 2) field.FixEnd(2);
        field.Encode(chunk, nullptr);
    }
    WriteChunk(chunk, body);
    // Ten set bits serve as the content of the record chunk. The reader is to stop at a record
    // that has no vertex to work on, and not to look one up in an empty mesh.
    chunk.WriteBits(0x3ff, 10);
    WriteChunk(chunk, body);
    body.Reset(BitStream::kReading);
    RFIUMFPlugImpl plug;
    // The error has to leave ReadBody as an ErrorX, so the caller can tell a bad body from a
    // finished one.
    EXPECT_THROW(plug.ReadBody(body), ErrorX);
}

TEST(UMFRecordsTest, ManifoldSplitReadInPiecesMatchesTheWholeRead) {
    auto object = MakeSplitOctahedron();
    MemBitStream body;
    testing::WriteBody(*object, body);
    // The body arrives in small portions, so reading has to pause and resume inside chunks without
    // losing or repeating the record.
    auto pieces = testing::ReadBytewise(testing::BodyBytes(body));
    ASSERT_TRUE(pieces);
    // Ten faces and seven coordinates show that the record was applied once: the base alone has 8
    // and 6.
    EXPECT_EQ(pieces->Triang()->FaceCount(), 10);
    EXPECT_EQ(pieces->coords.Count(), 7);
}

}  // namespace
}  // namespace zeb
