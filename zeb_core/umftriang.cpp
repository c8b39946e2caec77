// The numbering view of a "umf" triangulation, its canonical corners and
// the base-mesh coding with the reader's checks.
#include "zeb_core/umftriang.h"

#include <exception>

#include "zeb_core/bitstream.h"
#include "zeb_core/cornertable.h"
#include "zeb_core/errorx.h"
#include "zeb_core/meshutil.h"
#include "zeb_core/umfhistory.h"
#include "zeb_core/umfplug.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umfwriter.h"

namespace zeb {

// The pointers are dropped and not freed, so the context does not own what they point at.
void SplitContext::Clear() {
    newFaces.SetCount(0);
    wedgeFaces.SetCount(0);
    bareVerts.SetCount(0);
    candidates.SetCount(0);
    ring.SetCount(0);
    otherVerts.SetCount(0);
    flipCorners.SetCount(0);
    readExtra.SetCount(0);
    readUpdates.SetCount(0);
    recordWords.SetCount(0);
    newVert = parent = nullptr;
    parentIsBare = 0;
    cut[0] = cut[1] = Corner();
    hasExtraData = singleWedgeValue = hasCornerUpdates = updatesApplied = 0;
    extraData = cornerUpdates = nullptr;
    extraCount = cornerUpdateCount = 0;
}

UMFTriang::~UMFTriang() {
    Clear();
}

// Binding starts with Clear, so an earlier triangulation gets its own indices back, and is deleted
// if owned, before the new one is taken. A null argument therefore just unbinds the view.
void UMFTriang::SetTriang(DuTriang* triang, bool owned) {
    Clear();
    if (!triang) return;
    triang_ = triang;
    owned_ = owned ? 1 : 0;
    bound_ = 1;
    keepNumbering_ = 1;
    VirtHistory* history = triang->History();
    history_ =
        history && history->GetKind() == VirtHistory::kUMFHistoryKind ? history : nullptr;
    dirtyMark_ = triang->AllocVertMark(1);
    // triang_ and owned_ are already set here, so an owned triangulation belongs to the view even
    // when this throws. The next Clear or the destructor deletes it, and the caller must not.
    if (!dirtyMark_) throw ErrorX("UMFTriang", "no free vertex mark", false);
}

void UMFTriang::Clear() {
    // The saved indices are written back into the vertex and face records, so this must run while
    // the triangulation still exists. The mark bit is given back before the delete for the same
    // reason.
    RestoreNumbering();
    if (triang_) {
        if (dirtyMark_) triang_->FreeVertMark(dirtyMark_, true, false);
        if (owned_) delete triang_;
    }
    triang_ = nullptr;
    history_ = nullptr;
    owned_ = bound_ = keepNumbering_ = 0;
    dirtyMark_ = 0;
}

// Only the ownership goes. The view stays bound and Clear will still write to the records, so the
// triangulation has to outlive the view's next Clear.
void UMFTriang::ReleaseTriang() {
    owned_ = 0;
}

UMFHistory* UMFTriang::NewHistory() {
    auto* history = new UMFHistory(triang_, true, true);
    history_ = history;
    return history;
}

// A vertex's number is its position in verts_, and savedVerts_ and corners_ grow in step with it.
// Number a vertex once between restores: one with index 7 numbered at 0 and again at 4 saves 7 and
// then 0, and RestoreNumbering, running upwards, would leave it with 0.
void UMFTriang::NumberVert(DuVert* vert) {
    savedVerts_.Append(vert->index);
    vert->index = verts_.Count();
    verts_.Append(vert);
    corners_.Append(Corner());
    vert->flags |= dirtyMark_;
}

void UMFTriang::NumberFace(DuFace* face) {
    savedFaces_.Append(face->index);
    face->index = faces_.Count();
    faces_.Append(face);
}

// Writes through the record pointers, so no numbered vertex or face may have been deleted by now.
// The corner table goes too, as its entries are looked up by the numbers being withdrawn.
void UMFTriang::RestoreNumbering() {
    for (std::int32_t i = 0; i < verts_.Count(); ++i) verts_[i]->index = savedVerts_[i];
    for (std::int32_t i = 0; i < faces_.Count(); ++i) faces_[i]->index = savedFaces_[i];
    verts_.SetCount(0);
    faces_.SetCount(0);
    savedVerts_.SetCount(0);
    savedFaces_.SetCount(0);
    corners_.SetCount(0);
}

// Counts the corners in the cycle around one vertex: 0 for a null corner, 1 for a corner that
// links to itself. A null link or a walk past the limit throws.
std::int32_t UMFTriang::Valence(Corner start) const {
    if (!start) return 0;
    // A sound cycle visits each corner once; a longer walk is a damaged mesh.
    const std::int64_t limit = 3 * std::int64_t(triang_->FaceCount()) + 3;
    std::int32_t n = 1;
    for (Corner x = Walk(start); x != start; x = Walk(x)) {
        if (!x || ++n > limit) UMFThrowCorrupt();
    }
    return n;
}

// Returns 0 when both corners are the same, and -1 when the walk comes back to its start, meets a
// null link or runs past the limit without finding the target. Unlike Valence it reports a broken
// cycle by value and does not throw.
std::int32_t UMFTriang::StepsBetween(Corner from, Corner to) const {
    const std::int64_t limit = 3 * std::int64_t(triang_->FaceCount()) + 3;
    std::int32_t n = 0;
    for (Corner x = from; x != to;) {
        x = Walk(x);
        if (!x || x == from || ++n > limit) return -1;
    }
    return n;
}

// Has no check for null links, so the step count should come from a cycle already known to be
// whole, such as a result of StepsBetween that is not -1.
Corner UMFTriang::Advance(Corner from, std::int32_t steps) const {
    Corner x = from;
    for (std::int32_t i = 0; i < steps; ++i) x = Walk(x);
    return x;
}

// Gives each vertex its corner in the highest-numbered face that uses it, the same corner
// GetCorner would find by walking. A corner x stands for the vertex at x.Next(), hence the entry
// for slot k is the corner before k.
void UMFTriang::BuildCornerTable() {
    corners_.SetCount(0);
    corners_.Resize(verts_.Count());
    // While the numbers rise along the list (a base mesh written), every
    // entry made so far is of a lower number than the face at hand; while
    // they fall (one read), of a higher one.
    bool rising = true, falling = true;
    const DuFace* previous = nullptr;
    for (DuFace* face = triang_->Faces(); face; face = face->next) {
        if (previous) {
            rising = rising && face->index > previous->index;
            falling = falling && face->index < previous->index;
        }
        previous = face;
        for (int k = 0; k < 3; ++k) {
            Corner& entry = corners_[face->vert[k]->index];
            // On a falling list the first entry stands, and on a rising list the latest one
            // replaces it, both without looking up the entry's face. Only a list in mixed order
            // needs the comparison.
            if (entry && (falling || (!rising && FaceNumber(entry) >= face->index)))
                continue;
            entry = face->At(k == 0 ? 2 : k - 1);
        }
    }
    // The entries are now exact, so clearing the marks spares GetCorner the walk.
    for (DuVert* vert : verts_) vert->flags &= ~dirtyMark_;
}

// Raises existing entries to the highest face number without emptying the table first. Here k is
// the corner itself and its vertex is the next slot, the same pairing BuildCornerTable reaches
// from the vertex side.
void UMFTriang::AddCornersToTable() {
    for (DuFace* face = triang_->Faces(); face; face = face->next) {
        for (int k = 0; k < 3; ++k) {
            const std::int32_t number = face->vert[(k + 1) % 3]->index;
            // Vertices whose index lies outside the table have no entry to update.
            if (number < 0 || number >= corners_.Count()) continue;
            Corner& entry = corners_[number];
            if (entry && FaceNumber(entry) >= face->index) continue;
            entry = face->At(k);
        }
    }
}

// The canonical corner of a vertex is the one in its highest-numbered face. A dirty mark means the
// entry is merely some corner of the cycle, so the whole cycle is searched once and the result
// kept. A null entry is returned as null, without a walk.
Corner UMFTriang::GetCorner(DuVert* vert) {
    Corner& entry = corners_[vert->index];
    if ((vert->flags & dirtyMark_) && entry) {
        const std::int64_t limit = 3 * std::int64_t(triang_->FaceCount()) + 3;
        Corner best = entry;
        std::int64_t n = 0;
        for (Corner x = Walk(entry); x != entry; x = Walk(x)) {
            if (!x || ++n > limit) UMFThrowCorrupt();
            if (FaceNumber(x) > FaceNumber(best)) best = x;
        }
        entry = best;
    }
    vert->flags &= ~dirtyMark_;
    return entry;
}

// For a corner known to be canonical: the mark is cleared, so GetCorner will return it unsearched.
// Use MarkCorner when it is just some corner of the cycle.
void UMFTriang::SetCorner(DuVert* vert, Corner x) {
    corners_[vert->index] = x;
    vert->flags &= ~dirtyMark_;
}

// A null corner clears the mark, as there is no cycle to search.
void UMFTriang::MarkCorner(DuVert* vert, Corner x) {
    corners_[vert->index] = x;
    if (x) {
        vert->flags |= dirtyMark_;
    } else {
        vert->flags &= ~dirtyMark_;
    }
}

// Suits a face whose number is higher than those of the other faces at its three vertices, since
// SetCorner takes the corners as canonical.
void UMFTriang::SetFaceCorners(DuFace* face) {
    SetCorner(face->vert[0], face->At(2));
    SetCorner(face->vert[1], face->At(0));
    SetCorner(face->vert[2], face->At(1));
}

// Takes x out of its vertex's cycle and returns the corner before it. In a cycle a, x, b the link
// of a moves to b, while x keeps its own link to b, which LinkCorner can use to put it back. If x
// was alone, the result is x itself and the table entry stays x.
Corner UMFTriang::UnlinkCorner(Corner x) {
    DuVert* w = triang_->Vert(x.Next());
    Corner y = x;
    while (Walk(y) != x) y = Walk(y);
    triang_->Link(y.Prev()) = Walk(x);
    // The removed corner may have been the canonical one, so the next GetCorner has to search
    // again.
    if (y) w->flags |= dirtyMark_;
    corners_[w->index] = y;
    return y;
}

// Inserts x before the corner its own link already names, so that link must be set beforehand. A
// vertex with no table entry gets a cycle of x alone and is added to the list for the caller.
void UMFTriang::LinkCorner(Corner x, DynArray<DuVert*>& alone) {
    DuVert* w = triang_->Vert(x.Next());
    if (!corners_[w->index]) {
        triang_->Link(x.Prev()) = x;
        SetCorner(w, x);
        alone.Append(w);
        return;
    }
    const Corner z = Walk(x);
    const std::int64_t limit = 3 * std::int64_t(triang_->FaceCount()) + 3;
    Corner y = z;
    // Looks for the corner whose link closes the cycle at z. With z = b in a cycle a, b it stops
    // at a, whose link then becomes x, giving a, x, b.
    for (std::int64_t n = 0; Walk(y) != z && Walk(y) != x; ++n) {
        if (!Walk(y) || n > limit) UMFThrowCorrupt();
        y = Walk(y);
    }
    // Met when x links to itself. If x sits in a longer cycle, the walk stops at the corner before
    // it, and the store below leaves that link unchanged.
    if (y == x) return;  // already in the cycle
    triang_->Link(y.Prev()) = x;
    MarkCorner(w, y);
}

// Rebuilds all links from the vertex indices alone: it pairs edges, removes vertices without
// faces, counts extra fans and closes the fans into cycles. The order matters, as the fans can be
// counted only once edges are paired and before they are closed.
void UMFTriang::MakeTriangUMF() {
    DuTriang& t = *triang_;
    t.SetNoConnectivity(true);
    PurgeInvalid(&t);
    for (DuFace* face = t.Faces(); face; face = face->next) {
        for (Corner& link : face->link) link = Corner();
    }
    // Pairs of opposite directed edges; with more than two faces on an
    // edge each face takes the first reversed edge still waiting.
    {
        EdgeHashTable edges(3 * std::uint64_t(t.FaceCount()));
        for (DuFace* face = t.Faces(); face; face = face->next) {
            for (int k = 0; k < 3; ++k) {
                const auto from = std::uint32_t(face->vert[(k + 1) % 3]->index);
                const auto to = std::uint32_t(face->vert[(k + 2) % 3]->index);
                // Neighbours run along a shared edge in opposite directions. Faces (0,1,2) and
                // (2,1,3) meet here: the first stores edge 1 to 2 under its corner 0, and the
                // second, at k = 2, has edge 2 to 1 and finds it.
                const Corner partner = edges.Find(to, from);
                if (partner) {
                    t.Link(face->At(k)) = partner;
                    t.Link(partner) = face->At(k);
                    edges.Remove(to, from);
                } else {
                    edges.Insert(from, to, face->At(k));
                }
            }
        }
    }
    // Vertices without faces go; fans beyond the first of a vertex are
    // counted while the fans are still open.
    VertMark used(t);
    for (DuFace* face = t.Faces(); face; face = face->next) {
        for (DuVert* w : face->vert) w->flags |= used.Mask();
    }
    std::int32_t bare = 0;
    for (DuVert* w = t.Verts(); w; w = w->next) {
        // The mark changes meaning in this loop: it comes in on used vertices and leaves on bare
        // ones, ready for CutOutVerts. The vertices that remain are unmarked, which the fan count
        // below depends on.
        if (w->flags & used.Mask()) {
            w->flags &= ~used.Mask();
        } else {
            w->flags |= used.Mask();
            ++bare;
        }
    }
    if (bare > 0) {
        CutOutVerts(t, used.Mask(), kCutFree, nullptr, nullptr);
        LogLine("UMFTriang::MakeTriangUMF: " + std::to_string(bare) +
                " bare vertices removed");
    }
    std::int32_t joined = 0;
    {
        FaceMark seen(t, 3);
        // Isolates the lowest of the three mark bits, so that corner k gets the bit k places above
        // it. A mask of 0x70 gives 0x10, and the corners take 0x10, 0x20 and 0x40.
        const std::uint32_t bit0 = seen.Mask() & ~(seen.Mask() - 1);
        auto bitOf = [bit0](Corner q) { return bit0 << q.K(); };
        for (DuFace* face = t.Faces(); face; face = face->next) {
            for (int k = 0; k < 3; ++k) {
                const Corner q = face->At(k);
                if (face->flags & bitOf(q)) continue;
                DuVert* w = t.Vert(q.Next());
                // An unseen corner starts a new fan. If its vertex is already marked, an earlier
                // fan was found there, so a vertex with three fans adds 2.
                if (w->flags & used.Mask()) ++joined;
                w->flags |= used.Mask();
                FanIter it;
                std::int64_t guard = 3 * std::int64_t(t.FaceCount()) + 3;
                for (it.Init(t, q.Next(), true); !it.Done() && guard > 0;
                     it.Next(t), --guard) {
                    const Corner c = it.Current();
                    t.Face(c)->flags |= bitOf(c);
                }
            }
        }
        seen.ClearAll();
    }
    used.ClearAll();
    CloseVertexFans(t);
    if (joined > 0)
        LogLine("MakeTriangUMF: " + std::to_string(joined) + " vertex splits");
    t.SetNoConnectivity(false);
    corners_.Resize(0);
    // This table is sized by the vertex index span and not by verts_, because it is looked up by
    // the records' present indices. Each entry is the corner in the first listed face that uses
    // the vertex, not the highest-numbered one.
    corners_.Resize(t.GetVSpan());
    for (std::int32_t i = 0; i < corners_.Count(); ++i) corners_[i] = Corner();
    for (DuFace* face = t.Faces(); face; face = face->next) {
        for (int k = 0; k < 3; ++k) {
            const std::int32_t index = face->vert[(k + 1) % 3]->index;
            if (index >= 0 && index < corners_.Count() && !corners_[index])
                corners_[index] = face->At(k);
        }
    }
}

// ReadBaseMesh takes the parts in the order written here: vertex numbers of all faces, neighbours
// of all faces, vertex data, face data. The view must hold no numbers on entry, since the codes
// cover 0 up to the counts.
void UMFTriang::WriteBaseMesh(UMFWriter& writer, BitStream& stream, const UMFHeaderInfo&,
                              bool connectivity) {
    const auto nv = std::uint32_t(triang_->VertCount());
    const auto nf = std::uint32_t(triang_->FaceCount());
    // Numbers in list order, faces first.
    for (DuFace* face = triang_->Faces(); face; face = face->next) NumberFace(face);
    for (DuVert* vert = triang_->Verts(); vert; vert = vert->next) NumberVert(vert);
    // The numbers rise along the list, so the corner table BuildCornerTable
    // makes holds each vertex's corner in the last face that uses it: it is
    // gathered on this walk and stored once the plugs are done.
    std::vector<Corner> lastCorners(std::size_t(verts_.Count()));
    for (DuFace* face = triang_->Faces(); face; face = face->next) {
        for (int k = 0; k < 3; ++k) {
            // Checked for all faces before the first code is written, so an open edge leaves the
            // stream untouched.
            if (!face->link[k]) throw ErrorX("UMFTriang", "open edge in UMF mesh", false);
            lastCorners[std::size_t(face->vert[k]->index)] = face->At(k == 0 ? 2 : k - 1);
        }
    }
    if (connectivity) {
        const HalvingCodes vertCodes(nv, HalvingCodes::kWriting);
        for (DuFace* face = triang_->Faces(); face; face = face->next) {
            for (DuVert* vert : face->vert)
                vertCodes.Write(stream, std::uint32_t(vert->index));
        }
        // Neighbours in the order link[1], link[2], link[0]: the reader sets
        // link[next(k)] from the k-th number. The numbers by record number
        // in a plain array, so that a neighbour's costs no record read.
        std::vector<std::int32_t> indexOf;
        for (DuFace* face = triang_->Faces(); face; face = face->next) {
            // Growing to twice the number plus one keeps resizes rare: record number 5 gives 11
            // entries. Gaps hold -1, which sends the lookup below to the face record instead.
            if (face->number >= indexOf.size()) indexOf.resize(2 * face->number + 1, -1);
            indexOf[face->number] = face->index;
        }
        const HalvingCodes faceCodes(nf, HalvingCodes::kWriting);
        for (DuFace* face = triang_->Faces(); face; face = face->next) {
            std::uint32_t neighbours[3];
            for (int j = 0; j < 3; ++j) {
                const Corner link = face->link[j == 2 ? 0 : j + 1];
                const std::uint32_t n = link.FaceNumber();
                const std::int32_t i = n < indexOf.size() ? indexOf[n] : -1;
                neighbours[j] = std::uint32_t(i >= 0 ? i : triang_->Face(link)->index);
            }
            faceCodes.Write3(stream, neighbours);
        }
    }
    for (DuVert* vert = triang_->Verts(); vert; vert = vert->next)
        writer.WriteVertData(vert);
    for (DuFace* face = triang_->Faces(); face; face = face->next)
        writer.WriteFaceData(face);
    corners_.SetCount(0);
    corners_.Resize(verts_.Count());
    for (std::int32_t i = 0; i < verts_.Count(); ++i)
        corners_[i] = lastCorners[std::size_t(i)];
    for (DuVert* vert : verts_) vert->flags &= ~dirtyMark_;
}

void UMFTriang::NewTriang() {
    Clear();
    triang_ = new DuTriang(-1, -1, 1000);
    owned_ = bound_ = keepNumbering_ = 1;
    triang_->SetNoConnectivity(false);
    dirtyMark_ = triang_->AllocVertMark(1);
}

// Numbering at once makes verts_ run in order of creation, whatever the order of the mesh's own
// list.
DuVert* UMFTriang::NewVert() {
    DuVert* vert = triang_->AddVert(0, triang_->VertCount());
    NumberVert(vert);
    return vert;
}

DuFace* UMFTriang::NewFace() {
    DuFace* face = triang_->AddFace(0, triang_->FaceCount());
    NumberFace(face);
    return face;
}

// Makes room without changing the counts, which NumberVert and NumberFace use as the next number.
void UMFTriang::Reserve(std::int32_t verts, std::int32_t faces) {
    verts_.Grow(verts);
    savedVerts_.Grow(verts);
    corners_.Grow(verts);
    faces_.Grow(faces);
    savedFaces_.Grow(faces);
}

// Weighs the header's counts against the bits left, before anything is allocated for them. With 2
// faces and 80 bits left, 6 bits are enough for the faces and at most 6 + 10 = 16 vertices pass.
// The sums are 64-bit so that 3 * nf cannot overflow.
void UMFTriang::CheckBaseCounts(const UMFHeaderInfo& info, std::int64_t bitsLeft) {
    const std::int64_t nv = info.minVertCount, nf = info.minFaceCount;
    if ((nf > 0 && nv < 3) || 3 * nf > bitsLeft || nv > 3 * nf + bitsLeft / 8) {
        UMFThrowCorrupt();
    }
}

// Creates all records first, so that any face can refer to any vertex or neighbour by number, then
// reads vertex numbers, neighbours, vertex data and face data.
void UMFTriang::ReadBaseMesh(BitStream& stream, const UMFHeaderInfo& info,
                             UMFComprReader& reader) {
    const std::int32_t nv = info.minVertCount;
    const std::int32_t nf = info.minFaceCount;
    CheckBaseCounts(info, stream.BitsLeft());
    Reserve(nv, nf);
    for (std::int32_t i = 0; i < nv; ++i) NewVert();
    for (std::int32_t i = 0; i < nf; ++i) NewFace();
    // The corners' vertex numbers and the faces' record numbers are kept
    // in plain arrays beside the records, so that matching neighbours and
    // walking the fans read a few bytes a face instead of whole records.
    BaseArrays base;
    base.faces.resize(std::size_t(nf));
    base.links.resize(std::size_t(nf));
    const HalvingCodes vertCodes(std::uint32_t(nv), HalvingCodes::kReading);
    for (std::int32_t i = 0; i < nf; ++i) {
        DuFace* face = faces_[i];
        BaseFace& f = base.faces[std::size_t(i)];
        std::uint32_t read[3];
        vertCodes.Read3(stream, read);
        for (int k = 0; k < 3; ++k) {
            f.verts[k] = std::int32_t(read[k]);
            face->vert[k] = verts_[f.verts[k]];
        }
        const std::int32_t* v = f.verts;
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
            throw ErrorX("Bad UMF base mesh: degenerate triangle");
        }
        f.number = face->number;
    }
    // The neighbours' numbers are all read first, so that each face's
    // neighbours can be fetched ahead of their matching. A stream that
    // ends early fails after the faces read before it are matched, as
    // when reading and matching alternate.
    const HalvingCodes faceCodes(std::uint32_t(nf), HalvingCodes::kReading);
    std::vector<std::uint32_t> neighbours(3 * std::size_t(nf));
    std::int32_t read = 0;
    std::exception_ptr failure;
    try {
        // Counts complete triples only, so a face whose neighbours were cut short is not matched.
        for (; read < nf; ++read)
            faceCodes.Read3(stream, &neighbours[3 * std::size_t(read)]);
    } catch (...) {
        failure = std::current_exception();
    }
    constexpr std::int32_t kAhead = 8;
    for (std::int32_t i = 0; i < read; ++i) {
        if (i + kAhead < read) {
            const std::uint32_t* ahead = &neighbours[3 * std::size_t(i + kAhead)];
            for (int k = 0; k < 3; ++k) __builtin_prefetch(&base.faces[ahead[k]]);
        }
        DuFace* face = faces_[i];
        const std::int32_t* v = base.faces[std::size_t(i)].verts;
        BaseLinks& links = base.links[std::size_t(i)];
        links.met = 0;
        // The k-th neighbour is the next face around vertex v[k]. With v = (4,7,9), k = 1 and a
        // neighbour (7,4,2), vertex 7 is at m = 0, so link[2] becomes the neighbour's corner 2,
        // whose next slot holds 7 again.
        for (int k = 0; k < 3; ++k) {
            const auto n = std::size_t(neighbours[3 * std::size_t(i) + std::size_t(k)]);
            const BaseFace& other = base.faces[n];
            const std::int32_t* w = other.verts;
            int m = 0;
            while (m < 3 && w[m] != v[k]) ++m;
            if (m == 3) throw ErrorX("Bad UMF connectivity");
            const int slot = k == 2 ? 0 : k + 1;
            const int j = m == 0 ? 2 : m - 1;
            // The link is stored twice: by record number for the mesh, and by position in the
            // arrays for CheckFans.
            face->link[slot] = Corner::Of(other.number, j);
            links.links[slot] = Corner::Of(std::uint32_t(n), j);
        }
    }
    if (failure) std::rethrow_exception(failure);
    // Runs before the vertex and face data are read, so the reader's plugs see a mesh whose cycles
    // have been checked.
    CheckFans(base);
    for (DuVert* vert : verts_) reader.ReadVertData(vert);
    for (DuFace* face : faces_) reader.ReadFaceData(face);
    // If reading the data changed the number of faces, the plain arrays no longer describe the
    // whole mesh, and the table is built from the face list.
    if (triang_->FaceCount() != nf) return BuildCornerTable();
    // The list holds the faces just read, newest first, so the table
    // BuildCornerTable makes comes from the plain arrays: each vertex's
    // entry is its corner in the last face read that uses it.
    corners_.SetCount(0);
    corners_.Resize(verts_.Count());
    // Going down from the last face, the first corner to reach an empty entry is in the
    // highest-numbered face.
    for (std::size_t i = std::size_t(nf); i-- > 0;) {
        const BaseFace& f = base.faces[i];
        for (int k = 0; k < 3; ++k) {
            Corner& entry = corners_[f.verts[k]];
            if (!entry) entry = Corner::Of(f.number, k == 0 ? 2 : k - 1);
        }
    }
    for (DuVert* vert : verts_) vert->flags &= ~dirtyMark_;
}

// Requires that the corners at each vertex form one closed cycle. The matching in ReadBaseMesh
// ensures that a link leads to a corner at the same vertex, so a walk never changes vertex.
// Vertices without faces are not walked.
void UMFTriang::CheckFans(BaseArrays& base) {
    const std::size_t nf = base.faces.size();
    std::vector<std::int32_t> uses(std::size_t(verts_.Count()), 0);
    for (const BaseFace& f : base.faces) {
        for (const std::int32_t v : f.verts) ++uses[std::size_t(v)];
    }
    // The faces are walked in the order of the mesh's face list, newest
    // first; a corner met by a walk has its bit set in |met|.
    for (std::size_t i = nf; i-- > 0;) {
        for (int k = 0; k < 3; ++k) {
            if (base.links[i].met & (1u << k)) continue;
            const Corner start = Corner::Of(std::uint32_t(i), k == 0 ? 2 : k - 1);
            std::int32_t visited = 0;
            Corner y = start;
            do {
                BaseLinks& at = base.links[y.FaceNumber()];
                const std::uint32_t bit = 1u << (y.K() == 2 ? 0 : y.K() + 1);
                // A corner met before that is not the start means two links lead to it. This also
                // bounds the walk, since each step must set a new bit.
                if (at.met & bit) throw ErrorX("Illegal loop in UMF base mesh");
                at.met |= bit;
                ++visited;
                // The walk to the next corner around the vertex: the link
                // of prev(y).
                y = at.links[y.K() == 0 ? 2 : y.K() - 1];
            } while (y != start);
            // A vertex used by 6 corners in two cycles of 3 gives 3 visited against 6 uses.
            if (visited != uses[std::size_t(base.faces[i].verts[k])]) {
                throw ErrorX("Bowtie in UMF base mesh");
            }
        }
    }
}

}  // namespace zeb
