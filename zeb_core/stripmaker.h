// Triangle strips over a triangulation, built greedily and kept inside the
// face records: each face holds where the strip left it (exit corner) and
// where it entered (entry corner) in four borrowed face flag bits; 3 means
// none (strip end or start). Faces join only when their optional material
// words and the corner words at the shared edge agree.
//
//   v0 --- v2 --- v4        vertex sequence v0 v1 v2 v3 v4 ...:
//     \  1 / \  3 /         every three consecutive vertices form a face,
//      \  / 2 \  /          turning left and right in turn
//       v1 --- v3
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"

namespace zeb {

class StripMaker {
  public:
    static constexpr std::int32_t kMaxLength = 512;
    static constexpr std::uint32_t kNone = 3;

    explicit StripMaker(DuTriang& triang);
    // Returns both marks, clearing them.
    ~StripMaker();
    StripMaker(const StripMaker&) = delete;
    StripMaker& operator=(const StripMaker&) = delete;

    // Clears every face's strip bits; with |exclude|, faces with a vertex
    // of negative index are set aside.
    void Reset(bool exclude);
    // Covers every face that is not set aside (or hidden) with strips of at
    // most |maxLength| faces (0: the maker's own limit).
    void BuildAll(std::int32_t maxLength = 0);
    // Faces from |first| along the exit corners.
    std::int32_t StripLength(const DuFace* first) const;
    // The strip's vertex sequence: every three consecutive vertices are one
    // of its faces.
    void StripVerts(const DuFace* first, DynArray<DuVert*>& out) const;

    std::uint32_t Exit(const DuFace* f) const { return (f->flags >> shift_) & 3u; }
    std::uint32_t Entry(const DuFace* f) const { return (f->flags >> (shift_ + 2)) & 3u; }
    bool InStrip(const DuFace* f) const { return (f->flags & inStrip_) != 0; }
    // The lowest bit of the marks in a face's flags, and the mask that
    // clears all of them.
    std::int32_t MarkShift() const { return shift_; }
    std::uint32_t ClearMask() const { return ~(fieldMask_ | inStrip_); }

    // Offsets of the per-face word and of the two three-word corner
    // attributes that strips must not cross (0: none).
    std::int32_t faceAttribute = 0;
    std::int32_t cornerAttributeA = 0;
    std::int32_t cornerAttributeB = 0;

  private:
    // Builds the strip from corner |q|; in trial mode it is cleared again.
    // Returns the length; |*first| gets the strip's first face.
    std::int32_t BuildStrip(Corner q, std::int32_t limit, bool trial, DuFace** first);
    bool Joinable(Corner x) const;
    bool SameCornerWord(std::int32_t offset, Corner a, Corner b) const;
    void SetExit(DuFace* f, std::uint32_t k);
    void SetEntry(DuFace* f, std::uint32_t k);
    void ClearFace(DuFace* f);

    DuTriang& triang_;
    std::uint32_t fieldMask_;
    std::int32_t shift_;
    std::uint32_t inStrip_;
    std::int32_t mode_ = 1;
    std::int32_t maxLength_ = kMaxLength;
    DynArray<DuFace*> scratch_;
};

}  // namespace zeb
