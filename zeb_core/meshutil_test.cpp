// Mesh utilities: circle apex, weights, the in-circle value, and the VRML
// dump read back by an independent reader (view3dscene's tovrmlx3d; the
// test skips when it is not installed, scripts/deps.sh --tests installs it).
#include "zeb_core/meshutil.h"

#include "zeb_core/meshtest.h"
#include "zeb_core/shell_test.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace zeb {
namespace {

// Checks the geometry helpers against small cases worked by hand, then has an outside converter
// read a cube written by WriteVRML. The numeric cases cover the fallback results for degenerate
// input as well as ordinary values. For the dump, regular expressions count the numbers in the
// converted text, so the sizes of its two lists are compared, not their values.
TEST(MeshUtilTest, CircleApex) {
    FVector out;
    ASSERT_TRUE(CircleApex(FVector{1, 0, 0}, FVector{0, 1, 0}, out));
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.y, 1);
    EXPECT_FALSE(CircleApex(FVector{1, 0, 0}, FVector{2, 0, 0}, out));
    // A zero vector is not refused as parallel; the expected y is half of the other vector's 4.
    ASSERT_TRUE(CircleApex(FVector{}, FVector{2, 4, 0}, out));
    EXPECT_FLOAT_EQ(out.y, 2);
}

TEST(MeshUtilTest, PlanarWeights) {
    const FVector p1{0, 0, 0}, p2{1, 0, 0}, p3{0, 1, 0};
    FVector w;
    PlanarWeights(w, p1, p2, p3, p1, false);
    EXPECT_FLOAT_EQ(w.x, 1);
    EXPECT_FLOAT_EQ(w.y, 0);
    // At the centroid squaring changes nothing: each weight goes from 1/3 to 1/9, and dividing by
    // their sum, 1/3, gives 1/3 again.
    for (bool squared : {false, true}) {
        PlanarWeights(w, p1, p2, p3, FVector{1.0f / 3, 1.0f / 3, 0}, squared);
        EXPECT_NEAR(w.x, 1.0f / 3, 1e-6f);
        EXPECT_NEAR(w.y, 1.0f / 3, 1e-6f);
        EXPECT_NEAR(w.z, 1.0f / 3, 1e-6f);
    }
    // Swapping p2 and p3 turns the triangle clockwise, so (1, 0, 0) is expected instead of the
    // point's 0.5, 0.25, 0.25.
    PlanarWeights(w, p1, p3, p2, FVector{0.25f, 0.25f, 0}, false);
    EXPECT_EQ(w.x, 1.0f);
    EXPECT_EQ(w.y, 0.0f);
    TriangleWeights(w, p1, p2, p3, FVector{0.25f, 0.5f, 7});
    EXPECT_NEAR(w.x + w.y + w.z, 1.0f, 1e-6f);
    EXPECT_NEAR(w.y, 0.25f, 1e-6f);
    EXPECT_NEAR(w.z, 0.5f, 1e-6f);
}

TEST(MeshUtilTest, InCircleValue) {
    const FVector a0{1, 0, 0}, a1{-1, 0, 0}, a3{0, -1, 0};
    // a0, a1 and a3 lie on the unit circle, and the value is 1 minus the squared distance from its
    // centre: 1 - 0.25 here, 1 - 4 below.
    EXPECT_NEAR(InCircleValue(a0, a1, FVector{0, 0.5f, 0}, a3), 0.75f, 1e-5f);
    EXPECT_NEAR(InCircleValue(a0, a1, FVector{0, 2, 0}, a3), -3.0f, 1e-5f);
    // a2 - a3 is (1, 0, 0), parallel to a0 - a1, so no single plane is fixed and the largest float
    // is expected.
    EXPECT_EQ(InCircleValue(a0, a1, FVector{1, -1, 0}, a3), 3.4028235e38f);
}

std::size_t Count(const std::string& text, const std::regex& pattern) {
    return std::size_t(std::distance(
        std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(MeshUtilTest, VrmlDumpIsReadByAnIndependentReader) {
    int status = 0;
    testing::RunCommand("tovrmlx3d --version >/dev/null 2>&1", status);
    if (status != 0) GTEST_SKIP() << "tovrmlx3d (view3dscene) is not installed";
    DuTriang t(0, 0, 1000);
    testing::BuildTriang(t, 8, testing::kCubeFaces);
    // A vertex without a coordinate and a face over it are left out.
    DuVert* loose = t.AddVert(0, -1);
    DuFace* hole = t.AddFace(0, 12);
    hole->vert[0] = hole->vert[1] = t.Verts()->next;
    hole->vert[2] = loose;
    DynArray<FVector> coords;
    for (int i = 0; i < 8; ++i) coords.Append(testing::CubeCorner(i));
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("zeb_vrml_" + std::to_string(getpid()) + ".wrl");
    {
        std::ofstream out(file);
        WriteVRML(out, coords, t);
    }
    const std::string x3d = testing::RunCommand(
        "tovrmlx3d '" + file.string() + "' --encoding=classic 2>&1", status);
    // Removed before the first check of the result, because a failing ASSERT leaves the test at
    // once.
    std::filesystem::remove(file);
    ASSERT_EQ(status, 0) << x3d;
    // The reader knows no Complexity node (a rendering hint); nothing
    // else may draw a warning.
    const std::string other = std::regex_replace(
        x3d, std::regex(".*Unknown node of type \"Complexity\".*"), "");
    EXPECT_EQ(other.find("Warning"), std::string::npos) << x3d;
    const std::size_t points = x3d.find("point");
    const std::size_t index = x3d.find("coordIndex");
    ASSERT_NE(points, std::string::npos) << x3d;
    ASSERT_NE(index, std::string::npos) << x3d;
    const std::string pointList = x3d.substr(points, x3d.find(']', points) - points);
    const std::string indexList = x3d.substr(index, x3d.find(']', index) - index);
    const std::regex number("-?[0-9.]+(e-?[0-9]+)?");
    EXPECT_EQ(Count(pointList, number), 24u) << pointList;
    EXPECT_EQ(Count(indexList, std::regex("-1")), 12u) << indexList;
    // Twelve triangles, each with three indices and a closing -1, make 48; the extra face would
    // make it 52.
    EXPECT_EQ(Count(indexList, number), 48u) << indexList;
    // The vertices' own indices are untouched.
    EXPECT_EQ(loose->index, -1);
}

}  // namespace
}  // namespace zeb
