// Element addition and reordering of the per-vertex arrays, renumbering
// after vertex removal, and property copying between meshes.
#include "zeb_core/propcopy.h"

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/fixedpool.h"
#include "zeb_core/meshutil.h"
#include "zeb_core/triangrepair.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zeb {

namespace {

using namespace copyitem;

// Extends one array for vertices added behind the first |m|: new entry m + i becomes a copy of
// entry sources[i]. With m = 4 and sources {1, 3}, entry 4 repeats entry 1 and entry 5 repeats
// entry 3. An empty array means the mesh lacks that property, and it stays empty.
template <class T>
void AddElemsTo(DynArray<T>& a, const DynArray<std::int32_t>& sources, std::int32_t m) {
    const std::int32_t n = sources.Count();
    if (a.IsEmpty()) return;
    if (a.Count() <= m) {
        a.Reserve(std::max(a.Count(), m) + n);
        if (a.Count() < m) {
            LogLine("AddElems_: property array too short... fixed");
            while (a.Count() < m) a.Append(T{});
        }
        // The bound is taken from the growing array, so a source may name an entry appended
        // earlier in this loop: with m = 4 and sources {1, 4}, entry 5 copies the new entry 4.
        for (const std::int32_t s : sources) {
            // A source outside the array gives a zero entry.
            const T value = s >= 0 && s < a.Count() ? a[s] : T{};
            a.Append(value);
        }
    } else if (a.Count() < m + n) {
        // An array already longer than |m| counts as extended by someone else: its entries are
        // kept, the sources are not consulted, and just the missing tail is filled with zeros.
        LogLine("AddElems_: property list too short... fixed");
        while (a.Count() < m + n) a.Append(T{});
    }
}

// A new array: entry records[i]->index = old[sources[i]] for present
// records (and |use| ones), the rest zero.
template <class T, class Use>
void Reorder(DynArray<T>& a, const DynArray<DuVert*>& records,
             const DynArray<std::int32_t>& sources, std::int32_t size, Use use) {
    if (a.IsEmpty()) return;
    // The result is built apart from the old array, since old and new numbers overlap. When
    // vertices 0 and 1 trade places, writing in place would lose one value before it was read.
    DynArray<T> fresh(size, T{});
    for (std::int32_t i = 0; i < records.Count() && i < sources.Count(); ++i) {
        const DuVert* v = records[i];
        if ((v->flags & DuVert::kNotPresent) || !use(v)) continue;
        const std::int32_t s = sources[i];
        if (v->index >= 0 && v->index < size && s >= 0 && s < a.Count())
            fresh[v->index] = a[s];
    }
    a = std::move(fresh);
}

// Without kCloneTextures both meshes hold the same texture object, so a later change to it shows
// in both. A null texture gives an empty reference.
Ref<TxtInfo> Share(TxtInfo* texture, std::uint32_t effective) {
    if (!texture) return Ref<TxtInfo>();
    if (effective & kCloneTextures) return texture->Clone(0);
    return Ref<TxtInfo>(texture);
}

// The copy of the source face |f| in the context's table, or null.
DuFace* DestOf(const PropCopyContext& k, const DuFace* f) {
    // The table is indexed by the source face's number, not by its place in sourceFaces. A number
    // outside the table gives null, which callers have to test for before they write to the copy.
    return f->index >= 0 && f->index < k.destFaces.Count() ? k.destFaces[f->index]
                                                           : nullptr;
}

// The parts of a material the exclusion word lets through.
void CopyMaterial(DuMaterial& to, const DuMaterial& m, std::uint32_t exclusion,
                  std::uint32_t effective) {
    // An excluded part is left as it stands in |to|, so a material fresh from AddMaterial() keeps
    // its initial values there.
    if (!(exclusion & kMaterialParams)) {
        std::copy(std::begin(m.colour), std::end(m.colour), to.colour);
        to.presence = m.presence;
        to.value = m.value;
        to.hasParams = m.hasParams;
    }
    if (!(exclusion & kCreaseTextures)) {
        to.texture = Share(m.texture.Get(), effective);
        to.hasTexture = m.hasTexture;
    }
}

// Copies |n| consecutive words of a face slot: 3 for data kept per corner, 1 for data kept per
// face. The words go over unchanged, so an index among them must mean the same in the
// destination's list.
void CopyWord(DuFace* to, std::int32_t toSlot, DuFace* from, std::int32_t fromSlot,
              int n) {
    for (int i = 0; i < n; ++i) SetSlot(to, toSlot, GetSlot(from, fromSlot, i), i);
}

}  // namespace

void PropCopyContext::Reset() {
    source = destination = nullptr;
    sourceFaces.Resize(0);
    destFaces.Resize(0);
    sourceVerts.Resize(0);
    destVerts.Resize(0);
    sourceVertIndices.Resize(0);
    copy = exclusion = 0;
}

// ---------------------------------------------------------------------------
// Element addition and reordering

void DuTrans::AddElems_(const DynArray<std::int32_t>& sources, std::int32_t oldCount,
                        std::uint32_t exclusion) {
    // The same sources go to each array that is not excluded, which keeps the arrays parallel: one
    // vertex number finds its coordinate, normal and colour alike.
    if (!(exclusion & kCoords)) AddElemsTo(coords, sources, oldCount);
    if (!(exclusion & kTxtCoords)) AddElemsTo(txtCoords, sources, oldCount);
    if (!(exclusion & kNormals)) AddElemsTo(normals, sources, oldCount);
    if (!(exclusion & kColours)) AddElemsTo(vertColours, sources, oldCount);
}

// Takes charge of |triang|: it is deleted when there is nothing to build, and otherwise handed to
// the builder. For an unconnected one, the builder may add vertices and reports in |remap| which
// old vertex each came from, and the arrays are extended to match. A null or connected |triang|
// goes to the closed builder, with no arrays to extend.
void DuTrans::Triangulate(const DynArray<std::int32_t>& triples, DuTriang* triang) {
    DropTriang(false, false);
    if (triples.IsEmpty() || coords.IsEmpty()) {
        delete triang;
        return;
    }
    const std::int32_t n = coords.Count();
    if (triang && !triang->IsConnected()) {
        DynArray<std::int32_t> remap;
        SetTriang(ToTriang(triples, n, remap, triang));
        AddElems_(remap, n, 0);
    } else {
        SetTriang(ToTriangClosed(triples, triang, n));
    }
}

// Repairs the connectivity and lets the vertex arrays follow. The count |n| must be taken before
// the repair, because AddElems_ uses it as the border between old entries and those made for added
// vertices. Strips built on the former faces are dropped, as are the normals unless crease normals
// are in charge. A mesh without a connected triangulation is left alone.
void DuTrans::FixTriang() {
    if (!triang_ || !triang_->IsConnected()) return;
    triang_->DeleteHistory();
    triang_->SetNoConnectivity(true);
    DynArray<std::int32_t> remap;
    const std::int32_t n = coords.Count();
    ::zeb::FixTriang(triang_, n, remap, false);
    AddElems_(remap, n, 0);
    InvalidateStrips();
    if (!creaseNorm_) InvalidateNormals();
}

// Moves the array entries after a renumbering. On entry each record already carries its new index,
// while sources[i] still holds the old index of records[i]; swapping the two roles would scatter
// the data.
void DuTrans::ReorderElems(const DynArray<DuVert*>& records,
                           const DynArray<std::int32_t>& sources) {
    // Room for every index a record holds, even past the record count.
    std::int32_t size = records.Count();
    // Three records with indices 0, 2 and 5 give a size of 6, not 3; the gaps become zero entries.
    for (const DuVert* v : records) size = std::max(size, v->index + 1);
    const auto all = [](const DuVert*) { return true; };
    Reorder(coords, records, sources, size, all);
    Reorder(txtCoords, records, sources, size, all);
    Reorder(normals, records, sources, size, all);
    Reorder(vertColours, records, sources, size, all);
    if (DuMultiTxt* m = multiTxt_.Get()) {
        Reorder(m->primary, records, sources, size, all);
        // A vertex has a secondary coordinate just when it carries a texture id of its own, so the
        // entries of the others are left zero.
        const auto textured = [m](const DuVert* v) {
            return m->VertTexId(const_cast<DuVert*>(v)) != -1;
        };
        Reorder(m->secondary, records, sources, size, textured);
        std::int32_t span = 0;
        for (const DuVert* v : records) {
            if (!(v->flags & DuVert::kNotPresent) && textured(v))
                span = std::max(span, v->index + 1);
        }
        // Cuts the tail behind the last vertex that has its own texture: with such vertices at 0
        // and 3 out of 10, four entries stay. The minimum keeps an empty array from growing here,
        // since Reorder leaves it empty.
        m->secondary.Resize(std::min(span, m->secondary.Count()));
        m->secondary.SetCapacity(m->secondary.Count());
    }
    if (creaseMat_) creaseMat_->CompactTexCoords();
}

// Closes the gaps in the numbering of present vertices and faces, then moves the vertex arrays to
// match. Both lists are taken to run from the highest index down to 0, and VertCount() and
// FaceCount() must equal the number of present records for the numbers to end at 0. Vertices
// numbered 5, 2, 0 become 2, 1, 0, and array entry 2 is fetched from old entry 5.
void RemoveUnattachedVerts(DuTrans& mesh, std::uint32_t /*mark*/) {
    if (mesh.flags & DuTrans::kExcluded) return;
    DuTriang* t = mesh.Triang();
    if (!t) return;
    bool inOrder = true;
    std::int32_t expect = t->VertCount() - 1;
    for (DuVert* v = t->Verts(); v && inOrder; v = v->next) {
        // The expected number goes down for present vertices alone, so a record marked not present
        // does not by itself count as a gap.
        if (!(v->flags & DuVert::kNotPresent)) inOrder = v->index == expect--;
    }
    expect = t->FaceCount() - 1;
    for (DuFace* f = t->Faces(); f && inOrder; f = f->next) {
        if (!(f->flags & DuFace::kNotPresent)) inOrder = f->index == expect--;
    }
    // With no gaps the arrays, flags and corner table are left untouched.
    if (inOrder) return;
    std::int32_t n = t->FaceCount();
    for (DuFace* f = t->Faces(); f; f = f->next) {
        if (!(f->flags & DuFace::kNotPresent)) f->index = --n;
    }
    HistoryLevelGuard guard(t->History());
    DynArray<DuVert*> records;
    DynArray<std::int32_t> sources;
    n = t->VertCount();
    for (DuVert* v = t->Verts(); v; v = v->next) {
        if (v->flags & DuVert::kNotPresent) continue;
        records.Append(v);
        // The old index has to be saved before the next line overwrites it; ReorderElems has no
        // other way to find the vertex's former entry.
        sources.Append(v->index);
        v->index = --n;
    }
    mesh.flags &= ~(DuTrans::kCoordMark | DuTrans::kBBoxValid);
    t->VertexCorners().SetCount(0);
    mesh.ReorderElems(records, sources);
}

// ---------------------------------------------------------------------------
// Crease material

const DuMaterial* DuCreaseMat::MaterialAt(DuFace* face) const {
    // Slot 0 means that no material slot was allocated. A stored number past the end of the list
    // gives null too, so callers test the result before using it.
    if (!materialSlot) return nullptr;
    const std::uint32_t i = GetSlot(face, materialSlot);
    return i < std::uint32_t(materials.Count()) ? &materials[std::int32_t(i)] : nullptr;
}

// Rebuilds the coordinate list from what present, textured faces use, in order of first use. A
// face with corners 4, 1, 4 as the first one leaves old entries 4 and 1 as new 0 and 1, and its
// corners become 0, 1, 0. A mesh with a history is skipped: faces marked not present are passed
// over below, and their slots would keep numbers of the old list.
void DuCreaseMat::CompactTexCoords() {
    if (!triang || triang->History() || txtCoords.IsEmpty() || !txtCoordSlot) return;
    DynArray<std::int32_t> map(txtCoords.Count(), -1);
    DynArray<FPoint> fresh;
    for (DuFace* f = triang->Faces(); f; f = f->next) {
        if (f->flags & DuFace::kNotPresent) continue;
        const DuMaterial* m = MaterialAt(f);
        if (!m || !m->hasTexture) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t old = GetSlot(f, txtCoordSlot, k);
            if (old >= std::uint32_t(txtCoords.Count())) continue;
            // A reference into the map, so setting it also records the new number for later
            // corners that share this coordinate.
            std::int32_t& to = map[std::int32_t(old)];
            if (to < 0) {
                to = fresh.Count();
                fresh.Append(txtCoords[std::int32_t(old)]);
            }
            SetSlot(f, txtCoordSlot, std::uint32_t(to), k);
        }
    }
    fresh.SetCapacity(fresh.Count());
    txtCoords = std::move(fresh);
}

// Stands in when the source has no crease material: one default material, with the faces in the
// table pointing to it. The 0 written below fits only if the material list was empty before.
void DuCreaseMat::CopyNothing(PropCopyContext& k) {
    AddMaterial();
    for (DuFace* f : k.destFaces) {
        if (f) SetSlot(f, materialSlot, 0);
    }
}

// Copies the materials in the order of the source, which lets the face slots take over the
// source's material numbers unchanged. This needs an empty material list at the start. The
// coordinates are likewise taken as a whole, so the corner indices stay valid.
void DuCreaseMat::CopyFrom(PropCopyContext& k) {
    const DuCreaseMat* from = k.source->CreaseMat();
    const std::uint32_t e = k.Effective();
    faceListsCurrent = 0;
    if (!from) {
        CopyNothing(k);
        return;
    }
    if (!(k.exclusion & kCreaseTextures)) txtCoords = from->txtCoords;
    for (const DuMaterial& m : from->materials) {
        DuMaterial& to = AddMaterial();
        CopyMaterial(to, m, k.exclusion, e);
    }
    for (DuFace* s : k.sourceFaces) {
        DuFace* d = DestOf(k, s);
        if (!d) continue;
        SetSlot(d, materialSlot, from->MaterialOf(s));
        const DuMaterial* m = from->MaterialAt(s);
        if (m && m->hasTexture && txtCoordSlot && from->txtCoordSlot)
            CopyWord(d, txtCoordSlot, s, from->txtCoordSlot, 3);
    }
    // Merging has to come after the loop above, which writes numbers that refer to the source's
    // unmerged list.
    if (!(k.copy & kKeepCreaseMat)) MergeMaterials();
}

// Copies just the materials and coordinates that the listed faces use, and renumbers them by first
// use. Starting from an empty list, faces with materials 3, 1, 3 get 0, 1, 0. The whole-mesh
// CopyFrom can keep the numbers as they are; here the two maps translate them, with -1 for an
// entry not copied yet.
void DuCreaseMat::CopySubsetFrom(PropCopyContext& k) {
    const DuCreaseMat* from = k.source->CreaseMat();
    const std::uint32_t e = k.Effective();
    faceListsCurrent = 0;
    if (!from) {
        CopyNothing(k);
        return;
    }
    DynArray<std::int32_t> coordMap(from->txtCoords.Count(), -1);
    DynArray<std::int32_t> materialMap(from->materials.Count(), -1);
    for (DuFace* s : k.sourceFaces) {
        if (s->flags & DuFace::kNotPresent) continue;
        DuFace* d = DestOf(k, s);
        const std::uint32_t mi = from->MaterialOf(s);
        if (!d || mi >= std::uint32_t(from->materials.Count())) continue;
        const DuMaterial& m = from->materials[std::int32_t(mi)];
        if (m.hasTexture && from->txtCoordSlot && txtCoordSlot) {
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t t = GetSlot(s, from->txtCoordSlot, c);
                if (t >= std::uint32_t(from->txtCoords.Count())) continue;
                std::int32_t& to = coordMap[std::int32_t(t)];
                if (to < 0) {
                    to = txtCoords.Count();
                    txtCoords.Append(from->txtCoords[std::int32_t(t)]);
                }
                SetSlot(d, txtCoordSlot, std::uint32_t(to), c);
            }
        }
        std::int32_t& to = materialMap[std::int32_t(mi)];
        if (to < 0) {
            // The count before AddMaterial() is the number the new material will have, so it must
            // be read first.
            to = materials.Count();
            DuMaterial& n = AddMaterial();
            CopyMaterial(n, m, k.exclusion, e);
            if (n.hasTexture) creaseTxtCoords = 1;
        }
        SetSlot(d, materialSlot, std::uint32_t(to));
    }
    MergeMaterials();
}

// ---------------------------------------------------------------------------
// Crease normals

bool DuCreaseNorm::CopyFrom(PropCopyContext& k) {
    const DuCreaseNorm* from = k.source->CreaseNorm();
    // The result tells the caller whether the normals themselves were taken over; on false,
    // CopyPropsFrom computes them from the new mesh.
    if (!from) return false;
    creaseByAngle = from->creaseByAngle;
    creaseAngle = from->creaseAngle;
    mergeAngle = from->mergeAngle;
    bool whole = false;
    // The normal list is shared by index among the faces, so it is copied as a whole or not at
    // all. For a part of the mesh just the angles and smoothing ids go over.
    if (k.sourceFaces.Count() == k.source->GetFaceCount() && normalSlot &&
        from->normalSlot) {
        normals = from->normals;
        for (DuFace* s : k.sourceFaces) {
            if (DuFace* d = DestOf(k, s)) CopyWord(d, normalSlot, s, from->normalSlot, 3);
        }
        whole = true;
    }
    // Smoothing ids are copied for a partial mesh too, and are thus in place before the caller
    // computes new normals.
    if (smoothIds && from->smoothIds && smoothSlot && from->smoothSlot) {
        for (DuFace* s : k.sourceFaces) {
            if (DuFace* d = DestOf(k, s)) CopyWord(d, smoothSlot, s, from->smoothSlot, 1);
        }
    }
    return whole;
}

// ---------------------------------------------------------------------------
// Multi-texture data

void DuMultiTxt::CopyFrom(PropCopyContext& k) {
    DuMultiTxt* from = k.source->MultiTxt();
    if (!from) return;
    const std::uint32_t e = k.Effective();
    DynArray<std::int32_t> counts;
    from->CountFacesPerTexture(counts, DuFace::kNotPresent);
    DynArray<std::int32_t> idMap(from->textures.Count(), -1);
    for (std::int32_t i = 0; i < from->textures.Count(); ++i) {
        // The count for texture i sits at i + 1. With counts {2, 5, 0, 1}, textures 0 and 2 are
        // added, while texture 1 keeps -1 in the map, which mapped() passes on as no texture.
        if (counts[i + 1] > 0) idMap[i] = AddTxtInfo(Share(from->textures[i].Get(), e));
    }
    const auto mapped = [&idMap](std::int32_t id) {
        return id >= 0 && id < idMap.Count() ? idMap[id] : -1;
    };
    for (DuFace* s : k.sourceFaces) {
        DuFace* d = DestOf(k, s);
        if (d && !(d->flags & DuFace::kNotPresent))
            SetFaceTexId(d, mapped(from->FaceTexId(s)));
    }
    // The face texture met at each source vertex, over the listed faces.
    DynArray<std::int32_t> faceTex(from->triang->GetVSpan(), -1);
    // A vertex can serve two textures: its own id goes with the secondary coordinate, and the id
    // of the other faces around it with the primary one. This loop finds that other id by noting
    // face textures that differ from the vertex's own; the last such face wins, and -1 means none
    // was met.
    for (DuFace* s : k.sourceFaces) {
        if (s->flags & DuFace::kNotPresent) continue;
        const std::int32_t id = from->FaceTexId(s);
        for (DuVert* v : s->vert) {
            if (v && v->index >= 0 && v->index < faceTex.Count() &&
                id != from->VertTexId(v))
                faceTex[v->index] = id;
        }
    }
    const std::int32_t span = triang->GetVSpan();
    primary.Resize(span);
    secondary.Resize(span);
    for (std::int32_t i = 0; i < k.destVerts.Count() && i < k.sourceVerts.Count(); ++i) {
        DuVert* d = k.destVerts[i];
        DuVert* s = k.sourceVerts[i];
        // The recorded source index has priority over the one in the vertex record, which serves
        // where the list is too short.
        const std::int32_t si =
            i < k.sourceVertIndices.Count() ? k.sourceVertIndices[i] : s->index;
        const std::int32_t v = d->index;
        if ((d->flags & DuVert::kNotPresent) || v < 0 || v >= span) continue;
        const auto at = [si](const DynArray<FPoint>& a) {
            return si >= 0 && si < a.Count() ? a[si] : FPoint{};
        };
        std::int32_t id = mapped(from->VertTexId(s));
        const std::int32_t faceId = v < faceTex.Count() ? mapped(faceTex[v]) : -1;
        if (faceId == -1 && id != -1) {
            primary[v] = at(from->secondary);
            id = -1;
        } else {
            primary[v] = at(from->primary);
        }
        SetVertTexId(d, id);
        if (id != -1) secondary[v] = at(from->secondary);
    }
    TrimSecondary();
}

// ---------------------------------------------------------------------------
// The two copy phases

void DuTrans::AttachPropsLike(DuTrans& s, const DynArray<DuFace*>& faces,
                              const DynArray<DuVert*>& verts, std::uint32_t c,
                              std::uint32_t x) {
    // First of the two phases: it creates the slots and side objects the copy will need, but no
    // values. CopyPropsFrom later looks at which of them exist to decide what to copy, so it has
    // to run second. Without a triangulation there is nothing to attach them to.
    if (!triang_) return;
    PropCopyContext words;
    words.copy = c;
    words.exclusion = x;
    const std::uint32_t e = words.Effective();
    // Four bytes per face, the same size that CopyPropsFrom moves with memcpy; the vertex colours
    // below follow the same rule.
    if (words.Handles(s.faceColourSlot != 0, kFaceColourSlot))
        faceColourSlot = triang_->AddFaceData(4);
    if (words.Handles(s.vertColourSlot != 0, kVertColourSlot))
        vertColourSlot = triang_->AddVertData(4);
    // When the listed faces share a single texture, the data is not made unless it is forced.
    // CopyPropsFrom then reduces it to one texture with plain vertex coordinates.
    if ((s.multiTxt_.Get() && !s.multiTxt_.Get()->HasSingleTexture(faces) &&
         !(x & kMultiTxt)) ||
        (e & kMultiTxt)) {
        auto* m = new DuMultiTxt(triang_);
        multiTxt_.Set(m);
        m->Attach(triang_);
    }
    const DuCreaseMat* from = s.creaseMat_;
    // Crease materials cost per-corner data, so they are made only when forced, when the source's
    // are to be kept, when the faces mix materials, or when one vertex needs two texture
    // coordinates. In the remaining cases CopyPropsFrom turns the one material into object-wide
    // properties.
    bool makeCrease = (e & kCreaseMat) != 0;
    if (!makeCrease && from && !(x & kCreaseMat)) {
        makeCrease = true;
        if (!(c & kKeepCreaseMat)) {
            bool mixed = false;
            for (DuFace* f : faces) {
                // faces[0] is read inside the loop alone, so an empty list is harmless and ends up
                // with no material and no crease data.
                mixed = mixed || from->MaterialOf(f) != from->MaterialOf(faces[0]);
            }
            if (!mixed) {
                const DuMaterial* m =
                    faces.IsEmpty() ? nullptr : from->MaterialAt(faces[0]);
                if (!m || !m->hasTexture) {
                    makeCrease = false;
                } else {
                    // Per-vertex coordinates do when every vertex sees one.
                    DynArray<FPoint> seen(verts.Count(), FPoint{});
                    BitSet marked(verts.Count());
                    bool differs = false;
                    for (DuFace* f : faces) {
                        for (int k = 0; k < 3 && !differs; ++k) {
                            const std::int32_t v = f->vert[k] ? f->vert[k]->index : -1;
                            const std::uint32_t t =
                                from->txtCoordSlot ? GetSlot(f, from->txtCoordSlot, k)
                                                   : 0;
                            if (v < 0 || v >= verts.Count() ||
                                t >= std::uint32_t(from->txtCoords.Count()))
                                continue;
                            const FPoint p = from->txtCoords[std::int32_t(t)];
                            // The first corner met at a vertex sets its coordinate and later ones
                            // must match it exactly. A vertex seen with (0, 0) in one face and (1,
                            // 0) in the next lies on a seam, which one coordinate per vertex
                            // cannot express.
                            if (!marked.Get(v)) {
                                marked.Set(v);
                                seen[v] = p;
                            } else if (seen[v].x != p.x || seen[v].y != p.y) {
                                differs = true;
                            }
                        }
                    }
                    makeCrease = differs;
                }
            }
        }
    }
    if (makeCrease) {
        auto* m = new DuCreaseMat;
        if (creaseMat_ != m) delete creaseMat_;
        creaseMat_ = m;
        if ((from && from->creaseTxtCoords && !(x & kCreaseTextures)) ||
            (e & kCreaseTextures))
            m->EnableCreaseTxtCoords();
        m->Attach(triang_);
    }
    if (words.Handles(s.creaseNorm_ != nullptr, kCreaseNorm)) {
        auto* g = new DuCreaseNorm;
        delete creaseNorm_;
        creaseNorm_ = g;
        if (words.Handles(s.creaseNorm_ && s.creaseNorm_->smoothIds, kSmoothIds))
            g->smoothIds = 1;
        g->Attach(triang_);
    }
}

// Second phase: fills in the values. The context must name the source, with destFaces indexed by
// source face number and destVerts running parallel to sourceVerts and sourceVertIndices. The
// order inside matters: the coordinates have to be in place before normals are computed from them.
void DuTrans::CopyPropsFrom(PropCopyContext& k) {
    DuTrans& s = *k.source;
    const std::uint32_t x = k.exclusion;
    const std::uint32_t e = k.Effective();
    // Only the counts are compared: a list as long as the source's face count is taken as the
    // whole mesh.
    const bool whole = k.sourceFaces.Count() == s.GetFaceCount();
    // Line segments and crease coordinates are reported but not copied; the rest of the copy goes
    // on.
    if (!s.lineSegments.IsEmpty())
        LogLine("Illegal CopyPropsFrom(): source object has line segments");
    if (s.creaseCoords_)
        LogLine("Illegal CopyPropsFrom(): source object has crease coords");
    if (!(x & kProperties) && s.properties_)
        properties_ = std::make_unique<StrStrHashTable>(*s.properties_);
    if (!(x & kXForm)) xform_ = s.xform_;
    if (!(x & kName)) name_ = s.name_;
    // The word is replaced, not merged, so flags set earlier on this mesh are lost. The masked
    // bits are not inherited from the source.
    flags = s.flags & ~std::uint32_t(0x10 | 0x20 | 0x40 | 0x200 | 0x400 | 0x800 | 0x1000);
    if (!(x & kSnap) && s.snap_.Get()) snap_.Set(s.snap_.Get()->Clone().release());
    if (!(x & kTexture)) texture_ = Share(s.texture_.Get(), e);

    // Per-vertex arrays, entry by entry through the context's vertex lists.
    const bool open = HasOpenFans();
    std::int32_t span = triang_ ? std::max(triang_->VertCount(), triang_->GetVSpan()) : 0;
    // Pairs entry i of the two lists: if destVerts[2] has index 7 and sourceVertIndices[2] is 4,
    // then to[7] takes from[4]. An array the source lacks leaves the destination's as it is, and
    // pairs out of range are skipped.
    auto perVertex = [&](auto& to, const auto& from) {
        if (from.IsEmpty()) return;
        if (to.Count() < span) to.Resize(span);
        for (std::int32_t i = 0;
             i < k.destVerts.Count() && i < k.sourceVertIndices.Count(); ++i) {
            const DuVert* d = k.destVerts[i];
            if (open && (d->flags & DuVert::kNotPresent)) continue;
            const std::int32_t si = k.sourceVertIndices[i];
            if (d->index >= 0 && d->index < to.Count() && si >= 0 && si < from.Count())
                to[d->index] = from[si];
        }
    };
    if (!(x & kCoords)) perVertex(coords, s.coords);
    if (!(x & kTxtCoords)) perVertex(txtCoords, s.txtCoords);
    if (!creaseNorm_ && !(x & kNormals)) {
        // Vertex normals depend on the faces around a vertex, so they hold for a full copy and
        // keep their valid flags. Where faces were left out, or the source has crease normals
        // instead, they are computed afresh.
        if (whole && !s.creaseNorm_) {
            perVertex(normals, s.normals);
            flags |= s.flags & (kNormalsValid | kNormalsUnit);
        } else {
            ComputeNormals(true);
        }
    }
    if (!(x & kColours)) perVertex(vertColours, s.vertColours);
    if (faceColourSlot && s.faceColourSlot && triang_ && s.triang_) {
        DuFace* from = s.triang_->Faces();
        for (DuFace* f = triang_->Faces(); f && from; f = f->next, from = from->next) {
            if (!(f->flags & DuFace::kNotPresent))
                std::memcpy(f->Extra(faceColourSlot), from->Extra(s.faceColourSlot), 4);
        }
    }
    if (vertColourSlot && s.vertColourSlot) {
        for (std::int32_t i = 0; i < k.destVerts.Count() && i < k.sourceVerts.Count();
             ++i) {
            DuVert* d = k.destVerts[i];
            if (!(d->flags & DuVert::kNotPresent))
                std::memcpy(d->Extra(vertColourSlot),
                            k.sourceVerts[i]->Extra(s.vertColourSlot), 4);
        }
    }
    if (!(x & kObjMaterial) && s.objMaterial_.Get())
        objMaterial_.Set(new MatRecord(*s.objMaterial_.Get()));

    if (creaseMat_ && s.creaseMat_) {
        if (whole) {
            creaseMat_->CopyFrom(k);
        } else {
            creaseMat_->CopySubsetFrom(k);
        }
    } else if (s.creaseMat_ && !(x & kCreaseMat) && !k.sourceFaces.IsEmpty()) {
        // One material whose per-corner coordinates became per-vertex ones.
        const DuCreaseMat& from = *s.creaseMat_;
        // AttachPropsLike made no crease data, so the first face's material stands for all the
        // listed ones: its parameters become the object material and its texture the object
        // texture.
        if (const DuMaterial* m = from.MaterialAt(k.sourceFaces[0])) {
            if (m->hasParams) objMaterial_.Set(new MatRecord(m->Params()));
            if (m->hasTexture) {
                texture_ = Share(m->texture.Get(), e);
                // Emptied first, so that vertex coordinates copied further up do not survive
                // beside those of the material.
                txtCoords.Resize(0);
                txtCoords.Resize(std::max(k.destVerts.Count(), span));
                BitSet done(txtCoords.Count());
                for (DuFace* f : k.sourceFaces) {
                    DuFace* d = DestOf(k, f);
                    if (!d || !from.txtCoordSlot) continue;
                    for (int c = 0; c < 3; ++c) {
                        const std::int32_t v = d->vert[c] ? d->vert[c]->index : -1;
                        const std::uint32_t t = GetSlot(f, from.txtCoordSlot, c);
                        // The first corner to reach a vertex decides; later corners at it are
                        // skipped.
                        if (v < 0 || v >= txtCoords.Count() || done.Get(v) ||
                            t >= std::uint32_t(from.txtCoords.Count()))
                            continue;
                        done.Set(v);
                        txtCoords[v] = from.txtCoords[std::int32_t(t)];
                    }
                }
            }
        }
    }
    if (creaseNorm_ && s.creaseNorm_) {
        // True means the source's normals were taken over with their indices, so they can be
        // marked valid without any computing.
        if (creaseNorm_->CopyFrom(k)) {
            SetNormalsValid();
        } else {
            ComputeNormals(false);
        }
    }
    if (multiTxt_.Get() && s.multiTxt_.Get()) {
        multiTxt_.Get()->CopyFrom(k);
    } else if (s.multiTxt_.Get() && !(x & kTexture)) {
        DuMultiTxt& from = *s.multiTxt_.Get();
        const std::int32_t vspan = triang_ ? triang_->GetVSpan() : 0;
        DynArray<std::uint8_t> own(s.triang_ ? s.triang_->GetVSpan() : 0, 0);
        TxtInfo* last = nullptr;
        for (DuFace* f : k.sourceFaces) {
            if (f->flags & DuFace::kNotPresent) continue;
            const std::int32_t id = from.FaceTexId(f);
            for (DuVert* v : f->vert) {
                // Notes where the coordinate for the face's texture is kept: a vertex with id 2 in
                // a face with texture 2 has it in the secondary array, a vertex with id -1 in the
                // primary one. If several faces share a vertex, the last one decides.
                if (v && v->index >= 0 && v->index < own.Count())
                    own[v->index] = from.VertTexId(v) == id;
            }
            if (id >= 0 && id < from.textures.Count()) last = from.textures[id].Get();
        }
        // The texture of the last listed face with a valid id is used for the whole object; with
        // no such face the texture becomes empty.
        texture_ = Share(last, e);
        txtCoords.Resize(0);
        txtCoords.Resize(vspan);
        for (std::int32_t i = 0;
             i < k.destVerts.Count() && i < k.sourceVertIndices.Count(); ++i) {
            const DuVert* d = k.destVerts[i];
            const std::int32_t si = k.sourceVertIndices[i];
            if ((d->flags & DuVert::kNotPresent) || d->index < 0 || d->index >= vspan ||
                si < 0)
                continue;
            const DynArray<FPoint>& a =
                si < own.Count() && own[si] ? from.secondary : from.primary;
            if (si < a.Count()) txtCoords[d->index] = a[si];
        }
    }
    if (!(x & kHistory) && s.triang_ && s.triang_->History()) {
        VirtHistory* h = s.triang_->History();
        // The history goes over only while it stands at its highest level; at a lower one it is
        // left out without a message.
        if (h->GetLevel() == h->GetMaxLevel()) {
            std::unique_ptr<VirtHistoryCopier> copier(h->MakeCopier());
            if (copier) copier->Copy(&k);
        }
    }
    if (!(x & kAttachments)) {
        // Attachments come after the mesh's own properties, so what they read from the destination
        // is already filled in. Null entries are skipped.
        for (std::int32_t i = s.attachments_.Count() - 1; i >= 0; --i) {
            if (s.attachments_[i]) s.attachments_[i]->CopyProps(k);
        }
    }
    // Cleared at the very end, because the flags word taken from the source must not vouch for a
    // bounding box this mesh has not computed.
    flags &= ~(kBBoxValid | kCoordMark);
}

}  // namespace zeb
