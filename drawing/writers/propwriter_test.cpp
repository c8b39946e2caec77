// The prop file writer: geometry block, materials per texture, the base
// name in its four places.
#include "drawing/writers/propwriter.h"

#include "drawing/writers/writerfixture_test.h"

namespace {

using namespace writertest;

class PropWriterTest : public WriterTest {
  protected:
    // Each call uses a new writer, so no numbering or material carries over between exports.
    std::string ExportProp(const char* base = "house") {
        TVestoPropFileWriter writer;
        EXPECT_TRUE(Export(writer, base, bmp));
        return Read(std::string(base) + ".pp2");
    }
    TTestBmpStreamer bmp;
};

TEST_F(PropWriterTest, TwoTexturesGiveSixMaterialBlocksAndTheNameFourTimes) {
    Add("b", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, 5),
              Face({0, 0, 1, 1, 0, 1, 1, 1, 1}, {0, 0, 1, 0, 1, 1}, 6)});
    Add("a", {Face({0, 0, 2, 1, 0, 2, 1, 1, 2}, {0, 0, 1, 0, 1, 1}, 6),
              Face({0, 0, 3, 1, 0, 3, 1, 1, 3})});
    const std::string prop = ExportProp();
    // One block for "none" and one for each of the two textures. The leading tab and small m keep
    // presetMaterial out of this count.
    EXPECT_EQ(Count(prop, "\tmaterial "), 3u);
    EXPECT_EQ(Count(prop, "\tpresetMaterial "), 3u);
    EXPECT_EQ(Count(prop, "\tmaterial mat1\n"), 1u);
    EXPECT_EQ(Count(prop, "\t\ttextureMap \"house0001.bmp\"\n\t\t\t\t0 0\n"), 2u);
    // Four uses of the prop's name, plus four texture map lines: two textures, each named in a
    // material and a preset block.
    EXPECT_EQ(Count(prop, "house"), 4u + 4u);
    EXPECT_EQ(Count(prop, "prop house\n"), 2u);
    EXPECT_EQ(Count(prop, "\tname house\n"), 1u);
    EXPECT_EQ(Count(prop, "\taddActor house\n"), 1u);
    // "a" starts with the texture "b" ended with: no usemtl between them.
    EXPECT_EQ(LinesStartingWith(prop, "\t\tusemtl "),
              (std::vector<std::string>{"\t\tusemtl mat0", "\t\tusemtl mat1",
                                        "\t\tusemtl none"}));
    // The third face is the first of "a". Object "b" used vertices 1 to 6 and, by sharing, texture
    // points 1 to 3, so this face has 7 to 9 and 4 to 6, written in reverse.
    EXPECT_EQ(LinesStartingWith(prop, "\t\tf  ")[2], "\t\tf  9/6 8/5 7/4 ");
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"house.pp2", "house0000.bmp", "house0001.bmp"}));
    EXPECT_EQ(Count(prop, "customMaterial\t32\n"), 1u);
}

TEST_F(PropWriterTest, AnEmptySceneMatchesItsGoldenCopy) {
    // The base name is part of the file's text, so it has to match the golden copy.
    ExpectGolden(ExportProp("empty"), "empty.pp2");
}

}  // namespace
