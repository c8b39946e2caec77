// The document's folder, against which the photographs' relative names
// resolve.
#include <filesystem>
#include <system_error>

#include "model/documentname.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

void TWorldScene::SetDocumentFolder(const std::string& folder) {
    std::string absolute;
    if (!folder.empty()) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(folder, error);
        absolute = error ? folder : path.lexically_normal().string();
        // "/a/b/" and "/a/b" name one folder.
        while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    }
    if (absolute == documentFolder_) return;
    for (TWorldImage* image : images_) {
        const std::string name = image->GetNameRef().CharPointer();
        if (!name.empty() && name.front() != '/') {
            // Still the same file from the new folder: the path it resolved
            // to (against the current folder while there was no document
            // folder), when the document can carry it.
            std::error_code error;
            const std::filesystem::path path =
                std::filesystem::absolute(image->PhotoPath(), error).lexically_normal();
            if (!error && path.string().size() <= TWorldImage::kMaxNameLength)
                image->Rename(TRefString(path.c_str()));
        }
        image->SetBaseFolder(absolute);
    }
    documentFolder_ = absolute;
}
