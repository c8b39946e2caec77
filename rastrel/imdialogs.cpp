// The library's dialogs over the framework's dialog model.
#include "rastrel/imdialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/talmo/filedialog.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/exfile.h"
#include "rastrel/formattable.h"
#include "rastrel/imlink.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"

namespace {

// Runs the open, save and folder dialogs: it turns the reader or writer table's filter text into a
// request, passes it to RunFileDialog and converts the result into a file, type, extension and
// compression choice. GetFile and PutFile reset the caller's flags and leave the work to
// WinGetFile and WinPutFile. For saving, a hook refills the compression list as the type changes
// and checks the typed name. SaveImageDialog carries the save parameters into a CFileDialog and
// back. One shared memory supplies starting values and changes only after a dialog ends with a
// choice.
constexpr std::size_t kImdlgFilterBytes = 1024;
// Bounds the loop in FillList, which otherwise ends when the writer refuses a choice number.
constexpr long kImdlgMaxChoices = 254;

// What the dialogs remember for the program run.
struct sImdlgMemory {
    std::string lastOpenFolder;
    std::string lastSaveFolder;
    // Counts from 1; 0 until a save dialog has been accepted.
    long lastSaveFilter = 0;
    // 0 means nothing is remembered, and SaveImageDialog then uses the caller's option.
    std::uint32_t lastSubType = 0;
    std::string lastOpenedFile;
};

sImdlgMemory& ImdlgMemory() {
    static sImdlgMemory memory;
    return memory;
}

std::string ImdlgText(long table, long index, const char* fallback) {
    char text[sLibraryTexts::kBytes];
    ReadLibraryText(text, table, index, sizeof text, fallback);
    return text;
}

// The (description, pattern) pairs of a table filter.
std::vector<sFileFilter> ImdlgFilters(const char* buffer, std::size_t capacity) {
    std::vector<sFileFilter> filters;
    std::size_t at = 0;
    // An empty description ends the list. With "A", "*.jpg" and a closing zero, the position goes
    // from 0 to 2 and then to 8, where the loop stops.
    while (at < capacity && buffer[at] != '\0') {
        sFileFilter f;
        f.description.assign(buffer + at, ::strnlen(buffer + at, capacity - at));
        at += f.description.size() + 1;
        // A description with no room left for its pattern is dropped, so the result holds full
        // pairs only.
        if (at >= capacity) break;
        f.pattern.assign(buffer + at, ::strnlen(buffer + at, capacity - at));
        at += f.pattern.size() + 1;
        filters.push_back(std::move(f));
    }
    return filters;
}

// The ".ext" of filter |index| (1-based), lower case; empty when none.
std::string ImdlgFilterExtension(const char* buffer, long index) {
    // The capacity is fixed here, so |buffer| must have kImdlgFilterBytes bytes.
    return CRastrel_InternalRW::FilterExtensionText(index, buffer, kImdlgFilterBytes);
}

// Gives an empty text when there is no file or its folder does not exist; ImdlgFirstFolder skips
// such entries.
std::string ImdlgFolderOfFile(const CFileSp& file) {
    if (file.IsEmpty()) return std::string();
    const std::string folder = rsutil::FolderOf(file.Path());
    return rsutil::IsFolder(folder) ? folder : std::string();
}

// The order of the list is the order of preference; the application folder is the last resort.
std::string ImdlgFirstFolder(std::initializer_list<std::string> folders) {
    for (const std::string& f : folders) {
        if (!f.empty() && rsutil::IsFolder(f)) return f;
    }
    return ApplicationFolder();
}

// The save dialog's additions: the compression list and the check of a
// typed extension against the chosen type.
class CImdlgSaveHook : public MFileDialogHook {
  public:
    // Keeps the pointer and not a copy, so the filter buffer must outlive the hook.
    CImdlgSaveHook(const char* filter, std::uint32_t subType)
        : filter_(filter), subType_(subType) {}

    void Initialised(CFileDialogState& state) override { FillList(state); }
    void FilterChanged(CFileDialogState& state) override {
        FillList(state);
        const std::string ext = ImdlgFilterExtension(filter_, state.FilterIndex());
        // The dialog takes the extension without its dot: ".fak" is passed as "fak".
        if (ext.size() > 1) state.SetDefaultExtension(ext.substr(1));
    }
    // Returning false keeps the dialog open for another try. A name without a dot passes, since
    // WinPutFile adds the extension later. With ".jpg" chosen, "photo.bmp" and "photo.JPG" are
    // refused, and so is "photo.jpeg", because "jpe" differs from "jpg".
    bool Confirm(CFileDialogState& state) override {
        const std::string ext = ImdlgFilterExtension(filter_, state.FilterIndex());
        const std::string name = rsutil::NameOf(state.TypedName());
        const std::size_t dot = name.find_last_of('.');
        if (dot == std::string::npos || ext.size() < 2) return true;
        // The three characters after the dot, compared with case.
        if (name.compare(dot + 1, 3, ext, 1, 3) != 0) {
            state.Notice(rsdialog::ExtensionRefusedText());
            return false;
        }
        return true;
    }
    // Also records the choice when the dialog is cancelled, but WinPutFile reads it only after
    // success. The list counts from 0 and the writer's choices from 1, so selection 2 becomes 3; a
    // disabled list gives 0.
    void Closing(CFileDialogState& state, bool) override {
        const sDialogList& list = state.ExtraList();
        subType_ = list.enabled ? std::uint32_t(list.selection + 1) : 0;
    }
    std::uint32_t SubType() const { return subType_; }

  private:
    // Goes from the filter's extension to a file type, from that to a writer, and then asks the
    // writer for its choices by number.
    void FillList(CFileDialogState& state) {
        sDialogList& list = state.ExtraList();
        // Starting from an empty list removes the items of the type chosen before.
        list = sDialogList();
        const std::string ext = ImdlgFilterExtension(filter_, state.FilterIndex());
        std::uint32_t type = 0;
        // Without a writer the index is -1, the loop below does not run and the list stays
        // disabled.
        const long writer =
            CRastrel_InternalRW::WriterTypeForExtension(ext.c_str(), type) == 0
                ? CRastrel_InternalRW::FindWriterByType(type)
                : -1;
        for (long n = 1; writer >= 0 && n <= kImdlgMaxChoices; ++n) {
            char text[sLibraryTexts::kBytes] = {};
            if (!CRastrel_InternalRW::CheckWriterOptions(writer, n, text)) break;
            list.items.push_back(text);
        }
        list.enabled = !list.items.empty();
        if (list.enabled) {
            // subType_ keeps its starting value until Closing, so each refill tries that choice
            // again. With four items, 3 selects index 2, while 9 or 0 falls back to index 0.
            const bool inList = subType_ >= 1 && subType_ <= list.items.size();
            list.selection = inList ? long(subType_) - 1 : 0;
        }
    }

    const char* filter_;
    std::uint32_t subType_;
};

}  // namespace

// --- CFileDialog -------------------------------------------------------------------

CFileDialog::CFileDialog(void* owner) : owner_(owner) {}

CFileDialog::CFileDialog(const CFileDialog& other) : CBaseObject() {
    CopyFrom(other);
}

CFileDialog& CFileDialog::operator=(const CFileDialog& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CFileDialog::~CFileDialog() = default;

// Both the copy constructor and the assignment rely on this, so a new field must be added here
// too. The owner pointer is shared, not duplicated.
void CFileDialog::CopyFrom(const CFileDialog& other) {
    file_ = other.file_;
    type_ = other.type_;
    subType_ = other.subType_;
    owner_ = other.owner_;
    std::memcpy(extension_, other.extension_, sizeof extension_);
    valid_ = other.valid_;
}

long CFileDialog::GetFile(CFileSp& file, std::uint32_t& fileType,
                          unsigned char& cancelled) {
    cancelled = 0;
    fileType = 0;
    std::vector<char> filter(kImdlgFilterBytes, '\0');
    CRastrel_InternalRW::BuildReaderFilter(filter.data(), filter.size());
    // WinGetFile takes its starting folder from file_, so the caller's file has to be stored
    // first.
    file_ = file;
    long status = WinGetFile(filter.data());
    CRastrel_AppCallbacks::CallIdle();
    // A cancel becomes success with the flag set, unlike in PutFile, so callers must test
    // |cancelled| before using the file.
    if (status == kTalmoDialogCancelled) {
        cancelled = 1;
        return 0;
    }
    if (status != 0) return status;
    // Reached only after a choice; a cancel or an error leaves the caller's file as it was.
    file = file_;
    fileType = CRastrel_InternalRW::TypeCodeForFileSpec(file_);
    return 0;
}

// |filter| is read with a capacity of kImdlgFilterBytes, so a caller's buffer must be that large
// or end with an empty description.
long CFileDialog::WinGetFile(const char* filter) {
    sFileDialogRequest request;
    request.kind = eFileDialogKind::kOpen;
    request.filters = ImdlgFilters(filter, kImdlgFilterBytes);
    request.defaultExtension = "jpg";
    request.folder =
        ImdlgFirstFolder({ImdlgFolderOfFile(file_), ImdlgMemory().lastOpenFolder});
    sFileDialogResult result;
    const long status = RunFileDialog(request, result);
    if (status != 0) return status;
    ImdlgMemory().lastOpenFolder = rsutil::FolderOf(result.path);
    return file_.Set(result.path.c_str());
}

long CFileDialog::PutFile(unsigned char& cancelled, unsigned char& exists) {
    cancelled = 0;
    exists = 0;
    const long status = WinPutFile(exists);
    CRastrel_AppCallbacks::CallIdle();
    // The cancel status is returned as well as flagged.
    if (status == kTalmoDialogCancelled) cancelled = 1;
    return status;
}

long CFileDialog::WinPutFile(unsigned char& exists) {
    exists = 0;
    std::vector<char> filter(kImdlgFilterBytes, '\0');
    CRastrel_InternalRW::BuildWriterFilter(filter.data(), filter.size());
    // With no writable type the call ends as cancelled and shows no dialog. Past this point the
    // code counts on filter 1 existing.
    if (filter[0] == '\0') return kTalmoDialogCancelled;
    sImdlgMemory& memory = ImdlgMemory();

    // The target extension, and the file type it stands for in the list.
    std::string ext = extension_;
    std::string name = file_.IsEmpty() ? std::string() : rsutil::NameOf(file_.Path());
    // The extension set by the caller wins, then the one in the file's name, then that of the last
    // saved type, and finally ".jpg".
    if (ext.empty()) ext = rsutil::ExtensionOf(name);
    if (ext.empty()) ext = ImdlgFilterExtension(filter.data(), memory.lastSaveFilter);
    if (ext.empty()) ext = ".jpg";
    // 0 stands for not found, since filters count from 1. The search ignores case, unlike the
    // hook's check of the typed name.
    long filterIndex = 0;
    for (long i = 1; !ImdlgFilterExtension(filter.data(), i).empty(); ++i) {
        if (rsutil::StrCompareNoCase(ImdlgFilterExtension(filter.data(), i).c_str(),
                                     ext.c_str()) == 0) {
            filterIndex = i;
            break;
        }
    }
    if (filterIndex == 0) {
        // A type the list does not offer: the list's first type instead.
        filterIndex = 1;
        ext = ImdlgFilterExtension(filter.data(), 1);
    }
    // Offers "shot" for "shot.jpg", so that the user can change the type without having to edit
    // the name.
    if (rsutil::HasExtension(name, ext)) name.resize(name.size() - ext.size());

    // The request only points to the hook, which therefore has to live until RunFileDialog
    // returns.
    CImdlgSaveHook hook(filter.data(), subType_);
    sFileDialogRequest request;
    request.kind = eFileDialogKind::kSave;
    request.filters = ImdlgFilters(filter.data(), filter.size());
    request.filterIndex = filterIndex;
    request.name = name.empty() ? ImdlgText(150, 0, "") : name;
    request.folder = ImdlgFirstFolder({ImdlgFolderOfFile(file_), memory.lastSaveFolder});
    request.defaultExtension = ext.size() > 1 ? ext.substr(1) : std::string();
    request.overwritePrompt = true;
    request.extraLabel = "Compression:";
    request.hook = &hook;
    sFileDialogResult result;
    const long status = RunFileDialog(request, result);
    // A cancel or an error leaves before the memory, the type, the extension or the file changes.
    if (status != 0) return status;

    memory.lastSaveFilter = result.filterIndex;
    memory.lastSaveFolder = rsutil::FolderOf(result.path);
    // The user may have switched types, so the extension is taken from the result's filter and not
    // from the starting one.
    const std::string typeExt = ImdlgFilterExtension(filter.data(), result.filterIndex);
    std::string path = result.path;
    // Only the name is searched, so a dot in a folder does not count. "photo" becomes "photo.jpg".
    // The comparison covers the whole ending, so "photo.jpgx", which passes the hook's
    // three-character check, becomes "photo.jpgx.jpg".
    const std::string chosen = rsutil::NameOf(path);
    const std::size_t dot = chosen.find_last_of('.');
    if (!typeExt.empty() && (dot == std::string::npos ||
                             chosen.compare(dot, std::string::npos, typeExt) != 0)) {
        path += typeExt;
    }
    std::uint32_t type = 0;
    if (CRastrel_InternalRW::WriterTypeForExtension(typeExt.c_str(), type) == 0) {
        type_ = type;
    }
    rsutil::StrCopy(extension_, typeExt.c_str(), sizeof extension_);
    subType_ = hook.SubType();
    // Tested on the final path, after any extension has been added.
    exists = rsutil::FileExists(path) ? 1 : 0;
    return file_.Set(path.c_str());
}

// --- the save parameters' dialog -------------------------------------------------------

long CRastrel_SaveImage::SaveImageDialog(sSaveImageParams* params) {
    CImLink::Initialize();
    if (params == nullptr || params->file == nullptr) return 1;
    sImdlgMemory& memory = ImdlgMemory();
    CFileDialog dialog;
    dialog.FileSpec() = rsutil::FileSpFromSpec(*params->file);
    dialog.Set_Target_FileType(params->type);
    // A remembered choice takes precedence over the caller's option.
    std::uint32_t subType =
        memory.lastSubType != 0 ? memory.lastSubType : std::uint32_t(params->option);
    dialog.Set_Target_SubTypeB1(subType);
    rsutil::StrCopy(dialog.Target_Extension(), params->extension,
                    CFileDialog::sizeof_Target_Extension());
    unsigned char cancelled = 0;
    unsigned char exists = 0;
    const long status = dialog.PutFile(cancelled, exists);
    if (cancelled) return kTalmoDialogCancelled;
    if (status != 0) return status;
    FSSpec chosen;
    // Converting into a local first means that a failure returns with the caller's parameters
    // untouched.
    TALMO_RETURN_IF_ERROR(rsutil::SpecFromFileSp(dialog.FileSpec(), chosen));
    *params->file = chosen;
    params->type = dialog.Target_FileType();
    params->option = std::int32_t(dialog.Target_SubTypeB1());
    memory.lastSubType = dialog.Target_SubTypeB1();
    rsutil::StrCopy(params->extension, dialog.Target_Extension(),
                    sizeof params->extension);
    params->fileExists = exists;
    return 0;
}

// --- the other dialogs -----------------------------------------------------------------

namespace rsdialog {

long OpenImageFile(CFileSp& file, std::uint32_t& fileType) {
    CFileDialog dialog;
    // Works on a copy, so a cancel or an error leaves |file| unchanged.
    CFileSp start = file;
    if (start.IsEmpty() && !ImdlgMemory().lastOpenedFile.empty()) {
        start.Set(ImdlgMemory().lastOpenedFile.c_str());
    }
    unsigned char cancelled = 0;
    TALMO_RETURN_IF_ERROR(dialog.GetFile(start, fileType, cancelled));
    // GetFile reports a cancel as success, so it is turned into the cancel status here.
    if (cancelled) return kTalmoDialogCancelled;
    ImdlgMemory().lastOpenedFile = start.Path();
    file = start;
    return 0;
}

// Sets neither filters nor a hook, so the chosen path is stored as it comes, with no extension
// added here, and the dialogs' memory is neither read nor changed.
long ExportModuleSaveFile(CFileSp& file) {
    sFileDialogRequest request;
    request.kind = eFileDialogKind::kSave;
    request.overwritePrompt = true;
    request.name = file.IsEmpty() ? std::string() : rsutil::NameOf(file.Path());
    sFileDialogResult result;
    TALMO_RETURN_IF_ERROR(RunFileDialog(request, result));
    return file.Set(result.path.c_str());
}

long ChooseFolder(CFileSp& file, bool useGiven) {
    sFileDialogRequest request;
    request.kind = eFileDialogKind::kFolder;
    request.title = ImdlgText(150, 2, "Choose a folder");
    std::string given;
    if (useGiven && !file.IsEmpty()) {
        // An existing folder is opened itself; any other path leads to the folder that contains
        // it.
        given = rsutil::IsFolder(file.Path()) ? std::string(file.Path())
                                              : ImdlgFolderOfFile(file);
    }
    request.folder = ImdlgFirstFolder({given});
    sFileDialogResult result;
    TALMO_RETURN_IF_ERROR(RunFileDialog(request, result));
    return file.Set(result.path.c_str());
}

// The text lives in a static buffer that each call fills again, so the pointer stays valid but its
// contents may be rewritten.
const char* ExtensionRefusedText() {
    static char text[256];
    ReadLibraryText(text, 190, 2, sizeof text,
                    "The name's extension does not belong to the chosen file type. "
                    "Choose the type that goes with it, or change the extension.");
    return text;
}

}  // namespace rsdialog
