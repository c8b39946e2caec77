// The editable mesh: forwarding to the history, caches, transforms,
// fitting, properties and crease coordinates.
#include "zeb_core/dutrans.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "zeb_core/cornertable.h"
#include "zeb_core/errorx.h"
#include "zeb_core/propcopy.h"
#include "zeb_core/vertnormals.h"

namespace zeb {

namespace {

// Smallest normal float. Added under a root or to a divisor, it keeps a zero length or zero extent
// from causing a division by zero.
constexpr float kDutransTiny = 1.1754944e-38f;

// A zero vector stays zero, because the scale factor remains finite. For (0, 3, 4) the factor is
// 0.2 and the result (0, 0.6, 0.8).
void Normalise(FVector& n) {
    const float s = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + kDutransTiny);
    n = FVector{n.x * s, n.y * s, n.z * s};
}

// Sets only the rotation of a fresh transform, so the result relies on the defaults of its other
// members. The copy p keeps the input apart from the output that Apply writes.
void Rotate(const Quaternion& q, FVector& v) {
    CTransform r;
    r.rotation = q;
    const FVector p = v;
    r.Apply(v, p);
}

}  // namespace

// A new box starts with min at the largest float and max at its negative, so the first point sets
// both corners. A NaN coordinate fails both comparisons and leaves the box as it was.
void BBox::Extend(const FVector& p) {
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

void BBox::Extend(const BBox& b) {
    Extend(b.min);
    Extend(b.max);
}

// The order matters: ClearTextures walks the crease material and DropTriang compares the crease
// objects with the triangulation, so both run before those objects are deleted. DropTriang may
// already have deleted them and nulled the pointers, which makes the later deletes harmless.
DuTrans::~DuTrans() {
    delete aux_[0];
    delete aux_[1];
    ClearTextures();
    DropTriang(false, false);
    objMaterial_.Reset();
    coords.FreeStorage();
    txtCoords.FreeStorage();
    normals.FreeStorage();
    vertColours.FreeStorage();
    multiTxt_.Reset();
    texture_.Reset();
    snap_.Reset();
    delete creaseMat_;
    creaseMat_ = nullptr;
    delete creaseNorm_;
    creaseNorm_ = nullptr;
    // Attachments are counted rather than owned outright: each filled entry gives back its one
    // reference, and empty entries are skipped.
    for (DuAttachment* a : attachments_) {
        if (a) a->Release();
    }
    creaseCoords_.reset();
    strips_.Reset();
    properties_.reset();
}

// Forwarding.

void DuTrans::GetFaceRange(std::int32_t& min, std::int32_t& current, std::int32_t& max) {
    // Without a history the resolution is fixed, so all three values are the current count: 12
    // faces give 12, 12, 12. No triangulation gives zeros.
    if (VirtHistory* h = History()) return h->GetFaceRange(min, current, max);
    min = current = max = triang_ ? triang_->FaceCount() : 0;
}
std::int32_t DuTrans::GetMinFaceCount() {
    if (VirtHistory* h = History()) return h->GetMinFaceCount();
    return GetFaceCount();
}
std::int32_t DuTrans::GetFaceCount() {
    // Asks the triangulation even when a history exists, so the setters below can compare this
    // count before and after a change.
    return triang_ ? triang_->FaceCount() : 0;
}
std::int32_t DuTrans::GetMaxFaceCount() {
    if (VirtHistory* h = History()) return h->GetMaxFaceCount();
    return GetFaceCount();
}
void DuTrans::GetVertRange(std::int32_t& min, std::int32_t& current, std::int32_t& max) {
    if (VirtHistory* h = History()) return h->GetVertRange(min, current, max);
    min = current = max = triang_ ? triang_->VertCount() : 0;
}
std::int32_t DuTrans::GetMinVertCount() {
    if (VirtHistory* h = History()) return h->GetMinVertCount();
    return GetVertCount();
}
std::int32_t DuTrans::GetVertCount() {
    return triang_ ? triang_->VertCount() : 0;
}
std::int32_t DuTrans::GetMaxVertCount() {
    if (VirtHistory* h = History()) return h->GetMaxVertCount();
    return GetVertCount();
}
void DuTrans::GetLevelRange(std::int32_t& min, std::int32_t& current, std::int32_t& max) {
    if (VirtHistory* h = History()) return h->GetLevelRange(min, current, max);
    min = current = max = 0;
}
std::int32_t DuTrans::GetMinLevel() {
    VirtHistory* h = History();
    return h ? h->GetMinLevel() : 0;
}
std::int32_t DuTrans::GetLevel() {
    VirtHistory* h = History();
    return h ? h->GetLevel() : 0;
}
std::int32_t DuTrans::GetMaxLevel() {
    VirtHistory* h = History();
    return h ? h->GetMaxLevel() : 0;
}

// Dereferences the history unchecked, so it may be called only after the caller has found one.
// Strips go stale on each change of count or level, but normals only when the history does not
// maintain attributes itself and there is normal data to recompute.
void DuTrans::Invalidate(std::int32_t before, std::int32_t after) {
    if (before == after) return;
    if (!History()->KeepsAttributes() && HasNormalData()) flags &= ~kNormalsValid;
    flags &= ~kStripsValid;
}

// Without a history the setters change nothing and report the current
// count (a mesh without a triangulation reports 0).
std::int32_t DuTrans::SetFaceCount(std::int32_t target) {
    VirtHistory* h = History();
    if (!h) return GetFaceCount();
    const std::int32_t before = GetFaceCount();
    const std::int32_t result = h->SetFaceCount(target);
    // Staleness is judged by the real count before and after, not by the target or the returned
    // result, so a request that changes nothing keeps the caches.
    Invalidate(before, GetFaceCount());
    return result;
}
std::int32_t DuTrans::SetVertCount(std::int32_t target) {
    VirtHistory* h = History();
    if (!h) return GetVertCount();
    const std::int32_t before = GetVertCount();
    const std::int32_t result = h->SetVertCount(target);
    Invalidate(before, GetVertCount());
    return result;
}
std::int32_t DuTrans::SetLevel(std::int32_t level) {
    VirtHistory* h = History();
    if (!h) return 0;
    const std::int32_t before = h->GetLevel();
    const std::int32_t result = h->SetLevel(level);
    Invalidate(before, h->GetLevel());
    return result;
}

// Triangulation.

void DuTrans::SetTriang(DuTriang* triang) {
    // The mesh takes ownership of the new triangulation. Dropping the old one also discards the
    // crease coordinates, zeroes the colour slots and deletes crease objects tied to it; crease
    // objects that point to another triangulation survive.
    DropTriang(false, false);
    triang_ = triang;
    triangOwned_ = triang != nullptr;
}

void DuTrans::DropTriang(bool makeNew, bool removeUnattached) {
    // Strips go first because the strip builder was constructed on this triangulation.
    DropStrips();
    if (triang_) {
        const bool tied = triangOwned_;
        // Needs the triangulation and the per-vertex arrays still in place, so it runs before
        // anything is torn down.
        if (removeUnattached && triang_->FaceCount() > 0) RemoveUnattachedVerts(*this, 0);
        triang_->DeleteHistory();
        // Only an owned triangulation takes its crease objects with it, and only those whose own
        // pointer names it.
        if (tied) {
            if (creaseMat_ && creaseMat_->triang == triang_) {
                delete creaseMat_;
                creaseMat_ = nullptr;
            }
            if (creaseNorm_ && creaseNorm_->triang == triang_) {
                delete creaseNorm_;
                creaseNorm_ = nullptr;
            }
        }
        // Keeps the address for the comparison with the multi-texture data below, after triang_
        // has been nulled. It is not dereferenced.
        DuTriang* dropped = triang_;
        if (triangOwned_) delete triang_;
        triang_ = nullptr;
        triangOwned_ = false;
        if (HasNormalData()) flags &= ~kNormalsValid;
        // The slots refer to extra data in the records of the dropped triangulation; zero means
        // that there is no such slot.
        faceColourSlot = vertColourSlot = 0;
        creaseCoords_.reset();
        if (tied && multiTxt_.Get() && multiTxt_.Get()->triang == dropped)
            multiTxt_.Reset();
    }
    if (makeNew) {
        triang_ = new DuTriang(0, 0, 1000);
        triangOwned_ = true;
    }
}

void DuTrans::SetHistory(VirtHistory* history, bool owned) {
    // Without a triangulation there is nowhere to keep the history, so the call does nothing and
    // takes no ownership, even when owned is true.
    if (triang_) triang_->SetHistory(history, owned);
}

void DuTrans::DeleteHistory() {
    if (triang_) triang_->DeleteHistory();
}

// Attributes.

void DuTrans::SetCreaseNorm(DuCreaseNorm* generator) {
    // Crease normals and per-vertex normals exclude each other. A new generator counts as valid
    // and unit length at once, without a computation, so it should arrive with its normals filled
    // in. Passing null clears both flags, so the next ComputeNormals builds per-vertex normals.
    if (generator) {
        normals.FreeStorage();
        flags |= kNormalsValid | kNormalsUnit;
    } else {
        flags &= ~(kNormalsValid | kNormalsUnit);
    }
    // Setting the generator already held must not delete it.
    if (creaseNorm_ != generator) delete creaseNorm_;
    creaseNorm_ = generator;
}

void DuTrans::SetCreaseMat(DuCreaseMat* material) {
    // A crease material brings its own textures and texture coordinates, so the other sources are
    // dropped. Passing null only removes the material and leaves them alone.
    if (material) {
        multiTxt_.Reset();
        texture_.Reset();
        txtCoords.FreeStorage();
    }
    if (creaseMat_ != material) delete creaseMat_;
    creaseMat_ = material;
}

void DuTrans::SetVertexColors(const DynArray<std::uint32_t>& colours, bool asIs) {
    // The target is emptied before the input is read, so colours must be a different array from
    // vertColours.
    vertColours.Resize(0);
    for (std::uint32_t c : colours) {
        // Swaps the four bytes end for end: 0x11223344 becomes 0x44332211.
        if (!asIs)
            c = (c >> 24) | ((c >> 8) & 0xff00u) | ((c << 8) & 0xff0000u) | (c << 24);
        vertColours.Append(c);
    }
}

// Textures.

void DuTrans::SetTxtInfo(TxtInfo* texture) {
    // The single texture, the multi-texture data and the picture are alternatives, so all three go
    // before the new texture is stored. Texture coordinates stay.
    texture_.Reset();
    multiTxt_.Reset();
    snap_.Reset();
    texture_ = Ref<TxtInfo>(texture);
}

void DuTrans::ClearTextures() {
    texture_.Reset();
    multiTxt_.Reset();
    snap_.Reset();
    // The crease material itself stays; only the textures of its materials are taken away.
    if (creaseMat_) {
        for (DuMaterial& m : creaseMat_->materials) m.SetTxtInfo(nullptr);
    }
    txtCoords.FreeStorage();
}

bool DuTrans::FaceHasTexture(DuFace* face) const {
    // Per-vertex coordinates apply to the whole mesh, so their presence answers for every face
    // without looking at materials.
    if (txtCoords.Count() > 0) return true;
    if (!creaseMat_ || !creaseMat_->materialSlot) return false;
    const std::uint32_t m = GetSlot(face, creaseMat_->materialSlot);
    // The comparison is unsigned, so a slot holding -1 reads as a huge number and fails the bound
    // instead of indexing the array.
    return m < std::uint32_t(creaseMat_->materials.Count()) &&
           creaseMat_->materials[std::int32_t(m)].hasTexture != 0;
}

FPoint* DuTrans::GetCornerTexCoord(Corner corner) {
    if (!triang_ || !corner) return nullptr;
    // Per-vertex coordinates take precedence over the crease material. The result points into the
    // array itself, so writing through it changes the mesh, and for per-vertex data it changes
    // every corner at that vertex.
    if (txtCoords.Count() > 0) {
        const std::int32_t v = triang_->Vert(corner)->index;
        return v >= 0 && v < txtCoords.Count() ? &txtCoords[v] : nullptr;
    }
    if (!creaseMat_ || !creaseMat_->txtCoordSlot) return nullptr;
    const std::uint32_t t =
        GetSlot(triang_->Face(corner), creaseMat_->txtCoordSlot, corner.K());
    return t < std::uint32_t(creaseMat_->txtCoords.Count())
               ? &creaseMat_->txtCoords[std::int32_t(t)]
               : nullptr;
}

// Attachments.

std::int32_t DuTrans::SetAttachment(std::int32_t i, DuAttachment* object) {
    // The return value has two meanings: the index when nothing was done, otherwise the reference
    // count that Release reports.
    if (i < 0) return i;
    if (!object) {
        if (i < attachments_.Count() && attachments_[i]) {
            DuAttachment* held = attachments_[i];
            // The entry is emptied before the release, which may destroy the object, so the table
            // does not hold a dead pointer meanwhile.
            attachments_[i] = nullptr;
            return held->Release();
        }
        return i;
    }
    // Entries between the old end and i become null. With one entry and i = 3, entries 1 to 3 are
    // cleared before the object is stored.
    if (attachments_.Count() < i + 1) {
        const std::int32_t from = attachments_.Count();
        attachments_.Resize(i + 1);
        for (std::int32_t j = from; j <= i; ++j) attachments_[j] = nullptr;
    }
    object->AddRef();  // held while the entry changes hands
    if (attachments_[i] != object) {
        if (attachments_[i]) attachments_[i]->Release();
        object->AddRef();
        attachments_[i] = object;
    }
    // Drops the temporary reference and reports the count with the entry's own included. An object
    // arriving with count 1 goes to 2, then 3, and returns 2; storing it again in the same entry
    // leaves the count unchanged.
    return object->Release();
}

// Strips.

void DuTrans::BuildStrips() {
    if (!triang_) return;
    // The builder is created once and reused for later rebuilds, until DropStrips removes it.
    // Invalidation clears only the flag.
    if (!strips_.Get()) strips_.Set(new StripMaker(*triang_));
    if (flags & kStripsValid) return;
    StripMaker& maker = *strips_.Get();
    maker.Reset(true);
    // The slots are read again at each build because the crease objects may have been set or
    // replaced since the last one. Zero stands for no attribute.
    maker.faceAttribute = creaseMat_ ? creaseMat_->materialSlot : 0;
    maker.cornerAttributeA = creaseMat_ ? creaseMat_->txtCoordSlot : 0;
    maker.cornerAttributeB = creaseNorm_ ? creaseNorm_->normalSlot : 0;
    maker.BuildAll();
    flags |= kStripsValid;
}

void DuTrans::DropStrips() {
    strips_.Reset();
    flags &= ~kStripsValid;
}

StripMaker* DuTrans::GetStrips(std::int32_t* shift, std::uint32_t* clearMask) {
    // Without a triangulation there is no builder: the result is null and neither output is
    // written.
    BuildStrips();
    StripMaker* maker = strips_.Get();
    if (maker && shift) *shift = maker->MarkShift();
    if (maker && clearMask) *clearMask = maker->ClearMask();
    return maker;
}

// Normals.

void DuTrans::ComputeNormals(bool force) {
    // With no faces to derive normals from, the state is marked valid so that callers do not keep
    // asking.
    if (!triang_) {
        flags |= kNormalsValid;
        return;
    }
    if ((flags & kNormalsValid) && !force) return;
    // A crease generator takes over completely; the per-vertex array is not filled, and its
    // results count as unit length.
    if (creaseNorm_) {
        creaseNorm_->ComputeNormals(coords);
        flags |= kNormalsValid | kNormalsUnit;
        return;
    }
    const bool unit = (flags & kNormalise) != 0;
    ComputeVertNormals(
        *triang_, coords, normals, nullptr,
        unit ? kNormalsAngleWeighted : kNormalsAngleWeighted | kNormalsUnnormalised);
    flags |= kNormalsValid;
    // The unit flag has to match what was just computed, because NormalizeNormals trusts it to
    // decide whether there is work to do.
    flags = unit ? flags | kNormalsUnit : flags & ~kNormalsUnit;
}

void DuTrans::NormalizeNormals() {
    if ((flags & kNormalsValid) == 0 || (flags & kNormalsUnit)) return;
    for (FVector& n : normals) Normalise(n);
    flags |= kNormalsUnit;
}

void DuTrans::SetNormals(const DynArray<FVector>& from, bool normalised) {
    delete creaseNorm_;
    creaseNorm_ = nullptr;
    // The caller may pass the mesh's own array after editing it in place; then only the flags and
    // the generator change.
    if (&from != &normals) normals = from;
    flags |= kNormalsValid;
    if (normalised) flags |= kNormalsUnit;
}

void DuTrans::ClearNormals() {
    normals.FreeStorage();
    delete creaseNorm_;
    creaseNorm_ = nullptr;
    // Having no normals counts as a valid state. InvalidateNormals does nothing without normal
    // data, so the normals stay cleared until ComputeNormals is forced or new ones are set.
    flags |= kNormalsValid;
}

void DuTrans::SetNoNormals(bool on) {
    // Switching back only lifts the mark. The deleted normals do not return, and since the valid
    // flag is still set, an unforced ComputeNormals will not rebuild them.
    if (!on) {
        flags &= ~kNoNormals;
        return;
    }
    ClearNormals();
    flags |= kNoNormals;
}

void DuTrans::InvalidateNormals() {
    if (HasNormalData()) flags &= ~kNormalsValid;
}

// Box and transform.

void DuTrans::UpdateBBox(bool force) {
    // coords is public, so code that writes to it directly must clear the flag or pass force;
    // otherwise the old box is kept.
    if ((flags & kBBoxValid) && !force) return;
    // Extend can only grow a box, so it restarts from the empty one to let the result shrink.
    bbox_ = BBox();
    for (const FVector& p : coords) bbox_.Extend(p);
    flags |= kBBoxValid;
}

void DuTrans::ExtendBBox(BBox& box) {
    UpdateBBox(false);
    box.Extend(bbox_);
}

void DuTrans::MergeXForm() {
    if (creaseCoords_) LogLine("DuTrans::MergeXForm: not applied to crease coords");
    if (xform_.IsIdentity()) return;
    for (FVector& p : coords) {
        // Apply reads the source while writing the target, so the point is copied first.
        const FVector q = p;
        xform_.Apply(p, q);
    }
    // Once the transform is in the coordinates it is reset, so a second call does not apply it
    // twice. Normals are marked for recomputation here, whereas ApplyXForm rotates them.
    xform_.SetIdentity();
    if (HasNormalData()) flags &= ~kNormalsValid;
    CoordsChanged();
}

// Applies a given transform to the coordinates and leaves the stored one alone.
void DuTrans::ApplyXForm(const CTransform& xf) {
    if (creaseCoords_) LogLine("DuTrans::ApplyXForm: not applied to crease coords");
    if (xf.IsIdentity()) return;
    for (FVector& p : coords) {
        const FVector q = p;
        xf.Apply(p, q);
    }
    // Uniform scaling and translation do not turn a direction, so normals need only the rotation
    // and stay valid. Stale per-vertex normals are skipped, since they will be recomputed anyway.
    if (creaseNorm_) {
        for (FVector& n : creaseNorm_->normals) Rotate(xf.rotation, n);
    } else if (flags & kNormalsValid) {
        NormalizeNormals();
        for (FVector& n : normals) Rotate(xf.rotation, n);
    }
    CoordsChanged();
}

// Moves all meshes by one common scale and translation, so their relative placement is kept: the
// centre of their joint box lands on centre and its longest side becomes size. For a box of 4 x 2
// x 2 from the origin, size 1 and centre 0.5, k is 0.25 and t is (0, 0.25, 0.25).
void DuTrans::FitObjects(DuTrans* const* meshes, std::int32_t count,
                         const FVector& centre, float size, FVector* translation,
                         float* scale) {
    BBox b;
    for (std::int32_t i = 0; i < count; ++i) meshes[i]->ExtendBBox(b);
    const float m = std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
    const float k = size / (m + kDutransTiny);
    const FVector t{centre.x - k * (b.min.x + b.max.x) / 2,
                    centre.y - k * (b.min.y + b.max.y) / 2,
                    centre.z - k * (b.min.z + b.max.z) / 2};
    // Floats near 1 lie further apart than this tolerance, so the branch is taken only when k is
    // exactly 1. Then a plain shift suffices, and one shorter than 1e-8 leaves the coordinates
    // untouched.
    if (std::fabs(k - 1) <= 1e-8f) {
        if (t.x * t.x + t.y * t.y + t.z * t.z > 1e-16f) {
            for (std::int32_t i = 0; i < count; ++i) {
                for (FVector& p : meshes[i]->coords)
                    p = FVector{p.x + t.x, p.y + t.y, p.z + t.z};
                meshes[i]->CoordsChanged();
            }
            if (scale) *scale = 1.0f;
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            for (FVector& p : meshes[i]->coords)
                p = FVector{k * p.x + t.x, k * p.y + t.y, k * p.z + t.z};
            meshes[i]->CoordsChanged();
        }
        if (scale) *scale = k;
    }
    if (translation) *translation = t;
}

void DuTrans::FitObjectsToUnitCube(DuTrans* const* meshes, std::int32_t count,
                                   FVector* translation, float* scale) {
    // Centre 0.5 and size 1 put the longest side at 0 to 1 and centre the shorter ones.
    FitObjects(meshes, count, FVector{0.5f, 0.5f, 0.5f}, 1.0f, translation, scale);
}

// Properties.

void DuTrans::SetProperty(const char* name, const char* value) {
    if (!properties_) properties_ = std::make_unique<StrStrHashTable>(0);
    if (!name || !value) return;
    properties_->Insert(name, value);
}

const char* DuTrans::GetProperty(const char* name) const {
    if (!properties_ || !name) return nullptr;
    const StrHashTable::Entry* e = properties_->Find(name);
    return e ? StrStrHashTable::Value(e) : nullptr;
}

void DuTrans::RemoveProperty(const char* name) {
    if (properties_ && name) properties_->Remove(name);
}

std::int32_t DuTrans::NextSerial() {
    // One counter serves all meshes and starts at 0. The lock makes sure that two threads do not
    // get the same number.
    static std::mutex lock;
    static std::int32_t serial = 0;
    std::lock_guard<std::mutex> hold(lock);
    return serial++;
}

// Crease coordinates.

void DuTrans::SetCreaseCoords(DynArray<CreaseCorners>* from) {
    // Takes ownership. Resetting to the array already held would delete it and keep the dead
    // pointer, hence the test.
    if (from != creaseCoords_.get()) creaseCoords_.reset(from);
}

void DuTrans::MakeCreaseCoords() {
    if (!triang_ || coords.IsEmpty()) {
        creaseCoords_.reset();
        return;
    }
    if (!creaseCoords_) creaseCoords_ = std::make_unique<DynArray<CreaseCorners>>();
    // Entries are addressed by face index, and indices may have gaps, so the size follows the
    // largest one: two faces with indices 0 and 5 need six entries.
    std::int32_t span = triang_->FaceCount();
    for (DuFace* f = triang_->Faces(); f; f = f->next)
        span = std::max(span, f->index + 1);
    creaseCoords_->Resize(span);
    for (DuFace* f = triang_->Faces(); f; f = f->next) {
        if ((f->flags & DuFace::kNotPresent) || f->index < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = f->vert[k]->index;
            if (v >= 0 && v < coords.Count()) (*creaseCoords_)[f->index].p[k] = coords[v];
        }
    }
}

void DuTrans::ApplyCreaseCoords() {
    // Corners around a vertex are found through the face links, so without connectivity the split
    // cannot be done and the corner positions are discarded.
    if (!triang_ || !triang_->IsConnected()) {
        creaseCoords_.reset();
        return;
    }
    triang_->DeleteHistory();
    if (!creaseCoords_) return;
    DuTriang& t = *triang_;
    // Marks the vertices already handled, since the loops reach a vertex once for each of its
    // corners.
    VertMark mark(t);
    const std::int32_t oldCount = coords.Count();
    DynArray<std::int32_t> sources;
    DynArray<FVector> positions;
    DynArray<DuVert*> records;
    DynArray<Corner> fan;
    // Upper bound on the steps of one walk: more than all corners of the mesh, so it only stops a
    // walk that fails to end.
    const std::int32_t limit = t.FaceCount() * 3 + 3;
    // Gives null for a face outside the crease array; such a corner keeps its current vertex.
    auto position = [this](Corner c, DuFace* face) -> const FVector* {
        if (face->index < 0 || face->index >= creaseCoords_->Count()) return nullptr;
        return &(*creaseCoords_)[face->index].p[c.K()];
    };
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            DuVert* v = f->vert[k];
            if (v->flags & mark.Mask()) continue;
            v->flags |= mark.Mask();
            // The whole fan is gathered before a corner is redirected, so the walk sees the mesh
            // unchanged.
            fan.SetCount(0);
            FanIter it;
            for (it.Init(t, f->At(k), false); !it.Done() && fan.Count() < limit;
                 it.Next(t))
                fan.Append(it.Pivot());
            positions.SetCount(0);
            records.SetCount(0);
            for (const Corner c : fan) {
                DuFace* face = t.Face(c);
                const FVector* p = position(c, face);
                if (!p) continue;
                // Positions match only when exactly equal, so the smallest difference splits the
                // vertex. Corners at A, A, B, A give two positions: the A corners share the
                // original vertex and the B corner gets a new one.
                std::int32_t found = -1;
                for (std::int32_t i = 0; i < positions.Count() && found < 0; ++i) {
                    const FVector& q = positions[i];
                    if (q.x == p->x && q.y == p->y && q.z == p->z) found = i;
                }
                if (found >= 0) {
                    face->vert[c.K()] = records[found];
                    continue;
                }
                positions.Append(*p);
                // The first position found keeps the original vertex, whose coordinate is
                // overwritten, so a vertex with equal corners gains no copy.
                if (records.IsEmpty()) {
                    records.Append(v);
                    if (v->index >= 0 && v->index < oldCount) coords[v->index] = *p;
                    continue;
                }
                // The copied flags include the mark, so later faces do not process the new vertex
                // again. Its index is the current coordinate count, which the append below then
                // fills.
                DuVert* nv = t.AddVert(v->flags, coords.Count());
                if (vertColourSlot)
                    std::copy_n(v->Extra(vertColourSlot), 4, nv->Extra(vertColourSlot));
                face->vert[c.K()] = nv;
                records.Append(nv);
                coords.Append(*p);
                // Stays in step with the appended coordinates: new vertex oldCount + n copies its
                // other attributes from sources[n].
                sources.Append(v->index);
            }
        }
    }
    // The corners of each new position form a fan of their own: the one-way
    // border links go, links between corners that no longer share both
    // vertices become borders, and the fans are closed again.
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (!t.LeadsBack(f->At(k))) t.Link(f->At(k)) = Corner();
        }
    }
    DropBadLinks(t);
    CloseVertexFans(t);
    creaseCoords_.reset();
    flags &= ~(kBBoxValid | kStripsValid | kCoordMark);
    if (HasNormalData()) flags &= ~kNormalsValid;
    // The per-vertex arrays the new vertices copy from their source.
    auto extend = [&](auto& array) {
        using Value = std::remove_cvref_t<decltype(array[0])>;
        // Arrays that are empty or do not cover the old vertices are left alone, since appending
        // would put the entries at wrong indices. With oldCount 8 and sources 3, 3, entries 8 and
        // 9 become copies of entry 3. Normals are not extended; they were marked stale above.
        if (array.IsEmpty() || array.Count() < oldCount) return;
        for (const std::int32_t s : sources) {
            // Copied to a local first, because appending may move the storage the entry lives in.
            const Value value = s >= 0 && s < array.Count() ? array[s] : Value{};
            array.Append(value);
        }
    };
    extend(txtCoords);
    extend(vertColours);
    mark.ClearAll();
}

}  // namespace zeb
