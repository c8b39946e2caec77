// Tests of the scene document: the exact text the writer produces, the
// reader's rules, round trips over every record and primitive kind, hostile
// documents, and the undo history built on the document text.
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/visitor/drawhandler.h"
#include "model/functionblock.h"
#include "model/persisttext.h"
#include "model/primitives/arch.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/facetedsolids.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/importedgeometry.h"
#include "model/primitives/line.h"
#include "model/primitives/polygonprimitive.h"
#include "model/primitives/primitive.h"
#include "model/primitives/quadricprimitives.h"
#include "model/primitives/stair.h"
#include "model/primitives/table.h"
#include "model/primitives/translationsweep.h"
#include "model/primitives/worldobject.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "model/stream.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/texturecheck.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

// ---- helpers -------------------------------------------------------------------

std::string WriteToText(TWorldScene& scene) {
    // The text is copied out of the local stream, so the result stays usable after the stream is
    // gone. The answer of Write is not looked at; an error code that Write throws passes through
    // to the caller.
    TStringStream out;
    scene.Write(out);
    return std::string(out.GetText());
}

// Reads |text| into |scene|; answers the code thrown, or 0.
int ReadCode(TWorldScene& scene, const std::string& text) {
    // The stream reads the characters of the caller's string, so that string has to outlive the
    // call, which a const reference parameter ensures here, also for a temporary.
    TStringStream in(text.c_str());
    try {
        scene.Read(in);
    } catch (MPersistent::EError code) {
        // Only the persistence error code is turned into a return value. An exception of another
        // type leaves this helper and fails the running test, which is what the tests on damaged
        // documents rely on.
        return code;
    }
    // Zero means the whole document was read. Callers compare it with the MPersistent codes, so no
    // error code may be zero.
    return 0;
}

// For tests that want only the code. The scene is destroyed on return, so after a failed document
// this also runs the destructor over whatever had been read by then.
int ReadCode(const std::string& text) {
    TWorldScene scene;
    return ReadCode(scene, text);
}

// Reads a document into a new scene and writes that scene again. The check is an EXPECT because a
// googletest ASSERT cannot stand in a function that returns a value; after a failed read the
// caller gets the text of whatever the scene holds.
std::string RoundTrip(const std::string& text) {
    TWorldScene scene;
    EXPECT_EQ(ReadCode(scene, text), 0) << text;
    return WriteToText(scene);
}

// FindVariable answers a signed index, negative when the name is absent. The check comes before
// the cast because -1 would become a huge unsigned index; the failure is only recorded, so the
// caller still goes on with that index.
std::uint32_t VariableIndex(TStateObject& state, const char* name) {
    const std::int32_t i = state.FindVariable(TRefString(name));
    EXPECT_GE(i, 0) << name;
    return static_cast<std::uint32_t>(i);
}

// Searches the port's outputs in order for the name, so bindings can be written with names such as
// "p4z" instead of bare numbers. A missing name records a failure and yields 0, which lets the
// calling test run on but leaves it marked as failed.
std::uint32_t OutputIndex(const TPort& port, const char* name) {
    for (std::uint32_t i = 0; i < port.GetCount(); ++i) {
        if (port.GetOutputName(i) == name) return i;
    }
    ADD_FAILURE() << "no output " << name;
    return 0;
}

// Makes a primitive whose constructor needs nothing but a name and gives it to the scene. Kinds
// that also take counts or flags, such as the polygon or the stair, cannot come through here and
// are added by hand.
template <typename TKind>
TKind* AddKind(TWorldScene& scene, const char* name, double x0) {
    auto primitive = std::make_unique<TKind>(TRefString(name));
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards. The
    // scene owns the primitive from then on, so the returned pointer must not be deleted by the
    // caller nor used after the scene is gone.
    TKind* raw = primitive.get();
    // State value 3 is X0. Callers pass a different number for each primitive, so records that
    // were mixed up between two primitives would show in the written text.
    raw->GetStateObject()->SetValue(3, x0);
    EXPECT_TRUE(scene.AddPrimitive(std::move(primitive)));
    return raw;
}

// One pin of every kind (and a point pin without a photograph) on the box
// and the drum, in |photo|.
void AddEveryPin(TWorldScene& scene, const char* photo) {
    // The number in a vertex name is the index of the corner's x output, not the corner's number.
    // Outputs come in threes, so 6 means corner 6 / 3 = 2 and 9 means corner 3.
    const TVertexName b0("Box", 0), b3("Box", 3), b6("Box", 6), b9("Box", 9);
    scene.AddConstraint(
        std::make_unique<TSymbolicPointConstraint>(120.0, 85.5, b6, photo));
    // The empty photograph name is a case of its own: the writer leaves only its blank, so the
    // line ends in two blanks before the semicolon.
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(1.0, 2.0, b9, ""));
    scene.AddConstraint(
        std::make_unique<TSymbolicLineConstraint>(0.5, -3.25, b0, b3, photo));
    const TVertexName d0("Drum", 0), d3("Drum", 3), d6("Drum", 6), d9("Drum", 9),
        d12("Drum", 12);
    // The three glue forms take two, three and four vertices. The document stores no kind for
    // them; the reader tells them apart by how many vertices stand before the semicolon.
    scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(b0, d0));
    scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(b0, d0, d3));
    scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(b0, b3, d0, d3));
    // Written as "Measure Box 0 Box 6 2.75000 ;", with the distance after both vertices. This pin
    // and the glue pins name no photograph.
    scene.AddConstraint(std::make_unique<TSymbolicMeasurementConstraint>(b0, b6, 2.75));
    scene.AddConstraint(std::make_unique<TSymbolicCircleConstraint>(
        10.0, 20.0, TSymbolicCircleConstraint::TVertices{d0, d3, d6, d9, d12}, photo));
    scene.AddConstraint(std::make_unique<TSymbolicEllipsoidConstraint>(
        30.0, 40.0, TVertexName("Drum", 0), photo));
    scene.AddConstraint(std::make_unique<TSymbolicEllipsoidConstraint>(
        5.0, 6.0, TVertexName("Ball", 0), photo));
}

// A scene holding every record kind and every primitive kind: global
// variables, the box-like kinds and the polygon, the five function blocks
// with their wiring (to global variables, to a corner of another primitive
// and between blocks), a moved world camera, two photographs, a selection in edit mode, a
// calibration, looping key frames and a texture edit.
void BuildEverything(TWorldScene& scene) {
    // The function returns void so that it can use ASSERT. A failed ASSERT leaves only this
    // function, not the test that called it, so a caller then goes on with a partly built scene.
    TStateObject& globals = scene.GetGlobals();
    globals.AddVariable(2.5, "height");
    // Freezing variable 0 puts the letter f behind its value in the document, so the flag takes
    // part in the round trip as well as the number.
    globals.SetFrozen(0, true);
    globals.AddVariable(0.25, "s");
    globals.AddVariable(0.75, "t");

    TCubePrimitive* box = AddKind<TCubePrimitive>(scene, "Box", 1.0);
    AddKind<TTruncatedPyramidPrimitive>(scene, "Base", 2.0);
    TPyramidPrimitive* spire = AddKind<TPyramidPrimitive>(scene, "Spire", 3.0);
    TRectanglePrimitive* floor = AddKind<TRectanglePrimitive>(scene, "Floor", 4.0);
    TVerticalRectanglePrimitive* wall =
        AddKind<TVerticalRectanglePrimitive>(scene, "Wall", 5.0);
    TRoofPrimitive* roof = AddKind<TRoofPrimitive>(scene, "Roof", 6.0);
    TSlantedRoofPrimitive* lean = AddKind<TSlantedRoofPrimitive>(scene, "Lean To", 7.0);
    TDiskPrimitive* plate = AddKind<TDiskPrimitive>(scene, "Plate", 8.0);
    // A polygon needs its point count at construction, here 4, and the count becomes part of the
    // record's heading, "polygon Poly 4 {". Point 0 keeps the place the constructor gave it; only
    // points 1 to 3 are set.
    auto polygon = std::make_unique<TPolygonPrimitive>(TRefString("Poly"), 4, false);
    polygon->SetPoint(1, TVector3D(1, 0, 0));
    polygon->SetPoint(2, TVector3D(1, 2, 0));
    polygon->SetPoint(3, TVector3D(0, 2, 0));
    ASSERT_TRUE(scene.AddPrimitive(std::move(polygon)));
    // State value 7 is W. Freezing it gives the document a frozen variable inside a primitive,
    // beside the frozen global one.
    box->GetStateObject()->SetFrozen(7, true);
    // The constructor arguments come back in the record's heading: 5 and true are written as
    // "flatpolygon Sign 5 1 {", and the curtain's 1 and 4 as "curtain Drape 1 4 {".
    ASSERT_TRUE(scene.AddPrimitive(
        std::make_unique<TFlatPolygonPrimitive>(TRefString("Sign"), 5, true)));
    ASSERT_TRUE(scene.AddPrimitive(
        std::make_unique<TCurtainPrimitive>(TRefString("Drape"), 1, 4)));
    AddKind<TLinePrimitive>(scene, "Edge", 9.0);
    AddKind<TArchPrimitive>(scene, "Gate", 10.0);
    AddKind<TTablePrimitive>(scene, "Desk", 11.0);
    AddKind<TFacetedConePrimitive>(scene, "Cone", 12.0);
    AddKind<TFacetedCylinderPrimitive>(scene, "Drum", 13.0);
    AddKind<TSpherePrimitive>(scene, "Ball", 14.0);
    AddKind<TCylinderPrimitive>(scene, "Pillar", 15.0);
    ASSERT_TRUE(
        scene.AddPrimitive(std::make_unique<TStairPrimitive>(TRefString("Steps"), 7)));
    ASSERT_TRUE(scene.AddPrimitive(
        std::make_unique<TTranslationSweepPrimitive>(TRefString("Beam"), 2, 3)));
    // The folder ends in a slash and is handed over apart from the file name, because the
    // primitive keeps the two separately and needs both to load its geometry again when the
    // document is read.
    const std::string folder =
        testutil::SourcePath("model/primitives/testdata/cob").string() + "/";
    std::unique_ptr<TImportedGeometryPrimitive> imported =
        ReadCobGeometry("Statue", "single.cob", TRefString(folder.c_str()), 3);
    ASSERT_NE(imported, nullptr);
    ASSERT_TRUE(scene.AddPrimitive(std::move(imported)));

    // The box's height is the global height.
    box->BindParameter(8, VariableIndex(globals, "height"), &globals);
    // The roof stands on the box: a z-plane block at the box's top.
    auto* zplane = new TZPlaneBlock(box, OutputIndex(*box, "p4z"), &globals,
                                    VariableIndex(globals, "s"), &globals,
                                    VariableIndex(globals, "t"));
    // Parameters 3, 4 and 5 are X0, Y0 and Z0, and they take outputs 0, 1 and 2 of the block. The
    // block's reference height is the box's p4z, so a change of the box's height moves the roof's
    // Z0 with it.
    for (std::uint32_t k = 0; k < 3; ++k) roof->BindParameter(3 + k, k, zplane);
    // The spire turns a quarter from the global height, the wall's width is
    // the product of two global variables.
    auto* turn =
        new TAddConstantBlock(0.5, &globals, VariableIndex(globals, "height"), 1);
    spire->BindParameter(0, 0, turn);
    // The second factor is output 0 of the block made above, not a global variable, so the
    // document also holds a binding from one block to another. The reader has to resolve such a
    // binding by the block's number.
    auto* product = new TMultiplyBlock(&globals, VariableIndex(globals, "s"), turn, 0);
    wall->BindParameter(6, 0, product);
    auto* constant = new TConstantBlock(0.0);
    // A constant block has no inputs, so this is the one binding here whose source depends on
    // nothing else in the scene.
    plate->BindParameter(6, 0, constant);
    // The slanted roof lies in the plane of three corners of the floor.
    auto* plane = new TPlaneParameterBlock();
    // Inputs 0 to 8 are the coordinates of three corners, x, y and z in turn. For c = 5 the corner
    // is 5 / 3 = 1 and the axis is "xyz"[5 % 3] = 'z', so input 5 is bound to the floor's output
    // "p1z".
    for (std::uint32_t c = 0; c < 9; ++c) {
        const std::uint32_t corner = c / 3;
        const char axis = "xyz"[c % 3];
        const std::string name = "p" + std::to_string(corner) + axis;
        plane->BindInput(c, OutputIndex(*floor, name.c_str()), floor);
    }
    // The two plane parameters come after the nine coordinates and have named input numbers. They
    // must be bound too: the reader refuses a document in which a block it uses has an input left
    // unbound.
    plane->BindInput(TPlaneParameterBlock::kInputS, VariableIndex(globals, "s"),
                     &globals);
    plane->BindInput(TPlaneParameterBlock::kInputT, VariableIndex(globals, "t"),
                     &globals);
    for (std::uint32_t k = 0; k < 3; ++k) lean->BindParameter(3 + k, k, plane);

    // The pins refer to their photograph and primitives by name, which is why they can be added
    // before the photograph of that name is in the scene.
    AddEveryPin(scene, "photo one.jpg");

    TWorldCamera& world = scene.GetWorldCamera();
    // The eye and the focal length are moved away from their defaults, so a camera record that the
    // reader skipped would change the second text.
    world.SetEye(TVector3D(1.5, -20.25, 3.125));
    world.SetFocalLength(45.5);

    auto first = std::make_unique<TWorldImage>(TRefString("photo one.jpg"));
    first->GetCamera().SetEye(TVector3D(-4.5, 12.0, 1.75));
    first->GetCamera().SetCenter(TVector2D(0.125, -0.0625));
    TWorldImage* firstRaw = first.get();
    ASSERT_TRUE(scene.AddImage(std::move(first)));
    // The two photograph names differ in how they are written: this path has no blank and stands
    // bare in the document, while "photo one.jpg" has to be put in quotes to stay one token.
    auto second = std::make_unique<TWorldImage>(TRefString("/data/site/north.png"));
    TWorldImage* secondRaw = second.get();
    ASSERT_TRUE(scene.AddImage(std::move(second)));
    (void)firstRaw;
    // The second photograph is chosen on purpose for the check, since the reader falls back on the
    // first one when a selection cannot be resolved. A lost selection would therefore be noticed.
    scene.SetCurrentImage(secondRaw);
    scene.SetSelectedPrimitive(roof);
    // A lock of 0 is written as the letter e at the end of the selection record; a lock of 1
    // corresponds to the letter n.
    scene.SetEditLocked(0);
    scene.SetUnitScale(2.5);

    TKeyframeInterpolator& keys = scene.GetKeyframes();
    TWorldCamera key;
    key.SetEye(TVector3D(10, 0, 2));
    keys.AddKeyframe(key);
    key.SetEye(TVector3D(0, 10, 2));
    keys.AddKeyframe(key);
    keys.SetLooping(true);
    ASSERT_TRUE(keys.SetDuration(4.0));

    // The edit names its primitive by text and its face by number, so it is a reference that
    // renaming or removing the box has to keep up to date.
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box", 3, "Box-3.jpg", 0));
}

// A smaller scene with one of every record, for the tests that read a
// document many times.
void BuildCompact(TWorldScene& scene) {
    // The truncation test reads each prefix of this scene's text, so its cost grows with the
    // square of the text's length. A record added here should stay short.
    TStateObject& globals = scene.GetGlobals();
    globals.AddVariable(0.5, "s");
    TCubePrimitive* box = AddKind<TCubePrimitive>(scene, "Box", 1.0);
    ASSERT_TRUE(scene.AddPrimitive(
        std::make_unique<TPolygonPrimitive>(TRefString("Poly"), 3, false)));
    // The pointer is fetched by name because the polygon was moved into the scene as a temporary
    // and no pointer to it was kept.
    TPrimitive* poly = scene.FindPrimitive("Poly");
    auto* zplane =
        new TZPlaneBlock(box, OutputIndex(*box, "p4z"), &globals, 0, &globals, 0);
    // Only Z0, parameter 5, is bound, to the block's output 2. The polygon's X0 and Y0 keep their
    // own values, which covers a primitive that is bound in part.
    poly->BindParameter(5, 2, zplane);
    // Parameter 6 is L, so the box's length reads global variable 0, which is s with the value
    // 0.5. The box then feeds the z-plane block, giving a chain from variable to box to block to
    // polygon without a loop.
    box->BindParameter(6, 0, &globals);
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>(TRefString("a.jpg"))));
    scene.SetCurrentImage(scene.GetImage(0));
    const TVertexName b0("Box", 0), b3("Box", 3), p0("Poly", 0), p3("Poly", 3);
    scene.AddConstraint(
        std::make_unique<TSymbolicPointConstraint>(12.5, 8.5, b3, "a.jpg"));
    scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(b0, b3, p0, p3));
    scene.AddConstraint(std::make_unique<TSymbolicMeasurementConstraint>(b0, p0, 1.5));
    scene.SetSelectedPrimitive(box);
    TWorldCamera key;
    scene.GetKeyframes().AddKeyframe(key);
    scene.GetKeyframes().AddKeyframe(key);
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box", 3, "Box-3.jpg", 0));
}

// The default world camera's record as a string stream writes it.
const char kDefaultCameraRecord[] =
    "camera { \n"
    "state { \n"
    "EX { 15.87212 } \n"
    "EY { 6.04656 } \n"
    "EZ { 8.30620 } \n"
    "alpha { 1.86091 } \n"
    "beta { 1.13263 } \n"
    "gamma { 0.01524 } \n"
    "f { 39.78600 } \n"
    "CX { 0.00000 } \n"
    "CY { 0.00000 } \n"
    "} \n"
    "} \n";

// ---- the writer's text -----------------------------------------------------------

TEST(SceneDocumentTest, SmallDocumentIsWrittenByteForByteThroughAFile) {
    // The file stream indents its lines with tabs, which the string stream used by the other tests
    // does not, so this is where the layout of a real file is fixed. Records with nothing to say,
    // such as functions, constraints, animation and textures, are left out, while controls is
    // written even when empty.
    TWorldScene scene;
    scene.GetGlobals().AddVariable(2.5, "height");
    scene.GetGlobals().SetFrozen(0, true);
    scene.SetEditLocked(0);
    testutil::ScratchDir dir;
    const std::string path = (dir / "small.3dv").string();
    {
        // The inner scope and the checked Close make sure the buffered text has reached the file
        // before it is read below; a failed flush would show up here and not as a puzzling
        // difference in the text.
        TStdIOStream out(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(scene.Write(out));
        ASSERT_TRUE(out.Close());
    }
    // A closing brace stands at the depth of the fields it ends, not at that of its heading. The
    // blank line before the camera belongs to the layout even when no state record precedes it,
    // and the two dashes stand for no current photograph and no selected primitive.
    const std::string expected =
        "version 1\n"
        "state { \n"
        "\theight { 2.50000 f } \n"
        "\t} \n"
        "\n"
        "camera { \n"
        "\tstate { \n"
        "\t\tEX { 15.87212 } \n"
        "\t\tEY { 6.04656 } \n"
        "\t\tEZ { 8.30620 } \n"
        "\t\talpha { 1.86091 } \n"
        "\t\tbeta { 1.13263 } \n"
        "\t\tgamma { 0.01524 } \n"
        "\t\tf { 39.78600 } \n"
        "\t\tCX { 0.00000 } \n"
        "\t\tCY { 0.00000 } \n"
        "\t\t} \n"
        "\t} \n"
        "controls { \n"
        "\t} \n"
        "selection - - e \n"
        "calibration 1.00000 \n";
    EXPECT_EQ(testutil::ReadFileBytes(path), expected);

    // And the file reads back into the same scene.
    TWorldScene back;
    // Read is called directly instead of through ReadCode, so an error code thrown here ends the
    // test as an uncaught exception.
    TStdIOStream in(path.c_str(), TStdIOStream::kRead, TStdIOStream::kText);
    ASSERT_TRUE(in.IsOpen());
    back.Read(in);
    // Both sides are written through string streams, so the comparison is about the scenes'
    // contents and does not depend on the file's tabs.
    EXPECT_EQ(WriteToText(back), WriteToText(scene));
}

// The shortest useful document, without even a line end. It shows that a record that is absent
// leaves its part of the scene at the default, which the full text at the end then checks in one
// go.
TEST(SceneDocumentTest, VersionOnlyDocumentGivesTheDefaultScene) {
    TWorldScene scene;
    ASSERT_EQ(ReadCode(scene, "version 1"), 0);
    EXPECT_EQ(scene.ImageCount(), 0u);
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
    EXPECT_EQ(scene.GetCurrentImage(), nullptr);
    EXPECT_EQ(scene.GetSelectedPrimitive(), nullptr);
    // The lock is set by hand so that the selection line ends in e whatever value the scene starts
    // with.
    scene.SetEditLocked(0);
    EXPECT_EQ(WriteToText(scene), std::string("version 1\n\n") + kDefaultCameraRecord +
                                      "controls { \n} \nselection - - e \n"
                                      "calibration 1.00000 \n");
}

TEST(SceneDocumentTest, EveryRecordAndKindSurvivesWriteReadWrite) {
    TWorldScene scene;
    BuildEverything(scene);
    const std::string first = WriteToText(scene);
    // The list guards the comparison of the two texts further down. A record that the writer
    // forgot would be missing from both texts and they would still agree, so its presence has to
    // be checked on its own. A new record or primitive kind needs an entry here and an object in
    // BuildEverything.
    for (const char* record : {"state {",
                               "functions {",
                               "constraints {",
                               "image \"photo one.jpg\" {",
                               "image /data/site/north.png {",
                               "selection /data/site/north.png Roof e",
                               "calibration 2.50000",
                               "animation {",
                               "loop",
                               "textures {",
                               "cube Box {",
                               "truncatedpyramid Base {",
                               "pyramid Spire {",
                               "rectangle Floor {",
                               "verticalrectangle Wall {",
                               "roof Roof {",
                               "slantedroof \"Lean To\" {",
                               "disk Plate {",
                               "polygon Poly 4 {",
                               "flatpolygon Sign 5 1 {",
                               "curtain Drape 1 4 {",
                               "line Edge {",
                               "arch Gate {",
                               "table Desk {",
                               "fcone Cone {",
                               "fcylinder Drum {",
                               "stairs Steps 7 {",
                               "translationsweep Beam 2 3 {",
                               "sphere Ball {",
                               "cylinder Pillar {",
                               "imported Statue {",
                               "single.cob \n",
                               "ZPlaneBlock",
                               "Point Box 6 120.00000 85.50000 \"photo one.jpg\" ;\n",
                               "Point Box 9 1.00000 2.00000  ;\n",
                               "Glue Box 0 Drum 0 ;",
                               "Glue Box 0 Drum 0 Drum 3 ;",
                               "Glue Box 0 Box 3 Drum 0 Drum 3 ;",
                               "Measure Box 0 Box 6 2.75000 ;",
                               "Circle Drum 0 Drum 3 Drum 6 Drum 9 Drum 12 ",
                               "Ellipsoid 30.00000 40.00000 Drum 0 ",
                               "PlaneParameterBlock",
                               "MultiplyBlock",
                               "ConstantBlock",
                               "AddConstantBlock { 1 0.50000 }",
                               "Box.H { global.height }",
                               "Roof.X0 { f",
                               ".Z0 { Box.p4z }"}) {
        EXPECT_NE(first.find(record), std::string::npos) << record << "\n" << first;
    }
    TWorldScene back;
    ASSERT_EQ(ReadCode(back, first), 0) << first;
    EXPECT_EQ(back.PrimitiveCount(), scene.PrimitiveCount());
    EXPECT_EQ(back.ImageCount(), 2u);
    // Photographs keep their order in the document, so the one that was made current is at index 1
    // again.
    EXPECT_EQ(back.GetCurrentImage(), back.GetImage(1));
    ASSERT_NE(back.GetSelectedPrimitive(), nullptr);
    EXPECT_EQ(back.GetSelectedPrimitive()->GetName(), "Roof");
    EXPECT_EQ(back.GetEditLocked(), 0u);
    EXPECT_EQ(back.GetUnitScale(), 2.5);
    EXPECT_EQ(back.GetKeyframes().KeyframeCount(), 2);
    EXPECT_TRUE(back.GetTextureEdits().Contains("Box", 3));
    EXPECT_EQ(back.ConstraintCount(), scene.ConstraintCount());
    // The last word on the round trip: whatever has a place in the text but no check of its own
    // above must still come out the same, including names, bindings and pins.
    EXPECT_EQ(WriteToText(back), first);

    // The wiring works after reading: the roof follows the box's top.
    TPrimitive* box = back.FindPrimitive("Box");
    TPrimitive* roof = back.FindPrimitive("Roof");
    // Both pointers are checked with ASSERT, because the lines below use them and would otherwise
    // crash the whole test program.
    ASSERT_TRUE(box != nullptr && roof != nullptr);
    // Parameter 5 is the roof's Z0. It is compared with the evaluated corner of the box, not with
    // a fixed number, so it proves that the binding through the block was rebuilt and not merely
    // that a value was stored.
    EXPECT_NEAR(roof->GetParameterValue(5), box->GetValue(OutputIndex(*box, "p4z")),
                1e-6);
    EXPECT_NEAR(box->GetParameterValue(8), 2.5, 1e-6);
}

TEST(SceneDocumentTest, NamesLongerThanTheReaderTakesAreRefusedOnWriting) {
    TWorldScene scene;
    // The writer refuses what the reader could not take back, so a scene cannot be saved into a
    // document that will not open. For photographs the name used below has a slash and 4096
    // letters, 4097 characters in all, one above the limit.
    ASSERT_TRUE(scene.AddPrimitive(
        std::make_unique<TCubePrimitive>(TRefString(std::string(256, 'b').c_str()))));
    TStringStream out;
    // Only the type of the exception is checked here, not which code it carries.
    EXPECT_THROW(scene.Write(out), MPersistent::EError);

    TWorldScene photos;
    ASSERT_TRUE(photos.AddImage(std::make_unique<TWorldImage>(
        TRefString(("/" + std::string(4096, 'p')).c_str()))));
    TStringStream out2;
    EXPECT_THROW(photos.Write(out2), MPersistent::EError);
}

TEST(SceneDocumentTest, LongPhotographPathsReopen) {
    // The path has 11 + 4000 + 10 = 4021 characters, close to the limit but within it. The check
    // below states that precondition, so a lowered limit is reported as such.
    const std::string path = "/home/user/" + std::string(4000, 'd') + "/photo.jpg";
    ASSERT_LE(path.size(), TWorldImage::kMaxNameLength);
    TWorldScene scene;
    ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>(TRefString(path.c_str()))));
    scene.SetCurrentImage(scene.GetImage(0));
    const std::string text = WriteToText(scene);
    TWorldScene back;
    ASSERT_EQ(ReadCode(back, text), 0);
    ASSERT_EQ(back.ImageCount(), 1u);
    EXPECT_EQ(back.GetImage(0)->GetName(), path.c_str());
    EXPECT_EQ(back.GetCurrentImage(), back.GetImage(0));
}

// Geometry imported from a deep folder reopens with its folder and file.
TEST(SceneDocumentTest, LongImportedGeometryPathsReopen) {
    testutil::ScratchDir dir;
    // The folder grows by 251 characters a step, a separator and 250 letters, because file systems
    // commonly limit a single name to 255. It stops somewhere from 3500 to 3750 characters, which
    // leaves room for the file name within the usual 4096 for a path.
    std::filesystem::path folder = dir.path();
    while (folder.string().size() < 3500) folder /= std::string(250, 'd');
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(
        testutil::SourcePath("model/primitives/testdata/cob/single.cob"),
        folder / "s.cob");
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(ReadCobGeometry(
        "Statue", "s.cob", TRefString((folder.string() + "/").c_str()), 1)));
    const std::string text = WriteToText(scene);
    TWorldScene back;
    // Reading loads the geometry from the file again, so the scratch folder must still exist at
    // this point; it lives until the end of the test.
    ASSERT_EQ(ReadCode(back, text), 0);
    ASSERT_EQ(back.PrimitiveCount(), 1u);
    // A dynamic_cast of a null pointer gives null, so the one check below covers both a primitive
    // that was not found and one of the wrong kind.
    const auto* statue =
        dynamic_cast<TImportedGeometryPrimitive*>(back.FindPrimitive("Statue"));
    ASSERT_NE(statue, nullptr);
    EXPECT_EQ(statue->GetFolder(), TRefString((folder.string() + "/").c_str()));
    EXPECT_EQ(statue->GetFileName(), TRefString("s.cob"));
}

// ---- the reader's rules ------------------------------------------------------------

TEST(SceneDocumentTest, RecordsComeInAnyOrderAndRepeat) {
    // Records stand before the things they name, state appears twice, and the version comes near
    // the end. Comments are put before, inside, between and after records, the last one without a
    // line end.
    const std::string text =
        "# a comment before everything\n"
        "textures { Box 2 Box-2.jpg\n}\n"
        "selection b.jpg Box e # comment after a record\n"
        "calibration 3.00000\n"
        "image b.jpg { { 10 20 } }\n"
        "image a.jpg { }\n"
        "state { w { 1 } }\n"
        "cube Box { # a comment inside a record\n state { L { # and in a variable\n 2 } "
        "} }\n"
        "controls { # before a pin\n Point Box 0 1 2 b.jpg ; # after it\n }\n"
        "state { w { 4 } v { 5 } }\n"
        "version 1\n"
        "# and one at the end";
    TWorldScene scene;
    ASSERT_EQ(ReadCode(scene, text), 0);
    // The selection came before the photographs: the first one is current;
    // the primitive it named did not exist yet either.
    EXPECT_EQ(scene.GetCurrentImage(), scene.GetImage(0));
    EXPECT_EQ(scene.GetImage(0)->GetName(), "b.jpg");
    EXPECT_EQ(scene.GetSelectedPrimitive(), scene.FindPrimitive("Box"));
    EXPECT_EQ(scene.GetEditLocked(), 0u);
    EXPECT_EQ(scene.GetUnitScale(), 3.0);
    // The second state record changes w in place and adds v, so there are two variables, not
    // three. Variable 0 is still w and now holds 4.
    EXPECT_EQ(scene.GetGlobals().GetCount(), 2u);
    EXPECT_EQ(scene.GetGlobals().GetValue(0), 4.0);
    EXPECT_TRUE(scene.GetTextureEdits().Contains("Box", 2));
    // State value 6 is L. The value 2 stands behind two comments inside the nested braces, so
    // finding it shows that comments are skipped there as well.
    EXPECT_EQ(scene.FindPrimitive("Box")->GetStateObject()->GetValue(6), 2.0);
    EXPECT_EQ(scene.ConstraintCount(), 1u);
}

// The counterpart to the test above: here the selection comes after the records it names. The
// photograph picked is the second one, so the result cannot come from falling back on the first,
// and the letter n gives a lock of 1.
TEST(SceneDocumentTest, SelectionNamesAreTakenWhenTheyExist) {
    TWorldScene scene;
    ASSERT_EQ(ReadCode(scene,
                       "image a.jpg { } image b.jpg { } cube A { } cube B { } "
                       "selection b.jpg A n"),
              0);
    EXPECT_EQ(scene.GetCurrentImage(), scene.GetImage(1));
    EXPECT_EQ(scene.GetSelectedPrimitive(), scene.FindPrimitive("A"));
    EXPECT_EQ(scene.GetEditLocked(), 1u);
}

TEST(SceneDocumentTest, OlderCameraFormAndFocalUnitsWithoutAVersion) {
    // Here the centre stands in a record of its own beside the state, while the writer now puts it
    // into the state as CX and CY. The reader still has to accept this form.
    const std::string camera = "camera { state { f { 1.5 } } center { 0.25 -0.125 } } ";
    const std::string image = "image p.jpg { camera { state { f { 2 } } } } ";
    const std::string keys =
        "animation { 0 20 2 camera { state { f { 3 } } } camera { state { f { 40 } } } "
        "} ";
    TWorldScene older;
    ASSERT_EQ(ReadCode(older, camera + image + keys), 0);
    // Without a version a small focal length is multiplied by 25: 1.5 becomes 37.5, 2 becomes 50
    // and 3 becomes 75. The 40 in the second key frame stays 40, so the conversion depends on the
    // size of the value and not on the document alone.
    EXPECT_NEAR(older.GetWorldCamera().GetFocalLength(), 37.5, 1e-4);
    EXPECT_EQ(older.GetWorldCamera().GetCenter(), TVector2D(0.25, -0.125));
    EXPECT_NEAR(older.GetImage(0)->PeekCamera()->GetFocalLength(), 50.0, 1e-4);
    EXPECT_NEAR(older.GetKeyframes().GetKeyframe(0)->GetFocalLength(), 75.0, 1e-4);
    EXPECT_NEAR(older.GetKeyframes().GetKeyframe(1)->GetFocalLength(), 40.0, 1e-4);

    // With a version record, wherever it stands, f is kept as written: a
    // short zoom survives reopening and undo.
    TWorldScene current;
    // The version comes last here, after the cameras it applies to. The reader therefore cannot
    // settle the conversion while it reads a camera; it has to wait until the whole document is
    // known.
    ASSERT_EQ(ReadCode(current, camera + image + keys + " version 1"), 0);
    EXPECT_NEAR(current.GetWorldCamera().GetFocalLength(), 1.5, 1e-6);
    EXPECT_NEAR(current.GetImage(0)->PeekCamera()->GetFocalLength(), 2.0, 1e-6);
    EXPECT_NEAR(current.GetKeyframes().GetKeyframe(0)->GetFocalLength(), 3.0, 1e-6);
    const std::string text = WriteToText(current);
    EXPECT_EQ(RoundTrip(text), text);

    // "version 0" counts as no version.
    TWorldScene zero;
    ASSERT_EQ(ReadCode(zero, "version 0 " + camera), 0);
    EXPECT_NEAR(zero.GetWorldCamera().GetFocalLength(), 37.5, 1e-4);
}

// Box-like primitives of documents without a version had their reference
// point at a corner of the base: reading moves it to the base's centre. A
// document with a version is taken as written.
TEST(SceneDocumentTest, PrimitivesOfDocumentsWithoutAVersionAreConverted) {
    // Length 2 and width 4 place the centre of the base half of each away from the corner: X0
    // becomes 10 + 2 / 2 = 11 and Y0 becomes 20 + 4 / 2 = 22. Z0 stays 3, as the move is within
    // the base.
    const std::string cube =
        "cube Cube { state { X0 { 10 } Y0 { 20 } Z0 { 3 } L { 2 } W { 4 } } } ";
    struct sCase {
        const char* version;
        TVector3D position;
    };
    for (const sCase& c :
         {sCase{"", TVector3D(11, 22, 3)}, sCase{"version 0 ", TVector3D(11, 22, 3)},
          sCase{"version 1 ", TVector3D(10, 20, 3)}}) {
        // Adds the version text to a failure message, since the checks in the loop would otherwise
        // look the same for all three cases.
        SCOPED_TRACE(c.version);
        TWorldScene scene;
        ASSERT_EQ(ReadCode(scene, c.version + cube), 0);
        TStateObject& state = *scene.FindPrimitive("Cube")->GetStateObject();
        // State values 3, 4 and 5 are X0, Y0 and Z0. The halves come out as whole numbers, so an
        // exact comparison is fine.
        EXPECT_EQ(TVector3D(state.GetValue(3), state.GetValue(4), state.GetValue(5)),
                  c.position);
        EXPECT_EQ(state.GetValue(6), 2.0);
        EXPECT_EQ(state.GetValue(7), 4.0);
    }
}

// Read does not clear the scene first. A caller that wants only the document's contents has to
// start from a new scene, as the other tests do.
TEST(SceneDocumentTest, ReadingAppendsToWhatTheSceneHolds) {
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Old"))));
    ASSERT_EQ(ReadCode(scene, "version 1 cube New { }"), 0);
    EXPECT_EQ(scene.PrimitiveCount(), 2u);
    // The first primitive in list order is selected.
    EXPECT_EQ(scene.GetSelectedPrimitive(), scene.GetPrimitive(0));
}

// One unknown token is tolerated if nothing but blanks and comments follows. As soon as a record
// comes after it the document is refused, so a misspelt record name in the middle cannot pass
// unnoticed.
TEST(SceneDocumentTest, AStrayTokenIsAcceptedOnlyAtTheEnd) {
    EXPECT_EQ(ReadCode("version 1 junk   \n\t"), 0);
    EXPECT_EQ(ReadCode("version 1 junk # comment\n"), 0);
    EXPECT_EQ(ReadCode("version 1 junk cube A { }"), MPersistent::kErrStructure);
}

// ---- hostile documents --------------------------------------------------------------

struct HostileCase {
    // Says what is wrong with the document, and is what a failing case is reported by.
    const char* label;
    const char* text;
    // The value ReadCode must give. The exact code matters, because a document refused for another
    // reason than the one in the label would not exercise the rule it was written for.
    int code;
};

// googletest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as HostileCase. Without it a failing case would be shown as the raw bytes of the
// struct.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.label;
}

// The fixture adds nothing of its own; it only binds the parameter type, so that each entry in the
// table below runs as a separate test.
class HostileDocumentTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDocumentTest, FailsWithItsCode) {
    TWorldScene scene;
    EXPECT_EQ(ReadCode(scene, GetParam().text), GetParam().code);
    // Whatever stayed in the scene can still be written and deleted.
    TStringStream out;
    // After a failed read the scene may hold something the writer refuses, so an error code is
    // accepted here. What the block rules out is a crash or another kind of exception, in writing
    // and in the destructor that follows.
    try {
        scene.Write(out);
    } catch (MPersistent::EError) {
    }
}

// The cases go through block numbers, loops, wiring names, pins, photograph records, size limits
// and records cut short. A block number that is too large gives a range error where the block is
// declared, but a structure error where it is used as a source, since there it is just an unknown
// block. Loops are covered for blocks alone, for primitives alone and for a primitive through a
// block.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDocumentTest,
    ::testing::Values(
        HostileCase{"undeclared block as target",
                    "functions { f0 ZPlaneBlock f1 ConstantBlock } cube A { } "
                    "constraints { f2.Z0 { A.p0x } }",
                    MPersistent::kErrStructure},
        HostileCase{"huge block number",
                    "cube A { } constraints { A.X0 { f99999999.constant } }",
                    MPersistent::kErrStructure},
        HostileCase{"negative block number",
                    "cube A { } constraints { A.X0 { f-1.constant } }",
                    MPersistent::kErrStructure},
        HostileCase{"huge block declared", "functions { f99999999 ConstantBlock }",
                    MPersistent::kErrUnsignedRange},
        HostileCase{"malformed block declared", "functions { g0 ConstantBlock }",
                    MPersistent::kErrStructure},
        HostileCase{"unknown block type", "functions { f0 SquareBlock }",
                    MPersistent::kErrStructure},
        HostileCase{"block bound to itself",
                    "functions { f0 AddConstantBlock { 1 1 } } "
                    "constraints { f0.leftOp { f0.sum } }",
                    MPersistent::kErrStructure},
        HostileCase{"two blocks bound to each other",
                    "functions { f0 MultiplyBlock f1 MultiplyBlock } state { g { 1 } } "
                    "constraints { f0.leftOp { f1.product } f0.rightOp { global.g } "
                    "f1.leftOp { f0.product } }",
                    MPersistent::kErrStructure},
        HostileCase{"a loop of three blocks",
                    "functions { f0 AddConstantBlock { 1 1 } f1 AddConstantBlock { 1 1 } "
                    "f2 AddConstantBlock { 1 1 } } "
                    "constraints { f0.leftOp { f1.sum } f1.leftOp { f2.sum } "
                    "f2.leftOp { f0.sum } }",
                    MPersistent::kErrStructure},
        HostileCase{"primitive bound to its own corner",
                    "cube A { } constraints { A.X0 { A.p0x } }",
                    MPersistent::kErrStructure},
        HostileCase{"two primitives bound to each other's corners",
                    "cube A { } cube B { } constraints { A.X0 { B.p0x } B.X0 { A.p1x } }",
                    MPersistent::kErrStructure},
        HostileCase{"primitive loop through a block",
                    "cube A { } functions { f0 AddConstantBlock { 1 1 } } "
                    "constraints { A.X0 { f0.sum } f0.leftOp { A.p2z } }",
                    MPersistent::kErrStructure},
        HostileCase{"block input left unbound",
                    "cube A { } functions { f0 MultiplyBlock } "
                    "constraints { A.X0 { f0.product } }",
                    MPersistent::kErrStructure},
        HostileCase{"target without a full stop",
                    "cube A { } constraints { AX0 { global.g } }",
                    MPersistent::kErrStructure},
        HostileCase{"unknown variable", "cube A { } constraints { A.nothing { A.p0x } }",
                    MPersistent::kErrStructure},
        HostileCase{"variable beyond the parameters",
                    "cube A { state { extra { 1 } } } cube B { } "
                    "constraints { A.extra { B.p0x } }",
                    MPersistent::kErrStructure},
        HostileCase{"unknown source output",
                    "cube A { } cube B { } "
                    "constraints { A.X0 { B.p99x } }",
                    MPersistent::kErrStructure},
        HostileCase{"unknown pin kind", "controls { Pin A 0 ; }",
                    MPersistent::kErrStructure},
        HostileCase{"second photograph name", "image a.jpg b.jpg { }",
                    MPersistent::kErrStructure},
        HostileCase{"photograph record without its end", "image a.jpg { camera",
                    MPersistent::kErrStructure},
        HostileCase{"state name of 32 characters",
                    "state { abcdefghijabcdefghijabcdefghijab { 1 } }",
                    MPersistent::kErrTokenTooLong},
        HostileCase{"number out of range", "calibration 1000000.5",
                    MPersistent::kErrRealRange},
        HostileCase{"polygon point count beyond the limit", "polygon P 10001 { }",
                    MPersistent::kErrUnsignedRange},
        HostileCase{"unclosed functions record", "functions { f0 ConstantBlock",
                    MPersistent::kErrStructure},
        HostileCase{"unclosed wiring", "cube A { } constraints { A.X0 { global",
                    MPersistent::kErrStructure}));

TEST(SceneDocumentTest, PhotographNameLimitIs4096Characters) {
    // The limit is inclusive: 4096 characters pass and 4097 fail. Both lengths are built from a
    // letter that needs no quotes, so the token's length is the name's length.
    const std::string ok(4096, 'p');
    const std::string tooLong(4097, 'p');
    EXPECT_EQ(ReadCode("image " + ok + " { }"), 0);
    EXPECT_EQ(ReadCode("image " + tooLong + " { }"), MPersistent::kErrTokenTooLong);
    // The scene has no photograph of that name, and this is no error: a selection that cannot be
    // resolved is passed over.
    EXPECT_EQ(ReadCode("selection " + ok + " - e"), 0);
    // Pins name their photograph by the same path.
    EXPECT_EQ(ReadCode("controls { Point Box 0 1 2 " + ok + " ; }"), 0);
    EXPECT_EQ(ReadCode("controls { Point Box 0 1 2 " + tooLong + " ; }"),
              MPersistent::kErrTokenTooLong);
    // A primitive's name in a pin stays within its own limit.
    EXPECT_EQ(ReadCode("controls { Point " + std::string(512, 'n') + " 0 1 2 ; }"),
              MPersistent::kErrTokenTooLong);
}

// The upper bound itself is allowed. The case with 1000000.5 in the table above is the other side
// of the same limit.
TEST(SceneDocumentTest, ANumberAtTheEdgeOfTheRangeReads) {
    TWorldScene scene;
    EXPECT_EQ(ReadCode(scene, "calibration 1000000.00000"), 0);
    EXPECT_EQ(scene.GetUnitScale(), 1000000.0);
}

// A chain of |n| boxes, each standing on the corner of the one before.
std::string BoxChain(int n) {
    // n boxes make n - 1 links. For n = 3 the wiring is "A1.X0 { A0.p0x } A2.X0 { A1.p0x }". A0
    // stays free, so the chain is long but never a loop, and only its length can be the reason for
    // a refusal.
    std::string text = "version 1 ";
    for (int i = 0; i < n; ++i) text += "cube A" + std::to_string(i) + " { } ";
    text += "constraints { ";
    for (int i = 1; i < n; ++i) {
        text += "A" + std::to_string(i) + ".X0 { A" + std::to_string(i - 1) + ".p0x } ";
    }
    return text + "} ";
}

// Whether parameter |i| of |primitive| reads its own state object.
bool BoundToItself(TPrimitive& primitive, std::uint32_t i) {
    // A parameter that is not bound to anything else reads the value of the same index in its own
    // primitive's state, and that is the test made here. The port starts as null, so an answer
    // that was never filled in does not count as bound to itself.
    std::uint32_t output = 0;
    TPort* port = nullptr;
    primitive.GetParameterBinding(i, output, port);
    return port == primitive.GetStateObject() && output == i;
}

TEST(SceneDocumentTest, ChainsOfBindingsAreBounded) {
    // 1000 links read; one more is no model a user built.
    EXPECT_EQ(ReadCode(BoxChain(1001)), 0);
    // This scene is kept in a variable because it is inspected after the failure. A1 carries the
    // first link of the chain, which is harmless on its own, yet it must be undone with the
    // others. Index 3 is X0.
    TWorldScene scene;
    EXPECT_EQ(ReadCode(scene, BoxChain(1002)), MPersistent::kErrStructure);
    // The failed document's bindings were taken back.
    EXPECT_TRUE(BoundToItself(*scene.FindPrimitive("A1"), 3));
}

TEST(SceneDocumentTest, ACycleBeforeAnotherFailureIsTakenBack) {
    // The reported code belongs to the bad calibration, not to the loop: the loop between A and B
    // is already wired when reading stops, and the search for loops has not yet refused it. The
    // bindings must be undone on this path as well, or the scene would keep the loop.
    TWorldScene scene;
    EXPECT_EQ(ReadCode(scene,
                       "cube A { } cube B { } constraints { A.X0 { B.p0x } "
                       "B.X0 { A.p1x } } calibration x"),
              MPersistent::kErrBadReal);
    // Both ends are checked, since freeing only one of them would already break the loop and hide
    // a binding that was left behind.
    EXPECT_TRUE(BoundToItself(*scene.FindPrimitive("A"), 3));
    EXPECT_TRUE(BoundToItself(*scene.FindPrimitive("B"), 3));
    // What the scene holds can be evaluated and written.
    EXPECT_NO_THROW(scene.UpdateWorldObjects(false));
    TStringStream out;
    // Written without a try block, so even a reported error code fails the test here.
    scene.Write(out);
}

TEST(SceneDocumentTest, UnusedBlocksOfAFailedDocumentAreFreed) {
    // Run under the leak checker: blocks that nothing came to use go with
    // the reader, also when the document fails.
    EXPECT_EQ(ReadCode("functions { f0 ConstantBlock f0 MultiplyBlock f3 ZPlaneBlock } "
                       "cube A { } constraints { A.X0 { f0.product } }"),
              MPersistent::kErrStructure);
    // The successful counterpart: f1 is bound to the box and stays with the scene, while nothing
    // uses f0. Both codes can be right while blocks are lost, so only a run under the leak checker
    // tests the freeing itself.
    EXPECT_EQ(ReadCode("functions { f0 ConstantBlock f1 ConstantBlock } "
                       "cube A { } constraints { A.X0 { f1.constant } } version 1"),
              0);
}

// Truncating the golden documents at every byte and mutating them at
// random: each reading ends in a result or a reported code.
TEST(SceneDocumentTest, TruncatedAndMutatedDocumentsEndInAReportedCode) {
    TWorldScene source;
    BuildCompact(source);
    // The first document holds the wiring, pins and images of the compact scene; the second is a
    // small one with hardly more than a global variable and the default camera, so changes in it
    // fall more often on those records.
    const std::vector<std::string> golden = {
        WriteToText(source),
        "version 1\nstate { \nheight { 2.50000 f } \n} \n\n" +
            std::string(kDefaultCameraRecord) +
            "controls { \n} \nselection - - e \ncalibration 1.00000 \n"};
    // Makes sure the starting text is itself a valid document that is written back unchanged.
    // Otherwise the loops below would only be cutting up something already broken.
    ASSERT_EQ(RoundTrip(golden[0]), golden[0]);
    // The characters with a meaning in the format, such as braces, full stop, semicolon, comment
    // sign, quote and blank, with some digits and letters. Mutations from this set hit the
    // reader's rules more often than arbitrary bytes would.
    const std::string alphabet = "{}.;#\" \nf0123456789-abcxyzp";
    // The seed is fixed so that a run repeats the same random draws and a failure can be
    // reproduced.
    std::mt19937 random(20261216);
    std::size_t failures = 0;
    for (const std::string& text : golden) {
        // Starts with the empty document and stops one byte short of the full text. The code is
        // only counted, because some prefixes are valid documents; an exception of another type
        // would still end the test.
        for (std::size_t n = 0; n < text.size(); ++n) {
            if (ReadCode(text.substr(0, n)) != 0) ++failures;
        }
        for (int i = 0; i < 300; ++i) {
            const std::string mutated = testutil::MutateText(text, random, alphabet);
            TWorldScene scene;
            const int code = ReadCode(scene, mutated);
            // The reader's codes run from 1 to 11. A new error code outside this range needs this
            // check widened.
            EXPECT_TRUE(code == 0 || (code >= 1 && code <= 11)) << code;
            // A scene that read whole writes again, or refuses with a code.
            if (code == 0) {
                TStringStream out;
                try {
                    scene.Write(out);
                } catch (MPersistent::EError) {
                }
            }
        }
    }
    // Guards against a test that proves nothing: if no prefix had failed, the cuts would not have
    // reached the reader's error paths.
    EXPECT_GT(failures, 0u);
}

// ---- pins in the document ---------------------------------------------------------

TEST(SceneDocumentTest, PinsWithoutAPhotographAndGlueKindsByTheirCount) {
    TWorldScene scene;
    // The semicolon ends a pin, so the reader knows from it that the photograph name is absent and
    // how many vertices a glue pin has.
    ASSERT_EQ(ReadCode(scene,
                       "version 1 cube Box { } cube Roof { }\n"
                       "controls {\n"
                       "Point Box 6 120.00000 85.50000 ;\n"
                       "Glue Box 0 Roof 3 ;\n"
                       "Glue Box 0 Roof 3 Roof 6 ;\n"
                       "Glue Box 0 Box 3 Roof 3 Roof 6 ;\n"
                       "Line Box 0 Box 3 1 2 ;\n"
                       "}\n"),
              0);
    ASSERT_EQ(scene.ConstraintCount(), 5u);
    const auto* point = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(0));
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->GetImageName().IsEmpty());
    EXPECT_EQ(point->GetVertex(), TVertexName("Box", 6));
    for (std::uint32_t i = 1; i <= 3; ++i) {
        const auto* glue = dynamic_cast<TSymbolicGlueConstraint*>(scene.GetConstraint(i));
        ASSERT_NE(glue, nullptr);
        // Pins 1, 2 and 3 have two, three and four vertices, and their kinds are 0, 1 and 2 in
        // that order.
        EXPECT_EQ(glue->GetGlueKind(), i - 1);
    }
    EXPECT_TRUE(scene.GetConstraint(4)->GetImageName().IsEmpty());
    const std::string text = WriteToText(scene);
    // The empty photograph name is written as nothing but its blank.
    EXPECT_NE(text.find("Point Box 6 120.00000 85.50000  ;\n"), std::string::npos)
        << text;
    // The written form has two blanks where the input had one. It must be read as the same empty
    // name and not as the start of another token.
    EXPECT_EQ(RoundTrip(text), text);
}

TEST(SceneDocumentTest, PinsBeyondTheirPrimitivesOutputsAreDropped) {
    // A cube has 8 corners, outputs 0 .. 23.
    TWorldScene scene;
    // A point needs three outputs in a row: from 21 it uses 21 to 23 and fits, from 22 it would
    // need output 24. An ellipsoid pin is kept at 17 and dropped at 18, so it reaches six further,
    // to 23 at most. The glue and measure pins go as a whole although only their last vertex is
    // out of range. None of this makes the reading fail.
    ASSERT_EQ(ReadCode(scene,
                       "version 1 cube Box { } image p.jpg { }\n"
                       "controls {\n"
                       "Point Box 21 1 2 p.jpg ;\n"
                       "Point Box 22 1 2 p.jpg ;\n"
                       "Point Box 9999 1 2 p.jpg ;\n"
                       "Glue Box 0 Box 3 Box 6 Box 24 ;\n"
                       "Measure Box 0 Box 30 1 ;\n"
                       "Point Gone 9999 1 2 p.jpg ;\n"
                       "Ellipsoid 1 2 Box 17 p.jpg ;\n"
                       "Ellipsoid 1 2 Box 18 p.jpg ;\n"
                       "}\n"),
              0);
    // Left are the point at 21, the point on Gone and the ellipsoid at 17, in document order. Gone
    // keeps its pin even with index 9999, as there are no outputs to compare it with.
    ASSERT_EQ(scene.ConstraintCount(), 3u);
    EXPECT_EQ(scene.GetConstraint(0)->GetPrimitiveName(), "Box");
    // A pin on a primitive the document does not hold stays.
    EXPECT_EQ(scene.GetConstraint(1)->GetPrimitiveName(), "Gone");
    EXPECT_NE(dynamic_cast<TSymbolicEllipsoidConstraint*>(scene.GetConstraint(2)),
              nullptr);
    // A negative corner index cannot even be read.
    EXPECT_EQ(ReadCode("cube Box { } controls { Point Box -3 1 2 ; }"),
              MPersistent::kErrUnsignedRange);
}

TEST(SceneDocumentTest, PointPinsMarkTheirCornersAfterReading) {
    TWorldScene source;
    ASSERT_TRUE(source.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    TPrimitive* box = source.GetPrimitive(0);
    // State values 6, 7 and 8 are L, W and H, so this makes a box with sides of 1.
    for (std::uint32_t k = 6; k < 9; ++k) box->GetStateObject()->SetValue(k, 1.0);
    auto image = std::make_unique<TWorldImage>(TRefString("p.jpg"));
    TWorldCamera& camera = image->GetCamera();
    camera.SetEye(TVector3D(8, -8, 6));
    ASSERT_TRUE(source.AddImage(std::move(image)));
    source.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        33.0, 44.0, TVertexName("Box", 9), "p.jpg"));

    TWorldScene scene;
    ASSERT_EQ(ReadCode(scene, WriteToText(source)), 0);
    // A photograph keeps its own object for each primitive, and the marks on the corners live
    // there and not in the document. They have to be worked out again from the pins after reading.
    TWorldObject* object = scene.GetImage(0)->FindWorldObject("Box");
    ASSERT_NE(object, nullptr);
    // The pin names output 9, which is corner 9 / 3 = 3. The neighbouring corner 2 is checked as
    // well, to rule out that the whole object was marked.
    EXPECT_TRUE(object->TestVertexFlags(3, TWorldObject::kPinnedVertex));
    EXPECT_FALSE(object->TestVertexFlags(2, TWorldObject::kPinnedVertex));
    EXPECT_EQ(object->GetVertexImagePoint(3), TVector2D(33.0, 44.0));
}

TEST(SceneDocumentTest, EveryPinFollowsARename) {
    TWorldScene scene;
    BuildEverything(scene);
    // The glue pins hold vertices of both primitives, so renaming one must change only its own
    // part of such a pin and leave the other name to the second call.
    ASSERT_TRUE(scene.RenamePrimitive(scene.FindPrimitive("Drum"), "Tower"));
    ASSERT_TRUE(scene.RenamePrimitive(scene.FindPrimitive("Box"), "Crate"));
    const std::string text = WriteToText(scene);
    // The blank after the name makes the search catch vertices in pins and the primitive's own
    // heading, both of which put a blank there.
    EXPECT_EQ(text.find("Drum "), std::string::npos) << text;
    EXPECT_NE(text.find("Measure Crate 0 Crate 6 "), std::string::npos) << text;
    EXPECT_NE(text.find("Circle Tower 0 Tower 3 Tower 6 Tower 9 Tower 12 "),
              std::string::npos);
    EXPECT_NE(text.find("Ellipsoid 30.00000 40.00000 Tower 0 "), std::string::npos);
    EXPECT_EQ(RoundTrip(text), text);
}

// ---- texture edits in the scene ----------------------------------------------------

TEST(SceneDocumentTest, RenamingAndRemovingCarryTheTextureEdits) {
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box2"))));
    // Both names end in a digit and the file name carries the face number after a dash. Renaming
    // replaces the name part only: "Box2-3.pict" becomes "Roof1-3.pict", with the face number and
    // the ending kept.
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box2", 3, "Box2-3.pict", 0));
    ASSERT_TRUE(scene.RenamePrimitive(scene.FindPrimitive("Box2"), "Roof1"));
    ASSERT_TRUE(scene.GetTextureEdits().Contains("Roof1", 3));
    EXPECT_EQ(scene.GetTextureEdits().GetFileName(0), "Roof1-3.pict");
    // A primitive the scene does not hold leaves its namesake's edits alone.
    TCubePrimitive stray(TRefString("Roof1"));
    // The stray primitive lives on the stack and has the same name as one in the scene.
    // RemovePrimitive has to recognise it by its address, neither deleting it nor dropping the
    // edits that belong to the real Roof1.
    scene.RemovePrimitive(&stray);
    EXPECT_EQ(scene.GetTextureEdits().GetCount(), 1u);
    scene.RemovePrimitive(scene.FindPrimitive("Roof1"));
    EXPECT_EQ(scene.GetTextureEdits().GetCount(), 0u);
}

// Hands out a texture id for every image.
class TTextureStore : public TDrawHandler {
  public:
    // Counts before it answers, so the first id is 1 and 0 is not handed out. The image is
    // ignored, because the tests only need a face to count as textured.
    TTextureId AddTexture(TPixels* /*image*/) override { return ++next_; }
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

  private:
    TTextureId next_ = 0;
};

TEST(SceneDocumentTest, MissingTexturesAreTexturedFacesWithoutAnEdit) {
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    ASSERT_TRUE(scene.AddPrimitive(
        std::make_unique<TPolygonPrimitive>(TRefString("Poly"), 5, false)));
    TPrimitive* box = scene.FindPrimitive("Box");
    // An edit without a textured face shows that the question is asked from the faces' side: edits
    // that match no texture do not count as missing.
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box", 1, "Box-1.jpg", 0));
    // No textured face: nothing is missing, whatever the edits hold.
    EXPECT_FALSE(HasMissingTextures(scene));

    TTextureStore store;
    TPixels image(4, 4);
    box->SetFaceAttachment(store, 1, &image);
    // The edits are keyed by the face's id, which is asked for here and not assumed to be equal to
    // the index 1 that the attachment was made with.
    const std::uint32_t faceId = box->GetFaceId(1);
    scene.GetTextureEdits().Clear();
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box", faceId, "Box-1.jpg", 0));
    EXPECT_FALSE(HasMissingTextures(scene));
    ASSERT_TRUE(scene.RenamePrimitive(box, "Crate"));
    // Renaming the box also renames its edit, which would leave nothing missing. The edits are
    // therefore cleared and one is added under the old name, so the textured face of Crate has no
    // edit of its own.
    scene.GetTextureEdits().Clear();
    ASSERT_TRUE(scene.GetTextureEdits().Add("Box", faceId, "Box-1.jpg", 0));
    EXPECT_TRUE(HasMissingTextures(scene));

    // The polygon reaches the handler through the concave path.
    TWorldScene flat;
    auto polygon = std::make_unique<TPolygonPrimitive>(TRefString("Poly"), 4, false);
    polygon->SetPoint(1, TVector3D(1, 0, 0));
    polygon->SetPoint(2, TVector3D(1, 1, 0));
    polygon->SetPoint(3, TVector3D(0, 1, 0));
    // The texture is attached before the polygon moves into the scene, so the check also covers a
    // face that was textured outside it.
    polygon->SetFaceAttachment(store, 0, &image);
    const std::uint32_t polygonFace = polygon->GetFaceId(0);
    ASSERT_TRUE(flat.AddPrimitive(std::move(polygon)));
    EXPECT_TRUE(HasMissingTextures(flat));
    // The same scene changes its answer once an edit with the polygon's name and face id exists,
    // so it was this face and nothing else that had been reported.
    ASSERT_TRUE(flat.GetTextureEdits().Add("Poly", polygonFace, "Poly-0.jpg", 0));
    EXPECT_FALSE(HasMissingTextures(flat));
}

}  // namespace
