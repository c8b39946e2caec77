/*
 * Checks the ZDV export at three levels: the mesh bridge alone, the writer fed by hand or by a
 * whole scene, and the text of the companion page. The scene tests add primitives to the fixture,
 * run Export into a scratch folder, then read the finished file back through the library's own
 * readers and compare its plug tree, materials and vertices. Geometry is also held against the OBJ
 * export of the same scene, and the embedded JPEG images are decoded separately. The failure tests
 * look at what is left in the folder as well as at the result.
 */
#include "zeb_core/zdv/zdvwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/imagefixture_test.h"
#include "drawing/writers/wavefrontwriter.h"
#include "drawing/writers/writerfixture_test.h"
#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtplugs.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/zdv/zdvbridge.h"
#include "zeb_core/zdvtree_test.h"

namespace {

using writertest::Face;
using writertest::sFace;

// ---------------------------------------------------------------------------
// The bridge

TEST(ZdvMeshBridgeTest, FacesBecomeReversedFansAroundTheirFirstCorner) {
    // This triangle goes in first so that the faces of the table do not start at vertex 0; indices
    // that forgot the offset would then show.
    TZdvMeshBridge bridge;
    const double normal[3] = {0, 0, 1};
    const double triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    bridge.AddPolygon(3, normal, triangle, nullptr, nullptr);
    struct Case {
        std::int32_t corners;
        std::vector<std::int32_t> triangles;  // relative to the first corner
    };
    // A face of n corners gives n - 2 triangles, so 5 corners give 9 indices. Each triangle names
    // its last two corners in swapped order: 0, 2, 1 and not 0, 1, 2.
    const std::vector<Case> cases = {
        {1, {}},
        {2, {}},
        {4, {0, 2, 1, 0, 3, 2}},
        {5, {0, 2, 1, 0, 3, 2, 0, 4, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.corners);
        // The bridge is shared by all cases, so |b| grows: 3, 4, 6, then 10. The quad starts at 6,
        // and its first triangle has to be 6, 8, 7.
        const std::int32_t b = bridge.Mesh()->coords.Count();
        const std::int32_t before = bridge.Triangles().Count();
        std::vector<double> points(3 * std::size_t(k.corners));
        // The points lie on one line. That is enough, because the fan follows the order of the
        // corners and not their shape.
        for (std::int32_t i = 0; i < k.corners; ++i) points[3 * std::size_t(i)] = i;
        bridge.AddPolygon(k.corners, normal, points.data(), nullptr, nullptr);
        ASSERT_EQ(bridge.Triangles().Count() - before, std::int32_t(k.triangles.size()));
        for (std::size_t i = 0; i < k.triangles.size(); ++i)
            EXPECT_EQ(bridge.Triangles()[before + std::int32_t(i)], b + k.triangles[i]);
        // The corners are stored even when they are too few for a triangle. Leaving such faces out
        // is up to the writer.
        EXPECT_EQ(bridge.Mesh()->coords.Count(), b + k.corners);
        // Texture coordinates keep step with the vertices although none were passed, so one index
        // serves both lists.
        EXPECT_EQ(bridge.TextureCoords().Count(), b + k.corners);
    }
    // The first triangle, before the table.
    EXPECT_EQ(bridge.Triangles()[0], 0);
    EXPECT_EQ(bridge.Triangles()[1], 2);
    EXPECT_EQ(bridge.Triangles()[2], 1);
    // -1 marks a triangle without a texture; 0 is already the number of the first one.
    for (std::int32_t t : bridge.TriangleTextures()) EXPECT_EQ(t, -1);
}

TEST(ZdvMeshBridgeTest, TexturesAreNumberedAndCompressedWhenAdded) {
    TZdvMeshBridge bridge;
    std::vector<std::uint32_t> pixels(6 * 4, 0x00ff8040u);
    TZdvTextureEntry* first = bridge.AddTexture(6, 4, pixels.data());
    // The same pixels again: the bridge does not look for equal images, so this is a texture of
    // its own with the next number.
    TZdvTextureEntry* second = bridge.AddTexture(6, 4, pixels.data());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(second->number, 1);
    // Has to be an assertion that stops the test, since the next lines read the first bytes.
    ASSERT_GE(first->bytes.Count(), 4);
    EXPECT_EQ(first->bytes[0], 0xff);  // a JPEG start of image
    EXPECT_EQ(first->bytes[1], 0xd8);
    EXPECT_EQ(first->texture.quality, 85);
    EXPECT_EQ(first->texture.minfilt, 1);
    EXPECT_EQ(first->texture.applymode, 1);

    // No pixels: no texture, and the numbering goes on.
    EXPECT_EQ(bridge.AddTexture(0, 4, pixels.data()), nullptr);
    EXPECT_EQ(bridge.AddTexture(6, 4, nullptr), nullptr);
    EXPECT_EQ(bridge.TextureCount(), 2);

    const double normal[3] = {0, 0, 1};
    const double points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const double uv[6] = {0.25, 0.5, 1, 0, 0, 1};
    bridge.AddPolygon(3, normal, points, uv, second);
    // The triangle refers to its texture by number, here 1 for |second|.
    EXPECT_EQ(bridge.TriangleTextures()[0], 1);
    EXPECT_FLOAT_EQ(bridge.TextureCoords()[0].x, 0.25f);
    EXPECT_FLOAT_EQ(bridge.TextureCoords()[0].y, 0.5f);

    // Removing a texture leaves a hole. Were the later ones to move up, the triangle above, which
    // holds number 1, would point at nothing or at the wrong image.
    bridge.RemoveTexture(first);
    EXPECT_EQ(bridge.Entry(0), nullptr);
    EXPECT_EQ(bridge.Entry(1), second);
    EXPECT_EQ(bridge.TextureCount(), 2);
}

// A bridge holding a closed tetrahedron, its faces textured with |texture|.
void AddTetra(TZdvMeshBridge& bridge, TZdvTextureEntry* texture) {
    // Every edge is shared by two faces that run along it in opposite directions, so the surface
    // is closed. As listed the faces turn inwards; the bridge's reversed fans turn them outwards.
    const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int faces[4][3] = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}};
    const double normal[3] = {0, 0, 0};
    for (const auto& f : faces) {
        double points[9];
        // Each face passes its own copy of its corners, so the bridge receives 12 vertices for the
        // 4 points.
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) points[3 * k + c] = p[f[k]][c];
        const double uv[6] = {0, 0, 1, 0, 0, 1};
        bridge.AddPolygon(3, normal, points, uv, texture);
    }
}

TEST(ZdvMeshBridgeTest, DeviceThatRefusesBytesFailsTheWrite) {
    // On Linux this device opens normally but refuses every write as if the disk were full.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without a buffer the refusal reaches the write itself. With one, small writes would seem to
    // succeed and the error would surface only at a flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    TZdvMeshBridge bridge;
    // The odd factor gives every one of the 4096 pixels a different word, so the image is not one
    // flat colour that shrinks to almost nothing.
    std::vector<std::uint32_t> pixels(64 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint32_t(i * 2654435761u);
    AddTetra(bridge, bridge.AddTexture(64, 64, pixels.data()));
    zeb::testing::LogCapture log;
    std::string error;
    EXPECT_FALSE(bridge.WriteFile(full, &error));
    EXPECT_FALSE(error.empty());
    // Writing uses the mesh up, also when it fails, so a bridge cannot be written a second time.
    EXPECT_EQ(bridge.Mesh(), nullptr);
    std::fclose(full);
}

// ---------------------------------------------------------------------------
// The writer over a scene

class ZdvWriterTest : public writertest::WriterTest {
  protected:
    // The file |name| of the scratch folder, read back.
    std::unique_ptr<zeb::testing::ReadBackFile> ReadBack(const std::string& name) {
        const std::string bytes = Read(name);
        // The stream is a member and is used again for each file, so it is reset before the new
        // bytes are loaded into it.
        stream_.Reset(zeb::BitStream::kWriting);
        zeb::testing::LoadStream(stream_,
                                 std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return std::make_unique<zeb::testing::ReadBackFile>(stream_);
    }
    // The mesh of the file's "umf" plug.
    static std::unique_ptr<zeb::DuTrans> MeshOf(zeb::testing::ReadBackFile& file) {
        // The path leads from the version plug into its group (0), past the sphere and the box to
        // the inner group (2), and to that group's first member (0). Null means another kind of
        // plug was found there, so callers assert the mesh before using it.
        auto* umf = dynamic_cast<zeb::RFIUMFPlugImpl*>(file.At({0, 2, 0}));
        if (umf == nullptr) return nullptr;
        return umf->TakeDuTrans(true);
    }

    writertest::TNoImageStreamer none;
    zeb::MemBitStream stream_;
    zeb::testing::LogCapture log_;
};

TEST_F(ZdvWriterTest, ScenePointsTurnIntoMeshAxes) {
    TZdvFileWriter writer;
    TPolygon3D polygon;
    polygon.Append(TVector3D(1, 2, 3));
    polygon.Append(TVector3D(4, 5, 6));
    polygon.Append(TVector3D(7, 8, 10));
    // No header was written: the constructor already supplies a bridge, so faces can be added at
    // once.
    writer.WriteFace(polygon, nullptr, 0);
    const zeb::DuTrans* mesh = writer.Bridge().Mesh();
    // An assertion that ends the test, because the elements are read right after it.
    ASSERT_EQ(mesh->coords.Count(), 3);
    // (1, 2, 3) has to arrive as (2, 3, 1). The three values differ, so any wrong order of the
    // axes shows.
    EXPECT_EQ(mesh->coords[0].x, 2.0f);
    EXPECT_EQ(mesh->coords[0].y, 3.0f);
    EXPECT_EQ(mesh->coords[0].z, 1.0f);
    EXPECT_EQ(mesh->coords[2].z, 7.0f);
    // Without texture coordinates every corner has (0, 0).
    EXPECT_EQ(writer.Bridge().TextureCoords()[1].x, 0.0f);

    // Lines and points are not faces.
    TPolygon3D line;
    line.Append(TVector3D(0, 0, 0));
    line.Append(TVector3D(1, 0, 0));
    writer.WriteFace(line, nullptr, 0);
    // The bridge would have stored both corners, as its own test shows; the count stays at 3
    // because WriteFace returns before calling it.
    EXPECT_EQ(mesh->coords.Count(), 3);
}

TEST_F(ZdvWriterTest, EveryTextureGoesIntoTheFileAfterTheMesh) {
    // Two textured faces of keys 1 and 2 and an untextured one; the shared
    // key 1 is compressed once.
    Add("roof", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, 1),
                 Face({1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 0, 1}, 1),
                 Face({0, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, 2),
                 Face({0, 0, 0, 0, 0, 1, 1, 0, 0})});
    TZdvFileWriter writer;
    ASSERT_TRUE(Export(writer, "roof", none));
    EXPECT_TRUE(messages.empty());
    auto file = ReadBack("roof.zdv");
    // Both textures are siblings of the mesh and follow it in the inner group.
    EXPECT_EQ(file->Tree(), "zdv{gp{bsph,bbox,gp{umf,txm,txm}}}");
    auto* first = dynamic_cast<zeb::RFITxmPlug*>(file->At({0, 2, 1}));
    auto* second = dynamic_cast<zeb::RFITxmPlug*>(file->At({0, 2, 2}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetTxtInfo()->Id(), 0);
    EXPECT_EQ(second->GetTxtInfo()->Id(), 1);
    // Three faces carry a key but only two keys exist, so the source is asked for two images.
    EXPECT_EQ(source.copies, 2);

    // Material 0 is the untextured one; materials 1 and 2 show textures 0
    // and 1.
    auto mesh = MeshOf(*file);
    ASSERT_TRUE(mesh);
    ASSERT_NE(mesh->CreaseMat(), nullptr);
    const auto& materials = mesh->CreaseMat()->materials;
    // One untextured face is enough to put a plain material in front, which moves texture i to
    // material i + 1.
    ASSERT_EQ(materials.Count(), 3);
    EXPECT_EQ(materials[0].hasTexture, 0);
    ASSERT_TRUE(materials[1].texture);
    ASSERT_TRUE(materials[2].texture);
    EXPECT_EQ(materials[1].texture->Id(), 0);
    EXPECT_EQ(materials[2].texture->Id(), 1);
}

TEST_F(ZdvWriterTest, TexturesNoFaceUsesAreWrittenToo) {
    writertest::TFacePrimitive* plain =
        Add("plain", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1})});
    TZdvFileWriter writer;
    TPixels a(4, 4);
    TPixels b(2, 2);
    a.Fill(0x00ff0000u);
    b.Fill(0x000000ffu);
    // The scene's texture extraction gives the face texture |a| and hands
    // over |b|, which no face shows. The handles are the texture numbers + 1.
    class TwoTextures : public TTextureExtractionPass {
      public:
        TwoTextures(writertest::TFacePrimitive& face, TPixels& a, TPixels& b)
            : face_(face), a_(a), b_(b) {}
        void Run(TWorldScene&, TDrawHandler& receiver, TProgressBar&) override {
            // The order matters for the expected handles: |a| is compressed first and gets number
            // 0, handle 1; |b| follows with number 1, handle 2.
            face_.SetFaceAttachment(receiver, 0, &a_);
            handles.push_back(face_.GetFaceAttachment(receiver, 0));
            handles.push_back(receiver.AddTexture(&b_));
        }
        std::vector<TTextureId> handles;

      private:
        writertest::TFacePrimitive& face_;
        TPixels& a_;
        TPixels& b_;
    } pass(*plain, a, b);
    writer.SetTextureExtraction(&pass);
    ASSERT_TRUE(Export(writer, "plain", none, false));
    EXPECT_EQ(pass.handles, (std::vector<TTextureId>{1, 2}));
    auto file = ReadBack("plain.zdv");
    EXPECT_EQ(file->Tree(), "zdv{gp{bsph,bbox,gp{umf,txm,txm}}}");
    auto mesh = MeshOf(*file);
    ASSERT_TRUE(mesh);
    ASSERT_NE(mesh->CreaseMat(), nullptr);
    // No untextured place first: material i is texture i.
    const auto& materials = mesh->CreaseMat()->materials;
    // Two materials although the only face shows |a|: the unused texture gets one as well.
    ASSERT_EQ(materials.Count(), 2);
    ASSERT_TRUE(materials[0].texture);
    EXPECT_EQ(materials[0].texture->Id(), 0);
    ASSERT_TRUE(materials[1].texture);
    EXPECT_EQ(materials[1].texture->Id(), 1);
}

// The "v" lines of an OBJ file.
std::vector<zeb::FVector> ObjVertices(const std::string& text) {
    std::vector<zeb::FVector> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The blank is part of the prefix, so the "vt" and "vn" lines are passed over.
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream fields(line.substr(2));
        double x = 0, y = 0, z = 0;
        fields >> x >> y >> z;
        out.push_back(zeb::FVector{float(x), float(y), float(z)});
    }
    return out;
}

// The JPEG images inside |bytes|, from each start-of-image to its end.
std::vector<std::string> JpegImages(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // A start of image is followed by another marker, hence the third 0xff. Inside the compressed
    // data JPEG puts a zero byte after each 0xff, so the end marker does not turn up there by
    // chance.
    while ((at = bytes.find("\xff\xd8\xff", at)) != std::string::npos) {
        const std::size_t end = bytes.find("\xff\xd9", at + 3);
        // A start without an end closes the search, and what was found so far is returned.
        if (end == std::string::npos) break;
        out.push_back(bytes.substr(at, end + 2 - at));
        at = end + 2;
    }
    return out;
}

TEST_F(ZdvWriterTest, FileHoldsTheGeometryTheObjExportHas) {
    Add("box", writertest::CubeFaces(3));
    // The apex off the quantisation grid of every axis.
    Add("roof",
        {Face({0, 0, 1, 1, 0, 1, 0.4713, 0.5309, 1.7071}, {0, 0, 1, 0, 0.5, 1}, 4),
         Face({1, 0, 1, 1, 1, 1, 0.4713, 0.5309, 1.7071}),
         Face({1, 1, 1, 0, 1, 1, 0.4713, 0.5309, 1.7071}),
         Face({0, 1, 1, 0, 0, 1, 0.4713, 0.5309, 1.7071})});
    TZdvFileWriter zdv;
    ASSERT_TRUE(Export(zdv, "house", none));
    TWavefrontFileWriter obj;
    ASSERT_TRUE(Export(obj, "house"));

    // OBJ vertex (X, Y, Z) is scene point (-X, Z, Y); the mesh has scene
    // point (x, y, z) as (y, z, x), that is (Z, Y, -X).
    std::vector<zeb::FVector> expected;
    // Scene point (1, 2, 3) is (-1, 3, 2) in the OBJ file, and this turns it into (2, 3, 1), the
    // same as WriteFace does.
    for (const zeb::FVector& v : ObjVertices(Read("house.obj")))
        expected.push_back(zeb::FVector{v.z, v.y, -v.x});
    ASSERT_FALSE(expected.empty());
    auto file = ReadBack("house.zdv");
    auto mesh = MeshOf(*file);
    ASSERT_TRUE(mesh);
    // With no vertices the first loop below would have nothing to compare and would pass.
    ASSERT_GT(mesh->coords.Count(), 0);
    // Half the quantisation step of each axis.
    const std::array<double, 3> half = zeb::testing::HalfCoordSteps(expected);
    auto near = [&](const zeb::FVector& a, const zeb::FVector& b) {
        return std::fabs(a.x - b.x) <= half[0] && std::fabs(a.y - b.y) <= half[1] &&
               std::fabs(a.z - b.z) <= half[2];
    };
    // The first loop finds vertices that do not belong to the scene, the second finds scene points
    // that were lost. Only positions are compared, so the order of the vertices and repeated ones
    // do not matter.
    for (const zeb::FVector& v : mesh->coords) {
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](const zeb::FVector& e) { return near(v, e); }))
            << v.x << " " << v.y << " " << v.z;
    }
    for (const zeb::FVector& e : expected) {
        EXPECT_TRUE(std::any_of(mesh->coords.begin(), mesh->coords.end(),
                                [&](const zeb::FVector& v) { return near(v, e); }))
            << e.x << " " << e.y << " " << e.z;
    }

    // The textures decode elsewhere, with the size of the images the
    // source handed out and their colour.
    const std::vector<std::string> images = JpegImages(Read("house.zdv"));
    ASSERT_EQ(images.size(), 2u);
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string name = "texture" + std::to_string(i) + ".jpg";
        testutil::WriteFileBytes(dir / name, images[i]);
        const std::string rgb = imagetest::DecodeElsewhere(dir / name, "rgb", dir.path());
        // 4 by 2 pixels with three bytes each, 24 in all. The size is asserted before the first
        // pixel is read from the bytes.
        ASSERT_EQ(rgb.size(), std::size_t(4 * 2 * 3)) << name;
        std::uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            // Rounded to the nearest multiple of 16, as the source's
            // colours are.
            const unsigned v = static_cast<unsigned char>(rgb[std::size_t(c)]);
            // JPEG is lossy, so a channel may come back slightly off: 49 becomes 57 / 16 = 3,
            // times 16 is 48, and 142 becomes 144.
            colour = (colour << 8) | (((v + 8) / 16) * 16);
        }
        colours.push_back(colour);
    }
    // Sorted, because the test does not lay down which image comes first in the file.
    std::sort(colours.begin(), colours.end());
    // The source's colours follow the texture keys, 3 for the box and 4 for the roof: 0x306090 and
    // 0x4080c0.
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x00102030u * 3, 0x00102030u * 4}));
}

TEST_F(ZdvWriterTest, PageShowsTheFileAndItsKilobytes) {
    Add("roof", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    TZdvFileWriter writer;
    ASSERT_TRUE(Export(writer, "roof", none));
    const std::string page = Read("roof.html");
    EXPECT_NE(page.find("href=\"roof.zdv\""), std::string::npos) << page;
    // The length of the finished file is compared with what the writer measured itself while the
    // file was still open.
    const long size = long(Read("roof.zdv").size());
    // The leading blank keeps a longer number that merely ends in the same digits from matching.
    EXPECT_NE(page.find(" " + std::to_string(size / 1024) + " KB"), std::string::npos)
        << page;
}

TEST(ZdvPageTest, KilobytesRoundDownAndTheNameIsText) {
    struct Case {
        long size;
        const char* name;
        const char* present;
        const char* absent;
    };
    // 1023 bytes still get a size line, with 0 KB; only the size 0 leaves it out. The last name
    // holds markup and conversions: the markup has to come out escaped, while "%s" and "%n" stay
    // as they are, which shows that a filled-in value is not scanned again.
    const Case cases[] = {
        {2047, "a.zdv", " 1 KB", nullptr},
        {1023, "a.zdv", " 0 KB", nullptr},
        {0, "a.zdv", "a.zdv", "KB"},
        {4096, "<b>&%s%n\".zdv", "&lt;b&gt;&amp;%s%n&quot;.zdv", "<b>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string page = TZdvFileWriter::CompanionPage(k.size, k.name);
        EXPECT_NE(page.find(k.present), std::string::npos) << page;
        // A null |absent| means there is nothing to rule out for this case.
        if (k.absent) {
            EXPECT_EQ(page.find(k.absent), std::string::npos) << page;
        }
        EXPECT_NE(page.find("</html>"), std::string::npos);
    }
}

// Gives face 0 of a primitive a texture during the extraction pass.
class TOneTexturePass : public TTextureExtractionPass {
  public:
    // Both are kept by reference, so the primitive and the image have to outlive the pass.
    TOneTexturePass(writertest::TFacePrimitive& face, TPixels& image)
        : face_(face), image_(image) {}
    void Run(TWorldScene&, TDrawHandler& receiver, TProgressBar&) override {
        face_.SetFaceAttachment(receiver, 0, &image_);
    }

  private:
    writertest::TFacePrimitive& face_;
    TPixels& image_;
};

TEST_F(ZdvWriterTest, FileTheDiskRefusesFailsAndKeepsTheOldOne) {
    writertest::TFacePrimitive* roof =
        Add("roof", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1})});
    TPixels noise(64, 64);
    {
        // Noise compresses badly, which pushes the file over the limit set below; the export at
        // the end confirms that it is larger than 2048 bytes.
        const std::vector<std::uint32_t> words = imagetest::NoisePicture(64, 64, 7);
        // The inner block releases the writing lock before the export locks the same image for
        // reading.
        const TPixelsLock lock = TPixelsLock::LockForWriting(&noise);
        std::copy(words.begin(), words.end(), lock.Words());
    }
    TOneTexturePass pass(*roof, noise);
    testutil::WriteFileBytes(dir / "roof.zdv", "old");
    TZdvFileWriter writer;
    writer.SetTextureExtraction(&pass);
    {
        // The limit holds for this block only, so the second export below can write freely.
        imagetest::TFileSizeLimit limit(2048);
        EXPECT_FALSE(Export(writer, "roof", none, false));
    }
    // One failure gives one message, even though further steps of the export follow it.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Read("roof.zdv"), "old");
    // The old file is all there is: no half-written output remains and no page was made for it.
    EXPECT_EQ(imagetest::FolderNames(dir.path()), std::vector<std::string>{"roof.zdv"});

    // Without the limit the same export goes through.
    TZdvFileWriter again;
    // The same pass serves a second writer, because it hands the image to whichever receiver it is
    // run with and keeps no handle itself.
    again.SetTextureExtraction(&pass);
    ASSERT_TRUE(Export(again, "roof", none, false));
    EXPECT_GT(Read("roof.zdv").size(), 2048u);
    EXPECT_TRUE(Exists("roof.html"));
}

TEST_F(ZdvWriterTest, OutputThatCannotBeCreatedWritesNothing) {
    Add("roof", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    TZdvFileWriter writer;
    // The target folder does not exist. The export has to fail without creating it, and the checks
    // below also make sure that nothing lands in the folder above.
    EXPECT_FALSE(writer.WriteScene(scene, (dir.path() / "missing").c_str(), "roof", none,
                                   progress));
    EXPECT_FALSE(messages.empty());
    EXPECT_FALSE(Exists("missing"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
