// Several textures on one mesh, and combining single-texture meshes into
// one such mesh.
#include "zeb_core/multitxt.h"

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"

#include <cstring>
#include <string>

namespace zeb {

namespace {

// Keeps texture ids inside the face and vertex records of a triangulation, sorts faces by those
// ids, and merges several meshes into one that carries all their textures. Attach reserves a
// 4-byte slot in each kind of record and has to run before the record pools are built; the id
// accessors then reach the slot by byte offset. While an offset is 0, ids read as -1 and writes
// are dropped. CombineObjects follows that order for a new triangulation, then copies each source
// in and shifts its indices.
std::int32_t ReadWord(const void* record, std::int32_t offset) {
    std::int32_t value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

void WriteWord(void* record, std::int32_t offset, std::int32_t value) {
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof value);
}

}  // namespace

void DuMultiTxt::Attach(DuTriang* t) {
    // A triangulation set earlier wins: t is then ignored and the slots go into the one already
    // held.
    if (!triang) triang = t;
    vertTexSlot = triang->AddVertData(4);
    faceTexSlot = triang->AddFaceData(4);
}

std::int32_t DuMultiTxt::AddTxtInfo(const Ref<TxtInfo>& texture) {
    // An id is a position in the list, and no search for an equal texture is made, so adding one
    // twice yields two ids.
    textures.Append(texture);
    return textures.Count() - 1;
}

std::int32_t DuMultiTxt::FaceTexId(DuFace* face) const {
    return faceTexSlot ? ReadWord(face, faceTexSlot) : -1;
}
void DuMultiTxt::SetFaceTexId(DuFace* face, std::int32_t id) const {
    if (faceTexSlot) WriteWord(face, faceTexSlot, id);
}
std::int32_t DuMultiTxt::VertTexId(DuVert* vert) const {
    return vertTexSlot ? ReadWord(vert, vertTexSlot) : -1;
}
void DuMultiTxt::SetVertTexId(DuVert* vert, std::int32_t id) const {
    if (vertTexSlot) WriteWord(vert, vertTexSlot, id);
}

void DuMultiTxt::GetFaceTexIds(DynArray<std::int32_t>& out) const {
    out.Resize(0);
    out.Resize(triang->GetVSpan());
    for (std::int32_t& id : out) id = -1;
    for (DuFace* f = triang->Faces(); f; f = f->next) {
        if (f->flags & DuFace::kNotPresent) continue;
        const std::int32_t id = FaceTexId(f);
        for (DuVert* v : f->vert) {
            // Later faces overwrite earlier ones: around a vertex of texture 0, faces with ids 2,
            // 0, 3 in list order leave 3.
            if (v && v->index >= 0 && id != VertTexId(v)) out[v->index] = id;
        }
    }
}

std::int32_t DuMultiTxt::CountFacesPerTexture(DynArray<std::int32_t>& counts,
                                              std::uint32_t faceMask) const {
    counts.Resize(0);
    counts.Resize(textures.Count() + 1);
    std::int32_t n = 0;
    for (DuFace* f = triang->Faces(); f; f = f->next) {
        if (f->flags & faceMask) continue;
        const std::int32_t id = FaceTexId(f);
        // An id naming no texture of the list belongs to no group.
        if (id < -1 || id >= textures.Count()) continue;
        ++counts[id + 1];
        ++n;
    }
    return n;
}

DynArray<DuFace*>& DuMultiTxt::GroupFacesByTexture(std::uint32_t faceMask) {
    const std::int32_t n = CountFacesPerTexture(faceCounts, faceMask);
    groupedFaces.Resize(0);
    // Returns with groupStarts as an earlier call left it, so its entries apply only when the
    // result is not empty.
    if (n == 0) return groupedFaces;
    groupedFaces.Resize(n);
    groupStarts.Resize(0);
    groupStarts.Resize(textures.Count() + 1);
    // Each group's end, then filled from there backwards.
    std::int32_t end = 0;
    for (std::int32_t g = 0; g < faceCounts.Count(); ++g) {
        end += faceCounts[g];
        groupStarts[g] = end;
    }
    for (DuFace* f = triang->Faces(); f; f = f->next) {
        if (f->flags & faceMask) continue;
        const std::int32_t id = FaceTexId(f);
        if (id < -1 || id >= textures.Count()) continue;
        // With one texture and faces of ids 0, -1, 0, the ends are 1 and 3; the faces land at 2, 0
        // and 1, and the ends have moved down to the starts, 0 and 1. The filter above must match
        // the counting pass, or a group would run into its neighbour.
        groupedFaces[--groupStarts[id + 1]] = f;
    }
    return groupedFaces;
}

void DuMultiTxt::TrimSecondary() {
    std::int32_t span = 0;
    for (DuVert* v = triang->Verts(); v; v = v->next) {
        if (!(v->flags & DuVert::kNotPresent) && VertTexId(v) != -1)
            span = std::max(span, v->index + 1);
    }
    secondary.Resize(std::min(span, secondary.Count()));
    // Grows a short array as well: 4 entries and a highest index of 5 give 6.
    secondary.Resize(span);
    secondary.SetCapacity(span);
}

bool DuMultiTxt::HasSingleTexture(const DynArray<DuFace*>& faces) const {
    // A separate flag is needed because -1 is an id like the others here. A list without a present
    // face gives true.
    bool seen = false;
    std::int32_t first = 0;
    for (DuFace* f : faces) {
        if (f->flags & DuFace::kNotPresent) continue;
        const std::int32_t id = FaceTexId(f);
        if (!seen) {
            seen = true;
            first = id;
        } else if (id != first) {
            return false;
        }
    }
    return true;
}

bool DuMultiTxt::NoAttachments(DuTrans* const* meshes, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (meshes[i] && meshes[i]->GetAttachmentCount() > 0) return false;
    }
    return true;
}

void DuTrans::CombineObjects(DuTrans* const* meshes, std::int32_t count,
                             DuTrans& destination) {
    auto* t = new DuTriang(-1, -1, 1000);
    auto* m = new DuMultiTxt(t);
    m->Attach(t);
    t->BuildPools();
    destination.SetTriang(t);
    destination.SetMultiTxt(m);

    auto takesPart = [](const DuTrans* s) { return s && !(s->flags & kExcluded); };
    std::int32_t room = destination.coords.Count();
    for (std::int32_t i = 0; i < count; ++i) {
        if (takesPart(meshes[i])) room += meshes[i]->coords.Count();
    }
    destination.coords.Reserve(room);

    std::int32_t faceBase = 0, vertBase = 0;
    DynArray<DuFace*> newFaces;
    DynArray<DuVert*> newVerts;
    for (std::int32_t i = 0; i < count; ++i) {
        DuTrans& s = *meshes[i];
        if (!takesPart(&s)) continue;
        const std::int32_t n = s.coords.Count();
        if (s.triang_) {
            CopyTriang(*s.triang_, *t, &newFaces, &newVerts, nullptr);
        } else {
            // Otherwise the previous object's records would be renumbered a second time.
            newFaces.Resize(0);
            newVerts.Resize(0);
        }
        const bool blank = s.txtCoords.Count() == 0 || s.txtCoords.Count() != n;
        if (blank)
            LogLine("object #" + std::to_string(i) + " will receive blank txtcoords");
        // Each textured source gets an id of its own: textured, plain, textured gives 0, -1, 1.
        const std::int32_t id = s.texture_ ? m->AddTxtInfo(s.texture_) : -1;
        for (DuFace* f : newFaces) {
            if (f->index < 0) continue;
            f->index += faceBase;
            m->SetFaceTexId(f, id);
        }
        faceBase += newFaces.Count();
        m->primary.Resize(m->primary.Count() + n);
        for (std::int32_t v = 0; v < n; ++v) destination.coords.Append(s.coords[v]);
        for (DuVert* v : newVerts) {
            if (v->index < 0) continue;
            const std::int32_t own = v->index;
            v->index = vertBase + own;
            // Texture coordinates are looked up by the source's index, saved before the shift; a
            // vertex at or past n has none to copy.
            if (own < n) m->primary[v->index] = blank ? FPoint{} : s.txtCoords[own];
            m->SetVertTexId(v, -1);
        }
        // Advances by coordinates, not by copied vertices, to match what was appended: after an
        // object with 8, vertex 2 of the next becomes 10.
        vertBase += n;
    }
}

}  // namespace zeb
