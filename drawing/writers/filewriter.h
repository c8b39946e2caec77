// TFileWriterDrawHandler, the base of every 3D export writer. The scene
// walks its primitives through the writer like through any draw handler;
// the base scales each face by the export's unit scale, finds the face's
// texture, writes each distinct texture once as a numbered image file and
// hands the face to the format's WriteFace. WriteScene drives one export:
//
//   OpenOutput(folder/base.ext)
//   WriteHeader(scene)
//   [texture extraction pass, without a texture source: the scene's own
//    unless another is set]
//   for each primitive: BeginObject, WriteFace per face, EndObject
//   WriteTrailer(scene)
//   FinishOutput()
//
// Texture handles are the writer's own small numbers (0 = no texture); a
// texture id that this writer did not issue is taken as no texture, so ids
// left in the primitives' export tables by an earlier export never reach a
// format. Every file of an export is written under a temporary name and put
// in place only when complete; a file that cannot be written ends the
// export with a message through the scene's notification handler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "drawing/visitor/drawhandler.h"
#include "drawing/writers/exportfile.h"
#include "model/box3d.h"
#include "model/refstring.h"

class TImageStreamer;
class TPixels;
class TPrimitive;
class TProgressBar;
class TWorldScene;

// The pass that gives the faces their textures when an export has no
// texture source: it stores a texture, or none, for every face of the
// scene through |receiver| (the primitives' SetFaceAttachment), so that the
// receiver's AddTexture sees every texture image.
class TTextureExtractionPass {
  public:
    virtual ~TTextureExtractionPass() = default;
    virtual void Run(TWorldScene& scene, TDrawHandler& receiver,
                     TProgressBar& progress) = 0;
};

class TFileWriterDrawHandler : public TDrawHandler {
  public:
    // The message shown when a file of the export cannot be written; its
    // one "%s" is the file's path.
    static constexpr const char* kCannotWriteFormat =
        "The file \"%s\" could not be written. Check that the folder exists "
        "and can be written to, and that the disk is not full.";

    // Copies the program's texture extraction mode and size exponent, which
    // WriteScene puts back at its end.
    TFileWriterDrawHandler();
    ~TFileWriterDrawHandler() override;

    // ---- the draw-handler side ---------------------------------------------

    // WriteTexture.
    TTextureId AddTexture(TPixels* image) override;
    // Releases a handle this writer issued; any other id is ignored.
    void RemoveTexture(TTextureId handle) override;
    // Scales a copy of |polygon| by the unit scale and writes it through
    // WriteFace with its texture: with a texture source, the texture the
    // current object shows for |faceId| in that source, written once per
    // export; without one, |textureId| when this writer issued it.
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override;
    // Keep and forget the current object.
    void BeginObject(TPrimitive* primitive) override;
    void EndObject(TPrimitive* primitive) override;
    // Writers see the export texture set.
    std::uint32_t TextureSetIndex() const override { return kExportTextureSet; }

    // ---- the writer's own operations -----------------------------------------

    // Writes |pixels| (not owned) as a texture file and answers its handle;
    // the base writes nothing and answers 0.
    virtual TTextureId WriteTexture(TPixels* pixels);
    // One face, already scaled; |texture| holds a texture coordinate per
    // corner (missing ones read as (0, 0)) and may be null; |handle| is 0
    // without texture.
    virtual void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                           TTextureId handle) = 0;
    virtual void WriteHeader(TWorldScene& scene);
    virtual void WriteTrailer(TWorldScene& scene);
    // The output file's extension, without the dot ("wrl").
    virtual TRefString Extension() const = 0;
    // The same, under the name the export command uses.
    TRefString FileExtension() const { return Extension(); }
    // Opens the output file |path| (written under a temporary name until
    // FinishOutput); false when it cannot be created.
    virtual bool OpenOutput(const TRefString& path);
    // Closes the output file and puts it in place; false when any of it
    // could not be written (nothing is then left behind).
    virtual bool FinishOutput();
    // Switches texture extraction off for the rest of the export: mode 0,
    // size exponent -20.
    virtual void ResetTextureSettings();
    // The scene's bounding box with both corners times the unit scale.
    virtual TBox3D SceneBounds(TWorldScene& scene);
    // The display handler whose textures the faces show (not owned), or
    // null to have the scene's textures extracted afresh.
    virtual void SetTextureSource(TDrawHandler* source);
    // Writes |scene| as |baseName|.<Extension()> into |folder| (empty: the
    // current folder), texture files through |streamer|, stepping
    // |progress| once per primitive. True when every file was written;
    // false after a failure (reported through the scene's notification
    // handler, the output file not put in place) or when the user
    // cancelled through |progress|.
    virtual bool WriteScene(TWorldScene& scene, const TRefString& folder,
                            const TRefString& baseName, const TImageStreamer& streamer,
                            TProgressBar& progress);

    // The pass WriteScene runs without a texture source (not owned; null:
    // the scene's own extraction, TSceneTextureExtraction with a temporary
    // folder).
    void SetTextureExtraction(TTextureExtractionPass* pass) { extraction_ = pass; }

    // The output name without its extension, the output folder and the
    // export's unit scale, as the running (or last) WriteScene set them.
    const TRefString& BaseName() const { return baseName_; }
    const TRefString& Folder() const { return folder_; }
    double GetUnitScale() const { return unitScale_; }
    // The number of distinct textures the texture source supplied so far.
    std::size_t TextureTableSize() const { return textureTable_.size(); }

  protected:
    // The output file, open between OpenOutput and FinishOutput.
    TExportFile& Output() { return output_; }
    std::FILE* OutputFile() const { return output_.Stream(); }
    TPrimitive* CurrentObject() const { return currentObject_; }
    const TImageStreamer* Streamer() const { return streamer_; }
    // The scene being written (null outside WriteScene).
    TWorldScene* Scene() const { return scene_; }

    // The name of texture file |number|: the base name (made safe for file
    // names inside the formats), four digits of the number, "." and the
    // streamer's format name.
    std::string TextureFileName(std::int32_t number) const;
    // Writes |pixels| through the streamer as texture file |number| into the
    // output folder and answers a new handle for it; 0 (and the export marked
    // failed) when the streamer cannot write it.
    TTextureId WriteTextureFile(TPixels* pixels, std::int32_t number);
    // A handle for texture |number| that the format keeps itself instead of
    // writing a texture file.
    TTextureId IssueTextureHandle(std::int32_t number);
    // Whether |handle| was issued by this writer and not removed, and its
    // texture number and file name.
    bool IsLiveHandle(TTextureId handle) const;
    std::int32_t TextureNumber(TTextureId handle) const;
    const std::string& TextureName(TTextureId handle) const;

    // |name| in the output folder.
    std::string OutputPath(const std::string& name) const;
    // Opens a further file |name| of the export in the output folder; false
    // (and the failure reported) when it cannot be created.
    bool OpenCompanion(TExportFile& file, const std::string& name);
    // Puts a further file in place; false (and the failure reported) when
    // it could not be written.
    bool FinishCompanion(TExportFile& file);
    // Marks the export failed and shows the message for |path| (once per
    // export).
    void ReportFailure(const std::string& path);
    bool Failed() const { return failed_; }

    // Asks every primitive for the export texture of each of its faces, as
    // every trailer does.
    void RegisterTextures(TWorldScene& scene);

  private:
    // A texture file written in this export.
    struct sTextureFile {
        std::int32_t number;
        std::string name;
        bool live;
    };

    TTextureId TextureFromSource(std::uint32_t faceId);
    void RestoreTextureSettings();

    TExportFile output_;
    TPrimitive* currentObject_ = nullptr;
    double unitScale_ = 1.0;
    const TImageStreamer* streamer_ = nullptr;
    TRefString baseName_;
    TRefString folder_;
    // The output folder as an absolute path, taken when WriteScene starts:
    // the texture pass changes the current folder while files are written.
    std::string outputFolder_;
    std::int32_t savedTextureMode_;
    std::int32_t savedTextureExponent_;
    TDrawHandler* textureSource_ = nullptr;
    TTextureExtractionPass* extraction_ = nullptr;
    TWorldScene* scene_ = nullptr;
    bool failed_ = false;
    // (texture key in the source, handle) per distinct texture written.
    std::vector<std::pair<TTextureId, TTextureId>> textureTable_;
    // Handle h is entry h - 1.
    std::vector<sTextureFile> textures_;
};
