// The working folder, the document folder and indexed text look-ups.
#include "platform/talmo/shellhost.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/talmo/intlsupport.h"
#include "platform/talmo/talmoerror.h"

// Finds the application's MShellHost to move the process into a document's folder, and looks up
// texts by list name and index. EnterDocumentFolder succeeds without doing anything when the
// document has no file, and otherwise leaves the change to SetWorkingFolder. Results go through
// SetErr_.
CShellDocument::~CShellDocument() = default;

long CShellDocument::EnterDocumentFolder() {
    if (!HasFile()) {
        return SetErr_(kTalmoNoErr);
    }
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    if (host == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    const std::string folder = file_.DirectoryName();
    return SetErr_(host->SetWorkingFolder(folder.c_str()) ? kTalmoNoErr
                                                          : kTalmoFileNotFound);
}

MShellHost::~MShellHost() = default;

MShellHost* MShellHost::Of(CAppl* appl) {
    // Gives null when |appl| is null or its class does not also derive from MShellHost.
    return dynamic_cast<MShellHost*>(appl);
}

bool MShellHost::SetWorkingFolder(const char* path) {
    if (path == nullptr) {
        return false;
    }
    workingFolder_ = path;
    if (::chdir(path) == 0) {
        return true;
    }
    ::mkdir(path, 0777);
    // The result of mkdir is not looked at; this second chdir decides. Only the last part of
    // |path| can be created.
    return ::chdir(path) == 0;
}

long LoadIndexedString(const CResourceEnv* env, const char* listName, long index,
                       char* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) {
        return SetErr_(kTalmoBadParameter);
    }
    // Emptied first, so each failure below leaves the caller an empty string.
    buffer[0] = '\0';
    if (env == nullptr || !env->IsValid()) {
        return SetErr_(kTalmoNoResource);
    }
    CIxText list(*env, listName, -1);
    if (!list.IsValid() || index < 0 || list.SetIndex(index) != kTalmoNoErr) {
        return SetErr_(kTalmoNoResource);
    }
    CIntlSupport::CopyString(buffer, list.Text(), bufferSize);
    CIntlSupport::ConvertToSys(buffer);
    return SetErr_(kTalmoNoErr);
}
