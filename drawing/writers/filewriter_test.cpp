// The export writer base: texture table, texture source or extraction pass,
// unit scale, settings, failures and cancellation.
#include "drawing/writers/filewriter.h"

#include "drawing/texturesettings.h"
#include "drawing/writers/writerfixture_test.h"

namespace {

using namespace writertest;

// Writes one line per face: its first corner and first texture point, and
// the texture file of its handle ("-" for none).
class TLineWriter : public TFileWriterDrawHandler {
  public:
    TTextureId WriteTexture(TPixels* pixels) override {
        // The first file gets number 0, as in house0000.png, and each call uses up a number
        // whatever the write returns.
        return WriteTextureFile(pixels, counter_++);
    }
    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override {
        const TVector2D t =
            texture && texture->GetCount() ? (*texture)[0] : TVector2D(0, 0);
        // The file name is looked up only for a live handle, so a face without a texture, or with
        // a foreign id, prints "-".
        Output().Printf("%g %g %g | %g %g | %s\n", polygon[0].x, polygon[0].y,
                        polygon[0].z, t.x, t.y,
                        IsLiveHandle(handle) ? TextureName(handle).c_str() : "-");
        handles.push_back(handle);
    }
    void WriteHeader(TWorldScene& scene) override {
        // Numbering starts again with each header, so a writer used for a second export begins at
        // 0 once more.
        counter_ = 0;
        const TBox3D b = SceneBounds(scene);
        Output().Printf("bounds %g %g\n", b.GetMin().x, b.GetMax().x);
    }
    TRefString Extension() const override { return "txt"; }

    // One entry per WriteFace call in order of arrival, so the size also tells how many faces came
    // through.
    std::vector<TTextureId> handles;

  private:
    std::int32_t counter_ = 0;
};

// Stores texture image k (k = 1, 2, ...) on face k - 1 of every primitive,
// and no texture on the others.
class TNumberingPass : public TTextureExtractionPass {
  public:
    void Run(TWorldScene& scene, TDrawHandler& receiver, TProgressBar&) override {
        ++runs;
        // HasPrimitives supplies the start value of the cursor; NextPrimitive moves it on and ends
        // the loop with null.
        std::uint32_t cursor = scene.HasPrimitives();
        while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
            for (std::uint32_t face = 0; face < primitive->GetFaceCount(); ++face) {
                TPixels image(2, 2);
                image.Fill(face);
                // Faces 0 and 1 get an image, later ones null. The image is a local of this loop
                // pass, so the pointer is good only during the call.
                primitive->SetFaceAttachment(receiver, face, face < 2 ? &image : nullptr);
            }
        }
    }
    int runs = 0;
};

class FileWriterTest : public WriterTest {};

TEST_F(FileWriterTest, FacesSharingATextureKeyShareOneTextureFile) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5),
                 Face({0, 0, 1, 1, 0, 1, 1, 1, 1}, {}, 5),
                 Face({0, 0, 2, 1, 0, 2, 1, 1, 2}, {}, 6)});
    TLineWriter writer;
    ASSERT_TRUE(Export(writer, "house"));
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"house.txt", "house0000.png", "house0001.png"}));
    ASSERT_EQ(writer.handles.size(), 3u);
    EXPECT_EQ(writer.handles[0], writer.handles[1]);
    EXPECT_NE(writer.handles[0], writer.handles[2]);
    // Three faces but two distinct keys, 5 and 6: the source is asked for pixels once per key, not
    // once per face.
    EXPECT_EQ(source.copies, 2);
    // The table lives for one export: emptied and its handles released.
    EXPECT_EQ(writer.TextureTableSize(), 0u);
    // The text spans the end of the first face's line and the whole of the second's, which shows
    // that both name the same file.
    EXPECT_NE(Read("house.txt").find("| house0000.png\n0 0 1 | 0 0 | house0000.png"),
              std::string::npos);
}

TEST_F(FileWriterTest, AKeyTheSourceCannotSupplyLeavesTheFaceUntextured) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 99)});
    TLineWriter writer;
    ASSERT_TRUE(Export(writer, "house"));
    // Handle 0 stands for no texture. The missing key 99 is not a failure: the export succeeds and
    // only the model file appears.
    EXPECT_EQ(writer.handles, std::vector<TTextureId>{0});
    EXPECT_EQ(Files(), std::vector<std::string>{"house.txt"});
}

TEST_F(FileWriterTest, WithoutASourceTheExtractionPassSuppliesTheTextures) {
    TFacePrimitive* p = Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5),
                                     Face({0, 0, 1, 1, 0, 1, 1, 1, 1}, {}, 5),
                                     Face({0, 0, 2, 1, 0, 2, 1, 1, 2}, {}, 5)});
    // An id an earlier export left in the export table means nothing here.
    p->SetExportId(2, 1);
    TNumberingPass pass;
    TLineWriter writer;
    writer.SetTextureExtraction(&pass);
    // The last argument leaves out the texture source, so display key 5 plays no part and the
    // images come from the pass.
    ASSERT_TRUE(Export(writer, "house", png, false));
    EXPECT_EQ(pass.runs, 1);
    EXPECT_EQ(source.copies, 0);
    EXPECT_EQ(writer.TextureTableSize(), 0u);
    ASSERT_EQ(writer.handles.size(), 3u);
    EXPECT_NE(writer.handles[0], 0u);
    EXPECT_NE(writer.handles[1], 0u);
    // The pass gave face 2 a null image, so the id 1 set on it beforehand must not come through as
    // a texture.
    EXPECT_EQ(writer.handles[2], 0u);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"house.txt", "house0000.png", "house0001.png"}));
}

TEST_F(FileWriterTest, IdsThisWriterDidNotIssueReachNoFormat) {
    TFacePrimitive* p = Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0})});
    // With neither source nor pass, nothing in this export can have issued id 7, so the face has
    // to arrive with handle 0.
    p->SetExportId(0, 7);
    TLineWriter writer;
    ASSERT_TRUE(Export(writer, "house", png, false));
    EXPECT_EQ(writer.handles, std::vector<TTextureId>{0});
}

TEST_F(FileWriterTest, UnitScaleTwoDoublesCoordinatesAndBoundsButNotTextureCoordinates) {
    Add("wall", {Face({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.25, 0.5, 1, 1, 0, 1})});
    scene.SetUnitScale(2);
    TLineWriter writer;
    ASSERT_TRUE(Export(writer, "scaled"));
    // The corner (1, 2, 3) becomes 2 4 6 and the x range 1 to 7 becomes 2 to 14, while 0.25 0.5
    // stays as given. Comparing the whole file also rules out extra lines.
    EXPECT_EQ(Read("scaled.txt"), "bounds 2 14\n2 4 6 | 0.25 0.5 | -\n");
    EXPECT_EQ(writer.GetUnitScale(), 2);
}

TEST_F(FileWriterTest, TheTextureSettingsComeBackAfterTheExport) {
    SetTextureExtractionMode(3);
    SetTextureSizeExponent(2);
    // The place of this line matters: the writer notes the settings in force at construction, 3
    // and 2, and these come back after the export, not the 5 and -1 set next.
    TLineWriter writer;
    SetTextureExtractionMode(5);
    SetTextureSizeExponent(-1);
    writer.ResetTextureSettings();
    EXPECT_EQ(GetTextureExtractionMode(), 0);
    EXPECT_EQ(GetTextureSizeExponent(), -20);
    ASSERT_TRUE(Export(writer, "settings"));
    EXPECT_EQ(GetTextureExtractionMode(), 3);
    EXPECT_EQ(GetTextureSizeExponent(), 2);
}

TEST_F(FileWriterTest, AnUnwritableFolderWritesNothingAndSaysSo) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5)});
    SetTextureExtractionMode(4);
    TLineWriter writer;
    const std::string folder = (dir / "no such folder").string();
    // WriteScene is called directly because the folder has to differ from the test's own.
    EXPECT_FALSE(writer.WriteScene(scene, folder.c_str(), "house", png, progress));
    EXPECT_TRUE(writer.handles.empty());
    EXPECT_TRUE(Files().empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(folder + "/house.txt"), std::string::npos);
    EXPECT_EQ(GetTextureExtractionMode(), 4);
}

TEST_F(FileWriterTest, ATextureThatCannotBeWrittenEndsTheExportWithAMessage) {
    Add("wall", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, 5)});
    // A folder in the way of the texture file.
    std::filesystem::create_directory(dir / "house0000.png");
    TLineWriter writer;
    EXPECT_FALSE(Export(writer, "house"));
    // The model file must not stay behind when a texture fails midway.
    EXPECT_FALSE(Exists("house.txt"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("house0000.png"), std::string::npos);
}

TEST_F(FileWriterTest, ACancelledExportLeavesNoFile) {
    Add("a", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0})});
    Add("b", {Face({0, 0, 0, 1, 0, 0, 1, 1, 0})});
    testutil::WriteFileBytes(dir / "house.txt", "the previous export");
    progress.CancelAfterSteps(1);
    TLineWriter writer;
    EXPECT_FALSE(Export(writer, "house"));
    // The old content is intact, so the output must not replace house.txt before the export has
    // run to its end.
    EXPECT_EQ(Read("house.txt"), "the previous export");
    // A cancelled export returns false like a failed one, but shows no message.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(progress.GetMaximum(), 2);
}

TEST_F(FileWriterTest, ALongFolderNameGivesABoundedMessage) {
    TLineWriter writer;
    const std::string folder = (dir / std::string(3000, 'x')).string();
    EXPECT_FALSE(writer.WriteScene(scene, folder.c_str(), "house", png, progress));
    ASSERT_EQ(messages.size(), 1u);
    // The path alone is over 3000 characters long, yet the message has to stay below kFormatBytes.
    EXPECT_LT(messages[0].size(), TUIString::kFormatBytes);
}

TEST_F(FileWriterTest, ConcaveFacesArriveCutIntoConvexPieces) {
    // The L-shaped hexagon reaches the writer as a square and a pentagon.
    class TConcave : public TFacePrimitive {
      public:
        using TFacePrimitive::TFacePrimitive;
        // Sends the hexagon as one concave polygon, so the face list given to the constructor can
        // stay empty.
        void Draw(TDrawHandler& handler) override {
            handler.BeginObject(this);
            TPolygon3D polygon;
            for (const auto& p :
                 {TVector3D(0, 0, 0), TVector3D(2, 0, 0), TVector3D(2, 1, 0),
                  TVector3D(1, 1, 0), TVector3D(1, 2, 0), TVector3D(0, 2, 0)})
                polygon.Append(p);
            TGrowArray<TVector2D> uv;
            handler.DrawConcavePolygon(0, &polygon, &uv, 0);
            handler.EndObject(this);
        }
    };
    ASSERT_TRUE(
        scene.AddPrimitive(std::make_unique<TConcave>("l", std::vector<sFace>{})));
    TLineWriter writer;
    ASSERT_TRUE(Export(writer, "concave"));
    EXPECT_EQ(writer.handles.size(), 2u);
}

}  // namespace
