// What the snapping and interactor tests share: a scene in edit mode with
// one photograph seen through a view of half its size (so k = 2), set up
// from a case of testdata/snap_fixture.txt (pixels computed independently
// with numpy), boxes placed like the fixture's, the program's resources for
// the texts, and a handler that counts the scene's notifications.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/box2d.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/creationfixture_test.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace snaptest {

// A photograph of a fixed size that needs no file.
class TSizedPhoto : public TWorldImage {
  public:
    TSizedPhoto(const char* name, double width, double height)
        : TWorldImage(TRefString(name)), size_(width, height) {}
    TVector2D PhotoSize() const override { return size_; }

  private:
    TVector2D size_;
};

using creationtest::TCountingHandler;

// One case of the fixture.
struct sSnapCase {
    TVector3D eye, angles;
    double focal = 0;
    TVector2D center, photoSize, viewSize;
    double box[6] = {};         // X Y Z L W H
    TVector3D corners[8];       // world
    TVector2D cornerPixels[8];  // photograph pixels
    TVector2D pointer, foot;    // view pixels
};

inline std::map<std::string, sSnapCase> ReadSnapFixture() {
    std::map<std::string, sSnapCase> cases;
    std::ifstream in(testutil::SourcePath("app/interaction/testdata/snap_fixture.txt"));
    EXPECT_TRUE(in.good()) << "snap_fixture.txt is missing";
    std::string line, current;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "camera") {
            words >> current;
            sSnapCase& c = cases[current];
            words >> c.eye.x >> c.eye.y >> c.eye.z >> c.angles.x >> c.angles.y >>
                c.angles.z >> c.focal >> c.center.x >> c.center.y >> c.photoSize.x >>
                c.photoSize.y >> c.viewSize.x >> c.viewSize.y;
        } else if (kind == "box") {
            for (double& v : cases[current].box) words >> v;
        } else if (kind == "corner") {
            int i = 0;
            words >> i;
            sSnapCase& c = cases[current];
            words >> c.corners[i].x >> c.corners[i].y >> c.corners[i].z >>
                c.cornerPixels[i].x >> c.cornerPixels[i].y;
        } else if (kind == "foot") {
            sSnapCase& c = cases[current];
            words >> c.pointer.x >> c.pointer.y >> c.foot.x >> c.foot.y;
        }
    }
    return cases;
}

class SnapTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(shell.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        scene.SetNotificationHandler(&handler);
        scene.SetEditLocked(0);
    }
    void TearDown() override { scene.SetNotificationHandler(nullptr); }

    // The photograph "front.jpg" and the view of case |name|.
    const sSnapCase& UseCase(const char* name) {
        static const std::map<std::string, sSnapCase> cases = ReadSnapFixture();
        const sSnapCase& c = cases.at(name);
        auto photo =
            std::make_unique<TSizedPhoto>("front.jpg", c.photoSize.x, c.photoSize.y);
        TWorldImage* raw = photo.get();
        EXPECT_TRUE(scene.AddImage(std::move(photo)));
        scene.SetCurrentImage(raw);
        Aim(raw->GetCamera(), c);
        Aim(scene.GetWorldCamera(), c);
        scene.GetWorldCamera().SetScreenFromBox(TBox2D(0, 0, c.viewSize.x, c.viewSize.y));
        return c;
    }
    static void Aim(TWorldCamera& camera, const sSnapCase& c) {
        camera.SetEye(c.eye);
        camera.SetAngles(c.angles);
        camera.SetFocalLength(c.focal);
        camera.SetCenter(c.center);
    }

    // An unturned box of |l| x |w| x |h| standing at (|x|, |y|, |z|).
    TCubePrimitive* AddBox(const char* name, double x, double y, double z, double l,
                           double w, double h) {
        auto box = std::make_unique<TCubePrimitive>(TRefString(name));
        TCubePrimitive* raw = box.get();
        const double values[] = {0, 0, 0, x, y, z, l, w, h};
        for (std::uint32_t i = 0; i < 9; ++i)
            raw->GetStateObject()->SetValue(i, values[i]);
        EXPECT_TRUE(scene.AddPrimitive(std::move(box)));
        scene.UpdateWorldObjects(false);
        return raw;
    }
    TCubePrimitive* AddCaseBox(const char* name, const sSnapCase& c) {
        return AddBox(name, c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
    }

    // A two-sided flat polygon over |points| (local x, y) standing at (|x|,
    // |y|, 0).
    TFlatPolygonPrimitive* AddPolygon(const char* name,
                                      std::initializer_list<TVector2D> points, double x,
                                      double y) {
        auto made = std::make_unique<TFlatPolygonPrimitive>(
            TRefString(name), std::uint32_t(points.size()), false);
        TFlatPolygonPrimitive* raw = made.get();
        std::uint32_t k = 0;
        for (const TVector2D& p : points) raw->SetContourPoint(k++, p);
        raw->GetStateObject()->SetValue(3, x);
        raw->GetStateObject()->SetValue(4, y);
        EXPECT_TRUE(scene.AddPrimitive(std::move(made)));
        scene.UpdateWorldObjects(false);
        return raw;
    }
    // Where |primitive|'s corner is seen in the photograph.
    TVector2D CornerPixel(const TPrimitive& primitive, std::uint32_t corner) {
        return ObjectOf(primitive)->GetVertexImagePoint(corner);
    }

    TWorldObject* ObjectOf(const TPrimitive& primitive) {
        return scene.GetCurrentImage()->FindWorldObject(primitive.GetName());
    }
    // The view pixel whose image point is |ip| (the view is the photograph
    // at half size).
    static TVector2D ViewPoint(const TVector2D& ip) { return 0.5 * ip; }

    CHeadlessShell shell;
    TCountingHandler handler;
    TWorldScene scene;
};

}  // namespace snaptest
