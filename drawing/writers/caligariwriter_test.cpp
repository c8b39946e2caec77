// The trueSpace scene writer: chunk numbering, views and cameras of the
// first four photographs, polyhedra with a material per face.
#include "drawing/writers/caligariwriter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/writers/writerfixture_test.h"

namespace {

using namespace writertest;

class CaligariWriterTest : public WriterTest {
  protected:
    // Uses a new writer for each export, so no state carries over from one to the next, and
    // returns the text of the file just written.
    std::string ExportScn(const char* base = "scene") {
        TCaligariFileWriter writer;
        EXPECT_TRUE(Export(writer, base));
        return Read(std::string(base) + ".scn");
    }
};

TEST_F(CaligariWriterTest, ChunksAreNumberedFromTwoInWritingOrder) {
    const std::string scn = ExportScn();
    // Searching backwards from position 0 can only match at the very start, so this checks what
    // the file begins with.
    EXPECT_EQ(
        scn.rfind("Caligari V00.01ALH             \nScen V0.05 Id 2 Parent 0 Size -1\n"
                  "Name NoName",
                  0),
        0u);
    EXPECT_NE(scn.find("\nRopt V0.02 Id 3 Parent 2 Size -1\n"), std::string::npos);
    EXPECT_NE(scn.find("\nVews V0.04 Id 4 Parent 0 Size -1\nNumviews 0\n"),
              std::string::npos);
    EXPECT_NE(scn.find("\nLght V0.04 Id 5 Parent 2 Size -1\nName InfLight"),
              std::string::npos);
    EXPECT_NE(scn.find("\nGrou V0.01 Id 6 Parent 0 Size -1\nName ModevaMainGroup"),
              std::string::npos);
    // The expected text is 33 characters long with its leading line break, so the comparison also
    // shows that nothing follows the end chunk.
    EXPECT_EQ(scn.substr(scn.size() - 33), "\nEND  V1.00 Id 7 Parent 0 Size -1");
}

TEST_F(CaligariWriterTest, OnlyTheFirstFourOfSixPhotographsAreDescribed) {
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(scene.AddImage(
            std::make_unique<TWorldImage>(FormatText("photo %d.jpg", i).c_str())));
    const std::string scn = ExportScn();
    EXPECT_NE(scn.find("\nNumviews 6\n"), std::string::npos);
    EXPECT_EQ(Count(scn, "\nCalview "), 4u);
    // Five eye blocks per view: the photograph's own one twice and three fixed ones.
    EXPECT_EQ(Count(scn, "\nEye flags "), 4u * 5u);
    EXPECT_EQ(Count(scn, "\nCame V0.01 "), 4u);
    // One less than the cameras, because the first photograph has no eye chunk.
    EXPECT_EQ(Count(scn, "\nEyeC V0.01 "), 3u);
    // The blank and the dot of "photo 3.jpg" both come out as underscores. This is the fourth
    // photograph, the last one described.
    EXPECT_NE(scn.find("\nName photo_3_jpg\n"), std::string::npos);
    EXPECT_EQ(scn.find("photo_4"), std::string::npos);
    // The offset of the fourth view: (4 - 2) * 0.025 = 0.05.
    EXPECT_NE(scn.find("\nLeft 0.050000 top 0.050000 width 1 height 1"),
              std::string::npos);
}

TEST_F(CaligariWriterTest, ACubeHasEightWorldVerticesAndAMaterialPerFace) {
    std::vector<sFace> faces = CubeFaces();
    // Gives just one of the six faces a texture, so that exactly one material should have a
    // texture line.
    faces[2].displayKey = 5;
    Add("cube", faces);
    const std::string scn = ExportScn();
    // Without photographs the header uses the ids 2 to 6, the last for the group, so the first
    // object gets 7 and names 6 as its parent.
    EXPECT_NE(scn.find("\nPolH V0.04 Id 7 Parent 6 Size -1\nName cube\n"),
              std::string::npos);
    EXPECT_NE(scn.find("\nWorld Vertices 8\n"), std::string::npos);
    EXPECT_NE(scn.find("\nTexture Vertices 4\n"), std::string::npos);
    // The first face meets empty lists and adds its corners in order, which is why both indices
    // run from 0 to 3 together.
    EXPECT_NE(
        scn.find("\nFaces 6\nFace verts 4 flags 16 mat 0\n<0,0> <1,1> <2,2> <3,3> "),
        std::string::npos);
    EXPECT_EQ(Count(scn, "\nMat1 V0.06 "), 6u);
    // The textured face's material names its texture by full path; the
    // texture numbers start at 1.
    const std::string path = (dir / "scene0001.png").string();
    EXPECT_EQ(Count(scn, FormatText("\ntexture: %zu%s\n", path.size(), path.c_str())),
              1u);
    EXPECT_TRUE(Exists("scene0001.png"));
}

TEST_F(CaligariWriterTest, VerticesAreWrittenInTheObjectsFrame) {
    TFacePrimitive* p = Add("moved", {Face({5, 0, 0, 6, 0, 0, 6, 1, 0})});
    // The face keeps its scene coordinates; only the object's position changes. Its first corner
    // lies at that position and must therefore come out as the local origin.
    p->GetStateObject()->SetValue(TPrimitive::kX0, 5);
    const std::string scn = ExportScn();
    EXPECT_NE(scn.find("\ncenter 5.000000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(
        scn.find("\nWorld Vertices 3\n0.000000 0.000000 0.000000\n1.000000 0.000000 "
                 "0.000000\n1.000000 1.000000 0.000000\n"),
        std::string::npos);
    // The comparison includes the sign of zero, which %f prints. Another way of computing the
    // rotation could change -0.000000 to 0.000000 and fail here though the frame is the same.
    EXPECT_NE(scn.find("\nTransform\n1.000000 -0.000000 0.000000 5.000000\n"),
              std::string::npos);
}

// What a reader of the chunk format relies on, checked on scenes with 0, 1
// and 3 photographs (the one-photograph case also goes through assimp, whose
// reader takes no other count of cameras): chunk ids run on from 2 in
// writing order, every parent is a chunk written before (or 0) of the kind
// the format nests under, each photograph up to four has its camera chunk
// and each after the first its eye chunk, and every polyhedron's faces use
// only vertices and texture vertices it lists, with a material per face.
TEST_F(CaligariWriterTest, EveryChunkRefersToChunksBeforeItWhateverThePhotographCount) {
    std::vector<sFace> cube = CubeFaces();
    cube[1].displayKey = 5;
    Add("cube", cube);
    Add("tri", {Face({0, 0, 2, 1, 0, 2, 0, 1, 2}, {0, 0, 1, 0, 0, 1}, 6)});
    int exported = 0;
    // The counts must rise, because the scene is kept from round to round and images are only
    // added. The third round adds two to the one already there.
    for (const int photographs : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(photographs) + " photographs");
        while (int(scene.ImageCount()) < photographs)
            ASSERT_TRUE(scene.AddImage(std::make_unique<TWorldImage>(
                FormatText("view %u.jpg", scene.ImageCount()).c_str())));
        // Each round writes under its own name, so no round can read the file of another.
        const std::string base = "scene" + std::to_string(exported++);
        const std::string scn = ExportScn(base.c_str());
        ASSERT_EQ(scn.rfind("Caligari V00.01ALH             \n", 0), 0u);

        struct sChunk {
            std::string tag;
            int id, parent;
            std::string body;
        };
        std::vector<sChunk> chunks;
        // Only these tags are recognised. A chunk with any other tag would be passed over, but its
        // id would then be missing from the sequence checked below.
        const std::regex header(
            "\n(Scen|Ropt|Vews|Came|EyeC|Lght|Grou|PolH|Mat1|END ) "
            "V[0-9]\\.[0-9]{2} Id ([0-9]+) Parent ([0-9]+) Size -1");
        std::size_t previousEnd = 0;
        for (auto it = std::sregex_iterator(scn.begin(), scn.end(), header);
             it != std::sregex_iterator(); ++it) {
            // A chunk's body reaches to the next header, so it can be filled in only when that
            // header is found. The last chunk keeps an empty body.
            if (!chunks.empty())
                chunks.back().body =
                    scn.substr(previousEnd, it->position() - previousEnd);
            chunks.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3]), ""});
            previousEnd = it->position() + it->length();
        }
        ASSERT_GE(chunks.size(), 7u);
        EXPECT_EQ(chunks.back().tag, "END ");
        std::map<int, std::string> tagOf;
        int expectedId = 2, lastCamera = 0, lastPolyhedron = 0, sceneId = 0, groupId = 0;
        std::map<std::string, int> counts;
        for (const sChunk& c : chunks) {
            EXPECT_EQ(c.id, expectedId++) << c.tag;
            ++counts[c.tag];
            // The lookup comes before the chunk itself is entered in tagOf, so a chunk naming
            // itself or a later one as its parent is not found.
            const auto parent = tagOf.find(c.parent);
            if (c.tag == "Scen" || c.tag == "Vews" || c.tag == "END ") {
                EXPECT_EQ(c.parent, 0) << c.tag;
            } else if (c.tag == "Grou") {
                // Both places are accepted for the group; the writer itself puts it at the top
                // with parent 0.
                EXPECT_TRUE(c.parent == 0 || c.parent == sceneId);
            } else if (c.tag == "EyeC") {
                // The eye chunk must name the camera written most recently, not just any camera.
                // Polyhedra and their materials are checked in the same way.
                EXPECT_EQ(c.parent, lastCamera);
            } else if (c.tag == "PolH") {
                EXPECT_EQ(c.parent, groupId);
            } else if (c.tag == "Mat1") {
                EXPECT_EQ(c.parent, lastPolyhedron);
            } else {
                // Stops the test instead of going on, since the next line reads through the
                // iterator. Render options, cameras and the light end up in this branch.
                ASSERT_NE(parent, tagOf.end()) << c.tag << " " << c.parent;
                EXPECT_EQ(parent->second, "Scen") << c.tag;
            }
            tagOf[c.id] = c.tag;
            if (c.tag == "Scen") sceneId = c.id;
            if (c.tag == "Grou") groupId = c.id;
            if (c.tag == "Came") lastCamera = c.id;
            if (c.tag == "PolH") {
                lastPolyhedron = c.id;
                // The faces' corners index the lists the chunk gives.
                std::istringstream in(c.body);
                std::string line;
                const std::regex corner("<([0-9]+),([0-9]+)> ");
                // A value of -1 means the line was not found. No corner index is below -1, so a
                // missing list makes the corner checks fail as well.
                long vertices = -1, textures = -1, faces = -1;
                long corners = 0, cornersListed = 0;
                while (std::getline(in, line)) {
                    long n = 0, k = 0;
                    // sscanf answers 1 only when the words before the number match too, so each
                    // line can be tried against all patterns without knowing its kind.
                    if (std::sscanf(line.c_str(), "World Vertices %ld", &n) == 1)
                        vertices = n;
                    if (std::sscanf(line.c_str(), "Texture Vertices %ld", &n) == 1)
                        textures = n;
                    if (std::sscanf(line.c_str(), "Faces %ld", &n) == 1) faces = n;
                    if (std::sscanf(line.c_str(), "Face verts %ld flags 16 mat %ld", &n,
                                    &k) == 2)
                        corners += n;
                    for (auto m = std::sregex_iterator(line.begin(), line.end(), corner);
                         m != std::sregex_iterator(); ++m) {
                        EXPECT_LT(std::stol((*m)[1]), vertices);
                        EXPECT_LT(std::stol((*m)[2]), textures);
                        ++cornersListed;
                    }
                }
                EXPECT_GT(vertices, 0);
                EXPECT_GT(faces, 0);
                // The corner counts announced by the face lines must add up to the pairs actually
                // listed.
                EXPECT_EQ(corners, cornersListed);
                // The faces share the map with the chunk tags; the lower-case key keeps them apart
                // from those.
                counts["faces"] += int(faces);
            }
        }
        const int described = std::min(photographs, 4);
        EXPECT_EQ(counts["Scen"], 1);
        EXPECT_EQ(counts["Came"], described);
        // The lower bound matters without photographs, where described - 1 would be -1.
        EXPECT_EQ(counts["EyeC"], std::max(0, described - 1));
        EXPECT_EQ(counts["PolH"], 2);
        EXPECT_EQ(counts["Mat1"], counts["faces"]);
        // Six faces of the cube and one of the triangle.
        EXPECT_EQ(counts["faces"], 7);
        EXPECT_NE(scn.find(FormatText("\nNumviews %d\n", photographs)),
                  std::string::npos);
        EXPECT_EQ(int(Count(scn, "\nCalview ")), described);
    }
}

}  // namespace
