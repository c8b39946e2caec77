// The export command over a box whose faces show the display's textures:
// each format's file as independent readers load it (assimp, tovrmlx3d,
// the mesh library's own reader), its texture files and their JPEG
// quality, the proposed names, Shift, the formats not offered and a
// target that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/pixels.h"
#include "model/primitives/boxprimitives.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/zdvtree_test.h"

namespace fs = std::filesystem;

namespace {

// An application whose keyboard a test scripts.
class CKeyedShell : public CHeadlessShell {
  public:
    CKeyedShell() {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        script = backEnd.get();
        SetBackEnd(std::move(backEnd));
    }
    CScriptedBackEnd* script = nullptr;
};

// The face count `assimp info` reports for |path|; -1 when it cannot load it.
long AssimpFaces(const fs::path& path) {
    int status = 0;
    const std::string info =
        testutil::RunCommand("assimp info '" + path.string() + "' -r 2>&1", status);
    std::smatch m;
    if (status != 0 || !std::regex_search(info, m, std::regex("\nFaces: *([0-9]+)"))) {
        ADD_FAILURE() << info;
        return -1;
    }
    return std::stol(m[1]);
}

// The files of |folder| whose names end in |extension|.
std::set<std::string> FilesEndingIn(const fs::path& folder,
                                    const std::string& extension) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) ==
                0) {
            names.insert(name);
        }
    }
    return names;
}

class ExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(app_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        previous_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { messages_.push_back(text); });
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        doc_ = std::make_unique<CModevaDoc>();
        app_.SetCurrentDocument(doc_.get());
        doc_->AddPlaceholderPhotograph();
        auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
        box_ = box.get();
        ASSERT_TRUE(doc_->Scene().AddPrimitive(std::move(box)));
        doc_->Scene().UpdateWorldObjects(false);
        // Each face shows a texture of its own colour.
        for (std::uint32_t face = 0; face < box_->GetFaceCount(); ++face) {
            TPixels image(16, 16);
            image.Fill(0x00102030u + face * 0x00200000u);
            box_->SetFaceAttachment(display_, face, &image);
        }
    }
    void TearDown() override {
        doc_->Scene().ClearFaceTextures(display_);
        app_.SetCurrentDocument(nullptr);
        doc_.reset();
        CPlatform::SetErrorNotifier(std::move(previous_));
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    // ExportModel(|format|) with |name| chosen in the folder |folder|.
    long Export(int format, const std::string& folder, const std::string& name) {
        fs::create_directories(dir_ / folder);
        CScriptedFileDialogs dialogs;
        dialogs.ExpectChoice((dir_ / folder / name).string());
        messages_.clear();
        const long status = doc_->ExportModel(format);
        if (!dialogs.Shown().empty()) {
            proposed_ = dialogs.Shown()[0].startName;
        }
        return status;
    }
    std::string Shell(long index) {
        char text[1024];
        LoadIndexedString(app_.ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }

    CKeyedShell app_;
    std::unique_ptr<CModevaDoc> doc_;
    TPrimitive* box_ = nullptr;
    TDrask3DDrawHandler display_;
    testutil::ScratchDir dir_;
    std::vector<std::string> messages_;
    std::string proposed_;
    CPlatform::ErrorNotifier previous_;
    std::string cwd_;
};

TEST_F(ExportsTest, EachFormatWritesItsModelAndItsKindOfTextures) {
    struct sCase {
        int format;
        const char* file;
        const char* textures;  // the texture files' extension; null: none
        int quality;           // their JPEG quality; 0: not JPEG
    };
    const sCase cases[] = {
        {CModevaDoc::kExportWavefront, "box.obj", ".jpg", 90},
        {CModevaDoc::kExportVRML, "box.wrl", ".jpg", 95},
        {CModevaDoc::kExportCaligari, "box.scn", ".jpg", 95},
        {CModevaDoc::kExportDXF, "box.dxf", nullptr, 0},
        {CModevaDoc::kExportZDV, "box.zdv", nullptr, 0},
        {CModevaDoc::kExportProp, "box.prp", ".bmp", 0},
    };
    for (const sCase& c : cases) {
        const std::string folder = std::to_string(c.format);
        ASSERT_EQ(Export(c.format, folder, c.file), 0) << c.file;
        EXPECT_TRUE(messages_.empty()) << c.file;
        const fs::path out = dir_ / folder;
        std::set<std::string> models;
        for (const auto& entry : fs::directory_iterator(out)) {
            models.insert(entry.path().filename().string());
        }
        // The writer's own extension follows the chosen name's base.
        const std::string base = std::string(c.file).substr(0, 4);
        bool modelThere = false;
        for (const std::string& name : models) {
            modelThere = modelThere || name.rfind(base, 0) == 0;
        }
        EXPECT_TRUE(modelThere) << c.file;
        std::set<std::string> images;
        for (const char* ext : {".jpg", ".bmp", ".png", ".tif"}) {
            for (const std::string& name : FilesEndingIn(out, ext)) {
                images.insert(name);
            }
        }
        if (c.textures == nullptr) {
            EXPECT_TRUE(images.empty()) << c.file;
            continue;
        }
        EXPECT_EQ(images.size(), std::size_t(box_->GetFaceCount())) << c.file;
        EXPECT_EQ(images, FilesEndingIn(out, c.textures)) << c.file;
        for (const std::string& name : images) {
            int status = 0;
            const std::string quality = testutil::RunCommand(
                "identify -format %Q '" + (out / name).string() + "'", status);
            EXPECT_EQ(status, 0) << name;
            if (c.quality != 0) {
                EXPECT_EQ(quality, std::to_string(c.quality)) << c.file << " " << name;
            }
        }
    }
    // Independent readers load the models.
    const long faces = long(box_->GetFaceCount());
    EXPECT_EQ(AssimpFaces(dir_ / "4" / "box.obj"), faces);
    EXPECT_EQ(AssimpFaces(dir_ / "2" / "box.scn"), faces);
    EXPECT_EQ(AssimpFaces(dir_ / "1" / "box.dxf"), faces);
    // Every texture the OBJ names is there.
    const std::string mtl = testutil::ReadFileBytes(dir_ / "4" / "box.mtl");
    const std::regex map("map_Kd ([^\n]+)\n");
    int named = 0;
    for (auto it = std::sregex_iterator(mtl.begin(), mtl.end(), map);
         it != std::sregex_iterator(); ++it, ++named) {
        EXPECT_TRUE(fs::exists(dir_ / "4" / (*it)[1].str())) << (*it)[1];
    }
    EXPECT_EQ(named, faces);
    // The VRML world converts to X3D without a warning; assimp loads it
    // once the texture urls, which its reader cannot take, are left out.
    int status = 0;
    const fs::path x3d = dir_ / "0" / "box.x3d";
    const std::string log = testutil::RunCommand(
        "cd '" + (dir_ / "0").string() + "' && tovrmlx3d box.wrl --encoding=xml 2>&1 >'" +
            x3d.string() + "'",
        status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    testutil::RunCommand(
        "perl -0pi -e 's/<(ImageTexture|Sphere)\\b.*?\\/>//gs' '" + x3d.string() + "'",
        status);
    EXPECT_EQ(AssimpFaces(x3d), faces);
    // The mesh library reads the ZDV file back: one mesh with its textures.
    const std::string bytes = testutil::ReadFileBytes(dir_ / "6" / "box.zdv");
    zeb::MemBitStream stream;
    zeb::testing::LoadStream(stream,
                             std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    zeb::testing::ReadBackFile file(stream);
    EXPECT_EQ(file.Tree().rfind("zdv{gp{bsph,bbox,gp{umf", 0), 0u) << file.Tree();
}

TEST_F(ExportsTest, TheProposedNameComesFromTheDocument) {
    ASSERT_EQ(Export(CModevaDoc::kExportVRML, "a", "x.wrl"), 0);
    EXPECT_EQ(proposed_, Shell(30) + ".wrl");
    // A document named house.old.3dv proposes house.obj.
    const fs::path saved = dir_ / "house.old.3dv";
    {
        CScriptedFileDialogs dialogs;
        dialogs.ExpectChoice(saved.string());
        ASSERT_EQ(doc_->SaveAs(nullptr), 0);
    }
    ASSERT_EQ(Export(CModevaDoc::kExportWavefront, "b", "y.obj"), 0);
    EXPECT_EQ(proposed_, "house.obj");
    // The export ends in the document's folder.
    EXPECT_EQ(fs::current_path(), dir_.path());
}

TEST_F(ExportsTest, WithShiftHeldTheDisplaysTexturesAreNotUsed) {
    sTalmoEvent shift;
    shift.kind = eTalmoEvent::kKeyDown;
    shift.vkey = kVkShift;
    shift.modifiers = kModShift;
    app_.script->Script(shift);
    ASSERT_TRUE(CPlatform::ShiftDown());
    ASSERT_EQ(Export(CModevaDoc::kExportWavefront, "shift", "box.obj"), 0);
    EXPECT_TRUE(FilesEndingIn(dir_ / "shift", ".jpg").empty());
    EXPECT_EQ(AssimpFaces(dir_ / "shift" / "box.obj"), long(box_->GetFaceCount()));
}

TEST_F(ExportsTest, FormatsNotOfferedAndUnknownIndicesWriteNothing) {
    for (int format : {3, 5}) {
        CScriptedFileDialogs dialogs;
        EXPECT_EQ(doc_->ExportModel(format), 0);
        EXPECT_TRUE(dialogs.Shown().empty());
    }
    CScriptedFileDialogs dialogs;
    EXPECT_EQ(doc_->ExportModel(8), 1);
    EXPECT_EQ(doc_->ExportModel(-1), 1);
    EXPECT_TRUE(dialogs.Shown().empty());
    // A cancelled dialog is the cancel status, nothing written.
    dialogs.ExpectCancel();
    EXPECT_EQ(doc_->ExportModel(CModevaDoc::kExportDXF), kTalmoDialogCancelled);
}

TEST_F(ExportsTest, ATargetThatCannotBeWrittenIsReportedAndAnswersOne) {
    // A folder stands where the material file would go.
    fs::create_directories(dir_ / "out" / "box.mtl");
    EXPECT_EQ(Export(CModevaDoc::kExportWavefront, "out", "box.obj"), 1);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "box.mtl"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "box.obj"));
}

}  // namespace
