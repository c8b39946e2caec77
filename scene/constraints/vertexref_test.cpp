// Tests of vertex references: equality and assignment of names, resolution
// through a scene's lookup, the range check against the port's outputs, and
// positions and derivatives read through the resolved form.
#include "scene/constraints/vertexref.h"

#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "scene/constraints/constraintfixture_test.h"

namespace {

using constraint_testing::TFixedPort;

// A scene as far as resolution needs one.
struct sNamedPorts {
    // Compares the keys one by one, since the map holds std::string and the caller passes a
    // TRefString. ResolveIn turns the null for an unknown name into an invalid reference.
    TPort* FindPrimitive(const TRefString& name) {
        for (auto& [key, port] : ports) {
            if (TRefString(key.c_str()) == name) return port;
        }
        return nullptr;
    }
    std::map<std::string, TPort*> ports;
};

TEST(VertexNameTest, EqualNeedsTheSameNameAndNumber) {
    EXPECT_EQ(TVertexName("Box", 3), TVertexName("Box", 3));
    EXPECT_NE(TVertexName("Box", 3), TVertexName("Box", 6));
    EXPECT_NE(TVertexName("Box", 3), TVertexName("Roof", 3));
    TVertexName a("Wall", 9);
    // Assigning through the alias takes the this == &other branch of operator=, which must leave
    // name and number as they were.
    const TVertexName& alias = a;
    a = alias;
    EXPECT_EQ(a, TVertexName("Wall", 9));
    a = TVertexName("Roof", 0);
    EXPECT_EQ(a.GetPrimitiveName(), TRefString("Roof"));
    EXPECT_EQ(a.GetVertexNumber(), 0u);
}

TEST(VertexNameTest, ResolvesThroughTheSceneAndOnlyToExistingCorners) {
    TFixedPort box(std::vector<double>(24, 0.0));  // eight corners
    sNamedPorts scene;
    scene.ports["Box"] = &box;
    // The box has outputs 0 to 23. Number 21 leaves exactly three and 22 leaves two; 24 equals the
    // count, so it passes the first comparison and fails the second with 0 < 3. Adding 3 to
    // 0xFFFFFFFF would wrap to 2, which is why the range check never forms that sum.
    const TPortRef ok = TVertexName("Box", 21).Resolve(scene);
    EXPECT_TRUE(ok.IsValid());
    EXPECT_EQ(ok.GetPort(), &box);
    EXPECT_EQ(ok.GetIndex(), 21u);
    EXPECT_FALSE(TVertexName("Missing", 0).Resolve(scene).IsValid());
    EXPECT_FALSE(TVertexName("Box", 22).Resolve(scene).IsValid());  // z past the end
    EXPECT_FALSE(TVertexName("Box", 24).Resolve(scene).IsValid());
    EXPECT_FALSE(TVertexName("Box", 0xFFFFFFFFu).Resolve(scene).IsValid());
}

TEST(PortRefTest, QuadricReferencesNeedSevenOutputs) {
    TFixedPort sphere(std::vector<double>(7, 0.0));
    EXPECT_TRUE(TPortRef(&sphere, 0, TPortRef::kQuadricOutputs).IsValid());
    // Seven outputs less index 1 leave six, one short of a quadric.
    EXPECT_FALSE(TPortRef(&sphere, 1, TPortRef::kQuadricOutputs).IsValid());
    EXPECT_FALSE(TPortRef(nullptr, 0).IsValid());
    EXPECT_FALSE(TPortRef().IsValid());
}

TEST(PortRefTest, ReadsThePointAndItsDerivativesPerVariable) {
    TFixedPort port({9, 9, 1.5, -2.0, 4.0, 9});
    port.Gradient(2) = TSparseVector(6);
    port.Gradient(2).Append(0.5, 1);
    port.Gradient(2).Append(2.0, 4);
    // Output 3 is given no gradient entries here, so the y derivative is 0 for each variable asked
    // below.
    port.Gradient(4) = TSparseVector(6);
    port.Gradient(4).Append(-3.0, 4);
    const TPortRef ref(&port, 2);
    EXPECT_EQ(ref.GetPoint(), TVector3D(1.5, -2.0, 4.0));
    EXPECT_EQ(ref.GetDerivative(4), TVector3D(2.0, 0.0, -3.0));
    EXPECT_EQ(ref.GetDerivative(1), TVector3D(0.5, 0.0, 0.0));
    EXPECT_EQ(ref.GetDerivative(3), TVector3D(0.0, 0.0, 0.0));
}

}  // namespace
