// The mesh side of the ZDV export: the bridge collects the exported faces
// and their textures into one mesh of the mesh library, with every texture
// compressed to JPEG as it arrives, cleans the mesh up (triangulation,
// creases, welding, connectivity) and writes it through the library's
// top-level writer over the export's output file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zeb_core/dynarray.h"
#include "zeb_core/iobitstream.h"
#include "zeb_core/rfohistfile.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/txtinfo.h"

namespace zeb {
class DuTrans;
}

// The plug "jpeg" of an exported texture: its bytes, compressed already,
// go into the file unchanged.
class TZdvJpegPlug : public zeb::RFOPlug {
  public:
    TZdvJpegPlug() : zeb::RFOPlug("jpeg") {}
    void SetBytes(const zeb::DynArray<std::uint8_t>* bytes) { bytes_ = bytes; }
    void Write(zeb::BitStream& stream, void* context) override;

  private:
    const zeb::DynArray<std::uint8_t>* bytes_ = nullptr;  // not owned
};

// A texture record that lives inside its entry: the last released
// reference does not delete it.
class TZdvTextureInfo : public zeb::TxtInfo {
  public:
    void Destroy() override {}
};

// One exported texture: its record, its JPEG bytes and its number.
struct TZdvTextureEntry {
    TZdvTextureEntry();
    virtual ~TZdvTextureEntry() = default;
    TZdvTextureEntry(const TZdvTextureEntry&) = delete;
    TZdvTextureEntry& operator=(const TZdvTextureEntry&) = delete;

    TZdvJpegPlug image;
    TZdvTextureInfo texture;
    zeb::DynArray<std::uint8_t> bytes;
    std::int32_t number = 0;
};

class TZdvMeshBridgeBase {
  public:
    virtual ~TZdvMeshBridgeBase() = default;
    // A texture of |width| x |height| 32-bit pixels (0x00RRGGBB, rows top
    // down); null when it cannot be compressed.
    virtual TZdvTextureEntry* AddTexture(std::int32_t width, std::int32_t height,
                                         const std::uint32_t* pixels) = 0;
    // A face of |n| corners: n (x, y, z) positions and n (u, v) texture
    // coordinates; |entry| null for an untextured face.
    virtual void AddPolygon(std::int32_t n, const double normal[3],
                            const double* positions, const double* textureCoords,
                            TZdvTextureEntry* entry) = 0;
    // Cleans the mesh up and writes it into |file|; false, with the reason
    // in the log and in |error|, when it could not be written.
    virtual bool WriteFile(std::FILE* file, std::string* error) = 0;
};

class TZdvMeshBridge : public TZdvMeshBridgeBase {
  public:
    TZdvMeshBridge();
    ~TZdvMeshBridge() override;
    TZdvMeshBridge(const TZdvMeshBridge&) = delete;
    TZdvMeshBridge& operator=(const TZdvMeshBridge&) = delete;

    TZdvTextureEntry* AddTexture(std::int32_t width, std::int32_t height,
                                 const std::uint32_t* pixels) override;
    void AddPolygon(std::int32_t n, const double normal[3], const double* positions,
                    const double* textureCoords, TZdvTextureEntry* entry) override;
    bool WriteFile(std::FILE* file, std::string* error) override;
    // Forgets |entry| (its place in the list stays empty) and deletes it.
    virtual void RemoveTexture(TZdvTextureEntry* entry);
    virtual const char* GetFormatWord() const { return "zdv"; }

    // What was collected so far, for the writer and tests.
    zeb::DuTrans* Mesh() const { return mesh_; }
    const zeb::DynArray<std::int32_t>& Triangles() const { return triangles_; }
    const zeb::DynArray<std::int32_t>& TriangleTextures() const {
        return triangleTextures_;
    }
    const zeb::DynArray<zeb::FPoint>& TextureCoords() const { return textureCoords_; }
    std::int32_t TextureCount() const { return textureCount_; }
    TZdvTextureEntry* Entry(std::int32_t number) const {
        return number >= 0 && number < textures_.Count() ? textures_[number] : nullptr;
    }
    // What WriteFile does to the mesh before it writes it: triangulation,
    // creases, welding, connectivity. Runs once; a later call (and the one
    // WriteFile makes) does nothing.
    void CleanUp();

  private:
    zeb::DuTrans* mesh_;
    // Three vertex indices per triangle.
    zeb::DynArray<std::int32_t> triangles_;
    // The texture number of each triangle, -1 for none.
    zeb::DynArray<std::int32_t> triangleTextures_;
    std::int32_t textureCount_ = 0;
    // One per vertex.
    zeb::DynArray<zeb::FPoint> textureCoords_;
    zeb::DynArray<TZdvTextureEntry*> textures_;
    bool cleaned_ = false;
};

// The top-level writer of the export: every texture of the bridge goes
// into the file as "txm" with its JPEG bytes, used by a face or not.
class TZdvHistFile : public zeb::RFOHistFile {
  public:
    TZdvHistFile(zeb::BitStream& stream, const zeb::DynArray<TZdvTextureEntry*>& textures)
        : zeb::RFOHistFile(stream), textures_(textures) {}
    void CollectTextures(std::vector<zeb::RFOPlug*>& plugs, zeb::DuTrans& object,
                         const zeb::WriteOptions& options) override;

  private:
    const zeb::DynArray<TZdvTextureEntry*>& textures_;
};

// A bit stream that writes into a C file (not owned); it reads nothing.
class TZdvFileBitStream : public zeb::IOBitStream {
  public:
    explicit TZdvFileBitStream(std::FILE* file) : file_(file) {}
    // Writes out what is still buffered.
    ~TZdvFileBitStream() override;
    std::int32_t ReadBytes(std::int32_t count, std::uint8_t* destination) override;
    std::int32_t WriteBytes(std::int32_t count, const std::uint8_t* source) override;

  private:
    std::FILE* file_;
};
