// Crease materials, their face lists and merging, and per-corner normals
// split along crease edges.
#include "zeb_core/crease.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "zeb_core/cornertable.h"
#include "zeb_core/errorx.h"
#include "zeb_core/vertnormals.h"

namespace zeb {

namespace {

// Keeps per-face materials and per-corner normals in extra bytes of the face records, reached
// through GetSlot and SetSlot. Attach reserves those bytes and stores their offsets, so it has to
// run before the pools are built; offset 0 means nothing is reserved. Material slots hold indices
// into the materials array, from which BuildFaceLists derives the face lists, and MergeMaterials
// renumbers them when it folds duplicates. ComputeNormals marks crease edges on the faces, then
// walks each vertex fan and gives the corners between two creases one shared normal index.
constexpr float kPi = 3.1415927f;
constexpr float kDegrees = 0.0055555557f;  // 1 / 180
constexpr float kCreaseTiny = 1.1754944e-38f;
constexpr std::uint32_t kNoNormal = 0xFFFFFFFFu;

float Radians(float degrees) {
    return kPi * degrees * kDegrees;
}

// Unit cross product of the two edges leaving corner 0. Missing vertices, indices outside |coords|
// and zero-area faces give the zero vector, which ComputeNormals treats as a crease against any
// neighbour while creaseAngle is below 90 degrees.
FVector FaceNormal(const DuFace& f, const DynArray<FVector>& coords) {
    for (const DuVert* v : f.vert) {
        if (!v || v->index < 0 || v->index >= coords.Count()) return FVector{};
    }
    const FVector& p0 = coords[f.vert[0]->index];
    const FVector& p1 = coords[f.vert[1]->index];
    const FVector& p2 = coords[f.vert[2]->index];
    const FVector e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const FVector e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const FVector n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                    e1.x * e2.y - e1.y * e2.x};
    const float s = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) + kCreaseTiny;
    return FVector{n.x / s, n.y / s, n.z / s};
}

float CreaseDot(const FVector& a, const FVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One more than the highest pool number of the listed faces.
std::uint32_t FaceSpan(const DuTriang& t) {
    std::uint32_t span = 0;
    for (const DuFace* f = t.Faces(); f; f = f->next)
        span = std::max(span, f->number + 1);
    return span;
}

}  // namespace

// |k| counts 32-bit words, so corner 2 of a slot at offset 40 is read at byte 48. memcpy avoids
// any demand on the alignment.
std::uint32_t GetSlot(DuFace* face, std::int32_t offset, int k) {
    std::uint32_t v;
    std::memcpy(&v, face->Extra(offset + 4 * k), 4);
    return v;
}

void SetSlot(DuFace* face, std::int32_t offset, std::uint32_t value, int k) {
    std::memcpy(face->Extra(offset + 4 * k), &value, 4);
}

// DuMaterial.

DuMaterial::~DuMaterial() {
    // A borrowed view's destructor leaves the storage alone.
    texture.Reset();
}

void DuMaterial::ConstructN(DuMaterial* storage, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) new (storage + i) DuMaterial();
}

TxtInfo* DuMaterial::SetTxtInfo(TxtInfo* t) {
    texture = Ref<TxtInfo>(t);
    hasTexture = t != nullptr;
    return t;
}

// A record without flags leaves hasParams at 0 although its colours are copied, so Equals ignores
// them.
void DuMaterial::SetParams(const MatRecord& record) {
    std::copy(std::begin(record.colour), std::end(record.colour), colour);
    presence = record.flags;
    value = record.value;
    hasParams = presence != 0;
}

MatRecord DuMaterial::Params() const {
    MatRecord r;
    std::copy(std::begin(colour), std::end(colour), r.colour);
    r.flags = presence;
    r.value = value;
    return r;
}

// Only the two flags enter the hash, so it has at most four distinct values and Equals does the
// real work along the chain. With 31 buckets, parameters alone give 2^24 % 31 = 16.
std::uint32_t DuMaterial::Hash(const DuMaterial& m, std::uint32_t buckets) {
    const std::uint32_t h =
        (std::uint32_t(m.hasTexture) << 25) | (m.hasParams ? 1u << 24 : 0u);
    return h % buckets;
}

// Textures compare by pointer, not by content. Once the presence masks match, only the fields they
// name count, so different values in an absent field do not keep two materials apart.
bool DuMaterial::Equals(const DuMaterial& a, const DuMaterial& b) {
    if (a.hasTexture != b.hasTexture) return false;
    if (a.hasTexture && a.texture.Get() != b.texture.Get()) return false;
    if (a.hasParams != b.hasParams) return false;
    if (!a.hasParams) return true;
    if (a.presence != b.presence) return false;
    if ((a.presence & MatRecord::kColour1) && a.colour[1] != b.colour[1]) return false;
    if ((a.presence & MatRecord::kColour2) && a.colour[2] != b.colour[2]) return false;
    if ((a.presence & MatRecord::kColour0) && a.colour[0] != b.colour[0]) return false;
    if ((a.presence & MatRecord::kColour3) && a.colour[3] != b.colour[3]) return false;
    if ((a.presence & MatRecord::kValue) && a.value != b.value) return false;
    return true;
}

// DuCreaseMat.

DuCreaseMat::~DuCreaseMat() {
    if (triang && triang->History()) triang->History()->DropAttributes(false, true);
    txtCoords.FreeStorage();
    DestroyMaterials();
}

void DuCreaseMat::DestroyMaterials() {
    materials.FreeStorage();
}

DuMaterial& DuCreaseMat::AddMaterial() {
    materials.Resize(materials.Count() + 1);
    return materials[materials.Count() - 1];
}

void DuCreaseMat::Attach(DuTriang* t) {
    if (t && t->History()) t->History()->DropAttributes(false, true);
    txtCoords.FreeStorage();
    materialSlot = txtCoordSlot = 0;
    triang = t;
    faceListsCurrent = 0;
    if (!t) return;
    // Existing pools have a fixed record size, so nothing can be reserved. With materialSlot left
    // at 0, BuildFaceLists returns at once and MergeMaterials leaves the faces alone.
    if (t->HasPools()) {
        LogLine(
            "DuCreaseMat: too late to attach, triangulation has been already "
            "constructed");
        creaseTxtCoords = 0;
        return;
    }
    materialSlot = t->AddFaceData(4);
    if (creaseTxtCoords) txtCoordSlot = t->AddFaceData(12);
}

void DuCreaseMat::Detach() {
    if (triang && triang->History()) triang->History()->DropAttributes(false, true);
    triang = nullptr;
    txtCoords.FreeStorage();
    materialSlot = txtCoordSlot = 0;
}

void DuCreaseMat::BuildFaceLists(bool force) {
    if (faceListsCurrent && !force) return;
    if (!triang || !materialSlot) return;
    VirtHistory* h = triang->History();
    bool moved = false;
    std::int32_t level = 0;
    if (h && !h->FirstHiddenFace()) {
        level = h->GetLevel();
        h->SetLevel(h->GetMaxLevel());
        moved = true;
    }
    for (DuMaterial& m : materials) m.faces.SetCount(0);
    auto add = [this](DuFace* f) {
        // The unsigned comparison also rejects values such as 0xFFFFFFFF, so a face without a
        // valid material lands in no list.
        const std::uint32_t i = GetSlot(f, materialSlot);
        if (i < std::uint32_t(materials.Count()))
            materials[std::int32_t(i)].faces.Append(f);
    };
    for (DuFace* f = triang->Faces(); f; f = f->next) add(f);
    // The triangulation lists its newest face first, so reversing gives creation order. This has
    // to precede the appending of hidden faces, or they would end up in front.
    for (DuMaterial& m : materials) std::reverse(m.faces.begin(), m.faces.end());
    if (h) {
        for (DuFace* f = h->FirstHiddenFace(); f; f = f->next) add(f);
    }
    for (DuMaterial& m : materials) m.faces.SetCapacity(m.faces.Count());
    if (moved) h->SetLevel(level);
    faceListsCurrent = 1;
}

// Keeps the first of each set of equal materials, closes the gaps and renumbers the faces. For
// red, red, blue, map becomes 0, 0, 2 and position 0, -1, 1, which combine to 0, 0, 1.
void DuCreaseMat::MergeMaterials() {
    const std::int32_t n = materials.Count();
    DynArray<std::int32_t> map(n);
    for (std::int32_t i = 0; i < n; ++i) map.Append(i);
    // Buckets of material indices, chained through |next|.
    std::uint32_t buckets = HashPrimeAtLeast(std::uint64_t(n));
    DynArray<std::int32_t> heads(std::int32_t(buckets), -1);
    DynArray<std::int32_t> next(n, -1);
    DynArray<std::uint8_t> duplicate(n, 0);
    std::int32_t entries = 0;
    bool any = false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (std::uint64_t(entries) + 1 > 2ull * buckets) {
            buckets = HashPrimeAtLeast(std::uint64_t(entries) + 1);
            heads = DynArray<std::int32_t>(std::int32_t(buckets), -1);
            for (std::int32_t j = 0; j < i; ++j) {
                if (duplicate[j]) continue;
                const std::uint32_t b = DuMaterial::Hash(materials[j], buckets);
                next[j] = heads[std::int32_t(b)];
                heads[std::int32_t(b)] = j;
            }
        }
        const std::uint32_t b = DuMaterial::Hash(materials[i], buckets);
        std::int32_t e = heads[std::int32_t(b)];
        while (e >= 0 && !DuMaterial::Equals(materials[e], materials[i])) e = next[e];
        if (e >= 0) {
            // Only non-duplicates enter the chains, so |e| is a kept material and map never has to
            // be followed twice.
            map[i] = e;
            duplicate[i] = 1;
            any = true;
        } else {
            next[i] = heads[std::int32_t(b)];
            heads[std::int32_t(b)] = i;
            ++entries;
        }
    }
    if (!any) return;
    DynArray<std::int32_t> position(n, -1);
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (duplicate[i]) {
            materials[i].~DuMaterial();
            continue;
        }
        // The bytes go to a slot already destroyed or moved from, taking the texture reference and
        // face array along. The source must not be destroyed afterwards, or both would be released
        // twice.
        if (kept != i) {
            std::memcpy(static_cast<void*>(&materials[kept]),
                        static_cast<void*>(&materials[i]), sizeof(DuMaterial));
        }
        position[i] = kept++;
    }
    materials.SetCount(kept);
    for (std::int32_t i = 0; i < n; ++i) map[i] = position[map[i]];
    if (triang && materialSlot) {
        auto remap = [&](DuFace* f) {
            const std::uint32_t i = GetSlot(f, materialSlot);
            if (i < std::uint32_t(n))
                SetSlot(f, materialSlot, std::uint32_t(map[std::int32_t(i)]));
        };
        for (DuFace* f = triang->Faces(); f; f = f->next) remap(f);
        VirtHistory* h = triang->History();
        // Hidden faces hold material indices too; left out, they would bring back old numbers when
        // the level is raised.
        if (h && h->GetLevel() < h->GetMaxLevel()) {
            for (DuFace* f = h->FirstHiddenFace(); f; f = f->next) remap(f);
        }
    }
    // A kept material's list still lacks the faces of its duplicates, so the next BuildFaceLists
    // has to run.
    faceListsCurrent = 0;
}

// DuCreaseNorm.

void DuCreaseNorm::EnableSmoothID() {
    // Attach reserves the smoothing slot, so this call has to come first; repeating it after a
    // successful reservation changes nothing.
    if (triang && !smoothSlot) {
        LogLine("It's too late to enable smoothID, triangulation has been constructed");
        return;
    }
    smoothIds = 1;
    creaseByAngle = 0;
}

void DuCreaseNorm::Attach(DuTriang* t) {
    if (t && t->History()) t->History()->DropAttributes(true, false);
    normals.FreeStorage();
    normalSlot = smoothSlot = 0;
    triang = t;
    if (!t) return;
    normalSlot = t->AddFaceData(12);
    if (smoothIds) smoothSlot = t->AddFaceData(4);
}

void DuCreaseNorm::Detach() {
    if (triang && triang->History()) triang->History()->DropAttributes(true, false);
    triang = nullptr;
    normals.FreeStorage();
    normalSlot = smoothSlot = 0;
}

void DuCreaseNorm::ComputeNormals(const DynArray<FVector>& coords) {
    if (!triang || !normalSlot) return;
    DuTriang& t = *triang;
    normals.SetCount(0);
    NormalTable table;
    table.Init(&normals);
    // The square root of 3 over the chord between unit vectors mergeAngle apart: 2 degrees gives a
    // chord of 0.0349 and a scale near 49.6. The cap takes over below about 0.19 degrees and
    // absorbs the infinity from an angle of 0.
    table.scale = std::min(1.73205f / (2 * std::sin(Radians(mergeAngle) / 2)), 512.0f);

    const std::uint32_t span = FaceSpan(t);
    DynArray<FVector> faceNormal(std::int32_t(span), FVector{});
    DynArray<FVector> cornerSum(std::int32_t(span) * 3, FVector{});
    const std::uint32_t mask = t.AllocFaceMark(3);
    if (!mask) {
        LogLine("DuCreaseNorm: no free face marks");
        return;
    }
    // The lowest set bit stands for corner 0 and the next two for corners 1 and 2, so the mask has
    // to be three adjacent bits: 0x70 gives 0x10, 0x20 and 0x40.
    const std::uint32_t low = mask & (~mask + 1);
    auto creaseBit = [low](int k) { return low << k; };

    for (DuFace* f = t.Faces(); f; f = f->next) {
        faceNormal[std::int32_t(f->number)] = FaceNormal(*f, coords);
        for (int k = 0; k < 3; ++k)
            cornerSum[std::int32_t(f->number) * 3 + k] = CornerNormal(*f, coords, k);
    }
    const float cosCrease = std::cos(Radians(creaseAngle));
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = f->At(k);
            const Corner y = t.Link(q);
            // A missing or one-way link is a border. It has to cut, or a closed fan would blend
            // normals across the gap.
            if (!y || t.Link(y) != q) {
                f->flags |= creaseBit(k);
                if (y) t.Face(y)->flags |= creaseBit(y.K());
                continue;
            }
            DuFace* g = t.Face(y);
            bool crease;
            if (smoothIds && smoothSlot) {
                // One common group bit makes the edge smooth whatever the angle; a slot of 0 makes
                // it a crease.
                crease = (GetSlot(f, smoothSlot) & GetSlot(g, smoothSlot)) == 0;
            } else {
                crease = CreaseDot(faceNormal[std::int32_t(f->number)],
                                   faceNormal[std::int32_t(g->number)]) < cosCrease;
            }
            if (crease) {
                f->flags |= creaseBit(k);
                g->flags |= creaseBit(y.K());
            }
        }
    }
    for (DuFace* f = t.Faces(); f; f = f->next) {
        // kNoNormal also marks corners not yet visited, which lets the loop below handle each fan
        // once.
        for (int k = 0; k < 3; ++k) SetSlot(f, normalSlot, kNoNormal, k);
    }

    // The corners around one vertex, each with whether the step out of it
    // crosses a crease edge.
    DynArray<Corner> fan;
    DynArray<std::uint8_t> cut;
    const std::int32_t limit = t.FaceCount() * 3 + 3;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (GetSlot(f, normalSlot, k) != kNoNormal) continue;
            fan.SetCount(0);
            cut.SetCount(0);
            FanIter it;
            // Open links need the rewind, or the faces before the starting corner would be missed;
            // in a closed fan any start reaches them all. |limit| stops a walk that never returns.
            for (it.Init(t, f->At(k), !t.IsConnected());
                 !it.Done() && fan.Count() < limit; it.Next(t)) {
                const Corner r = it.Current();
                fan.Append(r);
                // The next step follows the link of r.Prev(), so that corner's bit tells whether
                // fan[i] is separated from fan[i + 1].
                const Corner out = r.Prev();
                cut.Append((t.Face(out)->flags & creaseBit(out.K())) != 0);
            }
            const std::int32_t m = fan.Count();
            if (m == 0) continue;
            // Starting just after a cut keeps a group that wraps past the array's end whole. With
            // four corners and cuts after 1 and 2, start is 2 and the groups are {2} and {3, 0,
            // 1}.
            std::int32_t start = 0;
            for (std::int32_t i = 0; i < m; ++i) {
                if (cut[i]) {
                    start = (i + 1) % m;
                    break;
                }
            }
            FVector sum;
            std::int32_t groupBegin = 0;
            for (std::int32_t step = 0; step < m; ++step) {
                const std::int32_t i = (start + step) % m;
                const Corner pivot = fan[i].Next();
                sum += cornerSum[std::int32_t(pivot.FaceNumber()) * 3 + pivot.K()];
                // A group ends at a cut or, in a fan without cuts, at the last corner.
                if (!cut[i] && step != m - 1) continue;
                const float s = 1.0f / std::sqrt(CreaseDot(sum, sum) + kCreaseTiny);
                const auto index = std::uint32_t(
                    table.FindOrAdd(FVector{sum.x * s, sum.y * s, sum.z * s}));
                for (std::int32_t j = groupBegin; j <= step; ++j) {
                    const Corner p = fan[(start + j) % m].Next();
                    SetSlot(t.Face(p), normalSlot, index, p.K());
                }
                groupBegin = step + 1;
                sum = FVector{};
            }
        }
    }
    t.FreeFaceMark(mask, true, false);
}

}  // namespace zeb
