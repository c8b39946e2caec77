// Scenes the solver's tests share: real boxes in front of a photograph of
// 320 x 240 pixels whose camera looks at the origin, and point pins made by
// projecting corners through that camera.
//
// The solve stops once the error measure (the norm of the gained residuals
// in screen heights over the number of rows) is below 1e-6; with eight
// corner pins that leaves about 0.003 screen heights / 1000 per pin, 0.007
// pixels at this height.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "drawing/imagestreamer.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace solvertest {

// Answers the paths it is registered for with its size (320 x 240 unless
// told) and no pixels, which a solve never needs.
class TSizedStreamer : public TImageStreamer {
  public:
    TSizedStreamer(int width = 320, int height = 240) : width_(width), height_(height) {}
    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString, const TPixels*) const override { return false; }
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int& width, int& height) const override {
        width = width_;
        height = height_;
        return true;
    }
    TRefString FormatName() const override { return "sized photo"; }

  private:
    int width_;
    int height_;
};

// Paths ending in ".photo320" are 320 x 240 photographs.
inline void RegisterSizedStreamer() {
    static TSizedStreamer streamer;
    static const bool registered =
        TStreamerFactory::RegisterStreamer(".photo320\0", &streamer);
    (void)registered;
}

inline constexpr const char* kPhoto = "front.photo320";

// A box of size (l, w, h) standing at (x, y, 0), unturned.
inline TCubePrimitive* AddBox(TWorldScene& scene, const char* name, double x, double y,
                              double l = 2, double w = 3, double h = 1.5) {
    auto box = std::make_unique<TCubePrimitive>(name);
    TCubePrimitive* raw = box.get();
    TStateObject& state = *box->GetStateObject();
    const double values[] = {0, 0, 0, x, y, 0, l, w, h};
    for (std::uint32_t i = 0; i < 9; ++i) state.SetValue(i, values[i]);
    EXPECT_TRUE(scene.AddPrimitive(std::move(box)));
    return raw;
}

// The photograph |name| (ending in ".photo320"), its camera at |eye| looking
// at the origin with a focal length of 35.
inline TWorldImage* AddNamedPhoto(TWorldScene& scene, const char* name,
                                  const TVector3D& eye) {
    RegisterSizedStreamer();
    auto image = std::make_unique<TWorldImage>(name);
    TWorldImage* raw = image.get();
    EXPECT_TRUE(scene.AddImage(std::move(image)));
    TWorldCamera& camera = raw->GetCamera();
    camera.SetEye(eye);
    camera.SetAngles(
        CameraAnglesFromLookAt(eye, TVector3D(0, 0, 0.5), TVector3D(0, 0, 1)));
    camera.SetFocalLength(35);
    return raw;
}

// The photograph kPhoto, made current, its camera at |eye|.
inline TWorldImage* AddPhoto(TWorldScene& scene,
                             const TVector3D& eye = TVector3D(3, -14, 6)) {
    TWorldImage* raw = AddNamedPhoto(scene, kPhoto, eye);
    scene.SetCurrentImage(raw);
    return raw;
}

// A point pin on corner |corner| of |box| at the pixel where the photograph's
// camera sees it now; answers the pin, which the scene owns.
inline TSymbolicPointConstraint* PinCorner(TWorldScene& scene, TPrimitive& box,
                                           std::uint32_t corner) {
    TWorldImage* image = scene.FindImage(kPhoto);
    const TVector2D pixel = image->GetCamera().Project(box.GetWorldVertex(corner));
    auto pin = std::make_unique<TSymbolicPointConstraint>(
        pixel.x, pixel.y, TVertexName(box.GetName(), 3 * corner), kPhoto);
    TSymbolicPointConstraint* raw = pin.get();
    scene.AddConstraint(std::move(pin));
    return raw;
}

}  // namespace solvertest
