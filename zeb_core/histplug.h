// The "hist" plug: one mesh object as a HistIO block. The output side
// chooses from the write options and from what the object holds which
// attribute plug-ins go into the block; the input side registers every
// plug-in the library knows, reads the block into a history object and
// hands the mesh out, finished or, under the object's lock, while it is
// still being refined.
#pragma once

#include <cstdint>
#include <memory>

#include "zeb_core/dutrans.h"
#include "zeb_core/histio.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/writeoptions.h"

namespace zeb {

class TxtCacheView;
struct HistOutputSet;

// The history object of the input plug: holds the mesh and keeps its
// derived data in step with a triangulation that grows under it.
class RFHistObject : public HistObject {
  public:
    explicit RFHistObject(DuTransFactory& factory);
    ~RFHistObject() override;

    void SetTriang(DuTriang* triang) override;
    void SetHistory(DuHistory* history) override;
    // After a change of the vertex count: normals grown to the coordinates
    // and marked stale, strips stale; |full| also drops an empty history.
    void Refresh(bool full);
    DuTrans* GetDuTrans();
    // Gives the mesh up (null when there is none).
    std::unique_ptr<DuTrans> TakeMesh() { return std::move(mesh_); }
    bool HasMesh() const { return mesh_ != nullptr; }

  private:
    std::unique_ptr<DuTrans> mesh_;
    std::int32_t cachedVerts_ = -1;
};

class RFOHistPlug : public RFOPlug {
  public:
    RFOHistPlug();
    ~RFOHistPlug() override;

    void Setup(DuTrans* object, const WriteOptions* options);
    void Write(BitStream& stream, void* context) override;
    // Registers the plug-ins of |set| that the options and the object ask
    // for.
    void AddPlugIns(HistOutputSet& set, HistIO& block);

    const WriteOptions& Options() const { return options_; }

  private:
    DuTrans* object_ = nullptr;
    std::int32_t reserved_[2] = {0, 0};
    WriteOptions options_;
};

class RFIHistPlug : public RFIDuTransPlug {
  public:
    RFIHistPlug();
    ~RFIHistPlug() override;

    // Notes the non-standard block in the file's errors and reads it.
    void Read(BitStream& stream, RFIFile& file) override;
    std::unique_ptr<DuTrans> TakeDuTrans(bool needTriang) override;
    DuTrans* LockDuTrans(bool needTriang) override;
    void UnlockDuTrans() override;
    void SetTxtCache(TxtCacheView* cache) override { cache_ = cache; }
    void SetMeshSource(UMFMeshSource* source) override { source_ = source; }

    // The object being read (for progress); null before Read.
    RFHistObject* HistoryObject() const { return object_.get(); }

  private:
    std::unique_ptr<RFHistObject> object_;
    TxtCacheView* cache_ = nullptr;
    UMFMeshSource* source_ = nullptr;
    std::unique_ptr<UMFMeshSource> ownSource_;
};

// The "hist" reader factory: every plug it makes shares the texture view
// and the mesh source.
class RFIHistPlugFactory : public RFIPlugFactory {
  public:
    RFIHistPlugFactory(std::shared_ptr<TxtCacheView> cache,
                       std::shared_ptr<UMFMeshSource> source)
        : cache_(std::move(cache)), source_(std::move(source)) {}
    RFIPlug* Create() override;

  private:
    std::shared_ptr<TxtCacheView> cache_;
    std::shared_ptr<UMFMeshSource> source_;
};

}  // namespace zeb
