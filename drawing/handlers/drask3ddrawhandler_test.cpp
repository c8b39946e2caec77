// TDrask3DDrawHandler: power-of-two texture sizes, id reuse, copies, and the
// thinning of faces.
#include "drawing/handlers/drask3ddrawhandler.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "model/polygon3d.h"

namespace {

struct sSizeCase {
    const char* name;
    int w, h, expectW, expectH;
};

class DisplayTextureSizeTest : public ::testing::TestWithParam<sSizeCase> {};

TEST_P(DisplayTextureSizeTest, SidesBecomePowersOfTwoUpTo1024) {
    const sSizeCase& c = GetParam();
    TDrask3DDrawHandler store;
    TPixels image(c.w, c.h);
    image.Fill(0xFF336699u);
    const TTextureId id = store.AddTexture(&image);
    ASSERT_NE(id, 0u);
    const TPixels* texture = TDrask3DDrawHandler::Texture(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), c.expectW);
    EXPECT_EQ(texture->GetHeight(), c.expectH);
    {
        const TPixelsLock lock = TPixelsLock::LockForReading(texture);
        EXPECT_EQ(lock.Words()[0], 0xFF336699u);
    }
    store.RemoveTexture(id);
    EXPECT_EQ(TDrask3DDrawHandler::Texture(id), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DisplayTextureSizeTest,
    ::testing::Values(sSizeCase{"Photo1000x600", 1000, 600, 512, 512},
                      sSizeCase{"Exact1024x512", 1024, 512, 1024, 512},
                      sSizeCase{"Strip2048x100", 2048, 100, 1024, 64}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(DisplayTextures, IdsCountFromOneAndFreedIdsAreReused) {
    TDrask3DDrawHandler store;
    TPixels image(4, 4);
    const TTextureId a = store.AddTexture(&image);
    const TTextureId b = store.AddTexture(&image);
    const TTextureId c = store.AddTexture(&image);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    store.RemoveTexture(b);
    EXPECT_EQ(store.CopyTexture(b), nullptr);
    EXPECT_EQ(store.AddTexture(&image), 2u);
    const std::unique_ptr<TPixels> copy(store.CopyTexture(c));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 4);
    // Ids never handed out, and the null image, are refused quietly.
    store.RemoveTexture(0);
    store.RemoveTexture(1000);
    EXPECT_EQ(store.CopyTexture(1000), nullptr);
    EXPECT_EQ(store.AddTexture(nullptr), 0u);
    for (TTextureId id = 1; id <= 3; ++id) store.RemoveTexture(id);
}

TPolygon3D Ring(std::uint32_t n) {
    TPolygon3D ring;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        ring.Append(TVector3D(100 * std::cos(a), 100 * std::sin(a), 0));
    }
    return ring;
}

TEST(FaceThinning, MidEdgeVertexIsDropped) {
    TPolygon3D square;
    for (const auto& p : {TVector3D(0, 0, 0), TVector3D(0.5, 0, 0), TVector3D(1, 0, 0),
                          TVector3D(1, 1, 0), TVector3D(0, 1, 0)})
        square.Append(p);
    TGrowArray<TVector2D> texture(0);
    for (int i = 0; i < 5; ++i) texture.Append(TVector2D(i, 10 * i));
    std::vector<float> positions(3 * kMaxDrawnFaceVertices),
        uv(2 * kMaxDrawnFaceVertices);
    ASSERT_EQ(
        TDrask3DDrawHandler::ThinFace(square, &texture, positions.data(), uv.data()), 4u);
    EXPECT_EQ(positions[3], 1.0f);  // the vertex after the dropped one
    EXPECT_EQ(uv[2], 2.0f);
    EXPECT_EQ(uv[3], 20.0f);
}

TEST(FaceThinning, FacesOver1024VerticesKeepNothing) {
    std::vector<float> positions(3 * kMaxDrawnFaceVertices),
        uv(2 * kMaxDrawnFaceVertices);
    EXPECT_EQ(
        TDrask3DDrawHandler::ThinFace(Ring(1024), nullptr, positions.data(), uv.data()),
        1024u);
    EXPECT_EQ(
        TDrask3DDrawHandler::ThinFace(Ring(1025), nullptr, positions.data(), uv.data()),
        0u);
}

}  // namespace
