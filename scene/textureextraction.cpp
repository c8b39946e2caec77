// The scene's texture pass: visibility ids into the pinned photographs,
// each face's pieces cut and blended by its primitive, the textures stored
// as JPEG files in a folder beside the document and loaded back onto the
// faces for one draw handler.
//
//   faces in scene order --(batch of 127 ids)--> RenderVisibilityIds
//        |                                           per pinned photograph
//        v
//   ExtractFaceTexture -> pending (at most 12) -> BlendFaceTexture -> .jpg
//        ...
//   load phase: every .jpg onto its face (SetFaceAttachment)
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drawing/jpegstreamer.h"
#include "drawing/pixels.h"
#include "drawing/visitor/drawhandler.h"
#include "model/exceptions.h"
#include "model/hostservices.h"
#include "model/notificationhandler.h"
#include "model/primitives/faceextraction.h"
#include "model/primitives/primitive.h"
#include "model/progressbar.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

constexpr std::size_t kMaxPending = 12;
constexpr std::size_t kMaxFileName = 255;
constexpr long kProgressMessage = 65;
constexpr std::uint32_t kLoadNoticeMilliseconds = 500;
constexpr int kTextureQuality = 99;

// "<name>-<face>.jpg" when it names a file inside the current folder and
// fits the record's 255 characters; empty otherwise (the face then gets no
// texture: a name with a separator must not write or delete elsewhere).
std::string TextureFileName(const TRefString& primitiveName, std::uint32_t face) {
    const std::string name = primitiveName.CharPointer();
    if (name.find_first_of("/\\") != std::string::npos) return {};
    std::string file = name + "-" + std::to_string(face) + ".jpg";
    if (file.size() > kMaxFileName) return {};
    return file;
}

struct sPending {
    std::unique_ptr<TPieceSet> pieces;
    TPrimitive* primitive;
    std::string file;
};

void DiscardPending(std::vector<sPending>& pending) {
    for (sPending& p : pending)
        if (p.pieces) DeletePieceFiles(*p.pieces);
    pending.clear();
}

// Returns to the document's own folder when it goes, whatever the way out.
class TDocumentFolderGuard {
  public:
    TDocumentFolderGuard() = default;
    ~TDocumentFolderGuard() { EnterDocumentSubfolder(TRefString()); }
    TDocumentFolderGuard(const TDocumentFolderGuard&) = delete;
    TDocumentFolderGuard& operator=(const TDocumentFolderGuard&) = delete;
};

}  // namespace

void TWorldScene::ExtractTextures(TDrawHandler& handler, TProgressBar& progress,
                                  bool keepCache) {
    ClearFaceTextures(handler);
    Notify(kNotifyTexturePassStarts);
    // The photographs are read before the texture folder becomes current: a
    // name that no document folder anchors is relative to the folder the
    // caller had.
    for (std::uint32_t k = 0; k < ImageCount(); ++k) GetImage(k)->OpenPhoto();
    const TDocumentFolderGuard guard;
    const std::string documentName =
        handler_ != nullptr ? std::string(handler_->DocumentName().CharPointer())
                            : std::string();
    const std::string folder = documentName + (keepCache ? " Cache" : " Temp");
    if (!EnterDocumentSubfolder(TRefString(folder.c_str()))) return;

    std::uint32_t faceTotal = 0;
    for (std::uint32_t i = 0; i < PrimitiveCount(); ++i)
        faceTotal += GetPrimitive(i)->GetFaceCount();
    progress.SetRange(0, std::int32_t(PrimitiveCount() + 2 * faceTotal));

    std::vector<bool> pinned(ImageCount());
    for (std::uint32_t k = 0; k < ImageCount(); ++k)
        pinned[k] = CountImagePins(GetImage(k)) > 0;

    const TJpegImageStreamer jpeg(kTextureQuality);
    std::vector<sPending> pending;
    std::uint32_t emptyFaces = 0;
    bool abandoned = false;  // cancelled right after a visibility pass
    try {
        std::uint32_t counter = 127;
        bool stop = false;
        for (std::uint32_t i = 0; i < PrimitiveCount() && !stop; ++i) {
            TPrimitive* primitive = GetPrimitive(i);
            const std::uint32_t faces = primitive->GetFaceCount();
            for (std::uint32_t j = 0; j < faces; ++j) {
                const std::string number = std::to_string(j);
                progress.SetMessage(
                    GetEngineString(kProgressMessage)
                        .Format(TUIString(primitive->GetName().CharPointer()),
                                TUIString(number.c_str())));
                // A new batch of ids when the last one is used up.
                if (counter == 127) {
                    for (std::uint32_t k = 0; k < ImageCount(); ++k) {
                        if (!pinned[k] || GetImage(k)->OpenPhoto() == nullptr) continue;
                        RenderVisibilityIds(*GetImage(k), i, j, progress);
                        if (progress.IsCancelled()) break;
                    }
                    if (progress.IsCancelled()) {
                        abandoned = true;
                        stop = true;
                        break;
                    }
                    counter = 1;
                } else if (primitive->StartsVisibilityGroup(j)) {
                    ++counter;
                }
                const bool lastFace = i + 1 == PrimitiveCount() && j + 1 == faces;
                const std::string file = TextureFileName(primitive->GetName(), j);
                const bool cached = keepCache && !file.empty() &&
                                    DocumentFileExists(TRefString(file.c_str()));
                if (!cached) {
                    std::vector<TPixels*> photographs;
                    std::vector<const TPolygon2D*> outlines;
                    std::vector<TWorldCamera*> cameras;
                    if (!file.empty()) {
                        for (std::uint32_t k = 0; k < ImageCount(); ++k) {
                            TWorldImage* image = GetImage(k);
                            const TPolygon2D* outline = image->FaceOutline(
                                primitive->GetFaceId(j), primitive->GetName());
                            if (outline == nullptr) continue;
                            TPixels* pixels = image->OpenPhoto();
                            if (pixels == nullptr) continue;
                            photographs.push_back(pixels);
                            outlines.push_back(outline);
                            cameras.push_back(&image->GetCamera());
                        }
                    }
                    std::unique_ptr<TPieceSet> pieces =
                        photographs.empty()
                            ? nullptr
                            : primitive->ExtractFaceTexture(
                                  std::uint8_t(counter), primitive->GetFaceId(j),
                                  photographs, outlines, cameras, progress);
                    if (pieces)
                        pending.push_back({std::move(pieces), primitive, file});
                    else
                        ++emptyFaces;
                }
                if (pending.size() >= kMaxPending || lastFace) {
                    for (sPending& p : pending) {
                        progress.Step();
                        std::unique_ptr<TPixels> texture =
                            p.primitive->BlendFaceTexture(std::move(p.pieces), progress);
                        if (texture)
                            jpeg.Write(TRefString(p.file.c_str()), texture.get());
                    }
                    pending.clear();
                    for (; emptyFaces > 0; --emptyFaces) progress.Step();
                }
                progress.Step();
                if (progress.IsCancelled()) {
                    stop = true;
                    break;
                }
            }
        }
    } catch (...) {
        // Out of memory or another failure of the core: no piece file stays.
        DiscardPending(pending);
        throw;
    }
    DiscardPending(pending);
    if (abandoned) return;

    progress.SetValue(std::int32_t(2 * faceTotal));
    progress.StartTimer();
    for (std::uint32_t i = 0; i < PrimitiveCount(); ++i) {
        TPrimitive* primitive = GetPrimitive(i);
        const std::uint32_t faces = primitive->GetFaceCount();
        for (std::uint32_t j = 0; j < faces; ++j) {
            const std::string file = TextureFileName(primitive->GetName(), j);
            if (file.empty()) continue;
            std::unique_ptr<TPixels> texture = jpeg.Read(TRefString(file.c_str()));
            if (!texture) continue;
            primitive->SetFaceAttachment(handler, primitive->GetFaceId(j), texture.get());
            texture.reset();
            if (!keepCache) DeleteDocumentFile(TRefString(file.c_str()));
        }
        progress.Step();
        if (progress.ElapsedMilliseconds() > kLoadNoticeMilliseconds) {
            Notify(kNotifyGeometryChanged);
            progress.StartTimer();
            EnterDocumentSubfolder(TRefString(folder.c_str()));
        }
    }
    if (!keepCache) RemoveDocumentFolder(TRefString(folder.c_str()));
    GetTextureEdits().ResetTimes();
    Notify(kNotifyTexturesChanged);
}
