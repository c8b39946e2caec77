// The export's texture pass over the scene's extraction.
#include "drawing/writers/sceneextraction.h"

#include <filesystem>
#include <system_error>

#include "scene/worldscene.h"

namespace {

// Puts the folder that was current at construction back when it goes,
// whatever way the pass ends.
class TCurrentFolderGuard {
  public:
    TCurrentFolderGuard() { folder_ = std::filesystem::current_path(error_); }
    ~TCurrentFolderGuard() {
        if (error_) return;
        std::error_code ignored;
        std::filesystem::current_path(folder_, ignored);
    }
    TCurrentFolderGuard(const TCurrentFolderGuard&) = delete;
    TCurrentFolderGuard& operator=(const TCurrentFolderGuard&) = delete;

  private:
    std::error_code error_;
    std::filesystem::path folder_;
};

}  // namespace

void TSceneTextureExtraction::Run(TWorldScene& scene, TDrawHandler& receiver,
                                  TProgressBar& progress) {
    const TCurrentFolderGuard guard;
    scene.ExtractTextures(receiver, progress, keepCache_);
}
