// The sample a new user opens first, as installed in the data folder:
// it opens with its three photographs, is not solved yet, the solve command
// brings every pinned corner within 2 pixels of where the generator drew
// it, and the textures it extracts go out with an OBJ export that assimp
// loads with every texture file it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/media/rastrelstreamer.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pngstreamer.h"
#include "model/primitives/primitive.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "rastrel/imlink.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace {

// The largest distance in pixels between a pin and the projection of its
// corner.
double WorstPin(TWorldScene& scene) {
    double worst = 0;
    for (std::uint32_t i = 0; i < scene.ConstraintCount(); ++i) {
        auto* point = dynamic_cast<TSymbolicPointConstraint*>(scene.GetConstraint(i));
        if (point == nullptr) {
            continue;
        }
        TVector2D at;
        point->GetImagePosition(at);
        TWorldCamera& camera = scene.FindImage(point->GetImageName())->GetCamera();
        TPrimitive* primitive = scene.FindPrimitive(point->GetPrimitiveName());
        const TVector2D seen = camera.Project(
            primitive->GetWorldVertex(point->GetVertex().GetCornerNumber()));
        worst = std::max(worst, (seen - at).Length());
    }
    return worst;
}

TEST(SampleTest, TheInstalledSampleSolvesAndExportsWithItsTextures) {
    CHeadlessShell app;
    ASSERT_EQ(app.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    std::vector<std::string> messages;
    CPlatform::ErrorNotifier previous =
        CPlatform::SetErrorNotifier([&](const char* text) { messages.push_back(text); });
    static const TJpegImageStreamer jpeg(90, false);
    static const TPNGImageStreamer png(false);
    RegisterImageStreamers(jpeg, png);
    CImLink::Initialize();
    const fs::path cwd = fs::current_path();

    // The sample's own folder takes the texture cache: a copy of it.
    testutil::ScratchDir dir;
    fs::copy(fs::path(MODEVA_DATA_DIR) / "samples", dir / "samples");
    {
        auto doc = std::make_unique<CModevaDoc>();
        app.SetCurrentDocument(doc.get());
        ASSERT_EQ(doc->Open(CFileSp((dir / "samples" / "house.3dv").c_str())), 0);
        EXPECT_TRUE(messages.empty());
        TWorldScene& scene = doc->Scene();
        ASSERT_EQ(scene.ImageCount(), 3u);
        EXPECT_EQ(scene.PrimitiveCount(), 2u);
        EXPECT_TRUE(doc->CurrentPhotographOpens());
        EXPECT_GT(WorstPin(scene), 5.0);

        for (int solve = 0; solve < 12 && WorstPin(scene) >= 0.5; ++solve) {
            ASSERT_EQ(doc->Solve(), 0);
        }
        EXPECT_LT(WorstPin(scene), 2.0);

        ASSERT_EQ(doc->ExtractTextures(true), 0);
        EXPECT_TRUE(messages.empty());
        fs::create_directories(dir / "out");
        {
            CScriptedFileDialogs dialogs;
            dialogs.ExpectChoice((dir / "out" / "house.obj").string());
            ASSERT_EQ(doc->ExportModel(CModevaDoc::kExportWavefront), 0);
        }
        EXPECT_TRUE(messages.empty());
        {
            TDrask3DDrawHandler display;
            scene.ClearFaceTextures(display);
        }
        app.SetCurrentDocument(nullptr);
    }
    int status = 0;
    const std::string info = testutil::RunCommand(
        "assimp info '" + (dir / "out" / "house.obj").string() + "' -r 2>&1", status);
    EXPECT_EQ(status, 0) << info;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("\nFaces: *([0-9]+)"))) << info;
    // The box's six faces and the roof's five.
    EXPECT_EQ(std::stol(m[1]), 11);
    const std::string mtl = testutil::ReadFileBytes(dir / "out" / "house.mtl");
    const std::regex map("map_Kd ([^\n]+)\n");
    int named = 0;
    for (auto it = std::sregex_iterator(mtl.begin(), mtl.end(), map);
         it != std::sregex_iterator(); ++it, ++named) {
        EXPECT_TRUE(fs::exists(dir / "out" / (*it)[1].str())) << (*it)[1];
    }
    EXPECT_GE(named, 5);
    CPlatform::SetErrorNotifier(std::move(previous));
    fs::current_path(cwd);
}

}  // namespace
