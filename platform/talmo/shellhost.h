// What the modeling core asks of the application shell, behind interfaces
// the shell implements: the current document and its folder, the working
// folder, and bounded look-ups of indexed texts.
//
// The application object carries MShellHost beside CAppl; the core finds it
// through CAppl::appl_. CHeadlessShell is a complete host without windows
// for tests and tools.
#pragma once

#include <cstddef>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/resourceenv.h"

// A document as the core sees it: it may have a file, whose folder the core
// can make the working folder.
class CShellDocument {
  public:
    virtual ~CShellDocument();

    // The document's file; an empty file reference for a document that has
    // never been saved.
    void SetFile(const CFileSp& file) { file_ = file; }
    const CFileSp& File() const { return file_; }
    bool HasFile() const { return !file_.IsEmpty(); }

    // When the document has a file, makes the file's folder the working
    // folder (MShellHost::SetWorkingFolder). Answers the status of taking
    // the folder path, or 0 (also without a file); kTalmoFileNotFound when
    // the folder could not be entered.
    virtual long EnterDocumentFolder();

  private:
    CFileSp file_;
};

class MShellHost {
  public:
    virtual ~MShellHost();

    // The host of |appl| (normally CAppl::appl_); null when it has none.
    static MShellHost* Of(CAppl* appl);

    // The open document; null when none is open.
    virtual CShellDocument* CurrentDocument() const = 0;

    // False for a null path. Otherwise copies |path| into the working-folder
    // text, makes it the process's current directory, and when that fails
    // creates the folder and tries once more; answers whether the folder
    // became current.
    virtual bool SetWorkingFolder(const char* path);
    // The last path given to SetWorkingFolder; empty before.
    const char* WorkingFolder() const { return workingFolder_.c_str(); }
    // Shows in the window at once what the interface has drawn: for drags
    // whose tracking keeps the main loop from presenting. Nothing by default.
    virtual void PresentNow() {}

  private:
    std::string workingFolder_;
};

// An application object with a shell host and no windows.
class CHeadlessShell : public CAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document_; }
    // |document| is not owned; null closes it.
    void SetCurrentDocument(CShellDocument* document) { document_ = document; }

  private:
    CShellDocument* document_ = nullptr;
};

// Copies entry |index| (counted from 0) of the indexed text list |listName|
// of |env| into the |bufferSize| bytes at |buffer|, cut on a character
// boundary to fit and always terminated. When the environment, the list or
// the entry is missing the buffer receives the empty text and the answer is
// kTalmoNoResource; kTalmoBadParameter for a null buffer or a size of 0
// (nothing is written). Answers 0 when the whole entry was copied.
long LoadIndexedString(const CResourceEnv* env, const char* listName, long index,
                       char* buffer, std::size_t bufferSize);
