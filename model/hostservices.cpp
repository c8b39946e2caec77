// Host services over the framework stand-in and the C run-time.
#include "model/hostservices.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/exceptions.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/shellhost.h"

namespace {

// The process-wide working-folder state. The saved folder has no length
// limit: a deep folder must come back as it was, not as a prefix of it.
struct sWorkingFolders {
    std::string saved;
    std::string imageLibrary;
};

// The object is built on the first call, so code that runs during the static initialisation of
// another file can already use it.
sWorkingFolders& Folders() {
    static sWorkingFolders folders;
    return folders;
}

// Starts with 256 bytes and doubles the buffer while getcwd reports ERANGE. Any other error gives
// an empty string, which RestoreWorkingDirectory takes as nothing to go back to.
std::string CurrentDirectory() {
    std::string path(256, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        // The size is tested before doubling, so a buffer of 1048576 bytes still grows once more,
        // to 2097152, before the loop gives up.
        if (errno != ERANGE || path.size() > (1u << 20)) {
            return std::string();
        }
        path.resize(path.size() * 2);
    }
    // Cuts the string at the terminator getcwd wrote, since the unused tail of the buffer would
    // otherwise count as part of the path.
    path.resize(std::strlen(path.c_str()));
    return path;
}

// A name that stays inside the folder it is taken in.
bool IsPlainName(const TRefString& name) {
    const char* text = name.CharPointer();
    return std::strcmp(text, ".") != 0 && std::strcmp(text, "..") != 0 &&
           std::strchr(text, '/') == nullptr;
}

MShellHost* Host() {
    return MShellHost::Of(CAppl::appl_);
}

// Enters the current document's folder; false without a document or when
// the folder cannot be entered.
bool EnterDocumentFolder(MShellHost*& host) {
    // Written even when the answer is false, and may then be null. After true it is not null,
    // because the document was reached through it.
    host = Host();
    CShellDocument* document = host != nullptr ? host->CurrentDocument() : nullptr;
    return document != nullptr && document->EnterDocumentFolder() == 0;
}

TUIString LoadText(const char* list, long n) {
    char buffer[kResourceTextBytes];
    // The list is indexed from 0 here while callers count from 1, so entry 1 is fetched as 0.
    LoadIndexedString(CAppl::appl_ != nullptr ? CAppl::appl_->ResourceEnv() : nullptr,
                      list, n - 1, buffer, sizeof buffer);
    return TUIString(buffer);
}

}  // namespace

long SaveWorkingDirectory() {
    Folders().saved = CurrentDirectory();
    return 0;
}

long EnterImageLibraryDirectory() {
    if (!Folders().imageLibrary.empty()) {
        (void)::chdir(Folders().imageLibrary.c_str());
    }
    return 0;
}

long RestoreWorkingDirectory() {
    if (!Folders().saved.empty()) {
        (void)::chdir(Folders().saved.c_str());
    }
    return 0;
}

void SetImageLibraryDirectory(const std::string& folder) {
    Folders().imageLibrary = folder;
}

const std::string& GetImageLibraryDirectory() {
    return Folders().imageLibrary;
}

bool EnterDocumentSubfolder(TRefString name) {
    MShellHost* host = nullptr;
    // The name is checked first, so a refused name leaves the current directory as it was.
    if (!IsPlainName(name) || !EnterDocumentFolder(host)) {
        return false;
    }
    if (name.IsEmpty()) {
        return true;
    }
    // Built from the host's working folder after the document's folder was entered, so a second
    // call does not nest inside the first subfolder.
    const std::string path =
        std::string(host->WorkingFolder()) + name.CharPointer() + "/";
    return host->SetWorkingFolder(path.c_str());
}

bool RemoveDocumentFolder(TRefString name) {
    MShellHost* host = nullptr;
    if (name.IsEmpty() || !IsPlainName(name) || !EnterDocumentFolder(host)) {
        return false;
    }
    // The bare name resolves in the document's folder just entered, which stays current even when
    // rmdir fails.
    return ::rmdir(name.CharPointer()) == 0;
}

bool DeleteDocumentFile(TRefString name) {
    return !name.IsEmpty() && std::remove(name.CharPointer()) == 0;
}

bool DocumentFileExists(TRefString name) {
    if (name.IsEmpty()) {
        return false;
    }
    std::FILE* file = std::fopen(name.CharPointer(), "r");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

TUIString GetEngineString(long n) {
    return LoadText("$engine strings", n);
}

TRefString GetLowAsciiString(long n) {
    const TUIString text = LoadText("$low ascii", n);
    return TRefString(text.IsEmpty() ? "" : text.GetText());
}

TUIString EngineErrorMessage(int code) {
    // Code 0 gives entry 49 and 13 gives 62; -1 and 14 both give 63.
    return GetEngineString(code >= 0 && code <= 13 ? 49 + code : 63);
}

void* PoolAllocate(std::size_t size) {
    void* block = CMemPool::Data()->Allocate(size);
    if (block == nullptr) {
        throw TMemoryException();
    }
    return block;
}

void PoolFree(void* block) {
    CMemPool::Dispose(block);
}

void PoolZero(void* block, std::size_t count) {
    CMemPool::SetMemory_(block, count, 0);
}

void CopyBytes(void* dst, const void* src, std::size_t count) {
    // memcpy needs valid pointers even for 0 bytes, so the test lets callers pass null with a zero
    // count.
    if (count > 0) {
        std::memcpy(dst, src, count);
    }
}
