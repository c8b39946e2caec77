// Test helper: a manifold split history rewritten as general records.
#pragma once

#include "zeb_core/umfhistory.h"

namespace zeb::testing {

// Rewrites every manifold record of |h| (at level 0) as the general record
// that makes the same mesh: a cut of the parent's cycle between F's edge 2
// and G's edge 0, then F and G linked into the cycles one by one. With
// |symmetric| the records' flips are marked as symmetric flips. False (and
// nothing changed) when the history is not at level 0 or holds a record of
// another kind.
inline bool ToGeneralRecords(UMFHistory& h, bool symmetric) {
    if (h.GetLevel() != 0) return false;
    DynArray<std::int32_t> words, offsets;
    DuFace* f = h.FirstHiddenFace();
    for (std::int32_t r = 0; r < h.RecordCount(); ++r, f = f->next->next) {
        if (!(h.Words()[h.Offsets()[r]] & umfrec::kManifold) || !f || !f->next)
            return false;
    }
    f = h.FirstHiddenFace();
    for (std::int32_t r = 0; r < h.RecordCount(); ++r) {
        const std::int32_t begin = h.Offsets()[r], end = h.Offsets()[r + 1];
        std::int32_t flags = h.Words()[begin];
        DuFace* g = f->next;
        flags = (flags & ~umfrec::kManifold) | umfrec::kCycleCut;
        if (symmetric && (flags & umfrec::kFlips)) flags |= umfrec::kSymmetricFlips;
        const Corner c1 = f->link[0], k1 = f->link[2], k2 = g->link[0], y2 = g->link[1];
        f->link[1] = y2;
        offsets.Append(words.Count());
        for (const std::int32_t w :
             {flags, std::int32_t(k1.Value()), std::int32_t(k2.Value()), 2,
              std::int32_t(c1.Value()), std::int32_t(k2.Value()),
              std::int32_t(k1.Value()), std::int32_t(k2.Value()),
              std::int32_t(y2.Value()), std::int32_t(f->At(1).Value())})
            words.Append(w);
        for (std::int32_t i = begin + 1; i < end; ++i) words.Append(h.Words()[i]);
        f = g->next;
    }
    offsets.Append(words.Count());
    h.Words() = words;
    h.Offsets() = offsets;
    return true;
}

}  // namespace zeb::testing
