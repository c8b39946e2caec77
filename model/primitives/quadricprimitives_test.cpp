// The sphere and the cylinder: coefficients and their derivatives, the
// tessellation on the surface, world objects through a camera, textures,
// copies, the record through the registry and broken records.
#include "model/primitives/quadricprimitives.h"

#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/box2d.h"
#include "model/conicoutline.h"
#include "model/densematrix.h"
#include "model/densevector.h"
#include "model/persisttext.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"
#include "model/stream.h"
#include "scene/camera/worldcamera.h"

namespace {

// A primitive of |keyword| named |name| read from |record| through the
// registry; the read error code in |error| (0 when it reads).
std::unique_ptr<TPrimitive> ReadThroughRegistry(const char* keyword, const char* record,
                                                int* error = nullptr,
                                                const char* name = "q") {
    // Registration runs again on each read, so a test can run alone or in any order. It therefore
    // has to tolerate being repeated within one process.
    RegisterQuadricPrimitives();
    TPrimitiveCreator creator = FindPrimitiveCreator(TRefString(keyword));
    if (creator == nullptr) {
        ADD_FAILURE() << "no creator for " << keyword;
        return nullptr;
    }
    TStringStream in(record);
    // Cleared before parsing, so a code left over from the caller's previous read cannot pass for
    // a failure of this one.
    if (error != nullptr) *error = 0;
    try {
        // The creator hands back an owning raw pointer; wrapping it in the same expression leaves
        // no path on which it leaks.
        return std::unique_ptr<TPrimitive>(creator(TRefString(name), in));
    } catch (MPersistent::EError code) {
        // A caller that passes |error| expects a possible failure and checks the code itself.
        // Without it, a thrown code is recorded as a test failure, and the null result still has
        // to be handled.
        if (error != nullptr) {
            *error = code;
        } else {
            ADD_FAILURE() << keyword << " record fails with " << code;
        }
        return nullptr;
    }
}

// Writes |values| to consecutive state variables from X0 on: four for a sphere (X0 Y0 Z0 R), five
// for a cylinder (with H). The three angles before them keep their values. The list length is not
// checked against the state.
void SetShape(TPrimitive& p, std::initializer_list<double> values) {
    std::uint32_t i = TPrimitive::kPoseCount - 3;  // X0 first
    for (double v : values) p.GetStateObject()->SetValue(i++, v);
}

// Reads the outputs through the primitive's own port interface, so the values reflect whatever its
// state holds at the time of the call. That gives 7 numbers for a sphere and 21 for a cylinder.
std::vector<double> Outputs(TPrimitive& p) {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < p.GetCount(); ++i) v.push_back(p.GetValue(i));
    return v;
}

// Every local derivative of |block| against central differences of its
// values, for every input, moving the inputs through |state|.
void ExpectBlockDerivativesMatch(TFunctionBlock& block, TStateObject& state) {
    const std::uint32_t n = block.GetInputCount();
    const std::uint32_t m = block.GetCount();
    TDenseVector values(m);
    TDenseMatrix jacobian(m, n);
    // Row o of the Jacobian is an output and column j an input, the same index the state uses.
    // This holds because the block's inputs are the state's variables in order, which the loop
    // below relies on.
    block.Evaluate(values, jacobian);
    TDenseVector plain(m);
    // The values-only path must agree with the combined one to the last bit, hence the exact
    // comparison. The differences below use this path, so a disagreement would make them test
    // another function.
    block.EvaluateValues(plain);
    for (std::uint32_t o = 0; o < m; ++o)
        EXPECT_EQ(values[o], plain[o]) << "output " << o;
    for (std::uint32_t j = 0; j < n; ++j) {
        const double x = state.GetValue(j);
        // The step grows with the input: 0.004 at x = -40, but 1e-4 for inputs of size one or
        // less. A fixed tiny step would lose the difference of large values to rounding.
        const double h = 1e-4 * std::fmax(1.0, std::fabs(x));
        TDenseVector up(m), down(m);
        state.SetValue(j, x + h);
        block.EvaluateValues(up);
        state.SetValue(j, x - h);
        block.EvaluateValues(down);
        // Put back before the next input is moved; otherwise later columns would be measured at a
        // shifted point, while the Jacobian was taken at the original one.
        state.SetValue(j, x);
        for (std::uint32_t o = 0; o < m; ++o) {
            const double numeric = (up[o] - down[o]) / (2 * h);
            // The tolerance is absolute for derivatives below one in size and relative above, so a
            // derivative of zero can still be compared.
            EXPECT_NEAR(jacobian[o][j], numeric,
                        1e-6 * std::fmax(1.0, std::fabs(numeric)))
                << "output " << o << " (" << block.GetOutputName(o).CharPointer()
                << ") input " << j;
        }
    }
}

TEST(QuadricBlocks, SphereDerivativesMatchCentralDifferences) {
    TSpherePrimitive sphere("s");
    SetShape(sphere, {1.3, -0.7, 2.1, 1.7});
    ExpectBlockDerivativesMatch(*sphere.GetFunctionBlock(), *sphere.GetStateObject());
    // The second pose has a negative radius and a large coordinate, so the derivatives are also
    // checked on the branch where the centre lies below the pose point.
    SetShape(sphere, {-40, 12, -3, -0.5});
    ExpectBlockDerivativesMatch(*sphere.GetFunctionBlock(), *sphere.GetStateObject());
}

TEST(QuadricBlocks, CylinderDerivativesMatchCentralDifferences) {
    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {1.3, -0.7, 2.1, 1.7, 2.9});
    ExpectBlockDerivativesMatch(*cylinder.GetFunctionBlock(), *cylinder.GetStateObject());
}

TEST(QuadricBlocks, KnownPosesGiveTheirCoefficients) {
    TSpherePrimitive sphere("s");
    SetShape(sphere, {1, 2, 3, 2});
    // The coefficients of x^2 + y^2 + z^2 + b.x + c = 0. The pose point is the sphere's lowest
    // point, so the centre is (1, 2, 3 + 2); b is -2 times the centre, and c = 1 + 4 + 25 - 2^2 =
    // 26.
    EXPECT_EQ(Outputs(sphere), (std::vector<double>{1, 1, 1, -2, -4, -10, 26}));
    EXPECT_EQ(sphere.GetCenter(), TVector3D(1, 2, 5));
    EXPECT_EQ(sphere.GetSemiAxes(), TVector3D(2, 2, 2));
    EXPECT_EQ(sphere.GetBoundingBox(), TBox3D(TVector3D(-1, 0, 3), TVector3D(3, 4, 7)));

    // A negative radius: the same surface, centred below the pose point.
    SetShape(sphere, {1, 2, 3, -2});
    // The centre height is Z0 + R with the sign kept, 3 - 2 = 1, while the semi-axes take the
    // radius without its sign.
    EXPECT_EQ(sphere.GetCenter(), TVector3D(1, 2, 1));
    EXPECT_EQ(sphere.GetSemiAxes(), TVector3D(2, 2, 2));

    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {0, 0, 0, 1, 3});
    // Three quadrics of seven numbers: the side x^2 + y^2 = 1, then the bottom and top disks as
    // very flat ellipsoids with 100000 (z - h)^2 added. For the top h = 3, so b3 = -2 * 3 * 100000
    // and c = 9 * 100000 - 1 = 899999.
    EXPECT_EQ(Outputs(cylinder),
              (std::vector<double>{1, 1, 0,      0, 0, 0,       -1,  //
                                   1, 1, 100000, 0, 0, 0,       -1,  //
                                   1, 1, 100000, 0, 0, -600000, 899999}));
    EXPECT_EQ(cylinder.GetBoundingBox(),
              TBox3D(TVector3D(-1, -1, 0), TVector3D(1, 1, 3)));
    // Negative sizes keep the box the right way round.
    SetShape(cylinder, {0, 0, 0, -1, -3});
    // With H = -3 the cylinder hangs from its pose point down to z = -3. The box corners must be
    // sorted, or the minimum would lie above the maximum.
    EXPECT_EQ(cylinder.GetBoundingBox(),
              TBox3D(TVector3D(-1, -1, -3), TVector3D(1, 1, 0)));
}

TEST(QuadricBlocks, OutputAndVariableNames) {
    TSpherePrimitive sphere("s");
    TCylinderPrimitive cylinder("c");
    std::string names;
    for (std::uint32_t i = 0; i < sphere.GetCount(); ++i) {
        names += std::string(sphere.GetOutputName(i).CharPointer()) + " ";
    }
    // The names follow the order of the output indices, so this string also fixes the meaning of
    // the positions that other tests read by number.
    EXPECT_EQ(names, "a11 a22 a33 b1 b2 b3 c ");
    names.clear();
    for (std::uint32_t i = 0; i < cylinder.GetCount(); ++i) {
        names += std::string(cylinder.GetOutputName(i).CharPointer()) + " ";
    }
    // The digit after the letter selects the quadric: 0 for the side, 1 for the bottom disk, 2 for
    // the top disk, in the order of the face numbers.
    EXPECT_EQ(names,
              "a01 a02 a03 b01 b02 b03 c0 a11 a12 a13 b11 b12 b13 c1 "
              "a21 a22 a23 b21 b22 b23 c2 ");
    names.clear();
    for (std::uint32_t i = 0; i < cylinder.GetStateObject()->GetCount(); ++i) {
        names +=
            std::string(cylinder.GetStateObject()->GetOutputName(i).CharPointer()) + " ";
    }
    EXPECT_EQ(names, "alpha beta gamma X0 Y0 Z0 R H ");
    // The shape parameters follow the six pose variables, so index 6 is the radius for the sphere
    // as well as for the cylinder.
    EXPECT_EQ(sphere.GetStateObject()->GetOutputName(6), TRefString("R"));
    // The clones of the blocks are unbound blocks of the same shape.
    std::unique_ptr<TFunctionBlock> copy = cylinder.GetFunctionBlock()->Clone();
    EXPECT_EQ(copy->GetInputCount(), 8u);
    EXPECT_EQ(copy->GetCount(), 21u);
    EXPECT_EQ(copy->GetName(), TRefString("c"));
    std::uint32_t index = 0;
    // Starts as a non-null pointer, so the null found afterwards must have been written by
    // GetInputBinding. Input 3 is X0, which in the original block is bound to the primitive's
    // state.
    TPort* port = &sphere;
    copy->GetInputBinding(3, index, port);
    EXPECT_EQ(port, nullptr);
}

// The constructors freeze the angles; the solver sees X0, Y0, Z0 and the
// shapes only, and the temporary freezing of a solve leaves them alone.
TEST(QuadricPrimitives, AnglesStayFrozen) {
    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {0, 0, 0, 1, 3});
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(cylinder.GetStateObject()->IsFrozen(i));
    // These calls ask to thaw at the angles and to freeze from X0 on, yet the five variables X0 Y0
    // Z0 R H are still collected as free below. Neither request may change what the solver gets.
    cylinder.SetParametersFrozen(0, 1, false);
    cylinder.SetParametersFrozen(3, 5, true);
    TVariableList list;
    EXPECT_EQ(cylinder.CollectFreeVariables(list), 5u);
    // The list holds state indices rather than positions among the free variables: the first entry
    // is X0 at 3 and the fourth is R at 6.
    EXPECT_EQ(list[0].variable, 3u);
    EXPECT_EQ(list[3].variable, 6u);
    EXPECT_EQ(cylinder.GetVertexCount(), 0u);
    EXPECT_EQ(cylinder.GetFaceCount(), 3u);
    TSpherePrimitive sphere("s");
    EXPECT_EQ(sphere.GetFaceCount(), 1u);
    // With no corners to give, the sphere answers a request for a vertex with the zero vector
    // instead of failing.
    EXPECT_EQ(sphere.GetWorldVertex(0), TVector3D::Zero);
}

TEST(QuadricTexture, SphericalCoordinatesAndWrapping) {
    struct sCase {
        TVector3D d;
        double u, v;
    };
    // v runs from 0 at +z through 0.5 on the equator to 1 at -z. u grows from -x (0.25) through +y
    // (0.5) and +x (0.75) to 1 at -y, where the seam lies. At the poles u has no direction to
    // follow and is 0.
    const sCase cases[] = {{{1, 0, 0}, 0.75, 0.5}, {{0, 1, 0}, 0.5, 0.5},
                           {{0, 0, 1}, 0, 0},      {{0, 0, -1}, 0, 1},
                           {{0, -1, 0}, 1.0, 0.5}, {{-1, 0, 0}, 0.25, 0.5}};
    for (const sCase& c : cases) {
        const TVector2D uv = SphericalTextureCoordinates(c.d);
        EXPECT_NEAR(uv.x, c.u, 1e-9) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_NEAR(uv.y, c.v, 1e-9) << c.d.x << " " << c.d.y << " " << c.d.z;
    }
    // The first argument moves by a whole turn when that brings it nearer to the reference: 0.02
    // is 0.97 away from 0.99, but 1.02 only 0.03. The result may leave the range 0 to 1, which
    // keeps a triangle across the seam from spanning the whole texture.
    EXPECT_NEAR(WrapTextureU(0.02, 0.99), 1.02, 1e-15);
    EXPECT_NEAR(WrapTextureU(0.98, 0.01), -0.02, 1e-15);
    // Already within half a turn of the reference, so the value comes back unchanged.
    EXPECT_EQ(WrapTextureU(0.4, 0.6), 0.4);
    EXPECT_EQ(WrapTextureU(0.0, 0.3), 0.3);  // a pole takes the reference
}

// Records every face with copies of its polygons; issues texture ids.
class TQuadricRecordingHandler : public TDrawHandler {
  public:
    // The set index is the handler's identity for attachments: two handlers with different sets
    // keep separate textures on the same primitive.
    explicit TQuadricRecordingHandler(std::uint32_t set = kDisplayTextureSet)
        : set_(set) {}
    struct sFace {
        std::uint32_t id;
        TPolygon3D polygon;
        std::vector<TVector2D> uv;
        TTextureId texture;
    };
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override {
        // The polygon and the coordinates arrive through pointers that belong to the caller, so
        // they are copied here and can be examined after Draw has returned.
        sFace face{faceId, *polygon, {}, textureId};
        for (std::uint32_t k = 0; k < texture->GetCount(); ++k)
            face.uv.push_back((*texture)[k]);
        faces.push_back(face);
    }
    void BeginObject(TPrimitive*) override { ++begins; }
    void EndObject(TPrimitive*) override { ++ends; }
    // Ids count up from 1 for each handler, which leaves 0 free to mean a face without a texture,
    // as the texture test expects.
    TTextureId AddTexture(TPixels*) override { return ++lastId; }
    void RemoveTexture(TTextureId id) override { removed.push_back(id); }
    std::uint32_t TextureSetIndex() const override { return set_; }

    std::vector<sFace> faces;
    std::vector<TTextureId> removed;
    // Counters rather than flags, so a second begin or end for one object would show.
    int begins = 0, ends = 0;
    TTextureId lastId = 0;

  private:
    std::uint32_t set_;
};

TEST(QuadricDrawing, SphereIsEightyTrianglesOnItsSurface) {
    TSpherePrimitive sphere("s");
    SetShape(sphere, {1, 2, 3, 2});
    TQuadricRecordingHandler handler;
    sphere.Draw(handler);
    EXPECT_EQ(handler.begins, 1);
    EXPECT_EQ(handler.ends, 1);
    // The 20 faces of an icosahedron, each split into four triangles, give 80.
    ASSERT_EQ(handler.faces.size(), 80u);
    const TVector3D center(1, 2, 5);
    double area = 0;
    for (const auto& face : handler.faces) {
        EXPECT_EQ(face.id, 0u);
        ASSERT_EQ(face.polygon.GetCount(), 3u);
        ASSERT_EQ(face.uv.size(), 3u);
        const TVector3D centroid =
            (face.polygon[0] + face.polygon[1] + face.polygon[2]) / 3.0;
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR((face.polygon[k] - center).Length(), 2.0, 1e-12);
            // The u of a triangle stays within a half turn of its normal's.
            EXPECT_LT(std::fabs(face.uv[k].x -
                                SphericalTextureCoordinates(face.polygon.GetNormal()).x),
                      0.5 + 1e-12);
            // v needs no wrapping and stays within the texture, while u may pass either end by
            // design.
            EXPECT_GE(face.uv[k].y, 0.0);
            EXPECT_LE(face.uv[k].y, 1.0);
        }
        // Normals point out of the sphere.
        EXPECT_GT(Dot(face.polygon.GetNormal(), centroid - center),
                  0.9 * (centroid - center).Length());
        area += 0.5 * (face.polygon[1] - face.polygon[0])
                          .Cross(face.polygon[2] - face.polygon[0])
                          .Length();
    }
    // The area of the once-subdivided icosahedron inscribed in radius 2:
    // a little below the sphere's 16 pi.
    EXPECT_GT(area, 0.9 * 16 * M_PI);
    // The corners lie on the sphere and the flat triangles cut inside it, so the sum must stay
    // below 16 pi, about 50.3. A face drawn twice or with corners far apart would push it over.
    EXPECT_LT(area, 16 * M_PI);
}

TEST(QuadricDrawing, CylinderIsThirtyTwoQuadsAndTwoDisks) {
    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {1, -2, 0.5, 1.5, 3});
    TQuadricRecordingHandler handler;
    cylinder.Draw(handler);
    ASSERT_EQ(handler.faces.size(), 34u);
    for (std::uint32_t f = 0; f < 34; ++f) {
        const auto& face = handler.faces[f];
        // Recorded polygons 0 to 31 are strips of the side, face 0. Polygon 32 is the bottom disk,
        // face 32 - 31 = 1, and polygon 33 the top disk, face 2.
        const std::uint32_t id = f < 32 ? 0 : f - 31;
        EXPECT_EQ(face.id, id) << f;
        ASSERT_EQ(face.polygon.GetCount(), id == 0 ? 4u : 32u) << f;
        TVector3D centroid(0, 0, 0);
        for (std::uint32_t k = 0; k < face.polygon.GetCount(); ++k) {
            const TVector3D& p = face.polygon[k];
            centroid = centroid + p / double(face.polygon.GetCount());
            // The axis passes through (1, -2), so the horizontal distance from it must equal the
            // radius for side and disk corners alike.
            EXPECT_NEAR(std::hypot(p.x - 1, p.y + 2), 1.5, 1e-12) << f;
            if (id == 0) {
                EXPECT_TRUE(p.z == 0.5 || p.z == 3.5) << f;
            } else {
                EXPECT_EQ(p.z, id == 1 ? 0.5 : 3.5) << f;
            }
        }
        // Outward: the side away from the axis, the disks down and up.
        const TVector3D n = face.polygon.GetNormal();
        if (id == 0) {
            // The z part of the offset is left out: the side's outward direction is horizontal,
            // and the centroid's height says nothing about it.
            EXPECT_GT(Dot(n, TVector3D(centroid.x - 1, centroid.y + 2, 0)), 0) << f;
        } else {
            EXPECT_EQ(n, TVector3D(0, 0, id == 1 ? -1 : 1));
        }
    }
    // The last side quad runs to u = 1, not back to 0.
    const auto& last = handler.faces[31];
    // The last quad starts at 31/32 = 0.96875. Were its far edge given u = 0, the whole texture
    // would be squeezed backwards into this one strip.
    EXPECT_NEAR(last.uv[0].x, 0.96875, 1e-9);
    EXPECT_NEAR(last.uv[2].x, 1.0, 1e-9);
    EXPECT_EQ(handler.faces[0].uv[1].y, 1.0);
    // The top disk runs the other way round from the bottom one.
    EXPECT_EQ(handler.faces[33].polygon[0].x, handler.faces[32].polygon[31].x);
    EXPECT_EQ(handler.faces[32].uv[0], TVector2D(1.0, 0.5));
}

TEST(QuadricDrawing, TexturesPerFaceAndSet) {
    TCylinderPrimitive cylinder("c");
    TQuadricRecordingHandler display;
    TQuadricRecordingHandler exporter(kExportTextureSet);
    // Any non-null address will do, since the handler's AddTexture ignores its argument and null
    // is the request to detach.
    TPixels* image = reinterpret_cast<TPixels*>(&display);  // never read
    const TChangeStamp current = CurrentChangeStamp();
    cylinder.SetFaceAttachment(display, 2, image);
    // Attaching a texture does not advance the global stamp, yet it gives the cylinder a stamp
    // beyond it. A comparison against the current stamp thus finds the cylinder changed.
    EXPECT_EQ(CurrentChangeStamp(), current);
    EXPECT_GT(cylinder.GetChangeStamp(), current);
    cylinder.SetFaceAttachment(exporter, 0, image);
    // Both handlers issue 1 as their first id. The ids belong to separate texture sets, so the
    // display's face 0 stays bare although the exporter has a texture there.
    EXPECT_EQ(cylinder.GetFaceAttachment(display, 2), 1u);
    EXPECT_EQ(cylinder.GetFaceAttachment(display, 0), 0u);
    EXPECT_EQ(cylinder.GetFaceAttachment(exporter, 0), 1u);
    // Attaching again to an occupied face releases the old id 1 through the same handler before
    // the face carries the new id 2; otherwise the handler would keep a texture that no face
    // refers to.
    cylinder.SetFaceAttachment(display, 2, image);
    EXPECT_EQ(display.removed, std::vector<TTextureId>{1});
    cylinder.Draw(display);
    // Polygon 33 is the top disk, face 2, the one with the texture. The side strips still carry 0.
    EXPECT_EQ(display.faces[33].texture, 2u);
    EXPECT_EQ(display.faces[0].texture, 0u);
    // A null image removes the attachment, and the face reports id 0 again.
    cylinder.SetFaceAttachment(display, 2, nullptr);
    EXPECT_EQ(cylinder.GetFaceAttachment(display, 2), 0u);

    // The sphere's one face takes a texture under any face number.
    TSpherePrimitive sphere("s");
    sphere.SetFaceAttachment(display, 5, image);
    EXPECT_EQ(sphere.GetFaceAttachment(display, 0), display.lastId);
}

// A camera at |eye| looking at |target| (z up) over a 640 x 480 photograph.
void Aim(TWorldCamera& camera, const TVector3D& eye, const TVector3D& target) {
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    camera.SetEye(eye);
    camera.SetAngles(CameraAnglesFromLookAt(eye, target, TVector3D(0, 0, 1)));
    camera.SetFocalLength(40);
    // With a centre away from zero, outline code that left it out would miss the sight-line
    // checks.
    camera.SetCenter(TVector2D(0.02, -0.03));
}

// The distance from |p| to the sight line through |pixel|.
double SightLineDistance(TWorldCamera& camera, const TVector2D& pixel,
                         const TVector3D& p) {
    const TVector3D eye = camera.GetEye();
    TVector3D d = camera.ImagePointToWorld(pixel) - eye;
    // The direction must have unit length: Dot(w, d) * d is the part of w along the line only
    // then, and the length of what remains is the distance.
    d.Normalize();
    const TVector3D w = p - eye;
    return (w - Dot(w, d) * d).Length();
}

TEST(QuadricWorld, SphereOutlineTouchesTheSphere) {
    TSpherePrimitive sphere("s");
    SetShape(sphere, {1, 2, 0, 1.5});
    TWorldCamera camera;
    // Off-centre (an elliptic outline) and straight ahead (a circle).
    for (const TVector3D& target : {TVector3D(0, 0, 0), TVector3D(1, 2, 1.5)}) {
        Aim(camera, TVector3D(9, -7, 5), target);
        std::unique_ptr<TWorldObject> world(sphere.CreateWorldObject(camera));
        ASSERT_NE(dynamic_cast<TWorldEllipsoid*>(world.get()), nullptr);
        EXPECT_EQ(world->GetName(), TRefString("s"));
        std::uint32_t handle = world->FirstVisibleFace();
        // Starts at a face number the sphere does not have, so the 0 checked below must have been
        // written by the call.
        std::uint32_t face = 9;
        const TPolygon2D* outline = world->NextVisibleFacePolygon(face, handle);
        ASSERT_NE(outline, nullptr);
        EXPECT_EQ(face, 0u);
        ASSERT_EQ(outline->GetCount(), 48u);
        for (std::uint32_t i = 0; i < 48; ++i) {
            // A tangent line passes the centre at exactly the radius. The centre is the pose point
            // raised by R, (1, 2, 0 + 1.5).
            EXPECT_NEAR(SightLineDistance(camera, (*outline)[i], TVector3D(1, 2, 1.5)),
                        1.5, 1e-6)
                << i;
        }
        // Consecutive points are spread round the outline.
        EXPECT_GT(((*outline)[1] - (*outline)[0]).Length(), 1.0);
        TGrowArray<TImageEdge> edges;
        world->CollectImageEdges(edges);
        // The outline is closed, so it has as many edges as points, the last one leading back to
        // the first.
        EXPECT_EQ(edges.GetCount(), 48u);
        // The depth function sees the sphere's near side at the outline's centre.
        std::unique_ptr<TDepthFunction> depth = world->CreateDepthFunction(0);
        ASSERT_NE(depth, nullptr);
    }
}

// The outline of an ellipse-shaped conic by the closed form: eigenvalues,
// the squared cosine and sine of lambda1's axis, the centre and semi-axes in
// the turned frame, 48 points from that axis on.
std::vector<TVector2D> ReferenceOutline(const double (&k)[6]) {
    // |k| holds the factors of x^2, xy, y^2, x, y and 1. The root is never negative, so l1 is the
    // smaller eigenvalue or equal to l2. A circle has l1 = l2, which makes the divisions below 0 /
    // 0; the conic passed in must have unequal axes.
    const double s = std::sqrt(k[1] * k[1] + (k[0] - k[2]) * (k[0] - k[2]));
    const double l1 = (k[0] - s + k[2]) * 0.5, l2 = (s + k[0] + k[2]) * 0.5;
    const double p = (l1 * k[0] - l2 * k[2]) / (l1 * l1 - l2 * l2);
    const double q = (l1 * k[2] - l2 * k[0]) / (l1 * l1 - l2 * l2);
    const double cs = std::sqrt(p) / (p + q);
    // The squares have lost the sign of the sine, and the xy factor restores it: it equals 2 (l1 -
    // l2) cos sin, so with l1 < l2 a negative factor means a positive sine.
    const double sn = (l2 > l1 && k[1] < 0 ? 1 : -1) * std::sqrt(q) / (p + q);
    const double u = cs * k[3] + sn * k[4], v = cs * k[4] - sn * k[3];
    // Completing the squares in the turned frame, where the conic reads l1 x^2 + l2 y^2 + u x + v
    // y + k[5] = 0. The centre is in that frame and is turned back along with the points.
    const double cx = -u / (2 * l1), cy = -v / (2 * l2);
    const double w = u * u / (4 * l1) + v * v / (4 * l2) - k[5];
    // Since t = w / (l1 l2), the semi-axes are sqrt(w / l1) and sqrt(w / l2). Written this way
    // they also hold when the whole conic is multiplied by a negative factor.
    const double t = w / (l1 * l2), a = std::sqrt(t * l2), b = std::sqrt(l1 * t);
    // acos gives angles from 0 to pi only, so the sign of the sine picks the direction of the
    // turn.
    const double theta = sn < 0 ? -std::acos(cs) : std::acos(cs);
    std::vector<TVector2D> points;
    for (int i = 0; i < 48; ++i) {
        const double ti = i * 6.283185308 * 0.020833333333333332;
        const double qx = cx + a * std::cos(ti), qy = cy + b * std::sin(ti);
        points.emplace_back(qx * std::cos(theta) - qy * std::sin(theta),
                            qy * std::cos(theta) + qx * std::sin(theta));
    }
    return points;
}

TEST(QuadricWorld, SphereOutlineFollowsTheClosedForm) {
    TSpherePrimitive sphere("s");
    SetShape(sphere, {1, 2, 0, 1.5});
    TWorldCamera camera;
    // The camera aims beside the sphere, so the outline is a true ellipse, which ReferenceOutline
    // needs for its divisions.
    Aim(camera, TVector3D(9, -7, 5), TVector3D(0, 0, 0));
    double in[kOutlineInputs];
    TWorldCameraBlock& block = camera.GetFunctionBlock();
    // The camera block's outputs 16 to 27 are the first twelve outline inputs. The next three are
    // stored in another order than the outline expects: 28 is F, 29 is CX and 30 is CY.
    for (std::uint32_t k = 0; k < 12; ++k) in[k] = block.GetValue(16 + k);
    in[kOutlineCX] = block.GetValue(29);
    in[kOutlineCY] = block.GetValue(30);
    in[kOutlineF] = block.GetValue(28);
    // Must be the picture size that Aim sets; otherwise the reference conic would belong to a
    // different photograph.
    in[kOutlineW] = 640;
    in[kOutlineH] = 480;
    for (std::uint32_t k = 0; k < 7; ++k) in[kOutlineA11 + k] = sphere.GetValue(k);
    double conic[6];
    ProjectQuadricOutline(std::span<const double, kOutlineInputs>(in),
                          std::span<double, kConicCoefficients>(conic));
    const std::vector<TVector2D> want = ReferenceOutline(conic);
    std::unique_ptr<TWorldObject> world(sphere.CreateWorldObject(camera));
    const TPolygon2D& got = *world->GetFaceImagePolygon(0);
    ASSERT_EQ(got.GetCount(), 48u);
    for (std::uint32_t i = 0; i < 48; ++i) {
        // Points are compared index by index, so the starting point and the direction of travel
        // must agree as well as the shape.
        EXPECT_NEAR((got[i] - want[i]).Length(), 0, 1e-6) << i;
    }
}

TEST(QuadricWorld, SphereNotSeenGivesNoOutline) {
    TSpherePrimitive sphere("s");
    SetShape(sphere, {0, 0, 0, 2});
    TWorldCamera camera;
    struct sCase {
        const char* name;
        TVector3D eye, target;
    };
    // The sphere has its centre at (0, 0, 2) and radius 2. In the last case the eye is outside by
    // 0.5 and looks along +y, so the plane through the eye square to the view cuts the sphere, and
    // its outline is no closed ellipse.
    const sCase cases[] = {
        {"eye inside", {0.5, 0, 2}, {5, 0, 2}},
        {"behind the eye", {10, 0, 2}, {20, 0, 2}},
        {"across the eye's plane", {2.5, 0, 2}, {2.5, 10, 2}},
    };
    for (const sCase& c : cases) {
        Aim(camera, c.eye, c.target);
        std::unique_ptr<TWorldObject> world(sphere.CreateWorldObject(camera));
        std::uint32_t handle = world->FirstVisibleFace();
        std::uint32_t face = 0;
        EXPECT_FALSE(world->NextVisibleFace(face, handle)) << c.name;
        // An unseen sphere still returns a polygon, an empty one, whereas an unseen cylinder face
        // returns null. Callers have to be ready for both.
        EXPECT_EQ(world->GetFaceImagePolygon(0)->GetCount(), 0u) << c.name;
    }
}

// The horizontal distance from the cylinder's axis to the sight line
// through |pixel|.
double AxisDistance(TWorldCamera& camera, const TVector2D& pixel, double x0, double y0) {
    const TVector3D eye = camera.GetEye();
    const TVector3D d = camera.ImagePointToWorld(pixel) - eye;
    const TVector2D dh(d.x, d.y);
    const TVector2D w(x0 - eye.x, y0 - eye.y);
    // The cross product of the horizontal parts divided by the length of the direction is the
    // distance from a point to a line in the plane. A sight line straight down would have length
    // zero here, so the pixels must not look along the axis.
    return std::fabs(dh.x * w.y - dh.y * w.x) / std::hypot(dh.x, dh.y);
}

TEST(QuadricWorld, CylinderOutlinesForTiltedAndLevelCameras) {
    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {1, 2, 0, 1.5, 3});
    TWorldCamera camera;
    struct sCase {
        const char* name;
        TVector3D eye, target;
    };
    // Looking down from above the top: top disk and side, 73 edges. A level
    // camera sees the side's silhouette lines parallel.
    const sCase cases[] = {{"tilted", {10, -6, 7}, {1, 2, 1}},
                           {"level", {10, -6, 1}, {1, 2, 1}}};
    for (const sCase& c : cases) {
        Aim(camera, c.eye, c.target);
        std::unique_ptr<TWorldObject> world(cylinder.CreateWorldObject(camera));
        ASSERT_NE(dynamic_cast<TWorldCylinder*>(world.get()), nullptr);
        const TPolygon2D* side = world->GetFaceImagePolygon(0);
        ASSERT_NE(side, nullptr) << c.name;
        // The side's outline is made of two rim arcs of 24 points, 0 to 23 and 24 to 47, joined by
        // the two silhouette lines.
        ASSERT_EQ(side->GetCount(), 48u);
        // The ends of each rim arc lie on the silhouette.
        for (std::uint32_t i : {0u, 23u, 24u, 47u}) {
            EXPECT_NEAR(AxisDistance(camera, (*side)[i], 1, 2), 1.5, 1e-6)
                << c.name << " " << i;
        }
        // Inner points of the arcs lie inside the silhouette.
        EXPECT_LT(AxisDistance(camera, (*side)[11], 1, 2), 1.5) << c.name;
        // Both eyes are above z = 0, so the bottom disk faces away from them and has no outline.
        EXPECT_EQ(world->GetFaceImagePolygon(1), nullptr) << c.name;
        // The top disk lies at z = 3 and is seen only from above that height: from z = 7 but not
        // from z = 1.
        const bool above = c.eye.z > 3;
        EXPECT_EQ(world->GetFaceImagePolygon(2) != nullptr, above) << c.name;
        TGrowArray<TImageEdge> edges;
        world->CollectImageEdges(edges);
        // Side and top have 48 edges each and share one rim arc, whose 24 points make 23 edges.
        // Counted once, that leaves 48 + 48 - 23 = 73.
        EXPECT_EQ(edges.GetCount(), above ? 73u : 48u) << c.name;
        if (above) {
            const TPolygon2D& top = *world->GetFaceImagePolygon(2);
            ASSERT_EQ(top.GetCount(), 48u);
            // The disk's outline begins at the rim point in the +y direction from the axis (1, 2),
            // at y = 2 + 1.5.
            EXPECT_EQ(top[0], camera.Project(TVector3D(1, 3.5, 3)));
        }
    }
}

TEST(QuadricWorld, CylinderBehindTheEyeGivesNoOutline) {
    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {0, 0, 0, 1, 3});
    TWorldCamera camera;
    // The camera looks along +x from x = 6, with the whole cylinder behind it.
    Aim(camera, TVector3D(6, 0, 5), TVector3D(12, 0, 4));
    std::unique_ptr<TWorldObject> world(cylinder.CreateWorldObject(camera));
    for (std::uint32_t f = 0; f < 3; ++f)
        EXPECT_EQ(world->GetFaceImagePolygon(f), nullptr);
    // Turned round, the same eye sees the side and the top.
    Aim(camera, TVector3D(6, 0, 5), TVector3D(0, 0, 1));
    // A new world object is built after the camera has turned, since the one above was made for
    // the earlier view. The assignment deletes that one.
    world = cylinder.CreateWorldObject(camera);
    EXPECT_NE(world->GetFaceImagePolygon(0), nullptr);
    EXPECT_NE(world->GetFaceImagePolygon(2), nullptr);
    EXPECT_NE(world->CreateDepthFunction(0), nullptr);
}

TEST(QuadricWorld, TangentTestHasAnAbsoluteTolerance) {
    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {0, 0, 0, 1, 3});
    // Along x at height y: discriminant 4 (1 - y^2).
    const double ys[] = {std::sqrt(1 - 5e-7), std::sqrt(1 + 1.25e-7)};
    // The two discriminants are 2e-6 and -5e-7: the first line cuts the cylinder by a hair and is
    // refused, the second misses it slightly and counts as touching. The limit on the size of the
    // discriminant lies between the two.
    const bool touches[] = {false, true};
    for (int k = 0; k < 2; ++k) {
        // A value no valid answer has here, to show that |t| is left alone on failure. On success
        // the touching point is at x = 0, three unit steps from the line's start at x = -3.
        double t = 42;
        const TLine3D line(TVector3D(-3, ys[k], 1), TVector3D(-2, ys[k], 1));
        EXPECT_EQ(cylinder.GetTangentParameter(line, t), touches[k]) << k;
        EXPECT_EQ(t, touches[k] ? 3.0 : 42.0) << k;
    }
    // A vertical line along the surface touches it nowhere in particular.
    double t = 42;
    EXPECT_FALSE(
        cylinder.GetTangentParameter(TLine3D(TVector3D(1, 0, 0), TVector3D(1, 0, 1)), t));
}

TEST(QuadricWorld, TexturePointsMapToTheSurface) {
    TWorldCamera camera;
    Aim(camera, TVector3D(0, 10, 3), TVector3D(0, 0, 1));
    TSpherePrimitive sphere("s");
    SetShape(sphere, {0, 0, 0, 1});
    TVector2D point(-1, -1);
    // Texture coordinates (0.5, 0.5) are the direction +y, which from the centre (0, 0, 1) leads
    // to (0, 1, 1), facing the eye. Face number 7 is accepted because the sphere has a single face
    // under any number.
    EXPECT_TRUE(sphere.MapTexturePointToImage(camera, 7, 0.5, 0.5, point));
    EXPECT_NEAR((point - camera.Project(TVector3D(0, 1, 1))).Length(), 0, 1e-6);
    EXPECT_FALSE(sphere.MapTexturePointToImage(camera, 0, 0.0, 0.5, point));  // far side

    TCylinderPrimitive cylinder("c");
    SetShape(cylinder, {0, 0, 0, 1, 2});
    // On the cylinder the same surface point has u = 0.25 instead of 0.5, as its u starts from +x.
    // v = 0.5 is half the height of 2.
    EXPECT_TRUE(cylinder.MapTexturePointToImage(camera, 0, 0.25, 0.5, point));
    EXPECT_NEAR((point - camera.Project(TVector3D(0, 1, 1))).Length(), 0, 1e-6);
    // On the top disk, the middle of the texture's upper edge is the rim point in the +y
    // direction.
    EXPECT_TRUE(cylinder.MapTexturePointToImage(camera, 2, 0.5, 1.0, point));
    EXPECT_EQ(point, camera.Project(TVector3D(0, 1, 2)));
    EXPECT_FALSE(cylinder.MapTexturePointToImage(camera, 1, 0.5, 0.5, point));  // bottom
    point = TVector2D(-1, -1);
    // Face 3 is past the last of the three faces. The call refuses it and leaves |point| as it
    // was.
    EXPECT_FALSE(cylinder.MapTexturePointToImage(camera, 3, 0.5, 0.5, point));
    EXPECT_EQ(point, TVector2D(-1, -1));
}

TEST(QuadricConics, EllipseAndLinePairFromTheirConics) {
    // (x', y') the frame turned by 0.4 about the centre (3, -2): the ellipse
    // x'^2 / 25 + y'^2 / 4 = 1, scaled by -2 (the sign plays no part).
    const double theta = 0.4, c = std::cos(theta), s = std::sin(theta);
    const double a = 5, b = 2, cx = 3, cy = -2, scale = -2;
    // Q(x, y) = scale (p x'^2 + q y'^2 - 1), x' = c X + s Y, y' = -s X + c Y.
    const double p = 1 / (a * a), q = 1 / (b * b);
    // The factors come from expanding Q about the origin; the centre is brought in only through
    // the linear and constant terms below.
    const double kxx = scale * (p * c * c + q * s * s);
    const double kxy = scale * 2 * c * s * (p - q);
    const double kyy = scale * (p * s * s + q * c * c);
    // Moving the centre to (cx, cy) adds minus the gradient of the quadratic part there to the
    // linear terms, and the quadratic part's value to the constant.
    double k[6] = {kxx,
                   kxy,
                   kyy,
                   -(2 * kxx * cx + kxy * cy),
                   -(2 * kyy * cy + kxy * cx),
                   kxx * cx * cx + kxy * cx * cy + kyy * cy * cy - scale};
    double angle = 0;
    TVector2D center, axes;
    // The centre comes back in the frame turned by |angle|, not in the picture's own axes, so it
    // has to be turned back before it is compared with (3, -2).
    ASSERT_TRUE(EllipseFromConic(k, angle, center, axes));
    // The axis of the smaller eigenvalue (-2 / 4, along y') after the sign.
    const TVector2D back(center.x * std::cos(angle) - center.y * std::sin(angle),
                         center.y * std::cos(angle) + center.x * std::sin(angle));
    EXPECT_NEAR(back.x, cx, 1e-12);
    EXPECT_NEAR(back.y, cy, 1e-12);
    // The y' axis lies at 0.4 + pi / 2, and the same line is reported as 0.4 - pi / 2, about
    // -1.17. The first semi-axis belongs to it and is therefore the shorter one, 2.
    EXPECT_NEAR(angle, theta - M_PI / 2, 1e-12);
    EXPECT_NEAR(axes.x, b, 1e-12);
    EXPECT_NEAR(axes.y, a, 1e-12);

    // A circle: every axis is one; no non-number.
    double circle[6] = {1, 0, 1, -2, 0, -3};
    // (x - 1)^2 + y^2 = 4. Equal eigenvalues leave the axis direction undefined, so the function
    // must settle on angle 0 rather than divide zero by zero.
    ASSERT_TRUE(EllipseFromConic(circle, angle, center, axes));
    EXPECT_EQ(angle, 0.0);
    EXPECT_NEAR(axes.x, 2, 1e-15);
    EXPECT_NEAR(axes.y, 2, 1e-15);
    EXPECT_NEAR(center.x, 1, 1e-15);

    // Not ellipses: no real point, a hyperbola, a non-number.
    double none[6] = {1, 0, 1, 0, 0, 1};
    double hyperbola[6] = {1, 0, -1, 0, 0, -1};
    // Comparisons with a non-number are false, so the checks must be written to accept good
    // values; a test for bad ones would let this through.
    double nan[6] = {1, 0, 1, 0, 0, std::nan("")};
    EXPECT_FALSE(EllipseFromConic(none, angle, center, axes));
    EXPECT_FALSE(EllipseFromConic(hyperbola, angle, center, axes));
    EXPECT_FALSE(EllipseFromConic(nan, angle, center, axes));

    // The lines y = 1 +- 2 (x - 3): 4 (x - 3)^2 - (y - 1)^2 = 0.
    double lines[6] = {4, 0, -1, -24, 2, 35};
    double r = 0;
    // As with the ellipse, the crossing point is given in the turned frame and is turned back
    // below.
    ASSERT_TRUE(LinePairFromConic(lines, angle, center, r));
    const TVector2D crossing(center.x * std::cos(angle) - center.y * std::sin(angle),
                             center.y * std::cos(angle) + center.x * std::sin(angle));
    EXPECT_NEAR(crossing.x, 3, 1e-12);
    EXPECT_NEAR(crossing.y, 1, 1e-12);
    // The turned frame has y along x here: slope 1 / 2 there.
    EXPECT_NEAR(r, 0.5, 1e-12);
    double parallel[6] = {1, 0, 0, 0, 0, -1};  // x = +-1
    // Parallel lines do not cross, so there is no centre to give. The circle after it has no real
    // lines at all.
    EXPECT_FALSE(LinePairFromConic(parallel, angle, center, r));
    EXPECT_FALSE(LinePairFromConic(circle, angle, center, r));
}

TEST(QuadricRecords, WrittenAndReadBackThroughTheRegistry) {
    RegisterQuadricPrimitives();
    EXPECT_EQ(WritePrimitiveType(TSpherePrimitive("s").GetTypeId()),
              TRefString("sphere"));
    // The ids are compared with plain numbers, so a change of numbering fails here even if the
    // code stays consistent with itself.
    EXPECT_EQ(TSpherePrimitive("s").GetTypeId(), 110u);
    EXPECT_EQ(TCylinderPrimitive("c").GetTypeId(), 113u);
    for (const char* keyword : {"sphere", "cylinder"}) {
        // An empty record is valid; the variables it does not mention keep the values given by the
        // constructor.
        std::unique_ptr<TPrimitive> primitive =
            ReadThroughRegistry(keyword, "{ }", nullptr, "p");
        ASSERT_NE(primitive, nullptr) << keyword;
        TStateObject* state = primitive->GetStateObject();
        // Multiples of a quarter from 0.25 up are exact in binary and short in decimal, so they
        // survive the trip through text and can be compared exactly. The loop starts at 3 to leave
        // the angles alone.
        for (std::uint32_t i = 3; i < state->GetCount(); ++i)
            state->SetValue(i, 0.75 * i - 2);
        // Index 6 is the radius. Freezing it gives the record a flag that differs from the
        // constructor's, which the read must restore.
        state->SetFrozen(6, true);
        TStringStream out;
        ASSERT_TRUE(primitive->Write(out));
        const std::string text = out.GetText();
        // rfind with position 0 looks only at the start of the text, so this checks the prefix:
        // keyword, name, then the opening brace.
        ASSERT_EQ(text.rfind(std::string(keyword) + " p { ", 0), 0u) << text;
        // Reading starts at the brace, because keyword and name reach the creator separately and
        // are not part of what it parses.
        std::unique_ptr<TPrimitive> read =
            ReadThroughRegistry(keyword, text.c_str() + text.find('{'), nullptr, "p");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetTypeId(), primitive->GetTypeId());
        EXPECT_EQ(read->GetFunctionBlock()->GetName(), TRefString("p"));
        for (std::uint32_t i = 0; i < state->GetCount(); ++i) {
            EXPECT_EQ(read->GetStateObject()->GetValue(i), state->GetValue(i)) << i;
            EXPECT_EQ(read->GetStateObject()->IsFrozen(i), state->IsFrozen(i)) << i;
        }
        EXPECT_EQ(Outputs(*read), Outputs(*primitive)) << keyword;

        std::unique_ptr<TPrimitive> copy = primitive->Clone(TRefString("copy"));
        EXPECT_EQ(copy->GetName(), TRefString("copy"));
        EXPECT_EQ(copy->GetTypeId(), primitive->GetTypeId());
        EXPECT_EQ(Outputs(*copy), Outputs(*primitive));
        // The copy's block reads the copy's own variables.
        copy->GetStateObject()->SetValue(3, 100);
        EXPECT_NE(Outputs(*copy), Outputs(*primitive));
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(copy->GetStateObject()->IsFrozen(i));
    }
}

TEST(QuadricRecords, BrokenRecordsAreReadErrors) {
    struct sCase {
        const char* keyword;
        const char* record;
        int code;
    };
    // Text that is no number is a bad real, while nan, inf and 2e7 parse as numbers and fail the
    // range check. A missing closing brace and an unknown variable are both structure errors.
    const sCase cases[] = {
        {"sphere", "{ state { R { x } } }", MPersistent::kErrBadReal},
        {"sphere", "{ state { R { nan } } }", MPersistent::kErrRealRange},
        {"cylinder", "{ state { H { inf } } }", MPersistent::kErrRealRange},
        {"sphere", "{ state { R { 2e7 } } }", MPersistent::kErrRealRange},
        {"sphere", "{ state { R { 1 } }", MPersistent::kErrStructure},
        // A variable the kind does not have.
        {"sphere", "{ state { R { 1 } L { 2 } } }", MPersistent::kErrStructure},
        {"cylinder", "{ state { W { 2 } } }", MPersistent::kErrStructure},
    };
    for (const sCase& c : cases) {
        int code = 0;
        // Passing |code| makes the failure an expected one, and no primitive may come back from a
        // half-read record.
        EXPECT_EQ(ReadThroughRegistry(c.keyword, c.record, &code), nullptr) << c.record;
        EXPECT_EQ(code, c.code) << c.record;
    }
}

// Degenerate sizes a document may hold give finite geometry throughout.
TEST(QuadricRecords, DegenerateSizesStayFinite) {
    TWorldCamera camera;
    Aim(camera, TVector3D(8, -6, 5), TVector3D(0, 0, 0));
    // With R = 0 the drawn points fall together at one position, and with H = 0 too the side has
    // no height, so lengths that normals or texture coordinates divide by become zero. Negative
    // sizes test the sign handling.
    const char* records[][2] = {
        {"sphere", "{ state { X0 { 0.1 } Y0 { 0.3 } Z0 { 0.7 } R { 0 } } }"},
        {"sphere", "{ state { R { -1.5 } } }"},
        {"cylinder", "{ state { R { 0 } H { 0 } } }"},
        {"cylinder", "{ state { R { -1 } H { -2 } } }"},
    };
    for (const auto& record : records) {
        std::unique_ptr<TPrimitive> p = ReadThroughRegistry(record[0], record[1]);
        ASSERT_NE(p, nullptr) << record[1];
        TQuadricRecordingHandler handler;
        p->Draw(handler);
        for (const auto& face : handler.faces) {
            for (std::uint32_t k = 0; k < face.polygon.GetCount(); ++k) {
                for (int a = 0; a < 3; ++a)
                    ASSERT_TRUE(std::isfinite(face.polygon[k][a]));
            }
            for (const TVector2D& uv : face.uv) {
                ASSERT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y)) << record[1];
            }
            // A collapsed polygon has no direction of its own, but its normal must still be made
            // of finite numbers.
            for (int a = 0; a < 3; ++a)
                ASSERT_TRUE(std::isfinite(face.polygon.GetNormal()[a]));
        }
        const TBox3D box = p->GetBoundingBox();
        EXPECT_TRUE(std::isfinite(box.GetSize().Length())) << record[1];
        std::unique_ptr<TWorldObject> world(p->CreateWorldObject(camera));
        for (std::uint32_t f = 0; f < p->GetFaceCount(); ++f) {
            const TPolygon2D* outline = world->GetFaceImagePolygon(f);
            // Null means that the face is not seen, which is allowed here; an empty outline passes
            // the loop below without a check.
            if (outline == nullptr) continue;
            for (std::uint32_t k = 0; k < outline->GetCount(); ++k) {
                EXPECT_TRUE(std::isfinite((*outline)[k].x) &&
                            std::isfinite((*outline)[k].y))
                    << record[1] << " face " << f;
            }
        }
    }
}

}  // namespace
