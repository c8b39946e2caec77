// The framework's file and folder dialogs: one dialog model for opening a
// file, saving one and choosing a folder, worked by a driver.
//
// A dialog is described by a request (kind, title, starting folder and
// name, file-type filters, default extension) and may carry a hook that
// the caller uses to add to it: a second list below the file types (the
// image library's "Compression:" choice), a check of the typed name when
// OK is pressed, and notice of file-type changes. The dialog keeps its
// state in a CFileDialogState; a driver works it the way a person would:
// change folder, type a name, choose a file type, pick from the extra
// list, press OK or Cancel. Without a driver of its own a program with a
// window has its dialogs worked at the window (CWindowFileDialogs,
// filedialogview.h); tests install a scripted driver (CScriptedFileDialogs)
// that plays such steps and records what each dialog showed. With neither
// no one can answer, and every dialog is cancelled.
//
// Filters are patterns separated by ';' ("*.jpg;*.jpeg"), matched against
// file names without regard to case; "*" and "*.*" match every file, and
// "*.exe" matches the files this system can execute (programs carry no
// extension here).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/talmo/filesp.h"

// The answer of a dialog the user cancelled.
inline constexpr long kTalmoDialogCancelled = 24;

enum class eFileDialogKind { kOpen, kSave, kFolder };

struct sFileFilter {
    std::string description;
    std::string pattern;
};

class CFileDialogState;

// What a caller adds to a dialog; every call has a default that adds nothing.
class MFileDialogHook {
  public:
    virtual ~MFileDialogHook();
    // The dialog is about to show.
    virtual void Initialised(CFileDialogState& state);
    // The user chose another file type.
    virtual void FilterChanged(CFileDialogState& state);
    // The user pressed OK with the name in the state; false keeps the
    // dialog open (the hook tells the user why, through Notice).
    virtual bool Confirm(CFileDialogState& state);
    // The dialog closes; |accepted| when it closes with a choice.
    virtual void Closing(CFileDialogState& state, bool accepted);
};

struct sFileDialogRequest {
    eFileDialogKind kind = eFileDialogKind::kOpen;
    std::string title;
    // Where the dialog opens (empty: the current folder) and the name it
    // proposes (save dialogs).
    std::string folder;
    std::string name;
    std::vector<sFileFilter> filters;
    long filterIndex = 1;  // 1-based; out of range chooses the first
    // Appended (with its dot) to a saved name that has no extension.
    std::string defaultExtension;
    bool overwritePrompt = false;
    // The label of the hook's extra list (empty: none is shown).
    std::string extraLabel;
    MFileDialogHook* hook = nullptr;
};

struct sFileDialogResult {
    std::string path;      // the chosen file or folder
    long filterIndex = 0;  // 1-based file type chosen at the end
};

// The extra list the hook fills.
struct sDialogList {
    std::vector<std::string> items;
    bool enabled = false;
    long selection = -1;  // 0-based, -1 for none
};

class CFileDialogState {
  public:
    explicit CFileDialogState(const sFileDialogRequest& request);

    const sFileDialogRequest& Request() const { return request_; }
    const std::string& Folder() const { return folder_; }
    const std::string& TypedName() const { return name_; }
    long FilterIndex() const { return filterIndex_; }
    // The pattern of the file type chosen (empty without filters).
    std::string FilterPattern() const;
    const std::string& DefaultExtension() const { return defaultExtension_; }
    void SetDefaultExtension(const std::string& extension) {
        defaultExtension_ = extension;
    }
    sDialogList& ExtraList() { return extra_; }
    const sDialogList& ExtraList() const { return extra_; }

    // The entries of the folder the user sees: sub-folders (with a
    // trailing '/') then the files the chosen type matches, each sorted.
    std::vector<std::string> Listing() const;

    // --- what the user does ---
    // Goes to |path| (relative ones against the folder shown; ".." goes up);
    // false when it names no folder.
    bool ChangeFolder(const std::string& path);
    void TypeName(const std::string& name) { name_ = name; }
    // Chooses file type |index| (1-based); false when there is none such.
    bool ChooseFilter(long index);
    // Picks entry |index| of the extra list; false when it is disabled or
    // there is no such entry.
    bool SelectExtra(long index);
    // Presses OK: true when the dialog closed with a choice; otherwise the
    // dialog stays open and Notices says why.
    bool PressOk();
    void PressCancel();

    // Shows |text| to the user (kept, in order).
    void Notice(const std::string& text) { notices_.push_back(text); }
    const std::vector<std::string>& Notices() const { return notices_; }

    bool Finished() const { return finished_; }
    bool Accepted() const { return accepted_; }
    const std::string& ChosenPath() const { return chosen_; }

    // How a question of the dialog (replace an existing file?) is answered;
    // set by the driver. Without one the answer is yes.
    using Answerer = bool (*)(void* data, const std::string& question);
    void SetAnswerer(Answerer answerer, void* data) {
        answerer_ = answerer;
        answererData_ = data;
    }

  private:
    void Finish(bool accepted, const std::string& path);

    sFileDialogRequest request_;
    std::string folder_;
    std::string name_;
    long filterIndex_ = 1;
    std::string defaultExtension_;
    sDialogList extra_;
    std::vector<std::string> notices_;
    bool finished_ = false;
    bool accepted_ = false;
    std::string chosen_;
    Answerer answerer_ = nullptr;
    void* answererData_ = nullptr;
};

// Who works the dialogs: a person at the window or a script.
class MFileDialogDriver {
  public:
    virtual ~MFileDialogDriver();
    // Works |state| until it is finished (it must end it, with a choice
    // or with PressCancel).
    virtual void Run(CFileDialogState& state) = 0;
};

// Runs the dialog |request|: 0 with |result| filled when the user chose,
// kTalmoDialogCancelled when the user (or the lack of a driver) cancelled.
long RunFileDialog(const sFileDialogRequest& request, sFileDialogResult& result);

// The driver RunFileDialog uses (not owned; null: none). Answers the one
// before.
MFileDialogDriver* SetFileDialogDriver(MFileDialogDriver* driver);
MFileDialogDriver* FileDialogDriver();
// Whether anyone can answer a dialog: a driver is set, or the program has a
// window (not the scripted back end).
bool FileDialogsCanAsk();

// Whether |name| (the last component of |path|) matches |pattern|.
bool FileDialogPatternMatches(const std::string& pattern, const std::string& path);

// A driver that plays scripted steps, one list per dialog in the order the
// dialogs come up, and records what each dialog showed. A dialog without
// steps left is cancelled; so is one whose steps run out before it closes.
class CScriptedFileDialogs : public MFileDialogDriver {
  public:
    struct sStep {
        enum eKind { kFolder, kName, kFilter, kExtra, kOk, kCancel, kAnswer };
        eKind kind = kOk;
        std::string text;  // kFolder, kName
        long number = 0;   // kFilter (1-based), kExtra (0-based), kAnswer (0 no)
    };
    // What a dialog showed, for the test to read.
    struct sShown {
        sFileDialogRequest request;  // its hook pointer is not to be used
        std::string startFolder;
        std::string startName;
        long startFilter = 0;
        std::string startDefaultExtension;
        sDialogList startExtra;
        sDialogList endExtra;
        long endFilter = 0;
        std::vector<std::string> notices;
        std::vector<std::string> questions;
        bool accepted = false;
        std::string chosen;
    };

    // Installs itself as the driver; the destructor puts the one before back.
    CScriptedFileDialogs();
    ~CScriptedFileDialogs() override;
    CScriptedFileDialogs(const CScriptedFileDialogs&) = delete;
    CScriptedFileDialogs& operator=(const CScriptedFileDialogs&) = delete;

    // Adds the steps of the next dialog.
    void Expect(std::vector<sStep> steps) { pending_.push_back(std::move(steps)); }
    // Shorthands: type |name| then OK; cancel.
    void ExpectChoice(const std::string& name);
    void ExpectCancel();

    const std::vector<sShown>& Shown() const { return shown_; }
    std::size_t Remaining() const { return pending_.size(); }

    void Run(CFileDialogState& state) override;

  private:
    static bool Answer(void* data, const std::string& question);

    MFileDialogDriver* before_ = nullptr;
    std::deque<std::vector<sStep>> pending_;
    std::deque<sStep> current_;
    std::vector<sShown> shown_;
};
