// The export writer base: texture table, scene walk and file handling.
#include "drawing/writers/filewriter.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "drawing/imagestreamer.h"
#include "drawing/pixels.h"
#include "drawing/texturesettings.h"
#include "drawing/writers/sceneextraction.h"
#include "drawing/writers/writertext_internal.h"
#include "model/notificationhandler.h"
#include "model/primitives/primitive.h"
#include "model/progressbar.h"
#include "model/trace.h"
#include "model/uistring.h"
#include "scene/worldscene.h"

// The copy is taken at construction, not when WriteScene starts: a change made to the settings in
// between is undone at the end of the export.
TFileWriterDrawHandler::TFileWriterDrawHandler()
    : savedTextureMode_(GetTextureExtractionMode()),
      savedTextureExponent_(GetTextureSizeExponent()) {}

TFileWriterDrawHandler::~TFileWriterDrawHandler() = default;

TTextureId TFileWriterDrawHandler::AddTexture(TPixels* image) {
    // Null is stopped here, so a format's WriteTexture called this way always has an image.
    return image != nullptr ? WriteTexture(image) : 0;
}

void TFileWriterDrawHandler::RemoveTexture(TTextureId handle) {
    // The entry stays and is only marked: erasing it would shift every later handle, since handle
    // h is entry h - 1.
    if (IsLiveHandle(handle)) textures_[handle - 1].live = false;
}

TTextureId TFileWriterDrawHandler::WriteTexture(TPixels*) {
    return 0;
}

void TFileWriterDrawHandler::DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                                         TGrowArray<TVector2D>* texture,
                                         TTextureId textureId) {
    if (polygon == nullptr) return;
    // The scaling works on a copy because the polygon belongs to the caller and must keep its own
    // units. With a unit scale of 0.01 a coordinate of 250 is written as 2.5.
    TPolygon3D copy(*polygon);
    for (std::uint32_t i = 0; i < copy.GetCount(); ++i) {
        TVector3D& v = copy[i];
        v = TVector3D(v.x * unitScale_, v.y * unitScale_, v.z * unitScale_);
    }
    TTextureId handle = 0;
    // With a texture source |textureId| is ignored and the texture is looked up by face. Without
    // one, an id that is foreign or already removed becomes 0.
    if (textureSource_ == nullptr) {
        handle = IsLiveHandle(textureId) ? textureId : 0;
    } else {
        handle = TextureFromSource(faceId);
    }
    WriteFace(copy, texture, handle);
}

TTextureId TFileWriterDrawHandler::TextureFromSource(std::uint32_t faceId) {
    if (currentObject_ == nullptr) return 0;
    const TTextureId key = currentObject_->GetFaceAttachment(*textureSource_, faceId);
    if (key == 0) return 0;
    // The table maps the source's key to this writer's handle, so a texture shared by many faces
    // is written at its first use and found here afterwards.
    for (const auto& [known, handle] : textureTable_) {
        if (known == key) {
            DebugPrintf("Reusing %x %x\n", key, handle);
            return handle;
        }
    }
    // The copy is owned here and freed on return, so AddTexture must be done with the pixels
    // before it comes back.
    std::unique_ptr<TPixels> image(textureSource_->CopyTexture(key));
    if (!image) return 0;
    const TTextureId handle = AddTexture(image.get());
    // Only successes are remembered; a texture that gave no handle is tried again at the next face
    // that shows it.
    if (handle != 0) textureTable_.emplace_back(key, handle);
    return handle;
}

void TFileWriterDrawHandler::BeginObject(TPrimitive* primitive) {
    currentObject_ = primitive;
}

void TFileWriterDrawHandler::EndObject(TPrimitive*) {
    // Faces drawn outside an object then get no texture from the source, as TextureFromSource
    // answers 0 without a current object.
    currentObject_ = nullptr;
}

void TFileWriterDrawHandler::WriteHeader(TWorldScene&) {}

void TFileWriterDrawHandler::WriteTrailer(TWorldScene&) {}

bool TFileWriterDrawHandler::OpenOutput(const TRefString& path) {
    return output_.Open(path.CharPointer());
}

bool TFileWriterDrawHandler::FinishOutput() {
    return output_.Finish();
}

void TFileWriterDrawHandler::ResetTextureSettings() {
    // These are program-wide settings, so they stay switched off until RestoreTextureSettings runs
    // at the end of WriteScene.
    SetTextureExtractionMode(0);
    SetTextureSizeExponent(-20);
}

TBox3D TFileWriterDrawHandler::SceneBounds(TWorldScene& scene) {
    // Uses the unit scale that WriteScene took from the scene; before the first export it is 1.
    const TBox3D& box = scene.GetBoundingBox();
    const TVector3D& lo = box.GetMin();
    const TVector3D& hi = box.GetMax();
    return TBox3D(TVector3D(lo.x * unitScale_, lo.y * unitScale_, lo.z * unitScale_),
                  TVector3D(hi.x * unitScale_, hi.y * unitScale_, hi.z * unitScale_));
}

void TFileWriterDrawHandler::SetTextureSource(TDrawHandler* source) {
    textureSource_ = source;
}

bool TFileWriterDrawHandler::WriteScene(TWorldScene& scene, const TRefString& folder,
                                        const TRefString& baseName,
                                        const TImageStreamer& streamer,
                                        TProgressBar& progress) {
    // Step 1: the export's settings.
    scene_ = &scene;
    // The folder, base name and scale must be set before the output is opened and the header
    // written, since both the paths and the scaled bounds depend on them.
    folder_ = folder;
    baseName_ = baseName;
    streamer_ = &streamer;
    unitScale_ = scene.GetUnitScale();
    {
        std::error_code error;
        // With "/work" as the current folder, "out/../maps" becomes "/work/maps". Normalising
        // works on the text alone. If the current folder cannot be found out, the folder is used
        // as given.
        const std::filesystem::path absolute = std::filesystem::absolute(
            folder.IsEmpty() ? "." : folder.CharPointer(), error);
        outputFolder_ = error ? std::string(folder.CharPointer())
                              : absolute.lexically_normal().string();
    }
    // A writer can be used for several exports: each starts without a failure and numbers its
    // handles from 1 again.
    failed_ = false;
    textureTable_.clear();
    textures_.clear();

    // Step 2: nothing is written when the output cannot be created.
    const std::string name =
        std::string(baseName.CharPointer()) + "." + Extension().CharPointer();
    const std::string path = OutputPath(name);
    if (!OpenOutput(path.c_str())) {
        // Reported while scene_ is still set, because the message goes through that scene's
        // notification handler.
        ReportFailure(path);
        RestoreTextureSettings();
        scene_ = nullptr;
        return false;
    }

    // Steps 3 and 4: header, textures, faces.
    WriteHeader(scene);
    if (textureSource_ == nullptr && !failed_) {
        // Ids an earlier export left in the export tables are dropped first:
        // they are not this writer's, and removing one later would release
        // a handle of this export that happens to have the same number.
        std::uint32_t cursor = scene.HasPrimitives();
        while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
            const std::uint32_t faces = primitive->GetFaceCount();
            for (std::uint32_t face = 0; face < faces; ++face)
                primitive->SetFaceAttachment(*this, face, nullptr);
        }
        TSceneTextureExtraction sceneExtraction;
        // The writer itself is the receiver, so the images reach AddTexture and have their handles
        // before the first face is drawn.
        TTextureExtractionPass& pass =
            extraction_ != nullptr ? *extraction_ : sceneExtraction;
        pass.Run(scene, *this, progress);
    }
    // Set anew because the extraction pass was given the same progress bar.
    progress.SetRange(0, static_cast<std::int32_t>(scene.PrimitiveCount()));
    bool cancelled = false;
    std::uint32_t cursor = scene.HasPrimitives();
    while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
        // The assignment is intended: it keeps the reason for leaving the loop, which decides
        // below whether the output is put in place. After a failure the user's wish is no longer
        // asked for.
        if (failed_ || (cancelled = progress.IsCancelled())) break;
        primitive->Draw(*this);
        progress.Step();
    }
    if (textureSource_ != nullptr) {
        // The handles are no longer live from here on, but their entries remain, so TextureNumber
        // and TextureName still answer for them in the trailer.
        for (const auto& entry : textureTable_) RemoveTexture(entry.second);
        textureTable_.clear();
    }

    // Step 5: the trailer and the output put in place, unless something
    // failed or the user stopped the export.
    if (!failed_ && !cancelled) WriteTrailer(scene);
    // Tested again because the trailer can fail too, for example when it writes a further file.
    if (failed_ || cancelled) {
        output_.Discard();
    } else if (!FinishOutput()) {
        // Also sets the failure mark, which turns the return value below to false.
        ReportFailure(path);
    }

    // Step 6.
    RestoreTextureSettings();
    scene_ = nullptr;
    return !failed_ && !cancelled;
}

void TFileWriterDrawHandler::RestoreTextureSettings() {
    SetTextureExtractionMode(savedTextureMode_);
    SetTextureSizeExponent(savedTextureExponent_);
}

std::string TFileWriterDrawHandler::TextureFileName(std::int32_t number) const {
    const std::string stem = writertext::SafeFileStem(baseName_.CharPointer());
    const TRefString format =
        streamer_ != nullptr ? streamer_->FormatName() : TRefString();
    // With the stem "house", number 7 and the format "png" this gives "house0007.png". Four digits
    // are a minimum: 12345 keeps all five.
    return FormatText("%s%04d.%s", stem.c_str(), number, format.CharPointer());
}

TTextureId TFileWriterDrawHandler::WriteTextureFile(TPixels* pixels,
                                                    std::int32_t number) {
    if (pixels == nullptr || streamer_ == nullptr) return 0;
    const std::string name = TextureFileName(number);
    const std::string path = OutputPath(name);
    if (!streamer_->Write(path.c_str(), pixels)) {
        ReportFailure(path);
        return 0;
    }
    // Added only after the file was written, so a failed image uses up no handle. The handle is
    // the new size of the list and need not equal |number|.
    textures_.push_back({number, name, true});
    return static_cast<TTextureId>(textures_.size());
}

TTextureId TFileWriterDrawHandler::IssueTextureHandle(std::int32_t number) {
    // The empty name marks a texture without a file; number and handle work as for written ones.
    textures_.push_back({number, std::string(), true});
    return static_cast<TTextureId>(textures_.size());
}

bool TFileWriterDrawHandler::IsLiveHandle(TTextureId handle) const {
    return handle != 0 && handle <= textures_.size() && textures_[handle - 1].live;
}

std::int32_t TFileWriterDrawHandler::TextureNumber(TTextureId handle) const {
    // Does not ask whether the handle is still live, so removed textures keep their number. 0 and
    // handles beyond the list give -1.
    return handle != 0 && handle <= textures_.size() ? textures_[handle - 1].number : -1;
}

const std::string& TFileWriterDrawHandler::TextureName(TTextureId handle) const {
    // Static because a reference is returned. For a known handle the reference points into
    // textures_, so it must not be kept while further textures are added.
    static const std::string kNone;
    return handle != 0 && handle <= textures_.size() ? textures_[handle - 1].name : kNone;
}

std::string TFileWriterDrawHandler::OutputPath(const std::string& name) const {
    return JoinPath(
        outputFolder_.empty() ? std::string(folder_.CharPointer()) : outputFolder_, name);
}

bool TFileWriterDrawHandler::OpenCompanion(TExportFile& file, const std::string& name) {
    const std::string path = OutputPath(name);
    if (file.Open(path)) return true;
    ReportFailure(path);
    return false;
}

bool TFileWriterDrawHandler::FinishCompanion(TExportFile& file) {
    // A file that was never opened is no new failure here: OpenCompanion has already reported one
    // it could not create.
    if (!file.IsOpen()) return false;
    // Once any part of the export has failed, a further file is dropped even if it is complete
    // itself.
    if (failed_) {
        file.Discard();
        return false;
    }
    const std::string path = file.Path();
    if (file.Finish()) return true;
    ReportFailure(path);
    return false;
}

void TFileWriterDrawHandler::ReportFailure(const std::string& path) {
    // Only the first failure is shown; one full disk would otherwise bring a message for every
    // file.
    if (failed_) return;
    // Marked before the scene and its handler are looked at, so the export counts as failed even
    // when nobody can be told.
    failed_ = true;
    if (scene_ == nullptr) return;
    TNotificationHandler* handler = scene_->GetNotificationHandler();
    if (handler == nullptr) return;
    // The path is cut to what the formatting buffer holds.
    handler->ShowMessage(TUIString(kCannotWriteFormat).Format(TUIString(path.c_str())));
}

void TFileWriterDrawHandler::RegisterTextures(TWorldScene& scene) {
    std::uint32_t cursor = scene.HasPrimitives();
    while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
        const std::uint32_t faces = primitive->GetFaceCount();
        for (std::uint32_t face = 0; face < faces; ++face)
            primitive->GetFaceAttachment(*this, face);
    }
}
