// Vertex-split records of the "umf" body, manifold and general.
#include "zeb_core/umfrecords.h"

#include <algorithm>

#include "zeb_core/crease.h"
#include "zeb_core/errorx.h"
#include "zeb_core/umfnormplug.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"
#include "zeb_core/umfwriter.h"

namespace zeb {

namespace {

using namespace umfrec;

// (face(x), next(k(x))): the cycle corner at the vertex the edge opposite x
// ends in.
Corner Turn(Corner x) {
    // A cycle corner y belongs to the vertex Vert(y.Next()), and Vert(y) and Vert(y.Prev()) are
    // its two neighbours in that face. The edge opposite x ends in Vert(x.Prev()), which is
    // Vert(x.Next().Next()), hence the single step here.
    return x.Next();
}

// The flags are the first word of a record, and the offset table says where in the shared word
// array that is.
std::int32_t RecordFlags(UMFHistory& history, std::int32_t record) {
    return history.Words()[history.Offsets()[record]];
}

// No material, coordinates switched off or a slot of 0 give false. Writer and reader both hand the
// answer to FlipTracked, so that a flip treats the corner values alike on both sides.
bool DuCreaseValues(const DuCreaseMat* mat) {
    return mat && mat->creaseTxtCoords && mat->txtCoordSlot != 0;
}

// Inserts |w| into |list| kept sorted by number, once.
void UMFInsertByNumber(DynArray<DuVert*>& list, DuVert* w) {
    // Stops at the first number not below that of w, the one place where w can already stand as
    // long as the list is sorted and the numbers are distinct.
    std::int32_t at = 0;
    while (at < list.Count() && list[at]->index < w->index) ++at;
    if (at < list.Count() && list[at] == w) return;
    // The append just makes room. With numbers 2, 5, 9 and w = 7, at is 2: the 9 moves from place
    // 2 to place 3 and w takes place 2.
    list.Append(w);
    for (std::int32_t i = list.Count() - 1; i > at; --i) list[i] = list[i - 1];
    list[at] = w;
}

// Closes the gaps in place, so a sorted list stays sorted. A vertex that is not in the list leaves
// it as it was.
void UMFRemoveVert(DynArray<DuVert*>& list, DuVert* w) {
    std::int32_t out = 0;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        if (list[i] != w) list[out++] = list[i];
    }
    list.Resize(out);
}

std::int32_t UMFPositionOf(const DynArray<DuVert*>& list, const DuVert* w) {
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == w) return i;
    }
    return -1;
}

// The parent's ring joins the candidates (and leaves |others| when given):
// at every corner x of its cycle the corners' own vertices or, in the older
// form, the face's vertices 1 and 2.
void UMFAddParentRing(UMFTriang& view, DuVert* p, bool cornerOrder,
                      DynArray<DuVert*>& candidates, DynArray<DuVert*>* others) {
    const DuTriang& t = *view.Triang();
    // A parent without a corner has no cycle, so it adds nothing.
    const Corner s = view.GetCorner(p);
    const std::int32_t d = s ? view.Valence(s) : 0;
    Corner x = s;
    for (std::int32_t i = 0; i < d; ++i, x = view.Walk(x)) {
        // The older form ignores where p stands: in a face (a, p, b) it yields p and b and leaves
        // a out. Writer and reader must use the same form, because a new face's third vertex is
        // coded as its position among the candidates.
        DuVert* const pair[2] = {cornerOrder ? t.Vert(x) : t.Face(x)->vert[1],
                                 cornerOrder ? t.Vert(x.Prev()) : t.Face(x)->vert[2]};
        for (DuVert* r : pair) {
            UMFInsertByNumber(candidates, r);
            // What stays in |others| is what the ring does not supply, and just those numbers have
            // to be sent. The reader walks the same ring and passes null.
            if (others) UMFRemoveVert(*others, r);
        }
    }
}

// The vertices round |v| (the two others of every face of its cycle),
// sorted by number.
void UMFRingOf(UMFTriang& view, DuVert* v, DynArray<DuVert*>& ring) {
    // Emptied before the corner is looked up, so a vertex without faces leaves an empty ring and
    // not the previous one.
    ring.Resize(0);
    const Corner s = view.GetCorner(v);
    if (!s) return;
    const DuTriang& t = *view.Triang();
    const std::int32_t d = view.Valence(s);
    Corner x = s;
    for (std::int32_t i = 0; i < d; ++i, x = view.Walk(x)) {
        // In a closed cycle a neighbour turns up in two adjacent faces, and the insertion keeps it
        // once.
        UMFInsertByNumber(ring, t.Vert(x));
        UMFInsertByNumber(ring, t.Vert(x.Prev()));
    }
}

// Flips, each found by its position round v counted from the last.
void UMFWriteFlips(UMFHistory& history, UMFComprWriter& writer, UMFTriang& view,
                   SplitContext& context, std::int32_t flipPos, std::int32_t flips) {
    const DynArray<std::int32_t>& words = history.Words();
    const bool values = DuCreaseValues(history.CreaseMat());
    Corner from = view.GetCorner(context.newVert);
    std::int32_t valence = view.Valence(from);
    for (std::int32_t i = 0; i < flips; ++i) {
        const Corner x{std::uint32_t(words[flipPos + i])};
        // x is the corner at the new vertex itself, so the edge to flip is the one facing that
        // vertex, and x.Prev() is the place of its face in the vertex's cycle.
        const Corner turn = x.Prev();
        const std::int32_t position = view.StepsBetween(from, turn);
        if (position < 0) throw ErrorX("UMF Writer", "flip does not fit the mesh", false);
        writer.WriteFlipIndex(position, valence);
        context.flipCorners.Append(x);
        // The flip is made before the next one is looked up: each position is measured on the mesh
        // left by the flips before it, as the reader measures it.
        history.FlipTracked(view.CornerTable(), x, values);
        from = turn;
        // The range for the next position, counted on from this one. From valence 4, position 1
        // gives 5, and position 3 after that gives 4. The reader computes the same, and the two
        // would decode differently if one formula changed alone.
        valence = valence + 2 - position;
    }
}

// The flips, the wedge values for the plugs, the level and the plugs'
// record data: the end of every record.
void UMFFinishWrite(UMFHistory& history, UMFComprWriter& writer, UMFTriang& view,
                    SplitContext& context, std::int32_t flags, std::int32_t flipPos,
                    std::int32_t flips, std::int32_t after) {
    UMFWriteFlips(history, writer, view, context, flipPos, flips);
    const std::int32_t wedgePos = flipPos + flips;
    if (flags & (kWedgeOne | kWedgeEach)) {
        context.hasExtraData = 1;
        // This points into the history's own words and is no copy, so the words must not grow
        // until the split data is written.
        context.extraData = history.Words().Data() + wedgePos;
        context.extraCount = after - wedgePos;
    }
    const std::int32_t record = history.GetLevel();
    const std::int32_t updatesPos =
        (flags & kCornerUpdates) ? history.UpdatesPosition(record) : 0;
    // The block starts with its length, and an empty one is not announced. The ring is taken after
    // the flips, the state of the mesh in which the reader takes its own.
    if ((flags & kCornerUpdates) && history.Words()[updatesPos] > 0) {
        context.hasCornerUpdates = 1;
        context.cornerUpdates = history.Words().Data() + updatesPos;
        UMFRingOf(view, context.newVert, context.ring);
    }
    // |record| was read above because the level moves on here; from now on the record counts as
    // applied.
    history.SetLevels(history.GetMinLevel(), record + 1, history.GetMaxLevel());
    writer.WriteSplitData(context);
    // The normal ids of the old corners change last, as when the history
    // applies the record.
    if ((flags & kCornerUpdates) && !context.updatesApplied) {
        // Skipped when the updates were already applied while the split data was written. The last
        // argument is the number of the first new face: 10 faces with 2 new ones give 8.
        history.ApplyCornerUpdates(history.Words(), updatesPos,
                                   view.Triang()->FaceCount() - context.newFaces.Count());
    }
}

}  // namespace

// A first pass over the flags lets a history without corner updates return with its level
// untouched. Otherwise the records are replayed from level 0, each block is tested on the mesh
// right after its record, and the first one that cannot be coded ends the replay.
bool UMFRecordsWritable(UMFHistory& history) {
    bool updates = false;
    for (std::int32_t r = 0; r < history.RecordCount(); ++r) {
        updates |= (RecordFlags(history, r) & kCornerUpdates) != 0;
    }
    if (!updates) return true;
    // Corner updates change the ids of the history's crease normals, which
    // must be there to take them, and each block must fit the normal plug's
    // coding on the mesh its record makes.
    const DuCreaseNorm* normals = history.CreaseNorm();
    DuTriang* t = history.Triang();
    if (!normals || !normals->normalSlot || !t) return false;
    const std::int32_t keep = history.GetLevel();
    history.SetLevel(0);
    bool codable = true;
    for (std::int32_t r = 0; codable && r < history.GetMaxLevel(); ++r) {
        // Taken before the record is applied, so that faces numbered from here on are the record's
        // own.
        const std::int32_t firstNew = t->FaceCount();
        const Corner c = history.RefineOne();
        if (!c) break;
        if (RecordFlags(history, r) & kCornerUpdates) {
            codable = UMFCornerUpdatesCodable(
                *t, history.Words().Data() + history.UpdatesPosition(r), c, firstNew);
        }
    }
    // Reached after a failed block too, so the caller finds the history at the level it had.
    history.SetLevel(keep);
    return codable;
}

namespace {

// Writes and applies a general record: bare vertices, a cut of the
// parent's cycle and new faces linked into the cycles one by one.
void UMFWriteGeneral(UMFHistory& history, UMFComprWriter& writer, UMFTriang& view,
                     SplitContext& context) {
    DuTriang& t = *view.Triang();
    const std::int32_t record = history.GetLevel();
    DynArray<std::int32_t>& words = history.Words();
    std::int32_t at = history.Offsets()[record];
    // A general record runs: flags, bare vertex count, two cut corners, face count n, 3n slots,
    // flip count and flip corners, wedge values, corner updates. Apart from flags, face count and
    // slots, a part is there when its flag is set. One bare vertex and two faces without anything
    // else take 1 + 1 + 1 + 6 = 9 words.
    const std::int32_t flags = words[at++];
    const std::int32_t bare = (flags & kBareVerts) ? words[at++] : 0;
    Corner k1, k2;
    if (flags & kCycleCut) {
        k1 = Corner(std::uint32_t(words[at++]));
        k2 = Corner(std::uint32_t(words[at++]));
    }
    const std::int32_t n = words[at++];
    const std::int32_t facePos = at;
    at += 3 * n;
    const std::int32_t flips = (flags & kFlips) ? words[at++] : 0;
    const std::int32_t flipPos = at;
    const std::int32_t wedgePos = flipPos + flips;
    const std::int32_t v0 = t.VertCount();
    auto misfit = []() {
        return ErrorX("UMF Writer", "record does not fit the mesh", false);
    };

    // The hidden chain of vertices starts with v, followed by the bare ones; the hidden faces
    // stand in the order of their slots. A chain that ends early means that the record and the
    // mesh do not belong together.
    DuVert* v = history.FirstHiddenVert();
    DynArray<DuVert*> bareVerts;
    DuVert* w = v ? v->next : nullptr;
    for (std::int32_t i = 0; i < bare; ++i, w = w->next) {
        if (!w) throw misfit();
        bareVerts.Append(w);
    }
    DynArray<DuFace*> faces;
    DuFace* f = history.FirstHiddenFace();
    for (std::int32_t i = 0; i < n; ++i, f = f->next) {
        if (!f) throw misfit();
        faces.Append(f);
    }
    if (!v || n < 1) throw misfit();
    // The second cut corner names the parent because the first may be null. Without a cut, the
    // parent is vertex 0 of the new faces.
    DuVert* p = k2 ? t.Vert(Turn(k2).Next()) : faces[0]->vert[0];
    // The rests of both chains are noted now, since linking the vertices and faces into the mesh's
    // lists changes their next pointers.
    DuFace* const hiddenFaces = f;
    DuVert* const hiddenVerts = w;

    context.newVert = v;
    context.parent = p;
    writer.WriteManifoldFlag(0);
    writer.WriteNumFlips(flips);
    // Bare vertices are numbered before v. With 6 vertices and 2 bare ones these get 6 and 7 and v
    // gets 8, so the parent, old or bare, can be coded in the range v0 + bare, which leaves v out.
    for (DuVert* b : bareVerts) view.NumberVert(b);
    view.NumberVert(v);
    context.parentIsBare = UMFPositionOf(bareVerts, p) >= 0 ? 1 : 0;

    DynArray<DuVert*> others;
    for (DuFace* face : faces) {
        // Vertex 0 of a new face is the parent, so v has to be at place 1 or 2, and the remaining
        // place holds the vertex that must be coded.
        if (face->vert[1] != v && face->vert[2] != v) throw misfit();
        UMFInsertByNumber(others, face->vert[1] == v ? face->vert[2] : face->vert[1]);
    }
    // The candidates take all these vertices before the list is cut down to what must be sent. The
    // reader arrives at the same set from the sent vertices, the ring and the bare vertices.
    for (DuVert* o : others) context.candidates.Append(o);
    if (!context.parentIsBare)
        UMFAddParentRing(view, p, writer.UsesCornerOrder(), context.candidates, &others);
    for (DuVert* b : bareVerts) UMFRemoveVert(others, b);
    writer.WriteNumOtherVerts(others.Count());
    writer.WriteNumBareVerts(bare);
    writer.WriteSplitFlag((flags & kCycleCut) ? 1 : 0);
    std::int32_t q = 0;
    for (DuVert* o : others) {
        if (o->index < q || o->index >= v0) throw misfit();
        // Ascending order allows coding the gap in a shrinking range. With v0 = 10, the numbers 3,
        // 7, 8 go out as 3 of 10, 3 of 6 and 0 of 2.
        writer.WriteIndexRaw(o->index - q, v0 - q);
        q = o->index + 1;
    }
    for (DuVert* o : others) context.otherVerts.Append(o);

    history.SetHiddenChains(hiddenFaces, hiddenVerts);
    t.LinkHeadVert(v);
    for (DuVert* b : bareVerts) {
        t.LinkHeadVert(b);
        // A bare parent is already vertex 0 of each new face and so cannot be the third one. The
        // reader leaves it out as well; a difference here would shift the candidate positions.
        if (b == p) continue;
        context.bareVerts.Append(b);
        UMFInsertByNumber(context.candidates, b);
    }
    writer.WriteIndex(p->index, v0 + bare);

    std::int32_t after = wedgePos;
    if (flags & kCycleCut) {
        const Corner s = view.GetCorner(p);
        const std::int32_t d = s ? view.Valence(s) : 0;
        if (k1) {
            // Both distances are measured on the uncut cycle, because the reader looks up both
            // corners before it swaps the links.
            const std::int32_t i1 = view.StepsBetween(s, Turn(k1));
            const std::int32_t i2 = view.StepsBetween(Turn(k1), Turn(k2));
            if (i1 < 0 || i2 < 0) throw misfit();
            writer.WriteSpotIndex(i1, d);
            writer.WriteSplitInd2(i2, d);
            // Exchanging two links splits one cycle into two. Take the cycle a, b, c, d with
            // Turn(k1) = a and Turn(k2) = c: a now leads to d and c back to b, so the parent keeps
            // a and d and v gets b and c. |old| is b, read before the swap because it is where v's
            // part begins.
            const Corner old = t.Link(k1);
            std::swap(t.Link(k1), t.Link(k2));
            after =
                history.ReassignWedge(flags, v, old, old, wedgePos, &context.wedgeFaces);
            view.MarkCorner(p, Turn(k1));
        } else {
            // Without k1 the whole cycle passes to v. The second index 0 says so: two different
            // corners are at least one step apart, so 0 is free for this meaning.
            const std::int32_t i1 = view.StepsBetween(s, Turn(k2));
            if (i1 < 0) throw misfit();
            writer.WriteSpotIndex(i1, d);
            writer.WriteSplitInd2(0, d);
            after = history.ReassignWedge(flags, v, Turn(k2), Turn(k2), wedgePos,
                                          &context.wedgeFaces);
            // The parent has no faces left, hence no corner, until a new face gives it one.
            view.MarkCorner(p, Corner());
        }
        view.MarkCorner(v, Turn(k2));
    }

    writer.WriteNumNewFaces(n);
    std::int32_t posi = 0;
    for (DuFace* face : faces) posi += face->vert[1] == v ? 1 : 0;
    // The count runs from 0 to n, which makes n + 1 values. The reader puts v at place 1 in that
    // many faces and at place 2 in the rest, which is why |ordered| is filled in two passes.
    writer.WriteNumPosiFaces(posi, n + 1);
    DynArray<DuFace*> ordered;
    for (std::int32_t i = 0; i < n; ++i) {
        DuFace* face = faces[i];
        if (face->vert[1] == v) {
            view.NumberFace(face);
            ordered.Append(face);
        }
        for (int k = 0; k < 3; ++k) {
            // A null slot belongs to a corner that starts a cycle of its own, where no earlier
            // corner has to be pointed at it.
            const Corner slot{std::uint32_t(words[facePos + 3 * i + k])};
            if (slot) t.Link(slot) = face->At(k);
        }
        view.SetFaceCorners(face);
    }
    for (DuFace* face : faces) {
        if (face->vert[1] != v) {
            view.NumberFace(face);
            ordered.Append(face);
        }
        t.LinkHeadFace(face);
    }
    // Out of the cycles in reverse, so that each face can go back in the
    // state the reader rebuilds it in.
    DynArray<Corner> slots;
    slots.Resize(3 * n);
    for (std::int32_t i = n - 1; i >= 0; --i) {
        // Corner k is the cycle corner of vertex (k + 1) % 3, so 1, 0, 2 takes out vertices 2, 1,
        // 0: the exact reverse of the order m = 0, 1, 2 in which they go back below.
        for (int k : {1, 0, 2}) {
            const Corner y = view.UnlinkCorner(ordered[i]->At(k));
            slots[3 * i + (k + 1) % 3] = y.Prev();
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        DuFace* face = ordered[i];
        DuVert* other = face->vert[1] == v ? face->vert[2] : face->vert[1];
        const std::int32_t c = UMFPositionOf(context.candidates, other);
        if (c < 0) throw misfit();
        writer.WriteIndexRaw(c, context.candidates.Count());
        for (int m = 0; m < 3; ++m) {
            const Corner s = view.GetCorner(face->vert[m]);
            // The valence is taken before this corner is put in, so it equals the number of places
            // where it can go.
            const std::int32_t d = view.Valence(s);
            const Corner mine = face->At((m + 2) % 3);
            t.Link(slots[3 * i + m]) = mine;
            // Counted from the corner behind s, so a corner put directly behind s gets 0. The
            // reader advances 0 steps from s and links its corner there.
            const std::int32_t spot = view.StepsBetween(view.Walk(s), mine);
            if (spot < 0) throw misfit();
            writer.WriteSpotIndex(spot, d);
        }
        context.newFaces.Append(face);
        // The corners of the face's vertices are renewed after each face, at the same point as in
        // the reader, since the next face's places are counted from them.
        view.SetFaceCorners(face);
    }
    UMFFinishWrite(history, writer, view, context, flags, flipPos, flips, after);
}

}  // namespace

void UMFWriteNextRecord(VirtHistory& base, UMFComprWriter& writer, UMFTriang& view,
                        SplitContext& context) {
    // The reference cast throws std::bad_cast when the history is of another type.
    auto& history = dynamic_cast<UMFHistory&>(base);
    DuTriang& t = *view.Triang();
    const std::int32_t record = history.GetLevel();
    DynArray<std::int32_t>& words = history.Words();
    std::int32_t at = history.Offsets()[record];
    const std::int32_t flags = words[at++];
    if (!(flags & kManifold)) {
        UMFWriteGeneral(history, writer, view, context);
        return;
    }
    const std::int32_t flips = (flags & kFlips) ? words[at++] : 0;
    const std::int32_t flipPos = at;
    const std::int32_t wedgePos = flipPos + flips;
    // The hidden faces start with F, followed by G, and the vertex to add is the first hidden one.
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
    // i1 leads from the parent's corner to the face after which F is inserted, and i2 from the
    // corner after that to the last face v takes over. With valence 4, i1 is 0 to 3 and i2 is 0 to
    // 2, because the face found by i1 stays with the parent.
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
    // G is linked before F, so F ends up at the head, in front of G as in the hidden chain.
    t.LinkHeadFace(g);
    t.LinkHeadFace(f);
    context.newFaces.Append(g);
    context.newFaces.Append(f);
    t.Link(f->link[2]) = f->At(2);
    t.Link(f->link[0]) = f->At(0);
    t.Link(g->link[1]) = g->At(1);
    t.Link(g->link[0]) = g->At(0);
    // The wedge runs from the face behind F up to G's corner. The back links must be set by now,
    // as it is through them that the walk meets G and stops.
    const std::int32_t after = history.ReassignWedge(flags, v, f->link[0], g->At(0),
                                                     wedgePos, &context.wedgeFaces);
    // The parent's earlier corner may lie in a face that now belongs to v, so it gets one in G,
    // which is certain to be its own.
    view.SetCorner(p, g->At(2));
    view.SetCorner(f->vert[1], f->At(0));
    view.SetCorner(f->vert[2], f->At(1));
    // F and G may close on the same vertex; it then keeps the corner in F that it just got.
    if (g->vert[2] != f->vert[1]) view.SetCorner(g->vert[2], g->At(1));

    UMFFinishWrite(history, writer, view, context, flags, flipPos, flips, after);
}

namespace {

// Reads a general record's connectivity into |words| (flags first) and the
// mesh: the bare vertices, the parent, the cut of its cycle and the new
// faces, whose corners go into the cycles one by one.
void UMFReadGeneral(UMFComprReader& reader, UMFTriang& view, SplitContext& context,
                    std::int32_t flips, DynArray<std::int32_t>& words) {
    DuTriang& t = *view.Triang();
    const std::int32_t v0 = t.VertCount();
    // The numbers read below are looked up among the numbered vertices, so these must match the
    // mesh exactly.
    if (view.NumberedVerts() != v0) UMFThrowCorrupt();
    const std::int32_t otherCount = reader.ReadNumOtherVerts();
    const std::int32_t bare = reader.ReadNumBareVerts();
    const std::int32_t split = reader.ReadSplitFlag();
    // Counts come from the stream and are bounded by the size of the mesh before anything is
    // created from them. A mesh without faces still allows 3 bare vertices.
    if (otherCount < 0 || otherCount > v0 || bare < 0 || bare > 3 * t.FaceCount() + 3)
        UMFThrowCorrupt();
    // The flags for wedge values and corner updates are added by UMFReadRecord, since that data
    // follows later in the stream.
    const std::int32_t flags =
        (flips > 0 ? kFlips : 0) | (bare > 0 ? kBareVerts : 0) | (split ? kCycleCut : 0);
    words.Append(flags);
    if (bare > 0) words.Append(bare);
    std::int32_t q = 0;
    for (std::int32_t i = 0; i < otherCount; ++i) {
        // If the last vertex read had the highest number, q equals v0 and there is nothing left to
        // choose from.
        if (v0 - q < 1) UMFThrowCorrupt();
        DuVert* o = view.VertAt(q + reader.ReadIndexRaw(v0 - q));
        context.otherVerts.Append(o);
        context.candidates.Append(o);
        q = o->index + 1;
    }
    DynArray<DuVert*> bareVerts;
    for (std::int32_t i = 0; i < bare; ++i) bareVerts.Append(view.NewVert());
    if (v0 + bare < 1) UMFThrowCorrupt();
    // v is created after the parent is read, so the parent's number cannot name it. A number from
    // v0 on means a bare parent.
    DuVert* p = view.VertAt(reader.ReadIndex(v0 + bare));
    context.parent = p;
    if (p->index >= v0) {
        context.parentIsBare = 1;
        UMFRemoveVert(bareVerts, p);
    }
    DuVert* v = view.NewVert();
    context.newVert = v;
    // The vertex list takes v below the bare vertices, as the history
    // applies the record.
    for (std::int32_t i = 0; i <= bare; ++i) t.UnlinkHeadVert();
    t.LinkHeadVert(v);
    for (std::int32_t i = v0; i < v0 + bare; ++i) t.LinkHeadVert(view.VertAt(i));
    if (!context.parentIsBare)
        UMFAddParentRing(view, p, reader.UsesCornerOrder(), context.candidates, nullptr);
    for (DuVert* b : bareVerts) {
        context.bareVerts.Append(b);
        UMFInsertByNumber(context.candidates, b);
    }

    UMFHistory& history = *static_cast<UMFHistory*>(view.History());
    if (split) {
        const Corner s = view.GetCorner(p);
        const std::int32_t d = s ? view.Valence(s) : 0;
        if (d <= 0) UMFThrowCorrupt();
        const Corner t1 = view.Advance(s, reader.ReadSpotIndex(d));
        const Corner t2 = view.Advance(t1, reader.ReadSplitInd2(d));
        Corner k1 = t1.Prev();
        const Corner k2 = t2.Prev();
        // No distance between the two corners means that v takes the whole cycle, and the record
        // stores that as a null first corner.
        if (k1 == k2) k1 = Corner();
        words.Append(std::int32_t(k1.Value()));
        words.Append(std::int32_t(k2.Value()));
        context.cut[0] = k1;
        context.cut[1] = k2;
        if (k1) {
            const Corner old = t.Link(k1);
            std::swap(t.Link(k1), t.Link(k2));
            history.ReassignWedge(0, v, old, old, 0, &context.wedgeFaces);
            view.MarkCorner(p, Turn(k1));
        } else {
            history.ReassignWedge(0, v, Turn(k2), Turn(k2), 0, &context.wedgeFaces);
            view.MarkCorner(p, Corner());
        }
        view.MarkCorner(v, Turn(k2));
    }

    const std::int32_t n = reader.ReadNumNewFaces();
    if (n < 1 || n > 3 * t.FaceCount() + 3) UMFThrowCorrupt();
    const std::int32_t posi = reader.ReadNumPosiFaces(n + 1);
    words.Append(n);
    for (std::int32_t i = 0; i < n; ++i) {
        DuFace* face = view.NewFace();
        if (context.candidates.IsEmpty()) UMFThrowCorrupt();
        // The position counts only if the candidates equal the writer's, in content and in order.
        DuVert* u = context.candidates[reader.ReadIndexRaw(context.candidates.Count())];
        if (u == v || u == p) throw ErrorX("Invalid UMF Record (degenerate face)");
        if (p == v) UMFThrowCorrupt();
        face->vert[0] = p;
        face->vert[1] = i < posi ? v : u;
        face->vert[2] = i < posi ? u : v;
        Corner slots[3];
        for (int m = 0; m < 3; ++m) {
            DuVert* w = face->vert[m];
            const Corner mine = face->At((m + 2) % 3);
            const Corner s = view.GetCorner(w);
            // The first face at a bare vertex, or at a parent whose whole cycle went to v, finds
            // no corner. Its corner becomes a cycle of one, no position is read, and the slot word
            // stays 0.
            if (!s) {
                t.Link(mine.Prev()) = mine;
                continue;
            }
            const std::int32_t d = view.Valence(s);
            if (d <= 0) UMFThrowCorrupt();
            const Corner c = view.Advance(s, reader.ReadSpotIndex(d));
            const Corner slot = c.Prev();
            // An ordinary list insertion: the new corner first takes over what follows the slot,
            // then the slot points to it. The other order would lose the rest of the cycle.
            t.Link(mine.Prev()) = t.Link(slot);
            t.Link(slot) = mine;
            // Stored by the corner's place in its face and not by m, which is how the writer and
            // the history's words address the slots.
            slots[mine.K()] = slot;
        }
        for (const Corner& slot : slots) words.Append(std::int32_t(slot.Value()));
        context.newFaces.Append(face);
        view.SetFaceCorners(face);
    }
}

}  // namespace

void UMFReadRecord(UMFHistory& history, UMFComprReader& reader, UMFTriang& view,
                   SplitContext& context) {
    DuTriang& t = *view.Triang();
    context.Clear();
    const std::int32_t manifold = reader.ReadManifoldFlag();
    const std::int32_t flips = reader.ReadNumFlips();
    DynArray<std::int32_t>& words = context.recordWords;  // emptied by Clear
    if (!manifold) {
        UMFReadGeneral(reader, view, context, flips, words);
    } else {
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
        // The second search starts one corner after the first and has one value less, so the two
        // faces found differ.
        const Corner mc = view.Advance(view.Walk(tc), reader.ReadManifoldInd2(d - 1));
        if (!t.LeadsBack(tc.Prev()) || !t.LeadsBack(mc.Prev())) UMFThrowCorrupt();
        DuVert* a = t.Vert(tc);
        DuVert* b = t.Vert(mc);
        // a and b close the faces F and G. Either of them being the parent or v would give a face
        // with a repeated vertex.
        if (a == p || a == v || b == p || b == v || p == v) UMFThrowCorrupt();
        // G is created before F, the order in which the writer hands out their numbers.
        DuFace* g = view.NewFace();
        DuFace* f = view.NewFace();
        f->vert[0] = p;
        f->vert[1] = a;
        f->vert[2] = v;
        g->vert[0] = p;
        g->vert[1] = v;
        g->vert[2] = b;
        // F and G meet along the edge between the parent and v, so they link to each other there.
        // Their other four links lead to the old faces on either side of the two cuts.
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
    }
    if (context.newVert == nullptr) UMFThrowCorrupt();
    DuVert* v = context.newVert;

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
            // The inverse of the writer's x.Prev(): from the place in the cycle back to the corner
            // at the new vertex.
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
    // Built after the flips and before the split data, which is read with this ring in the
    // context.
    UMFRingOf(view, v, context.ring);
    reader.ReadSplitData(context);
    // The wedge values follow the flips and the corner updates come last, the order in which the
    // words are taken apart again. The flags are completed here because it is known only now which
    // parts exist.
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
    // The words go in as one record once they are complete. The maxima below grow with the mesh
    // but never shrink.
    history.AppendRecord(words.Data(), words.Count());
    history.SetVertCounts(history.GetMinVertCount(),
                          std::max(history.GetMaxVertCount(), t.VertCount()));
    history.SetFaceCounts(history.GetMinFaceCount(),
                          std::max(history.GetMaxFaceCount(), t.FaceCount()));
}

}  // namespace zeb
