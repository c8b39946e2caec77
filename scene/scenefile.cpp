// Scene documents as files, saved through a temporary file beside them.
#include "scene/scenefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "model/persistent.h"
#include "model/stream.h"

namespace {

// The permissions a new document gets: those of the file it replaces, or
// what the process's file mask allows.
mode_t DocumentMode(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The folder of the document file |path| ("." for a bare file name).
std::string DocumentFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::unique_ptr<TWorldScene> OpenSceneDocument(const std::string& path,
                                               sDocumentResult& result) {
    result = sDocumentResult();
    TStdIOStream stream(path.c_str(), TStdIOStream::kRead, TStdIOStream::kText);
    if (!stream.IsOpen()) {
        result.fileFailed = true;
        return nullptr;
    }
    auto scene = std::make_unique<TWorldScene>();
    // Before anything reads a photograph: their names may be relative to it.
    scene->SetDocumentFolder(DocumentFolderOf(path));
    try {
        scene->Read(stream);
    } catch (MPersistent::EError code) {
        result.code = code;
        result.line = stream.GetLine();
        return nullptr;
    }
    return scene;
}

bool SaveSceneDocument(TWorldScene& scene, const std::string& path,
                       sDocumentResult& result) {
    result = sDocumentResult();
    std::vector<char> temporary(path.begin(), path.end());
    for (const char c : std::string(".XXXXXX")) temporary.push_back(c);
    temporary.push_back('\0');
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        result.fileFailed = true;
        return false;
    }
    const bool moded = ::fchmod(fd, DocumentMode(path)) == 0;
    ::close(fd);
    // The photographs' names as the new file's folder resolves them.
    const std::string previousFolder = scene.GetDocumentFolder();
    scene.SetDocumentFolder(DocumentFolderOf(path));
    bool written = false;
    {
        TStdIOStream stream(temporary.data(), TStdIOStream::kWrite, TStdIOStream::kText);
        if (stream.IsOpen()) {
            try {
                scene.Write(stream);
                written = true;
            } catch (MPersistent::EError code) {
                result.code = code;
                result.line = stream.GetLine();
            }
            written = stream.Close() && written;
        }
    }
    if (written && moded && std::rename(temporary.data(), path.c_str()) == 0) return true;
    std::remove(temporary.data());
    scene.SetDocumentFolder(previousFolder);
    if (result.code == 0) result.fileFailed = true;
    return false;
}
