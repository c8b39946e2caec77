// The outline pin on a real sphere primitive: its row against central
// differences over the camera's and the sphere's variables, and its zero on
// the outline the sphere's world object draws in the photograph.
#include <memory>

#include <gtest/gtest.h>

#include "model/primitives/quadricprimitives.h"
#include "model/primitives/worldobject.h"
#include "model/statevector.h"
#include "scene/constraints/constraint.h"
#include "scene/constraints/constraintfixture_test.h"

namespace {

using constraint_testing::AimCamera;
using constraint_testing::EvaluateAlone;
using constraint_testing::ExpectRowsMatchCentralDifferences;

struct sSpherePin {
    sSpherePin() : sphere("ball") {
        AimCamera(camera, TVector3D(7.5, -5.5, 3.5), TVector3D(0.3, 0.2, 0.6));
        TStateObject& s = *sphere.GetStateObject();
        s.SetValue(3, 0.4);
        s.SetValue(4, -0.3);
        s.SetValue(5, -0.2);
        s.SetValue(6, 1.1);
        for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i) {
            state.AddVariable(camera.GetStateObject(), i);
        }
        // The angles are frozen: the solver moves X0, Y0, Z0 and R.
        for (std::uint32_t i = 3; i < 7; ++i) state.AddVariable(s, i);
    }
    TPortRef Quadric() { return TPortRef(&sphere, 0, TPortRef::kQuadricOutputs); }

    TWorldCamera camera;
    TSpherePrimitive sphere;
    TStateVector state;
};

TEST(QuadricPinTest, SphereRowMatchesCentralDifferences) {
    sSpherePin pin;
    for (const TVector2D pixel : {TVector2D(300, 200), TVector2D(380, 260)}) {
        TEllipsoidConstraint constraint(pixel, pin.Quadric(), &pin.camera);
        ExpectRowsMatchCentralDifferences(constraint, pin.state);
    }
}

TEST(QuadricPinTest, VanishesOnTheWorldObjectsOutline) {
    sSpherePin pin;
    std::unique_ptr<TWorldObject> world(pin.sphere.CreateWorldObject(pin.camera));
    const TPolygon2D* outline = world->GetFaceImagePolygon(0);
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->GetCount(), 48u);
    TVector2D middle(0, 0);
    for (std::uint32_t i = 0; i < 48; ++i) middle = middle + (*outline)[i] / 48.0;
    TEllipsoidConstraint inside(middle, pin.Quadric(), &pin.camera);
    const double scale = EvaluateAlone(inside, pin.state.GetCount()).rhs[0];
    ASSERT_GT(scale, 0.0);
    for (std::uint32_t i = 0; i < 48; i += 7) {
        TEllipsoidConstraint on((*outline)[i], pin.Quadric(), &pin.camera);
        EXPECT_NEAR(EvaluateAlone(on, pin.state.GetCount()).rhs[0], 0.0, 1e-7 * scale)
            << i;
    }
}

}  // namespace
