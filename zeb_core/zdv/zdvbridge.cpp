// The ZDV export's mesh: faces and JPEG textures collected, cleaned up and
// written with the library's top-level writer.
#include "zeb_core/zdv/zdvbridge.h"

#include <cstring>
#include <memory>
#include <utility>

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/errorx.h"
#include "zeb_core/jpegio.h"
#include "zeb_core/mergemap.h"
#include "zeb_core/propcopy.h"
#include "zeb_core/snap.h"
#include "zeb_core/triangrepair.h"
#include "zeb_core/txtplugs.h"
#include "zeb_core/writeoptions.h"

namespace {

// AddTexture compresses with this value and the entry's record states the same one, so the bytes
// and their description agree.
constexpr std::int32_t kZdvJpegQuality = 85;

// Collects the JPEG writer's output in an entry's byte array.
class TZdvByteSink : public jpeg_custom::virt_dest_mgr {
  public:
    // The sink keeps a reference only, so the array must outlive it; AddTexture passes the entry's
    // own array.
    explicit TZdvByteSink(zeb::DynArray<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Write(const std::uint8_t* bytes, std::int32_t count) override {
        if (count <= 0) return true;
        const std::int32_t at = bytes_.Count();
        // The old count is taken before the array grows, so each block lands behind the earlier
        // ones.
        bytes_.Resize(at + count);
        std::memcpy(bytes_.Data() + at, bytes, std::size_t(count));
        return true;
    }
    bool Finish() override { return true; }

  private:
    zeb::DynArray<std::uint8_t>& bytes_;
};

// The original index of vertex |v| of the triangulation: vertices past
// |count| are copies of remap[v - count].
std::int32_t ZdvSourceVertex(std::int32_t v, std::int32_t count,
                             const zeb::DynArray<std::int32_t>& remap) {
    while (v >= count && v - count < remap.Count()) v = remap[v - count];
    // A copy can stand for another copy, hence the loop. With count 6 and remap {2, 6}, vertex 7
    // leads to remap[1] = 6, which leads to remap[0] = 2. A vertex below count comes back
    // unchanged.
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plugs, entries, streams

void TZdvJpegPlug::Write(zeb::BitStream& stream, void*) {
    if (bytes_ == nullptr) return;
    for (std::uint8_t b : *bytes_) stream.WriteBits(b, 8);
}

// The image plug holds a pointer to this entry's own byte array, which is still empty here and
// filled later by AddTexture. A copied entry would point into its source, which is why copying is
// deleted.
TZdvTextureEntry::TZdvTextureEntry() {
    image.SetBytes(&bytes);
    texture.minfilt = 1;
    texture.magfilt = 1;
    texture.applymode = 1;
    texture.mipmap = 0;
    texture.quality = kZdvJpegQuality;
}

TZdvFileBitStream::~TZdvFileBitStream() {
    // A device that refuses the tail shows in the file's error state.
    try {
        // This must run in this destructor: once the base destructor runs, virtual calls no longer
        // reach this class's WriteBytes. An exception leaving a destructor would end the program,
        // so it is caught.
        FinishWriting();
    } catch (const zeb::ErrorX&) {
    }
}

std::int32_t TZdvFileBitStream::ReadBytes(std::int32_t, std::uint8_t*) {
    return 0;
}

std::int32_t TZdvFileBitStream::WriteBytes(std::int32_t count,
                                           const std::uint8_t* source) {
    // The result is the number of bytes the C library accepted, which can be less than count.
    if (file_ == nullptr || count <= 0) return 0;
    return std::int32_t(std::fwrite(source, 1, std::size_t(count), file_));
}

void TZdvHistFile::CollectTextures(std::vector<zeb::RFOPlug*>& plugs, zeb::DuTrans&,
                                   const zeb::WriteOptions&) {
    for (TZdvTextureEntry* entry : textures_) {
        if (entry == nullptr) continue;
        entry->image.SetBytes(&entry->bytes);
        // Numbers are list positions, so a removed texture leaves a gap and the others keep the
        // ids that faces were given.
        entry->texture.writeId = entry->number;
        auto plug = std::make_unique<zeb::RFOGeneralTxmPlug>();
        plug->SetTexture(&entry->texture, &entry->image, false);
        plugs.push_back(Keep(std::move(plug)));
    }
}

// ---------------------------------------------------------------------------
// The bridge

TZdvMeshBridge::TZdvMeshBridge() : mesh_(new zeb::DuTrans()) {}

TZdvMeshBridge::~TZdvMeshBridge() {
    // The mesh's materials refer to the entries' records.
    delete mesh_;
    // Places emptied by RemoveTexture hold null, which delete accepts.
    for (TZdvTextureEntry* entry : textures_) delete entry;
}

TZdvTextureEntry* TZdvMeshBridge::AddTexture(std::int32_t width, std::int32_t height,
                                             const std::uint32_t* pixels) {
    if (pixels == nullptr || width < 1 || height < 1) return nullptr;
    auto entry = std::make_unique<TZdvTextureEntry>();
    entry->texture.SetSize(width, height);

    // Row r of the picture is row r of the pixels, as RGB.
    zeb::Snap picture(width, height, 0, 3);
    for (std::int32_t r = 0; r < height; ++r) {
        const std::uint32_t* in = pixels + std::size_t(r) * std::size_t(width);
        std::uint8_t* out = picture.Row(r);
        for (std::int32_t x = 0; x < width; ++x) {
            // The top byte of the pixel is dropped: 0x00112233 becomes the bytes 0x11, 0x22, 0x33.
            out[3 * x] = std::uint8_t(in[x] >> 16);
            out[3 * x + 1] = std::uint8_t(in[x] >> 8);
            out[3 * x + 2] = std::uint8_t(in[x]);
        }
    }
    jpeg_custom::SnapPixelSource source(picture, width, height);
    TZdvByteSink sink(entry->bytes);
    bool compressed = false;
    try {
        compressed = jpeg_custom::WriteJpeg(sink, source, kZdvJpegQuality, true);
    } catch (const zeb::ErrorX&) {
        // An exception ends in the same path as a false result: the entry is freed, nothing is
        // listed and no number is used up.
        compressed = false;
    }
    if (!compressed || entry->bytes.IsEmpty()) {
        zeb::LogLine("zdv: a texture could not be compressed");
        return nullptr;
    }
    // The number is taken only on success and together with the append, so it equals the entry's
    // index in textures_. The count never goes down, not even in RemoveTexture.
    entry->number = textureCount_++;
    textures_.Append(entry.get());
    return entry.release();
}

// The normal is ignored; a face's orientation comes from the order of its corners alone.
void TZdvMeshBridge::AddPolygon(std::int32_t n, const double*, const double* positions,
                                const double* textureCoords, TZdvTextureEntry* entry) {
    if (mesh_ == nullptr || n <= 0 || positions == nullptr) return;
    // Index of the polygon's first corner. Positions and texture coordinates grow in step, with
    // zero-argument points where none are given, so one index serves both arrays.
    const std::int32_t b = mesh_->coords.Count();
    for (std::int32_t i = 0; i < n; ++i) {
        const double* p = positions + 3 * i;
        mesh_->coords.Append(zeb::FVector{float(p[0]), float(p[1]), float(p[2])});
        zeb::FPoint t;
        if (textureCoords != nullptr) {
            t.x = float(textureCoords[2 * i]);
            t.y = float(textureCoords[2 * i + 1]);
        }
        textureCoords_.Append(t);
    }
    const std::int32_t texture = entry != nullptr ? entry->number : -1;
    // A fan around the first corner, with the corner order reversed. For n = 4 and b = 8 the
    // triangles are (8, 10, 9) and (8, 11, 10). One or two corners give no triangle.
    for (std::int32_t k = 1; k + 1 < n; ++k) {
        triangles_.Append(b);
        triangles_.Append(b + k + 1);
        triangles_.Append(b + k);
        triangleTextures_.Append(texture);
    }
}

// Triangles keep the number of a removed texture, and CleanUp gives its material no texture
// record. Call this before CleanUp, which stores pointers to the entries' records in the mesh.
void TZdvMeshBridge::RemoveTexture(TZdvTextureEntry* entry) {
    if (entry == nullptr) return;
    if (entry->number >= 0 && entry->number < textures_.Count() &&
        textures_[entry->number] == entry) {
        textures_[entry->number] = nullptr;
    }
    delete entry;
}

void TZdvMeshBridge::CleanUp() {
    if (cleaned_ || mesh_ == nullptr) return;
    cleaned_ = true;
    zeb::DuTrans& mesh = *mesh_;
    auto* triang = new zeb::DuTriang(-1, -1, 1000);
    mesh.SetTriang(triang);
    auto* material = new zeb::DuCreaseMat();
    material->EnableCreaseTxtCoords();
    material->Attach(triang);
    auto* normals = new zeb::DuCreaseNorm();
    normals->SetUseCreaseAngle(1);
    normals->creaseAngle = 60.0f;
    normals->Attach(triang);
    triang->BuildPools();
    // The material takes over the collected coordinates without a copy, so all polygons must have
    // been added by now.
    std::swap(material->txtCoords, textureCoords_);
    mesh.SetCreaseMat(material);
    mesh.SetCreaseNorm(normals);

    // If any triangle is untextured, material 0 is kept for it and the textures move up by one.
    // With two textures and a triangle of -1, the materials are none, texture 0, texture 1, and
    // number + blank gives 0, 1 and 2. Otherwise the texture number is the material index.
    std::int32_t blank = 0;
    for (std::int32_t t : triangleTextures_)
        if (t < 0) blank = 1;
    for (std::int32_t i = 0; i < textureCount_ + blank; ++i) {
        zeb::DuMaterial& m = material->AddMaterial();
        if (i >= blank) {
            TZdvTextureEntry* entry = textures_[i - blank];
            m.SetTxtInfo(entry != nullptr ? &entry->texture : nullptr);
        }
    }

    zeb::LogLine("to triang...");
    const std::int32_t count = mesh.coords.Count();
    zeb::DynArray<std::int32_t> remap;
    zeb::ToTriang(triangles_, count, remap, triang);
    if (count > 0) {
        for (std::int32_t r : remap) {
            // Taken into a local first, because Append may move the array the element lives in.
            // Going in remap order, a copy of an earlier copy finds its position already appended.
            const zeb::FVector copy = mesh.coords[r];
            mesh.coords.Append(copy);
        }
    }
    // Each face keeps its triangle's number; its corners may have turned
    // round, so each takes the coordinate of its own vertex.
    for (zeb::DuFace* face = triang->Faces(); face != nullptr; face = face->next) {
        const std::int32_t f = face->index;
        if (f < 0 || f >= triangleTextures_.Count()) continue;
        zeb::SetSlot(face, material->materialSlot,
                     std::uint32_t(triangleTextures_[f] + blank));
        for (int k = 0; k < 3; ++k) {
            // The triangle's own corner k is the fallback. If triangle (8, 10, 9) comes back
            // starting at vertex 10, corner 0 takes coordinate 10 instead of 8.
            std::int32_t corner = triangles_[3 * f + k];
            if (face->vert[k] != nullptr) {
                const std::int32_t v =
                    ZdvSourceVertex(face->vert[k]->index, count, remap);
                for (int j = 0; j < 3; ++j)
                    if (triangles_[3 * f + j] == v) corner = v;
            }
            zeb::SetSlot(face, material->txtCoordSlot, std::uint32_t(corner), k);
        }
    }

    zeb::LogLine("to umf connectivity...");
    std::int32_t verts = -1;
    std::int32_t faces = -1;
    // Welding can make further merges possible, so it repeats until vertex and face counts stand
    // still, at most ten times. The starting counts of -1 keep the first round from stopping.
    for (int round = 0; round < 10; ++round) {
        zeb::DuTriang* t = mesh.Triang();
        if (t->VertCount() == verts && t->FaceCount() == faces) break;
        verts = t->VertCount();
        faces = t->FaceCount();
        zeb::MergeMap merge(mesh, 0, nullptr);
        if (merge.Init()) {
            const std::int32_t merged = merge.MakeMap(-0.001f);
            // After the first round has cleaned the triangulation up, a map
            // that merges and splits nothing would leave it as it is: the
            // loop ends without the clean-up's passes over the mesh.
            if (round > 0 && merged == 0 && merge.AddedCount() == 0) break;
            merge.ApplyMap();
        }
    }
    zeb::RemoveUnattachedVerts(mesh, 0);
    zeb::MakeTriangConnectivity(*mesh.Triang(), -1);
}

bool TZdvMeshBridge::WriteFile(std::FILE* file, std::string* error) {
    if (mesh_ == nullptr || file == nullptr) {
        if (error) *error = mesh_ ? "zdv: no output file" : "zdv: nothing to write";
        return false;
    }
    bool written = false;
    try {
        CleanUp();
        zeb::WriteOptions options;
        // With the default 0xb7, clearing 0x10 gives 0xa7 and setting 0x08 gives 0xaf.
        options.flags2 &= std::uint8_t(~zeb::WriteOptions::kStretchInterleave);
        options.flags2 |= zeb::WriteOptions::kTexturesAfterObjects;
        options.threads = 1;
        {
            // The inner block destroys the stream, and so flushes it, before ferror is asked. The
            // writer is declared later and therefore goes first, while its stream still exists.
            TZdvFileBitStream stream(file);
            stream.Reset(zeb::BitStream::kWriting);
            TZdvHistFile writer(stream, textures_);
            zeb::DuTrans* objects[] = {mesh_};
            writer.Write(objects, &options);
        }
        // The stream wrote out its last bytes when it was destroyed.
        written = std::ferror(file) == 0;
        if (!written && error) *error = "zdv: write error";
    } catch (const zeb::ErrorX& e) {
        std::string text = std::string(e.Where() ? e.Where() : "unknown") + ": " +
                           (e.Message() ? e.Message() : "unknown");
        zeb::LogLine(text);
        if (error) *error = text;
        written = false;
    }
    // The mesh is given up after success and failure alike, so a bridge writes once and a second
    // call reports nothing to write. The texture entries stay until the bridge is destroyed.
    delete mesh_;
    mesh_ = nullptr;
    return written;
}
