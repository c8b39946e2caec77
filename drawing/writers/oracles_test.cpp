// Independent readers check the exported files: assimp loads the OBJ, DXF,
// trueSpace and (converted by view3dscene's tovrmlx3d) VRML files with the
// right vertex and face counts, ezdxf's audit finds no error in the DXF,
// and ImageMagick's identify reads every texture file a model names. Each
// test skips when its tool is not installed (scripts/deps.sh --tests
// installs them all).
#include <array>
#include <cstdio>
#include <regex>

#include "drawing/writers/caligariwriter.h"
#include "drawing/writers/dxfwriter.h"
#include "drawing/writers/propwriter.h"
#include "drawing/writers/vrmlwriter.h"
#include "drawing/writers/wavefrontwriter.h"
#include "drawing/writers/writerfixture_test.h"

namespace {

using namespace writertest;

// |text| quoted for the shell.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

bool HaveTool(const std::string& probe) {
    int status = 0;
    RunCommand(probe + " >/dev/null 2>&1", status);
    return status == 0;
}

#define REQUIRE_TOOL(probe, name)        \
    if (!HaveTool(probe))                \
    GTEST_SKIP() << name                 \
                 << " is not installed " \
                    "(scripts/deps.sh --tests)"

struct sCounts {
    long vertices = -1;
    long faces = -1;
};

// The vertex and face counts `assimp info -r` reports for |path|.
sCounts AssimpCounts(const std::filesystem::path& path) {
    int status = 0;
    const std::string info =
        RunCommand("assimp info " + Quoted(path.string()) + " -r 2>&1", status);
    sCounts counts;
    std::smatch m;
    if (std::regex_search(info, m, std::regex("\nVertices: *([0-9]+)")))
        counts.vertices = std::stol(m[1]);
    if (std::regex_search(info, m, std::regex("\nFaces: *([0-9]+)")))
        counts.faces = std::stol(m[1]);
    EXPECT_EQ(status, 0) << info;
    return counts;
}

// Expects identify to read every texture file |model| names through
// |pattern| (its first group is the file name), and at least one.
void ExpectTexturesReadable(const std::filesystem::path& folder, const std::string& model,
                            const std::string& pattern) {
    const std::regex re(pattern);
    int named = 0;
    for (auto it = std::sregex_iterator(model.begin(), model.end(), re);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        ++named;
        ASSERT_TRUE(std::filesystem::exists(folder / name)) << name;
        int status = 0;
        const std::string out =
            RunCommand("identify " + Quoted((folder / name).string()) + " 2>&1", status);
        EXPECT_EQ(status, 0) << name << ": " << out;
    }
    EXPECT_GT(named, 0);
}

// A scene of two objects: a cube whose faces show textures 5, 5, 6 and
// none, and a pentagon with a triangle. 8 faces, 32 corners.
class OracleTest : public WriterTest {
  protected:
    void FillScene() {
        std::vector<sFace> cube = CubeFaces();
        cube[0].displayKey = 5;
        cube[1].displayKey = 5;
        cube[2].displayKey = 6;
        Add("cube", cube);
        Add("roof", {Face({0, 0, 2, 2, 0, 2, 3, 1.5, 2, 1, 3, 2, -1, 1.5, 2},
                          {0, 0, 1, 0, 1, 1, 0.5, 1, 0, 1}, 6),
                     Face({0, 0, 3, 1, 0, 3, 0, 1, 3})});
        ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>("front view.jpg")));
    }
    // Names every text of the scene and the export with blanks, quotes and
    // line feeds.
    void MakeNamesHostile() {
        std::uint32_t cursor = scene.HasPrimitives();
        int i = 0;
        while (TPrimitive* p = scene.NextPrimitive(cursor))
            p->SetName(FormatText("part %d \"x\"\n'y' #z", i++).c_str());
    }
    // Expects assimp to read the scene's faces and corners from |file|.
    static void ExpectModelCounts(const std::filesystem::path& file) {
        const sCounts counts = AssimpCounts(file);
        EXPECT_EQ(counts.faces, kFaces) << file;
        EXPECT_EQ(counts.vertices, kCorners) << file;
    }
    static constexpr long kFaces = 8;
    static constexpr long kCorners = 32;
};

TEST_F(OracleTest, AssimpLoadsTheObjWithItsFacesAndIdentifyReadsItsTextures) {
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    FillScene();
    TWavefrontFileWriter writer;
    ASSERT_TRUE(Export(writer, "house"));
    ExpectModelCounts(dir / "house.obj");
    REQUIRE_TOOL("identify -version", "identify (imagemagick)");
    ExpectTexturesReadable(dir.path(), Read("house.mtl"), "\tmap_Kd ([^\n]+)\n");
}

TEST_F(OracleTest, AssimpLoadsTheDxfWithItsTriangleFan) {
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    FillScene();
    TDXFFileWriter writer;
    TNoImageStreamer none;
    ASSERT_TRUE(Export(writer, "house", none));
    // Six quadrilaterals, the pentagon as three triangles, the triangle.
    const sCounts counts = AssimpCounts(dir / "house.dxf");
    EXPECT_EQ(counts.faces, 6 + 3 + 1);
    EXPECT_EQ(counts.vertices, 6 * 4 + 3 * 3 + 3);
}

TEST_F(OracleTest, EzdxfAuditsTheDxfWithoutErrors) {
    REQUIRE_TOOL("/usr/bin/python3 -c 'import ezdxf'", "python3-ezdxf");
    FillScene();
    MakeNamesHostile();
    TDXFFileWriter writer;
    TNoImageStreamer none;
    ASSERT_TRUE(Export(writer, "house", none));
    int status = 0;
    const std::string out = RunCommand(
        "/usr/bin/python3 -c \"import ezdxf, sys\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "auditor = doc.audit()\n"
        "print(len(auditor.errors), len(doc.modelspace().query('3DFACE')))\" " +
            Quoted((dir / "house.dxf").string()) + " 2>&1",
        status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "0 10\n");
}

TEST_F(OracleTest, AssimpLoadsTheTrueSpaceScene) {
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    FillScene();
    TCaligariFileWriter writer;
    ASSERT_TRUE(Export(writer, "house"));
    ExpectModelCounts(dir / "house.scn");
}

// The VRML world converted to X3D by tovrmlx3d, which must not complain,
// and the counts assimp reads from the X3D.
class VrmlOracleTest : public OracleTest {
  protected:
    void ExpectConvertedCounts(const std::string& world) {
        const std::filesystem::path x3d = dir / "converted.x3d";
        int status = 0;
        const std::string log = RunCommand(
            "cd " + Quoted(dir.path().string()) + " && tovrmlx3d " + Quoted(world) +
                " --encoding=xml 2>&1 >" + Quoted(x3d.string()),
            status);
        EXPECT_EQ(status, 0) << log;
        EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
        // assimp's X3D reader cannot take the url list of ImageTexture; the
        // textures are checked with identify instead, so they are left out,
        // and so is the tour's guide orb, which is no part of the model.
        const std::filesystem::path plain = dir / "untextured.x3d";
        RunCommand("perl -0pe 's/<(ImageTexture|Sphere)\\b.*?\\/>//gs' " +
                       Quoted(x3d.string()) + " >" + Quoted(plain.string()),
                   status);
        ASSERT_EQ(status, 0);
        ExpectModelCounts(plain);
    }
};

TEST_F(VrmlOracleTest, Tovrmlx3dConvertsTheWorldAndAssimpLoadsTheResult) {
    REQUIRE_TOOL("tovrmlx3d --version", "tovrmlx3d (view3dscene)");
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    FillScene();
    TKeyframeInterpolator& path = scene.GetKeyframes();
    ASSERT_TRUE(AddTourPath(path));
    TVRMLFileWriter writer(&path);
    ASSERT_TRUE(Export(writer, "house"));
    ExpectConvertedCounts("house.wrl");
    REQUIRE_TOOL("identify -version", "identify (imagemagick)");
    ExpectTexturesReadable(dir.path(), Read("house.wrl"), "url \"([^\"]+)\"");
}

TEST_F(VrmlOracleTest, HostileNamesStillGiveAValidWorld) {
    REQUIRE_TOOL("tovrmlx3d --version", "tovrmlx3d (view3dscene)");
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    FillScene();
    MakeNamesHostile();
    TVRMLFileWriter writer(nullptr);
    const std::string base = "my \"house\"\n2";
    ASSERT_TRUE(Export(writer, base.c_str()));
    ExpectConvertedCounts(base + ".wrl");
}

TEST_F(OracleTest, HostileNamesStillGiveValidObjAndSceneFiles) {
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    FillScene();
    MakeNamesHostile();
    const std::string base = "my \"house\" 2";
    TWavefrontFileWriter obj;
    ASSERT_TRUE(Export(obj, base.c_str()));
    ExpectModelCounts(dir / (base + ".obj"));
    TCaligariFileWriter scn;
    ASSERT_TRUE(Export(scn, base.c_str()));
    ExpectModelCounts(dir / (base + ".scn"));
}

TEST_F(OracleTest, AnEmptySceneGivesMinimalFilesTheReadersAccept) {
    REQUIRE_TOOL("assimp version", "assimp (assimp-utils)");
    REQUIRE_TOOL("tovrmlx3d --version", "tovrmlx3d (view3dscene)");
    TVRMLFileWriter vrml(nullptr);
    ASSERT_TRUE(Export(vrml, "empty"));
    int status = 0;
    const std::string log =
        RunCommand("cd " + Quoted(dir.path().string()) +
                       " && tovrmlx3d empty.wrl --encoding=xml 2>&1 >/dev/null",
                   status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    TDXFFileWriter dxf;
    TNoImageStreamer none;
    ASSERT_TRUE(Export(dxf, "empty", none));
    TWavefrontFileWriter obj;
    ASSERT_TRUE(Export(obj, "empty"));
    TCaligariFileWriter scn;
    ASSERT_TRUE(Export(scn, "empty"));
    if (HaveTool("/usr/bin/python3 -c 'import ezdxf'")) {
        const std::string out = RunCommand(
            "/usr/bin/python3 -c \"import ezdxf, sys\n"
            "print(len(ezdxf.readfile(sys.argv[1]).audit().errors))\" " +
                Quoted((dir / "empty.dxf").string()) + " 2>&1",
            status);
        EXPECT_EQ(out, "0\n");
    }
    // assimp refuses files without any mesh; it must still recognise and
    // parse them, which `assimp info` reports as a missing mesh, not as a
    // syntax error.
    for (const char* name : {"empty.obj", "empty.scn"}) {
        const std::string info = RunCommand(
            "assimp info " + Quoted((dir / name).string()) + " -r 2>&1", status);
        EXPECT_EQ(info.find("syntax"), std::string::npos) << name << ": " << info;
    }
}

TEST_F(OracleTest, IdentifyReadsThePropFilesBmpTextures) {
    REQUIRE_TOOL("identify -version", "identify (imagemagick)");
    FillScene();
    TVestoPropFileWriter writer;
    TTestBmpStreamer bmp;
    ASSERT_TRUE(Export(writer, "house", bmp));
    ExpectTexturesReadable(dir.path(), Read("house.pp2"), "textureMap \"([^\"]+)\"");
}

}  // namespace
