// Tests of opening and saving documents as files.
#include "scene/scenefile.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "model/primitives/boxprimitives.h"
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

}  // namespace
