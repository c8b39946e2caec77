// The file dialogs as a person works them: drawn over the application's
// canvas, centred, and worked from the keyboard while the dialog runs its
// own event loop on the main thread.
//
//   typing        the name field (Backspace deletes); the first key
//                 replaces the name the dialog proposed
//   Up / Down     moves through the folder's entries; a file's name is
//                 taken into the name field
//   Return        on a selected folder opens it; otherwise OK
//   Escape        Cancel
//   Tab           the next file type
//   Left / Right  the previous / next entry of the extra list
//
// A question (replace an existing file?) is answered with Y or Return
// (yes) and N or Escape (no). The program quitting cancels the dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/talmo/filedialog.h"

class CAppl;
struct sTalmoEvent;

class CWindowFileDialogs : public MFileDialogDriver {
  public:
    // Works the dialogs on |appl|'s canvas and back end (not owned).
    explicit CWindowFileDialogs(CAppl* appl) : appl_(appl) {}

    void Run(CFileDialogState& state) override;

    // The lines the dialog shows now (title first), for tests.
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    // Waits for the next event; false when the program quits.
    bool NextEvent(sTalmoEvent& event);
    void HandleKey(CFileDialogState& state, const sTalmoEvent& event);
    bool Ask(const std::string& question);
    static bool AskThunk(void* data, const std::string& question);
    void Draw(const CFileDialogState& state, const std::string& question);
    void Present();

    CAppl* appl_;
    std::vector<std::string> entries_;
    long selected_ = -1;
    long first_ = 0;  // the first entry shown
    std::vector<std::string> lines_;
    const CFileDialogState* state_ = nullptr;
    bool quit_ = false;
    bool replaceName_ = true;  // the name shown is replaced by typing
};
