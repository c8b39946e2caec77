/*
 * Exercises the texture coordinate quantiser and the three texture plug-ins. The quantiser is
 * checked against worked bit counts and clamped points; the plug-ins write a block or a few bits,
 * read them into a fresh object and compare within half a quantiser step. A fixture builds a
 * three-texture history mesh by replaying its records one at a time, so that its ids obey the
 * rules by which a record is decoded. Since the reader renumbers vertices, comparisons go through
 * the data order or through faces matched by their vertices.
 */
#include "zeb_core/histtxt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histblock_test.h"
#include "zeb_core/multitxt.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtcache.h"

namespace zeb {
namespace {

using testing::DataOrder;
using testing::HistMesh;
using testing::KeepingObject;
using testing::WrittenStream;

TEST(HistTxtTest, QuantiserBitsFollowThePixelSize) {
    // In the first row 256 pixels times 8 steps over a span of 1 make 2048, which takes 12 bits,
    // and the top code 4095 becomes the factor. In the third row the float 0.01 lies slightly
    // below its decimal value, so 200 times it truncates to 1: one bit, and a factor of 1 / 0.01 =
    // 100.
    struct Case {
        std::vector<FPoint> points;
        std::int32_t width, f;
        std::int32_t bits, factor;
    } cases[] = {
        {{{0, 0}, {1, 1}}, 256, 8, 12, 4095},  // 2048 steps
        {{}, 256, 8, 1, 1},                    // no point
        {{{0.5f, 0.5f}}, 200, 1, 1, 100},      // the span at least 0.01
        {{{0, 0}, {0.25f, 0}}, 64, 8, 8, 1020},
    };
    for (const Case& c : cases) {
        TxtQuantiser q;
        for (const FPoint& p : c.points) q.AddPoint(p);
        q.SetPrecision(c.width, c.width, c.f);
        EXPECT_EQ(q.xBits, c.bits) << c.width;
        EXPECT_EQ(q.xFactor, c.factor) << c.width;
    }
}

TEST(HistTxtTest, QuantiserClampsAndLeavesBadPointsOutOfTheBox) {
    TxtQuantiser q;
    testing::LogCapture log;
    q.AddPoint({0.25f, 0.5f});
    q.AddPoint({0.75f, 1.0f});
    // One point is too large and one is not a number; both must leave count at 2.
    q.AddPoint({20000, 0});
    q.AddPoint({std::nanf(""), 0});
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(log.Trimmed().front(), "WARNING: bad texture coord: 20000 0");
    q.SetPrecision(128, 128, 8);
    std::uint32_t qu, qv;
    // x lies below the box and y above it, so both ends of the clamp are tried in one call.
    q.Quantise({-5, 3}, qu, qv);
    EXPECT_EQ(qu, 0u);
    EXPECT_EQ(qv, (1u << q.yBits) - 1);
    // Header and points round trip within half a step.
    auto s = WrittenStream([&](BitStream& b) {
        q.WriteHeader(b);
        q.WritePoint(b, {0.4f, 0.6f});
    });
    TxtQuantiser r;
    r.ReadHeader(*s);
    const FPoint p = r.ReadPoint(*s);
    EXPECT_NEAR(p.x, 0.4f, 0.5f / q.xFactor + 1e-6f);
    EXPECT_NEAR(p.y, 0.6f, 0.5f / q.yFactor + 1e-6f);
    // Nothing left over shows that the reader took exactly as many bits as the writer put in.
    EXPECT_EQ(s->BitsLeft(), 0);
}

TEST(HistTxtTest, TextureIdIsTheWriteIdPlusOne) {
    DuTrans m;
    Ref<TxtInfo> texture(new TxtInfo("a"));
    texture->writeId = 0;
    m.SetTxtInfo(texture.Get());
    TxtIDPlugIn p;
    p.Attach(&m, nullptr);
    auto s = WrittenStream([&](BitStream& b) { p.WriteHeaderBody(b); });
    // A value of 1 takes five bits as a variable-length number.
    EXPECT_EQ(s->buffer.end, 5);
    EXPECT_EQ(s->ReadVarUInt(), 1u);

    TxtCache cache;
    TxtCacheView view(cache);
    // Fetched before the read, so the final comparison shows that a stored 1 leads back to the
    // record for id 0.
    TxtInfo* record = view.Get(0);
    DuTrans read;
    TxtIDPlugIn in;
    in.Attach(&read, &view);
    // Rewinds so that the plug-in reads the same bits that were just checked by hand.
    s->buffer.position = 0;
    in.ReadHeaderBody(*s);
    EXPECT_EQ(read.GetTxtInfo(), record);
}

// Both sides use one view, so the texture pointers themselves can be compared.
TEST(HistTxtTest, SingleTextureCoordinatesRoundTripWithinHalfAStep) {
    HistMesh m(7);
    for (const FVector& p : m.mesh.coords)
        m.mesh.txtCoords.Append(FPoint{p.x * 0.5f + 0.5f, p.z * 0.25f + 0.5f});
    TxtCache cache;
    TxtCacheView view(cache);
    TxtInfo* texture = view.Get(4);
    // Unequal sides give the two axes different scales, hence the separate tolerances du and dv
    // below.
    texture->SetSize(128, 32);
    texture->writeId = 4;
    m.mesh.SetTxtInfo(texture);
    TxtInfoPlugIn out;
    out.Setup(&m.mesh, 8);
    auto s = testing::WriteBlock(m.Triang(), {&out});

    KeepingObject object;
    TxtInfoPlugIn in;
    in.Attach(&object.mesh, &view);
    ASSERT_TRUE(testing::ReadBlock(*s, object, {&in}));
    EXPECT_EQ(object.mesh.GetTxtInfo(), texture);
    // The reader numbers vertices as they arrive; order[k] is the writer's index for the reader's
    // vertex k.
    const auto order = DataOrder(m);
    ASSERT_EQ(object.mesh.txtCoords.Count(), std::int32_t(order.size()));
    const float du = 0.5f / float(out.Quantiser().xFactor) + 1e-6f;
    const float dv = 0.5f / float(out.Quantiser().yFactor) + 1e-6f;
    for (std::size_t k = 0; k < order.size(); ++k) {
        EXPECT_NEAR(object.mesh.txtCoords[std::int32_t(k)].x,
                    m.mesh.txtCoords[order[k]].x, du);
        EXPECT_NEAR(object.mesh.txtCoords[std::int32_t(k)].y,
                    m.mesh.txtCoords[order[k]].y, dv);
    }
}

// A history mesh with three textures whose face ids and coordinates follow
// what a record can carry.
struct TexturedMesh : HistMesh {
    // Bound to data owned through the mesh in the base class, which is constructed before this
    // member.
    DuMultiTxt& data;
    TxtCache cache;

    explicit TexturedMesh(int inserts)
        : HistMesh(inserts, 5, true), data(*mesh.MultiTxt()) {
        for (int i = 0; i < 3; ++i) {
            TxtInfo* t = cache.Get(i);
            t->SetSize(64 << i, 32);
            t->writeId = i;
            data.AddTxtInfo(Ref<TxtInfo>(t));
        }
        DuTriang& t = Triang();
        const std::int32_t span = t.GetVSpan();
        data.primary = DynArray<FPoint>(span, FPoint{});
        data.secondary = DynArray<FPoint>(span, FPoint{});
        for (std::int32_t i = 0; i < span; ++i) {
            // The two lists follow different lines, so that a coordinate taken from the wrong one
            // stands out.
            data.primary[i] = FPoint{0.1f + 0.01f * float(i), 0.9f - 0.02f * float(i)};
            data.secondary[i] = FPoint{0.5f + 0.005f * float(i), 0.3f};
        }
        // Starting from level 0 and refining one record per turn lets the neighbours be looked up
        // in the state of the mesh that a reader sees at that record.
        history->SetLevel(0);
        std::int32_t n = 0;
        for (DuFace* f = t.Faces(); f; f = f->next) data.SetFaceTexId(f, n++ % 3);
        for (DuVert* v = t.Verts(); v; v = v->next) data.SetVertTexId(v, -1);
        // A few base vertices take a secondary texture that one of their
        // faces does not carry.
        for (DuFace* f = t.Faces(); f; f = f->next) {
            DuVert* v = f->vert[0];
            if (v->index % 2 == 0) data.SetVertTexId(v, (data.FaceTexId(f) + 1) % 3);
        }
        for (std::int32_t i = 0; i < history->GetMaxLevel(); ++i) {
            // r is F's corner at the new vertex; G and H lie across the two edges of F that meet
            // there.
            const Corner r = history->Records()[i];
            DuFace* f = t.Face(r);
            DuFace* g = t.Face(f->link[(r.K() + 2) % 3]);
            const Corner hc = f->link[(r.K() + 1) % 3];
            DuFace* h = t.Face(hc);
            const Corner across = h->link[(hc.K() + 2) % 3];
            const std::int32_t th = data.FaceTexId(h);
            // F has to share H's texture, since a record has no place for a different one.
            data.SetFaceTexId(f, th);
            // Odd records try the texture of the face beyond H, and the others repeat H's, which
            // covers the two choices a record can express for G.
            const std::int32_t tg = i % 2 && across ? data.FaceTexId(t.Face(across)) : th;
            data.SetFaceTexId(g, tg);
            // With two textures, G's coordinate is the primary one and the vertex takes the
            // texture shared by F and H as its own, just as ReadHist sets it.
            data.SetVertTexId(f->vert[r.K()], th == tg ? -1 : th);
            history->Refine(1);
        }
    }
};

// The coordinate face |f| uses at its corner |k|.
FPoint UsedCoord(const DuMultiTxt& d, DuFace* f, int k) {
    DuVert* v = f->vert[k];
    const bool own = d.FaceTexId(f) == d.VertTexId(v);
    return own ? d.secondary[v->index] : d.primary[v->index];
}

TEST(HistTxtTest, MultiTextureDataRoundTripsAsEveryFaceUsesIt) {
    TexturedMesh m(10);
    MultiTxtPlugIn out;
    out.Setup(&m.mesh, 8);
    EXPECT_EQ(out.IdBits(), 3);  // three textures: ids 0 .. 3 with "none"
    auto s = testing::WriteBlock(m.Triang(), {&out});

    KeepingObject object;
    TxtCache readCache;
    TxtCacheView view(readCache);
    MultiTxtPlugIn in;
    in.Attach(&object.mesh, &view);
    ASSERT_TRUE(testing::ReadBlock(*s, object, {&in}));
    EXPECT_EQ(s->Position(), s->buffer.end);
    const DuMultiTxt* read = object.mesh.MultiTxt();
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->textures.Count(), 3);
    EXPECT_EQ(read->textures[2].Get(), view.Get(2));

    const auto order = DataOrder(m);
    // Writer faces by their vertex indices, from the smallest, with the
    // corner where that starts.
    auto rotated = [](std::array<std::int32_t, 3> key) {
        // Turning, rather than sorting, keeps the winding: (7, 2, 5) becomes (2, 5, 7) with a turn
        // of 1.
        const int turn = int(std::min_element(key.begin(), key.end()) - key.begin());
        std::rotate(key.begin(), key.begin() + turn, key.end());
        return std::make_pair(key, turn);
    };
    std::map<std::array<std::int32_t, 3>, std::pair<DuFace*, int>> faces;
    for (DuFace* f = m.Triang().Faces(); f; f = f->next) {
        const auto [key, turn] =
            rotated({f->vert[0]->index, f->vert[1]->index, f->vert[2]->index});
        faces[key] = {f, turn};
    }
    std::int32_t compared = 0;
    for (DuFace* f = object.mesh.Triang()->Faces(); f; f = f->next) {
        std::array<std::int32_t, 3> mapped;
        for (int k = 0; k < 3; ++k)
            mapped[std::size_t(k)] = order[std::size_t(f->vert[k]->index)];
        const auto [key, turn] = rotated(mapped);
        ASSERT_TRUE(faces.count(key));
        const auto [w, wturn] = faces[key];
        EXPECT_EQ(read->FaceTexId(f), m.data.FaceTexId(w));
        for (int k = 0; k < 3; ++k) {
            // Corner k lies k - turn places after the smallest index, and the same offset from
            // wturn finds the writer's corner. With turn 2, wturn 0 and k 2 that is corner 0. The
            // + 3 keeps the remainder from going negative.
            const int wk = (k + 3 - turn + wturn) % 3;
            const FPoint a = UsedCoord(*read, f, k);
            const FPoint b = UsedCoord(m.data, w, wk);
            // The coarsest texture is 64 x 32 at 8 steps a pixel, about 512 and 256 steps per
            // unit. Half a step is then roughly 0.00098 in x and 0.00195 in y, just inside these
            // limits.
            EXPECT_NEAR(a.x, b.x, 1e-3f);
            EXPECT_NEAR(a.y, b.y, 2e-3f);
        }
        ++compared;
    }
    // Guards against a read mesh that lacks faces, which the loop alone would not notice.
    EXPECT_EQ(compared, m.Triang().FaceCount());
}

TEST(HistTxtTest, RecordCarriesOneCoordinatePerDistinctTexture) {
    // G with H's texture 1, G with texture 0, and no texture at all.
    const std::int32_t secondTexture[] = {1, 0, -1};
    std::int64_t bits[3];
    for (int i = 0; i < 3; ++i) {
        TexturedMesh m(1);
        DuTriang& t = m.Triang();
        const Corner r = m.history->Records()[0];
        DuFace* f = t.Face(r);
        const Corner gc = f->link[(r.K() + 2) % 3];
        const Corner hc = f->link[(r.K() + 1) % 3];
        const std::int32_t th = secondTexture[i] == -1 ? -1 : 1;
        m.data.SetFaceTexId(t.Face(hc), th);
        m.data.SetFaceTexId(f, th);
        m.data.SetFaceTexId(t.Face(gc), secondTexture[i]);
        MultiTxtPlugIn out;
        out.Setup(&m.mesh, 8);
        HistRecord record;
        record.v = f->vert[r.K()];
        // hc and gc sit across the shared edges; turning them by one and by two places reaches the
        // corners at the new vertex, so that h, g and f all stand at record.v.
        record.h = Corner::Of(hc.FaceNumber(), (hc.K() + 1) % 3);
        record.g = Corner::Of(gc.FaceNumber(), (gc.K() + 2) % 3);
        record.f = r;
        auto s = WrittenStream([&](BitStream& b) { out.WriteHist(b, record); });
        // Taking the flag bit first leaves nothing but points, so BitsLeft measures their size.
        EXPECT_EQ(s->ReadBit(), secondTexture[i] == th ? 1u : 0u) << i;
        bits[i] = s->BitsLeft();
    }
    EXPECT_GT(bits[0], 0);
    // The second case holds the same texture 1 point as the first and one more besides.
    EXPECT_GT(bits[1], bits[0]);  // a second point, for texture 0
    EXPECT_EQ(bits[2], 0);
}

TEST(HistTxtTest, ReaderRefusesTextureIdsBeyondItsList) {
    TexturedMesh m(0);
    MultiTxtPlugIn out;
    out.Setup(&m.mesh, 8);
    auto s = testing::WriteBlock(m.Triang(), {&out});
    KeepingObject object;
    TxtCache empty;
    TxtCacheView view(empty);
    MultiTxtPlugIn in;
    in.Attach(&object.mesh, &view);
    testing::LogCapture log;
    // An empty cache still makes records for the ids it is asked for.
    EXPECT_NO_THROW(testing::ReadBlock(*s, object, {&in}));

    // Ids are sent plus one in 3 bits, so this 4 stands for texture 3, the first id past a list of
    // three.
    auto f = WrittenStream([&](BitStream& b) { b.WriteBits(3 + 1, 3); });
    EXPECT_THROW(in.ReadFace(*f, object.mesh.Triang()->Faces()), ErrorX);
}

}  // namespace
}  // namespace zeb
