// Manifold vertex-split records of the "umf" body.
#include "zeb_core/umfrecords.h"

#include <algorithm>

#include "zeb_core/crease.h"
#include "zeb_core/errorx.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"
#include "zeb_core/umfwriter.h"

namespace zeb {

namespace {

using namespace umfrec;

// (face(x), next(k(x))): the cycle corner at the vertex the edge opposite x
// ends in.
Corner Turn(Corner x) {
    return x.Next();
}

std::int32_t RecordFlags(UMFHistory& history, std::int32_t record) {
    return history.Words()[history.Offsets()[record]];
}

bool DuCreaseValues(const DuCreaseMat* mat) {
    return mat && mat->creaseTxtCoords && mat->txtCoordSlot != 0;
}

}  // namespace

bool UMFRecordsWritable(UMFHistory& history) {
    for (std::int32_t r = 0; r < history.RecordCount(); ++r) {
        const std::int32_t flags = RecordFlags(history, r);
        if (!(flags & kManifold) || (flags & (kSymmetricFlips | kCornerUpdates)))
            return false;
    }
    return true;
}

void UMFWriteNextRecord(VirtHistory& base, UMFComprWriter& writer, UMFTriang& view,
                        SplitContext& context) {
    auto& history = dynamic_cast<UMFHistory&>(base);
    DuTriang& t = *view.Triang();
    const std::int32_t record = history.GetLevel();
    DynArray<std::int32_t>& words = history.Words();
    std::int32_t at = history.Offsets()[record];
    const std::int32_t flags = words[at++];
    const std::int32_t flips = (flags & kFlips) ? words[at++] : 0;
    const std::int32_t flipPos = at;
    const std::int32_t wedgePos = flipPos + flips;
    DuVert* v = history.FirstHiddenVert();
    DuFace* f = history.FirstHiddenFace();
    DuFace* g = f->next;
    DuVert* p = f->vert[0];
    const std::int32_t v0 = t.VertCount();

    context.newVert = v;
    context.parent = p;
    writer.WriteManifoldFlag(1);
    writer.WriteNumFlips(flips);
    // Numbers for G, F and v; the indices in the mesh before the split.
    view.NumberFace(g);
    view.NumberFace(f);
    view.NumberVert(v);
    const Corner s = view.GetCorner(p);
    const std::int32_t d = s ? view.Valence(s) : 0;
    const std::int32_t i1 = s ? view.StepsBetween(s, Turn(f->link[2])) : 0;
    const std::int32_t i2 =
        f->link[0] ? view.StepsBetween(f->link[0], Turn(g->link[0])) : 0;
    if (i1 < 0 || i2 < 0)
        throw ErrorX("UMF Writer", "record does not fit the mesh", false);
    writer.WriteIndexRaw(p->index, v0);
    writer.WriteSpotIndex(i1, d);
    writer.WriteManifoldInd2(i2, d - 1);

    // The split: both faces and the vertex into the lists, the slots round
    // them pointed back, the wedge between them given to v.
    history.SetHiddenChains(g->next, v->next);
    t.LinkHeadVert(v);
    t.LinkHeadFace(g);
    t.LinkHeadFace(f);
    context.newFaces.Append(g);
    context.newFaces.Append(f);
    t.Link(f->link[2]) = f->At(2);
    t.Link(f->link[0]) = f->At(0);
    t.Link(g->link[1]) = g->At(1);
    t.Link(g->link[0]) = g->At(0);
    const std::int32_t after = history.ReassignWedge(flags, v, f->link[0], g->At(0),
                                                     wedgePos, &context.wedgeFaces);
    view.SetCorner(p, g->At(2));
    view.SetCorner(f->vert[1], f->At(0));
    view.SetCorner(f->vert[2], f->At(1));
    if (g->vert[2] != f->vert[1]) view.SetCorner(g->vert[2], g->At(1));

    // Flips, each found by its position round v counted from the last.
    const bool values = DuCreaseValues(history.CreaseMat());
    Corner from = view.GetCorner(v);
    std::int32_t valence = view.Valence(from);
    for (std::int32_t i = 0; i < flips; ++i) {
        const Corner x{std::uint32_t(words[flipPos + i])};
        const Corner turn = x.Prev();
        const std::int32_t position = view.StepsBetween(from, turn);
        if (position < 0) throw ErrorX("UMF Writer", "flip does not fit the mesh", false);
        writer.WriteFlipIndex(position, valence);
        context.flipCorners.Append(x);
        history.FlipTracked(view.CornerTable(), x, values);
        from = turn;
        valence = valence + 2 - position;
    }
    if (flags & (kWedgeOne | kWedgeEach)) {
        context.hasExtraData = 1;
        context.extraData = words.Data() + wedgePos;
        context.extraCount = after - wedgePos;
    }
    history.SetLevels(history.GetMinLevel(), record + 1, history.GetMaxLevel());
    writer.WriteSplitData(context);
}

void UMFReadRecord(UMFHistory& history, UMFComprReader& reader, UMFTriang& view,
                   SplitContext& context) {
    DuTriang& t = *view.Triang();
    context.Clear();
    const std::int32_t manifold = reader.ReadManifoldFlag();
    const std::int32_t flips = reader.ReadNumFlips();
    // Only manifold splits are written by this library.
    if (!manifold) UMFThrowCorrupt();
    DynArray<std::int32_t> words;
    words.Append(kManifold | (flips > 0 ? kFlips : 0));
    const std::int32_t v0 = t.VertCount();
    // A split needs a vertex to split.
    if (v0 < 1 || view.NumberedVerts() != v0) UMFThrowCorrupt();
    DuVert* p = view.VertAt(reader.ReadIndexRaw(v0));
    context.parent = p;
    DuVert* v = view.NewVert();
    context.newVert = v;
    const Corner s = view.GetCorner(p);
    const std::int32_t d = view.Valence(s);
    if (d <= 0) UMFThrowCorrupt();
    const Corner tc = view.Advance(s, reader.ReadSpotIndex(d));
    const Corner mc = view.Advance(view.Walk(tc), reader.ReadManifoldInd2(d - 1));
    if (!t.LeadsBack(tc.Prev()) || !t.LeadsBack(mc.Prev())) UMFThrowCorrupt();
    DuVert* a = t.Vert(tc);
    DuVert* b = t.Vert(mc);
    if (a == p || a == v || b == p || b == v || p == v) UMFThrowCorrupt();
    DuFace* g = view.NewFace();
    DuFace* f = view.NewFace();
    f->vert[0] = p;
    f->vert[1] = a;
    f->vert[2] = v;
    g->vert[0] = p;
    g->vert[1] = v;
    g->vert[2] = b;
    f->link[1] = g->At(2);
    g->link[2] = f->At(1);
    f->link[2] = tc.Prev();
    f->link[0] = view.Walk(tc);
    g->link[0] = mc.Prev();
    g->link[1] = view.Walk(mc);
    UMFCheckSplit(t, f, g, v);
    t.Link(f->link[2]) = f->At(2);
    t.Link(f->link[0]) = f->At(0);
    t.Link(g->link[1]) = g->At(1);
    t.Link(g->link[0]) = g->At(0);
    history.ReassignWedge(0, v, f->link[0], g->At(0), 0, &context.wedgeFaces);
    view.SetCorner(p, g->At(2));
    view.SetCorner(f->vert[1], f->At(0));
    view.SetCorner(f->vert[2], f->At(1));
    if (g->vert[2] != f->vert[1]) view.SetCorner(g->vert[2], g->At(1));
    context.newFaces.Append(g);
    context.newFaces.Append(f);

    if (flips > 0) {
        if (flips > 3 * t.FaceCount()) UMFThrowCorrupt();
        words.Append(flips);
        const bool values = DuCreaseValues(history.CreaseMat());
        Corner from = view.GetCorner(v);
        std::int32_t valence = view.Valence(from);
        for (std::int32_t i = 0; i < flips; ++i) {
            if (valence <= 0) UMFThrowCorrupt();
            const std::int32_t position = reader.ReadFlipIndex(valence);
            const Corner turn = view.Advance(from, position);
            const Corner x = turn.Next();
            history.FlipTracked(view.CornerTable(), x, values);
            words.Append(std::int32_t(x.Value()));
            context.flipCorners.Append(x);
            from = turn;
            valence = valence + 2 - position;
        }
    }
    history.SetLevels(history.GetMinLevel(), history.GetLevel() + 1,
                      std::max(history.GetMaxLevel(), history.GetLevel() + 1));
    reader.ReadSplitData(context);
    if (context.hasExtraData && !context.readExtra.IsEmpty()) {
        if (context.singleWedgeValue) {
            words[0] |= kWedgeOne;
            words.Append(context.readExtra[0]);
        } else {
            words[0] |= kWedgeEach;
            for (std::int32_t w : context.readExtra) words.Append(w);
        }
    }
    if (context.hasCornerUpdates && !context.readUpdates.IsEmpty()) {
        words[0] |= kCornerUpdates;
        for (std::int32_t w : context.readUpdates) words.Append(w);
    }
    history.AppendRecord(words.Data(), words.Count());
    history.SetVertCounts(history.GetMinVertCount(),
                          std::max(history.GetMaxVertCount(), t.VertCount()));
    history.SetFaceCounts(history.GetMinFaceCount(),
                          std::max(history.GetMaxFaceCount(), t.FaceCount()));
}

}  // namespace zeb
