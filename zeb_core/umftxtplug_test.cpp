// The texturing and crease-normal plugs of the "umf" body on a textured
// cube as the exporter makes it: the table it gets, and materials,
// per-corner texture coordinates and the crease rule read back.
#include "zeb_core/umftxtplug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeb_core/crease.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/umfcolorplug.h"
#include "zeb_core/umfcoordplug.h"
#include "zeb_core/umffixture_test.h"
#include "zeb_core/umfnormplug.h"
#include "zeb_core/umfobjplug.h"

namespace zeb {
namespace {

// A cube whose faces use material |second| from face 6 on and material 0
// before; the first and |second| are textured (256 x 256 texels) and share
// the coordinate indices (one per vertex); the others carry a colour.
std::unique_ptr<DuTrans> MakeTexturedCube(std::int32_t materials, std::int32_t second) {
    // The same helper makes several layouts: (2, 1) gives two textured materials, (1, 0) puts all
    // faces on a single textured one, and (300, 256) leaves 298 coloured materials besides 0 and
    // 256.
    auto object = std::make_unique<DuTrans>();
    auto* triang = new DuTriang(-1, -1, 64);
    auto* crease = new DuCreaseMat();
    crease->EnableCreaseTxtCoords();
    crease->Attach(triang);
    auto* normals = new DuCreaseNorm();
    normals->Attach(triang);
    // The crease material and crease normals are attached to the mesh before its faces are built;
    // the face slots are then filled through materialSlot and txtCoordSlot below.
    std::vector<DuFace*> faces = testing::BuildTriang(*triang, 8, testing::kCubeFaces);
    triang->SetNoConnectivity(false);
    object->SetTriang(triang);
    for (int i = 0; i < 8; ++i) object->coords.Append(testing::CubeCorner(i));
    for (std::int32_t m = 0; m < materials; ++m) {
        DuMaterial& material = crease->AddMaterial();
        if (m == 0 || m == second) {
            auto* texture = new TxtInfo("skin");
            texture->SetSize(256, 256);
            material.SetTxtInfo(texture);
        } else {
            MatRecord record;
            record.flags = MatRecord::kColour0;
            // The colour is the material's own number, so the coloured materials differ from each
            // other.
            record.colour[0] = std::uint32_t(m);
            material.SetParams(record);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const FVector p = testing::CubeCorner(i);
        // Coordinates are appended in vertex order, which lets the face loop use a vertex index as
        // the coordinate index. The small z term separates corners that share x and y.
        crease->txtCoords.Append(
            FPoint{0.1f + 0.8f * p.x, 0.2f + 0.7f * p.y + 0.05f * p.z});
    }
    for (std::size_t f = 0; f < faces.size(); ++f) {
        SetSlot(faces[f], crease->materialSlot, f < 6 ? 0u : std::uint32_t(second));
        for (int k = 0; k < 3; ++k) {
            SetSlot(faces[f], crease->txtCoordSlot,
                    std::uint32_t(faces[f]->vert[k]->index), k);
        }
    }
    object->SetCreaseMat(crease);
    object->SetCreaseNorm(normals);
    return object;
}

// Per face in the writer's list order: material and corner coordinates
// equal within |tolerance|.
void ExpectSameTexturing(DuTrans& written, DuTrans& read, float tolerance) {
    // Faces are paired by number and coordinates by value. Coordinate indices are not compared,
    // because the reader numbers coordinates in the order they arrive and may hold one copy for
    // each material.
    DuCreaseMat* a = written.CreaseMat();
    DuCreaseMat* b = read.CreaseMat();
    // A failed ASSERT here returns from this helper only, so the calling test carries on after it.
    ASSERT_TRUE(b);
    ASSERT_EQ(a->materials.Count(), b->materials.Count());
    // The read mesh may list its faces in any order, so they are first sorted into place by index.
    // This needs indices from 0 to FaceCount() - 1, and a written mesh with no more faces than the
    // read one.
    std::vector<DuFace*> readFaces(std::size_t(read.Triang()->FaceCount()));
    for (DuFace* f = read.Triang()->Faces(); f; f = f->next)
        readFaces[std::size_t(f->index)] = f;
    std::size_t i = 0;
    for (DuFace* f = written.Triang()->Faces(); f; f = f->next, ++i) {
        DuFace* g = readFaces[i];
        const std::uint32_t m = a->MaterialOf(f);
        ASSERT_EQ(b->MaterialOf(g), m) << "face " << i;
        EXPECT_EQ(b->materials[std::int32_t(m)].hasTexture,
                  a->materials[std::int32_t(m)].hasTexture);
        // Corners of an untextured material have no coordinates to compare.
        if (!a->materials[std::int32_t(m)].hasTexture) continue;
        for (int k = 0; k < 3; ++k) {
            const FPoint& p = a->txtCoords[std::int32_t(GetSlot(f, a->txtCoordSlot, k))];
            const FPoint& q = b->txtCoords[std::int32_t(GetSlot(g, b->txtCoordSlot, k))];
            EXPECT_NEAR(p.x, q.x, tolerance) << "face " << i << " corner " << k;
            EXPECT_NEAR(p.y, q.y, tolerance) << "face " << i << " corner " << k;
        }
    }
}

// Setup alone fills the table, so no body is written here. The cube keeps its coordinates in the
// crease material, and the expected table has "T" but no "t".
TEST(UMFTxtPlugTest, ExportedMeshGetsCoordinatesCreaseTexturesAndCreaseNormals) {
    auto object = MakeTexturedCube(2, 1);
    testing::Factories factories;
    RFOUMFPlug plug;
    plug.SetHook(&factories.list);
    plug.Setup(*object, WriteOptions());
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < plug.Table().Count(); ++i)
        names.push_back(plug.Table().At(i).name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "T", "aN"}));
}

// The tolerance is half a quantiser step plus a little for float rounding. A width of 0.8 x 256
// texels x 8 steps is 1638.4, which fits 11 bits with a mask of 2047; half of 0.8 / 2047 is about
// 0.0002.
TEST(UMFTxtPlugTest, MaterialsAndCornerCoordinatesRoundTrip) {
    auto object = MakeTexturedCube(2, 1);
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
    // 0.8 of the texture's 256 texels at 8 steps a texel: 11 bits.
    ExpectSameTexturing(*object, *read, 0.5f * 0.8f / 2047.0f + 1e-6f);
    ASSERT_TRUE(read->CreaseMat());
    // Material 1 is textured in this cube and was given no colour record, so its colour is
    // expected to be zero.
    EXPECT_EQ(read->CreaseMat()->materials[1].colour[0], 0u);
    ASSERT_TRUE(read->CreaseNorm());
    // The cube sets no crease rule, so 60 and 1 are what an untouched DuCreaseNorm must show after
    // the round trip.
    EXPECT_EQ(read->CreaseNorm()->creaseAngle, 60.0f);
    EXPECT_EQ(read->CreaseNorm()->creaseByAngle, 1);
}

// A cube of twelve triangles has 36 corners, so a count of 8 shows that a repeated corner refers
// back to a coordinate already sent.
TEST(UMFTxtPlugTest, SharedCornerCoordinatesAreSentOnce) {
    auto object = MakeTexturedCube(1, 0);
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    // Eight vertices, one coordinate each, shared by all their faces.
    EXPECT_EQ(read->CreaseMat()->txtCoords.Count(), 8);
}

TEST(UMFTxtPlugTest, MaterialsFromTwoHundredFiftySixOnKeepTheirOwnCoordinates) {
    // The low eight bits of 256 are zero, so a sent-coordinate key that kept only those bits would
    // confuse this material with material 0 and leave 8 coordinates instead of 16. The sum also
    // relies on each half of the faces touching all eight corners.
    auto object = MakeTexturedCube(300, 256);
    MemBitStream body;
    testing::WriteBody(*object, body);
    auto read = testing::ReadBody(body);
    ASSERT_TRUE(read);
    ExpectSameTexturing(*object, *read, 0.5f * 0.8f / 2047.0f + 1e-6f);
    // Material 256 sends its own copies of the shared indices.
    EXPECT_EQ(read->CreaseMat()->txtCoords.Count(), 8 + 8);
}

// The library's reader plugs, each made and registered before the body is
// read, as the factories once did, instead of made when the table lists
// them.
class EagerSource : public UMFMeshSource {
  public:
    // The names must match those in the body's table, since that is how a listed entry finds its
    // plug. More plugs are bound here than the test's body lists.
    void AddReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override {
        Bind(plug, object, new UMFICoordPlug(), "c");
        Bind(plug, object, new old::UMFIQualCurvePlug(), "qc");
        Bind(plug, object, new UMFIQualCurvePlug(), "qc2");
        Bind(plug, object, new UMFIFaceColorPlug(), "fc");
        Bind(plug, object, new UMFITxtPlug(plug.GetTxtCache()), "t");
        Bind(plug, object, new UMFICreaseTxtPlug(plug.GetTxtCache()), "T");
        Bind(plug, object, new UMFICreaseNormPlug(), "aN");
        Bind(plug, object, new UMFIDispSettingsPlug(), "ds");
        Bind(plug, object, new UMFIOverallMatPlug(), "m");
        Bind(plug, object, new UMFICTransformPlug(), "xf");
        Bind(plug, object, new UMFIVarPropPlug(), "vp");
    }

  private:
    template <class Plug>
    static void Bind(RFIUMFPlug& plug, DuTrans& object, Plug* made, const char* name) {
        // The plug gets its object before it is registered. Nothing in this class keeps or deletes
        // the pointer afterwards.
        made->SetObject(&object);
        plug.RegisterPlug(made, name, true);
    }
};

TEST(UMFTxtPlugTest, PlugsMadeWhenTheTableListsThemReadWhatPlugsMadeBeforehandRead) {
    // Material 1 is coloured and used by no face, while 0 and 2 are textured, so both kinds of
    // material pass through the two readers.
    auto object = MakeTexturedCube(3, 2);
    // The cube alone gives three table entries; the transform, property, object material and flag
    // set from here on bring it to the seven counted below.
    CTransform xf;
    xf.scale = 1.5f;
    xf.translation.Set(2, -1, 0.5f);
    object->SetXForm(xf);
    object->SetProperty("author", "someone");
    auto* material = new MatRecord();
    material->flags = MatRecord::kColour0;
    material->colour[0] = 0x654321;
    object->SetObjMaterial(material);
    object->flags |= 0x20000;
    MemBitStream body;
    testing::WriteBody(*object, body);

    // The reader is given a pointer to this source, so the source is declared first and outlives
    // it.
    EagerSource eager;
    RFIUMFPlugImpl beforehand(nullptr, &eager);
    beforehand.ReadBody(body);
    // This reference is used again after TakeDuTrans, so the reader has to stay alive until the
    // tables have been compared.
    const UMFIPlugTable& table = beforehand.GetPlugTable();
    // Coordinates, crease textures and normals, transform, properties,
    // material and display settings.
    EXPECT_EQ(table.Count(), 7);
    for (std::int32_t i = 0; i < table.Count(); ++i) EXPECT_TRUE(table.At(i).plug) << i;
    auto a = beforehand.TakeDuTrans(true);
    // Both readers take the same body, so the stream is put back for reading before the second one
    // starts.
    body.Reset(BitStream::kReading);
    RFIUMFPlugImpl made;
    made.ReadBody(body);
    ASSERT_EQ(made.GetPlugTable().Count(), table.Count());
    for (std::int32_t i = 0; i < table.Count(); ++i) {
        EXPECT_TRUE(made.GetPlugTable().At(i).plug) << i;
    }
    auto b = made.TakeDuTrans(true);
    ASSERT_TRUE(a && b);

    // Both reads give the written mesh, and the same numbers.
    for (DuTrans* read : {a.get(), b.get()}) {
        testing::ExpectSameConnectivity(*object->Triang(), *read->Triang());
        ExpectSameTexturing(*object, *read, 0.5f * 0.8f / 2047.0f + 1e-6f);
    }
    // Exact equality is intended from here on: both readers decode the same bits, so even the
    // rounding must agree. A tolerance is needed only against the written mesh.
    ASSERT_EQ(a->coords.Count(), b->coords.Count());
    for (std::int32_t i = 0; i < a->coords.Count(); ++i) {
        EXPECT_EQ(a->coords[i].x, b->coords[i].x) << i;
        EXPECT_EQ(a->coords[i].y, b->coords[i].y) << i;
        EXPECT_EQ(a->coords[i].z, b->coords[i].z) << i;
    }
    const DynArray<FPoint>& ca = a->CreaseMat()->txtCoords;
    const DynArray<FPoint>& cb = b->CreaseMat()->txtCoords;
    ASSERT_EQ(ca.Count(), cb.Count());
    for (std::int32_t i = 0; i < ca.Count(); ++i) {
        EXPECT_EQ(ca[i].x, cb[i].x) << i;
        EXPECT_EQ(ca[i].y, cb[i].y) << i;
    }
    ASSERT_TRUE(a->CreaseNorm() && b->CreaseNorm());
    EXPECT_EQ(a->CreaseNorm()->creaseAngle, b->CreaseNorm()->creaseAngle);
    EXPECT_EQ(a->CreaseNorm()->creaseByAngle, b->CreaseNorm()->creaseByAngle);
    CTransform ta, tb;
    a->GetXForm(ta);
    b->GetXForm(tb);
    // Only the second read is checked against the written scale; the next line ties the first read
    // to it.
    EXPECT_EQ(tb.scale, 1.5f);
    EXPECT_EQ(ta.scale, tb.scale);
    EXPECT_EQ(ta.translation.x, tb.translation.x);
    EXPECT_EQ(ta.translation.y, tb.translation.y);
    EXPECT_EQ(ta.translation.z, tb.translation.z);
    EXPECT_STREQ(b->GetProperty("author"), "someone");
    ASSERT_TRUE(a->ObjMaterial() && b->ObjMaterial());
    EXPECT_EQ(b->ObjMaterial()->colour[0], 0x654321u);
    EXPECT_EQ(a->flags, b->flags);
}

TEST(UMFTxtPlugTest, PrecisionIsAnEighthOfATexel) {
    const float extent[2] = {1.0f, 0.5f};
    std::int32_t bits[2];
    // The first axis needs 1.0 x 256 x 8 = 2048 steps, one more than the 11-bit maximum of 2047,
    // hence 12 bits. The second needs 0.5 x 256 x 8 = 1024, just above the 10-bit maximum of 1023,
    // hence 11.
    UMFTxtQuantiser::PrecisionBits(extent, 256, 256, 8, bits);
    EXPECT_EQ(bits[0], 12);
    EXPECT_EQ(bits[1], 11);
}

}  // namespace
}  // namespace zeb
