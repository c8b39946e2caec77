// The export command: the writer and texture streamer of each format, the
// question for the output file and the run of the writer beside it.
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/document/nullimagestreamer.h"
#include "app/document/progressbar.h"
#include "app/document/shellutil.h"
#include "app/media/rastrelstreamer.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/jpegstreamer.h"
#include "drawing/writers/caligariwriter.h"
#include "drawing/writers/dxfwriter.h"
#include "drawing/writers/propwriter.h"
#include "drawing/writers/vrmlwriter.h"
#include "drawing/writers/wavefrontwriter.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "scene/worldscene.h"
#include "zeb_core/zdv/zdvwriter.h"

namespace {

// The "$strings" texts of the exports.
constexpr long kNotOfferedText = 9;
constexpr long kZdvPromptText = 24;
constexpr long kWavefrontPromptText = 25;
constexpr long kPropPromptText = 26;
constexpr long kCaligariPromptText = 27;
constexpr long kDXFPromptText = 28;
constexpr long kVRMLPromptText = 29;
constexpr long kOtherPromptText = 23;
constexpr long kUntitledExportText = 30;

// VRML and Caligari exports use this quality, Wavefront the lower one below.
constexpr int kHighJpegQuality = 95;
constexpr int kJpegQuality = 90;
constexpr std::size_t kExportPathBytes = 4096;

// The save dialog's prompt for the writer's class.
long PromptOf(const TFileWriterDrawHandler& writer) {
    // The first matching cast decides, so a writer class derived from another one listed here has
    // to be tested before its base.
    if (dynamic_cast<const TVRMLFileWriter*>(&writer) != nullptr) {
        return kVRMLPromptText;
    }
    if (dynamic_cast<const TDXFFileWriter*>(&writer) != nullptr) {
        return kDXFPromptText;
    }
    if (dynamic_cast<const TCaligariFileWriter*>(&writer) != nullptr) {
        return kCaligariPromptText;
    }
    if (dynamic_cast<const TWavefrontFileWriter*>(&writer) != nullptr) {
        return kWavefrontPromptText;
    }
    if (dynamic_cast<const TZdvFileWriter*>(&writer) != nullptr) {
        return kZdvPromptText;
    }
    if (dynamic_cast<const TVestoPropFileWriter*>(&writer) != nullptr) {
        return kPropPromptText;
    }
    // A writer of no listed class still gets a prompt, so a new format works before it has a text
    // of its own.
    return kOtherPromptText;
}

}  // namespace

// Pairs the writer of |format| with the streamer for its texture files and hands both to
// RunModelExport. They are locals of their case and live until the export has returned.
long CModevaDoc::ExportModel(int format) {
    switch (format) {
        case kExportVRML: {
            TVRMLFileWriter writer(&scene_->GetKeyframes());
            const TJpegImageStreamer jpeg(kHighJpegQuality, false);
            return RunModelExport(writer, jpeg, *scene_);
        }
        case kExportDXF: {
            TDXFFileWriter writer;
            // DXF, like ZDV below, is written without texture files beside it.
            const TNullImageStreamer none;
            return RunModelExport(writer, none, *scene_);
        }
        case kExportCaligari: {
            TCaligariFileWriter writer;
            const TJpegImageStreamer jpeg(kHighJpegQuality, false);
            return RunModelExport(writer, jpeg, *scene_);
        }
        case kExportWavefront: {
            TWavefrontFileWriter writer;
            const TJpegImageStreamer jpeg(kJpegQuality, false);
            return RunModelExport(writer, jpeg, *scene_);
        }
        case kExportZDV: {
            TZdvFileWriter writer;
            const TNullImageStreamer none;
            return RunModelExport(writer, none, *scene_);
        }
        case kExportProp: {
            TVestoPropFileWriter writer;
            const TBmpImageStreamer bmp;
            return RunModelExport(writer, bmp, *scene_);
        }
        // These two indices only show a message. They answer no error, so the caller does not take
        // the refusal for a failed export.
        case 3:
        case 5:
            ShowShellString(kNotOfferedText);
            return SetErr_(kTalmoNoErr);
        default:
            return SetErr_(1);
    }
}

// Asks for the output file, makes its folder the working folder and runs |writer| there. Answers
// the cancel status when the dialog is dismissed, and 1 when the writer fails.
long CModevaDoc::RunModelExport(TFileWriterDrawHandler& writer,
                                const TImageStreamer& streamer, TWorldScene& scene) {
    // Declared before the first early return, so the document's folder is current again however
    // the export ends.
    CBackToDocumentFolder back(*this);
    std::string prompt;
    TALMO_RETURN_IF_ERROR(LoadShellString(PromptOf(writer), &prompt));
    const TRefString extension = writer.FileExtension();
    const std::string dotted =
        std::string(".") + (extension.IsEmpty() ? "" : extension.CharPointer());
    std::string proposed;
    if (documentFile_ == 0) {
        TALMO_RETURN_IF_ERROR(LoadShellString(kUntitledExportText, &proposed));
    } else {
        const char* name = Name();
        proposed = name != nullptr ? name : "";
        // Cuts at the first dot, so house.old.3dv becomes house and, for Wavefront, house.obj is
        // proposed. A name without a dot is kept whole.
        const std::size_t dot = proposed.find('.');
        if (dot != std::string::npos) {
            proposed.resize(dot);
        }
    }
    proposed += dotted;
    const std::string filter = "*" + dotted;
    // PutFile is given pointers into these two buffers, so they have to outlive the call.
    std::vector<char> promptText = SystemText(prompt);
    std::vector<char> proposedText = SystemText(proposed);

    CFileSp chosen;
    // The dialog starts from the document's own file spec only if there is a file or a photograph
    // folder to take it from.
    if (documentFile_ != 0 || photographFolder_ != 0) {
        chosen = File();
    }
    unsigned char ok = 0;
    TALMO_RETURN_IF_ERROR(CPlatform::PutFile(chosen, ok, filter.c_str(),
                                             promptText.data(), proposedText.data()));
    // A cancelled dialog is not an error of PutFile: it shows only in |ok|, which therefore needs
    // its own check.
    if (ok == 0) {
        return SetErr_(kTalmoDialogCancelled);
    }
    char buffer[kExportPathBytes];
    TALMO_RETURN_IF_ERROR(GetFileSpecFolder(chosen, buffer, sizeof buffer));
    const std::string folder = buffer;
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    // Without a shell host the working folder stays as it is. A folder that cannot be entered ends
    // the export before anything is written.
    if (host != nullptr && !host->SetWorkingFolder(folder.c_str())) {
        return SetErr_(kTalmoFileNotFound);
    }

    // Textures are written beside the model file, from those the display
    // shows; with Shift held the writer extracts its own.
    TDrask3DDrawHandler textures;
    if (!CPlatform::ShiftDown()) {
        writer.SetTextureSource(&textures);
    }
    CProgressBar progress;
    std::string base = chosen.FileName();
    // Here the last dot counts, unlike in the proposed name: a chosen house.old.obj gives the base
    // house.old, to which the writer adds its own extension.
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        base.resize(dot);
    }
    const bool written = writer.WriteScene(scene, TRefString(folder.c_str()),
                                           TRefString(base.c_str()), streamer, progress);
    // The writer belongs to the caller and outlives |textures|, so it must not keep the pointer.
    writer.SetTextureSource(nullptr);
    return SetErr_(written ? kTalmoNoErr : 1);
}
