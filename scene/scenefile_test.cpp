// Tests of opening and saving documents as files.
#include "scene/scenefile.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "drawing/imagestreamer.h"
#include "drawing/pixels.h"
#include "drawing/rawstreamer.h"
#include "model/primitives/boxprimitives.h"
#include "scene/worldimage.h"
#include "testutil/testutil.h"

namespace {

TEST(SceneFileTest, SavedDocumentsOpenAgain) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "house.3dv").string();
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    sDocumentResult result;
    ASSERT_TRUE(SaveSceneDocument(scene, path, result));
    EXPECT_TRUE(result.Succeeded());
    std::unique_ptr<TWorldScene> opened = OpenSceneDocument(path, result);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_NE(opened->FindPrimitive("Box"), nullptr);
    // Nothing but the document is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SceneFileTest, AFailedSaveLeavesTheFormerFileAlone) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "house.3dv").string();
    testutil::WriteFileBytes(path, "version 1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    TWorldScene scene;
    // A value the document cannot carry fails the writing half way.
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    scene.GetPrimitive(0)->GetStateObject()->SetValue(6, 5.0e6);
    sDocumentResult result;
    EXPECT_FALSE(SaveSceneDocument(scene, path, result));
    EXPECT_EQ(result.code, MPersistent::kErrRealRange);
    EXPECT_EQ(testutil::ReadFileBytes(path), "version 1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // A save that works keeps the file's permissions.
    scene.GetPrimitive(0)->GetStateObject()->SetValue(6, 5.0);
    ASSERT_TRUE(SaveSceneDocument(scene, path, result));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SceneFileTest, OpeningReportsTheCodeAndTheLine) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "bad.3dv").string();
    testutil::WriteFileBytes(path, "version 1\ncube Box {\n}\ncalibration x\n");
    sDocumentResult result;
    EXPECT_EQ(OpenSceneDocument(path, result), nullptr);
    EXPECT_EQ(result.code, MPersistent::kErrBadReal);
    EXPECT_EQ(result.line, 4u);
    EXPECT_FALSE(result.fileFailed);

    EXPECT_EQ(OpenSceneDocument((dir / "missing.3dv").string(), result), nullptr);
    EXPECT_TRUE(result.fileFailed);
    // A folder that does not exist cannot take a document.
    TWorldScene scene;
    EXPECT_FALSE(SaveSceneDocument(scene, (dir / "no" / "x.3dv").string(), result));
    EXPECT_TRUE(result.fileFailed);
}

// A document naming its photograph "photo.raw" beside it, opened by a
// relative path from another folder: the photograph is found beside the
// document whatever folder is current afterwards, also after an undo; a
// save into another folder names it by its absolute path, so that the
// document opened from there finds it too.
TEST(SceneFileTest, PhotographsNamedRelativelyAreFoundBesideTheDocument) {
    namespace fs = std::filesystem;
    static TRawImageStreamer raw;
    static const bool registered = TStreamerFactory::RegisterStreamer(".raw\0", &raw);
    (void)registered;
    testutil::ScratchDir tree;
    for (const char* folder : {"docs", "elsewhere", "moved"})
        fs::create_directory(tree / folder);
    const TPixels photo(7, 5);
    ASSERT_TRUE(raw.Write(TRefString((tree / "docs" / "photo.raw").c_str()), &photo));
    const fs::path saved = fs::current_path();
    testutil::WriteFileBytes(tree / "docs" / "house.3dv",
                             "version 1\nimage photo.raw {\n{ 7.00000 5.00000 }\n}\n");

    fs::current_path(tree / "elsewhere");
    sDocumentResult result;
    std::unique_ptr<TWorldScene> scene = OpenSceneDocument("../docs/house.3dv", result);
    fs::current_path(tree.path());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetDocumentFolder(), (tree / "docs").string());
    TWorldImage* image = scene->GetImage(0);
    EXPECT_EQ(image->GetName(), "photo.raw");
    EXPECT_EQ(image->PhotoPath(), (tree / "docs" / "photo.raw").string());
    EXPECT_EQ(image->PhotoSize(), TVector2D(7, 5));
    EXPECT_TRUE(image->PhotoFileReadable());
    ASSERT_TRUE(scene->SaveUndoState());
    ASSERT_TRUE(scene->SaveUndoState());
    ASSERT_TRUE(scene->Undo());
    image = scene->GetImage(0);
    EXPECT_EQ(image->PhotoPath(), (tree / "docs" / "photo.raw").string());
    ASSERT_NE(image->OpenPhoto(), nullptr);

    ASSERT_TRUE(
        SaveSceneDocument(*scene, (tree / "moved" / "house.3dv").string(), result));
    EXPECT_EQ(scene->GetDocumentFolder(), (tree / "moved").string());
    EXPECT_EQ(image->GetName(), TRefString((tree / "docs" / "photo.raw").c_str()));
    fs::current_path(tree / "elsewhere");
    std::unique_ptr<TWorldScene> moved = OpenSceneDocument("../moved/house.3dv", result);
    fs::current_path(saved);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetImage(0)->PhotoSize(), TVector2D(7, 5));

    // Without a document folder a relative name means the current folder:
    // the first save names the photograph by the path it had.
    fs::current_path(tree / "docs");
    TWorldScene fresh;
    ASSERT_TRUE(fresh.AddImage(std::make_unique<TWorldImage>(TRefString("photo.raw"))));
    ASSERT_TRUE(SaveSceneDocument(fresh, (tree / "moved" / "new.3dv").string(), result));
    fs::current_path(saved);
    EXPECT_EQ(fresh.GetImage(0)->GetName(),
              TRefString((tree / "docs" / "photo.raw").c_str()));
    EXPECT_EQ(fresh.GetImage(0)->PhotoSize(), TVector2D(7, 5));
}

}  // namespace
