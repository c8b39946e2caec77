// Per-face texture ids: each handler reads and writes only the set it names,
// faces without a texture show a shared face's only while sharing is on, and
// storing releases the old id through the handler before issuing a new one.
#include "drawing/visitor/facetextures.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A texture store that issues ids 100, 101, ... and logs every call.
class TStoreHandler : public TDrawHandler {
  public:
    explicit TStoreHandler(std::uint32_t set) : set_(set) {}

    TTextureId AddTexture(TPixels* /*image*/) override {
        log.push_back("add " + std::to_string(next_));
        return next_++;
    }
    void RemoveTexture(TTextureId id) override {
        log.push_back("remove " + std::to_string(id));
    }
    std::uint32_t TextureSetIndex() const override { return set_; }

    std::vector<std::string> log;

  private:
    std::uint32_t set_;
    TTextureId next_ = 100;
};

// Stands for an image; neither the tables nor this store look inside.
int imageStandIn = 0;
TPixels* const kImage = reinterpret_cast<TPixels*>(&imageStandIn);

TEST(FaceTextures, StartWithoutTexturesInBothSets) {
    const TFaceTextures textures(3);
    EXPECT_EQ(textures.GetFaceCount(), 3u);
    for (std::uint32_t face = 0; face < 3; ++face) {
        EXPECT_EQ(textures.Get(kDisplayTextureSet, face), 0u);
        EXPECT_EQ(textures.Get(kExportTextureSet, face), 0u);
    }
    EXPECT_EQ(textures.Get(kDisplayTextureSet, 3), 0u);
}

TEST(FaceTextures, StoreWritesOnlyTheHandlersSet) {
    TFaceTextures textures(2);
    TStoreHandler display(kDisplayTextureSet);
    TStoreHandler writer(kExportTextureSet);
    textures.Store(display, 1, kImage);
    textures.Store(writer, 1, kImage);
    textures.Store(writer, 0, kImage);

    EXPECT_EQ(textures.Get(kDisplayTextureSet, 1), 100u);
    EXPECT_EQ(textures.Get(kDisplayTextureSet, 0), 0u);
    EXPECT_EQ(textures.Get(kExportTextureSet, 1), 100u);
    EXPECT_EQ(textures.Get(kExportTextureSet, 0), 101u);
    EXPECT_EQ(display.log, (std::vector<std::string>{"add 100"}));
    EXPECT_EQ(writer.log, (std::vector<std::string>{"add 100", "add 101"}));
}

TEST(FaceTextures, StoringReplacesAndClearingLeavesZero) {
    TFaceTextures textures(1);
    TStoreHandler display(kDisplayTextureSet);
    textures.Store(display, 0, kImage);
    textures.Store(display, 0, kImage);
    textures.Store(display, 0, nullptr);
    textures.Store(display, 0, nullptr);

    EXPECT_EQ(textures.Get(kDisplayTextureSet, 0), 0u);
    EXPECT_EQ(display.log, (std::vector<std::string>{"add 100", "remove 100", "add 101",
                                                     "remove 101"}));
}

struct TLookUpCase {
    const char* name;
    std::uint32_t set;
    std::int32_t sharedFace;
    bool share;
    TTextureId expected;
};

void PrintTo(const TLookUpCase& c, std::ostream* out) {
    *out << c.name;
}

class FaceTextureLookUp : public ::testing::TestWithParam<TLookUpCase> {};

// Face 0 has display id 5 and export id 6; face 1 has export id 8 only; face
// 2 has none.
TEST_P(FaceTextureLookUp, ReportsOwnOrSharedId) {
    const TLookUpCase& c = GetParam();
    TFaceTextures textures(3);
    textures.Set(kDisplayTextureSet, 0, 5);
    textures.Set(kExportTextureSet, 0, 6);
    textures.Set(kExportTextureSet, 1, 8);
    const TStoreHandler handler(c.set);
    EXPECT_EQ(textures.LookUp(handler, 1, c.sharedFace, c.share), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FaceTextures, FaceTextureLookUp,
    ::testing::Values(
        TLookUpCase{"OwnIdWinsOverShared", kExportTextureSet, 0, true, 8},
        TLookUpCase{"SharedWhenOn", kDisplayTextureSet, 0, true, 5},
        TLookUpCase{"NotSharedWhenOff", kDisplayTextureSet, 0, false, 0},
        TLookUpCase{"NoSharedFace", kDisplayTextureSet, -1, true, 0},
        TLookUpCase{"SharedFaceWithoutTexture", kDisplayTextureSet, 2, true, 0},
        TLookUpCase{"SharedFaceOutOfRange", kDisplayTextureSet, 9, true, 0}),
    [](const ::testing::TestParamInfo<TLookUpCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

}  // namespace
