/*
 * Checks the two crease rules on small meshes whose groups can be counted by hand, and the
 * corner-update blocks against ids computed from scratch. The small meshes go through Bind,
 * ComputeAll and then FindGroups, because the group arrays hold just the vertex asked for last.
 * The history tests run ComputeCreaseUpdates and compare the stored ids at each level with those
 * of a fresh creaser on the same mesh. They compare quantised normals, as each creaser numbers its
 * ids anew, and put the stored ids back before the level changes.
 */
#include "zeb_core/umfcreaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zeb_core/cornertable.h"
#include "zeb_core/crease.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/umfhistory.h"

namespace zeb {
namespace {

using testing::SplitOctahedron;

// A triangulation with crease normals (and smoothing ids), closed fans.
struct CreaseMesh {
    // Declared before the generator attached to it, and so destroyed after it.
    DuTriang t{-1, -1, 64};
    DuCreaseNorm norm;
    DynArray<FVector> coords;
    std::vector<DuFace*> faces;

    CreaseMesh(const std::vector<FVector>& points,
               const std::vector<testing::Triple>& triples, bool smoothIds) {
        // The generator is set up and attached before the pools are built, and the pools before
        // any face is made; the random-collapse test keeps the same order.
        if (smoothIds) norm.EnableSmoothID();
        norm.Attach(&t);
        t.BuildPools();
        faces = testing::BuildTriang(t, std::int32_t(points.size()), triples);
        for (const FVector& p : points) coords.Append(p);
        // The creasers walk closed cycles. Without this the walk round a border vertex, such as
        // the fan's outer ones, could stop at a missing link.
        CloseVertexFans(t);
        t.SetNoConnectivity(false);
    }
    // Returns the first corner found at the vertex. Any of them will do for counting groups, since
    // the starting point changes only their order and first corners. An unused vertex gives an
    // empty Corner.
    Corner CornerAt(std::int32_t vertex) const {
        for (DuFace* f : faces) {
            for (int k = 0; k < 3; ++k) {
                if (f->vert[k]->index == vertex) return f->At(k);
            }
        }
        return Corner();
    }
};

// Six triangles round vertex 0 in the plane z = 0.
CreaseMesh FlatFan(bool smoothIds) {
    std::vector<FVector> points{FVector{0, 0, 0}};
    std::vector<testing::Triple> triples;
    for (int i = 0; i < 6; ++i) {
        const float a = float(i) * 3.1415927f / 3.0f;
        points.push_back(FVector{std::cos(a), std::sin(a), 0});
        // The last triangle, i = 5, is {0, 6, 1} and closes the fan. All run counter-clockwise
        // seen from +z, so each face normal is (0, 0, 1).
        triples.push_back({0, 1 + i, 1 + (i + 1) % 6});
    }
    return CreaseMesh(points, triples, smoothIds);
}

CreaseMesh Cube(bool smoothIds) {
    std::vector<FVector> points;
    for (int i = 0; i < 8; ++i) points.push_back(testing::CubeCorner(i));
    return CreaseMesh(points, testing::kCubeFaces, smoothIds);
}

// The tolerance is wider than float rounding because the weights come from an approximate
// arctangent.
void ExpectNear(const FVector& a, const FVector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(UMFCreaserTest, FlatFanIsOneGroup) {
    CreaseMesh m = FlatFan(false);
    UMFAngleCreaser creaser;
    creaser.threshold = 0.5f;
    creaser.Bind(&m.coords, &m.norm, &m.t, 2.0f * 3.1415927f / 180.0f);
    creaser.ComputeAll();
    // ComputeAll leaves the groups of whichever vertex it visited last, so vertex 0 has to be
    // asked for again.
    creaser.FindGroups(m.CornerAt(0));
    ASSERT_EQ(creaser.GroupNormals().Count(), 1);
    ExpectNear(creaser.GroupNormals()[0], FVector{0, 0, 1});
    // One group gives two entries, its first corner and the same corner as the end mark.
    ASSERT_EQ(creaser.GroupCorners().Count(), 2);
    EXPECT_EQ(creaser.GroupCorners()[0], creaser.GroupCorners()[1]);
    // One normal for the whole flat mesh.
    EXPECT_EQ(m.norm.normals.Count(), 1);
}

TEST(UMFCreaserTest, CubeCornerHasThreeGroupsOrOneWithSmoothingGroups) {
    {
        CreaseMesh m = Cube(false);
        UMFAngleCreaser creaser;
        // The two triangles of a side have a dot of 1 and join; across a cube edge the dot is 0,
        // below 0.5, and the group breaks.
        creaser.threshold = 0.5f;
        creaser.Bind(&m.coords, &m.norm, &m.t, 2.0f * 3.1415927f / 180.0f);
        creaser.ComputeAll();
        creaser.FindGroups(m.CornerAt(0));
        ASSERT_EQ(creaser.GroupNormals().Count(), 3);
        EXPECT_EQ(creaser.GroupCorners().Count(), 4);
        EXPECT_EQ(creaser.GroupCorners()[0], creaser.GroupCorners()[3]);
        FVector sum;
        for (const FVector& n : creaser.GroupNormals()) {
            // For a unit vector the absolute components add up to 1 only when it lies along an
            // axis, so this accepts side normals and rejects blends.
            EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-3f);
            sum += n;
        }
        // The sum does not depend on the order of the groups, which varies with the corner the
        // walk starts from.
        ExpectNear(sum, FVector{-1, -1, -1});
        // Six sides, six normals; each face's corners carry its side's.
        EXPECT_EQ(m.norm.normals.Count(), 6);
        for (DuFace* f : m.faces) {
            const std::uint32_t id = GetSlot(f, m.norm.normalSlot, 0);
            EXPECT_EQ(GetSlot(f, m.norm.normalSlot, 1), id);
            EXPECT_EQ(GetSlot(f, m.norm.normalSlot, 2), id);
        }
    }
    {
        CreaseMesh m = Cube(true);
        // One bit shared by all faces joins them across the 90-degree edges too. It must be set
        // before ComputeAll, where Joins reads it.
        for (DuFace* f : m.faces) SetSlot(f, m.norm.smoothSlot, 0x1);
        UMFSmoothGroupCreaser creaser(m.norm.smoothSlot);
        creaser.Bind(&m.coords, &m.norm, &m.t, 2.0f * 3.1415927f / 180.0f);
        creaser.ComputeAll();
        creaser.FindGroups(m.CornerAt(0));
        ASSERT_EQ(creaser.GroupNormals().Count(), 1);
        // Each side weighs 90 degrees at the corner, whether as one triangle or as two of 45, so
        // the three normals count equally and the result is the diagonal, about 0.577 per axis.
        const float c = 1.0f / std::sqrt(3.0f);
        ExpectNear(creaser.GroupNormals()[0], FVector{-c, -c, -c});
        EXPECT_EQ(m.norm.normals.Count(), 8);  // one per cube corner
    }
}

TEST(UMFCreaserTest, BorderSplitsTheAngleGroupsButNotSharedSmoothingGroups) {
    // Ring vertex 1 of the flat fan has two faces and a border on each side.
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smoothing groups" : "angle");
        CreaseMesh m = FlatFan(smooth);
        std::unique_ptr<UMFCreaser> creaser;
        if (smooth) {
            for (DuFace* f : m.faces) SetSlot(f, m.norm.smoothSlot, 0x3);
            creaser = std::make_unique<UMFSmoothGroupCreaser>(m.norm.smoothSlot);
        } else {
            auto angle = std::make_unique<UMFAngleCreaser>();
            angle->threshold = 0.5f;
            creaser = std::move(angle);
        }
        creaser->Bind(&m.coords, &m.norm, &m.t, 0.03f);
        creaser->ComputeAll();
        std::vector<Corner> starts;
        for (DuFace* f : m.faces) {
            for (int k = 0; k < 3; ++k) {
                if (f->vert[k]->index != 1) continue;
                // Vertex 1 is in {0, 1, 2} and {0, 6, 1}. Under the angle rule, a walk from the
                // face just past the border finds one group at once. A walk from the other face
                // makes two groups, and the closing step merges them and takes the start of the
                // last one. Both report the same corner.
                creaser->FindGroups(f->At(k));
                ASSERT_EQ(creaser->GroupNormals().Count(), 1);
                starts.push_back(creaser->GroupCorners()[0]);
            }
        }
        ASSERT_EQ(starts.size(), 2u);
        // The angle rule starts its group at the border wherever the walk
        // began; shared smoothing bits join across it, so the group starts
        // where the walk did.
        EXPECT_EQ(starts[0] == starts[1], !smooth);
    }
    // Smoothing sets with no shared bit split at the border too.
    CreaseMesh m = FlatFan(true);
    // A bit of its own for each face, so no two sets overlap.
    for (DuFace* f : m.faces) SetSlot(f, m.norm.smoothSlot, 1u << f->index);
    UMFSmoothGroupCreaser creaser(m.norm.smoothSlot);
    creaser.Bind(&m.coords, &m.norm, &m.t, 0.03f);
    creaser.ComputeAll();
    creaser.FindGroups(m.CornerAt(0));
    // Six faces meet at vertex 0 and none joins its neighbour; the closing step merges nothing
    // either.
    EXPECT_EQ(creaser.GroupNormals().Count(), 6);
}

// Every listed corner's normal id, in list order.
std::vector<std::uint32_t> NormalIds(const SplitOctahedron& m) {
    return m.Slots(m.norm.normalSlot);
}

// The quantised keys of the normals those ids stand for: the normal table
// gives one id per key, and a fresh creaser numbers its table anew.
std::vector<std::int32_t> KeysOf(const SplitOctahedron& m,
                                 const std::vector<std::uint32_t>& ids) {
    // Half the merge angle in radians, as degrees * pi / 360. The scale must match the one
    // SetMergeAngle gives the table, or the keys would part normals that the table treats as one.
    const float half = m.norm.mergeAngle * 3.1415927f / 360.0f;
    const float scale = std::min(1.73205f / (2.0f * std::sin(half)), 512.0f);
    auto q = [scale](float c) { return std::int32_t(std::trunc((c + 1) * scale)); };
    std::vector<std::int32_t> out;
    for (std::uint32_t id : ids) {
        const FVector& n = m.norm.normals[std::int32_t(id)];
        // At a merge angle of 2 degrees the scale is 49.6, so the normal (0, 0, 1) has the parts
        // 49, 49 and 99.
        out.push_back((q(n.x) << 20) + (q(n.y) << 10) + q(n.z));
    }
    return out;
}

TEST(UMFCreaserTest, SplitThatChangesNoOldIdGivesAnEmptyBlock) {
    SplitOctahedron m;
    const std::int32_t record[] = {umfrec::kManifold};
    m.h->AppendRecord(record, 1);
    // The new vertex on top of its parent: the new faces are degenerate and
    // every old face keeps its plane; 50 degrees keeps all faces apart.
    m.coords[6] = m.coords[4];
    UMFAngleCreaser creaser;
    // On a regular octahedron neighbouring normals have a dot of 1/3, and cos 50 degrees is 0.643,
    // so each face is a group of its own.
    creaser.threshold = std::cos(50.0f * 3.1415927f / 180.0f);
    creaser.Bind(&m.coords, &m.norm, &m.t, 0.03f);
    creaser.ComputeAll();
    // Read before the split, so that it is the index of the first face the split adds.
    const std::int32_t before = m.t.FaceCount();
    const Corner c = m.h->RefineOne();
    DynArray<std::int32_t> words;
    EXPECT_FALSE(creaser.UpdateAfterSplit(c, words, before, *m.h));
    // Only the count word is left. Dropping it is the caller's job, as ComputeCreaseUpdates does.
    ASSERT_EQ(words.Count(), 1);
    EXPECT_EQ(words[0], 0);
    // A group of nothing but the degenerate new faces weighs nothing: its
    // normal is (1, 0, 0).
    const FVector& alone =
        m.norm.normals[std::int32_t(GetSlot(m.f, m.norm.normalSlot, 0))];
    ExpectNear(alone, FVector{1, 0, 0});
}

struct RuleCase {
    const char* name;
    bool smooth;
    // In degrees; not used when |smooth| is set.
    float angle;
};

TEST(UMFCreaserTest, CreaseUpdatesReproduceTheIdsOfTheRefinedMesh) {
    const RuleCase cases[] = {
        {"angle 60", false, 60.0f},
        {"angle 30", false, 30.0f},
        {"angle 85", false, 85.0f},
        {"smoothing groups", true, 0.0f},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SplitOctahedron m(c.smooth);
        const std::int32_t record[] = {umfrec::kManifold};
        m.h->AppendRecord(record, 1);
        // A second split, so the history has levels 0 to 2 and the second block builds on ids the
        // first one left.
        m.AddSplit(5, 2, 3, FVector{-0.3f, -0.2f, -0.7f});
        if (c.smooth) {
            for (DuFace* f = m.t.Faces(); f; f = f->next) {
                SetSlot(f, m.norm.smoothSlot, f->index % 3 == 0 ? 0x1u : 0x6u);
            }
            // Hidden faces appear only with later splits, but ComputeCreaseUpdates reads their
            // sets as it refines, so they need them beforehand. 0x2 joins 0x6 and not 0x1, which
            // gives both joined and broken edges.
            for (DuFace* f = m.h->FirstHiddenFace(); f; f = f->next) {
                SetSlot(f, m.norm.smoothSlot, f->index % 2 ? 0x2u : 0x1u);
            }
        } else {
            m.norm.creaseAngle = c.angle;
        }
        m.h->ComputeCreaseUpdates(m.coords);
        // ComputeCreaseUpdates refines through all the records and must come back to the level it
        // was called at.
        EXPECT_EQ(m.h->GetLevel(), 0);

        // The ids a creaser gives each level's mesh from scratch.
        auto fresh = [&]() {
            const auto kept = NormalIds(m);
            std::unique_ptr<UMFCreaser> creaser;
            if (c.smooth) {
                creaser = std::make_unique<UMFSmoothGroupCreaser>(m.norm.smoothSlot);
            } else {
                auto angle = std::make_unique<UMFAngleCreaser>();
                angle->threshold = std::cos(c.angle * 3.1415927f * 0.0055555557f);
                creaser = std::move(angle);
            }
            creaser->Bind(&m.coords, &m.norm, &m.t,
                          m.norm.mergeAngle * 3.1415927f / 180.0f);
            creaser->ComputeAll();
            auto ids = NormalIds(m);
            // Put the history's ids back, so the next level starts from them.
            std::size_t i = 0;
            // Has to visit faces and corners in the order NormalIds listed them, since kept is
            // read back by position alone.
            for (DuFace* f = m.t.Faces(); f; f = f->next) {
                for (int k = 0; k < 3; ++k) SetSlot(f, m.norm.normalSlot, kept[i++], k);
            }
            return ids;
        };
        std::vector<std::vector<std::uint32_t>> levels;
        for (std::int32_t level = 0; level <= 2; ++level) {
            m.h->SetLevel(level);
            // fresh() restores the slots before it returns, so it does not matter which argument
            // is evaluated first.
            EXPECT_EQ(KeysOf(m, NormalIds(m)), KeysOf(m, fresh())) << "level " << level;
            levels.push_back(NormalIds(m));
        }
        int blocks = 0;
        for (std::int32_t i = 0; i < m.h->RecordCount(); ++i) {
            // The first word of a record holds its flags.
            blocks += (m.h->Words()[m.h->Offsets()[i]] & umfrec::kCornerUpdates) != 0;
        }
        // Without this the angle cases could pass with no block ever written; the smoothing case
        // is not required to have one.
        if (!c.smooth) {
            EXPECT_GT(blocks, 0);
        }
        // Down and up again through the records' blocks.
        for (std::int32_t level : {1, 0, 2, 1}) {
            m.h->SetLevel(level);
            // Raw ids this time, not keys: the history has to bring back the very ids it had at
            // that level.
            EXPECT_EQ(NormalIds(m), levels[std::size_t(level)]) << "back to " << level;
        }
    }
}

TEST(UMFCreaserTest, CreaseUpdatesOfRandomCollapsesMatchEveryLevel) {
    for (const RuleCase& c :
         {RuleCase{"angle 40", false, 40.0f}, RuleCase{"smoothing groups", true, 0.0f}}) {
        SCOPED_TRACE(c.name);
        DuTriang t{-1, -1, 64};
        DuCreaseNorm norm;
        if (c.smooth) norm.EnableSmoothID();
        norm.Attach(&t);
        t.BuildPools();
        DynArray<FVector> coords;
        testing::BuildSphere(t, 2, coords);
        // Dents, so that faces meet at all kinds of angles.
        std::mt19937 random(17);
        std::uniform_real_distribution<float> scale(0.6f, 1.0f);
        for (FVector& p : coords) p *= scale(random);
        if (c.smooth) {
            // From 1 to 7, so no set is empty. Sets 3 and 6 join through bit 2, while 1 and 6 do
            // not.
            std::uniform_int_distribution<std::uint32_t> bits(1, 7);
            for (DuFace* f = t.Faces(); f; f = f->next)
                SetSlot(f, norm.smoothSlot, bits(random));
        } else {
            norm.creaseAngle = c.angle;
        }
        auto* h = new UMFHistory(&t, true, true);
        h->SetCreaseNorm(&norm);
        // Draws from the same engine as the dents, so a change to the draws above also changes
        // which collapses are made.
        testing::CollapseRandomly(t, *h, 30, random);
        h->ComputeCreaseUpdates(coords);
        int blocks = 0;
        for (std::int32_t i = 0; i < h->RecordCount(); ++i) {
            blocks += (h->Words()[h->Offsets()[i]] & umfrec::kCornerUpdates) != 0;
        }
        EXPECT_GT(blocks, 0);
        auto ids = [&t, &norm] {
            std::vector<std::uint32_t> out;
            for (DuFace* f = t.Faces(); f; f = f->next) {
                for (int k = 0; k < 3; ++k) out.push_back(GetSlot(f, norm.normalSlot, k));
            }
            return out;
        };
        auto keys = [&norm](const std::vector<std::uint32_t>& of) {
            const float half = norm.mergeAngle * 3.1415927f / 360.0f;
            // The same scale as the creaser's table, as in KeysOf.
            const float s = std::min(1.73205f / (2.0f * std::sin(half)), 512.0f);
            auto q = [s](float v) { return std::int32_t(std::trunc((v + 1) * s)); };
            std::vector<std::int32_t> out;
            for (std::uint32_t id : of) {
                const FVector& n = norm.normals[std::int32_t(id)];
                out.push_back((q(n.x) << 20) + (q(n.y) << 10) + q(n.z));
            }
            return out;
        };
        std::vector<std::vector<std::uint32_t>> seen;
        for (std::int32_t level = 0; level <= h->GetMaxLevel(); ++level) {
            h->SetLevel(level);
            const auto kept = ids();
            std::unique_ptr<UMFCreaser> creaser;
            if (c.smooth) {
                creaser = std::make_unique<UMFSmoothGroupCreaser>(norm.smoothSlot);
            } else {
                auto angle = std::make_unique<UMFAngleCreaser>();
                angle->threshold = std::cos(c.angle * 3.1415927f * 0.0055555557f);
                creaser = std::move(angle);
            }
            creaser->Bind(&coords, &norm, &t, norm.mergeAngle * 3.1415927f / 180.0f);
            creaser->ComputeAll();
            // The kept ids are looked up after the fresh creaser has run, so their normals must
            // still be at the same places in the array. ASSERT stops at the first wrong level, as
            // later levels build on it.
            ASSERT_EQ(keys(kept), keys(ids())) << "level " << level;
            seen.push_back(kept);
            std::size_t i = 0;
            for (DuFace* f = t.Faces(); f; f = f->next) {
                // Back to the history's ids, in the order ids() read them; the next SetLevel must
                // not start from the fresh creaser's numbers.
                for (int k = 0; k < 3; ++k) SetSlot(f, norm.normalSlot, kept[i++], k);
            }
        }
        // Down and up again through the blocks: the same ids at each level.
        std::uniform_int_distribution<std::int32_t> pick(0, h->GetMaxLevel());
        for (int step = 0; step < 12; ++step) {
            // The first step goes from the finest level all the way to 0 and so passes back
            // through every record; the rest jump at random, both ways.
            const std::int32_t to = step == 0 ? 0 : pick(random);
            h->SetLevel(to);
            EXPECT_EQ(ids(), seen[std::size_t(to)]) << "back to " << to;
        }
    }
}

}  // namespace
}  // namespace zeb
