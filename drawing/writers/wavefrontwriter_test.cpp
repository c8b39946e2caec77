// The Wavefront OBJ and MTL writer: shared vertices, normals, reversed
// faces, materials per textured face, index bases across objects.
#include "drawing/writers/wavefrontwriter.h"

#include "drawing/writers/writerfixture_test.h"
#include "model/primitives/boxprimitives.h"

namespace {

using namespace writertest;

class WavefrontWriterTest : public WriterTest {
  protected:
    std::string ExportObj(const char* base = "model") {
        TWavefrontFileWriter writer;
        EXPECT_TRUE(Export(writer, base));
        return Read(std::string(base) + ".obj");
    }
};

TEST_F(WavefrontWriterTest, TheCubeSharesItsEightCornersAndReversesItsFaces) {
    Add("cube", CubeFaces());
    const std::string obj = ExportObj();
    EXPECT_EQ(LinesStartingWith(obj, "v  ").size(), 8u);
    EXPECT_EQ(LinesStartingWith(obj, "vn ").size(), 6u);
    EXPECT_EQ(LinesStartingWith(obj, "vt ").size(), 0u);
    const auto faces = LinesStartingWith(obj, "f  ");
    ASSERT_EQ(faces.size(), 6u);
    EXPECT_EQ(faces[0], "f  4//1 3//1 2//1 1//1 ");
    EXPECT_EQ(faces[1], "f  8//2 7//2 6//2 5//2 ");
    // The first face's normal (0, 0, 1) in OBJ axes.
    EXPECT_EQ(LinesStartingWith(obj, "vn ")[0], "vn -0.000000 1.000000 0.000000");
    EXPECT_EQ(Count(obj, "usemtl none\n"), 1u);
    ExpectGolden(obj, "cube.obj");
    ExpectGolden(Read("model.mtl"), "cube.mtl");
}

TEST_F(WavefrontWriterTest, TheBoxPrimitiveSharesItsCornersToo) {
    auto box = std::make_unique<TCubePrimitive>("box");
    for (std::uint32_t k = 0; k < 3; ++k)
        box->GetStateObject()->SetValue(TPrimitive::kPoseCount + k, 1.0 + k);
    ASSERT_TRUE(scene.AddPrimitive(std::move(box)));
    const std::string obj = ExportObj();
    EXPECT_EQ(LinesStartingWith(obj, "v  ").size(), 8u);
    EXPECT_EQ(LinesStartingWith(obj, "vn ").size(), 6u);
    EXPECT_EQ(LinesStartingWith(obj, "f  ").size(), 6u);
    EXPECT_NE(obj.find("# SCENEBOUNDS "), std::string::npos);
}

TEST_F(WavefrontWriterTest, EveryTexturedFaceHasAMaterialOfItsOwn) {
    Add("roof", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, 5),
                 Face({0, 0, 1, 1, 0, 1, 1, 1, 1}, {0, 0, 1, 0, 1, 1}, 5),
                 Face({0, 0, 2, 1, 0, 2, 1, 1, 2})});
    const std::string obj = ExportObj();
    EXPECT_EQ(
        LinesStartingWith(obj, "usemtl "),
        (std::vector<std::string>{"usemtl roof_0", "usemtl roof_1", "usemtl none"}));
    EXPECT_EQ(LinesStartingWith(obj, "vt ").size(), 3u);
    EXPECT_EQ(LinesStartingWith(obj, "f  ")[1], "f  6/3/2 5/2/2 4/1/2 ");
    const std::string mtl = Read("model.mtl");
    EXPECT_EQ(
        LinesStartingWith(mtl, "newmtl "),
        (std::vector<std::string>{"newmtl none", "newmtl roof_0", "newmtl roof_1"}));
    EXPECT_EQ(Count(mtl, "\tmap_Kd model0000.png\n"), 2u);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"model.mtl", "model.obj", "model0000.png"}));
}

TEST_F(WavefrontWriterTest, ASecondObjectsIndicesFollowTheFirstObjects) {
    Add("b", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0})});
    Add("a", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0})});
    const std::string obj = ExportObj();
    // Within an object vertices are shared; across objects they are not.
    EXPECT_EQ(LinesStartingWith(obj, "v  ").size(), 6u);
    EXPECT_EQ(LinesStartingWith(obj, "f  "),
              (std::vector<std::string>{"f  3//1 2//1 1//1 ", "f  6//2 5//2 4//2 "}));
    EXPECT_EQ(LinesStartingWith(obj, "g "), (std::vector<std::string>{"g b", "g a"}));
}

// Each object's indices start after the vertices and texture vertices of
// the objects before it, the two counted apart: "c" has three vertices but
// two texture vertices (two corners share one), "b" four of each.
TEST_F(WavefrontWriterTest, ThreeObjectsEachContinueBothIndexBases) {
    // List order is descending names: "c", "b", "a".
    Add("c", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0}, 5)});
    Add("b", {Face({0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, 5)});
    Add("a", {Face({0, 0, 2, 1, 0, 2, 0, 1, 2}, {0.5, 0, 1, 0.5, 0, 1}, 5)});
    TWavefrontFileWriter writer;
    ASSERT_TRUE(Export(writer, "three"));
    const std::string obj = Read("three.obj");
    EXPECT_EQ(Count(obj, "\nv  "), 10u);
    EXPECT_EQ(Count(obj, "\nvt "), 9u);
    EXPECT_NE(obj.find("\nf  3/1/1 2/2/1 1/1/1 \n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("\nf  7/6/2 6/5/2 5/4/2 4/3/2 \n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("\nf  10/9/3 9/8/3 8/7/3 \n"), std::string::npos) << obj;
}

TEST_F(WavefrontWriterTest, TheHeaderRecordsBoundsAndCameras) {
    Add("cube", CubeFaces());
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>("side view.jpg")));
    scene.SetUnitScale(2);
    const std::string obj = ExportObj();
    EXPECT_NE(
        obj.find("# SCENEBOUNDS 0.000000 0.000000 0.000000 2.000000 2.000000 2.000000\n"),
        std::string::npos);
    const auto cameras = LinesStartingWith(obj, "# CAMERA ");
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].rfind("# CAMERA current_view ", 0), 0u);
    EXPECT_EQ(cameras[1].rfind("# CAMERA side_view_jpg ", 0), 0u);
    EXPECT_NE(obj.find("\n\n\nmtllib model.mtl\n"), std::string::npos);
    // Coordinates double, texture coordinates do not.
    EXPECT_EQ(LinesStartingWith(obj, "v  ")[1], "v  -0.000000 0.000000 2.000000");
}

TEST_F(WavefrontWriterTest, FlatObjectsAreLiftedOffTheirPlane) {
    auto rectangle = std::make_unique<TRectanglePrimitive>("floor");
    TStateObject* state = rectangle->GetStateObject();
    state->SetValue(TPrimitive::kPoseCount, 4);
    state->SetValue(TPrimitive::kPoseCount + 1, 2);
    ASSERT_TRUE(scene.AddPrimitive(std::move(rectangle)));
    Add("cube", CubeFaces());
    const std::string obj = ExportObj();
    // The rectangle's top face at height h is written at h + 1e-5 x 4 (its
    // largest side), its bottom face at h - 1e-5 x 4: eight vertices.
    const auto vertices = LinesStartingWith(obj, "v  ");
    ASSERT_EQ(vertices.size(), 8u + 8u);
    double lo = 1e30;
    double hi = -1e30;
    // The list runs in descending names: the floor comes first.
    for (std::size_t i = 0; i < 8; ++i) {
        double x, y, z;
        ASSERT_EQ(std::sscanf(vertices[i].c_str(), "v  %lf %lf %lf", &x, &y, &z), 3);
        lo = std::min(lo, y);  // the scene's height
        hi = std::max(hi, y);
    }
    EXPECT_NEAR(hi - lo, 2 * 1e-5 * 4, 1e-7);
}

}  // namespace
