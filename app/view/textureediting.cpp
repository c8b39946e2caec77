// Texture editing in the outside image editor: the edit-texture tool's
// press writes the picked face's texture, seen through the face's mapping,
// into the document's edits folder and opens it in the editor; every frame
// reads back the files saved since and gives them to their faces.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "app/dialogs/genericdialog.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/document/textureeditsfolder.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/modevaview.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/handlers/texturescaler.h"
#include "drawing/imagestreamer.h"
#include "drawing/pixels.h"
#include "drawing/visitor/hitdrawhandler.h"
#include "model/exceptions.h"
#include "model/hostservices.h"
#include "model/primitives/primitive.h"
#include "model/trace.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"

namespace {

// The edit files' extension without preferences (their first format).
constexpr const char* kDefaultExtension = "jpg";
// The sides of what goes to the editor and of what comes back.
constexpr int kEditedSideLimit = 1500;
constexpr int kTextureSideLimit = 1024;
// The side of the blank image a face without texture is edited on.
constexpr int kBlankSide = 256;
// A file of more pixels than this is not read back.
constexpr std::int64_t kMostEditedPixels = 5000000;
// "$strings" texts of the question about an existing file.
constexpr long kExistingTitleText = 41;
constexpr long kExistingMessageText = 42;
constexpr long kExistingKeepText = 43;
constexpr long kExistingReplaceText = 44;
// "$d6 buttons labels": yes, no, cancel.
constexpr unsigned long kYesLabel = 2;
constexpr unsigned long kNoLabel = 3;
constexpr unsigned long kCancelLabel = 1;

// Scales |*image| down (in place) until neither side exceeds |limit|,
// keeping its proportions.
void LimitSides(TPixels** image, int limit) {
    TPixels* source = *image;
    const int longer = std::max(source->GetWidth(), source->GetHeight());
    if (longer <= limit) {
        return;
    }
    const double f = double(limit) / double(longer);
    const int width = std::max(1, int(source->GetWidth() * f));
    const int height = std::max(1, int(source->GetHeight() * f));
    auto* scaled = new TPixels(width, height);
    scaled->ScaleBilinearFrom(*source);
    delete source;
    *image = scaled;
}

// |image| (taken over) through the mapping of |face| of |primitive|, into
// the face's plane (|inverse|) or its texture space, at most |limit| a side.
std::unique_ptr<TPixels> ThroughFaceMapping(TPrimitive& primitive, std::uint32_t face,
                                            std::unique_ptr<TPixels> image, bool inverse,
                                            int limit) {
    TTextureScalerDrawHandler scaler(face);
    primitive.Draw(scaler);
    TPixels* raw = image.release();
    try {
        if (inverse) {
            scaler.ResampleInverse(&raw, limit);
        } else {
            scaler.ResampleForward(&raw, limit);
        }
        LimitSides(&raw, limit);
    } catch (...) {
        delete raw;
        throw;
    }
    return std::unique_ptr<TPixels>(raw);
}

// The face's texture as it goes to the editor: a copy of the stored one,
// or a blank image for a face without; null without memory.
std::unique_ptr<TPixels> EditedPixels(TPrimitive& primitive, std::uint32_t face,
                                      TDrask3DDrawHandler& textures) {
    std::unique_ptr<TPixels> pixels =
        textures.CopyTexture(primitive.GetFaceAttachment(textures, face));
    if (pixels == nullptr) {
        pixels = std::make_unique<TPixels>(kBlankSide, kBlankSide);
        pixels->Fill(0x00FFFFFF);
    }
    return ThroughFaceMapping(primitive, face, std::move(pixels), true, kEditedSideLimit);
}

// The file's modification time, 0 when it has none.
std::int64_t FileTime(const TRefString& name) {
    std::int64_t time = 0;
    if (CFile::GetModificationTimeNs(CFileSp(name.CharPointer()), time) != 0) {
        time = 0;
    }
    return time;
}

// The name of |doc|'s edits folder, as its file is named now.
TRefString EditsFolder(CModevaDoc& doc) {
    doc.Name();
    return TRefString(TextureEditsFolderName(doc.DocumentName().CharPointer()).c_str());
}

}  // namespace

bool AskUseExistingTextureFile(unsigned char* cancelled) {
    CGenericDialog* dialog = CGenericDialog::Instance();
    if (dialog == nullptr) {
        // Nothing can be asked: nothing is replaced either.
        if (cancelled != nullptr) {
            *cancelled = 1;
        }
        return false;
    }
    dialog->SetTitle(LoadShellString(kExistingTitleText).c_str());
    SetTextFitted(dialog->Message(), LoadShellString(kExistingMessageText).c_str());
    SetTextFitted(dialog->Detail(0), LoadShellString(kExistingKeepText).c_str());
    SetTextFitted(dialog->Detail(1), LoadShellString(kExistingReplaceText).c_str());
    const std::uint32_t codes[] = {kDialogYes, kDialogNo, kDialogCancel};
    const unsigned long labels[] = {kYesLabel, kNoLabel, kCancelLabel};
    for (int n = 0; n < 3; ++n) {
        dialog->SetButton(n, true, codes[n]);
        dialog->SetButtonLabels(dialog->Label(n), labels[n]);
    }
    const std::uint32_t answer = dialog->Run(0);
    // The detail lines are this question's own.
    SetTextFitted(dialog->Detail(0), "");
    SetTextFitted(dialog->Detail(1), "");
    if (cancelled != nullptr) {
        *cancelled = answer == kDialogCancel ? 1 : 0;
    }
    return answer == kDialogNo;
}

long CModevaView::EditFaceTexture(const C2iVector& p) {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldScene& scene = doc->Scene();
    const TWorldCamera& camera = scene.GetWorldCamera();
    const TVector3D through =
        camera.ImagePointToWorld(TVector2D(double(p.x), double(p.y)));
    THitDrawHandler hits(TLine3D(camera.GetEye(), through), nullptr);
    scene.Draw(hits);
    TVector3D point;
    TPrimitive* primitive = nullptr;
    std::uint32_t face = 0;
    hits.NearestHitWithFace(point, primitive, face);
    if (primitive == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const TRefString name = primitive->GetName();
    DebugPrintf("Hit %s-%d\n", name.CharPointer(), int(face));

    // A name the edit list cannot take (a primitive's name may hold "/")
    // gets no file and no editor.
    const char* extension =
        prefs_ != nullptr ? prefs_->TextureEditExtension() : kDefaultExtension;
    const TRefString fileName(
        (std::string(TextureFileStem(name, face).CharPointer()) + extension).c_str());
    TTextureEdits probe;
    if (!probe.Add(name, face, fileName, 0)) {
        return SetErr_(kTalmoNoErr);
    }
    const TRefString folder = EditsFolder(*doc);
    const struct sBackHome {
        ~sBackHome() { EnterDocumentSubfolder(TRefString()); }
    } backHome;
    if (!EnterDocumentSubfolder(folder)) {
        return SetErr_(kTalmoNoErr);
    }
    const TImageStreamer* streamer =
        TStreamerFactory::FindStreamer(fileName.CharPointer());
    TTextureEdits& edits = scene.GetTextureEdits();
    const bool listed = edits.Contains(name, face);
    const bool exists = DocumentFileExists(fileName);
    TDrask3DDrawHandler textures;

    if (listed && CPlatform::OptionDown()) {
        // The edit is taken back: the face goes without texture.
        scene.SaveUndoState();
        edits.Remove(name, face);
        const TTextureId id = primitive->GetFaceAttachment(textures, face);
        primitive->SetFaceAttachment(textures, face, nullptr);
        textures.RemoveTexture(id);
        InvalidateRect();
        return SetErr_(kTalmoNoErr);
    }
    if (!ImageEditorKnown()) {
        return SetErr_(kTalmoNoErr);
    }
    bool write = !exists;
    if (exists && !listed) {
        unsigned char cancelled = 0;
        write = AskUseExistingTextureFile(&cancelled);
        if (cancelled != 0) {
            return SetErr_(kTalmoNoErr);
        }
    }
    if (write && streamer != nullptr) {
        try {
            const std::unique_ptr<TPixels> pixels =
                EditedPixels(*primitive, face, textures);
            if (pixels != nullptr) {
                streamer->Write(fileName, pixels.get());
            }
        } catch (const TMemoryException&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (!listed) {
        const std::int64_t time = FileTime(fileName);
        scene.SaveUndoState();
        edits.Add(name, face, fileName, time);
    }
    EnterDocumentSubfolder(folder);
    DebugPrintf("$$$ Trying to open %s\n", fileName.CharPointer());
    char here[1024];
    DebugPrintf("$$$ In Folder:: %s\n",
                ::getcwd(here, sizeof here) != nullptr ? here : "");
    LaunchImageEditor(fileName);
    return SetErr_(kTalmoNoErr);
}

void CModevaView::ReloadEditedTextures() {
    CModevaDoc* doc = ModevaDocument();
    if (doc == nullptr) {
        return;
    }
    TWorldScene& scene = doc->Scene();
    TTextureEdits& edits = scene.GetTextureEdits();
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    if (edits.GetCount() == 0 || host == nullptr) {
        return;
    }
    const std::string saved = host->WorkingFolder();
    char here[4096];
    const bool knowsHere = ::getcwd(here, sizeof here) != nullptr;
    const TRefString folder = EditsFolder(*doc);
    // Elsewhere every file would seem gone and its edit dropped.
    if (EnterDocumentSubfolder(folder)) {
        TDrask3DDrawHandler textures;
        edits.RewindScan();
        TRefString object;
        TRefString file;
        std::uint32_t face = 0;
        while (edits.NextChangedFile(object, face, file)) {
            InvalidateRect();
            TPrimitive* primitive = scene.FindPrimitive(object);
            const TImageStreamer* streamer =
                TStreamerFactory::FindStreamer(file.CharPointer());
            int width = 0;
            int height = 0;
            if (primitive == nullptr || streamer == nullptr ||
                !streamer->ReadSize(file, width, height) || width <= 0 || height <= 0 ||
                std::int64_t(width) * height > kMostEditedPixels) {
                continue;
            }
            try {
                std::unique_ptr<TPixels> read = streamer->Read(file);
                if (read == nullptr) {
                    continue;
                }
                const std::unique_ptr<TPixels> texture = ThroughFaceMapping(
                    *primitive, face, std::move(read), false, kTextureSideLimit);
                primitive->SetFaceAttachment(textures, face, texture.get());
            } catch (const TMemoryException&) {
            } catch (const std::bad_alloc&) {
            }
        }
    }
    if (!saved.empty()) {
        host->SetWorkingFolder(saved.c_str());
    } else if (knowsHere) {
        (void)::chdir(here);
    }
}

void CModevaView::ReloadEditedTexturesNow() {
    CPlatform::FlushQueue();
    ReloadEditedTextures();
}
