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
        const bool relative = !name.empty() && name.front() != '/';
        if (relative && !image->GetBaseFolder().empty()) {
            // Still the same file from the new folder: the path it resolved
            // to, when the document can carry it.
            const std::string path = image->PhotoPath();
            if (path.size() <= TWorldImage::kMaxNameLength)
                image->Rename(TRefString(path.c_str()));
        }
        image->SetBaseFolder(absolute);
    }
    documentFolder_ = absolute;
}
