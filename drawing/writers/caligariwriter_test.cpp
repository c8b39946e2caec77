// The trueSpace scene writer: chunk numbering, views and cameras of the
// first four photographs, polyhedra with a material per face.
#include "drawing/writers/caligariwriter.h"

#include "drawing/writers/writerfixture_test.h"

namespace {

using namespace writertest;

class CaligariWriterTest : public WriterTest {
  protected:
    std::string ExportScn(const char* base = "scene") {
        TCaligariFileWriter writer;
        EXPECT_TRUE(Export(writer, base));
        return Read(std::string(base) + ".scn");
    }
};

TEST_F(CaligariWriterTest, ChunksAreNumberedFromTwoInWritingOrder) {
    const std::string scn = ExportScn();
    EXPECT_EQ(
        scn.rfind("Caligari V00.01ALH             \nScen V0.05 Id 2 Parent 0 Size -1\n"
                  "Name NoName",
                  0),
        0u);
    EXPECT_NE(scn.find("\nRopt V0.02 Id 3 Parent 2 Size -1\n"), std::string::npos);
    EXPECT_NE(scn.find("\nVews V0.04 Id 4 Parent 0 Size -1\nNumviews 0\n"),
              std::string::npos);
    EXPECT_NE(scn.find("\nLght V0.04 Id 5 Parent 2 Size -1\nName InfLight"),
              std::string::npos);
    EXPECT_NE(scn.find("\nGrou V0.01 Id 6 Parent 0 Size -1\nName ModevaMainGroup"),
              std::string::npos);
    EXPECT_EQ(scn.substr(scn.size() - 33), "\nEND  V1.00 Id 7 Parent 0 Size -1");
}

TEST_F(CaligariWriterTest, OnlyTheFirstFourOfSixPhotographsAreDescribed) {
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(scene.AddImage(
            std::make_unique<TWorldImage>(FormatText("photo %d.jpg", i).c_str())));
    const std::string scn = ExportScn();
    EXPECT_NE(scn.find("\nNumviews 6\n"), std::string::npos);
    EXPECT_EQ(Count(scn, "\nCalview "), 4u);
    EXPECT_EQ(Count(scn, "\nEye flags "), 4u * 5u);
    EXPECT_EQ(Count(scn, "\nCame V0.01 "), 4u);
    EXPECT_EQ(Count(scn, "\nEyeC V0.01 "), 3u);
    EXPECT_NE(scn.find("\nName photo_3_jpg\n"), std::string::npos);
    EXPECT_EQ(scn.find("photo_4"), std::string::npos);
    EXPECT_NE(scn.find("\nLeft 0.050000 top 0.050000 width 1 height 1"),
              std::string::npos);
}

TEST_F(CaligariWriterTest, ACubeHasEightWorldVerticesAndAMaterialPerFace) {
    std::vector<sFace> faces = CubeFaces();
    faces[2].displayKey = 5;
    Add("cube", faces);
    const std::string scn = ExportScn();
    EXPECT_NE(scn.find("\nPolH V0.04 Id 7 Parent 6 Size -1\nName cube\n"),
              std::string::npos);
    EXPECT_NE(scn.find("\nWorld Vertices 8\n"), std::string::npos);
    EXPECT_NE(scn.find("\nTexture Vertices 4\n"), std::string::npos);
    EXPECT_NE(
        scn.find("\nFaces 6\nFace verts 4 flags 16 mat 0\n<0,0> <1,1> <2,2> <3,3> "),
        std::string::npos);
    EXPECT_EQ(Count(scn, "\nMat1 V0.06 "), 6u);
    // The textured face's material names its texture by full path; the
    // texture numbers start at 1.
    const std::string path = (dir / "scene0001.png").string();
    EXPECT_EQ(Count(scn, FormatText("\ntexture: %zu%s\n", path.size(), path.c_str())),
              1u);
    EXPECT_TRUE(Exists("scene0001.png"));
}

TEST_F(CaligariWriterTest, VerticesAreWrittenInTheObjectsFrame) {
    TFacePrimitive* p = Add("moved", {Face({5, 0, 0, 6, 0, 0, 6, 1, 0})});
    p->GetStateObject()->SetValue(TPrimitive::kX0, 5);
    const std::string scn = ExportScn();
    EXPECT_NE(scn.find("\ncenter 5.000000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(
        scn.find("\nWorld Vertices 3\n0.000000 0.000000 0.000000\n1.000000 0.000000 "
                 "0.000000\n1.000000 1.000000 0.000000\n"),
        std::string::npos);
    EXPECT_NE(scn.find("\nTransform\n1.000000 -0.000000 0.000000 5.000000\n"),
              std::string::npos);
}

}  // namespace
