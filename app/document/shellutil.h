// Shell utilities the whole program uses: a text or byte stream over a
// file, element resource files, paths of file references, opening a file
// with the desktop, starting the image editor on a texture, the pointer
// shape, file name extensions, and the trace and file-type hooks of the
// modeling core and the file writers (which do nothing here).
//
// Status codes are the framework's: 0 success, 1 a null buffer or text,
// 6 not found or not started, 13 a result that does not fit its buffer
// (the buffer is then left as it was: a path is never cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/refstring.h"
#include "model/stream.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shellhost.h"

// A stream over a file reference's file. Write access starts the file
// anew (an existing file is emptied); read access on a missing file, or an
// access or mode the stream does not know, gives a stream without a file,
// which reads as at its end.
class CTalmoFileStreamer : public TStdIOStream {
  public:
    // |path| is a "|" path or a POSIX path; |access| 0 read, 1 write,
    // 2 append; |binary| 0 text, 1 bytes. |creator| and |type| are the
    // file's creator and type codes, which this system does not keep.
    CTalmoFileStreamer(const char* path, int access, int binary, const char* creator,
                       const char* type);
    ~CTalmoFileStreamer() override;
};

// The longest "$strings" text LoadShellString gives, with its terminator.
inline constexpr std::size_t kShellStringBytes = 1024;
// Text |index| (from 0) of the application's "$strings" list into |text|:
// 0, or kTalmoNoResource (and the empty text) when the list or the entry
// is missing.
long LoadShellString(long index, std::string* text);
// The same, the text only.
std::string LoadShellString(long index);

class CTalmoDocument;
// The application's current document as an observed document; null
// without an application or a document.
CTalmoDocument* ApplicationDocument();

// Opens the resource file |fileName| of the "|" folder |folder| ("|velmos|
// data" and "Windoid.dat" give "|velmos|data|Windoid.dat"); null when the
// name is not a valid path or the file is missing or does not read. The
// caller owns the environment.
CResourceEnv* LoadElementResourceFile(const char* folder, const char* fileName);

// Copies the full path of |fileSp| (a relative one taken from the current
// folder) into the |size| bytes at |buffer|; with |bar| set, every '/'
// becomes '|' (the framework's path separator). 1 for a null buffer, 13
// when the path does not fit.
long GetFileSpecPath(const CFileSp& fileSp, char* buffer, std::size_t size,
                     unsigned char bar);
// Copies the folder of the full path of |fileSp|, with its trailing '/',
// into |buffer|.
// 1 for a null buffer, 13 when it does not fit.
long GetFileSpecFolder(const CFileSp& fileSp, char* buffer, std::size_t size);
// Turns 'A' to 'Z' of |text| into 'a' to 'z', in place; 1 for null.
long LowerCaseAscii(char* text);

// Opens the file of |fileSp| with the desktop's handler for it (xdg-open,
// given the path as its one argument), under the busy pointer. 6 when the
// file is missing or the opener cannot be started.
long ShellOpenFile(const CFileSp& fileSp);

// What the image editor's start needs from the preferences and the list of
// running programs; until they are given, no editor is known.
struct sImageEditorHooks {
    // The editor program's path: the one kept, else one the user chooses
    // (kept then); false when there is none.
    std::function<bool(std::string* editor)> locate;
    // Brings a running copy of |editor| to the front and drops |file| (a
    // full path) on it; false when none runs. Left empty, the running
    // programs' windows are searched for the editor's (DropOnRunningProgram).
    std::function<bool(const std::string& editor, const std::string& file)> dropOnRunning;
};
// Puts |hooks| in place; answers the ones before.
sImageEditorHooks SetImageEditorHooks(sImageEditorHooks hooks);
// Whether an image editor is known: the one kept, else one the user
// chooses now.
bool ImageEditorKnown();
// Opens the texture file |file| (relative to the current folder) in the
// image editor: a running copy takes it, else the editor is started with
// its absolute path as the one argument (an editor whose name holds
// "photosh" always gets started). True when an editor was started.
bool LaunchImageEditor(const TRefString& file);
// Starts |argv| (argv[0] the program's path; found along PATH when it has
// no '/') as a process of its own that this one does not wait for. 0, or
// the errno of the failed start.
int SpawnDetached(const std::vector<std::string>& argv);

// The pointer shape: 0 the arrow, n the program's cursor 1000 + n. A cursor
// the resources do not hold gives the arrow.
void SetPointerShape(long shape);

// Replaces the extension of the file name in the |size| bytes at |name|
// by |extension| (given without the dot): a last '.' of the file name (not
// of a folder) that begins a suffix of 4 or 5 characters starts the
// extension; otherwise "." and |extension| are appended. 1 for a null
// argument, 13 when the result does not fit (the name is then unchanged).
long ReplaceExtension(char* name, std::size_t size, const char* extension);

// |text| as a NUL-ended system text (CIntlSupport::ConvertToSys), for the
// file dialogs' prompts and names.
std::vector<char> SystemText(const std::string& text);

// Makes |document|'s folder the working folder again when it goes, however
// the operation that left it ends.
class CBackToDocumentFolder {
  public:
    explicit CBackToDocumentFolder(CShellDocument& document) : document_(document) {}
    ~CBackToDocumentFolder() { document_.EnterDocumentFolder(); }
    CBackToDocumentFolder(const CBackToDocumentFolder&) = delete;
    CBackToDocumentFolder& operator=(const CBackToDocumentFolder&) = delete;

  private:
    CShellDocument& document_;
};

// Trace and file-type hooks: they do nothing on this system.
void TraceChannelPrintf(long channel, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
long RegisterTraceChannel(const char* name);
void SetFileCreatorAndType(const TRefString& path, std::uint32_t creator,
                           std::uint32_t type);
void FinishFileTypeUpdate(const TRefString& path, std::uint32_t creator);

// A text field's key procedure: a key passes (0) when its character is one
// of |allowed| or it is Backspace or Delete; any other key beeps and is
// swallowed (kKeySwallowed). Events other than key presses pass.
inline constexpr long kKeySwallowed = 26;
long KeyFilterProc(const char* allowed, const sTalmoEvent* event);
