// TDrask3DDrawHandler: power-of-two texture sizes, id reuse, copies, the
// thinning of faces, faces drawn through the renderer, and the lights.
#include "drawing/handlers/drask3ddrawhandler.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "model/polygon3d.h"
#include "render/drask3drenderer.h"
#include "render/renderertestutil_test.h"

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

// A texture that changes size maps its rectangle onto the source's outer
// pixel centres, (0.5, 0.5) to (w - 0.5, h - 0.5): its first and last
// columns sample the source's second and second-last columns alike, and
// so on symmetrically inwards.
TEST(DisplayTextures, AResizedTextureSamplesTheSourceSymmetrically) {
    TDrask3DDrawHandler store;
    TPixels image(1000, 600);
    {
        const TPixelsLock lock = TPixelsLock::LockForWriting(&image);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 1000; ++x)
                lock.Words()[y * 1000 + x] = 0xFF000000u | std::uint32_t(y) << 12 | x;
    }
    const TTextureId id = store.AddTexture(&image);
    const TPixels* texture = TDrask3DDrawHandler::Texture(id);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetWidth(), 512);
    ASSERT_EQ(texture->GetHeight(), 512);
    {
        const TPixelsLock lock = TPixelsLock::LockForReading(texture);
        const auto column = [&](int x, int y) {
            return int(lock.Words()[y * 512 + x] & 0xFFF);
        };
        const auto row = [&](int x, int y) {
            return int((lock.Words()[y * 512 + x] >> 12) & 0xFFF);
        };
        // Texture column x samples source column trunc(0.5 + (x + 0.5) 999 / 512).
        EXPECT_EQ(column(0, 0), 1);
        EXPECT_EQ(column(255, 0), 499);
        EXPECT_EQ(column(256, 0), 500);
        EXPECT_EQ(column(511, 0), 998);
        EXPECT_EQ(row(0, 0), 1);
        EXPECT_EQ(row(0, 511), 598);
        for (int x = 0; x < 512; x += 37)
            EXPECT_EQ(column(x, 7) + column(511 - x, 7), 999) << x;
    }
    store.RemoveTexture(id);
}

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

// Triangles: one well off degenerate keeps its corners and their texture
// coordinates as they are, also with fewer coordinates than corners (the
// missing ones are 0, 0); one whose corners lie on one line keeps none.
TEST(FaceThinning, TrianglesKeepTheirCornersUnlessTheyLieOnOneLine) {
    struct sCase {
        const char* name;
        TVector3D middle;
        std::uint32_t uvCount, kept;
        std::vector<float> positions, uv;
    };
    const std::vector<float> all = {0, 0, 0, 1, 2, 0.5f, 3, 0, 0};
    const sCase cases[] = {
        {"wide", TVector3D(1, 2, 0.5), 3, 3, all, {0.25f, 1, 0.5f, 2, 0.75f, 3}},
        {"wide, two coordinates",
         TVector3D(1, 2, 0.5),
         2,
         3,
         all,
         {0.25f, 1, 0.5f, 2, 0, 0}},
        {"flat", TVector3D(1, 1e-7, 0), 3, 0, {}, {}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPolygon3D triangle;
        triangle.Append(TVector3D(0, 0, 0));
        triangle.Append(c.middle);
        triangle.Append(TVector3D(3, 0, 0));
        TGrowArray<TVector2D> texture(0);
        for (std::uint32_t i = 0; i < c.uvCount; ++i)
            texture.Append(TVector2D(0.25 * (i + 1), i + 1.0));
        std::vector<float> positions(9, -1), uv(6, -1);
        ASSERT_EQ(TDrask3DDrawHandler::ThinFace(triangle, &texture, positions.data(),
                                                uv.data()),
                  c.kept);
        positions.resize(3 * c.kept);
        uv.resize(2 * c.kept);
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(uv, c.uv);
    }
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

// A renderer at 640 x 480 looking from (0, -5, 0) at the origin, and a
// handler drawing through it as the scene's rendering does.
class FaceDrawing : public ::testing::Test {
  protected:
    static constexpr double kEye[3] = {0, -5, 0}, kTarget[3] = {0, 0, 0};
    FaceDrawing() : camera(kEye, kTarget, 1.2) {
        const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        rendertest::ProgramPath path(frame.r, camera, lo, hi, 640, 480);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                view[row][col] = camera.matrix[4 * col + row];
        handler = NewHandler();
        frame.r.Clear(nullptr);
    }
    std::unique_ptr<TDrask3DDrawHandler> NewHandler() {
        return std::make_unique<TDrask3DDrawHandler>(
            &frame.r, view, TVector3D(-480, -480, -1), TVector3D(320, 240, 0));
    }
    std::uint32_t Centre() const { return frame.Pixel(320, 240); }
    std::vector<std::int32_t> Depths() const {
        return std::vector<std::int32_t>(frame.r.depthBase,
                                         frame.r.depthBase + 640 * 480);
    }
    // Cleared until the depth bias cycles back to 0, when the depth buffer
    // itself is cleared: drawings after it store the same depths.
    void ClearAll() {
        do {
            frame.r.Clear(nullptr);
        } while (frame.r.depthBias != 0);
    }
    std::uint32_t Corner() const { return frame.Pixel(2, 2); }
    // The textures of the random scenes: none, red, green and one removed
    // again.
    void AddSceneTextures(TTextureId (&ids)[4]) {
        TPixels red(8, 8), stripes(16, 4), gone(4, 4);
        red.Fill(0xFFC02010u);
        stripes.Fill(0xFF10C040u);
        gone.Fill(0xFF0000FFu);
        ids[0] = 0;
        ids[1] = handler->AddTexture(&red);
        ids[2] = handler->AddTexture(&stripes);
        ids[3] = handler->AddTexture(&gone);
        handler->RemoveTexture(ids[3]);
    }
    void RemoveSceneTextures(const TTextureId (&ids)[4]) {
        handler->RemoveTexture(ids[1]);
        handler->RemoveTexture(ids[2]);
    }

    rendertest::Frame frame;
    rendertest::Camera camera;
    TMatrix3D view;
    std::unique_ptr<TDrask3DDrawHandler> handler;
};

// A face of |n| vertices on the circle of radius 1 in the plane y = 0,
// facing the camera (clockwise seen from -y), with the matching texture
// coordinates in [0, 1].
struct sDisk {
    TPolygon3D polygon;
    TGrowArray<TVector2D> uv{0};
    explicit sDisk(std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const double a = -2 * M_PI * i / n;
            polygon.Append(TVector3D(std::cos(a), 0, std::sin(a)));
            uv.Append(TVector2D(0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a)));
        }
        polygon.SetNormal(TVector3D(0, -1, 0));
    }
};

TEST_F(FaceDrawing, FacesOfUpTo1024VerticesAreDrawn) {
    const std::uint32_t background = Corner();
    sDisk big(1025);
    handler->DrawPolygon(0, &big.polygon, nullptr, 0);
    EXPECT_EQ(Centre(), background);
    sDisk most(1024);
    handler->DrawPolygon(0, &most.polygon, nullptr, 0);
    EXPECT_NE(Centre(), background);
}

TEST_F(FaceDrawing, UntexturedFacesAreLitWhite) {
    sDisk disk(12);
    handler->DrawPolygon(0, &disk.polygon, &disk.uv, 0);
    const std::uint32_t c = Centre();
    const int red = (c >> 16) & 255, green = (c >> 8) & 255, blue = c & 255;
    // The four tinted lights sum to a light grey, brighter than ambient.
    EXPECT_GT(red, 0.2 * 255 + 20);
    EXPECT_GT(green, 0.2 * 255 + 20);
    EXPECT_GT(blue, 0.2 * 255 + 20);
    EXPECT_EQ(frame.r.diffuseColor.x, 1.0f);
    EXPECT_EQ(frame.r.specularColor.y, 0.5f);
}

TEST_F(FaceDrawing, TexturedFacesShowTheirTexels) {
    TPixels image(8, 8);
    image.Fill(0xFF2080C0u);
    const TTextureId id = handler->AddTexture(&image);
    ASSERT_NE(id, 0u);
    sDisk disk(12);
    handler->DrawPolygon(0, &disk.polygon, &disk.uv, id);
    EXPECT_EQ(Centre() & 0xFFFFFFu, 0x2080C0u);
    EXPECT_EQ(frame.r.diffuseColor.x, 0.0f);
    EXPECT_EQ(frame.r.specularColor.x, 0.0f);
    // A removed texture draws the face untextured, not from freed pixels.
    handler->RemoveTexture(id);
    frame.r.Clear(nullptr);
    handler->DrawPolygon(0, &disk.polygon, &disk.uv, id);
    EXPECT_NE(Centre() & 0xFFFFFFu, 0x2080C0u);
    EXPECT_NE(Centre(), Corner());
}

// A face of the random scenes below: its polygon, texture coordinates and
// texture.
struct sRandomFace {
    TPolygon3D polygon;
    TGrowArray<TVector2D> uv{0};
    TTextureId id;
};

// |count| faces from |seed| of 2 to 7 vertices (now and then one in the
// middle of an edge, which thinning drops), with centres from behind the
// scene to in front of the near plane (the eye at y = -5), some off the
// sides, and normals some of which point away, so that lighting and facing
// both vary; each shows one of |ids| (4 of them).
std::vector<sRandomFace> RandomFaces(std::uint32_t& seed, std::size_t count,
                                     const TTextureId (&ids)[4]) {
    auto next = [&seed](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(seed >> 8) / double(1 << 24);
    };
    std::vector<sRandomFace> faces(count);
    for (sRandomFace& f : faces) {
        const TVector3D c(next(-2.5, 2.5), next(-4.8, 1.5), next(-2, 2));
        const std::uint32_t n = 2 + static_cast<std::uint32_t>(next(0, 5));
        const double r = next(0.05, 0.9), tilt = next(-1, 1);
        std::vector<TVector3D> ring;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double a = -2 * M_PI * k / n;
            ring.push_back(
                c + TVector3D(r * std::cos(a), tilt * r * std::sin(a), r * std::sin(a)));
        }
        if (n > 3 && next(0, 1) < 0.2)
            ring.insert(ring.begin() + 1, 0.5 * (ring[0] + ring[1]));
        for (const TVector3D& p : ring) {
            f.polygon.Append(p);
            f.uv.Append(TVector2D(next(-1, 2), next(-1, 2)));
        }
        f.polygon.SetNormal(TVector3D(next(-1, 1), next(-1, 0.3), next(-1, 1)));
        f.id = ids[static_cast<int>(next(0, 4)) % 4];
    }
    return faces;
}

// The faces of objects are kept and drawn at the object's end, all
// transformed in one call: the pixels and depths are those of drawing every
// face at once, for faces untextured and textured (with textures changing
// between them, and one removed), facing away, reaching nearer than the
// near plane, off the view, degenerate and thinned, in objects of one face
// and of many.
TEST_F(FaceDrawing, FacesKeptForTheirObjectDrawAsFacesDrawnAtOnce) {
    std::uint32_t seed = 55;
    TTextureId ids[4];
    AddSceneTextures(ids);
    std::vector<sRandomFace> faces = RandomFaces(seed, 240, ids);
    ClearAll();
    for (sRandomFace& f : faces) handler->DrawPolygon(0, &f.polygon, &f.uv, f.id);
    const std::vector<std::uint32_t> oneByOne = frame.pixels;
    const std::vector<std::int32_t> oneByOneDepth = Depths();
    std::uint32_t drawn = 0;
    for (std::uint32_t p : oneByOne) drawn += p != oneByOne[0];
    EXPECT_GT(drawn, 20000u);

    for (std::uint32_t perObject : {1u, 7u, 240u}) {
        SCOPED_TRACE(testing::Message() << perObject << " faces per object");
        ClearAll();
        for (std::uint32_t i = 0; i < faces.size(); ++i) {
            if (i % perObject == 0) handler->BeginObject(nullptr);
            handler->DrawPolygon(0, &faces[i].polygon, &faces[i].uv, faces[i].id);
            if (i % perObject == perObject - 1 || i + 1 == faces.size())
                handler->EndObject(nullptr);
        }
        EXPECT_EQ(frame.pixels, oneByOne);
        EXPECT_EQ(Depths(), oneByOneDepth);
        // The renderer holds no texture of the handler's afterwards.
        EXPECT_EQ(frame.r.GetTexture(), nullptr);
    }
    RemoveSceneTextures(ids);
}

// A primitive's drawing through its slot: BeginObject, the offer, every
// face reported unless the handler drew them from the slot, EndObject.
// Answers whether the handler drew them from the slot.
bool DrawThroughSlot(TDrawHandler& handler, TKeptFacesSlot& slot, std::uint64_t revision,
                     std::vector<sRandomFace>& faces) {
    std::vector<TTextureId> ids;
    for (const sRandomFace& f : faces) ids.push_back(f.id);
    handler.BeginObject(nullptr);
    const bool redrawn = handler.RedrawKeptFaces(
        slot, revision, ids.data(), static_cast<std::uint32_t>(faces.size()));
    if (!redrawn)
        for (sRandomFace& f : faces) handler.DrawPolygon(0, &f.polygon, &f.uv, f.id);
    handler.EndObject(nullptr);
    return redrawn;
}

// Faces kept in a primitive's slot are drawn from there while the revision
// and the number of faces stay, with the texture ids given at each drawing:
// the pixels and depths are those of the faces drawn one by one, with the
// ids of that drawing, for the faces of the random scene (textures
// changing, one removed, faces thinned, clipped, facing away, off the view)
// and a face of more vertices than are drawn among them, by this handler
// and by the next one.
TEST_F(FaceDrawing, FacesKeptInASlotDrawAsTheFacesReported) {
    std::uint32_t seed = 71;
    TTextureId ids[4];
    AddSceneTextures(ids);
    std::vector<sRandomFace> faces = RandomFaces(seed, 300, ids);
    sDisk big(1025);
    faces.insert(faces.begin() + 100, {big.polygon, big.uv, ids[1]});
    auto oneByOne = [&] {
        ClearAll();
        for (sRandomFace& f : faces) handler->DrawPolygon(0, &f.polygon, &f.uv, f.id);
        return std::make_pair(frame.pixels, Depths());
    };
    auto throughSlot = [&](TKeptFacesSlot& slot, std::uint64_t revision) {
        ClearAll();
        const bool redrawn = DrawThroughSlot(*handler, slot, revision, faces);
        EXPECT_EQ(frame.r.positions, nullptr);
        EXPECT_EQ(frame.r.GetTexture(), nullptr);
        return std::make_pair(redrawn, std::make_pair(frame.pixels, Depths()));
    };
    const auto reported = oneByOne();
    std::uint32_t drawn = 0;
    for (std::uint32_t p : reported.first) drawn += p != reported.first[0];
    EXPECT_GT(drawn, 20000u);

    TKeptFacesSlot slot;
    EXPECT_EQ(throughSlot(slot, 7), std::make_pair(false, reported));
    EXPECT_EQ(throughSlot(slot, 7), std::make_pair(true, reported));
    handler = NewHandler();
    EXPECT_EQ(throughSlot(slot, 7), std::make_pair(true, reported));
    // Other ids, the same faces: the ids of this drawing show.
    for (sRandomFace& f : faces) f.id = f.id == ids[1] ? ids[2] : f.id == 0 ? ids[1] : 0;
    const auto swapped = oneByOne();
    EXPECT_NE(swapped.first, reported.first);
    EXPECT_EQ(throughSlot(slot, 7), std::make_pair(true, swapped));
    // Another revision: the faces are reported and kept anew.
    faces[5].polygon[0] = faces[5].polygon[0] + TVector3D(0.3, 0, 0.2);
    const auto moved = oneByOne();
    EXPECT_EQ(throughSlot(slot, 8), std::make_pair(false, moved));
    EXPECT_EQ(throughSlot(slot, 8), std::make_pair(true, moved));
    RemoveSceneTextures(ids);
}

// What a handler of another kind keeps in a slot.
struct sOtherKept : TKeptFaces {};

// Drawings that leave nothing this handler can draw from in the slot: the
// next offer at the same revision is refused and the faces are reported.
TEST_F(FaceDrawing, NothingIsKeptOfFacesReportedOtherwiseThanOffered) {
    std::uint32_t seed = 9;
    const TTextureId untextured[4] = {0, 0, 0, 0};
    std::vector<sRandomFace> faces = RandomFaces(seed, 20, untextured);
    const auto n = static_cast<std::uint32_t>(faces.size());
    const std::vector<TTextureId> ids(faces.size(), 0);
    struct sCase {
        const char* name;
        std::function<void(TKeptFacesSlot&)> draw;
    };
    const sCase cases[] = {
        {"a face fewer than offered",
         [&](TKeptFacesSlot& slot) {
             handler->BeginObject(nullptr);
             EXPECT_FALSE(handler->RedrawKeptFaces(slot, 1, ids.data(), n));
             for (std::uint32_t i = 1; i < n; ++i)
                 handler->DrawPolygon(0, &faces[i].polygon, &faces[i].uv, 0);
             handler->EndObject(nullptr);
         }},
        {"a face cut in pieces",
         [&](TKeptFacesSlot& slot) {
             // One corner pulled in towards the centre: concave.
             sDisk disk(12);
             disk.polygon[3] = 0.2 * disk.polygon[3];
             handler->BeginObject(nullptr);
             EXPECT_FALSE(handler->RedrawKeptFaces(slot, 1, ids.data(), n));
             handler->DrawConcavePolygon(0, &disk.polygon, &disk.uv, 0);
             for (std::uint32_t i = 1; i < n; ++i)
                 handler->DrawPolygon(0, &faces[i].polygon, &faces[i].uv, 0);
             handler->EndObject(nullptr);
         }},
        {"an object begun inside",
         [&](TKeptFacesSlot& slot) {
             handler->BeginObject(nullptr);
             EXPECT_FALSE(handler->RedrawKeptFaces(slot, 1, ids.data(), n));
             handler->DrawPolygon(0, &faces[0].polygon, &faces[0].uv, 0);
             handler->BeginObject(nullptr);
             for (std::uint32_t i = 1; i < n; ++i)
                 handler->DrawPolygon(0, &faces[i].polygon, &faces[i].uv, 0);
             handler->EndObject(nullptr);
         }},
        {"the handler gone before the end",
         [&](TKeptFacesSlot& slot) {
             handler->BeginObject(nullptr);
             EXPECT_FALSE(handler->RedrawKeptFaces(slot, 1, ids.data(), n));
             for (sRandomFace& f : faces) handler->DrawPolygon(0, &f.polygon, &f.uv, 0);
             handler = NewHandler();
         }},
        {"an offer after a face",
         [&](TKeptFacesSlot& slot) {
             handler->BeginObject(nullptr);
             handler->DrawPolygon(0, &faces[0].polygon, &faces[0].uv, 0);
             EXPECT_FALSE(handler->RedrawKeptFaces(slot, 1, ids.data(), n));
             for (std::uint32_t i = 1; i < n; ++i)
                 handler->DrawPolygon(0, &faces[i].polygon, &faces[i].uv, 0);
             handler->EndObject(nullptr);
         }},
        {"an offer outside an object",
         [&](TKeptFacesSlot& slot) {
             EXPECT_FALSE(handler->RedrawKeptFaces(slot, 1, ids.data(), n));
             for (sRandomFace& f : faces) handler->DrawPolygon(0, &f.polygon, &f.uv, 0);
         }},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKeptFacesSlot slot;
        c.draw(slot);
        EXPECT_FALSE(DrawThroughSlot(*handler, slot, 1, faces));
    }
    // A slot another kind of handler filled: refused, then kept anew.
    TKeptFacesSlot slot;
    slot.kept = std::make_unique<sOtherKept>();
    EXPECT_FALSE(DrawThroughSlot(*handler, slot, 1, faces));
    EXPECT_TRUE(DrawThroughSlot(*handler, slot, 1, faces));
    // Another count of faces at the same revision is refused too.
    faces.pop_back();
    EXPECT_FALSE(DrawThroughSlot(*handler, slot, 1, faces));
    // A store-only handler draws nothing and keeps nothing.
    TDrask3DDrawHandler store;
    TKeptFacesSlot none;
    EXPECT_FALSE(DrawThroughSlot(store, none, 1, faces));
    EXPECT_EQ(none.kept, nullptr);
}

// Untextured faces kept for one object are lit in one run and drawn
// without the raster object's tests of facing and the viewport again: the
// pixels and depths are those of every face transformed alone and handed to
// the raster object that transform chose, with the untextured state, for
// faces facing either way, reaching nearer than the near plane, off the
// view, degenerate and thinned.
TEST_F(FaceDrawing, UntexturedFacesOfAnObjectDrawAsEachFaceAlone) {
    std::uint32_t seed = 82;
    const TTextureId untextured[4] = {0, 0, 0, 0};
    std::vector<sRandomFace> faces = RandomFaces(seed, 300, untextured);
    // Every third face wound the other way round: it faces away.
    for (std::size_t i = 0; i < faces.size(); i += 3) {
        TPolygon3D reversed;
        for (std::uint32_t k = faces[i].polygon.GetCount(); k-- > 0;)
            reversed.Append(faces[i].polygon[k]);
        reversed.SetNormal(faces[i].polygon.GetNormal());
        faces[i].polygon = reversed;
    }
    ClearAll();
    handler->BeginObject(nullptr);
    for (sRandomFace& f : faces) handler->DrawPolygon(0, &f.polygon, &f.uv, 0);
    handler->EndObject(nullptr);
    const std::vector<std::uint32_t> kept = frame.pixels;
    const std::vector<std::int32_t> keptDepth = Depths();

    ClearAll();
    TDrask3DRenderer& r = frame.r;
    r.SetRasterMode(0);
    r.SetVertexShading(1);
    r.diffuseColor = {1, 1, 1};
    r.UpdateBaseColor();
    r.defaultColor = {1, 1, 1};
    r.specularColor = {0.5f, 0.5f, 0.5f};
    r.specularSharpness = 0.99f;
    r.specularStrength = 0.8f;
    const float scale[3] = {-480, -480, -1}, offset[3] = {320, 240, 0};
    const float white[3] = {1, 1, 1};
    std::vector<float> positions(3 * kMaxDrawnFaceVertices),
        normals(3 * kMaxDrawnFaceVertices), uv(2 * kMaxDrawnFaceVertices);
    std::vector<std::uint32_t> indices(kMaxDrawnFaceVertices);
    std::uint32_t clipped = 0, away = 0;
    for (const sRandomFace& f : faces) {
        const std::uint32_t n =
            TDrask3DDrawHandler::ThinFace(f.polygon, &f.uv, positions.data(), uv.data());
        if (n == 0) continue;
        const TVector3D& normal = f.polygon.GetNormal();
        for (std::uint32_t k = 0; k < n; ++k) {
            normals[3 * k] = static_cast<float>(normal.x);
            normals[3 * k + 1] = static_cast<float>(normal.y);
            normals[3 * k + 2] = static_cast<float>(normal.z);
            indices[k] = k;
        }
        r.SetPositionArray(positions.data(), 3, n);
        r.SetNormalArray(normals.data(), 3, n);
        ASSERT_TRUE(r.TransformVertices(camera.matrix, scale, offset));
        clipped += r.clipNeeded != 0;
        TDraskPolygonRasterizer* raster =
            r.clipNeeded ? r.clipRasterizer : r.directRasterizer;
        away += !raster->DrawPolygon(indices.data(), n, white);
    }
    EXPECT_GT(clipped, 10u);
    EXPECT_GT(away, 20u);
    std::uint32_t drawn = 0;
    for (std::uint32_t p : frame.pixels) drawn += p != frame.pixels[0];
    EXPECT_GT(drawn, 20000u);
    EXPECT_EQ(kept, frame.pixels);
    EXPECT_EQ(keptDepth, Depths());
}

// A handler that goes with an object unfinished (its primitive's drawing
// was cut short) leaves nothing for the next one to draw.
TEST_F(FaceDrawing, FacesOfAnUnfinishedObjectAreNotDrawnLater) {
    const std::uint32_t background = Corner();
    sDisk disk(12);
    handler->BeginObject(nullptr);
    handler->DrawPolygon(0, &disk.polygon, nullptr, 0);
    handler = NewHandler();
    EXPECT_EQ(Centre(), background);
    handler->BeginObject(nullptr);
    handler->EndObject(nullptr);
    EXPECT_EQ(Centre(), background);
}

TEST_F(FaceDrawing, StoreOnlyHandlersDrawNothing) {
    const std::uint32_t background = Corner();
    TDrask3DDrawHandler store;
    sDisk disk(12);
    store.DrawPolygon(0, &disk.polygon, nullptr, 0);
    EXPECT_EQ(Centre(), background);
}

TEST(RenderLights, FourPointLightsAboveTheBoxCorners) {
    TDrask3DRenderer r;
    const TBox3D box(TVector3D(-1, -2, 0), TVector3D(3, 2, 1));
    SetUpRenderLights(r, box, TVector3D(0, -10, 0));
    ASSERT_EQ(r.lights.count, 4u);
    // Centre (1, 0, 0.5), size (4, 4, 1): R = 1.2 sqrt(32), H = R / 4 + 1.
    const double radius = 1.2 * std::sqrt(32.0), height = 0.25 * radius + 1;
    const double signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const float r2 = static_cast<float>(radius * radius);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const TDraskLightRecord& l = r.lights[i];
        EXPECT_EQ(l.type, kDraskLightPoint);
        EXPECT_EQ(l.attenuation, kDraskAttenuationInverseSquare);
        EXPECT_EQ(l.disabled, 0);
        EXPECT_NEAR(l.position.x, 1 + signs[i][0] * radius, 1e-5);
        EXPECT_NEAR(l.position.y, signs[i][1] * radius, 1e-5);
        EXPECT_NEAR(l.position.z, 0.5 + height, 1e-5);
        // Lights stay in world coordinates.
        EXPECT_EQ(l.transformedPosition.x, l.position.x);
    }
    EXPECT_FLOAT_EQ(r.lights[0].diffuse.x, 1.2f * r2);
    EXPECT_FLOAT_EQ(r.lights[1].diffuse.z, 1.2f * r2);
    EXPECT_FLOAT_EQ(r.lights[2].specular.y, 0.6f * r2);
    EXPECT_FLOAT_EQ(r.lights[3].specular.x, 0.5f * 0.6f * r2);
    EXPECT_EQ(r.ambientColor.y, 0.2f);
}

TEST(RenderLights, AFixedLightListKeepsTheLightsThatFit) {
    TDraskLightRecord room[2];
    TDrask3DRenderer r;
    // Room for two lights, not to be grown.
    ASSERT_TRUE(r.lights.SetCapacity(0));
    r.lights.InitForeign(room, 0, 2);
    SetUpRenderLights(r, TBox3D(TVector3D(0, 0, 0), TVector3D(1, 1, 1)), TVector3D());
    EXPECT_EQ(r.lights.count, 2u);
}

}  // namespace
