#include "zeb_core/fancollect.h"

#include "zeb_core/cornertable.h"

namespace zeb {

namespace {

// The common loop: |visit| for every face of the walk, which ends back at
// the start of a closed fan or at the border of an open one (a broken
// cycle ends after as many steps as there are faces).
template <typename Visit>
void WalkFanCorners(const DuTriang& triang, Corner q, bool rewind, Visit visit) {
    FanIter it;
    it.Init(triang, q, rewind);
    for (std::int32_t guard = 0; !it.Done() && guard <= triang.FaceCount(); ++guard) {
        visit(it.Current());
        it.Next(triang);
    }
}

}  // namespace

void CollectFanCorners(const DuTriang& triang, Corner q, DynArray<Corner>& out,
                       bool rewind, FanFilter filter) {
    out.Resize(0);
    WalkFanCorners(triang, q, rewind, [&](Corner x) {
        const DuFace* f = triang.Face(x);
        bool keep = f->index >= 0;
        if (filter == FanFilter::kVertexNumbers) {
            keep = f->vert[0]->index >= 0 && f->vert[1]->index >= 0 &&
                   f->vert[2]->index >= 0;
        }
        if (keep) out.Append(x.Next());
    });
}

void CollectFanFaces(const DuTriang& triang, Corner q, DynArray<Corner>& out,
                     bool rewind) {
    out.Resize(0);
    WalkFanCorners(triang, q, rewind, [&](Corner x) { out.Append(x.Next()); });
}

namespace {

// The ring with |keep| as the filter. An open fan's first face brings its
// leading vertex too; a closed fan's is the last face's and comes once.
template <typename Keep>
void FanCollectRing(const DuTriang& triang, Corner q, DynArray<DuVert*>& out, bool rewind,
                    Keep keep) {
    out.Resize(0);
    FanIter probe;
    probe.Init(triang, q, rewind);
    bool lead = !probe.IsClosed();
    WalkFanCorners(triang, q, rewind, [&](Corner x) {
        if (lead) {
            lead = false;
            DuVert* w = triang.Vert(x.Prev());
            if (keep(w)) out.Append(w);
        }
        DuVert* w = triang.Vert(x);
        if (keep(w)) out.Append(w);
    });
}

}  // namespace

void CollectRingVerts(const DuTriang& triang, Corner q, DynArray<DuVert*>& out,
                      bool rewind) {
    FanCollectRing(triang, q, out, rewind, [](const DuVert* w) { return w->index >= 0; });
}

void CollectRingVerts(const DuTriang& triang, Corner q, DynArray<DuVert*>& out,
                      bool rewind, std::uint32_t mask) {
    FanCollectRing(triang, q, out, rewind,
                   [mask](const DuVert* w) { return !(w->flags & mask); });
}

}  // namespace zeb
