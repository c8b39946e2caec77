// The VRML 2.0 writer: faces, texture DEF and USE, viewpoints, the camera
// tour and the page beside the world.
#include "drawing/writers/vrmlwriter.h"

#include <cmath>

#include "drawing/writers/writerfixture_test.h"
#include "model/quaternion.h"

namespace {

using namespace writertest;

// Exports small scenes as VRML into a scratch folder and checks the text for axes, winding,
// texture definitions, safe names, viewpoints and the camera tour. Tests on this fixture fill the
// scene first and then call ExportWorld, which runs a fresh writer and returns the finished world
// as a string to search or count. Image and page files are looked up in the same folder. The
// VrmlViewpoint tests need neither scene nor file: they call ViewpointOf on a camera and check the
// geometry it returns.
class VrmlWriterTest : public WriterTest {
  protected:
    // The scene's own key frames serve as the tour path, so a test that adds none gets a world
    // without a tour. The scene must be complete before the call.
    std::string ExportWorld(const char* base = "world") {
        TVRMLFileWriter writer(&scene.GetKeyframes());
        // EXPECT is used because the ASSERT macros cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(Export(writer, base));
        return Read(std::string(base) + ".wrl");
    }
};

TEST_F(VrmlWriterTest, ATriangleIsWrittenInVrmlAxesWithItsWindingReversed) {
    Add("tri", {Face({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    const std::string world = ExportWorld();
    // Scene corner (1, 0, 0) becomes (0, 0, 1) and (0, 1, 0) becomes (1, 0, 0). The points keep
    // their order; only the index list below runs backwards.
    EXPECT_NE(world.find("\t\t\t\t\t0.000000 0.000000 0.000000,\n"
                         "\t\t\t\t\t0.000000 0.000000 1.000000,\n"
                         "\t\t\t\t\t1.000000 0.000000 0.000000\n"),
              std::string::npos);
    EXPECT_NE(world.find("coordIndex [2, 1, 0, -1]\n"), std::string::npos);
    ExpectGolden(world, "triangle.wrl");
}

TEST_F(VrmlWriterTest, FacesOfOneObjectShowingOneTextureDefineItOnce) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, 5),
                 Face({0, 0, 1, 1, 0, 1, 1, 1, 1}, {0, 0, 1, 0, 1, 1}, 5)});
    const std::string world = ExportWorld();
    EXPECT_EQ(Count(world, "texture DEF TEXwall ImageTexture {url \"world0000.png\"}"),
              1u);
    // The second face refers back by name, which works only because the DEF stands earlier in the
    // file.
    EXPECT_EQ(Count(world, "texture USE TEXwall\n"), 1u);
    EXPECT_EQ(Count(world, "texCoordIndex [2, 1, 0, -1]"), 2u);
    EXPECT_EQ(Count(world, "material Material"), 0u);
}

TEST_F(VrmlWriterTest, TextureCoordinatesAreWrittenAsUAndOneMinusV) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0.25, 0.1, 0.75, 0.2, 0.5, 0.9}, 5)});
    const std::string world = ExportWorld();
    // The v values 0.1, 0.2 and 0.9 turn into 0.9, 0.8 and 0.1, while u and the order of the
    // points stay as they were.
    EXPECT_NE(world.find("\t\t\t\ttexCoord TextureCoordinate {point [\n"
                         "\t\t\t\t\t0.250000 0.900000,\n"
                         "\t\t\t\t\t0.750000 0.800000,\n"
                         "\t\t\t\t\t0.500000 0.100000\n"
                         "\t\t\t\t]}\n"),
              std::string::npos)
        << world;
}

TEST_F(VrmlWriterTest, TheNextObjectDefinesItsOwnTextureEvenWhenItIsTheSame) {
    // List order is descending names: "b" reports first, then "a".
    Add("b", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5)});
    Add("a", {Face({0, 0, 1, 1, 0, 1, 1, 1, 1}, {}, 5)});
    const std::string world = ExportWorld();
    EXPECT_EQ(Count(world, "texture DEF TEXb "), 1u);
    EXPECT_EQ(Count(world, "texture DEF TEXa "), 1u);
    EXPECT_EQ(Count(world, "USE"), 0u);
    // Both objects show key 5, so one image file serves both although each defines the texture
    // under its own name.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"world.html", "world.wrl", "world0000.png"}));
}

TEST_F(VrmlWriterTest, NamesTheFormatCannotCarryAreMadeSafe) {
    TFacePrimitive* p = Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5)});
    // Each unsuitable character becomes one underscore, and another goes in front because the name
    // begins with a digit: 2, blank and quote give _2__.
    p->SetName("2 \"big\" wall\nnorth");
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>("front view-2")));
    const std::string world = ExportWorld("my \"house\"");
    EXPECT_NE(world.find("\tDEF _2__big__wall_north Transform"), std::string::npos);
    EXPECT_NE(world.find("texture DEF TEX_2__big__wall_north ImageTexture {url "
                         "\"my__house_0000.png\"}"),
              std::string::npos);
    EXPECT_NE(world.find("DEF front_view_2 Viewpoint {"), std::string::npos);
    // The image takes the cleaned base name, while the world and the page keep the name as given.
    EXPECT_TRUE(Exists("my__house_0000.png"));
    const std::string page = Read("my \"house\".html");
    // The page has to refer to the world with blank and quotes percent-encoded, and no raw quoted
    // name may appear in it.
    EXPECT_NE(page.find("my%20%22house%22.wrl"), std::string::npos);
    EXPECT_EQ(page.find("\"house\""), std::string::npos);
}

TEST_F(VrmlWriterTest, WithoutACameraPathTheWorldEndsAfterTheViewpoints) {
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>("north.jpg")));
    // A single key frame is one short of a tour, so this tests the limit rather than an empty
    // path.
    scene.GetKeyframes().AddKeyframe(scene.GetWorldCamera());
    const std::string world = ExportWorld();
    // One viewpoint is the current camera's and one the image's; a tour would add its own.
    EXPECT_EQ(Count(world, " Viewpoint {\n"), 2u);
    EXPECT_NE(world.find("DEF current_view Viewpoint"), std::string::npos);
    EXPECT_NE(world.find("DEF north_jpg Viewpoint"), std::string::npos);
    EXPECT_EQ(world.find("Interpolator"), std::string::npos);
    EXPECT_EQ(world.substr(world.size() - 2), "}\n");
    EXPECT_TRUE(Exists("world.html"));
}

TEST_F(VrmlWriterTest, ACameraPathGivesATourWithAKeyPerFrame) {
    TKeyframeInterpolator& path = scene.GetKeyframes();
    ASSERT_TRUE(AddTourPath(path));
    const std::int32_t frames = path.FrameCount();
    ASSERT_GE(frames, 2);
    const std::string world = ExportWorld();
    // Three key lists, one per interpolator, must each end at exactly 1, the end of the cycle.
    EXPECT_EQ(Count(world, " 1. ]\n"), 3u);
    EXPECT_EQ(Count(world, "DEF RotInterp OrientationInterpolator"), 1u);
    // The path lasts only 0.1 seconds, yet the cycle is expected to be a whole second.
    EXPECT_NE(world.find("cycleInterval 1 # second animation"), std::string::npos);
    EXPECT_NE(world.find("DEF TourGuide Viewpoint"), std::string::npos);
    EXPECT_NE(world.find("ROUTE StartTour.touchTime\t\tTO TIME.startTime"),
              std::string::npos);
    // Every frame and the first once more, in each of the three value lists.
    const std::size_t start = world.find("DEF FovInterp");
    const std::size_t end = world.find("]}", start);
    // The 1 is the repeated first frame, the 2 stands for two more tab-indented lines of the node.
    // A path of 2 frames would give 5.
    EXPECT_EQ(Count(world.substr(start, end - start), "\n\t"),
              static_cast<std::size_t>(frames) + 1 + 2);
}

TEST(VrmlViewpoint, TheOrientationTurnsTheDefaultViewOntoTheCamera) {
    TWorldCamera camera;
    camera.SetEye(TVector3D(1, 2, 3));
    camera.SetAngles(TVector3D(0.3, 1.1, -0.4));
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    const auto view = TVRMLFileWriter::ViewpointOf(camera, 1);
    TQuaternion q;
    q.SetAxisAngle(view.axis, view.angle);
    TQuaternion conj = q;
    conj.Conjugate();
    // Rotates v as q p q*, with p having a zero real part. The conjugate equals the inverse only
    // for a unit quaternion, so this relies on the axis being of unit length.
    const auto rotate = [&](const TVector3D& v) {
        TQuaternion p(v.x, v.y, v.z, 0);
        TQuaternion r = q;
        r *= p;
        r *= conj;
        return TVector3D(r.x, r.y, r.z);
    };
    TVector3D d = view.lookAt - view.position;
    d.Normalize();
    const TVector3D looks = rotate(TVector3D(0, 0, -1));
    // Both vectors have unit length, so a dot product of 1 means the same direction.
    EXPECT_NEAR(Dot(looks, d), 1.0, testutil::kLoose);
    const TVector3D g = camera.GetLookAt();
    // GetLookAt supplies the up vector, reordered here to VRML axes. It need not be at right
    // angles to the view, so its part along d is removed before the comparison.
    TVector3D up(g.y, g.z, g.x);
    up = up - Dot(up, d) * d;
    up.Normalize();
    EXPECT_NEAR(Dot(rotate(TVector3D(0, 1, 0)), up), 1.0, testutil::kLoose);
}

// The viewpoint spans the angle the photograph's frame does across its
// smaller side: 2 atan(12.5 / f) for a frame wider than high, the frame
// being 25 units high at focal length f.
TEST(VrmlViewpoint, TheFieldOfViewIsThePhotographsAngle) {
    struct sCase {
        double f, width, height, angle;
    };
    // In the square case half the side over f is 12.5 / 25 = 0.5. The upright frame is 25 x 480 /
    // 640 = 18.75 wide, so its width is the smaller side and the half is 12.5 x 0.75.
    for (const sCase& c : {sCase{38, 640, 480, 2 * std::atan(12.5 / 38)},
                           sCase{25, 500, 500, 2 * std::atan(0.5)},
                           sCase{38, 480, 640, 2 * std::atan(12.5 * 0.75 / 38)}}) {
        TWorldCamera camera;
        camera.SetFocalLength(c.f);
        camera.SetScreenFromBox(TBox2D(0, 0, c.width, c.height));
        EXPECT_NEAR(TVRMLFileWriter::ViewpointOf(camera, 1).fieldOfView, c.angle, 1e-12)
            << c.f << " " << c.width << "x" << c.height;
    }
    // About 0.636 rad at f = 38, where atan(25 / f) gives 0.582.
    EXPECT_NEAR(2 * std::atan(12.5 / 38), 0.636, 1e-3);
}

}  // namespace
