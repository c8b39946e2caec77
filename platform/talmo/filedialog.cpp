// The dialog model, the driver slot, the pattern match and the scripted driver.
#include "platform/talmo/filedialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/talmo/appl.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filedialogview.h"
#include "platform/talmo/modality.h"
#include "platform/talmo/platform.h"

namespace {

// The driver is borrowed, not owned: whoever installs one must keep it alive until another takes
// its place. Null is a normal state, in which RunFileDialog falls back to the program's window or
// cancels.
MFileDialogDriver* gFileDialogDriver = nullptr;

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path or a failed
// stat gives false.
bool FdlgIsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FdlgIsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FdlgIsExecutable(const std::string& path) {
    return FdlgIsFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string FdlgLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// '*' matches any run, '?' one character; no case.
bool FdlgGlob(const char* p, const char* s) {
    while (*p != '\0') {
        if (*p == '*') {
            while (*p == '*') ++p;
            // A star at the end takes whatever is left, even nothing, so the rest of the name need
            // not be walked.
            if (*p == '\0') return true;
            // Tries the rest of the pattern at each remaining position: for "*.jpg" against
            // "a.b.jpg" the try at ".b.jpg" fails and the one at ".jpg" succeeds. The empty tail
            // needs no try, since the pattern's next character is not a star and must consume
            // something.
            for (; *s != '\0'; ++s) {
                if (FdlgGlob(p, s)) return true;
            }
            return false;
        }
        if (*s == '\0') return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s))) {
            return false;
        }
        ++p;
        ++s;
    }
    return *s == '\0';
}

std::string FdlgNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute name replaces the folder, and an empty name stands for the folder itself. PressOk
// relies on the latter to choose the folder shown when nothing is typed.
std::string FdlgJoin(const std::string& folder, const std::string& name) {
    if (name.empty()) return folder;
    if (name[0] == '/') return name;
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Works on the text alone, so the path need not exist and links are not resolved: "/a/b/.."
// becomes "/a/" and then "/a". The size test keeps the root "/" from being cut to nothing. If no
// absolute path can be formed, the input comes back unchanged.
std::string FdlgNormal(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    std::string text = p.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string FdlgCurrentFolder() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string("/") : p.string();
}

}  // namespace

bool FileDialogPatternMatches(const std::string& pattern, const std::string& path) {
    const std::string name = FdlgNameOf(path);
    std::size_t start = 0;
    // With "*.jpg; *.jpeg" (13 characters) the first piece ends at 5 and the next starts at 6;
    // that one ends at 13, and start becomes 14, which stops the loop. Empty pieces, as from a
    // trailing ';', are skipped.
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        std::string one = pattern.substr(start, end - start);
        // Strips leading spaces only; a piece made entirely of spaces is erased, because npos as
        // the count removes everything.
        one.erase(0, one.find_first_not_of(' '));
        if (!one.empty()) {
            // "*.*" needs its own case because the glob would demand a dot and so miss a name like
            // "Makefile".
            if (one == "*" || one == "*.*") return true;
            // This test needs the full path, since it asks the file system and not the name. A
            // file that fails it is not tried against the glob, so a non-executable "a.exe" does
            // not match this piece.
            if (FdlgLower(one) == "*.exe") {
                if (FdlgIsExecutable(path)) return true;
            } else if (FdlgGlob(one.c_str(), name.c_str())) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

MFileDialogHook::~MFileDialogHook() = default;
void MFileDialogHook::Initialised(CFileDialogState&) {}
void MFileDialogHook::FilterChanged(CFileDialogState&) {}
bool MFileDialogHook::Confirm(CFileDialogState&) {
    return true;
}
void MFileDialogHook::Closing(CFileDialogState&, bool) {}

MFileDialogDriver::~MFileDialogDriver() = default;

CFileDialogState::CFileDialogState(const sFileDialogRequest& request)
    : request_(request),
      name_(request.name),
      defaultExtension_(request.defaultExtension) {
    // An unusable starting folder is replaced by the current one, so the other methods can join
    // names onto an absolute, normalised folder_.
    folder_ =
        FdlgIsFolder(request.folder) ? FdlgNormal(request.folder) : FdlgCurrentFolder();
    const long count = static_cast<long>(request.filters.size());
    // With three filters an index of 5 becomes 1; without filters the index is 0, for which
    // FilterPattern answers an empty pattern and Listing then shows every file that is not hidden.
    filterIndex_ = (request.filterIndex >= 1 && request.filterIndex <= count)
                       ? request.filterIndex
                       : (count > 0 ? 1 : 0);
}

std::string CFileDialogState::FilterPattern() const {
    if (filterIndex_ < 1 || filterIndex_ > static_cast<long>(request_.filters.size())) {
        return std::string();
    }
    return request_.filters[std::size_t(filterIndex_ - 1)].pattern;
}

std::vector<std::string> CFileDialogState::Listing() const {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::error_code ec;
    const std::string pattern = FilterPattern();
    // The error_code forms keep an unreadable folder from throwing: the loop ends and the entries
    // gathered so far, perhaps none, are returned.
    for (auto it = std::filesystem::directory_iterator(folder_, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        const std::string full = it->path().string();
        if (FdlgIsFolder(full)) {
            folders.push_back(name + "/");
        } else if (request_.kind != eFileDialogKind::kFolder &&
                   (pattern.empty() || FileDialogPatternMatches(pattern, full))) {
            files.push_back(name);
        }
    }
    // The order is by byte value, so "Zoo/" comes before "apple/".
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

bool CFileDialogState::ChangeFolder(const std::string& path) {
    const std::string target = FdlgJoin(folder_, path);
    if (!FdlgIsFolder(target)) return false;
    folder_ = FdlgNormal(target);
    return true;
}

bool CFileDialogState::ChooseFilter(long index) {
    if (index < 1 || index > static_cast<long>(request_.filters.size())) return false;
    // Choosing the current type again succeeds without telling the hook. On a real change the
    // index is stored first, so FilterChanged already sees the new pattern.
    if (index != filterIndex_) {
        filterIndex_ = index;
        if (request_.hook != nullptr) request_.hook->FilterChanged(*this);
    }
    return true;
}

bool CFileDialogState::SelectExtra(long index) {
    if (!extra_.enabled || index < 0 || index >= static_cast<long>(extra_.items.size())) {
        return false;
    }
    extra_.selection = index;
    return true;
}

// Checks run in order: folder, hook, existence, then the overwrite question. The path is joined
// before Confirm is called, so a name the hook types there does not alter this choice, while a
// default extension it sets does count, being read afterwards. Confirm may be called several times
// for one dialog, because a later check can still keep it open; Closing marks the actual end.
bool CFileDialogState::PressOk() {
    // A second press after the end repeats the earlier outcome without calling the hook again.
    if (finished_) return accepted_;
    if (request_.kind == eFileDialogKind::kFolder) {
        const std::string target = FdlgJoin(folder_, name_);
        if (!FdlgIsFolder(target)) {
            Notice(name_ + ": no such folder.");
            return false;
        }
        if (request_.hook != nullptr && !request_.hook->Confirm(*this)) return false;
        Finish(true, FdlgNormal(target));
        return true;
    }
    if (name_.empty()) return false;
    const std::string typed = FdlgJoin(folder_, name_);
    if (FdlgIsFolder(typed)) {
        // A folder typed as the name is opened, as a double click would.
        ChangeFolder(typed);
        name_.clear();
        return false;
    }
    if (request_.hook != nullptr && !request_.hook->Confirm(*this)) return false;
    std::string path = typed;
    const std::string name = FdlgNameOf(path);
    // Any dot in the last component counts as an extension, so "v1.2" gets none appended.
    const bool hasExtension = name.find('.') != std::string::npos;
    if (request_.kind == eFileDialogKind::kOpen) {
        // The name as typed wins if it exists. Otherwise, with the default extension "jpg",
        // "photo" becomes "photo.jpg" if that file is there. The extension is held without its
        // dot, which is added here.
        if (!FdlgIsFile(path) && !hasExtension && !defaultExtension_.empty() &&
            FdlgIsFile(path + "." + defaultExtension_)) {
            path += "." + defaultExtension_;
        }
        if (!FdlgIsFile(path)) {
            Notice(name_ + ": file not found. Check the file name and try again.");
            return false;
        }
        Finish(true, path);
        return true;
    }
    if (!hasExtension && !defaultExtension_.empty()) {
        path += "." + defaultExtension_;
    }
    // The parent is found by text because the file may not exist yet: "/tmp/new.txt/.." normalises
    // to "/tmp", whereas asking the file system about the raw path would fail.
    if (!FdlgIsFolder(FdlgNormal(path + "/.."))) {
        Notice(name_ + ": the folder does not exist.");
        return false;
    }
    // Asked after the extension is added, so the question concerns the file that would really be
    // replaced. A refusal leaves the dialog open without a notice.
    if (request_.overwritePrompt && FdlgIsFile(path)) {
        const std::string question =
            FdlgNameOf(path) + " already exists. Do you want to replace it?";
        const bool yes = answerer_ == nullptr || answerer_(answererData_, question);
        if (!yes) return false;
    }
    Finish(true, path);
    return true;
}

void CFileDialogState::PressCancel() {
    if (!finished_) Finish(false, std::string());
}

// The hook is called before the outcome is stored: inside Closing, Finished is still false and
// ChosenPath is empty, so the hook must go by its accepted argument. It must not press Cancel
// there, as that would enter Finish again.
void CFileDialogState::Finish(bool accepted, const std::string& path) {
    if (request_.hook != nullptr) request_.hook->Closing(*this, accepted);
    finished_ = true;
    accepted_ = accepted;
    chosen_ = path;
}

MFileDialogDriver* SetFileDialogDriver(MFileDialogDriver* driver) {
    MFileDialogDriver* before = gFileDialogDriver;
    gFileDialogDriver = driver;
    return before;
}

MFileDialogDriver* FileDialogDriver() {
    return gFileDialogDriver;
}

// An installed driver settles the matter before the application is looked at, so scripted dialogs
// work with no CAppl at all.
bool FileDialogsCanAsk() {
    if (gFileDialogDriver != nullptr) return true;
    CAppl* appl = CAppl::appl_;
    return appl != nullptr && appl->Canvas() != nullptr &&
           dynamic_cast<CScriptedBackEnd*>(appl->Loop()->BackEnd()) == nullptr;
}

// The result is cleared first, so a cancelled dialog leaves an empty path and index 0. Initialised
// runs once the state has settled its folder and filter but before anyone works it, which lets the
// hook fill the extra list in time.
long RunFileDialog(const sFileDialogRequest& request, sFileDialogResult& result) {
    result = sFileDialogResult();
    CModality modal(1, 1, 1, 1);
    CFileDialogState state(request);
    if (request.hook != nullptr) request.hook->Initialised(state);
    if (gFileDialogDriver != nullptr) {
        gFileDialogDriver->Run(state);
    } else if (FileDialogsCanAsk()) {
        // A person at the program's window answers.
        CWindowFileDialogs window(CAppl::appl_);
        window.Run(state);
    }
    // Covers both a driver that returned early and the case where nobody could answer; going
    // through PressCancel ensures that the hook still gets its Closing call.
    if (!state.Finished()) state.PressCancel();
    if (!state.Accepted()) return kTalmoDialogCancelled;
    result.path = state.ChosenPath();
    result.filterIndex = state.FilterIndex();
    return 0;
}

// --- the scripted driver -------------------------------------------------------------

CScriptedFileDialogs::CScriptedFileDialogs() {
    before_ = SetFileDialogDriver(this);
}

CScriptedFileDialogs::~CScriptedFileDialogs() {
    // Restores the earlier driver only while this one is still installed, so a driver set later is
    // not displaced. Nested scripts should be destroyed in reverse order of creation.
    if (FileDialogDriver() == this) SetFileDialogDriver(before_);
}

void CScriptedFileDialogs::ExpectChoice(const std::string& name) {
    sStep type;
    type.kind = sStep::kName;
    type.text = name;
    // A default sStep is kOk, so the second element is the press of OK.
    Expect({type, sStep{}});
}

void CScriptedFileDialogs::ExpectCancel() {
    sStep cancel;
    cancel.kind = sStep::kCancel;
    Expect({cancel});
}

// Called from within PressOk while Run is playing a step. An answer step is used only if it comes
// directly after the OK that raised the question; otherwise the reply is yes and the steps stay
// untouched.
bool CScriptedFileDialogs::Answer(void* data, const std::string& question) {
    auto* self = static_cast<CScriptedFileDialogs*>(data);
    self->shown_.back().questions.push_back(question);
    if (!self->current_.empty() && self->current_.front().kind == sStep::kAnswer) {
        const bool yes = self->current_.front().number != 0;
        self->current_.pop_front();
        return yes;
    }
    return true;
}

void CScriptedFileDialogs::Run(CFileDialogState& state) {
    sShown shown;
    shown.request = state.Request();
    // The record outlives the dialog and may outlive the hook, so the pointer is dropped from the
    // copy.
    shown.request.hook = nullptr;
    shown.startFolder = state.Folder();
    shown.startName = state.TypedName();
    shown.startFilter = state.FilterIndex();
    shown.startDefaultExtension = state.DefaultExtension();
    shown.startExtra = state.ExtraList();
    shown_.push_back(shown);
    // Steps left over from a dialog that closed early must not leak into this one.
    current_.clear();
    if (!pending_.empty()) {
        current_.assign(pending_.front().begin(), pending_.front().end());
        pending_.pop_front();
    }
    state.SetAnswerer(&CScriptedFileDialogs::Answer, this);
    while (!state.Finished() && !current_.empty()) {
        const sStep step = current_.front();
        // The step is removed before it is played, so that Answer finds the following step at the
        // front. For name, OK, answer 0 on an existing file, OK raises the question, Answer takes
        // the 0, the dialog stays open, and the script then runs out and cancels.
        current_.pop_front();
        switch (step.kind) {
            case sStep::kFolder:
                // Results of the steps are ignored: a folder or filter that is refused leaves the
                // state as it was and the script goes on.
                state.ChangeFolder(step.text);
                break;
            case sStep::kName:
                state.TypeName(step.text);
                break;
            case sStep::kFilter:
                state.ChooseFilter(step.number);
                break;
            case sStep::kExtra:
                state.SelectExtra(step.number);
                break;
            case sStep::kOk:
                state.PressOk();
                break;
            case sStep::kCancel:
            case sStep::kAnswer:  // an answer no question asked for ends it
                state.PressCancel();
                break;
        }
    }
    if (!state.Finished()) state.PressCancel();
    state.SetAnswerer(nullptr, nullptr);
    // The stored record is completed, not the local copy, because Answer has been adding questions
    // to the stored one.
    sShown& last = shown_.back();
    last.endExtra = state.ExtraList();
    last.endFilter = state.FilterIndex();
    last.notices = state.Notices();
    last.accepted = state.Accepted();
    last.chosen = state.ChosenPath();
}

// --- the framework's own dialogs -----------------------------------------------------

namespace {

// Shared by GetFile and PutFile. It is empty until a first choice is made, and an empty folder
// makes the dialog open in the current one.
std::string gFdlgLastFolder;

std::string FdlgText(const char* text) {
    return text != nullptr ? text : "";
}

// The filter list of a framework dialog: the given patterns, then all files.
sFileDialogRequest FdlgFrameworkRequest(eFileDialogKind kind, const CFileSp& file,
                                        const char* filter, const char* prompt) {
    sFileDialogRequest request;
    request.kind = kind;
    request.title = FdlgText(prompt);
    const std::string pattern = FdlgText(filter);
    if (!pattern.empty() && pattern != "*" && pattern != "*.*") {
        request.filters.push_back({pattern, pattern});
    }
    request.filters.push_back({"All files", "*"});
    // Only a single plain pattern yields an extension: "*.txt" gives "txt", while "*.jpg;*.jpeg"
    // gives none because of the ';'.
    if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 &&
        pattern.find_first_of(";*?", 2) == std::string::npos) {
        request.defaultExtension = pattern.substr(2);
    }
    if (!file.IsEmpty() && FdlgIsFolder(file.DirectoryName())) {
        request.folder = file.DirectoryName();
    } else {
        request.folder = gFdlgLastFolder;
    }
    return request;
}

// The slash is kept, so a file directly under the root remembers "/" and not an empty string.
void FdlgRemember(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) gFdlgLastFolder = path.substr(0, slash + 1);
}

}  // namespace

long CPlatform::GetFile(CFileSp& file, const char* filter, const char* prompt,
                        const char* defaultFilter) {
    sFileDialogRequest request =
        FdlgFrameworkRequest(eFileDialogKind::kOpen, file, filter, prompt);
    const std::string first = FdlgText(defaultFilter);
    // Patterns are compared exactly, and the position is turned into a 1-based index: for "*.txt"
    // plus all files, a default of "*" selects 2. Without a match the first filter stays selected.
    for (std::size_t i = 0; i < request.filters.size(); ++i) {
        if (!first.empty() && request.filters[i].pattern == first) {
            request.filterIndex = static_cast<long>(i) + 1;
        }
    }
    sFileDialogResult result;
    const long status = RunFileDialog(request, result);
    // On cancel both the caller's file and the remembered folder stay as they were.
    if (status != 0) return status;
    FdlgRemember(result.path);
    return file.Set(result.path.c_str());
}

// The ok flag is cleared up front and raised only when the chosen path has been stored in the
// file, so it stays 0 on a cancel and on a failed Set alike.
long CPlatform::PutFile(CFileSp& file, unsigned char& ok, const char* filter,
                        const char* prompt, const char* defaultName) {
    ok = 0;
    sFileDialogRequest request =
        FdlgFrameworkRequest(eFileDialogKind::kSave, file, filter, prompt);
    request.name = FdlgText(defaultName);
    request.overwritePrompt = true;
    sFileDialogResult result;
    const long status = RunFileDialog(request, result);
    if (status != 0) return status;
    FdlgRemember(result.path);
    const long set = file.Set(result.path.c_str());
    if (set == 0) ok = 1;
    return set;
}
