// Record pools, lists, mark allocators and copying of triangulations, and
// the default record chains of the history interface.
#include "zeb_core/dutriang.h"

#include "zeb_core/errorx.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zeb {

namespace {

constexpr std::uint32_t kMaxRecords = 1u << 30;  // corners keep two bits

// Record sizes rounded up so that every record in a pool block stays
// aligned for its pointers; the extra bytes keep their offsets.
template <class Record>
std::uint32_t AlignedSize(std::int32_t size) {
    // With an alignment of 8, a size of 45 becomes (45 + 7) / 8 * 8 = 48.
    constexpr std::uint32_t a = alignof(Record);
    return (std::uint32_t(size) + a - 1) / a * a;
}

// Empties the array and makes room for count entries, at least doubling when it has to grow:
// capacity 100 and count 120 reserve 200, while capacity 10 and count 120 reserve 120.
template <class Record>
void GrowFor(DynArray<Record*>& out, std::int32_t count) {
    out.Resize(0);
    if (out.Capacity() < count) out.Reserve(std::max(count, 2 * out.Capacity()));
}

}  // namespace

// ---------------------------------------------------------------------------
// History chains

void VirtHistory::GetSplitFaces(DynArray<DuFace*>& faces) {
    faces.Resize(0);
    // The difference in counts only sizes the array; the chain decides what is returned. The clamp
    // keeps the size from going negative.
    faces.Grow(std::max(0, GetMaxFaceCount() - GetFaceCount()));
    for (DuFace* f = FirstHiddenFace(); f; f = f->next) faces.Append(f);
}

void VirtHistory::GetSplitVerts(DynArray<DuVert*>& verts) {
    verts.Resize(0);
    verts.Grow(std::max(0, GetMaxVertCount() - GetVertCount()));
    for (DuVert* v = FirstHiddenVert(); v; v = v->next) verts.Append(v);
}

// ---------------------------------------------------------------------------
// RecordPool

RecordPool::RecordPool(std::uint32_t size, std::uint32_t perBlock)
    : size_((size + 7u) & ~7u), perBlock_(perBlock ? perBlock : 1) {}

// The blocks go back as raw memory and no record's destructor runs, so records must not own
// anything that needs one.
RecordPool::~RecordPool() {
    for (std::uint8_t* block : blocks_) std::free(block);
}

// Hands out the most recently freed number first, and otherwise the next unused one. Numbers start
// at 1, so zero never names a record. The memory is not cleared.
void* RecordPool::Alloc(std::uint32_t* number) {
    if (!free_.IsEmpty()) {
        *number = free_[free_.Count() - 1];
        free_.Resize(free_.Count() - 1);
        return At(*number);
    }
    if (used_ >= kMaxRecords) throw MemErrorX("record pool full", std::int64_t(size_));
    // The blocks are exactly full. With 2000 records to a block, the 2001st request gets here with
    // used_ at 2000 and one block. Older blocks are not moved, so pointers to their records stay
    // valid.
    if (used_ == std::uint32_t(blocks_.Count()) * perBlock_) {
        const std::size_t bytes = std::size_t(size_) * perBlock_;
        auto* block = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!block) throw MemErrorX("malloc failed", std::int64_t(bytes));
        blocks_.Append(block);
    }
    *number = ++used_;
    return At(*number);
}

// Only the number is put aside; the memory stays in its block. A number must be freed once only,
// since the list is not searched and would otherwise hand the same record to two owners.
void RecordPool::Free(std::uint32_t number) {
    free_.Append(number);
}

// ---------------------------------------------------------------------------
// DuTriang

DuTriang::DuTriang(std::int32_t extraVertBytes, std::int32_t extraFaceBytes,
                   std::int32_t recordsPerBlock) {
    // A negative size puts off building the pool until BuildPools, which leaves time to enlarge
    // the records. Zero builds it now.
    if (extraVertBytes >= 0) {
        vertSize_ = kVertBase + extraVertBytes;
        vertsPerBlock_ = recordsPerBlock;
        verts_ = std::make_unique<FixedPool>(AlignedSize<DuVert>(vertSize_),
                                             std::uint32_t(recordsPerBlock));
    }
    if (extraFaceBytes >= 0) {
        faceSize_ = kFaceBase + extraFaceBytes;
        // A closed triangle mesh has roughly two faces for each vertex, so both pools fill at a
        // similar rate.
        facesPerBlock_ = 2 * recordsPerBlock;
        faces_ = std::make_unique<RecordPool>(AlignedSize<DuFace>(faceSize_),
                                              std::uint32_t(facesPerBlock_));
    }
}

DuTriang::~DuTriang() {
    // This runs before the members are destroyed, so an owned history is deleted while the pools
    // and records still exist.
    SetHistory(nullptr, false);
}

// Builds whichever pool is missing with the record size reached so far; an existing pool is left
// alone.
void DuTriang::BuildPools() {
    if (!verts_) {
        verts_ = std::make_unique<FixedPool>(AlignedSize<DuVert>(vertSize_), 64u);
        vertsPerBlock_ = 64;
    }
    if (!faces_) {
        faces_ = std::make_unique<RecordPool>(AlignedSize<DuFace>(faceSize_), 128u);
        facesPerBlock_ = 128;
    }
}

// Reserves n bytes at the end of each vertex record and returns where they begin: at size 40, a
// request for 12 returns 40 and leaves 52. It must come before the vertex pool is built, because a
// built pool keeps its record size.
std::int32_t DuTriang::AddVertData(std::int32_t n) {
    const std::int32_t offset = vertSize_;
    vertSize_ += n;
    return offset;
}

std::int32_t DuTriang::AddFaceData(std::int32_t n) {
    const std::int32_t offset = faceSize_;
    faceSize_ += n;
    return offset;
}

// The vertex is not in the list yet; LinkVert or AddFaces puts it there.
DuVert* DuTriang::NewVert(std::uint32_t flags, std::int32_t index) {
    if (!verts_) BuildPools();
    auto* vert = new (verts_->Alloc()) DuVert;
    vert->flags = flags;
    vert->index = index;
    return vert;
}

DuFace* DuTriang::NewFace(std::uint32_t flags, std::int32_t index) {
    if (!faces_) BuildPools();
    std::uint32_t number = 0;
    void* memory = faces_->Alloc(&number);
    // Only the DuFace part is constructed. Extra bytes behind it hold whatever the memory held
    // before, so whoever reserved them must fill them.
    auto* face = new (memory) DuFace;
    face->number = number;
    // The state byte comes out fully set whatever the caller passed.
    face->flags = (flags & ~DuFace::kStateByte) | DuFace::kStateByte;
    face->index = index;
    return face;
}

// New records go to the front, so the list runs from newest to oldest. The vertex must not be
// linked already, as its next pointer is overwritten.
void DuTriang::LinkVert(DuVert* vert) {
    vert->next = vertList_;
    vertList_ = vert;
    ++vertCount_;
}

void DuTriang::LinkFace(DuFace* face) {
    face->next = faceList_;
    faceList_ = face;
    ++faceCount_;
}

DuVert* DuTriang::AddVert(std::uint32_t flags, std::int32_t index) {
    DuVert* vert = NewVert(flags, index);
    LinkVert(vert);
    return vert;
}

DuFace* DuTriang::AddFace(std::uint32_t flags, std::int32_t index) {
    DuFace* face = NewFace(flags, index);
    LinkFace(face);
    return face;
}

// Gives back the record only. The caller must already have taken it out of the list and the count.
void DuTriang::FreeVert(DuVert* vert) {
    verts_->Free(vert);
}

void DuTriang::FreeFace(DuFace* face) {
    // The cursor must not stay on a freed record. This reads next, so the face's own pointer has
    // to be intact until here.
    if (faceCursor_ == face) faceCursor_ = face->next;
    faces_->Free(face->number);
}

// Returns how many vertices are left, so 0 means either that the list was empty or that the last
// one has just gone. Faces that use the vertex are not changed.
std::int32_t DuTriang::PopVert() {
    if (!vertList_) return 0;
    DuVert* head = vertList_;
    vertList_ = head->next;
    FreeVert(head);
    return --vertCount_;
}

std::int32_t DuTriang::PopFace() {
    if (!faceList_) return 0;
    DuFace* head = faceList_;
    faceList_ = head->next;
    FreeFace(head);
    return --faceCount_;
}

// Unlike PopVert, this keeps the record alive and hands it to the caller. Its next pointer still
// leads into the list.
DuVert* DuTriang::UnlinkHeadVert() {
    DuVert* head = vertList_;
    if (!head) return nullptr;
    vertList_ = head->next;
    --vertCount_;
    return head;
}

DuFace* DuTriang::UnlinkHeadFace() {
    DuFace* head = faceList_;
    if (!head) return nullptr;
    faceList_ = head->next;
    if (faceCursor_ == head) faceCursor_ = faceList_;
    --faceCount_;
    return head;
}

std::int32_t DuTriang::AddSplitRecords(void*, std::int32_t vertexIndex, DuFace** outFaceB,
                                       DuFace** outFaceA, DuVert** outVert) {
    DuFace* a = NewFace(DuFace::kStateByte, -1);
    DuFace* b = NewFace(DuFace::kStateByte, -1);
    // Linked in this order, b ends up at the head of the face list with a behind it.
    LinkFace(a);
    LinkFace(b);
    DuVert* v = NewVert(0, vertexIndex);
    LinkVert(v);
    *outFaceA = a;
    *outFaceB = b;
    *outVert = v;
    return vertCount_;
}

// Each record is pushed to the front, so the arrays end up reversed in the lists, ahead of what
// was there.
void DuTriang::AddFaces(const DynArray<DuFace*>& faces, const DynArray<DuVert*>& verts) {
    for (DuFace* f : faces) LinkFace(f);
    for (DuVert* v : verts) LinkVert(v);
    faceCursor_ = faceList_;
}

// The full count is an upper bound for the room needed; without all, vertices flagged as not
// present are left out.
void DuTriang::GetVertList(DynArray<DuVert*>& out, bool all) const {
    GrowFor(out, vertCount_);
    for (DuVert* v = vertList_; v; v = v->next) {
        if (all || !(v->flags & DuVert::kNotPresent)) out.Append(v);
    }
}

void DuTriang::GetFaceList(DynArray<DuFace*>& out, bool all) const {
    GrowFor(out, faceCount_);
    for (DuFace* f = faceList_; f; f = f->next) {
        if (all || !(f->flags & DuFace::kNotPresent)) out.Append(f);
    }
}

// One more than the highest index, so indices 0, 7 and 3 give 8. An empty list or one with only -1
// gives 0. Vertices flagged as not present count too.
std::int32_t DuTriang::GetVSpan() const {
    std::int32_t span = 0;
    for (DuVert* v = vertList_; v; v = v->next) span = std::max(span, v->index + 1);
    return span;
}

std::int32_t DuTriang::GetFSpan() const {
    std::int32_t span = 0;
    for (DuFace* f = faceList_; f; f = f->next) span = std::max(span, f->index + 1);
    return span;
}

// Numbers follow list order without gaps, and skipped vertices get -1: with the middle one of
// three not present, the result is 0, -1, 1.
void DuTriang::RenumberVerts(bool all) {
    std::int32_t n = 0;
    for (DuVert* v = vertList_; v; v = v->next)
        v->index = (all || !(v->flags & DuVert::kNotPresent)) ? n++ : -1;
}

void DuTriang::RenumberFaces(bool all) {
    std::int32_t n = 0;
    for (DuFace* f = faceList_; f; f = f->next)
        f->index = (all || !(f->flags & DuFace::kNotPresent)) ? n++ : -1;
}

void DuTriang::GetVertIndices(DynArray<std::int32_t>& out, bool all) const {
    out.Resize(0);
    out.Reserve(vertCount_);
    for (DuVert* v = vertList_; v; v = v->next) {
        if (all || !(v->flags & DuVert::kNotPresent)) out.Append(v->index);
    }
}

void DuTriang::GetFaceIndices(DynArray<std::int32_t>& out, bool all) const {
    out.Resize(0);
    out.Reserve(faceCount_);
    for (DuFace* f = faceList_; f; f = f->next) {
        if (all || !(f->flags & DuFace::kNotPresent)) out.Append(f->index);
    }
}

// Undoes a renumbering with the values from GetVertIndices. List order and all must be the same as
// then, because values are matched by position. Skipped vertices use up no value, and a short
// array leaves the rest unchanged.
void DuTriang::SetVertIndices(const DynArray<std::int32_t>& from, bool all) {
    std::int32_t i = 0;
    for (DuVert* v = vertList_; v && i < from.Count(); v = v->next) {
        if (all || !(v->flags & DuVert::kNotPresent)) v->index = from[i++];
    }
}

void DuTriang::SetFaceIndices(const DynArray<std::int32_t>& from, bool all) {
    std::int32_t i = 0;
    for (DuFace* f = faceList_; f && i < from.Count(); f = f->next) {
        if (all || !(f->flags & DuFace::kNotPresent)) f->index = from[i++];
    }
}

void DuTriang::UnlinkVerts(std::uint32_t mask, DynArray<DuVert*>& out) {
    out.Resize(0);
    // Pointing at the link that leads to the record, rather than at the record before it, makes
    // removing the head no special case.
    DuVert** at = &vertList_;
    while (DuVert* v = *at) {
        if (v->flags & mask) {
            *at = v->next;
            v->next = nullptr;
            --vertCount_;
            out.Append(v);
        } else {
            at = &v->next;
        }
    }
}

// Takes out faces with at least one bit of the mask, still allocated and in list order. The cursor
// returns to the head only if its own face was removed.
void DuTriang::UnlinkFaces(std::uint32_t mask, DynArray<DuFace*>& out) {
    out.Resize(0);
    bool cursorCut = false;
    DuFace** at = &faceList_;
    while (DuFace* f = *at) {
        if (f->flags & mask) {
            cursorCut = cursorCut || f == faceCursor_;
            *at = f->next;
            f->next = nullptr;
            --faceCount_;
            out.Append(f);
        } else {
            at = &f->next;
        }
    }
    if (cursorCut) faceCursor_ = faceList_;
}

// Entries for unused indices are null and negative indices are skipped. If two vertices share an
// index, the one later in the list wins.
void DuTriang::GetVertTable(DynArray<DuVert*>& out) const {
    const std::int32_t span = GetVSpan();
    out.Resize(0);
    out.Resize(span);
    for (std::int32_t i = 0; i < span; ++i) out[i] = nullptr;
    for (DuVert* v = vertList_; v; v = v->next) {
        if (v->index >= 0) out[v->index] = v;
    }
}

void DuTriang::ClearFaceFlags(std::uint32_t mask) {
    for (DuFace* f = faceList_; f; f = f->next) f->flags &= ~mask;
}

void DuTriang::ClearVertFlags(std::uint32_t mask) {
    for (DuVert* v = vertList_; v; v = v->next) v->flags &= ~mask;
}

// Without clear the bits stay set on the faces, so the caller must have reset them before the mark
// is handed out again.
void DuTriang::FreeFaceMark(std::uint32_t mask, bool clear, bool alsoHistory) {
    faceMarks_.Free(mask);
    if (!clear) return;
    ClearFaceFlags(mask);
    if (!alsoHistory || !history_) return;
    if (DuFace* first = history_->FirstHiddenFace()) {
        for (DuFace* f = first; f; f = f->next) f->flags &= ~mask;
        return;
    }
    // There is no chain to walk, so the history is asked for a list of its hidden faces instead.
    DynArray<DuFace*> hidden;
    history_->GetSplitFaces(hidden);
    for (DuFace* f : hidden) f->flags &= ~mask;
}

void DuTriang::FreeVertMark(std::uint32_t mask, bool clear, bool alsoHistory) {
    vertMarks_.Free(mask);
    if (!clear) return;
    ClearVertFlags(mask);
    if (!alsoHistory || !history_) return;
    if (DuVert* first = history_->FirstHiddenVert()) {
        for (DuVert* v = first; v; v = v->next) v->flags &= ~mask;
        return;
    }
    DynArray<DuVert*> hidden;
    history_->GetSplitVerts(hidden);
    for (DuVert* v : hidden) v->flags &= ~mask;
}

void DuTriang::SetHistory(VirtHistory* history, bool owned) {
    // Setting the same history again must not delete it; then only the ownership changes.
    if (historyOwned_ && history_ && history_ != history) delete history_;
    history_ = history;
    historyOwned_ = history != nullptr && owned;
}

// Removes the face from its neighbours' links only. Its own links, the face list and the count
// stay as they are, so the caller still has to unlink and free it.
void DuTriang::DetachFace(DuFace* face) {
    if (!IsConnected()) {
        for (int k = 0; k < 3; ++k) {
            if (const Corner y = face->link[k]) Link(y) = Corner();
        }
        return;
    }
    // Splice the face out of the three vertex cycles.
    for (int k = 0; k < 3; ++k) {
        // Round a vertex, the corner after c is Link(c.Prev()). Taking q out means finding the
        // corner before it and pointing that one at the corner after q. If q and its partner y
        // link to each other, y already holds the link to change.
        const Corner q = face->At(k);
        const Corner y = Link(q);
        if (y && Link(y) == q) {
            Link(y) = Link(q.Prev());
            continue;
        }
        // Otherwise the cycle is followed from q until a corner leads back to it. The guard ends
        // the walk on a cycle that never returns to q, and an open fan ends in a null corner; in
        // both cases nothing is changed.
        Corner z = Link(q.Prev());
        for (std::int32_t guard = 0; z && Link(z.Prev()) != q && guard <= faceCount_;
             ++guard) {
            z = Link(z.Prev());
        }
        if (z && Link(z.Prev()) == q) Link(z.Prev()) = Link(q.Prev());
    }
}

// ---------------------------------------------------------------------------
// Copying

void CopyTriang(DuTriang& source, DuTriang& destination, DynArray<DuFace*>* newFaces,
                DynArray<DuVert*>* newVerts, DynArray<DuFace*>* oldFaces) {
    DynArray<DuFace*> faces;
    DynArray<DuVert*> verts;
    source.GetFaceList(faces, true);
    source.GetVertList(verts, true);

    // Source index fields hold list positions while copying.
    DynArray<std::int32_t> faceIndex(faces.Count(), 0), vertIndex(verts.Count(), 0);
    DynArray<DuVert*> copiedVerts(verts.Count(), nullptr);
    for (std::int32_t i = 0; i < verts.Count(); ++i) {
        vertIndex[i] = verts[i]->index;
        verts[i]->index = i;
        DuVert* v = destination.NewVert(verts[i]->flags & DuVert::kKeptFlags, -1);
        v->index = vertIndex[i];
        copiedVerts[i] = v;
    }
    DynArray<DuFace*> copiedFaces(faces.Count(), nullptr);
    for (std::int32_t i = 0; i < faces.Count(); ++i) {
        faceIndex[i] = faces[i]->index;
        faces[i]->index = i;
        copiedFaces[i] = destination.NewFace(0, -1);
    }
    // A second pass is needed because a link may lead to a face further down the list, whose copy
    // must already exist.
    for (std::int32_t i = 0; i < faces.Count(); ++i) {
        const DuFace& from = *faces[i];
        DuFace& to = *copiedFaces[i];
        to.index = faceIndex[i];
        // This also replaces the state byte that NewFace set.
        to.flags = from.flags & DuFace::kKeptFlags;
        for (int k = 0; k < 3; ++k) {
            to.vert[k] = from.vert[k] ? copiedVerts[from.vert[k]->index] : nullptr;
            const Corner y = from.link[k];
            // Face numbers belong to a pool, so the link is rebuilt with the number of the copy;
            // the corner within the face stays the same.
            to.link[k] = y ? Corner::Of(copiedFaces[source.Face(y)->index]->number, y.K())
                           : Corner();
        }
    }
    for (std::int32_t i = 0; i < verts.Count(); ++i) verts[i]->index = vertIndex[i];
    for (std::int32_t i = 0; i < faces.Count(); ++i) faces[i]->index = faceIndex[i];

    // Linked back to front, so that the lists keep the source's order.
    DynArray<DuFace*> faceOrder;
    DynArray<DuVert*> vertOrder;
    for (std::int32_t i = faces.Count() - 1; i >= 0; --i)
        faceOrder.Append(copiedFaces[i]);
    for (std::int32_t i = verts.Count() - 1; i >= 0; --i)
        vertOrder.Append(copiedVerts[i]);
    destination.AddFaces(faceOrder, vertOrder);
    destination.SetNoConnectivity(!source.IsConnected());
    if (newFaces) *newFaces = copiedFaces;
    if (newVerts) *newVerts = copiedVerts;
    if (oldFaces) *oldFaces = faces;
}

// The copy has no extra record bytes, and the history is not carried over.
std::unique_ptr<DuTriang> CloneTriang(DuTriang& source) {
    auto copy = std::make_unique<DuTriang>(0, 0, 1000);
    CopyTriang(source, *copy, nullptr, nullptr, nullptr);
    return copy;
}

}  // namespace zeb

// ---------------------------------------------------------------------------
// Vertex insertion

namespace zeb {

void TouchFace(DuFace* f) {
    f->flags |= DuFace::kStateByte;
}

// A null corner means there is no neighbour across the edge, so there is nothing to point back.
void SetBack(DuTriang& t, Corner y, Corner x) {
    if (y) t.Link(y) = x;
}

// Makes the vertex table name this corner for its vertex. An empty table is not in use, and an
// index outside it, such as that of a vertex just added, is ignored.
void KeepCorner(DuTriang& t, DuFace* f, int k) {
    DynArray<Corner>& table = t.VertexCorners();
    const std::int32_t i = f->vert[k] ? f->vert[k]->index : -1;
    if (table.Count() > 0 && i >= 0 && i < table.Count()) table[i] = f->At(k);
}

// Splits (t0, t1, t2) into t = (v, t1, t2), a = (v, t2, t0) and b = (v, t0, t1). A link leads
// across the edge opposite its corner, so link 0 faces outwards in all three. The face keeps its
// neighbour across t1-t2, while the other two pass to a and b.
void InsertInFace(DuTriang& triang, DuFace* t, DuFace* a, DuFace* b, DuVert* v) {
    DuVert* t0 = t->vert[0];
    DuVert* t1 = t->vert[1];
    DuVert* t2 = t->vert[2];
    const Corner outer1 = t->link[1], outer2 = t->link[2];
    t->vert[0] = v;
    t->link[1] = a->At(2);
    t->link[2] = b->At(1);
    a->vert[0] = v;
    a->vert[1] = t2;
    a->vert[2] = t0;
    a->link[0] = outer1;
    a->link[1] = b->At(2);
    a->link[2] = t->At(1);
    b->vert[0] = v;
    b->vert[1] = t0;
    b->vert[2] = t1;
    b->link[0] = outer2;
    b->link[1] = t->At(2);
    b->link[2] = a->At(1);
    SetBack(triang, outer1, a->At(0));
    SetBack(triang, outer2, b->At(0));
    for (DuFace* f : {t, a, b}) {
        TouchFace(f);
        // The entry for t0 may still name corner 0 of t, which now belongs to v.
        for (int k = 0; k < 3; ++k) KeepCorner(triang, f, k);
    }
}

// Replaces the edge shared by two faces with the other diagonal. Forward from corner 0, f = (v, p,
// q) and n = (w, q, p) become (v, p, w) and (w, q, v). The corner must have a neighbour. The new
// edge lies opposite x.Next(), so undoing the turn means calling this there with forward false.
void TurnEdgeAt(DuTriang& triang, Corner x, bool forward) {
    DuFace* f = triang.Face(x);
    const int j = x.K();
    const Corner y = f->link[j];
    DuFace* n = triang.Face(y);
    const int d = y.K();
    // Forward, the edge moves to the far vertex's previous corners; back,
    // to the next ones (the turn that undoes a forward one).
    const int toF = forward ? x.Prev().K() : x.Next().K();
    const int fromF = forward ? x.Next().K() : x.Prev().K();
    const int toN = forward ? y.Prev().K() : y.Next().K();
    const int fromN = forward ? y.Next().K() : y.Prev().K();
    f->vert[toF] = n->vert[d];
    n->vert[toN] = f->vert[j];
    // The outer links are moved before the two assignments below overwrite them with the links
    // across the new edge.
    f->link[j] = n->link[fromN];
    SetBack(triang, f->link[j], f->At(j));
    n->link[d] = f->link[fromF];
    SetBack(triang, n->link[d], n->At(d));
    f->link[fromF] = n->At(fromN);
    n->link[fromN] = f->At(fromF);
    TouchFace(f);
    TouchFace(n);
}

void FlipAt(DuTriang& triang, Corner x) {
    DuFace* f = triang.Face(x);
    // Read before the turn, which puts another neighbour in this link.
    const Corner y = f->link[x.K()];
    TurnEdgeAt(triang, x, true);
    // Each face gave up one end of the old edge, and the table may still name the lost corner. The
    // ends are entered again from the face that kept them.
    KeepCorner(triang, f, x.Next().K());
    KeepCorner(triang, triang.Face(y), y.Next().K());
}

// Splits the face, then walks round v and flips the edge opposite v as long as the flip test asks
// for it. Without a test the face is only split.
DuVert* DuTriang::InsertVertex(DuFace* face, std::int32_t vertexIndex) {
    DuFace *b = nullptr, *a = nullptr;
    DuVert* v = nullptr;
    AddSplitRecords(nullptr, vertexIndex, &b, &a, &v);
    InsertInFace(*this, face, a, b, v);
    const Corner start = b->At(0);
    DynArray<std::int32_t> flips;
    Corner x = start;
    // Each flip adds a face round v; a walk longer than every face is broken.
    for (std::int32_t guard = 0; guard <= faceCount_; ++guard) {
        std::int32_t n = 0;
        // A flip leaves x at v but puts a new edge opposite it, so the same corner is tested
        // again. An edge without a neighbour cannot be flipped.
        while (flipTest_ && Link(x) && flipTest_(*this, x, flipContext_)) {
            FlipAt(*this, x);
            ++n;
        }
        // One entry for each face round v, in walking order. Without flips the walk visits b, face
        // and a and gives 0, 0, 0. One flip at b alone gives 1, 0, 0, 0, since the face it brings
        // in is visited next.
        flips.Append(n);
        const Corner y = Link(x.Next());
        if (!y) break;
        x = y.Next();
        if (x == start) break;
    }
    // Recorded once the walk is over, when the flip counts are complete.
    if (history_) history_->RecordInsertion(start, flips);
    return v;
}

}  // namespace zeb
