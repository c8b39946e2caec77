// What the tests of placement, creation and contour editing share: a scene
// whose world camera shows a 320 x 240 view from (2, -20, 12) towards the
// origin, a headless application with the program's built resources (so
// that new primitives take their names from the "$low ascii" list), a
// notification handler that counts codes, and the document round trip.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/box2d.h"
#include "model/notificationhandler.h"
#include "model/persisttext.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "model/stream.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

namespace creationtest {

// Counts every notification by code.
class TCountingHandler : public TNotificationHandler {
  public:
    void Notify(int code) override { ++counts[code]; }
    void ShowMessage(const TUIString&) override {}
    TRefString DocumentName() override { return TRefString(); }
    TRefString DocumentFolder() override { return TRefString(); }
    int Count(int code) const {
        auto it = counts.find(code);
        return it == counts.end() ? 0 : it->second;
    }
    std::map<int, int> counts;
};

inline std::string WriteToText(TWorldScene& scene) {
    TStringStream out;
    scene.Write(out);
    return std::string(out.GetText());
}

class CreationTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(shell.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        scene.SetEditLocked(0);
        LookFrom(TVector3D(2, -20, 12), TVector3D(0, 0, 0));
        scene.SetNotificationHandler(&handler);
    }
    void TearDown() override { scene.SetNotificationHandler(nullptr); }

    // The world camera at |eye| looking at |target|, f = 35, 320 x 240.
    void LookFrom(const TVector3D& eye, const TVector3D& target) {
        LookFrom(scene, eye, target);
    }
    static void LookFrom(TWorldScene& aimed, const TVector3D& eye,
                         const TVector3D& target) {
        TWorldCamera& camera = aimed.GetWorldCamera();
        camera.SetScreenFromBox(TBox2D(0, 0, 320, 240));
        camera.SetEye(eye);
        camera.SetAngles(CameraAnglesFromLookAt(eye, target, TVector3D(0, 0, 1)));
        camera.SetFocalLength(35);
    }

    // An unturned box of |l| x |w| x |h| standing at (|x|, |y|, 0).
    TCubePrimitive* AddBox(const char* name, double x, double y, double l, double w,
                           double h) {
        return AddBox(scene, name, x, y, l, w, h);
    }
    static TCubePrimitive* AddBox(TWorldScene& into, const char* name, double x, double y,
                                  double l, double w, double h) {
        auto box = std::make_unique<TCubePrimitive>(TRefString(name));
        TCubePrimitive* raw = box.get();
        const double values[] = {0, 0, 0, x, y, 0, l, w, h};
        for (std::uint32_t i = 0; i < 9; ++i)
            raw->GetStateObject()->SetValue(i, values[i]);
        EXPECT_TRUE(into.AddPrimitive(std::move(box)));
        return raw;
    }

    // The scene written, read into a new scene and written again gives the
    // same text.
    void ExpectReopensIdentical() { ExpectReopensIdentical(scene); }
    static void ExpectReopensIdentical(TWorldScene& written) {
        const std::string text = WriteToText(written);
        TWorldScene back;
        TStringStream in(text.c_str());
        try {
            back.Read(in);
        } catch (MPersistent::EError code) {
            FAIL() << "reading back failed with " << code << "\n" << text;
        }
        EXPECT_EQ(WriteToText(back), text);
    }

    CHeadlessShell shell;
    TCountingHandler handler;
    TWorldScene scene;
};

}  // namespace creationtest
