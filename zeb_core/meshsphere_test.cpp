// Bounding spheres of mesh objects: the centroid of the present faces and
// the farthest coordinate, through the one-call form, the plug and the
// visitors.
#include "zeb_core/meshsphere.h"

#include "zeb_core/dutrans.h"
#include "zeb_core/meshtest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zeb {
namespace {

std::unique_ptr<DuTrans> Triangle() {
    auto mesh = std::make_unique<DuTrans>();
    auto* t = new DuTriang(0, 0, 1000);
    testing::BuildTriang(*t, 3, {{0, 1, 2}});
    mesh->SetTriang(t);
    mesh->coords.Append(FVector{0, 0, 0});
    mesh->coords.Append(FVector{2, 0, 0});
    mesh->coords.Append(FVector{0, 2, 0});
    return mesh;
}

TEST(MeshSphereTest, OneTriangle) {
    auto mesh = Triangle();
    DuTrans* list[] = {mesh.get()};
    RFOBSpherePlug plug;
    plug.ComputeSphere(list, 1);
    EXPECT_TRUE(plug.valid);
    EXPECT_NEAR(plug.centre[0], 2.0f / 3, 1e-6f);
    EXPECT_NEAR(plug.centre[1], 2.0f / 3, 1e-6f);
    EXPECT_EQ(plug.centre[2], 0.0f);
    EXPECT_NEAR(plug.radius, std::sqrt(20.0f) / 3, 1e-6f);

    // The visitors make the same two passes.
    DuBSphereComputer computer;
    CenterUpdater centre(computer);
    RadiusUpdater radius(computer);
    DuTransVisitor& first = centre;
    first.Visit(*mesh);
    computer.FinishCenter();
    radius.Visit(*mesh);
    EXPECT_FLOAT_EQ(computer.Radius(), plug.radius);
}

TEST(MeshSphereTest, HiddenFacesLeaveTheCentreAtTheOrigin) {
    auto mesh = Triangle();
    mesh->Triang()->Faces()->flags |= DuFace::kNotPresent;
    auto bare = std::make_unique<DuTrans>();  // coordinates only
    bare->coords.Append(FVector{0, 0, -3});
    DuTrans* list[] = {mesh.get(), bare.get()};
    float centre[3] = {9, 9, 9};
    float radius = 0;
    DuBSphereComputer::ComputeSphere(list, 2, centre, &radius);
    EXPECT_EQ(centre[0], 0.0f);
    EXPECT_EQ(centre[1], 0.0f);
    EXPECT_EQ(centre[2], 0.0f);
    EXPECT_FLOAT_EQ(radius, 3.0f);
}

}  // namespace
}  // namespace zeb
