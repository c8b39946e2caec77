// The texture edits folder under a new document name: a save under another
// name takes the edits along, so that the next scan still finds every
// edited file; the move merges into a folder of the new name without
// replacing its files.
#include "app/document/textureeditsfolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/document/modevadoc.h"
#include "drawing/pngstreamer.h"
#include "model/hostservices.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/shellhost.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;

class EditsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        static TPNGImageStreamer png(0);
        static const bool registered = TStreamerFactory::RegisterStreamer(".png\0", &png);
        (void)registered;
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
    }
    void TearDown() override {
        app_.SetCurrentDocument(nullptr);
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    void Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        testutil::WriteFileBytes(path, bytes);
    }
    // The files the scan finds changed, in the document's edits folder.
    int ScanChanged(CModevaDoc& doc) {
        TTextureEdits& edits = doc.Scene().GetTextureEdits();
        edits.ResetTimes();
        doc.Name();
        const std::string folder =
            TextureEditsFolderName(doc.DocumentName().CharPointer());
        if (!EnterDocumentSubfolder(TRefString(folder.c_str()))) {
            return -1;
        }
        edits.RewindScan();
        TRefString object, file;
        std::uint32_t face = 0;
        int changed = 0;
        while (edits.NextChangedFile(object, face, file)) {
            ++changed;
        }
        return changed;
    }

    CHeadlessShell app_;
    testutil::ScratchDir dir_;
    std::string cwd_;
};

TEST_F(EditsFolderTest, SaveAsTakesTheEditsAlong) {
    auto doc = std::make_unique<CModevaDoc>(nullptr);
    app_.SetCurrentDocument(doc.get());
    CScriptedFileDialogs dialogs;
    dialogs.ExpectChoice((dir_ / "house.3dv").string());
    ASSERT_EQ(doc->SaveAs(nullptr), 0);
    EXPECT_EQ(doc->TextureEditsPath(), (dir_ / "house Edits").string());
    Write(dir_ / "house Edits" / "Box-1.png", "first");
    Write(dir_ / "house Edits" / "Box-2.png", "second");
    TTextureEdits& edits = doc->Scene().GetTextureEdits();
    ASSERT_TRUE(edits.Add("Box", 1, "Box-1.png", 0));
    ASSERT_TRUE(edits.Add("Box", 2, "Box-2.png", 0));

    dialogs.ExpectChoice((dir_ / "barn.3dv").string());
    ASSERT_EQ(doc->SaveAs(nullptr), 0);
    EXPECT_FALSE(fs::exists(dir_ / "house Edits"));
    EXPECT_EQ(testutil::ReadFileBytes(dir_ / "barn Edits" / "Box-1.png"), "first");
    EXPECT_EQ(ScanChanged(*doc), 2);
    EXPECT_EQ(edits.GetCount(), 2u);

    // Into a folder of the new name that holds a file already: that file
    // stays, the other comes, and what could not come stays behind.
    Write(dir_ / "loft Edits" / "Box-1.png", "loft's own");
    dialogs.ExpectChoice((dir_ / "loft.3dv").string());
    ASSERT_EQ(doc->SaveAs(nullptr), 0);
    EXPECT_EQ(testutil::ReadFileBytes(dir_ / "loft Edits" / "Box-1.png"), "loft's own");
    EXPECT_EQ(testutil::ReadFileBytes(dir_ / "loft Edits" / "Box-2.png"), "second");
    EXPECT_EQ(testutil::ReadFileBytes(dir_ / "barn Edits" / "Box-1.png"), "first");
    EXPECT_FALSE(fs::exists(dir_ / "barn Edits" / "Box-2.png"));
    EXPECT_EQ(ScanChanged(*doc), 2);
}

TEST_F(EditsFolderTest, MovesOfMissingAndEqualFolders) {
    const std::string from = (dir_ / "a Edits").string();
    const std::string to = (dir_ / "b Edits").string();
    // No folder: nothing to move.
    EXPECT_TRUE(MoveTextureEditsFolder(from, to));
    EXPECT_FALSE(fs::exists(to));
    Write(dir_ / "a Edits" / "x.png", "x");
    // One folder under both names stays as it is.
    EXPECT_FALSE(MoveTextureEditsFolder(from, from));
    EXPECT_TRUE(fs::exists(dir_ / "a Edits" / "x.png"));
    // A file, not a folder, of the new name is not replaced.
    Write(to, "a file");
    EXPECT_FALSE(MoveTextureEditsFolder(from, to));
    EXPECT_EQ(testutil::ReadFileBytes(to), "a file");
    EXPECT_TRUE(fs::exists(dir_ / "a Edits" / "x.png"));
    EXPECT_EQ(TextureEditsFolderName(""), " Edits");
    EXPECT_EQ(TextureEditsFolderName("house"), "house Edits");
}

}  // namespace
