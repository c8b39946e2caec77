// The connectivity of an editable mesh: `DuTriang`, vertex and face
// records from pools of their own, each kind in a singly linked list with
// a count. Attributes register extra bytes inside every record before the
// first record exists; marking algorithms borrow flag bits through the
// per-triangulation mark allocators.
//
// A corner is a 32-bit handle: the face record's number in the face pool
// times 4 plus the corner number (0, 1, 2); 0 is no corner. Face numbers
// start at 1, so no corner of a real face is 0.
//
//   face f:   vert[0] -> vert[1] -> vert[2]   (orientation)
//             link[k]: the corner of the neighbour across the edge
//                      opposite corner k, from vert[k+1] to vert[k+2]
#pragma once

#include <cstdint>
#include <memory>

#include "zeb_core/dynarray.h"
#include "zeb_core/fixedpool.h"
#include "zeb_core/virthistory.h"

namespace zeb {

struct DuFace;

class Corner {
  public:
    constexpr Corner() = default;
    constexpr explicit Corner(std::uint32_t value) : value_(value) {}
    static constexpr Corner Of(std::uint32_t faceNumber, int k) {
        return Corner((faceNumber << 2) | std::uint32_t(k));
    }

    constexpr std::uint32_t Value() const { return value_; }
    constexpr std::uint32_t FaceNumber() const { return value_ >> 2; }
    constexpr int K() const { return int(value_ & 3u); }
    // The corners (k + 1) mod 3 and (k + 2) mod 3 of the same face.
    constexpr Corner Next() const { return Of(FaceNumber(), K() == 2 ? 0 : K() + 1); }
    constexpr Corner Prev() const { return Of(FaceNumber(), K() == 0 ? 2 : K() - 1); }
    constexpr explicit operator bool() const { return value_ != 0; }
    constexpr bool operator==(const Corner&) const = default;

  private:
    std::uint32_t value_ = 0;
};

struct DuVert {
    static constexpr std::uint32_t kNotPresent = 0x1;
    static constexpr std::uint32_t kWeldBorder = 0x4;
    static constexpr std::uint32_t kKeptFlags = 0xf000000f;

    std::int32_t index = 0;  // into the mesh's per-vertex arrays
    std::uint32_t flags = 0;
    DuVert* next = nullptr;

    // The registered extra bytes at |offset| (from AddVertData).
    std::uint8_t* Extra(std::int32_t offset) {
        return reinterpret_cast<std::uint8_t*>(this) + offset;
    }
};

struct DuFace {
    static constexpr std::uint32_t kStateByte = 0xff;
    static constexpr std::uint32_t kNotPresent = 0x100;
    static constexpr std::uint32_t kKeptFlags = 0xf0000fff;

    std::int32_t index = 0;
    Corner link[3];
    DuVert* vert[3] = {nullptr, nullptr, nullptr};
    std::uint32_t flags = 0;
    DuFace* next = nullptr;
    std::uint32_t number = 0;  // the record's number in its pool

    Corner At(int k) const { return Corner::Of(number, k); }
    std::uint8_t* Extra(std::int32_t offset) {
        return reinterpret_cast<std::uint8_t*>(this) + offset;
    }
};

// Equal-sized records in blocks, numbered from 1 in allocation order; a
// freed record keeps its number and is handed out again first.
class RecordPool {
  public:
    RecordPool(std::uint32_t size, std::uint32_t perBlock);
    ~RecordPool();
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // A record (not initialised) and its number.
    void* Alloc(std::uint32_t* number);
    void Free(std::uint32_t number);
    void* At(std::uint32_t number) const {
        const std::uint32_t i = number - 1;
        const std::uint32_t block = i / perBlock_;
        return blocks_.Data()[block] + std::size_t(i - block * perBlock_) * size_;
    }
    std::uint32_t ElementSize() const { return size_; }
    // The highest number handed out so far (records 1 .. it are addressable).
    std::uint32_t Allocated() const { return used_; }
    std::uint32_t PerBlock() const { return perBlock_; }

  private:
    std::uint32_t size_;
    std::uint32_t perBlock_;
    DynArray<std::uint8_t*> blocks_;
    DynArray<std::uint32_t> free_;
    std::uint32_t used_ = 0;
};

class DuTriang {
  public:
    static constexpr std::int32_t kVertBase = std::int32_t(sizeof(DuVert));
    static constexpr std::int32_t kFaceBase = std::int32_t(sizeof(DuFace));
    static constexpr std::uint32_t kConnected = 0x1;  // vertex fans are closed cycles

    // -1 defers that pool to BuildPools (attributes register first).
    DuTriang(std::int32_t extraVertBytes, std::int32_t extraFaceBytes,
             std::int32_t recordsPerBlock);
    virtual ~DuTriang();
    DuTriang(const DuTriang&) = delete;
    DuTriang& operator=(const DuTriang&) = delete;

    // Two face records (B ahead of A at the list head) and one vertex of
    // |vertexIndex| for a vertex split; returns the vertex count.
    virtual std::int32_t AddSplitRecords(void* ignored, std::int32_t vertexIndex,
                                         DuFace** outFaceB, DuFace** outFaceA,
                                         DuVert** outVert);
    // Links every record of both arrays in front of its list.
    virtual void AddFaces(const DynArray<DuFace*>& faces, const DynArray<DuVert*>& verts);
    // Makes the pools not made yet: 64 vertex and 128 face records a block.
    virtual void BuildPools();

    // Registers |n| extra bytes in every record; returns their offset. Only
    // before the pool exists.
    std::int32_t AddVertData(std::int32_t n);
    std::int32_t AddFaceData(std::int32_t n);
    std::int32_t VertRecordSize() const { return vertSize_; }
    std::int32_t FaceRecordSize() const { return faceSize_; }
    bool HasPools() const { return faces_ && verts_; }
    const RecordPool* FacePool() const { return faces_.get(); }
    const FixedPool* VertPool() const { return verts_.get(); }

    // Records, not linked.
    DuVert* NewVert(std::uint32_t flags, std::int32_t index);
    DuFace* NewFace(std::uint32_t flags, std::int32_t index);
    // Records linked at the head of their list.
    DuVert* AddVert(std::uint32_t flags, std::int32_t index);
    DuFace* AddFace(std::uint32_t flags, std::int32_t index);
    // Back to the pool; the caller unlinked them.
    void FreeVert(DuVert* vert);
    void FreeFace(DuFace* face);
    std::int32_t PopVert();
    std::int32_t PopFace();
    // Histories: a kept record linked at the head of its list, and the head
    // record taken off its list without freeing it (null on an empty list).
    void LinkHeadVert(DuVert* vert) { LinkVert(vert); }
    void LinkHeadFace(DuFace* face) { LinkFace(face); }
    DuVert* UnlinkHeadVert();
    DuFace* UnlinkHeadFace();

    // The records in list order; without |all| only present ones.
    void GetVertList(DynArray<DuVert*>& out, bool all) const;
    void GetFaceList(DynArray<DuFace*>& out, bool all) const;
    // By vertex index: VSpan entries, null where no record has the index.
    void GetVertTable(DynArray<DuVert*>& out) const;
    // One more than the highest vertex (face) index; 0 for an empty list.
    std::int32_t GetVSpan() const;
    std::int32_t GetFSpan() const;
    // With |all| every record is numbered by its list position; otherwise
    // present records get 0, 1, 2, ... and the others -1.
    void RenumberVerts(bool all);
    void RenumberFaces(bool all);
    // The indices in list order (of every record, or of the present ones),
    // and written back in the same order.
    void GetVertIndices(DynArray<std::int32_t>& out, bool all) const;
    void GetFaceIndices(DynArray<std::int32_t>& out, bool all) const;
    void SetVertIndices(const DynArray<std::int32_t>& from, bool all);
    void SetFaceIndices(const DynArray<std::int32_t>& from, bool all);
    // Unlinks every record whose flags share a bit with |mask|; |out|
    // receives them in list order. The face cursor moves to the list head
    // when it was cut.
    void UnlinkVerts(std::uint32_t mask, DynArray<DuVert*>& out);
    void UnlinkFaces(std::uint32_t mask, DynArray<DuFace*>& out);
    void SetFaceCursor(DuFace* face) { faceCursor_ = face; }

    std::int32_t VertCount() const { return vertCount_; }
    std::int32_t FaceCount() const { return faceCount_; }
    DuVert* Verts() const { return vertList_; }
    DuFace* Faces() const { return faceList_; }
    DuFace* FaceCursor() const { return faceCursor_; }

    bool IsConnected() const { return (state_ & kConnected) != 0; }
    // true: the fans are open (clears the connected bit).
    void SetNoConnectivity(bool none) {
        state_ = none ? (state_ & ~kConnected) : (state_ | kConnected);
    }

    // Corners.
    DuFace* Face(Corner q) const {
        return static_cast<DuFace*>(faces_->At(q.FaceNumber()));
    }
    DuVert* Vert(Corner q) const { return Face(q)->vert[q.K()]; }
    Corner& Link(Corner q) const { return Face(q)->link[q.K()]; }
    // A real link: the partner's link leads back.
    // A corner of an addressable face record (from outside input).
    bool IsValid(Corner q) const {
        return q && faces_ && q.K() < 3 && q.FaceNumber() <= faces_->Allocated();
    }
    bool LeadsBack(Corner q) const {
        const Corner y = Link(q);
        return y && Link(y) == q;
    }
    // Removes |face| from the corner links; the record stays.
    void DetachFace(DuFace* face);

    // Mark bits: the lowest free run of |n| bits, as a mask (0 when none).
    std::uint32_t AllocFaceMark(int n) { return faceMarks_.Alloc(n); }
    std::uint32_t AllocVertMark(int n) { return vertMarks_.Alloc(n); }
    std::uint32_t AllocAuxMark() { return auxMarks_.Alloc(1); }
    // Returns the bits; |clear| clears them in every listed record, and
    // |alsoHistory| in the attached history's records too.
    void FreeFaceMark(std::uint32_t mask, bool clear, bool alsoHistory);
    void FreeVertMark(std::uint32_t mask, bool clear, bool alsoHistory);
    void FreeAuxMark(std::uint32_t mask) { auxMarks_.Free(mask); }
    void ClearFaceFlags(std::uint32_t mask);
    void ClearVertFlags(std::uint32_t mask);

    // The attached history; an owned previous one is deleted.
    void SetHistory(VirtHistory* history, bool owned);
    void DeleteHistory() { SetHistory(nullptr, false); }
    VirtHistory* History() const { return history_; }

    // For each vertex index one corner at that vertex, kept by histories.
    DynArray<Corner>& VertexCorners() { return vertexCorners_; }

    // Asked corner by corner, while a vertex is inserted, whether to flip
    // the edge opposite the corner.
    using FlipTest = bool (*)(DuTriang& triang, Corner corner, void* context);
    void SetFlipTest(FlipTest test, void* context) {
        flipTest_ = test;
        flipContext_ = context;
    }
    // Splits |face| into three round a new vertex of |vertexIndex|, then
    // flips edges round it as the flip test asks; the attached history
    // records the insertion. Returns the new vertex.
    DuVert* InsertVertex(DuFace* face, std::int32_t vertexIndex);

  private:
    void LinkFace(DuFace* face);
    void LinkVert(DuVert* vert);

    MarkBits faceMarks_{0xf0000fffu};
    MarkBits vertMarks_{0xf000000fu};
    MarkBits auxMarks_{0xffffff00u};
    std::uint32_t state_ = 0;
    std::unique_ptr<RecordPool> faces_;
    std::unique_ptr<FixedPool> verts_;
    std::int32_t faceSize_ = kFaceBase;
    std::int32_t vertSize_ = kVertBase;
    std::int32_t facesPerBlock_ = 128;
    std::int32_t vertsPerBlock_ = 64;
    VirtHistory* history_ = nullptr;
    bool historyOwned_ = false;
    DynArray<Corner> vertexCorners_;
    FlipTest flipTest_ = nullptr;
    void* flipContext_ = nullptr;
    DuFace* faceCursor_ = nullptr;
    std::int32_t vertCount_ = 0;
    DuVert* vertList_ = nullptr;
    std::int32_t faceCount_ = 0;
    DuFace* faceList_ = nullptr;
};

// Scoped mark bits: taken in the constructor, returned (not cleared) in
// the destructor.
class FaceMark {
  public:
    FaceMark(DuTriang& triang, int n = 1)
        : triang_(triang), mask_(triang.AllocFaceMark(n)) {}
    ~FaceMark() { triang_.FreeFaceMark(mask_, false, false); }
    FaceMark(const FaceMark&) = delete;
    FaceMark& operator=(const FaceMark&) = delete;
    std::uint32_t Mask() const { return mask_; }
    void ClearAll() { triang_.ClearFaceFlags(mask_); }

  private:
    DuTriang& triang_;
    std::uint32_t mask_;
};

class VertMark {
  public:
    VertMark(DuTriang& triang, int n = 1)
        : triang_(triang), mask_(triang.AllocVertMark(n)) {}
    ~VertMark() { triang_.FreeVertMark(mask_, false, false); }
    VertMark(const VertMark&) = delete;
    VertMark& operator=(const VertMark&) = delete;
    std::uint32_t Mask() const { return mask_; }
    void ClearAll() { triang_.ClearVertFlags(mask_); }

  private:
    DuTriang& triang_;
    std::uint32_t mask_;
};

// Copies every record of |source| into new records of |destination|
// (same list order, marks cleared, links and vertices translated; extra
// bytes not copied). The optional arrays receive, by list position, the
// new faces, the new vertices and the source's faces.
void CopyTriang(DuTriang& source, DuTriang& destination,
                DynArray<DuFace*>* newFaces = nullptr,
                DynArray<DuVert*>* newVerts = nullptr,
                DynArray<DuFace*>* oldFaces = nullptr);
std::unique_ptr<DuTriang> CloneTriang(DuTriang& source);

// The corner operations of vertex insertion. InsertInFace splits |t| into
// t, a and b round |v| (b's corner 0 is the record of the split); FlipAt
// turns the edge opposite corner |x| to the far vertex of its neighbour.
// Both keep the vertex corner table while its count is not 0.
void InsertInFace(DuTriang& triang, DuFace* t, DuFace* a, DuFace* b, DuVert* v);
void FlipAt(DuTriang& triang, Corner x);
// The turn of FlipAt without the corner table, forward, or backward: the
// mirror turn with which the histories undo a flip.
void TurnEdgeAt(DuTriang& triang, Corner x, bool forward);

// The steps the triangulation's edits share with the histories' own: marks
// |f| changed for the views; back(y) := x, the link of y's face at y's corner
// (nothing for a null y); corner k of |f| into the vertex corner table while
// the table is kept.
void TouchFace(DuFace* f);
void SetBack(DuTriang& t, Corner y, Corner x);
void KeepCorner(DuTriang& t, DuFace* f, int k);

}  // namespace zeb
