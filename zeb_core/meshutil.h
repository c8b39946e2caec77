// Small operations shared by the mesh model: vertex-to-corner tables,
// cutting records out of the lists, purging invalid records, a guard that
// holds a history at full resolution, sorted record arrays, vector
// products, circle and triangle weights, and the debug dumps of a
// triangulation (a VRML file, and text through the library log).
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/virthistory.h"

namespace zeb {

// Vertex-index tables of corners. GetVertCorners: VSpan entries, 0 where
// no face with three valid indices uses the vertex, later faces winning.
// The masked form skips faces whose flags share a bit with |faceMask|, and
// vertices of negative index alone. GetVertPrevCorners: VertCount
// entries, the corner (face, prev(k)) that stands for the vertex at
// corner k in the fan walks.
void GetVertCorners(const DuTriang& triang, DynArray<Corner>& out);
void GetVertCornersMasked(const DuTriang& triang, DynArray<Corner>& out,
                          std::uint32_t faceMask);
void GetVertPrevCorners(const DuTriang& triang, DynArray<Corner>& out);
// Every vertex some face with three valid indices uses, once, in the order
// met (faces in list order, corners 0, 1, 2), paired with that face.
void CollectUsedVerts(DuTriang& triang, DynArray<DuVert*>& verts,
                      DynArray<DuFace*>& faces);

// Cut-out modes.
inline constexpr std::uint32_t kCutFree = 0x1;    // records back to the pool
inline constexpr std::uint32_t kCutDetach = 0x2;  // faces leave their neighbours first
inline constexpr std::uint32_t kCutClearMarks = 0x4;  // the mask bits are cleared

// Unlinks the records whose flags share a bit with |mask|. The lists (when
// given) receive the indices and (unless freed) the records, in reverse
// list order; the result is the first of them, chained through their next
// links in that order, or null when they were freed.
DuVert* CutOutVerts(DuTriang& triang, std::uint32_t mask, std::uint32_t mode,
                    DynArray<DuVert*>* records, DynArray<std::int32_t>* indices);
DuFace* CutOutFaces(DuTriang& triang, std::uint32_t mask, std::uint32_t mode,
                    DynArray<DuFace*>* records, DynArray<std::int32_t>* indices);
// With open fans only: frees every face over a vertex of negative index,
// then every such vertex.
void PurgeInvalid(DuTriang* triang);
// With open fans only: makes the not-present flags agree with the
// indices, logging what it changed.
void FixHoleFlag(DuTriang& triang);

// Holds a history at its maximum level while in scope.
class HistoryLevelGuard {
  public:
    explicit HistoryLevelGuard(VirtHistory* history);
    ~HistoryLevelGuard();
    HistoryLevelGuard(const HistoryLevelGuard&) = delete;
    HistoryLevelGuard& operator=(const HistoryLevelGuard&) = delete;
    std::int32_t GetSavedLevel() const { return level_; }
    // Back to the saved level, forgetting the history.
    void Restore();

  private:
    VirtHistory* history_;
    std::int32_t level_ = -1;
};

// Arrays of records sorted by the signed 32-bit key in each record's first
// word, ascending. A record is in an array at most once.
template <class Record>
std::int32_t SortedKey(const Record* record) {
    std::int32_t key;
    std::memcpy(&key, static_cast<const void*>(record), sizeof key);
    return key;
}
template <class Record>
std::int32_t SortedSearch(const Record* record, const DynArray<Record*>& array) {
    std::int32_t lo = 0, hi = array.Count();
    const std::int32_t key = SortedKey(record);
    while (hi > lo + 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (key >= SortedKey(array[mid])) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}
template <class Record>
void InsertSorted(Record* record, DynArray<Record*>& array) {
    if (array.IsEmpty()) {
        array.Append(record);
        return;
    }
    const std::int32_t lo = SortedSearch(record, array);
    if (array[lo] == record) return;
    const std::int32_t at = SortedKey(record) > SortedKey(array[lo]) ? lo + 1 : lo;
    array.Append(record);
    for (std::int32_t i = array.Count() - 1; i > at; --i) array[i] = array[i - 1];
    array[at] = record;
}
template <class Record>
void RemoveSorted(Record* record, DynArray<Record*>& array) {
    if (array.IsEmpty()) return;
    const std::int32_t lo = SortedSearch(record, array);
    if (array[lo] != record) return;
    for (std::int32_t i = lo; i + 1 < array.Count(); ++i) array[i] = array[i + 1];
    array.Resize(array.Count() - 1);
}

// Computed in double, stored as float.
FVector& Cross(const FVector& a, FVector& out, const FVector& b);
double Dot(const FVector& a, const FVector& b);

// The point opposite the origin on the circle through the origin, d1 and
// d2; false for parallel vectors.
bool CircleApex(const FVector& d1, const FVector& d2, FVector& out);
// Barycentric weights of |point| in the x-y plane ((1, 0, 0) for a
// clockwise or degenerate triangle); |squared| squares each weight first.
void PlanarWeights(FVector& out, const FVector& p1, const FVector& p2, const FVector& p3,
                   const FVector& point, bool squared);
// Barycentric weights of the projection of |point| onto the triangle's plane.
void TriangleWeights(FVector& out, const FVector& p1, const FVector& p2,
                     const FVector& p3, const FVector& point);
// Positive when a2, moved into the plane through a0 and a1 parallel to
// a2 - a3, lies inside the circle through a0, a1 and the moved a3.
float InCircleValue(const FVector& a0, const FVector& a1, const FVector& a2,
                    const FVector& a3);

// A VRML 1.0 file of the triangulation: the vertices with an index into
// |coords|, and the faces over them.
void WriteVRML(std::ostream& out, const DynArray<FVector>& coords,
               const DuTriang& triang);

// Text dumps through the library log. Flags: 0x1 the record number (a
// face's pool number, a vertex's list position is not known here: its
// index is shown instead), 0x2 the "V:"/"F:" prefix, 0x4 a face's
// vertices, 0x8 a face's links, 0x10 "H" before records not present.
inline constexpr std::uint32_t kPrintNumber = 0x1;
inline constexpr std::uint32_t kPrintPrefix = 0x2;
inline constexpr std::uint32_t kPrintVerts = 0x4;
inline constexpr std::uint32_t kPrintLinks = 0x8;
inline constexpr std::uint32_t kPrintHoles = 0x10;
// The text of one record (the library log receives it through the Print
// operations).
std::string VertText(const DuVert* vert, std::uint32_t flags);
std::string FaceText(const DuTriang& triang, const DuFace* face, std::uint32_t flags);
std::string CornerText(const DuTriang& triang, Corner corner, std::uint32_t flags);
void PrintVert(const DuVert* vert, std::uint32_t flags);
void PrintFace(const DuTriang& triang, const DuFace* face, std::uint32_t flags);
void PrintCorner(const DuTriang& triang, Corner corner, std::uint32_t flags);
void PrintVertLine(const DuVert* vert, std::uint32_t flags);
void PrintFaceLine(const DuTriang& triang, const DuFace* face, std::uint32_t flags);
void PrintCornerLine(const DuTriang& triang, Corner corner, std::uint32_t flags);
void DumpTriang(const DuTriang& triang, std::uint32_t flags);
// The walk around the vertex at next(corner), one line per step.
void PrintSpot(const DuTriang& triang, Corner corner, const char* title,
               std::uint32_t flags);

}  // namespace zeb
