// Imported geometry: the primitive over a .cob file, its record that imports
// the file again with all of its shape parameters, its copies, and imports
// that fail without a primitive.
#include "model/primitives/importedgeometry.h"

#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/primitives/primitivecheck_test.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "testutil/testutil.h"

namespace {

// The closing slash is needed because ReadCobGeometry joins folder and file name as they stand.
const TRefString kFolder =
    (testutil::SourcePath("model/primitives/testdata/cob").string() + "/").c_str();

// Finds variables by name in the whole state, so pose values such as "X0" can be set as well. A
// failed ASSERT_GE leaves only this helper: the test that called it goes on, with the remaining
// values unset.
void SetShape(TPrimitive& p,
              std::initializer_list<std::pair<const char*, double>> values) {
    for (const auto& [name, value] : values) {
        const std::int32_t i = p.GetStateObject()->FindVariable(TRefString(name));
        ASSERT_GE(i, 0) << name;
        p.GetStateObject()->SetValue(static_cast<std::uint32_t>(i), value);
    }
}

TEST(ImportedGeometry, ScalesTheFilesVerticesByItsParameters) {
    std::string error;
    auto p = ReadCobGeometry("imported1", "group.cob", kFolder, 3, &error);
    ASSERT_NE(p, nullptr) << error;
    EXPECT_EQ(p->GetVertexCount(), 8u);
    EXPECT_EQ(p->GetFaceCount(), 6u);
    EXPECT_EQ(p->GetFileName(), TRefString("group.cob"));
    EXPECT_EQ(p->GetFolder(), kFolder);
    EXPECT_EQ(WritePrimitiveType(p->GetTypeId()), TRefString("imported"));
    // Three different factors show which parameter scales which axis: (0, 6, 1) times (2, 3, 4) is
    // (0, 18, 4).
    SetShape(*p, {{"L", 2}, {"W", 3}, {"H", 4}});
    // Vertex 1 was placed at (0, 6, 1) by the file's transforms.
    const TVector3D v = p->GetWorldVertex(1);
    EXPECT_NEAR(v.x, 0, 1e-12);
    EXPECT_NEAR(v.y, 18, 1e-12);
    EXPECT_NEAR(v.z, 4, 1e-12);
    // The texture is held by pointer and may be null for a material without one; material 0 of
    // this file has one.
    EXPECT_EQ(*p->GetImportedTopology().GetMaterialTexture(0), TRefString("brick.jpg"));
}

// The parameter is the shape count, so the same check runs for one, two and three parameters.
class ImportedDerivatives : public testing::TestWithParam<std::uint32_t> {};

TEST_P(ImportedDerivatives, MatchCentralDifferences) {
    auto p = ReadCobGeometry("imported", "twoobjects.cob", kFolder, GetParam());
    ASSERT_NE(p, nullptr);
    for (std::uint32_t k = 0; k < GetParam(); ++k) {
        // The shape variables follow the pose variables in the state. They get 1.5, 2.5 and 3.5,
        // since at their initial 0 the geometry would collapse, and equal values could hide a
        // derivative taken for the wrong parameter.
        p->GetStateObject()->SetValue(TPrimitive::kPoseCount + k, 1.5 + k);
    }
    primitivecheck::ExpectLocalDerivativesMatch(*p);
}

INSTANTIATE_TEST_SUITE_P(ShapeCounts, ImportedDerivatives, testing::Values(1u, 2u, 3u));

// The record is read through the registry as a document reads it.
std::unique_ptr<TPrimitive> ReadBack(TPrimitive& p) {
    // The word "next" after the record serves as a marker: a reader that stops too early or reads
    // too far does not leave it as the next token.
    TStringStream out;
    EXPECT_TRUE(p.Write(out));
    const std::string text = std::string(out.GetText()) + " next";
    TStringStream in(text.c_str());
    // The keyword and the name are taken off here because the registered reader starts at the
    // opening brace.
    char token[kPersistTokenSize];
    PersistReadToken(in, token, sizeof token);
    EXPECT_STREQ(token, "imported");
    PersistReadToken(in, token, sizeof token);
    // The creator answers a raw pointer that the caller owns, hence the unique_ptr around it.
    std::unique_ptr<TPrimitive> read(
        FindPrimitiveCreator("imported")(TRefString(token), in));
    // The record is read to its end either way.
    PersistReadToken(in, token, sizeof token);
    EXPECT_STREQ(token, "next") << text;
    return read;
}

TEST(ImportedGeometry, RecordImportsAgainWithAllThreeParameters) {
    auto p = ReadCobGeometry("imported1", "group.cob", kFolder, 3);
    ASSERT_NE(p, nullptr);
    // X0 is a pose variable; with it the comparison of world vertices also covers the restored
    // pose.
    SetShape(*p, {{"L", 2}, {"W", 3}, {"H", 4}, {"X0", 1.5}});
    // Index kPoseCount + 1 is the second shape parameter, "W". Only this one is frozen here, and
    // the flag is checked on the copy.
    p->GetStateObject()->SetFrozen(TPrimitive::kPoseCount + 1, true);
    std::unique_ptr<TPrimitive> copy = ReadBack(*p);
    ASSERT_NE(copy, nullptr);
    auto* imported = dynamic_cast<TImportedGeometryPrimitive*>(copy.get());
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetName(), TRefString("imported1"));
    EXPECT_EQ(imported->GetShapeCount(), 3u);
    EXPECT_EQ(imported->GetFileName(), TRefString("group.cob"));
    EXPECT_TRUE(imported->GetStateObject()->IsFrozen(TPrimitive::kPoseCount + 1));
    for (std::uint32_t v = 0; v < p->GetVertexCount(); ++v) {
        const TVector3D a = p->GetWorldVertex(v);
        const TVector3D b = copy->GetWorldVertex(v);
        // The tolerance is wider than in the test without a record, because the values have gone
        // through text.
        EXPECT_NEAR(a.x, b.x, 1e-5);
        EXPECT_NEAR(a.y, b.y, 1e-5);
        EXPECT_NEAR(a.z, b.z, 1e-5);
    }
}

TEST(ImportedGeometry, RecordWithTwoParametersKeepsTwo) {
    auto p = ReadCobGeometry("imported1", "twoobjects.cob", kFolder, 2);
    ASSERT_NE(p, nullptr);
    SetShape(*p, {{"radius", 2}, {"height", 3}});
    std::unique_ptr<TPrimitive> copy = ReadBack(*p);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<TImportedGeometryPrimitive*>(copy.get())->GetShapeCount(), 2u);
    // The second shape parameter is "height". A wrong count or swapped names would not give 3
    // here.
    EXPECT_EQ(copy->GetStateObject()->GetValue(TPrimitive::kPoseCount + 1), 3.0);
    for (std::uint32_t v = 0; v < p->GetVertexCount(); ++v) {
        const TVector3D a = p->GetWorldVertex(v);
        const TVector3D b = copy->GetWorldVertex(v);
        EXPECT_NEAR(a.x, b.x, 1e-5) << v;
        EXPECT_NEAR(a.y, b.y, 1e-5) << v;
        EXPECT_NEAR(a.z, b.z, 1e-5) << v;
    }
}

TEST(ImportedGeometry, RecordWithOneParameterKeepsOne) {
    auto p = ReadCobGeometry("imported1", "single.cob", kFolder, 1);
    ASSERT_NE(p, nullptr);
    SetShape(*p, {{"scale", 2}});
    std::unique_ptr<TPrimitive> copy = ReadBack(*p);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<TImportedGeometryPrimitive*>(copy.get())->GetShapeCount(), 1u);
    // With scale 2, an x of 14 means that the file places vertex 1 at x = 7.
    EXPECT_NEAR(copy->GetWorldVertex(1).x, 14, 1e-5);
}

// Folders and file names with blanks and braces, as users name them, are
// written so that they read back as they were.
TEST(ImportedGeometry, RecordKeepsPathsWithBlanksAndBraces) {
    testutil::ScratchDir dir;
    // A blank can separate tokens and braces delimit the record, so both are put into the folder's
    // name.
    const std::filesystem::path folder = dir / "my old {models}";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(
        testutil::SourcePath("model/primitives/testdata/cob/single.cob"),
        folder / "tetra one.cob");
    auto p =
        ReadCobGeometry("imported1", "tetra one.cob", (folder.string() + "/").c_str(), 1);
    ASSERT_NE(p, nullptr);
    std::unique_ptr<TPrimitive> copy = ReadBack(*p);
    ASSERT_NE(copy, nullptr);
    auto* imported = static_cast<TImportedGeometryPrimitive*>(copy.get());
    EXPECT_EQ(imported->GetFileName(), TRefString("tetra one.cob"));
    EXPECT_EQ(imported->GetFolder(), p->GetFolder());
}

// Linux lets folders and files hold double quotes, tabs and line feeds; a
// document cannot carry them, so such a file is refused when it is imported
// rather than leaving a primitive the document then fails to save.
TEST(ImportedGeometry, PathsTheDocumentCannotCarryAreRefusedOnImport) {
    struct Case {
        const char* folder;
        const char* file;
    };
    // Covers the double quote, tab, line feed and carriage return, with the double quote tried in
    // the folder as well as in the file name.
    const Case cases[] = {{"say \"hi\"", "tetra.cob"},
                          {"plain", "tab\tname.cob"},
                          {"line\nfeed", "tetra.cob"},
                          {"plain", "return\r.cob"},
                          {"plain", "quote\".cob"}};
    for (const Case& c : cases) {
        testutil::ScratchDir dir;
        const std::filesystem::path folder = dir / c.folder;
        std::filesystem::create_directory(folder);
        // The file itself is a good one, so only its path can be the reason for the refusal.
        std::filesystem::copy_file(
            testutil::SourcePath("model/primitives/testdata/cob/single.cob"),
            folder / c.file);
        std::string error;
        EXPECT_EQ(ReadCobGeometry("imported1", c.file, (folder.string() + "/").c_str(), 1,
                                  &error),
                  nullptr)
            << c.folder << " " << c.file;
        // One message lists all refused characters, so the same words are found whichever of them
        // was used.
        EXPECT_NE(error.find("double quote"), std::string::npos) << error;
    }
    std::string error;
    // Here the path is fine and the double quote is in the primitive's name, which is checked
    // separately but reported with the same message.
    EXPECT_EQ(ReadCobGeometry("imp\"orted", "single.cob", kFolder, 1, &error), nullptr);
    EXPECT_NE(error.find("double quote"), std::string::npos) << error;
}

// Folders as deep as users keep them on Linux, well beyond a thousand
// characters, read back from the record.
TEST(ImportedGeometry, RecordKeepsLongPaths) {
    testutil::ScratchDir dir;
    // Each round adds a separator and 200 characters, so the folder ends between 3000 and 3200
    // characters. Single names stay below the usual Linux limit of 255 bytes and the whole path
    // below 4096.
    std::filesystem::path folder = dir.path();
    while (folder.string().size() < 3000) folder /= std::string(200, 'd');
    std::filesystem::create_directories(folder);
    // 240 characters and the four of ".cob" make 244, still a valid single file name.
    const std::string file = std::string(240, 'f') + ".cob";
    std::filesystem::copy_file(
        testutil::SourcePath("model/primitives/testdata/cob/single.cob"), folder / file);
    auto p =
        ReadCobGeometry("imported1", file.c_str(), (folder.string() + "/").c_str(), 1);
    ASSERT_NE(p, nullptr);
    std::unique_ptr<TPrimitive> copy = ReadBack(*p);
    ASSERT_NE(copy, nullptr);
    auto* imported = static_cast<TImportedGeometryPrimitive*>(copy.get());
    EXPECT_EQ(imported->GetFolder(), p->GetFolder());
    EXPECT_EQ(imported->GetFileName(), TRefString(file.c_str()));
}

// A path the record could not give back is not written.
TEST(ImportedGeometry, PathsBeyondTheRecordsLimitAreNotWritten) {
    auto p = ReadCobGeometry("imported1", "single.cob", kFolder, 1);
    ASSERT_NE(p, nullptr);
    const std::string longFolder(4097, 'd');
    // Built through the constructor, since ReadCobGeometry would first have to open a file under
    // this folder.
    TImportedGeometryPrimitive tooLong(
        std::make_unique<TImportedPolyhedronTopology>(p->GetImportedTopology()),
        p->GetBasePositions(), TRefString("imported2"), p->GetFileName(),
        TRefString(longFolder.c_str()), 1);
    TStringStream out;
    // Caught by hand rather than with EXPECT_THROW because the error code matters too; a Write
    // that returns is recorded as a failure.
    try {
        tooLong.Write(out);
        ADD_FAILURE() << "written";
    } catch (MPersistent::EError code) {
        EXPECT_EQ(code, MPersistent::kErrTokenTooLong);
    }
}

// A file may hold faces of fewer than three corners; the primitive over it
// still draws and makes its world object.
TEST(ImportedGeometry, FacesWithoutAreaAreHarmless) {
    std::string text = testutil::ReadFileBytes(
        testutil::SourcePath("model/primitives/testdata/cob/single.cob"));
    const std::string faces = "Faces 4\n";
    // The three thin faces, with 0, 1 and 2 corners, go in right after the header, ahead of the
    // file's own four, so the count becomes 7. If the header were not found, replace would throw
    // and the test would fail.
    text.replace(text.find(faces), faces.size(),
                 "Faces 7\nFace verts 0 flags 0 mat 0\n\nFace verts 1 flags 0 mat 0\n"
                 "<1,1> \nFace verts 2 flags 0 mat 0\n<1,1> <2,2> \n");
    testutil::ScratchDir dir;
    testutil::WriteFileBytes(dir / "thin.cob", text);
    std::string error;
    auto p = ReadCobGeometry("thin", "thin.cob", (dir.path().string() + "/").c_str(), 1,
                             &error);
    ASSERT_NE(p, nullptr) << error;
    // The thin faces are kept, not dropped, so face numbers still follow the file.
    ASSERT_EQ(p->GetFaceCount(), 7u);
    // Shape parameters start at 0, which would shrink the whole tetrahedron to a point.
    SetShape(*p, {{"scale", 1}});
    primitivecheck::TFaceCallRecorder recorder;
    p->Draw(recorder);
    // One call for each face, those without area included.
    EXPECT_EQ(recorder.calls.size(), 7u);
    TWorldCamera camera;
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    camera.SetEye(TVector3D(6, 1, 10));
    camera.SetAngles(TVector3D(0, 0, 0));
    std::unique_ptr<TWorldObject> world(p->CreateWorldObject(camera));
    EXPECT_NE(world, nullptr);
}

// The record stays, without geometry, and says why, so that a document
// saved again does not lose it.
TEST(ImportedGeometry, RecordOfAVanishedFileIsKeptWithoutGeometry) {
    testutil::ScratchDir dir;
    std::filesystem::copy_file(
        testutil::SourcePath("model/primitives/testdata/cob/single.cob"),
        dir / "gone.cob");
    const TRefString folder = (dir.path().string() + "/").c_str();
    // Imported while the file still exists, so p has real geometry and its record can serve as the
    // model for the one kept later.
    auto p = ReadCobGeometry("imported1", "gone.cob", folder, 3);
    ASSERT_NE(p, nullptr);
    SetShape(*p, {{"L", 2}, {"W", 3}, {"H", 4}});
    p->GetStateObject()->SetFrozen(TPrimitive::kPoseCount + 1, true);
    // Removed before ReadBack, so the import inside the reader is the one that fails.
    std::filesystem::remove(dir / "gone.cob");
    std::unique_ptr<TPrimitive> kept = ReadBack(*p);
    ASSERT_NE(kept, nullptr);
    auto* imported = dynamic_cast<TImportedGeometryPrimitive*>(kept.get());
    ASSERT_NE(imported, nullptr);
    EXPECT_NE(imported->GetImportError().find("cannot open"), std::string::npos)
        << imported->GetImportError();
    EXPECT_EQ(imported->GetVertexCount(), 0u);
    EXPECT_EQ(imported->GetFaceCount(), 0u);
    // Both records are compared as text, which covers the folder, the file name, the three values
    // and the frozen flag at once.
    TStringStream before;
    TStringStream after;
    ASSERT_TRUE(p->Write(before));
    ASSERT_TRUE(kept->Write(after));
    EXPECT_STREQ(after.GetText(), before.GetText());
    // The original was read successfully, so it has no error of its own.
    EXPECT_TRUE(p->GetImportError().empty());
}

TEST(ImportedGeometry, CloneIsADeepCopy) {
    auto p = ReadCobGeometry("imported1", "twoobjects.cob", kFolder, 2);
    ASSERT_NE(p, nullptr);
    SetShape(*p, {{"radius", 2}, {"height", 3}});
    std::unique_ptr<TPrimitive> clone = p->Clone("imported2");
    const TVector3D before = p->GetWorldVertex(9);
    // The original is destroyed before the clone is looked at, so the clone must own its vertices,
    // strings and textures.
    p.reset();
    auto* imported = dynamic_cast<TImportedGeometryPrimitive*>(clone.get());
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetName(), TRefString("imported2"));
    EXPECT_EQ(imported->GetShapeCount(), 2u);
    EXPECT_EQ(imported->GetFileName(), TRefString("twoobjects.cob"));
    EXPECT_EQ(*imported->GetImportedTopology().GetMaterialTexture(3),
              TRefString("roof.png"));
    // Compared exactly: the parameters were copied directly, without a trip through text.
    EXPECT_EQ(clone->GetWorldVertex(9).y, before.y);
}

TEST(ImportedGeometry, FailedImportsGiveNoPrimitiveAndSayWhy) {
    // The same string serves all three failures; each one overwrites it, and each check looks for
    // different words.
    std::string error;
    EXPECT_EQ(ReadCobGeometry("i", "missing.cob", kFolder, 1, &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // The file is readable here, so only the count of 4 can cause the refusal.
    EXPECT_EQ(ReadCobGeometry("i", "single.cob", kFolder, 4, &error), nullptr);
    EXPECT_NE(error.find("not 1, 2 or 3"), std::string::npos) << error;
    testutil::ScratchDir dir;
    // Opening a pipe for reading normally waits for a writer, so the import has to turn it down
    // instead of hanging.
    ASSERT_EQ(::mkfifo((dir / "pipe.cob").c_str(), 0600), 0);
    EXPECT_EQ(
        ReadCobGeometry("i", "pipe.cob", (dir.path().string() + "/").c_str(), 1, &error),
        nullptr);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
