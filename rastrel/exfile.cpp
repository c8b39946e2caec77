// The writer base and the save driver.
#include "rastrel/exfile.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/talmo/talmoerror.h"
#include "rastrel/formattable.h"
#include "rastrel/imageq.h"
#include "rastrel/imlink.h"
#include "rastrel/progress.h"
#include "rastrel/pshostacquire.h"
#include "rastrel/pshostpopup.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"

// Saves an image to disk or through a plug-in, and remembers the file and format for the next
// save. The four CImLink2 entry points end in SaveWithLink, which fills the one parameter record
// kept in the library settings and sends it through the popup and the dialog to SaveImageNoDialog.
// There WriteImage pushes the rows into a writer made for the type, and the format modules are
// tried when no writer can be made. Status 0 means success throughout. As the record is shared, a
// save started from inside another through SaveWithLink would overwrite the outer one's values.
CExFile::CExFile(const CFileSp& location) : location_(location) {}

// The derived writer's part is already destroyed when this runs, so its overrides can no longer be
// reached. Data still to be written belongs in Finish, not in the closing of the file.
CExFile::~CExFile() {
    Close();
}

// The result is kept in valid_ as well as returned, because WriteImage learns through IsValid
// whether the target could be created.
long CExFile::CreateTarget() {
    const long status = Create(location_, true);
    valid_ = status == 0;
    return status;
}

// A null record answers 1. The record's member defaults describe a JPEG at 72 dpi with alpha, so
// the assignments after the reset are what make it neutral.
long CRastrel_SaveImage::Construct_SaveImageParams(sSaveImageParams* params, bool jpeg) {
    CImLink::Initialize();
    if (params == nullptr) return 1;
    *params = sSaveImageParams{};
    // Depth 0 is not above 24, so WriteImage would drop the alpha channel; a resolution of 0 makes
    // it use 72.
    params->bitDepth = 0;
    params->hdpi = params->vdpi = 0.0f;
    params->showDialog = 1;
    if (jpeg) {
        params->type = 0x4A504547;  // 'JPEG'
        params->option = 3;
        rsutil::StrCopy(params->extension, ".jpg", sizeof params->extension);
    } else {
        // Type 0 with an empty extension names no format; the caller or the save dialog has to
        // supply one before the save.
        params->type = 0;
        params->option = 0;
        params->extension[0] = '\0';
    }
    params->deleteFirst = 0;
    return 0;
}

// A missing image, size or file answers 1 with noWriter still false, so the caller does not go on
// to try the format modules. After Begin, errors travel in status rather than by early return, so
// that the rows are closed and the band is ended on every path.
long WriteImage(sSaveImageParams* params, bool& noWriter) {
    noWriter = false;
    CImageQ* image = params->image;
    long width = 0, height = 0;
    if (image == nullptr || image->Size(width, height) != 0 || params->file == nullptr) {
        return 1;
    }
    const CFileSp target = rsutil::FileSpFromSpec(*params->file);
    std::unique_ptr<CExFile> writer(
        CRastrel_InternalRW::CreateWriterForType(target, params->type, params->option));
    // A writer that could not create its file counts the same as no writer at all; either way
    // SaveImageNoDialog turns to the format modules.
    if (writer == nullptr || !writer->IsValid()) {
        noWriter = true;
        return 15;
    }
    const float hdpi = params->hdpi > 0 ? params->hdpi : 72.0f;
    const float vdpi = params->vdpi > 0 ? params->vdpi : 72.0f;
    TALMO_RETURN_IF_ERROR(
        writer->Begin(width, height, params->bitDepth > 24, hdpi, vdpi));

    // Flat images are written as one band of their full height; tiled ones
    // through a work band of 32 rows.
    const bool tiled = image->IsTiled();
    // A tiled image of 70 rows gives bands of 32 rows, and (70 + 31) / 32 = 3 of them, the last
    // starting at row 64 with 6 rows. With height 0 there are no bands, and the test on bandRows
    // avoids a division by zero.
    const long bandRows = tiled ? std::min(32L, height) : height;
    if (tiled) TALMO_RETURN_IF_ERROR(image->MakeBand(width, bandRows, false));
    const long bands = bandRows > 0 ? (height + bandRows - 1) / bandRows : 0;
    // Asked after Begin, so a writer may settle its number of passes there; a count below 1 still
    // gives one pass.
    const long passes = std::max(1L, writer->PassCount());
    char label[64];
    MakeWriteLabel(target, label, sizeof label);
    // The total must match the Advance calls below: one for each band when tiled, one for each row
    // when flat. Two passes over 100 rows make 200 steps flat, but 8 steps in 4 bands when tiled.
    CRsProgress progress(label, passes * (tiled ? bands : height));
    long status = 0;
    for (long pass = 0; pass < passes && status == 0; ++pass) {
        writer->StartPass(pass);
        for (long b = 0; b < bands && status == 0; ++b) {
            // Bottom-up writers take the bands, and their rows, in reverse.
            const long index = writer->TopDown() ? b : bands - 1 - b;
            // For a bottom-up writer and 70 tiled rows, the first round has index 2, top 64 and 6
            // rows, and the inner loop starts at row 5 of the band, which is image row 69.
            const long top = index * bandRows;
            const long rows = std::min(bandRows, height - top);
            std::uint8_t* base = nullptr;
            std::size_t stride = 0;
            status = image->OpenRows(top, 0, top + rows, width, base, stride);
            for (long r = 0; r < rows && status == 0; ++r) {
                const long row = writer->TopDown() ? r : rows - 1 - r;
                status = writer->WriteRow(base + std::size_t(row) * stride);
                // A non-zero answer from Advance becomes the status and stops the row, band and
                // pass loops together.
                if (status == 0 && !tiled) status = progress.Advance();
            }
            // Reached also when OpenRows or a row failed, since the loops end by status.
            image->CloseRows();
            if (status == 0 && tiled) status = progress.Advance();
        }
    }
    if (tiled) image->EndBand();
    if (status == 0) status = writer->Finish();
    writer.reset();  // closes the file
    return status;
}

// The before callback runs first and may still change the record, so the target and type are read
// only afterwards. Its non-zero answer ends the save without the after callback.
long CRastrel_SaveImage::SaveImageNoDialog(sSaveImageParams* params) {
    CImLink::Initialize();
    if (params == nullptr) return 1;
    if (params->beforeSave != nullptr) {
        const long answer = params->beforeSave(params);
        if (answer != 0) return answer;
    }
    const CFileSp target =
        params->file != nullptr ? rsutil::FileSpFromSpec(*params->file) : CFileSp();
    if (target.IsEmpty()) return 1;
    // Must come before the check for an existing file: once deleted, the target counts as new and
    // is written directly under its own name.
    if (params->deleteFirst) CFile::Delete(target);
    std::uint32_t type = params->type;
    long status = 2;
    bool noWriter = true;
    const bool existed = rsutil::FileExists(target.Path());
    // The extension is consulted only when the type itself has no writer. The type found is stored
    // in the record, where WriteImage and later the new link of SaveWithLink read it.
    if (CRastrel_InternalRW::IsWritableType(type) ||
        CRastrel_InternalRW::WriterTypeForExtension(params->extension, type) == 0) {
        params->type = type;
        // A file that is there already (one the save dialog let the user
        // replace) is written beside and renamed into place only when the
        // save succeeds; the callbacks keep seeing the user's name.
        FSSpec* named = params->file;
        FSSpec beside;
        CFileSp temporary;
        if (existed) {
            temporary = rsutil::MakeTemporarySpec(target);
            if (!temporary.IsEmpty() && rsutil::SpecFromFileSp(temporary, beside) == 0) {
                params->file = &beside;
            } else {
                temporary = CFileSp();
            }
        }
        noWriter = false;
        status = WriteImage(params, noWriter);
        // Restored before anything else reads the record: beside is local to this block, and the
        // format modules and the after callback need the user's file.
        params->file = named;
        if (status == 0 && !temporary.IsEmpty()) {
            status = rsutil::RenameOver(temporary, target);
        }
        // Also clears the temporary file when WriteImage found no usable writer, before the
        // modules are tried on the real target.
        if (!temporary.IsEmpty() && status != 0) CFile::Delete(temporary);
        if (!noWriter && status != 0 && temporary.IsEmpty()) CFile::Delete(target);
    }
    // What no writer of the table takes, a format module of the plug-in host
    // may (2 when none does). A file the user had is never removed for a
    // module's failure.
    if (noWriter) {
        status = SaveThroughFormatModules(params);
        if (status != 0 && !existed) CFile::Delete(target);
    }
    // Called after a failed save too, but its answer counts only when the save succeeded, so it
    // cannot hide an earlier error.
    if (params->afterSave != nullptr) {
        const long answer = params->afterSave(params);
        if (status == 0) status = answer;
    }
    return status;
}

// A cancelled or failed dialog returns here, before either callback has run.
long CRastrel_SaveImage::SaveImageViaDialogNoPopup(sSaveImageParams* params) {
    CImLink::Initialize();
    if (params == nullptr) return 1;
    if (params->showDialog) {
        TALMO_RETURN_IF_ERROR(SaveImageDialog(params));
    }
    return SaveImageNoDialog(params);
}

namespace {

// The popup's command entry carries only integers, so the record's address travels as one and is
// turned back here. The record must therefore outlive the popup.
long SaveChosenWithDialog(std::intptr_t user) {
    return CRastrel_SaveImage::SaveImageViaDialogNoPopup(
        reinterpret_cast<sSaveImageParams*>(user));
}

}  // namespace

// The popup flag works both ways: it comes back false when no popup was shown or nothing was
// picked from it. An export plug-in is run from here, while the save with the dialog runs as the
// popup's own command.
long CRastrel_SaveImage::SaveImageViaDialog(bool& popup, sSaveImageParams* params) {
    CImLink::Initialize();
    if (params == nullptr) return 1;
    // Without a way to offer the choice, the save goes on with the dialog.
    if (!popup || !CRastrel_PSHostPopup::ShowsMenus()) {
        popup = false;
        return SaveImageViaDialogNoPopup(params);
    }
    // Up to three groups, each left out when its text is empty: the save
    // with the dialog, the export plug-ins, the extra command.
    const sLibraryTexts& texts = LibraryTexts();
    // With all three texts present the list takes six entries: the command, a separator and the
    // export submenu, a separator and the extra command, and the end mark.
    sPopupMenuSpec description;
    CRastrel_PSHostPopup::Construct_PopupMenuSpec(&description);
    int n = 0;
    const auto text = [](const char* t) { return reinterpret_cast<std::intptr_t>(t); };
    if (texts.saveWithDialog[0] != '\0') {
        description.items[n++] =
            sPopupMenuItem{kPopupCommand,
                           text(texts.saveWithDialog),
                           reinterpret_cast<std::intptr_t>(&SaveChosenWithDialog),
                           reinterpret_cast<std::intptr_t>(params),
                           1,
                           -1,
                           -1};
    }
    if (texts.exportPlugins[0] != '\0') {
        description.items[n++] = sPopupMenuItem{kPopupSoftSeparator, 0, 0, 0, 0, -1, -1};
        // This entry holds the plug-in kind where a command holds its text, and its text where a
        // command holds its argument.
        description.items[n++] = sPopupMenuItem{kPopupNameSubmenu,
                                                std::intptr_t(kPluginExport),
                                                0,
                                                text(texts.exportPlugins),
                                                0,
                                                -1,
                                                -1};
    }
    if (texts.extraCommand[0] != '\0') {
        description.items[n++] = sPopupMenuItem{kPopupSoftSeparator, 0, 0, 0, 0, -1, -1};
        description.items[n++] =
            sPopupMenuItem{kPopupCommand, text(texts.extraCommand), 0, 0, 0, -1, -1};
    }
    description.items[n] = sPopupMenuItem{kPopupEnd, 0, 0, 0, 0, -1, -1};
    char name[sPSPluginEntry::kNameBytes] = {};
    std::uint32_t kind = 0, subtype = 0;
    long status = CRastrel_PSHostPopup::GetPSPluginChoice(&description, name, sizeof name,
                                                          kind, subtype);
    if (status == 26) status = 25;  // nothing chosen
    if (status == 25 || status == 27) {
        popup = false;
        return status;
    }
    // Returning here also keeps the callbacks from running twice, as SaveImageNoDialog has already
    // called them for that choice.
    if (kind != kPluginExport) return status;  // the save with the dialog ran
    if (params->beforeSave != nullptr) {
        TALMO_RETURN_IF_ERROR(params->beforeSave(params));
    }
    status = CRastrel_PSHost::Save_AppImage_via_PSExportOrFormatSavePlugIn(
        name, sizeof name, CRastrel_PSHost::kSaveExport, params);
    if (params->afterSave != nullptr) {
        const long answer = params->afterSave(params);
        if (status == 0) status = answer;
    }
    return status;
}

// --- the link save path -----------------------------------------------------------

long CImLink2::SaveWithLink(CImLink* link, CImageQ* image, const CFileSp* target,
                            CImLink** newLink, std::uint32_t depth, float hdpi,
                            float vdpi, bool popup, SaveCallback before,
                            SaveCallback after, std::uint32_t type, long option,
                            const char* extension, bool showDialog) {
    // First the target and a possible temporary name are settled, then the shared record is
    // filled, the save is run, and on success the remembered file, folder and new link are
    // updated.
    CImLink::Initialize();
    // Saving over an existing file writes a temporary file beside it first.
    CFileSp original;
    CFileSp writeTo;
    if (target != nullptr && !target->IsEmpty()) {
        writeTo = *target;
        // With the dialog the user may pick another file, so no temporary name is made here;
        // SaveImageNoDialog then handles an existing file itself.
        if (!showDialog && rsutil::FileExists(target->Path())) {
            original = *target;
            writeTo = rsutil::MakeTemporarySpec(*target);
        }
    }
    sRastrelSettings& settings = LibrarySettings();
    sSaveImageParams& p = settings.saveParams;
    p.file = &settings.Record(7).live;
    // Type, option and extension are replaced together when a type or an extension is given;
    // otherwise those of the previous save stay in force. An extension alone sets type 0, which
    // leaves the choice of writer to the extension.
    if (type != 0 || (extension != nullptr && extension[0] != '\0')) {
        p.type = type;
        p.option = static_cast<std::int32_t>(option);
        if (extension != nullptr && extension[0] != '\0') {
            rsutil::StrCopy(p.extension, extension, sizeof p.extension);
        } else {
            p.extension[0] = '\0';
        }
    }
    float linkH = 0, linkV = 0;
    long linkDepth = 24;
    if (link != nullptr) {
        // Proposes the link's name without its last extension, in the folder of the previous save:
        // "page.one.tif" becomes "page.one". A name that is empty after the cut leaves the
        // remembered file as it is.
        std::string name = link->ImageName();
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
        const std::string folder = rsutil::FolderOf(settings.Record(7).live.path);
        CFileSp def;
        if (!name.empty() && def.Set(rsutil::JoinPath(folder, name).c_str()) == 0) {
            rsutil::SpecFromFileSp(def, *p.file);
        }
        if (link->IsLinked()) {
            link->ImageDPI(linkH, linkV);
            linkDepth = link->GetOriginalImageBitdepth();
        }
    }
    // An explicit target replaces the name proposed from the link.
    if (!writeTo.IsEmpty()) {
        TALMO_RETURN_IF_ERROR(rsutil::SpecFromFileSp(writeTo, *p.file));
    }
    // An explicit depth wins over the link's: 24 asked for a 32-bit link gives 24, while 0 takes
    // over the link's 32. Other values become 24. Resolution goes the same way: the caller's, then
    // the link's, then 72.
    p.bitDepth = (depth == 32 || (depth == 0 && linkDepth == 32)) ? 32 : 24;
    p.hdpi = hdpi > 0 ? hdpi : (linkH > 0 ? linkH : 72.0f);
    p.vdpi = vdpi > 0 ? vdpi : (linkV > 0 ? linkV : 72.0f);
    p.image = image;
    p.beforeSave = before;
    p.afterSave = after;
    p.showDialog = showDialog ? 1 : 0;
    p.deleteFirst = 0;
    bool showPopup = popup;
    long status = CRastrel_SaveImage::SaveImageViaDialog(showPopup, &p);
    // The record lives on in the settings, so it must not keep pointing at the caller's image.
    p.image = nullptr;
    if (status == 0 && !original.IsEmpty()) {
        status = rsutil::RenameOver(writeTo, original);
        if (status != 0) CFile::Delete(writeTo);
        // Puts the user's file name back in the record, which the remembered folder and the new
        // link are taken from.
        rsutil::SpecFromFileSp(original, *p.file);
    } else if (status != 0 && !original.IsEmpty()) {
        CFile::Delete(writeTo);  // the user's file stays as it was
    }
    if (status == 0) {
        settings.Record(7).valid = true;
        CFileSp folder;
        const std::string dir = rsutil::FolderOf(settings.Record(7).live.path);
        if (!dir.empty() && folder.Set(dir.c_str()) == 0) {
            rsutil::SpecFromFileSp(folder, settings.Record(6).live);
            settings.Record(6).valid = true;
        }
        if (newLink != nullptr) {
            // Starts as a copy of the given link, then takes the file and format actually saved.
            // The caller owns the new link.
            auto* made = link != nullptr ? new CImLink(*link) : new CImLink();
            if (made == nullptr) return kTalmoMemory;
            const CFileSp saved = rsutil::FileSpFromSpec(*p.file);
            made->SetFileSpec(saved);
            made->SetImageName(saved);
            made->hdpi_ = p.hdpi;
            made->vdpi_ = p.vdpi;
            made->bitDepth_ = long(p.bitDepth);
            made->type_ = p.type;
            made->linked_ = true;
            long w = 0, h = 0;
            // If the size cannot be read, the new link keeps the width and height it started with.
            if (image != nullptr && image->Size(w, h) == 0) {
                made->width_ = w;
                made->height_ = h;
            }
            *newLink = made;
        }
    }
    return status;
}

long CImLink2::SaveImageCommon(CImLink* link, CImageQ* image, std::uint32_t depth,
                               float hdpi, float vdpi, bool popup, SaveCallback before,
                               SaveCallback after, std::uint32_t type, long option,
                               const char* extension, bool showDialog) {
    // Without a target, the file is the one proposed from the link or remembered from the previous
    // save.
    return SaveWithLink(link, image, nullptr, nullptr, depth, hdpi, vdpi, popup, before,
                        after, type, option, extension, showDialog);
}

long CImLink2::SaveImageWithLinkCommon(CImLink* link, CImageQ* image, CImLink*& newLink,
                                       std::uint32_t depth, float hdpi, float vdpi,
                                       bool popup, SaveCallback before,
                                       SaveCallback after, std::uint32_t type,
                                       long option, const char* extension,
                                       bool showDialog) {
    // Cleared first, so the caller finds null after a save that failed.
    newLink = nullptr;
    return SaveWithLink(link, image, nullptr, &newLink, depth, hdpi, vdpi, popup, before,
                        after, type, option, extension, showDialog);
}

// The link's own file is the target, so a save without the dialog replaces the file the link
// refers to.
long CImLink2::SaveImage_FromType_ViaCImLink(CImLink* link, eImageIs_What kind,
                                             void* image, std::uint32_t depth, float hdpi,
                                             float vdpi, bool popup, SaveCallback before,
                                             SaveCallback after, std::uint32_t type,
                                             long option, const char* extension,
                                             bool showDialog) {
    CImageQ adapter(image, kind);
    const CFileSp* target = link != nullptr ? &link->FileSpec() : nullptr;
    const long status =
        SaveWithLink(link, &adapter, target, nullptr, depth, hdpi, vdpi, popup, before,
                     after, type, option, extension, showDialog);
    adapter.Detach();  // the image goes back to the caller
    return status;
}

// With a file, a link is acquired for it first, and a failure there is returned without saving.
// Without one, the save relies on the remembered file.
long CImLink2::SaveImage_FromType_IntoCFileSp(const CFileSp* file, eImageIs_What kind,
                                              void* image, std::uint32_t depth,
                                              float hdpi, float vdpi, bool popup,
                                              SaveCallback before, SaveCallback after,
                                              std::uint32_t type, long option,
                                              const char* extension, bool showDialog) {
    CImLink::Initialize();
    CImageQ adapter(image, kind);
    long status = 0;
    if (file != nullptr) {
        CImLink* link = nullptr;
        CFileSp copy = *file;
        status = CImLink::Acquire(link, copy);
        // The link serves only this save, for its name, resolution and depth, and is deleted at
        // the end of the block.
        std::unique_ptr<CImLink> owned(link);
        if (status == 0) {
            std::string ext = extension != nullptr ? extension : "";
            // Without this, a call giving neither type nor extension would save in the format
            // remembered from an earlier save, whatever the file's own extension says.
            if (type == 0 && ext.empty()) ext = rsutil::ExtensionOf(file->Path());
            status = SaveWithLink(link, &adapter, file, nullptr, depth, hdpi, vdpi, popup,
                                  before, after, type, option, ext.c_str(), showDialog);
        }
    } else {
        status = SaveWithLink(nullptr, &adapter, nullptr, nullptr, depth, hdpi, vdpi,
                              popup, before, after, type, option, extension, showDialog);
    }
    // Done on every path, a failed Acquire included, before the adapter is destroyed, because the
    // image belongs to the caller.
    adapter.Detach();
    return status;
}
