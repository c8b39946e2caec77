// The DXF writer: 3DFACE entities, the fan of faces with more corners.
#include "drawing/writers/dxfwriter.h"

#include "drawing/texturesettings.h"
#include "drawing/writers/writerfixture_test.h"

namespace {

using namespace writertest;

// A face of |n| corners on the unit circle's points k = 0 .. n - 1, at height k.
sFace RoundFace(int n) {
    // The height k gives every corner its own z, so a corner taken out of order shows in the
    // written numbers. For n = 4 the corners are (1, 0, 0), (0, 1, 1), (-1, 0, 2) and (0, -1, 3).
    sFace face;
    for (int k = 0; k < n; ++k)
        face.corners.emplace_back(std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n),
                                  k);
    return face;
}

// One row of the fan table. A triangle repeats its last corner as the fourth, and a face of n
// corners gives n - 2 rows from three corners on, apart from the quadrilateral, which stays whole.
struct sFanCase {
    const char* name;
    int corners;
    // Per 3DFACE, the face corners its four DXF corners take.
    std::vector<std::array<int, 4>> faces;
};

class DxfFanTest : public WriterTest, public ::testing::WithParamInterface<sFanCase> {};

TEST_P(DxfFanTest, FacesBecomeOneQuadOrAFanAroundTheFirstCorner) {
    const sFanCase& c = GetParam();
    const sFace face = RoundFace(c.corners);
    Add("f", {face});
    TDXFFileWriter writer;
    TNoImageStreamer none;
    ASSERT_TRUE(Export(writer, "plan", none));
    const std::string dxf = Read("plan.dxf");
    EXPECT_EQ(Count(dxf, "0\n3DFACE\n"), c.faces.size());
    std::string expected;
    for (const auto& corners : c.faces) {
        expected += "0\n3DFACE\n";
        for (int k = 0; k < 4; ++k) {
            const TVector3D& v = face.corners[static_cast<std::size_t>(corners[k])];
            // Corner k uses the group codes 10 + k, 20 + k and 30 + k, so the fourth corner is
            // written under 13, 23 and 33.
            expected += FormatText("%d\n%f\n%d\n%f\n%d\n%f\n", 10 + k, v.x, 20 + k, v.y,
                                   30 + k, v.z);
        }
    }
    const std::string head = "2\nENTITIES\n";
    const std::size_t at = dxf.find(head);
    // Must stop the test here: npos plus the 11 characters of the head wraps round to 10, and the
    // comparison below would start at a meaningless place.
    ASSERT_NE(at, std::string::npos);
    // Comparing the whole rest of the file also proves that nothing stands between or after the
    // faces. For the two-corner case the expected text is just the section end.
    EXPECT_EQ(dxf.substr(at + head.size()), expected + "0\nENDSEC\n0\nEOF\n");
    // Group code 8 would name a layer. Coordinates are written with decimals, so a height of 8
    // cannot match this by accident.
    EXPECT_EQ(Count(dxf, "\n8\n"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, DxfFanTest,
    ::testing::Values(sFanCase{"Segment", 2, {}}, sFanCase{"Triangle", 3, {{0, 1, 2, 2}}},
                      sFanCase{"Quadrilateral", 4, {{0, 1, 2, 3}}},
                      sFanCase{
                          "Pentagon", 5, {{0, 1, 2, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

class DxfWriterTest : public WriterTest {};

TEST_F(DxfWriterTest, ThePentagonFileMatchesItsGoldenCopy) {
    Add("pentagon", {Face({0, 0, 0, 2, 0, 0, 3, 1.5, 0, 1, 3, 0.5, -1, 1.5, 0.25})});
    TDXFFileWriter writer;
    TNoImageStreamer none;
    ASSERT_TRUE(Export(writer, "pentagon", none));
    ExpectGolden(Read("pentagon.dxf"), "pentagon.dxf");
}

TEST_F(DxfWriterTest, WritesNoTexturesAndSwitchesExtractionOffOnlyDuringTheExport) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5)});
    // Has to come before the writer is constructed, because the constructor takes the copy of the
    // mode that the export puts back at its end.
    SetTextureExtractionMode(2);
    TDXFFileWriter writer;
    ASSERT_TRUE(Export(writer, "plan"));
    EXPECT_EQ(Files(), std::vector<std::string>{"plan.dxf"});
    EXPECT_EQ(GetTextureExtractionMode(), 2);
}

TEST_F(DxfWriterTest, AnEmptySceneWritesTheFourSections) {
    TDXFFileWriter writer;
    TNoImageStreamer none;
    ASSERT_TRUE(Export(writer, "empty", none));
    EXPECT_EQ(
        Read("empty.dxf"),
        "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nENDSEC\n"
        "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
}

}  // namespace
