#include "zeb_core/rfohistfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "zeb_core/boundplug.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/snap.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtinfo.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/zdvtree_test.h"

namespace zeb {
namespace {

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
    options.flags2 &= std::uint8_t(~WriteOptions::kStretchInterleave);
    options.flags2 |= WriteOptions::kTexturesAfterObjects;
    options.threads = 1;
    return options;
}

struct WrittenHistFile {
    MemBitStream stream;
    std::unique_ptr<testing::ReadBackFile> back;
};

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
    float centre[3] = {9, 9, 9};
    float radius = 9;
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
    for (const Case& k : {Case{false, "zdv{gp{bsph,bbox,gp{umf,txm,umf,umf,txm}}}"},
                          Case{true, "zdv{gp{bsph,bbox,gp{umf,umf,umf,txm,txm}}}"}}) {
        SCOPED_TRACE(k.tree);
        WrittenHistFile w;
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
    const std::vector<Case> cases = {
        {50, {a.get(), b.get()}, "zeb{pargrp{umf,txt,umf}}"},
        {1, {a.get(), b.get()}, "zeb{grp{umf,txt,umf}}"},
        {50, {b.get()}, "zeb{grp{umf}}"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tree);
        WriteOptions options;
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
    noCoords->coords.SetCount(0);
    WrittenHistFile w;
    WriteOptions options = ExportOptions();
    WriteObjects({&bare, good.get(), noCoords.get()}, &options, w);
    EXPECT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{umf}}}");
    const auto lines = log.Trimmed();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "No triangulation. File will not be saved!"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "No coordinate list. File will not be saved!"),
              lines.end());
}

TEST(RFOHistFileTest, OldLayoutStartsWithTheObjectCount) {
    MemBitStream empty;
    empty.Reset(BitStream::kWriting);
    WriteOptions options;
    options.flags1 |= WriteOptions::kOldLayout;
    RFOHistFile(empty).Write({}, &options);
    empty.Reset(BitStream::kReading);
    EXPECT_EQ(empty.BitsLeft(), 32);
    EXPECT_EQ(empty.ReadBits(32), 0u);

    // Its objects are blocks of the "hist" writer, which is not there: the
    // count is written and the write fails with a message.
    auto a = testing::MakeTetra();
    auto b = testing::MakeCube();
    MemBitStream two;
    two.Reset(BitStream::kWriting);
    std::vector<DuTrans*> objects = {a.get(), b.get()};
    testing::LogCapture log;
    EXPECT_THROW(RFOHistFile(two).Write(objects, &options), ErrorX);
    two.Reset(BitStream::kReading);
    EXPECT_EQ(two.ReadBits(32), 2u);
}

TEST(RFOHistFileTest, OpenFansNeedTheHistWriterAndFailCleanly) {
    auto open = testing::MakeTetra();
    open->Triang()->SetNoConnectivity(true);
    testing::LogCapture log;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    RFOHistFile file(stream);
    try {
        file.Write(std::vector<DuTrans*>{open.get()}, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& e) {
        EXPECT_NE(std::string(e.Message()).find("\"hist\""), std::string::npos);
    }

    // With "umf" asked for throughout, the same object is written.
    WriteOptions options = ExportOptions();
    options.flags3 |= WriteOptions::kAllUMF;
    WrittenHistFile w;
    WriteObjects({open.get()}, &options, w);
    EXPECT_EQ(w.back->Tree(), "zdv{gp{bsph,bbox,gp{umf}}}");
}

}  // namespace
}  // namespace zeb
