// The numbering view of a triangulation written or read as a "umf" body
// (`UMFTriang`): dense vertex and face numbers kept in the records' own
// index fields while the view is bound, the canonical corner of every
// vertex, the base-mesh coding and its checks; and the per-record split
// context the attribute plugs receive.
//
// The corners of a vertex w are the corners x with w = vert(next(x)); they
// form w's fan cycle under the vertex walk x -> link(prev(x)):
//
//            w
//          / | \          the walk visits the faces round w in turn;
//        f2  |  f0        the canonical corner is the one whose face has
//          \ | /          the highest face number
//           f1
#pragma once

#include <cstdint>
#include <vector>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"

namespace zeb {

class BitStream;
class UMFComprReader;
class UMFHistory;
class UMFWriter;
struct UMFHeaderInfo;

// What one vertex-split record did, for the attribute plugs.
struct SplitContext {
    DynArray<DuFace*> newFaces;
    DynArray<DuFace*> wedgeFaces;
    DynArray<DuVert*> bareVerts;   // ascending number order
    DynArray<DuVert*> candidates;  // sorted by number
    DynArray<DuVert*> ring;        // sorted by number
    DynArray<DuVert*> otherVerts;  // sorted by number
    DynArray<Corner> flipCorners;
    DuVert* newVert = nullptr;
    std::uint8_t parentIsBare = 0;
    DuVert* parent = nullptr;
    Corner cut[2];
    std::uint8_t hasExtraData = 0;
    std::uint8_t singleWedgeValue = 0;
    // Views into the record's words, not owned.
    const std::int32_t* extraData = nullptr;
    std::int32_t extraCount = 0;
    std::uint8_t hasCornerUpdates = 0;
    const std::int32_t* cornerUpdates = nullptr;
    std::int32_t cornerUpdateCount = 0;
    std::uint8_t updatesApplied = 0;
    // Filled by reading plugs: the record's extra-data words and its
    // corner-update block (count, then entries; already applied).
    DynArray<std::int32_t> readExtra;
    DynArray<std::int32_t> readUpdates;
    // The record reader's words of the record being read, kept so that
    // record after record reuses their storage.
    DynArray<std::int32_t> recordWords;

    void Clear();
};

class UMFTriang {
  public:
    UMFTriang() = default;
    // Restores the numbering, returns the mark bit, deletes an owned
    // triangulation (never the history).
    ~UMFTriang();
    UMFTriang(const UMFTriang&) = delete;
    UMFTriang& operator=(const UMFTriang&) = delete;

    // Binds |triang| (null unbinds); the history is taken when its kind is
    // "umfh".
    void SetTriang(DuTriang* triang, bool owned);
    void Clear();
    // The triangulation was handed to an object: the view no longer deletes
    // it.
    void ReleaseTriang();
    DuTriang* Triang() const { return triang_; }
    // Reading: a history of vertex splits attached to the triangulation
    // (owned by it), kept as the view's history.
    UMFHistory* NewHistory();
    // The canonical corners by vertex number.
    DynArray<Corner>& CornerTable() { return corners_; }
    // The mesh is written without its history.
    void DropHistory() { history_ = nullptr; }
    VirtHistory* History() const { return history_; }
    bool Bound() const { return bound_ != 0; }

    // Numbering.
    void NumberVert(DuVert* vert);
    void NumberFace(DuFace* face);
    std::int32_t NumberedVerts() const { return verts_.Count(); }
    std::int32_t NumberedFaces() const { return faces_.Count(); }
    DuVert* VertAt(std::int32_t number) const { return verts_[number]; }
    DuFace* FaceAt(std::int32_t number) const { return faces_[number]; }
    // The position in the object's per-vertex arrays of the vertex numbered
    // |number|.
    std::int32_t VertexMap(std::int32_t number) const { return savedVerts_[number]; }
    void RestoreNumbering();

    // Corners.
    Corner Walk(Corner x) const { return triang_->Link(x.Prev()); }
    std::int32_t FaceNumber(Corner x) const { return triang_->Face(x)->index; }
    // The length of the cycle through |start| (0 for no corner).
    std::int32_t Valence(Corner start) const;
    // Walk steps from |from| to |to| along the cycle; -1 when |to| is not on
    // it.
    std::int32_t StepsBetween(Corner from, Corner to) const;
    Corner Advance(Corner from, std::int32_t steps) const;
    void BuildCornerTable();
    // Fills the table by the same rule without resizing or clearing it:
    // entries (face, k) for vert[next(k)], by vertex number.
    void AddCornersToTable();
    Corner GetCorner(DuVert* vert);
    void SetCorner(DuVert* vert, Corner x);
    // Stores |x| as |vert|'s entry, to be walked to the canonical corner on
    // the next GetCorner (no mark for an empty entry).
    void MarkCorner(DuVert* vert, Corner x);
    void SetFaceCorners(DuFace* face);
    Corner UnlinkCorner(Corner x);
    // Takes |x| back into its vertex's cycle, after the corner whose walk
    // leads to x's own successor; that corner becomes the vertex's entry
    // (to be walked again). A vertex without an entry gets x, alone in its
    // cycle, and is appended to |alone|.
    void LinkCorner(Corner x, DynArray<DuVert*>& alone);
    // Turns the bound triangulation into the closed form the writer takes:
    // links paired anew from the vertex indices, every vertex's fans joined
    // into one cycle, vertices without faces removed. The table holds one
    // corner of each vertex's cycle by vertex index.
    void MakeTriangUMF();

    // Writes the base mesh: numbers every face and vertex in list order,
    // writes their connectivity to |stream|, hands every vertex and face to
    // the writer's plugs and builds the corner table. A face whose link is
    // missing throws ErrorX("UMFTriang", "open edge in UMF mesh").
    // Without |connectivity| (a gathering run, whose output is dropped) the
    // numbers are given but not written.
    void WriteBaseMesh(UMFWriter& writer, BitStream& stream, const UMFHeaderInfo& info,
                       bool connectivity = true);

    // Reading: an owned empty triangulation with the dirty mark.
    void NewTriang();
    DuVert* NewVert();
    DuFace* NewFace();
    // Room for |verts| more vertices and |faces| more faces.
    void Reserve(std::int32_t verts, std::int32_t faces);
    // Refuses (as corrupt) base counts that |bitsLeft| bits cannot carry: a
    // face takes at least three vertex numbers of one bit each, and the
    // vertices beyond three a face at least a byte.
    static void CheckBaseCounts(const UMFHeaderInfo& info, std::int64_t bitsLeft);
    // Reads and checks the base mesh of |info|'s minimum counts; the plugs'
    // per-vertex and per-face data through |reader|.
    void ReadBaseMesh(BitStream& stream, const UMFHeaderInfo& info,
                      UMFComprReader& reader);

  private:
    // A base mesh as read, face by face in reading order. Each face's
    // fields share one 16-byte slot so that a random neighbour costs one
    // cache line: its three vertex numbers and record number; its three
    // links as corners by face index (FaceNumber() is the face's place in
    // the base mesh) and the fan walk's flags.
    struct BaseFace {
        std::int32_t verts[3];
        std::uint32_t number;
    };
    struct BaseLinks {
        Corner links[3];
        std::uint32_t met;
    };
    struct BaseArrays {
        std::vector<BaseFace> faces;
        std::vector<BaseLinks> links;
    };
    void CheckFans(BaseArrays& base);

    DuTriang* triang_ = nullptr;
    std::uint8_t owned_ = 0;
    VirtHistory* history_ = nullptr;
    std::uint8_t bound_ = 0;
    DynArray<DuVert*> verts_;
    DynArray<DuFace*> faces_;
    DynArray<Corner> corners_;
    std::uint32_t dirtyMark_ = 0;
    std::uint8_t keepNumbering_ = 0;
    DynArray<std::int32_t> savedVerts_;
    DynArray<std::int32_t> savedFaces_;
};

}  // namespace zeb
