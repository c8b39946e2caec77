// `zeb::RFOHistFile`, the top-level writer of the mesh library: it turns a
// list of mesh objects into one tagged file. Every choice is steered by a
// `zeb::WriteOptions` record handed down to each plug it makes.
//
//   new layout   "zdv" { "gp" { [before] [bsph] [bbox]
//                               "gp" { object, its textures, ... [inside] }
//                               [after] } }
//                (or "zeb" { "grp" | "pargrp" { ... } } without kNewLayout)
//   old layout   32-bit object count, then one HistIO block per object
//
// An object is written as "umf" when its triangulation's vertex fans are
// closed, when it carries a UMF history or when the options ask for "umf"
// throughout; otherwise as "hist". A texture shared by several objects or
// materials gets one texture plug; its write id numbers it in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zeb_core/dynarray.h"
#include "zeb_core/writeoptions.h"

namespace zeb {

class BitStream;
class DuTrans;
class RFOPlug;
class RFOUMFPlug;
class TxtInfo;
class UMFPlugFactory;

class RFOHistFile {
  public:
    // The stream is not owned; the library's UMF plug factories are
    // registered here.
    explicit RFOHistFile(BitStream& stream);
    virtual ~RFOHistFile();
    RFOHistFile(const RFOHistFile&) = delete;
    RFOHistFile& operator=(const RFOHistFile&) = delete;

    // Writes |objects| with |options| (null: the defaults). Objects without
    // a triangulation or without coordinates are logged and left out. When
    // the options' box is not marked valid it becomes the union of the
    // written objects' boxes and is marked so. Library errors are thrown
    // through; the plugs made so far are released on the way.
    void Write(std::span<DuTrans* const> objects, WriteOptions* options);

    // Lets every registered UMF plug factory add its output plugs to |plug|.
    virtual void MakeUMFWriterPlugs(RFOUMFPlug& plug, DuTrans& object);
    // Appends the texture plugs |object| needs to |plugs|: its texture (with
    // kSingleTexture), its texture list (with kTextureList) and the texture
    // of every textured material of its crease material.
    virtual void CollectTextures(std::vector<RFOPlug*>& plugs, DuTrans& object,
                                 const WriteOptions& options);

    // The next file-local texture id.
    std::int32_t TextureCounter() const { return textureCounter_; }
    BitStream& Stream() { return stream_; }

  protected:
    // Gives |texture| an id and a "txm" or "txt" plug unless it has one in
    // this file already.
    void AddTexturePlug(std::vector<RFOPlug*>& plugs, TxtInfo* texture,
                        const WriteOptions& options);
    // Keeps |plug| until the running Write ends and answers it.
    RFOPlug* Keep(std::unique_ptr<RFOPlug> plug);

  private:
    void WriteOldLayout(std::span<DuTrans* const> valid, const WriteOptions& options);
    void WriteNewLayout(std::span<DuTrans* const> valid, const WriteOptions& options);

    BitStream& stream_;
    DynArray<UMFPlugFactory*> factories_;
    std::int32_t textureCounter_ = 0;
    // The plugs the running Write made.
    std::vector<std::unique_ptr<RFOPlug>> made_;
};

}  // namespace zeb
