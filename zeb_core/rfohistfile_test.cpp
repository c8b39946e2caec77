/*
 * Drives RFOHistFile end to end: meshes are written into an in-memory bit stream, the same stream
 * is reset for reading, and what comes back is compared with what went in. Except for the old
 * layout, whose untagged blocks are read by hand, the tests go through WriteObjects and inspect a
 * ReadBackFile: Tree() spells out the plug nesting and At() takes a path of child indexes from the
 * top plug. Vertices of a "hist" block come back renumbered, so the comparison helpers translate
 * read indexes through DataOrder before matching faces, positions and colours.
 */
#include "zeb_core/rfohistfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "zeb_core/boundplug.h"
#include "zeb_core/duhistory.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histblock_test.h"
#include "zeb_core/histplug.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/snap.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/txtinfo.h"
#include "zeb_core/txtplugs.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/zdvtree_test.h"

namespace zeb {
namespace {

// Fills 8 rows of 24 bytes with r * 9 + i: row 2 starts at 18 and the last byte of row 7 is 63 +
// 23 = 86, so no value wraps and the rows differ.
Ref<TxtInfo> PatternTexture(const char* name) {
    Ref<TxtInfo> texture(new TxtInfo(name));
    texture->MakePicture(8, 8, 3);
    Snap& p = *texture->Picture();
    for (std::int32_t r = 0; r < p.Height(); ++r)
        for (std::int32_t i = 0; i < p.Width() * 3; ++i)
            p.Row(r)[i] = std::uint8_t(r * 9 + i);
    return texture;
}

// The options the ZDV export uses: texture plugs after the object plugs,
// no stretch interleaving, one thread.
WriteOptions ExportOptions() {
    WriteOptions options;
    // The ~ operator works on an int, so its result is cast back to eight bits before it masks
    // flags2.
    options.flags2 &= std::uint8_t(~WriteOptions::kStretchInterleave);
    options.flags2 |= WriteOptions::kTexturesAfterObjects;
    options.threads = 1;
    return options;
}

// The stream is declared first, so it is destroyed after the reader that was built from it.
struct WrittenHistFile {
    MemBitStream stream;
    std::unique_ptr<testing::ReadBackFile> back;
};

// |options| goes in and out: Write stores the objects' box in it, which some tests look at
// afterwards. The stream is turned to reading only once Write has returned.
void WriteObjects(const std::vector<DuTrans*>& objects, WriteOptions* options,
                  WrittenHistFile& out) {
    out.stream.Reset(BitStream::kWriting);
    RFOHistFile file(out.stream);
    file.Write(objects, options);
    out.stream.Reset(BitStream::kReading);
    out.back = std::make_unique<testing::ReadBackFile>(out.stream);
}

TEST(RFOHistFileTest, EmptyListWritesBoundsOfNothingAndAnEmptyGroup) {
    WrittenHistFile w;
    WriteOptions options;
    WriteObjects({}, &options, w);
    EXPECT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{}}}");
    // Seeded with 9, so the zeros expected below have to come from GetSphere.
    float centre[3] = {9, 9, 9};
    float radius = 9;
    // Path {0, 0} is the first child of the top plug's first child: "zdv", then "gp", then "bsph".
    // The "bbox" beside it is {0, 1}.
    auto* sphere = dynamic_cast<RFIBSpherePlug*>(w.back->At({0, 0}));
    ASSERT_NE(sphere, nullptr);
    ASSERT_TRUE(sphere->GetSphere(centre, &radius));
    EXPECT_EQ(centre[0], 0.0f);
    EXPECT_EQ(radius, 0.0f);
    auto* box = dynamic_cast<RFIBBoxPlug*>(w.back->At({0, 1}));
    ASSERT_NE(box, nullptr);
    float b[6];
    ASSERT_TRUE(box->GetBox(b));
    EXPECT_GT(b[0], b[3]);  // the empty box
    EXPECT_TRUE(options.flags3 & WriteOptions::kBoxValid);
}

TEST(RFOHistFileTest, SharedTexturesGetOnePlugEachAndIdsInOrder) {
    auto a = testing::MakeTetra();
    auto b = testing::MakeCube();
    auto c = testing::MakeTetra();
    Ref<TxtInfo> shared = PatternTexture("shared");
    Ref<TxtInfo> own = PatternTexture("own");
    a->SetTxtInfo(shared.Get());
    b->SetTxtInfo(shared.Get());
    c->SetTxtInfo(own.Get());
    shared->writeId = 7;  // a stale id of an earlier file

    struct Case {
        bool exportOptions;
        const char* tree;
    };
    // By default a texture follows the first object that uses it: shared comes after a, b adds
    // nothing, own comes after c. The export options move both behind the three objects without
    // changing their ids.
    for (const Case& k : {Case{false, "zdv{gp{bsph,bbox,gp{umf,txm,umf,umf,txm}}}"},
                          Case{true, "zdv{gp{bsph,bbox,gp{umf,umf,umf,txm,txm}}}"}}) {
        SCOPED_TRACE(k.tree);
        WrittenHistFile w;
        // The textures are reused, so the second case starts with the ids 0 and 1 left by the
        // first file; a writer has to number afresh and not take them as already written.
        WriteOptions options = k.exportOptions ? ExportOptions() : WriteOptions();
        WriteObjects({a.get(), b.get(), c.get()}, &options, w);
        EXPECT_EQ(w.back->Tree(), k.tree);
        EXPECT_EQ(shared->writeId, 0);
        EXPECT_EQ(own->writeId, 1);
    }
}

TEST(RFOHistFileTest, ExportOptionsGiveTheVersionFlagAndTheObjectsBox) {
    auto a = testing::MakeCube();
    WrittenHistFile w;
    WriteOptions options = ExportOptions();
    WriteObjects({a.get()}, &options, w);
    auto* zdv = dynamic_cast<RFIVersPlug*>(w.back->top.Get());
    ASSERT_NE(zdv, nullptr);
    EXPECT_EQ(zdv->Version(), 0);
    EXPECT_EQ(zdv->Flags(), 1);
    EXPECT_TRUE(options.flags3 & WriteOptions::kBoxValid);
    EXPECT_EQ(options.boxMin.x, 0.0f);
    EXPECT_EQ(options.boxMax.z, 1.0f);
    float b[6];
    auto* box = dynamic_cast<RFIBBoxPlug*>(w.back->At({0, 1}));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->GetBox(b));
    // The six values are the minimum x, y, z and then the maximum, so b[0] pairs with boxMin.x and
    // b[5] with boxMax.z.
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[5], 1.0f);

    // The mesh comes back from its "umf" plug.
    auto* umf = dynamic_cast<RFIUMFPlugImpl*>(w.back->At({0, 2, 0}));
    ASSERT_NE(umf, nullptr);
    auto read = umf->TakeDuTrans(true);
    ASSERT_TRUE(read);
    testing::ExpectSameConnectivity(*a->Triang(), *read->Triang());
}

TEST(RFOHistFileTest, PlainLayoutGroupFollowsThreadsAndPlugCount) {
    auto a = testing::MakeTetra();
    auto b = testing::MakeCube();
    Ref<TxtInfo> texture = PatternTexture("t");
    a->SetTxtInfo(texture.Get());
    struct Case {
        std::int32_t threads;
        std::vector<DuTrans*> objects;
        const char* tree;
    };
    // Two objects and one texture make three plugs, which become a "pargrp" with 50 threads and a
    // "grp" with one. A lone plug stays in a "grp" even with 50 threads. Where between these the
    // choice switches is not pinned down here.
    const std::vector<Case> cases = {
        {50, {a.get(), b.get()}, "zeb{pargrp{umf,txt,umf}}"},
        {1, {a.get(), b.get()}, "zeb{grp{umf,txt,umf}}"},
        {50, {b.get()}, "zeb{grp{umf}}"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tree);
        WriteOptions options;
        // Without kNewLayout there are no bounds plugs, the top plug is "zeb", and the texture
        // goes out as "txt" where the new layout has "txm".
        options.flags3 &= std::uint8_t(~WriteOptions::kNewLayout);
        options.threads = k.threads;
        WrittenHistFile w;
        WriteObjects(k.objects, &options, w);
        EXPECT_EQ(w.back->Tree(), k.tree);
    }
}

TEST(RFOHistFileTest, ObjectsWithoutTriangulationOrCoordinatesAreLeftOut) {
    testing::LogCapture log;
    auto good = testing::MakeCube();
    DuTrans bare;
    auto noCoords = testing::MakeTetra();
    // The triangulation stays, so this object can only trip the coordinate check; bare, which
    // never had a triangulation, accounts for the other message.
    noCoords->coords.SetCount(0);
    WrittenHistFile w;
    WriteOptions options = ExportOptions();
    WriteObjects({&bare, good.get(), noCoords.get()}, &options, w);
    EXPECT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{umf}}}");
    // The messages speak of the file, but only the object is dropped: the tree above still holds
    // the cube.
    const auto lines = log.Trimmed();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "No triangulation. File will not be saved!"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "No coordinate list. File will not be saved!"),
              lines.end());
}

// The reader's vertex i is the writer's vertex order[i]: the mesh the
// reader built, drawn with the writer's exact coordinates.
std::vector<testing::FaceKey> ReadFacesAtWrittenPositions(
    DuTrans& read, const DuTrans& written, const std::vector<std::int32_t>& order) {
    // With order {4, 0, 2}, the read face 0, 1, 2 is drawn at the written vertices 4, 0 and 2.
    // Borrowing the written positions lets faces be compared exactly even when the coder has
    // rounded the read ones.
    DynArray<FVector> mapped;
    for (std::int32_t index : order) mapped.Append(written.coords[index]);
    return testing::FaceKeys(*read.Triang(), mapped);
}

// The value a face or vertex record carries in |slot|.
std::uint32_t SlotValue(const void* extra) {
    // Four raw bytes are copied out, so the record need not be aligned for a 32-bit value.
    std::uint32_t v;
    std::memcpy(&v, extra, 4);
    return v;
}

// Checks that |read|, taken from a "hist" block, is |m| at its highest
// level: the same faces over the same vertices, positions within
// |tolerance|, and the values of the face records (and, with
// |vertexValues|, of the vertex list and records).
void ExpectSameHistMesh(testing::HistMesh& m, DuTrans& read, float tolerance,
                        bool vertexValues) {
    // A failed ASSERT here leaves only this helper; the calling test goes on with its next
    // statement.
    ASSERT_NE(read.Triang(), nullptr);
    auto* history = static_cast<DuHistory*>(read.Triang()->History());
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->GetMaxLevel(), m.history->GetMaxLevel());
    // The faces present depend on the history level, so both meshes are raised to the top before
    // anything is compared. The written mesh is left there.
    history->SetLevel(history->GetMaxLevel());
    m.history->SetLevel(m.history->GetMaxLevel());
    const std::vector<std::int32_t> order = testing::DataOrder(m);
    // The equal counts matter further down, where order is indexed by the vertex numbers of the
    // read mesh.
    ASSERT_EQ(read.coords.Count(), std::int32_t(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const FVector& a = m.mesh.coords[order[i]];
        const FVector& b = read.coords[std::int32_t(i)];
        EXPECT_NEAR(a.x, b.x, tolerance) << "vertex " << i;
        EXPECT_NEAR(a.y, b.y, tolerance) << "vertex " << i;
        EXPECT_NEAR(a.z, b.z, tolerance) << "vertex " << i;
    }
    EXPECT_EQ(ReadFacesAtWrittenPositions(read, m.mesh, order),
              testing::FaceKeys(m.Triang(), m.mesh.coords));

    // Face values keyed by the face's written vertices.
    auto faceValues = [](DuTriang& t, std::int32_t slot, auto number) {
        // A multimap keeps two faces over the same three vertices apart, where a map would drop
        // one. Entries with equal keys compare in insertion order, so such faces have to come in
        // the same list order on both sides.
        std::multimap<std::array<std::int32_t, 3>, std::uint32_t> out;
        for (DuFace* f = t.Faces(); f; f = f->next) {
            std::array<std::int32_t, 3> key{number(f->vert[0]), number(f->vert[1]),
                                            number(f->vert[2])};
            // Turning the smallest index to the front makes the key independent of the starting
            // corner but keeps the winding: 5, 2, 7 becomes 2, 7, 5, while the mirrored 7, 2, 5
            // becomes 2, 5, 7.
            std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
            out.emplace(key, SlotValue(f->Extra(slot)));
        }
        return out;
    };
    // Read indexes pass through order and written ones stay as they are, so both maps are keyed in
    // the writer's numbering. Each mesh supplies its own colour slot, as the two need not be
    // equal.
    EXPECT_EQ(faceValues(*read.Triang(), read.faceColourSlot,
                         [&](DuVert* v) { return order[std::size_t(v->index)]; }),
              faceValues(m.Triang(), m.mesh.faceColourSlot,
                         [](DuVert* v) { return v->index; }));
    if (!vertexValues) return;
    ASSERT_EQ(read.vertColours.Count(), read.coords.Count());
    for (DuVert* v = read.Triang()->Verts(); v; v = v->next) {
        // The mask below drops the top byte of the written value: 0x80123456 is expected back as
        // 0x123456.
        const std::int32_t w = order[std::size_t(v->index)];
        // The list goes out as 24-bit colours.
        EXPECT_EQ(read.vertColours[v->index], m.mesh.vertColours[w] & 0xffffffu)
            << "vertex " << w;
    }
}

// An object whose fans are not closed goes out as a "hist" block beside a
// closed one's "umf" plug, and both come back through the library's readers
// with the coordinate coder the options choose.
TEST(RFOHistFileTest, OpenFansGoOutAsHistBlocksThatReadBack) {
    struct Case {
        const char* label;
        bool compr2;
        float tolerance;  // half a quantisation step of the 2-unit box
        bool vertexValues;
    };
    // With 1023 steps across 2 units, half a step is 0.5 * 2 / 1023, about 0.00098; the extra 1e-6
    // allows for float rounding. Raw coordinates have to match exactly.
    for (const Case& k : {Case{"raw coordinates", false, 0.0f, true},
                          Case{"compr2.0", true, 0.5f * 2 / 1023 + 1e-6f, false}}) {
        SCOPED_TRACE(k.label);
        // Built anew for each case, because texture coordinates are appended to it and the
        // comparison moves its history level. The check below ensures that the mesh really takes
        // the "hist" route.
        testing::HistMesh m(7);
        ASSERT_FALSE(m.Triang().IsConnected());
        Ref<TxtInfo> texture = PatternTexture("hist");
        m.mesh.SetTxtInfo(texture.Get());
        // One texture coordinate is added per vertex, in vertex order, so the same index serves
        // both lists. An x of -1 to 1 maps to 0 to 1, and a z of -1 to 1 maps to 0.25 to 0.75.
        for (const FVector& p : m.mesh.coords)
            m.mesh.txtCoords.Append(FPoint{p.x * 0.5f + 0.5f, p.z * 0.25f + 0.5f});
        auto cube = testing::MakeCube();
        WriteOptions options = ExportOptions();
        if (!k.compr2) options.flags2 &= std::uint8_t(~WriteOptions::kCompr2Coder);
        testing::LogCapture log;
        WrittenHistFile w;
        WriteObjects({&m.mesh, cube.get()}, &options, w);
        ASSERT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{hist,umf,txm}}}");
        EXPECT_EQ(texture->writeId, 0);
        // The error list is not empty after a successful read: the "hist" block leaves this
        // notice, and the test insists on it.
        const auto& errors = w.back->file.Errors();
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const ErrorX& e) {
            return std::string(e.Message()) ==
                   "Non-standard ZDV file -- uses .hist block";
        }));

        auto* hist = dynamic_cast<RFIHistPlug*>(w.back->At({0, 2, 0}));
        ASSERT_NE(hist, nullptr);
        std::unique_ptr<DuTrans> read = hist->TakeDuTrans(true);
        ASSERT_NE(read, nullptr);
        ExpectSameHistMesh(m, *read, k.tolerance, k.vertexValues);
        // The texture is the record the "txm" plug after it filled.
        auto* txm = dynamic_cast<RFITxmPlug*>(w.back->At({0, 2, 2}));
        ASSERT_NE(txm, nullptr);
        ASSERT_NE(read->GetTxtInfo(), nullptr);
        // Both sides must hold the same record, not equal copies. This is checked before Update,
        // the picture only after it.
        EXPECT_EQ(read->GetTxtInfo(), txm->GetTxtInfo());
        txm->Update();
        ASSERT_NE(read->GetTxtInfo()->Picture(), nullptr);
        EXPECT_EQ(read->GetTxtInfo()->Picture()->Width(), 8);
        // The order is taken with the mesh still at the top level, where ExpectSameHistMesh left
        // it.
        const std::vector<std::int32_t> order = testing::DataOrder(m);
        ASSERT_EQ(read->txtCoords.Count(), std::int32_t(order.size()));
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Within half a texel of the 8 x 8 texture.
            EXPECT_NEAR(read->txtCoords[std::int32_t(i)].x, m.mesh.txtCoords[order[i]].x,
                        0.5f / 8);
            EXPECT_NEAR(read->txtCoords[std::int32_t(i)].y, m.mesh.txtCoords[order[i]].y,
                        0.5f / 8);
        }

        auto* umf = dynamic_cast<RFIUMFPlugImpl*>(w.back->At({0, 2, 1}));
        ASSERT_NE(umf, nullptr);
        auto readCube = umf->TakeDuTrans(true);
        ASSERT_TRUE(readCube);
        testing::ExpectSameConnectivity(*cube->Triang(), *readCube->Triang());
    }
}

// A textured object without texture coordinates still goes out, naming its
// texture by id.
TEST(RFOHistFileTest, HistObjectWithoutTextureCoordinatesKeepsItsTexture) {
    // No texture coordinates are appended, unlike in the test above, so the texture id has to
    // travel without them.
    testing::HistMesh m(4);
    Ref<TxtInfo> texture = PatternTexture("bare");
    m.mesh.SetTxtInfo(texture.Get());
    WriteOptions options = ExportOptions();
    testing::LogCapture log;
    WrittenHistFile w;
    WriteObjects({&m.mesh}, &options, w);
    ASSERT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{hist,txm}}}");
    auto* hist = dynamic_cast<RFIHistPlug*>(w.back->At({0, 2, 0}));
    auto* txm = dynamic_cast<RFITxmPlug*>(w.back->At({0, 2, 1}));
    ASSERT_NE(hist, nullptr);
    ASSERT_NE(txm, nullptr);
    std::unique_ptr<DuTrans> read = hist->TakeDuTrans(true);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Triang()->FaceCount(), m.Triang().FaceCount());
    EXPECT_TRUE(read->txtCoords.IsEmpty());
    ASSERT_NE(read->GetTxtInfo(), nullptr);
    EXPECT_EQ(read->GetTxtInfo(), txm->GetTxtInfo());
}

TEST(RFOHistFileTest, OldLayoutIsTheObjectCountThenBareHistBlocks) {
    MemBitStream empty;
    empty.Reset(BitStream::kWriting);
    WriteOptions options;
    options.flags1 |= WriteOptions::kOldLayout;
    RFOHistFile(empty).Write({}, &options);
    empty.Reset(BitStream::kReading);
    EXPECT_EQ(empty.BitsLeft(), 32);
    EXPECT_EQ(empty.ReadBits(32), 0u);

    // Every object is a HistIO block, closed fans or not, one after the
    // other without tags; the object without coordinates is not counted.
    testing::HistMesh a(5, 3);
    testing::HistMesh b(9, 4);
    auto noCoords = testing::MakeTetra();
    noCoords->coords.SetCount(0);
    auto closed = testing::MakeCube();
    // Closed fans would make the cube a "umf" plug in the new layout, so its block shows that the
    // old layout disregards them.
    ASSERT_TRUE(closed->Triang()->IsConnected());
    // Raw coordinates are what allow the zero tolerances and the exact face comparison below.
    options.flags2 &= std::uint8_t(~WriteOptions::kCompr2Coder);
    testing::LogCapture log;
    MemBitStream three;
    three.Reset(BitStream::kWriting);
    // The object left out sits in the middle, which shifts the results: read[1] is the cube and
    // read[2] is b.
    std::vector<DuTrans*> objects = {&a.mesh, noCoords.get(), closed.get(), &b.mesh};
    RFOHistFile(three).Write(objects, &options);
    three.Reset(BitStream::kReading);
    ASSERT_EQ(three.ReadBits(32), 3u);

    // The registration below receives the cache's address, so the cache is declared before the
    // registry and outlives it.
    TxtCache cache;
    RFIPlugRegistry registry;
    RegisterReaderFactories(registry, nullptr, &cache);
    std::vector<std::unique_ptr<DuTrans>> read;
    for (int i = 0; i < 3; ++i) {
        // With no tag to choose a plug by, the test creates the "hist" plug itself. Each Read has
        // to stop exactly at the end of its block, since the next one starts there.
        Ref<RFIPlug> plug(registry.CreatePlug("hist"));
        auto* hist = dynamic_cast<RFIHistPlug*>(plug.Get());
        ASSERT_NE(hist, nullptr);
        RFIFile file;
        hist->Read(three, file);
        read.push_back(hist->TakeDuTrans(true));
        ASSERT_NE(read.back(), nullptr) << "block " << i;
    }
    // Nothing left over shows that the three blocks were consumed to the last bit.
    EXPECT_EQ(three.BitsLeft(), 0);
    {
        SCOPED_TRACE("first");
        ExpectSameHistMesh(a, *read[0], 0.0f, true);
    }
    EXPECT_EQ(testing::FaceKeys(*read[1]->Triang(), read[1]->coords),
              testing::FaceKeys(*closed->Triang(), closed->coords));
    {
        SCOPED_TRACE("last");
        ExpectSameHistMesh(b, *read[2], 0.0f, true);
    }
}

TEST(RFOHistFileTest, AllUMFWritesOpenFansAsUMF) {
    auto open = testing::MakeTetra();
    // The tetra gives up its connectivity, so kAllUMF has to settle the choice of "umf" whatever
    // the state of the fans.
    open->Triang()->SetNoConnectivity(true);
    WriteOptions options = ExportOptions();
    options.flags3 |= WriteOptions::kAllUMF;
    WrittenHistFile w;
    WriteObjects({open.get()}, &options, w);
    EXPECT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{umf}}}");
}

}  // namespace
}  // namespace zeb
