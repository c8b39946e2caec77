// Shell utilities.
#include "app/document/shellutil.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/dialogs/processlist.h"
#include "app/document/talmodocument.h"
#include "model/trace.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/talmoerror.h"

// Connects the program to the system around it: it loads texts and resource files, opens file
// streams, builds full paths and starts other programs. Opening a file with the desktop and
// launching the image editor both make the path absolute and then go through SpawnDetached, whose
// errno-style answer each turns into its own result. The image editor depends on hooks kept in one
// shared place, so SetImageEditorHooks has to run before an editor can be found. Texts, cursors
// and the busy pointer come from the current application object, and the code here copes with
// there being none. Functions that fill a caller's buffer share one copy step that either writes
// the whole result or nothing.
extern char** environ;

namespace {

constexpr long kNullArgument = 1;

// Copies |text| into |buffer| whole, or answers 13 and leaves it alone.
long CopyWhole(const std::string& text, char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        return SetErr_(kNullArgument);
    }
    // The size of |text| leaves out its terminator, so an equal buffer size is refused too:
    // "/a/b.txt" has 8 characters and needs 9 bytes.
    if (text.size() >= size) {
        return SetErr_(kTalmoBadParameter);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return SetErr_(kTalmoNoErr);
}

// The full path of |fileSp|: a relative path taken from the current folder.
std::string FullPath(const CFileSp& fileSp) {
    const std::string path = fileSp.Path();
    // An empty path stays empty; it does not turn into the current folder.
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        return path;
    }
    return std::string(folder) + "/" + path;
}

// Runs |proc| under the busy pointer (unless the pointer is busy already).
template <typename Proc>
void UnderBusyPointer(Proc&& proc) {
    CAppl* appl = CAppl::appl_;
    // No application counts as busy, which keeps the calls below off a null pointer. When the
    // pointer is busy already, an outer operation owns that state, so it is not set to ready here.
    const bool wasBusy = appl == nullptr || appl->PointerBusy();
    if (!wasBusy) {
        appl->SetPointerBusy();
    }
    if (appl != nullptr) {
        appl->PointerHeart(0);
    }
    proc();
    if (!wasBusy) {
        appl->SetPointerReady();
    }
    if (appl != nullptr) {
        appl->PointerHeart(0);
    }
}

// The hooks are created on first use, so they can be set or asked for at any time, even while
// other static objects are being built. They start as empty functions.
sImageEditorHooks& EditorHooks() {
    static sImageEditorHooks hooks;
    return hooks;
}

// The result a failed start reports, as the texts are numbered: 0 out of
// memory, 2 program missing, 3 a folder of its path missing, 11 not a
// program, 31 access refused, -1 anything else.
int EditorStartResult(int error) {
    switch (error) {
        case ENOMEM:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case ENOEXEC:
            return 11;
        case EACCES:
            return 31;
        default:
            return -1;
    }
}

}  // namespace

// The text passes through a fixed buffer and is assigned whatever the status, so the former
// contents of |text| are replaced on failure too.
long LoadShellString(long index, std::string* text) {
    char buffer[kShellStringBytes];
    const long status =
        LoadIndexedString(CAppl::appl_ != nullptr ? CAppl::appl_->ResourceEnv() : nullptr,
                          "$strings", index, buffer, sizeof buffer);
    *text = buffer;
    return status;
}

std::string LoadShellString(long index) {
    std::string text;
    LoadShellString(index, &text);
    return text;
}

// The cast is checked at run time: a current document of another class gives null, just as no
// document does.
CTalmoDocument* ApplicationDocument() {
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    return host != nullptr ? dynamic_cast<CTalmoDocument*>(host->CurrentDocument())
                           : nullptr;
}

// |file_| is assigned only at the very end, so each early return leaves the stream without a file
// opened here.
CTalmoFileStreamer::CTalmoFileStreamer(const char* path, int access, int binary,
                                       const char* creator, const char* type)
    : TStdIOStream(path, access, binary, false) {
    (void)creator;
    (void)type;
    CFileSp fileSp;
    if (path == nullptr || fileSp.Set(path) != 0) {
        return;
    }
    // Stays null for an access or a text/binary choice outside the known ones. The check below
    // then returns before an existing file is touched.
    const char* mode = nullptr;
    if (binary == kText) {
        mode = access == kRead                           ? "r"
               : (access == kWrite || access == kAppend) ? "a"
                                                         : nullptr;
    } else if (binary == kBinary) {
        mode = access == kRead                           ? "rb"
               : (access == kWrite || access == kAppend) ? "ab"
                                                         : nullptr;
    }
    if (mode == nullptr) {
        return;
    }
    // Write access shares the append mode, which would keep old contents, so the existing file has
    // to go before fopen. Append access skips this block and keeps what is there.
    if (access == kWrite) {
        // The file starts anew; appending then writes it from the start.
        if (CFile::Exists(fileSp) == 0) {
            CFile::Delete(fileSp);
        }
        CFile file;
        if (file.Create(fileSp, true) != 0) {
            return;
        }
        // Closed before fopen so that the stream below is the one handle left on the new file.
        file.Close();
    }
    file_ = std::fopen(fileSp.Path(), mode);
}

CTalmoFileStreamer::~CTalmoFileStreamer() = default;

CResourceEnv* LoadElementResourceFile(const char* folder, const char* fileName) {
    if (folder == nullptr || fileName == nullptr) {
        return nullptr;
    }
    const std::string path = std::string(folder) + "|" + fileName;
    CFileSp fileSp;
    if (fileSp.Set(path.c_str()) != 0) {
        return nullptr;
    }
    auto* env = new CResourceEnv(fileSp);
    // An environment that did not load is deleted here, so the caller gets either a valid one to
    // own or null.
    if (env != nullptr && !env->IsValid()) {
        delete env;
        env = nullptr;
    }
    return env;
}

long GetFileSpecPath(const CFileSp& fileSp, char* buffer, std::size_t size,
                     unsigned char bar) {
    std::string path = FullPath(fileSp);
    // One byte replaces one byte, so the path needs the same buffer size with or without bars.
    if (bar != 0) {
        for (char& c : path) {
            if (c == '/') {
                c = '|';
            }
        }
    }
    return CopyWhole(path, buffer, size);
}

long GetFileSpecFolder(const CFileSp& fileSp, char* buffer, std::size_t size) {
    const std::string path = FullPath(fileSp);
    // The + 1 keeps the slash: in "/photos/house.3dv" the last one is at 7, so 8 characters are
    // copied. With no slash, npos + 1 wraps to 0 and the folder is empty.
    return CopyWhole(path.substr(0, path.rfind('/') + 1), buffer, size);
}

long LowerCaseAscii(char* text) {
    if (text == nullptr) {
        return SetErr_(kNullArgument);
    }
    for (; *text != '\0'; ++text) {
        // The range test ignores the locale, and the bytes of UTF-8 letters outside ASCII fall
        // outside it, so they pass unchanged.
        if (*text >= 'A' && *text <= 'Z') {
            *text = static_cast<char>(*text - 'A' + 'a');
        }
    }
    return SetErr_(kTalmoNoErr);
}

int SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return EINVAL;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // These pointers borrow the strings of |argv|, which outlive the call. The spawn functions
        // take non-const pointers but do not change the texts.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // A bare name such as "xdg-open" is looked up along PATH; a name with a slash is used as a
    // path directly.
    const bool search = argv[0].find('/') == std::string::npos;
    // A go-between starts the program and ends at once, so that the program
    // is nobody's child here (the system reaps it) and this process waits
    // only for the start. The go-between answers the start's errno.
    const pid_t between = ::fork();
    if (between < 0) {
        return errno;
    }
    // The argument list was built before the fork, so the child allocates nothing here. The spawn
    // functions return the error number instead of setting errno, and it becomes the exit status.
    // _exit keeps the child from running this process's exit handlers or flushing its copied stdio
    // buffers a second time.
    if (between == 0) {
        pid_t pid = 0;
        const int started =
            search ? ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
                   : ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
        ::_exit(started);
    }
    int status = 0;
    // A signal can interrupt the wait; stopping then would lose the result and leave the
    // go-between unreaped.
    while (::waitpid(between, &status, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // A go-between ended by a signal has no exit status to read, so a general error is answered.
    if (!WIFEXITED(status)) {
        return ECHILD;
    }
    return WEXITSTATUS(status);
}

long ShellOpenFile(const CFileSp& fileSp) {
    if (fileSp.IsEmpty() || CFile::Exists(fileSp) != 0) {
        return SetErr_(kTalmoNoResource);
    }
    // The call below runs its procedure before it returns, so this local can be captured by
    // reference and read right after.
    int started = 0;
    // The full path, which begins with '/', cannot be taken for an option.
    UnderBusyPointer([&] { started = SpawnDetached({"xdg-open", FullPath(fileSp)}); });
    return SetErr_(started == 0 ? kTalmoNoErr : kTalmoNoResource);
}

sImageEditorHooks SetImageEditorHooks(sImageEditorHooks hooks) {
    // The old hooks are moved out as the new ones move in, so a caller can keep them and put them
    // back later.
    return std::exchange(EditorHooks(), std::move(hooks));
}

bool ImageEditorKnown() {
    std::string editor;
    const sImageEditorHooks& hooks = EditorHooks();
    // The order matters: calling an empty std::function throws, so its presence is tested first.
    // An editor located with an empty path counts as unknown.
    return hooks.locate && hooks.locate(&editor) && !editor.empty();
}

// False does not always mean failure: it also covers a running copy that took the file. Only a
// start made here answers true.
bool LaunchImageEditor(const TRefString& file) {
    const std::string name = file.CharPointer();
    std::string fullPath = name;
    if (name.empty() || name[0] != '/') {
        char folder[1024];
        if (::getcwd(folder, sizeof folder) == nullptr) {
            return false;
        }
        fullPath = std::string(folder) + "/" + name;
    }
    std::string editor;
    const sImageEditorHooks& hooks = EditorHooks();
    if (!hooks.locate || !hooks.locate(&editor) || editor.empty()) {
        return false;
    }
    // Only this copy is put in lower case, so "PhotoShop.sh" matches while |editor| keeps its
    // spelling for the start.
    std::string editorName = CFileSp(editor.c_str()).FileName();
    LowerCaseAscii(editorName.data());
    const bool photosh = editorName.find("photosh") != std::string::npos;
    // Unless told otherwise, a running copy is looked for among the
    // programs' windows.
    const auto dropOnRunning =
        hooks.dropOnRunning
            ? hooks.dropOnRunning
            : [](const std::string& program, const std::string& path) {
                  return DropOnRunningProgram(program.c_str(), path.c_str());
              };
    // The && spares a "photosh" editor the drop entirely. For others a successful drop ends the
    // call with false, as nothing was started.
    if (!photosh && dropOnRunning(editor, fullPath)) {
        return false;
    }
    // The file goes as one argument, its absolute path: no name can then be
    // taken for an option.
    const int error = SpawnDetached({editor, fullPath});
    if (error == 0) {
        DebugPrintf("$$$ App launched successfully.");
        return true;
    }
    // The errno is first turned into a result number, then into a text: EACCES gives 31 and so
    // text 18. Only running out of memory notifies the user; the other known failures are traced,
    // and an unknown one passes silently.
    switch (EditorStartResult(error)) {
        case 0:
            CPlatform::NotifyError(LoadShellString(17).c_str());
            break;
        case 2:
            DebugPrintf("%s", LoadShellString(19).c_str());
            break;
        case 3:
        case 11:
            DebugPrintf("%s", LoadShellString(20).c_str());
            break;
        case 31:
            DebugPrintf("%s", LoadShellString(18).c_str());
            break;
        default:
            break;
    }
    return false;
}

void SetPointerShape(long shape) {
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr) {
        return;
    }
    // The sum is cut to 16 bits before it becomes a cursor number: shape 3 gives 1003. Shape 0
    // bypasses it and takes the arrow's own number.
    const long number = shape == 0 ? kCursorArrow : long(std::uint16_t(1000 + shape));
    if (appl->SetCursor(number) != 0) {
        appl->SetCursor(kCursorArrow);
    }
}

long ReplaceExtension(char* name, std::size_t size, const char* extension) {
    if (name == nullptr || extension == nullptr) {
        return SetErr_(kNullArgument);
    }
    std::string result = name;
    const std::size_t slash = result.rfind('/');
    const std::size_t dot = result.rfind('.');
    // A dot before the last slash belongs to a folder: in "/x/a.b/c" the dot is at 4 and the slash
    // at 6, so the name has no extension.
    const bool inFileName =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // The dot is counted: ".jpg" is 4 and ".tiff" is 5, so both are replaced, while the ".c" of
    // "frame.c" is 2 and stays.
    const std::size_t suffix = inFileName ? result.size() - dot : 0;
    if (suffix == 4 || suffix == 5) {
        // The dot itself is kept, so both branches leave a text ending in '.' for the extension to
        // follow.
        result.erase(dot + 1);
    } else {
        result += '.';
    }
    result += extension;
    return CopyWhole(result, name, size);
}

void TraceChannelPrintf(long channel, const char* format, ...) {
    (void)channel;
    (void)format;
}

long RegisterTraceChannel(const char* name) {
    (void)name;
    return 0;
}

void SetFileCreatorAndType(const TRefString& path, std::uint32_t creator,
                           std::uint32_t type) {
    (void)path;
    (void)creator;
    (void)type;
}

void FinishFileTypeUpdate(const TRefString& path, std::uint32_t creator) {
    (void)path;
    (void)creator;
}

long KeyFilterProc(const char* allowed, const sTalmoEvent* event) {
    if (event == nullptr || event->kind != eTalmoEvent::kKeyDown) {
        return 0;
    }
    // Tested by key code before the character is looked at, because these keys carry no character
    // that a list of allowed ones would hold.
    if (event->vkey == kVkBack || event->vkey == kVkDelete) {
        return 0;
    }
    const std::uint32_t c = event->character;
    // The terminator is no allowed character; texts of the fields are ASCII.
    if (allowed != nullptr && c != 0 && c < 0x80 &&
        std::strchr(allowed, static_cast<int>(c)) != nullptr) {
        return 0;
    }
    // With a null |allowed| every key press except Backspace and Delete ends up here.
    TalmoBeep_();
    return kKeySwallowed;
}

std::vector<char> SystemText(const std::string& text) {
    std::vector<char> converted(text.begin(), text.end());
    // The terminator goes in before the conversion, which is given only a pointer and no length.
    converted.push_back('\0');
    CIntlSupport::ConvertToSys(converted.data());
    return converted;
}
