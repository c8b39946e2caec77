// The program's document.
#include "app/document/modevadoc.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/dialogs/genericdialog.h"
#include "app/document/progressbar.h"
#include "app/document/shellutil.h"
#include "app/document/textureeditsfolder.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "model/exceptions.h"
#include "model/hostservices.h"
#include "model/persistent.h"
#include "model/uistring.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "scene/camera/worldcamera.h"
#include "scene/textureedits.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The "$strings" texts the document shows.
constexpr long kMessageTitleText = 7;
constexpr long kSavePromptText = 23;
constexpr long kUntitledText = 30;
constexpr long kOtherFolderText = 33;
constexpr long kReadOnlyVolumeText = 46;

// The "$engine strings" texts (counted from 1).
constexpr long kNotFoundText = 4;
constexpr long kOpeningText = 5;
constexpr long kLineText = 6;
constexpr long kLoadingPhotosText = 7;
constexpr long kOnePhotoText = 8;
constexpr long kSeveralPhotosText = 9;
constexpr long kOnePhotoMissingText = 10;
constexpr long kSeveralPhotosMissingText = 11;
constexpr long kOpenedText = 12;

// The failure of a write that did not reach its file: the message of code 0.
constexpr int kUnwritten = 0;

// How far the world camera may be from the photograph's (eye distance,
// angle difference) and still be kept when edit mode comes back.
constexpr double kCameraTolerance = 0.01;

constexpr std::size_t kPathBytes = 4096;

// Holds the replaceable read-only check in a function-local static. The reference lets
// SetReadOnlyProbe assign to it and Open call it through the same place.
CModevaDoc::ReadOnlyProbe& Probe() {
    static CModevaDoc::ReadOnlyProbe probe = &CFile::IsOnReadOnlyVolume;
    return probe;
}

// The busy pointer and a pointer heart over a block: the pointer is made
// busy unless it was, and made ready again at the end only then.
class CBusyPointer {
  public:
    CBusyPointer() {
        CAppl* appl = CAppl::appl_;
        // Having no application counts as already busy, so the destructor leaves the null pointer
        // alone. When blocks nest, the inner one finds the pointer busy and leaves making it ready
        // to the outer one.
        wasBusy_ = appl == nullptr || appl->PointerBusy();
        if (!wasBusy_) {
            appl->SetPointerBusy();
        }
        Heart();
    }
    ~CBusyPointer() {
        if (!wasBusy_) {
            CAppl::appl_->SetPointerReady();
        }
        Heart();
    }
    CBusyPointer(const CBusyPointer&) = delete;
    CBusyPointer& operator=(const CBusyPointer&) = delete;

  private:
    static void Heart() {
        if (CAppl::appl_ != nullptr) {
            CAppl::appl_->PointerHeart(0);
        }
    }
    bool wasBusy_ = true;
};

bool EndsWith(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// |end| must be in lower case, since only the letters A to Z of |text| are folded: "House.3DV"
// matches ".3dv", but an end with capitals never matches.
bool EndsWithIgnoringCase(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Counts from the start of the tail: for "a.3DV" (5 characters) and ".3dv" (4), i = 0
        // reads index 1, the dot.
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != end[i]) {
            return false;
        }
    }
    return true;
}

// A name the edits folder holds, not one that reaches out of it.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

// The folder of |file| (with its trailing '/') into |folder|.
long FolderOf(const CFileSp& file, std::string* folder) {
    char buffer[kPathBytes];
    TALMO_RETURN_IF_ERROR(GetFileSpecFolder(file, buffer, sizeof buffer));
    *folder = buffer;
    return 0;
}

long PathOf(const CFileSp& file, std::string* path) {
    char buffer[kPathBytes];
    TALMO_RETURN_IF_ERROR(GetFileSpecPath(file, buffer, sizeof buffer, 0));
    *path = buffer;
    return 0;
}

}  // namespace

MMainView::~MMainView() = default;

// Null brings back the platform's own check. The former probe is returned so that a caller can put
// it back afterwards.
CModevaDoc::ReadOnlyProbe CModevaDoc::SetReadOnlyProbe(ReadOnlyProbe probe) {
    ReadOnlyProbe before = Probe();
    Probe() = probe != nullptr ? probe : &CFile::IsOnReadOnlyVolume;
    return before;
}

CModevaDoc::ReadOnlyProbe CModevaDoc::GetReadOnlyProbe() {
    return Probe();
}

CModevaDoc::CModevaDoc(const char* name) : scene_(std::make_unique<TWorldScene>()) {
    // The copy lasts only until Name() is called on a document without a file, because Name() then
    // clears the cache.
    if (name != nullptr) {
        const std::size_t n = std::strlen(name);
        cachedName_.reset(new char[n + 1]);
        std::memcpy(cachedName_.get(), name, n + 1);
    }
    scene_->SetNotificationHandler(this);
    // The baseline that IsModified compares with the scene's undo stamp.
    savedStamp_ = scene_->GetChangeStamp();
    if (scene_->GetEditLocked() != kEditMode) {
        scene_->SetEditLocked(kEditMode);
        scene_->Notify(TWorldScene::kNotifyGeometryChanged);
    }
}

CModevaDoc::~CModevaDoc() {
    CBusyPointer busy;
    // Only a document without a file of its own loses its texture edit files here; those of a
    // document with a file stay beside it.
    if (documentFile_ == 0) {
        DiscardTextureEdits();
    }
    {
        TDrask3DDrawHandler textures;
        scene_->RegisterTextures(textures);
    }
    // The handler is taken away before the scene is destroyed, so nothing the scene announces on
    // its way out calls back into a document that is being torn down.
    scene_->SetNotificationHandler(nullptr);
    if (MMainView* view = MainView()) {
        view->ResetInteraction();
    }
    // Reset by hand, after the view has ended its interaction, so the scene goes while the busy
    // pointer is still in force; a member's own destruction would come after that.
    scene_.reset();
}

void CModevaDoc::DiscardTextureEdits() {
    // The paths below are relative, so the working folder has to be right first. With neither a
    // file nor a photograph folder this call changes nothing, and the current working folder is
    // used.
    EnterDocumentFolder();
    // The edits folder of a document without a file: its empty name
    // followed by " Edits", in the document's folder.
    const std::string folder = " Edits";
    const TTextureEdits& edits = scene_->GetTextureEdits();
    // A folder that is missing or cannot be searched leaves nothing to remove.
    if (::access(folder.c_str(), X_OK) != 0) {
        return;
    }
    for (std::uint32_t i = 0; i < edits.GetCount(); ++i) {
        const std::string name = edits.GetFileName(i).CharPointer();
        if (IsPlainFileName(name)) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
    // Only an empty folder goes: files the list does not name stay.
    ::rmdir(folder.c_str());
}

// Rebuilds the cached name from the file on each call, so it follows a change of file; without a
// file it clears the cache and answers null. The text belongs to cachedName_ and is valid only
// until the cache is replaced or cleared, so callers must not keep the pointer over another call.
const char* CModevaDoc::Name() const {
    if (documentFile_ == 0) {
        cachedName_.reset();
        return nullptr;
    }
    const std::string name = File().FileName();
    std::unique_ptr<char[]> copy(new (std::nothrow) char[name.size() + 1]);
    if (copy == nullptr) {
        // On lack of memory the former name stays and is returned, which may be null; err_ carries
        // the failure.
        err_ = kTalmoMemory;
        return cachedName_.get();
    }
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    CIntlSupport::ConvertFromSys(copy.get());
    cachedName_ = std::move(copy);
    return cachedName_.get();
}

// Only null has an effect: it drops the cached name. Any other name is ignored, as Name() takes
// the name from the file.
void CModevaDoc::SetName(const char* name) {
    if (name == nullptr) {
        cachedName_.reset();
    }
}

unsigned char CModevaDoc::IsModified() const {
    // Opening and saving set savedStamp_. With a saved stamp of 12, an undo stamp of 12 means
    // unchanged and 13 means changed.
    return savedStamp_ < scene_->GetUndoStamp() ? 1 : 0;
}

long CModevaDoc::Reserved1(std::int32_t value) {
    (void)value;
    return 0;
}

long CModevaDoc::Reserved2(std::int32_t value) {
    (void)value;
    return 0;
}

// Answers the first registered view that also implements MMainView, or null when there is none, so
// callers have to test the result. The search runs on every call and thus follows views that come
// and go.
MMainView* CModevaDoc::MainView() const {
    for (std::size_t i = 0; i < ViewCount(); ++i) {
        if (auto* view = dynamic_cast<MMainView*>(View(i))) {
            return view;
        }
    }
    return nullptr;
}

// ---- open --------------------------------------------------------------------

long CModevaDoc::Open(const CFileSp& given) {
    // The file by its full path: the working folder changes below.
    std::string path;
    TALMO_RETURN_IF_ERROR(PathOf(given, &path));
    CFileSp file;
    TALMO_RETURN_IF_ERROR(file.Set(path.c_str()));
    const std::string fileName = file.FileName();
    std::string folder;
    TALMO_RETURN_IF_ERROR(FolderOf(file, &folder));
    // A folder that cannot be entered holds no file to open either: the
    // test below says so.
    (void)::chdir(folder.c_str());

    if (fileName.find(".3dv") == std::string::npos) {
        return SetErr_(1);
    }
    // CFile::Exists answers like an error code: any value but 0 leads to the not-found message.
    // The placeholder goes in before the message is shown, so the scene already has a current
    // image by then.
    if (CFile::Exists(file) != 0) {
        AddPlaceholderPhotograph();
        ShowMessage(TUIString(fileName.c_str()) + GetEngineString(kNotFoundText));
        return SetErr_(1);
    }
    unsigned char readOnly = 0;
    TALMO_RETURN_IF_ERROR(Probe()(file, readOnly));
    if (readOnly != 0) {
        AddPlaceholderPhotograph();
        ShowShellString(kReadOnlyVolumeText);
        return SetErr_(1);
    }

    // Both the bar and the stream end on every way out of here.
    CProgressBar progress(0, 5);
    documentFile_ = 1;
    SetFile(file);
    progress.SetMessage(GetEngineString(kOpeningText) + " '" + fileName.c_str() +
                        "' ...");
    progress.Step();

    CTalmoFileStreamer stream(path.c_str(), TStdIOStream::kRead, TStdIOStream::kText,
                              CreatorCode(), TypeCode());
    try {
        // A file that is there but does not open, or a folder of that name,
        // would read as an empty document: it is a reading failure.
        struct stat info {};
        if (!stream.IsOpen() || ::stat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            // Caught just below, so this case shares the message and the placeholder of a failed
            // read.
            throw static_cast<MPersistent::EError>(kUnwritten);
        }
        scene_->Read(stream);
    } catch (MPersistent::EError code) {
        AddPlaceholderPhotograph();
        ShowStreamError(code, stream.GetLine());
        return SetErr_(1);
    } catch (const TMemoryException&) {
        AddPlaceholderPhotograph();
        return SetErr_(kTalmoMemory);
    } catch (const std::bad_alloc&) {
        AddPlaceholderPhotograph();
        return SetErr_(kTalmoMemory);
    }

    // With 3 photographs the range is 1 to 5 and the value starts at 2, which leaves room for one
    // step per photograph.
    progress.SetRange(1, static_cast<std::int32_t>(scene_->ImageCount()) + 2);
    progress.SetValue(2);
    progress.SetMessage(GetEngineString(kLoadingPhotosText));
    std::string missingNames;
    std::vector<TWorldImage*> missing;
    std::uint32_t remaining = 0;
    // The answer of HasImages is used as the cursor from which NextImage walks; null ends the
    // walk.
    std::uint32_t cursor = scene_->HasImages();
    while (TWorldImage* image = scene_->NextImage(cursor)) {
        // An image without a name, such as the placeholder, has no photograph to open, so it
        // counts as present and OpenPhoto is not tried on it.
        if (image->GetNameRef().IsEmpty() || image->OpenPhoto() != nullptr) {
            ++remaining;
        } else {
            missingNames += image->GetNameRef().CharPointer();
            missingNames += ' ';
            // Only collected here and removed after the loop, since removing an image now would
            // change the list under the cursor.
            missing.push_back(image);
        }
        progress.Step();
    }
    if (!missing.empty()) {
        const bool one = missing.size() == 1;
        const TUIString message =
            GetEngineString(one ? kOnePhotoText : kSeveralPhotosText) + " " +
            missingNames.c_str() + " " +
            GetEngineString(one ? kOnePhotoMissingText : kSeveralPhotosMissingText);
        for (TWorldImage* image : missing) {
            scene_->RemoveImage(image);
        }
        // Comes after the removals and before the message, so if no photograph is left the
        // placeholder is already in the scene when the message appears.
        MakePlaceholderOnly(remaining);
        ShowMessage(message);
    } else {
        MakePlaceholderOnly(remaining);
    }

    // Taken after the missing images were removed and a placeholder was possibly added, so these
    // changes made by opening do not count as edits to be saved.
    savedStamp_ = TakeChangeStamp();
    if (remaining > 0) {
        placeholderOnly_ = 0;
        // A file may be read without a current image being set; the first one then takes that
        // place. With no image remaining, the placeholder has already been made current.
        if (scene_->GetCurrentImage() == nullptr && scene_->ImageCount() > 0) {
            scene_->SetCurrentImage(scene_->GetImage(0));
        }
    }
    progress.SetMessage(GetEngineString(kOpenedText));
    UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr);
    return SetErr_(kTalmoNoErr);
}

// ---- save --------------------------------------------------------------------

void CModevaDoc::MakePlaceholderOnly(std::uint32_t remaining) {
    // A document left without a photograph still shows one.
    if (remaining == 0) {
        placeholderOnly_ = 1;
        AddPlaceholderPhotograph();
    }
}

long CModevaDoc::Save() {
    if (documentFile_ == 0) {
        return SaveAs(nullptr);
    }
    std::string path;
    TALMO_RETURN_IF_ERROR(PathOf(File(), &path));
    TALMO_RETURN_IF_ERROR(WriteScene(path));
    // Reached only when the write succeeded, so after a failed save the document still counts as
    // changed if it did before.
    savedStamp_ = TakeChangeStamp();
    return UpdateAllViews(kHintDocumentSaved, 0, 0, 0, 0, nullptr);
}

// Asks for a file in every case, as |name| is not used. The document's file is switched for the
// write and put back if the write fails. Answers kTalmoDialogCancelled when the user gives up and
// 1 when another folder was chosen for a document bound to its own.
long CModevaDoc::SaveAs(const char* name) {
    (void)name;
    std::string proposed;
    if (documentFile_ != 0) {
        const char* current = Name();
        proposed = current != nullptr ? current : "";
    } else {
        TALMO_RETURN_IF_ERROR(LoadShellString(kUntitledText, &proposed));
        proposed += ".3dv";
    }
    std::string prompt;
    TALMO_RETURN_IF_ERROR(LoadShellString(kSavePromptText, &prompt));
    // ConvertToSys works in place on a character buffer, so both texts are copied into writable
    // arrays that end with a null.
    std::vector<char> promptText(prompt.begin(), prompt.end());
    promptText.push_back('\0');
    std::vector<char> proposedText(proposed.begin(), proposed.end());
    proposedText.push_back('\0');
    CIntlSupport::ConvertToSys(promptText.data());
    CIntlSupport::ConvertToSys(proposedText.data());

    // The dialog opens in the document's folder.
    CFileSp chosen;
    if (documentFile_ != 0 || photographFolder_ != 0) {
        chosen = File();
    }
    unsigned char ok = 0;
    TALMO_RETURN_IF_ERROR(CPlatform::PutFile(chosen, ok, TypeCode(), promptText.data(),
                                             proposedText.data()));
    // Nothing of the document has been changed up to here, so cancelling needs no undoing.
    if (ok == 0) {
        return SetErr_(kTalmoDialogCancelled);
    }
    std::string path;
    TALMO_RETURN_IF_ERROR(PathOf(chosen, &path));

    if (documentFile_ != 0 || photographFolder_ != 0) {
        std::string chosenFolder;
        std::string documentFolder;
        TALMO_RETURN_IF_ERROR(FolderOf(chosen, &chosenFolder));
        TALMO_RETURN_IF_ERROR(FolderOf(File(), &documentFolder));
        // A document that already has a folder must stay in it. Both strings come from FolderOf
        // and are compared exactly; if they differ, the message names the document's folder and
        // nothing is written.
        if (chosenFolder != documentFolder) {
            ShowMessage(TUIString(LoadShellString(kOtherFolderText).c_str())
                            .Format(TUIString(documentFolder.c_str())));
            return SetErr_(1);
        }
    }

    // The name keeps its case; only its extension becomes exactly ".3dv".
    if (!EndsWith(path, ".3dv")) {
        // "Roof.3DV" loses its last four characters and becomes "Roof.3dv"; "Roof" and "Roof.txt"
        // lose nothing and become "Roof.3dv" and "Roof.txt.3dv".
        if (EndsWithIgnoringCase(path, ".3dv")) {
            path.resize(path.size() - 4);
        }
        path += ".3dv";
    }
    CFileSp target;
    TALMO_RETURN_IF_ERROR(target.Set(path.c_str()));
    // The edits folder as the document's name gives it now: it follows the
    // new name once the document is written under it.
    const std::string oldEdits = TextureEditsPath();
    // File and flag are kept together because both change before the write; restoring only one
    // would leave a document whose flag does not fit its file.
    const CFileSp oldFile = File();
    const unsigned char oldDocumentFile = documentFile_;
    SetFile(target);
    documentFile_ = 1;

    const long written = WriteScene(path);
    if (written != 0) {
        SetFile(oldFile);
        documentFile_ = oldDocumentFile;
        return SetErr_(written);
    }
    savedStamp_ = TakeChangeStamp();
    // Done only after a successful write. The second path already uses the new file, because
    // SetFile was called above, while oldEdits was built before it.
    MoveTextureEditsFolder(oldEdits, TextureEditsPath());
    return UpdateAllViews(kHintDocumentSaved, 0, 0, 0, 0, nullptr);
}

// Writes the whole scene to a temporary file and then renames it over |path|, so a failure at any
// stage leaves the old file as it was. A failure other than lack of memory is shown to the user
// here, so callers only pass the code on.
long CModevaDoc::WriteScene(const std::string& path) {
    // A name of our own beside the target, so that the rename stays on one
    // volume and replaces the old file in one step.
    const std::size_t slash = path.rfind('/');
    // "/a/House.3dv" splits into "/a/" and "House.3dv" and gives the pattern
    // "/a/.House.3dv.XXXXXX". Without a slash the folder is empty and the file lies in the working
    // folder.
    const std::string folder =
        slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + file + ".XXXXXX";
    // mkstemp creates the file and replaces the X's in the string itself, so |temporary| names the
    // real file from here on. The descriptor is closed because the stream opens the file by that
    // name.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        ShowStreamError(kUnwritten, 1);
        return SetErr_(1);
    }
    ::close(fd);

    bool written = false;
    std::uint32_t line = 1;
    int code = kUnwritten;
    {
        // The inner block ends the stream's life before the file is renamed or removed below.
        CTalmoFileStreamer stream(temporary.c_str(), TStdIOStream::kWrite,
                                  TStdIOStream::kText, CreatorCode(), TypeCode());
        try {
            if (stream.IsOpen()) {
                scene_->Write(stream);
                // The text counts as saved only once all of it reached the
                // file.
                written = stream.Close();
            }
        } catch (MPersistent::EError error) {
            // A stream that does not open, or whose Close fails, throws nothing here: |written|
            // stays false and the code stays kUnwritten.
            code = error;
        } catch (const TMemoryException&) {
            ::unlink(temporary.c_str());
            return SetErr_(kTalmoMemory);
        } catch (const std::bad_alloc&) {
            ::unlink(temporary.c_str());
            return SetErr_(kTalmoMemory);
        }
        // Read while the stream still exists, and after a caught error too, so that the message
        // can name the line that was reached.
        line = stream.GetLine();
    }
    if (written) {
        // The new file keeps the old one's permissions.
        struct stat old {};
        // mkstemp makes a file that only its owner may read and write, hence the copy. The mask
        // 07777 keeps the permission bits and drops the file type. On a first save there is no old
        // file, and the temporary file's own mode stays.
        if (::stat(path.c_str(), &old) == 0) {
            ::chmod(temporary.c_str(), old.st_mode & 07777);
        }
        // A failed rename clears |written| and so takes the same way out as a failed write: the
        // temporary file is removed and the message shown.
        written = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        ShowStreamError(code, line);
        return SetErr_(1);
    }
    return SetErr_(kTalmoNoErr);
}

void CModevaDoc::ShowStreamError(int code, std::uint32_t line) {
    char number[32];
    std::snprintf(number, sizeof number, " %u).", static_cast<unsigned>(line));
    ShowMessage(EngineErrorMessage(code) + " (" + GetEngineString(kLineText) + number);
}

void CModevaDoc::ShowShellString(long index) {
    ShowMessage(TUIString(LoadShellString(index).c_str()));
}

// ---- folders and photographs -------------------------------------------------

long CModevaDoc::EnterDocumentFolder() {
    // Without a file or a photograph folder the document has no folder of its own; the working
    // folder stays as it is, and that counts as success.
    if (documentFile_ == 0 && photographFolder_ == 0) {
        return SetErr_(kTalmoNoErr);
    }
    std::string folder;
    TALMO_RETURN_IF_ERROR(FolderOf(File(), &folder));
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    // The shell host is used when there is one, since TextureEditsPath later asks the same host
    // for the working folder; chdir serves only without a host.
    const bool entered = host != nullptr ? host->SetWorkingFolder(folder.c_str())
                                         : ::chdir(folder.c_str()) == 0;
    return SetErr_(entered ? kTalmoNoErr : kTalmoFileNotFound);
}

// Gives a document without a file a folder to work in. File() then holds this folder, and
// photographFolder_ tells it apart from a real document file, so code that uses File() has to look
// at both flags. Once the document has a file the call does nothing.
void CModevaDoc::UsePhotographFolder(const std::string& folder) {
    if (documentFile_ != 0) {
        return;
    }
    CFileSp fileSpec;
    if (fileSpec.Set(folder.c_str()) == 0) {
        SetFile(fileSpec);
        photographFolder_ = 1;
    }
}

TWorldImage* CModevaDoc::AddPlaceholderPhotograph() {
    auto image = std::unique_ptr<TWorldImage>(new (std::nothrow) TWorldImage());
    if (image == nullptr) {
        return nullptr;
    }
    // Taken before the move below, which leaves |image| empty. The scene owns the image
    // afterwards, and the caller only borrows the pointer.
    TWorldImage* placeholder = image.get();
    if (!scene_->AddImage(std::move(image))) {
        return nullptr;
    }
    // Not reached when the scene refuses the image, so the current image then stays what it was.
    scene_->SetCurrentImage(placeholder);
    return placeholder;
}

// ---- undo --------------------------------------------------------------------

long CModevaDoc::Undo() {
    return Step(true);
}

long CModevaDoc::Redo() {
    return Step(false);
}

long CModevaDoc::Step(bool undo) {
    CBusyPointer busy;
    // Having nothing to undo or redo is no error, and the views are not told.
    if (!(undo ? scene_->CanUndo() : scene_->CanRedo())) {
        return SetErr_(kTalmoNoErr);
    }
    // The interaction ends before the scene's state is replaced, while the objects it may refer to
    // still exist.
    if (MMainView* view = MainView()) {
        view->ResetInteraction();
    }
    {
        TDrask3DDrawHandler textures;
        scene_->RegisterTextures(textures);
    }
    if (undo) {
        scene_->Undo();
    } else {
        scene_->Redo();
    }
    // A step can lead back to a scene that holds only the placeholder, recognized as the sole
    // image and by its empty name.
    if (scene_->ImageCount() == 1 && scene_->GetImage(0)->GetNameRef().IsEmpty()) {
        placeholderOnly_ = 1;
    }
    return UpdateAllViews(undo ? kHintUndone : kHintRedone, 0, 0, 0, 0, nullptr);
}

// ---- modes -------------------------------------------------------------------

bool CModevaDoc::InNavigationMode() const {
    return scene_->GetEditLocked() != kEditMode;
}

// Edit mode is open at any time; the other mode needs at least one primitive and at least one
// image pin.
bool CModevaDoc::CanSetSceneMode(std::uint32_t mode) const {
    if (mode == kEditMode) {
        return true;
    }
    return scene_->PrimitiveCount() > 0 && scene_->CountImagePins(nullptr) > 0;
}

// Changes the scene's lock, then gives up a tool that does not fit the new mode. A mode that
// CanSetSceneMode refuses is left alone without an error unless |force| is set. This method and
// SetInteractionMode call each other; the chain ends because the select tool asks for no mode.
long CModevaDoc::SetSceneMode(std::uint32_t mode, bool notify, bool force) {
    if (!force && !CanSetSceneMode(mode)) {
        return SetErr_(kTalmoNoErr);
    }
    // With |notify| the views are told even when the mode was already the one asked for.
    bool changed = notify;
    if (mode == kNavigationMode && scene_->GetEditLocked() == kEditMode) {
        CBusyPointer busy;
        scene_->SetEditLocked(kNavigationMode);
        scene_->Notify(TWorldScene::kNotifyGeometryChanged);
        changed = true;
    } else if (mode == kEditMode && scene_->GetEditLocked() != kEditMode) {
        if (TWorldImage* current = scene_->GetCurrentImage()) {
            TWorldCamera& world = scene_->GetWorldCamera();
            TWorldCamera& photo = current->GetCamera();
            // Eyes 0.005 apart with equal angles leave the world camera alone; eyes 0.02 apart
            // make it match the photograph's. This comes before the notification below, so the
            // views find the camera already matched.
            if ((world.GetEye() - photo.GetEye()).Length() > kCameraTolerance ||
                (world.GetAngles() - photo.GetAngles()).Length() > kCameraTolerance) {
                world.MatchCamera(photo, false);
            }
        }
        CBusyPointer busy;
        scene_->SetEditLocked(kEditMode);
        scene_->Notify(TWorldScene::kNotifyGeometryChanged);
        changed = true;
    }
    // The tools that need the other mode give way to the select tool.
    if (InNavigationMode()) {
        if (interactionMode_ == kToolGlue || interactionMode_ == kToolAddPoint) {
            SetInteractionMode(kToolSelect, true, 0);
        }
    } else if (interactionMode_ == kToolEditTexture) {
        SetInteractionMode(kToolSelect, true, 0);
    }
    if (changed) {
        return UpdateAllViews(kHintSceneMode, force ? 1 : 0, 0, 0, 0, nullptr);
    }
    return SetErr_(kTalmoNoErr);
}

void CModevaDoc::SetInteractionMode(std::int32_t mode, bool switchMode,
                                    std::int32_t value) {
    if (mode == interactionMode_) {
        return;
    }
    // Stored before the views are told and before SetSceneMode, which reads it: were the glue tool
    // still recorded while switching to kToolEditTexture, SetSceneMode would choose the select
    // tool instead.
    interactionMode_ = mode;
    // Only the low byte of |value| goes out: 258 arrives as 2 and -1 as 255.
    UpdateAllViews(kHintInteractionMode, value & 0xFF, 0, 0, 0, nullptr);
    // kToolAddPoint asks for edit mode only with |switchMode|, while kToolEditTexture asks for
    // navigation mode regardless of it.
    if (switchMode && mode == kToolAddPoint) {
        SetSceneMode(kEditMode, false, false);
    } else if (mode == kToolEditTexture) {
        SetSceneMode(kNavigationMode, false, false);
    }
}

// ---- the modeling core's handler ----------------------------------------------

void CModevaDoc::Notify(int code) {
    switch (code) {
        case TWorldScene::kNotifyUndoSnapshot:
        case TWorldScene::kNotifyUndoRestored:
            // Undo snapshots and restores go to the application alone, not to the document's
            // views. The cast gives null when there is no application or it is not a view.
            if (auto* application = dynamic_cast<CTalmoView*>(CAppl::appl_)) {
                application->Update(kHintRefresh, 0, 0, 0, 0);
            }
            return;
        case TWorldScene::kNotifyTexturePassStarts:
            if (MMainView* view = MainView()) {
                // A direct call to the main view, not a hint, so the other views do not hear of
                // the texture pass.
                view->ReleaseRendering();
            }
            return;
        case TWorldScene::kNotifyGeometryChanged:
            UpdateAllViews(kHintGeometryChanged, 0, 0, 0, 0, nullptr);
            return;
        case TWorldScene::kNotifyPlacingPrimitive:
            UpdateAllViews(kHintPlacingPrimitive, 0, 0, 0, 0, nullptr);
            return;
        case TWorldScene::kNotifyTexturesChanged:
            UpdateAllViews(kHintTexturesChanged, 0, 0, 0, 0, nullptr);
            return;
        default:
            // A code without a case of its own still reaches the views, as a plain refresh.
            UpdateAllViews(kHintRefresh, 0, 0, 0, 0, nullptr);
            return;
    }
}

void CModevaDoc::ShowMessage(const TUIString& message) {
    if (message.GetText() == nullptr) {
        return;
    }
    const std::size_t n = std::strlen(message.GetText());
    // The copy includes the final null, and it is needed because ConvertToSys changes its buffer
    // in place.
    std::vector<char> text(message.GetText(), message.GetText() + n + 1);
    CIntlSupport::ConvertToSys(text.data());
    CGenericDialog* dialog = CGenericDialog::Instance();
    if (dialog == nullptr) {
        // Without the dialog file the platform reports it.
        CPlatform::NotifyError(text.data());
        return;
    }
    dialog->SetTitle(LoadShellString(kMessageTitleText).c_str());
    SetTextFitted(dialog->Message(), text.data());
    // Only button 0 is switched on, and the answer of Run is ignored, since the message leaves the
    // user nothing to choose.
    dialog->SetButton(0, true, kDialogNo);
    dialog->SetButton(1, false, dialog->ButtonCode(1));
    dialog->SetButton(2, false, dialog->ButtonCode(2));
    dialog->SetButtonLabels(dialog->Label(0), 0);
    dialog->Run(0);
}

std::string CModevaDoc::TextureEditsPath() {
    std::string folder;
    if (documentFile_ != 0 || photographFolder_ != 0) {
        if (FolderOf(File(), &folder) != 0) {
            // A folder that cannot be determined leaves the path relative to the working folder.
            folder.clear();
        }
    } else if (MShellHost* host = MShellHost::Of(CAppl::appl_)) {
        // A document without a folder keeps its edits in the working folder.
        folder = host->WorkingFolder();
    }
    // The name of the file the document has now.
    Name();
    // DocumentName reads only the cache that Name() has just rebuilt from File(), so the path fits
    // the file the document has at this moment, as SaveAs needs before and after its SetFile.
    return folder + TextureEditsFolderName(DocumentName().CharPointer());
}

// Answers from the cache alone, so Name() has to be called first when the file may have changed.
// An empty cache gives an empty string.
TRefString CModevaDoc::DocumentName() {
    if (cachedName_ == nullptr) {
        return TRefString();
    }
    std::string name = cachedName_.get();
    // "House.3dv" becomes "House". A name that is nothing but ".3dv" has exactly 4 characters and
    // is kept whole, so the result is not empty.
    if (name.size() > 4 && EndsWith(name, ".3dv")) {
        name.resize(name.size() - 4);
    }
    return TRefString(name.c_str());
}

// Unlike TextureEditsPath, this looks only at documentFile_: a document with just a photograph
// folder answers an empty string, as does a file whose folder cannot be determined.
TRefString CModevaDoc::DocumentFolder() {
    std::string folder;
    if (documentFile_ == 0 || FolderOf(File(), &folder) != 0) {
        return TRefString();
    }
    return TRefString(folder.c_str());
}
