// TDemoManager: the lists the editing view keeps for scripted
// demonstrations, pairing object names with the objects registered under
// them and with placement matrices, and watched files with their
// identifiers, paths and the last modification times seen. The view makes
// it empty and destroys it with itself; the texts in the lists are owned
// (allocated with new[]) and freed with the manager.
#pragma once

#include <cstdint>

#include "model/growarray.h"
#include "model/matrix3d.h"

class TDemoManager {
  public:
    TDemoManager() = default;
    virtual ~TDemoManager();
    TDemoManager(const TDemoManager&) = delete;
    TDemoManager& operator=(const TDemoManager&) = delete;

    TGrowArray<char*>& Names() { return names_; }
    TGrowArray<void*>& Objects() { return objects_; }
    TGrowArray<char*>& PlacedNames() { return placedNames_; }
    TGrowArray<TMatrix3D>& Placements() { return placements_; }
    TGrowArray<char*>& FileNames() { return fileNames_; }
    TGrowArray<std::uint32_t>& FileIds() { return fileIds_; }
    TGrowArray<char*>& FilePaths() { return filePaths_; }
    TGrowArray<std::int32_t>& FileTimes() { return fileTimes_; }
    std::uint32_t FileCursor() const { return fileCursor_; }

  private:
    static void FreeTexts(TGrowArray<char*>& texts);

    TGrowArray<char*> names_;
    TGrowArray<void*> objects_;  // not owned
    TGrowArray<char*> placedNames_;
    TGrowArray<TMatrix3D> placements_;
    TGrowArray<char*> fileNames_;
    TGrowArray<std::uint32_t> fileIds_;
    TGrowArray<char*> filePaths_;
    TGrowArray<std::int32_t> fileTimes_;
    std::uint32_t fileCursor_ = 0;
};
