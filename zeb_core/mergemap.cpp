// Welding border vertices: the hash grid, the near-pair heap, the zips
// along both borders and applying the result.
#include "zeb_core/mergemap.h"

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/meshutil.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace zeb {

namespace {

// Widened to double before squaring: a difference of 1e20 squares to 1e40, which a float cannot
// hold.
double Dist2(const FVector& a, const FVector& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return x * x + y * y + z * z;
}

bool Finite(const FVector& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

// Lists 0 to n - 1, each once, from coarse to fine: every level adds the odd multiples of half the
// last step, in alternating direction. For n = 8 the result is 0, 4, 6, 2, 1, 3, 5, 7. An n of 0
// or less leaves the list empty.
void SpreadOrder(std::int32_t n, DynArray<std::int32_t>& out) {
    out.Resize(0);
    if (n <= 0) return;
    out.Append(0);
    // 64 bits, because the power of two at or above n can pass the range of a 32-bit integer.
    std::int64_t p = 1;
    while (p < n) p *= 2;
    bool up = true;
    for (std::int64_t h = p / 2; h >= 1; h /= 2, up = !up) {
        DynArray<std::int32_t> level;
        for (std::int64_t i = h; i < n; i += 2 * h) level.Append(std::int32_t(i));
        if (up) {
            for (std::int32_t i : level) out.Append(i);
        } else {
            for (std::int32_t i = level.Count() - 1; i >= 0; --i) out.Append(level[i]);
        }
    }
}

// Without a manager from the caller one is made and owned here; a manager passed in stays the
// caller's. The mesh is only referred to, so it must outlive this object.
MergeMap::MergeMap(DuTrans& mesh, std::uint32_t flags, JoinManager* manager)
    : triang_(*mesh.Triang()), coords_(&mesh.coords), manager_(manager), flags_(flags) {
    if (!manager_) {
        ownedManager_ = MakeJoinManager(mesh, flags);
        manager_ = ownedManager_.get();
    }
}

MergeMap::MergeMap(DuTriang& triang, DynArray<FVector>& coords, std::uint32_t flags,
                   JoinManager* manager)
    : triang_(triang), coords_(&coords), manager_(manager), flags_(flags) {
    if (!manager_) {
        ownedManager_ = std::make_unique<JoinManager>(&triang, &coords, flags);
        manager_ = ownedManager_.get();
    }
}

// Splits still marked belong to a map that was not applied, and they are undone first:
// RemoveSplitVerts finds them by splitMark_, so the mark can only be given back afterwards.
MergeMap::~MergeMap() {
    if (splitMark_) RemoveSplitVerts();
    if (splitMark_) triang_.FreeVertMark(splitMark_, true, true);
    if (visitMark_) triang_.FreeVertMark(visitMark_, true, true);
}

// Must succeed before MakeMap, since the zips and the splits need both marks. Returns false when
// the triangulation has a history of the named kind, when the manager cannot start or when no mark
// is free.
bool MergeMap::Init() {
    if (VirtHistory* h = triang_.History();
        h && h->GetKind() == VirtHistory::kDuHistoryKind) {
        LogLine("MergeMap::Init: Delete History first");
        return false;
    }
    if (!triang_.IsConnected()) {
        // Absent faces go before absent vertices, so that no face record is left pointing to a
        // freed vertex.
        CutOutFaces(triang_, DuFace::kNotPresent, kCutFree | kCutDetach, nullptr,
                    nullptr);
        CutOutVerts(triang_, DuVert::kNotPresent, kCutFree, nullptr, nullptr);
        // The old cursor could stand on a face that was just freed.
        triang_.SetFaceCursor(triang_.Faces());
    }
    if (!manager_->Init()) {
        LogLine("MergeMap::Init: Can't Initialize JoinManager");
        return false;
    }
    // Taken last, so that the failures above leave no mark allocated.
    splitMark_ = triang_.AllocVertMark(1);
    visitMark_ = triang_.AllocVertMark(1);
    return splitMark_ && visitMark_;
}

// The bound is inclusive: with a weld distance of 0, copies of one point still count as near.
bool MergeMap::Near(const FVector& a, const FVector& b) const {
    // A NaN distance compares false: never near.
    return Dist2(a, b) <= double(dist2_);
}

// Packs the three cell numbers into ten bits each: cell (2, 3, 5) becomes 2 * 1048576 + 3 * 1024 +
// 5 = 2100229. MakeMap keeps cells_ at 1023 or less, so the fields cannot run into each other and
// a key is never negative, which leaves -1 to mean a free slot.
std::int32_t MergeMap::CellKey(const FVector& p) const {
    const float c[3] = {p.x - boxMin_.x, p.y - boxMin_.y, p.z - boxMin_.z};
    std::int32_t i[3];
    for (int a = 0; a < 3; ++a) {
        const double s = double(c[a]) / cell_;
        // Clamped before the conversion, so that no value is out of range.
        i[a] = std::isnan(s) ? 0 : std::int32_t(std::clamp(s, 0.0, double(cells_)));
    }
    return (i[0] << 20) + (i[1] << 10) + i[2];
}

// Records the border edge opposite corner q, which runs from q.Next() to q.Prev(). The step
// forward is stored at the start vertex, the corner and the start index at the end vertex. A
// vertex met by several border edges keeps the one registered last.
void MergeMap::Register(Corner q) {
    DuVert* from = triang_.Vert(q.Next());
    DuVert* to = triang_.Vert(q.Prev());
    borderNext_[from->index] = to;
    borderCorner_[to->index] = q;
    borderFrom_[to->index] = from->index;
    // A newly registered edge has not been matched with a reversed partner, so an older mark for
    // this end vertex no longer holds. Before MarkJoinedEdges has run the array is empty and there
    // is nothing to reset.
    if (to->index < joined_.Count()) joined_[to->index] = 0;
}

void MergeMap::CollectBorder() {
    triang_.ClearVertFlags(DuVert::kWeldBorder);
    const std::int32_t n = coords_->Count();
    borderNext_.Resize(0);
    borderNext_.Resize(n);
    borderCorner_.Resize(0);
    borderCorner_.Resize(n);
    // Not emptied first like the others: an entry is read only where borderCorner_ holds a corner,
    // and Register writes both together.
    borderFrom_.Resize(n);
    border_.Resize(0);
    DynArray<DynArray<Corner>> loops;
    GetBorderLoops(triang_, loops);
    for (const DynArray<Corner>& loop : loops) {
        for (const Corner q : loop) {
            DuVert* from = triang_.Vert(q.Next());
            DuVert* to = triang_.Vert(q.Prev());
            if (from->index < 0 || from->index >= n || to->index < 0 || to->index >= n)
                continue;
            Register(q);
            // One entry for each border edge, so a vertex where the border touches itself can be
            // listed more than once; later passes have to allow for that.
            border_.Append(from);
            from->flags |= DuVert::kWeldBorder;
        }
    }
}

// Joins border vertices at exactly the same position, ahead of the search for near pairs. One pass
// over the faces marks the vertices that need the costly collapse check, then a hash table finds
// the first copy of each point. Every join is also kept as a seed from which MergeNearest zips.
void MergeMap::JoinCoincident() {
    if (border_.IsEmpty()) return;
    // Until now every group holds copies of one point, so a face can only
    // collapse if it has two corners on one point: the vertices of such
    // faces are marked in one pass, and only their joins are checked.
    std::vector<std::uint8_t> pinched(std::size_t(coords_->Count()), 0);
    for (DuFace* f = triang_.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            DuVert* a = f->vert[k];
            DuVert* b = f->vert[k == 2 ? 0 : k + 1];
            if (!a || !b || a->index < 0 || b->index < 0 ||
                a->index >= coords_->Count() || b->index >= coords_->Count())
                continue;
            const FVector p = At(a), q = At(b);
            // Float equality makes -0 and 0 equal, in step with the table keys below, and a NaN
            // position never counts as pinched.
            if (p.x == q.x && p.y == q.y && p.z == q.z) {
                pinched[std::size_t(a->index)] = 1;
                pinched[std::size_t(b->index)] = 1;
            }
        }
    }
    // The border vertices by exact position, in a table of open addressing:
    // each copy joins the first vertex met on its point, unless that would
    // collapse a face. (Adding 0 makes -0 and 0 one point.) The table holds
    // one slot for each point, not for each copy, and grows as points come.
    struct Slot {
        std::uint32_t x, y, z;
        std::int32_t first;  // the first copy's place in border_, + 1
    };
    const auto hashOf = [](const Slot& s) {
        return ((std::uint64_t(s.x) * 0x9e3779b97f4a7c15ull) ^
                (std::uint64_t(s.y) << 21) ^
                (std::uint64_t(s.z) * 0xc2b2ae3d27d4eb4full)) *
               0x165667b19e3779f9ull;
    };
    // A power of two, so that the top bits of the hash give the slot and a mask wraps the probe.
    // 100 border entries give 25 + 16 = 41, rounded up to 64 slots, with a shift of 64 - 6 = 58.
    std::size_t size = std::bit_ceil(std::size_t(border_.Count()) / 4 + 16);
    int shift = 64 - std::countr_zero(size);
    std::vector<Slot> table(size, Slot{0, 0, 0, 0});
    std::size_t points = 0;
    // Linear probing to the slot of this point or to the first free one. It ends because the table
    // is kept at most half full.
    const auto place = [&](const Slot& s) {
        std::size_t at = std::size_t(hashOf(s) >> shift);
        while (table[at].first &&
               !(table[at].x == s.x && table[at].y == s.y && table[at].z == s.z))
            at = (at + 1) & (size - 1);
        return at;
    };
    // The place is stored plus 1, so that 0 can mean a free slot.
    const auto keyOf = [&](std::int32_t i) {
        const FVector p = At(border_[i]);
        return Slot{std::bit_cast<std::uint32_t>(p.x + 0.0f),
                    std::bit_cast<std::uint32_t>(p.y + 0.0f),
                    std::bit_cast<std::uint32_t>(p.z + 0.0f), i + 1};
    };
    // The slot of a vertex some places on is fetched ahead: the table's
    // reads wait on memory.
    constexpr std::int32_t kAhead = 8;
    for (std::int32_t i = 0; i < border_.Count(); ++i) {
        if (i + kAhead < border_.Count())
            __builtin_prefetch(&table[std::size_t(hashOf(keyOf(i + kAhead)) >> shift)]);
        DuVert* v = border_[i];
        // The keys are compared as bits, so two NaN positions with the same bits would otherwise
        // count as one point.
        if (!Finite(At(v))) continue;
        const Slot key = keyOf(i);
        Slot& slot = table[place(key)];
        if (!slot.first) {
            slot = key;
            // With 64 slots the 33rd point doubles the table. The new key is already stored by
            // then, so the move below carries it along.
            if (2 * ++points <= size) continue;
            std::vector<Slot> old(2 * size, Slot{0, 0, 0, 0});
            old.swap(table);
            // Size and shift must both change before the old entries are placed again, because
            // place() reads them; one less shift uses one more bit of the hash.
            size *= 2;
            --shift;
            for (const Slot& s : old)
                if (s.first) table[place(s)] = s;
            continue;
        }
        DuVert* first = border_[slot.first - 1];
        // The first test catches a vertex listed twice in border_, which must not be joined to
        // itself.
        if (v == first || SameGroup(first, v)) continue;
        // A vertex on no pinched face cannot collapse one by meeting its copy, so the walk around
        // its faces is spared.
        if (pinched[std::size_t(v->index)] && !CanMerge(first, v)) continue;
        MapPair(first, v, false);
        seeds_.Append(Seed{first, v});
        ++zeroJoined_;
    }
}

// Only the i and j part of the key is hashed and k is added to it, so cells that differ in k alone
// lie side by side, as FindNearPairs visits them. The table must not be empty: gridShift_ is 64
// then, and a 64-bit value cannot be shifted that far.
std::size_t MergeMap::CellSlot(std::int32_t key) const {
    const auto row = std::uint64_t(std::uint32_t(key) >> 10);
    return (std::size_t((row * 0x9e3779b97f4a7c15ull) >> gridShift_) +
            std::size_t(key & 1023)) &
           (grid_.size() - 1);
}

// Returns the index of the first vertex in the cell, or -1 if the cell is empty. The probe ends at
// a free slot, which exists because SetCellHead keeps the table at most half full.
std::int32_t MergeMap::CellHead(std::int32_t key) const {
    if (grid_.empty()) return -1;
    for (std::size_t at = CellSlot(key);; at = (at + 1) & (grid_.size() - 1)) {
        if (grid_[at].key == key) return grid_[at].head;
        if (grid_[at].key < 0) return -1;
    }
}

void MergeMap::SetCellHead(std::int32_t key, std::int32_t head) {
    // Grows before the insertion: the first cell allocates 64 slots, and a 33rd cell doubles them
    // to 128. The count stays as it is during the move, since the same cells are only placed anew.
    if (2 * (std::size_t(gridCount_) + 1) > grid_.size()) {
        std::vector<Cell> old(std::max<std::size_t>(64, 2 * grid_.size()), Cell{-1, -1});
        old.swap(grid_);
        gridShift_ = 64 - std::countr_zero(grid_.size());
        for (const Cell& c : old) {
            if (c.key < 0) continue;
            std::size_t at = CellSlot(c.key);
            while (grid_[at].key >= 0) at = (at + 1) & (grid_.size() - 1);
            grid_[at] = c;
        }
    }
    std::size_t at = CellSlot(key);
    while (grid_[at].key >= 0 && grid_[at].key != key) at = (at + 1) & (grid_.size() - 1);
    // Replacing the head of a known cell does not count; gridCount_ is the number of occupied
    // cells, not of vertices.
    if (grid_[at].key < 0) ++gridCount_;
    grid_[at] = Cell{key, head};
}

// Files one vertex of each group under its cell. The table holds the head of each cell's chain and
// cellNext_ links the rest by vertex index, newest first. Vertices in searched_ are those whose
// neighbourhoods FindNearPairs will visit.
void MergeMap::BuildGrid() {
    grid_.clear();
    gridShift_ = 64;
    gridCount_ = 0;
    cellNext_.Resize(0);
    cellNext_.Resize(coords_->Count());
    searched_.Resize(0);
    for (DuVert* v : border_) {
        // One vertex for each group: the others lie where it lies.
        if (Group(v) != v) continue;
        const std::int32_t key = CellKey(At(v));
        const std::int32_t head = CellHead(key);
        if (head == v->index) continue;  // once per vertex
        bool listed = false;
        // The head may be another vertex added since, so the whole chain is searched for v.
        // Linking it twice would close the chain into a loop.
        for (std::int32_t w = head; w >= 0 && !listed; w = cellNext_[w])
            listed = w == v->index;
        if (listed) continue;
        cellNext_[v->index] = head;
        SetCellHead(key, v->index);
        searched_.Append(v);
    }
}

// The heap holds indices into pairs_, with the smallest squared distance on top. The new pair
// rises while it is strictly nearer than its parent, and each pair that changes place has its
// heapPos updated.
void MergeMap::HeapPush(std::int32_t pair) {
    std::int32_t i = heap_.Count();
    heap_.Append(pair);
    while (i > 0) {
        const std::int32_t parent = (i - 1) / 2;
        if (!(pairs_[heap_[i]].d2 < pairs_[heap_[parent]].d2)) break;
        std::swap(heap_[i], heap_[parent]);
        pairs_[heap_[i]].heapPos = i;
        i = parent;
    }
    pairs_[heap_[i]].heapPos = i;
}

// Takes the nearest pair out and must not be called on an empty heap. The last entry moves to the
// top and sinks below its nearer child; with a single entry the heap just becomes empty.
std::int32_t MergeMap::HeapPop() {
    const std::int32_t top = heap_[0];
    pairs_[top].heapPos = -1;
    heap_[0] = heap_[heap_.Count() - 1];
    heap_.Resize(heap_.Count() - 1);
    std::int32_t i = 0;
    const std::int32_t n = heap_.Count();
    while (n > 0) {
        std::int32_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && pairs_[heap_[c + 1]].d2 < pairs_[heap_[c]].d2) ++c;
        if (!(pairs_[heap_[c]].d2 < pairs_[heap_[i]].d2)) break;
        std::swap(heap_[i], heap_[c]);
        pairs_[heap_[i]].heapPos = i;
        i = c;
    }
    if (n > 0) pairs_[heap_[i]].heapPos = i;
    return top;
}

// Collects pairs of groups within the weld distance into the heap, and joins those at distance 0
// on the spot. Nothing else merges here, so that MergeNearest can start from the nearest pair of
// the whole border.
void MergeMap::FindNearPairs() {
    if (border_.IsEmpty()) return;
    BuildGrid();
    heap_.Resize(0);
    pairs_.Resize(0);
    DynArray<std::int32_t> order;
    // Taken in spread order so that, if the budget runs out, the pairs found are scattered over
    // the border instead of crowding at its beginning.
    SpreadOrder(searched_.Count(), order);
    std::int32_t budget = kPairBudget, zero = zeroJoined_, far = 0;
    for (std::int32_t idx = 0; idx < order.Count(); ++idx) {
        DuVert* v = searched_[order[idx]];
        const std::int32_t key = CellKey(At(v));
        const std::int32_t ci = key >> 20, cj = (key >> 10) & 1023, ck = key & 1023;
        // One cell to each side is enough, because MakeMap makes a cell no smaller than the weld
        // distance. The limits at 0 and cells_ keep the packed key valid.
        for (std::int32_t i = std::max(ci - 1, 0); i <= std::min(ci + 1, cells_); ++i) {
            for (std::int32_t j = std::max(cj - 1, 0); j <= std::min(cj + 1, cells_);
                 ++j) {
                for (std::int32_t k = std::max(ck - 1, 0); k <= std::min(ck + 1, cells_);
                     ++k) {
                    for (std::int32_t w = CellHead((i << 20) + (j << 10) + k); w >= 0;
                         w = cellNext_[w]) {
                        // Each unordered pair once: by index, not address.
                        if (w <= v->index) continue;
                        DuVert* other = vertByIndex_[w];
                        // Copies joined already need no pair of their own.
                        if (SameGroup(v, other)) continue;
                        const double s = Dist2(At(v), At(other));
                        // Written as a negation so that a NaN distance also goes to the far side.
                        if (!(s <= double(dist2_))) {
                            ++far;
                            continue;
                        }
                        if (s == 0) {
                            // Coincident points join at once: nearer than
                            // any pair the heap could hold.
                            ++zero;
                            // JoinCoincident tried each copy only against the first one on its
                            // point; copies refused there can still meet one another here.
                            if (CanMerge(v, other)) {
                                MapPair(v, other, false);
                                seeds_.Append(Seed{v, other});
                            }
                            continue;
                        }
                        pairs_.Append(Pair{float(s), -1, v, other});
                        HeapPush(pairs_.Count() - 1);
                        if (--budget == 0) {
                            LogLine("idx = " + std::to_string(idx) + "; ~seq = " +
                                    std::to_string(searched_.Count()) + "; ");
                            LogLine("MergeMap: pair budget of " +
                                    std::to_string(kPairBudget) +
                                    " spent; the weld goes on with the pairs found");
                            // Leaves all the nested loops at once; the pairs already pushed stay
                            // in the heap.
                            goto done;
                        }
                    }
                }
            }
        }
    }
done:
    LogLine("~hash = " + std::to_string(gridCount_) + "; ~heap = " +
            std::to_string(pairs_.Count()) + "; nzero = " + std::to_string(zero) +
            "; du->nverts = " + std::to_string(triang_.VertCount()) +
            "; nfar = " + std::to_string(far) + "; ");
}

// Follows the parents to the representative, which is its own parent; -1 means that the vertex is
// in no group. With parents 5 -> 3 -> 2 -> 2 the call for 5 returns 2 and leaves 5 pointing
// straight at 2.
std::int32_t MergeMap::RootIndex(std::int32_t i) {
    std::int32_t r = parent_[i];
    if (r < 0) return -1;
    while (parent_[r] != r) r = parent_[r];
    // Shorten the chain for the next look-up.
    while (parent_[i] != r) {
        const std::int32_t next = parent_[i];
        parent_[i] = r;
        i = next;
    }
    return r;
}

DuVert* MergeMap::Root(DuVert* v) {
    const std::int32_t r = RootIndex(v->index);
    return r < 0 ? nullptr : vertByIndex_[r];
}

// Decides whether two vertices may share a group, and changes nothing but the shortened parent
// chains. Callers measure the distance between a and b themselves; the tests here concern the
// representatives, to which the vertices will really move.
bool MergeMap::CanMerge(DuVert* a, DuVert* b) {
    if (a == b) return false;
    DuVert* ra = Root(a);
    DuVert* rb = Root(b);
    if (ra && ra == rb) return false;
    // Once the coincident copies have met, a vertex whose faces close
    // around it is on no crack: it joins nothing more.
    if (!Open(a) || !Open(b)) return false;
    // Two groups join when their representatives are within the weld
    // distance: otherwise copies of one point stay apart in groups of their
    // own, and the clean-up splits the fans they leave touching again.
    if (ra && rb && !Near(At(ra), At(rb))) return false;
    // One side is grouped and the other alone: the lone vertex moves to the representative, which
    // may lie farther off than the member it was paired with.
    if (!rb && ra && ra != a && !Near(At(ra), At(b))) return false;
    if (!ra && rb && rb != b && !Near(At(a), At(rb))) return false;
    // A weld never collapses a face: two corners of one face stay apart
    // however near they are.
    return !Collapses(a, b);
}

// Both arguments must be the heads of different groups. With rings 1 -> 4 -> 1 and 7 -> 7 the
// exchange gives 1 -> 7 -> 4 -> 1; within one ring it would cut the ring in two.
void MergeMap::Join(DuVert* root, DuVert* v) {
    // Both circular member lists become one: exchange the successors.
    std::swap(memberNext_[root->index], memberNext_[v->index]);
    // Sizes and open flags are kept current only at the representative.
    groupSize_[root->index] += groupSize_[v->index];
    if (!open_.IsEmpty()) open_[root->index] |= open_[v->index];
}

// Tells whether some face has a corner in each of the two groups, so that joining them would
// flatten it. It circles every member of one group and looks at the other two corners of each face
// met.
bool MergeMap::Collapses(DuVert* a, DuVert* b) {
    DuVert* ra = Root(a);
    DuVert* rb = Root(b);
    // Walk the members of one side and look at the faces around each.
    DuVert* from = ra ? ra : a;
    DuVert* other = rb ? rb : b;
    // Walks the smaller group, as each member costs a turn around its faces.
    if (groupSize_[from->index] > groupSize_[other->index]) std::swap(from, other);
    const bool otherGrouped = Root(other) != nullptr;
    const auto hits = [&](DuVert* w) {
        return w == other || (otherGrouped && w->index < parent_.Count() &&
                              RootIndex(w->index) == other->index);
    };
    DuVert* m = from;
    // Bounds the turn, so that a fan which never reports its end cannot hang the walk.
    const std::int32_t limit = triang_.FaceCount() + 1;
    do {
        const Corner q = borderCorner_[m->index];
        if (q) {
            FanIter it;
            std::int32_t steps = 0;
            // The corner q.Prev() stands at the member itself, next to its border edge, so the fan
            // starts at one edge of the border.
            for (it.Init(triang_, q.Prev(), true); !it.Done() && steps < limit;
                 it.Next(triang_), ++steps) {
                const Corner c = it.Pivot();
                if (hits(triang_.Vert(c.Next())) || hits(triang_.Vert(c.Prev())))
                    return true;
            }
        }
        m = vertByIndex_[memberNext_[m->index]];
    } while (m != from);
    return false;
}

// Puts a and b into one group. If both have groups, the representative of a survives; if only one
// has, the other vertex joins it; if neither has, b becomes the representative. With check false
// the caller must already have ruled out a collapse. Returns true as well when they were together
// before.
bool MergeMap::MapPair(DuVert* a, DuVert* b, bool check) {
    if (check && !CanMerge(a, b)) return false;
    DuVert* ra = Root(a);
    DuVert* rb = Root(b);
    if (ra && rb) {
        if (ra == rb) return true;
        parent_[rb->index] = ra->index;
        Join(ra, rb);
    } else if (ra) {
        parent_[b->index] = ra->index;
        Join(ra, b);
    } else if (rb) {
        parent_[a->index] = rb->index;
        Join(rb, a);
    } else {
        parent_[b->index] = b->index;
        parent_[a->index] = b->index;
        Join(b, a);
    }
    return true;
}

// The counterpart of borderNext_: the start of the border edge that ends at v, or null if none is
// registered.
DuVert* MergeMap::Before(DuVert* v) const {
    const Corner q = borderCorner_[v->index];
    return q ? triang_.Vert(q.Next()) : nullptr;
}

// Drops p onto the segment from a to b and asks whether the foot is near. For a = (0, 0, 0), b =
// (4, 0, 0) and p = (1, 0.1, 0), t = 4 / 16 = 0.25 and the foot is (1, 0, 0).
bool MergeMap::Projects(const FVector& p, const FVector& a, const FVector& b,
                        FVector* foot) const {
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y, ez = double(b.z) - a.z;
    const double len2 = ex * ex + ey * ey + ez * ez;
    // Refuses a segment of length 0, which would divide by zero, and one with NaN ends.
    if (!(len2 > 0)) return false;
    const double t =
        ((double(p.x) - a.x) * ex + (double(p.y) - a.y) * ey + (double(p.z) - a.z) * ez) /
        len2;
    if (!(t >= 0 && t <= 1)) return false;
    const FVector f{float(a.x + t * ex), float(a.y + t * ey), float(a.z + t * ez)};
    // Written even if the foot proves too far away, so it means something only when the result is
    // true.
    if (foot) *foot = f;
    return Near(p, f);
}

// Follows the border from v and clears the marks a zip has left. The guard ends the walk when it
// runs into a loop that does not lead back to v.
void MergeMap::ClearVisitAround(DuVert* v) {
    DuVert* w = v;
    for (std::int32_t guard = 0; w && guard <= triang_.VertCount(); ++guard) {
        w->flags &= ~visitMark_;
        w = borderNext_[w->index];
        if (w == v) break;
    }
}

// Splits the border edge opposite q at the given point and returns the new vertex. The arrays kept
// per vertex each grow by one entry before Register writes to them; one left out would no longer
// match the vertex indices.
DuVert* MergeMap::SplitBorderEdge(Corner q, const FVector& point) {
    const Corner g = manager_->SplitEdge(q, point, splitMark_);
    ++added_;
    map_.Append(nullptr);
    parent_.Append(-1);
    memberNext_.Append(map_.Count() - 1);
    groupSize_.Append(1);
    // The new vertex lies on an unjoined edge, so its group counts as open. While open_ is empty
    // it must stay so, because that means the marks are not made yet.
    if (!open_.IsEmpty()) open_.Append(1);
    borderNext_.Append(nullptr);
    borderCorner_.Append(Corner());
    borderFrom_.Append(-1);
    cellNext_.Append(-1);
    DuVert* v = triang_.Vert(q.Next());
    vertByIndex_.Resize(std::max(vertByIndex_.Count(), v->index + 1));
    vertByIndex_[v->index] = v;
    // After the split q still faces the half that ends at the old end vertex, now starting at the
    // new one; g stands for the other half.
    Register(q);
    Register(g);
    // The side opposite g.Prev() belongs to g's face now. If it has no neighbour it is a border
    // edge too, and the corner recorded for it must be renewed.
    if (!triang_.Link(g.Prev())) Register(g.Prev());
    return v;
}

bool MergeMap::SplitCollapses(Corner q, DuVert* v) {
    // No corner means there is no edge to split; answering true makes Zip pass over it.
    if (!q) return true;
    // The halves of the split face keep its three corners; the new vertex
    // joins |v|. The far corner at |v|'s place is the face itself lying
    // along the edge (a sliver), not a T-junction.
    for (const Corner c : {q, q.Next(), q.Prev()}) {
        DuVert* w = triang_.Vert(c);
        if (w == v || SameGroup(w, v)) return true;
    }
    return Near(At(triang_.Vert(q)), At(v));
}

// Closes a crack from a point where its sides meet. The sides run in opposite directions, so p and
// pa go backwards from a while pb and q go forwards from b. Each step joins the next vertices,
// joins one of them to the last vertex across, or splits the edge across; if nothing is near, the
// zip ends. Returns the number of joins.
std::int32_t MergeMap::Zip(DuVert* a, DuVert* b) {
    DuVert* p = a;
    DuVert* pa = Before(p);
    DuVert* pb = b;
    DuVert* q = borderNext_[b->index];
    std::int32_t mapped = 0;
    const std::int32_t limit = 2 * (triang_.VertCount() + 1);
    for (std::int32_t step = 0; step < limit && pa && q; ++step) {
        // Marks one front at each step. When both are marked already, the zip has come round to
        // where it has been.
        if (p->flags & visitMark_) {
            if (pb->flags & visitMark_) break;
            pb->flags |= visitMark_;
        } else {
            p->flags |= visitMark_;
        }
        // The fronts have met or already share a group: there is no crack left between them.
        if (pa == q || SameGroup(pa, q) || p == q || SameGroup(p, q) || pb == pa ||
            SameGroup(pb, pa))
            break;
        if (Joined(p) || Joined(q)) break;
        const auto advanceA = [&] {
            p = pa;
            pa = Before(pa);
        };
        const auto advanceB = [&] {
            pb = q;
            q = borderNext_[q->index];
        };
        FVector foot;
        if (Near(At(pa), At(q))) {
            ++near_;
            // A refused join does not stop the zip; both fronts still move on.
            mapped += MapPair(pa, q, true);
            advanceA();
            advanceB();
        } else if (Near(At(pa), At(pb))) {
            ++near_;
            mapped += MapPair(pa, pb, true);
            advanceA();
        } else if (Near(At(q), At(p))) {
            ++near_;
            mapped += MapPair(q, p, true);
            advanceB();
        } else if (Projects(At(pa), At(pb), At(q), &foot) &&
                   !SplitCollapses(borderCorner_[q->index], pa)) {
            ++near_;
            DuVert* r = Root(pa);
            // The vertex will move to its representative. If that does not project onto this edge,
            // a split would not match it, so only the front moves on.
            if (r && !Projects(At(r), At(pb), At(q), nullptr)) {
                advanceA();
            } else {
                DuVert* n = SplitBorderEdge(borderCorner_[q->index], foot);
                // The new vertex is the first argument, so it does not become the representative:
                // pa or its group's representative does. The check is left out because
                // SplitCollapses has just been asked.
                MapPair(n, pa, false);
                ++mapped;
                // With q set to the new vertex, advanceB makes it the last vertex passed and the
                // old end the next one, so the rest of the split edge is tried in the following
                // step.
                q = n;
                advanceA();
                advanceB();
            }
        } else if (Projects(At(q), At(p), At(pa), &foot) &&
                   !SplitCollapses(borderCorner_[p->index], q)) {
            ++near_;
            DuVert* r = Root(q);
            if (!r || Projects(At(r), At(p), At(pa), nullptr)) {
                DuVert* n = SplitBorderEdge(borderCorner_[p->index], foot);
                MapPair(n, q, false);
                ++mapped;
                // As above for the other side: the new vertex becomes p, and pa returns to the old
                // start of the edge.
                pa = n;
                advanceA();
                advanceB();
            } else {
                advanceB();
            }
        } else {
            break;
        }
    }
    return mapped;
}

// Flags both end groups of every border edge that has no reversed partner. It reads the marks of
// MarkJoinedEdges, which therefore has to run first.
void MergeMap::MarkOpenGroups() {
    open_.Resize(map_.Count());
    for (std::uint8_t& o : open_) o = 0;
    for (DuVert* to : border_) {
        const Corner q = borderCorner_[to->index];
        if (!q || Joined(to)) continue;
        open_[GroupIndex(to)] = 1;
        open_[GroupIndexOf(borderFrom_[to->index])] = 1;
    }
}

// Until the marks are made every vertex counts as open, so that the joins of coincident copies are
// not held back.
bool MergeMap::Open(DuVert* v) {
    return open_.IsEmpty() || open_[GroupIndex(v)] != 0;
}

// Empties the heap from the nearest pair up, then zips outward from every join made so far.
void MergeMap::MergeNearest() {
    // The groups on a crack, as the coincident copies left them; without
    // near pairs the marks of the zips' edges below tell the same.
    const bool nearPairs = !heap_.IsEmpty();
    if (nearPairs) {
        MarkJoinedEdges();
        MarkOpenGroups();
    }
    while (!heap_.IsEmpty()) {
        const Pair pair = pairs_[HeapPop()];
        // Asked anew for each pair, since earlier merges may have put both into one group, moved a
        // representative out of reach or closed the crack.
        if (!CanMerge(pair.a, pair.b)) continue;
        MapPair(pair.a, pair.b, false);
        seeds_.Append(Seed{pair.a, pair.b});
    }
    // Only then the zips, from every merged pair in the order merged: by
    // now every border edge with a reversed partner between the same two
    // groups is joined, and a zip that reaches one has left the crack
    // (around a vertex whose copies all met, the zip of two faces that are
    // not neighbours would otherwise split a sliver between them).
    MarkJoinedEdges();
    // With near pairs the flags were made above, and Join has carried them along through the
    // merges since.
    if (!nearPairs) MarkOpenGroups();
    // Looks at the two edges a zip would try first: the one that ends at the first vertex and the
    // one that leaves the second. Both must be unjoined.
    const auto crack = [this](DuVert* end, DuVert* from) {
        DuVert* start = borderNext_[from->index];
        return start && !Joined(end) && !Joined(start);
    };
    for (const Seed& seed : seeds_) {
        DuVert* a = seed.a;
        DuVert* b = seed.b;
        // Both zips would stop at their first step (the usual case once
        // the copies of a closed mesh have met).
        if (!crack(a, b) && !crack(b, a)) continue;
        Zip(a, b);
        // Only the two starting points are cleared, so the zip in the other direction can begin,
        // while it still stops at stretches the first one has covered.
        a->flags &= ~visitMark_;
        b->flags &= ~visitMark_;
        Zip(b, a);
        ClearVisitAround(a);
        // If b lies on the same border loop as a, the walk from a has cleared it already.
        if (b->flags & visitMark_) ClearVisitAround(b);
    }
}

void MergeMap::MarkJoinedEdges() {
    // Each border edge as the pair of its ends' groups, in a table of open
    // addressing (keys + 1, so that 0 is a free slot), then each edge looks
    // for its reverse.
    const auto n = std::size_t(border_.Count());
    std::vector<std::uint64_t> keys(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t to = border_[std::int32_t(i)]->index;
        // The key stays 0 for an entry without an edge, and both passes below skip it.
        if (!borderCorner_[to]) continue;
        const std::uint64_t a = std::uint32_t(GroupIndexOf(borderFrom_[to]));
        const std::uint64_t b = std::uint32_t(GroupIndexOf(to));
        keys[i] = (a << 32 | b) + 1;
    }
    // At most three quarters full: linear probing stays short.
    const std::size_t size = std::bit_ceil(n + n / 3 + 2);
    const int shift = 64 - std::countr_zero(size);
    const auto slot = [shift](std::uint64_t key) {
        return std::size_t((key * 0x9e3779b97f4a7c15ull) >> shift);
    };
    std::vector<std::uint64_t> table(size, 0);
    // The slots of an edge some places on are fetched ahead, as in
    // JoinCoincident.
    constexpr std::size_t kAhead = 8;
    // Swaps the two halves: the edge from group 5 to group 9 has the key (5 << 32 | 9) + 1, and
    // its reverse (9 << 32 | 5) + 1.
    const auto reverseOf = [](std::uint64_t key) {
        const std::uint64_t edge = key - 1;
        return ((edge & 0xffffffffu) << 32 | edge >> 32) + 1;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&table[slot(keys[i + kAhead])]);
        const std::uint64_t key = keys[i];
        if (!key) continue;
        for (std::size_t at = slot(key);; at = (at + 1) & (size - 1)) {
            // Several edges between the same two groups share one slot.
            if (table[at] == key) break;
            if (!table[at]) {
                table[at] = key;
                break;
            }
        }
    }
    // The marks are indexed by the end vertex of the edge, like borderCorner_.
    joined_.Resize(borderCorner_.Count());
    for (std::int32_t k = 0; k < joined_.Count(); ++k) joined_[k] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && keys[i + kAhead])
            __builtin_prefetch(&table[slot(reverseOf(keys[i + kAhead]))]);
        if (!keys[i]) continue;
        const std::uint64_t edge = keys[i] - 1;
        const std::uint64_t a = edge >> 32, b = edge & 0xffffffffu;
        // Both ends lie in one group, so the edge is its own reverse; without this test it would
        // find itself and pass as joined.
        if (a == b) continue;
        const std::uint64_t reverse = reverseOf(keys[i]);
        bool found = false;
        for (std::size_t at = slot(reverse); table[at]; at = (at + 1) & (size - 1)) {
            if (table[at] == reverse) {
                found = true;
                break;
            }
        }
        joined_[border_[std::int32_t(i)]->index] = found;
    }
}

// Builds the weld map: coincident copies first, then near pairs, then zips. A tolerance of 0 or
// more is a distance, a negative one a share of the longest box side: -0.001 on a side of 20 gives
// 0.02. Returns how many vertices move to another one. It may split border edges, which stay
// marked until ApplyMap or the destructor deals with them.
std::int32_t MergeMap::MakeMap(float tolerance) {
    StopWatch watch("MergeMap::MakeMap");
    BBox box;
    for (const FVector& p : *coords_) {
        // A single infinite coordinate would stretch the box and make the cells useless.
        if (Finite(p)) box.Extend(p);
    }
    const bool empty = box.min.x > box.max.x;
    boxMin_ = empty ? FVector{} : box.min;
    const float side = empty ? 0.0f
                             : std::max({box.max.x - box.min.x, box.max.y - box.min.y,
                                         box.max.z - box.min.z});
    dist_ = tolerance >= 0 ? tolerance : -tolerance * side;
    dist2_ = dist_ * dist_;
    cell_ = dist_;
    // Limits the grid to 1024 cells a side, as CellKey has ten bits for each. With side 10 and
    // distance 0.001 the ratio is 10000, so the cell becomes 10 / 1024, about 0.0098, still wider
    // than the distance.
    if (dist_ == 0 || side / dist_ > 1024) cell_ = side / 1024;
    // Reached when all points coincide and the distance is 0; CellKey divides by this size.
    if (!(cell_ > 0)) cell_ = 1;
    cells_ = std::int32_t(std::min(side / cell_, 1023.0f));
    map_.Resize(0);
    map_.Resize(coords_->Count());
    parent_.Resize(map_.Count());
    for (std::int32_t& p : parent_) p = -1;
    memberNext_.Resize(map_.Count());
    // Every vertex starts as a ring of its own.
    for (std::int32_t k = 0; k < map_.Count(); ++k) memberNext_[k] = k;
    groupSize_.Resize(map_.Count());
    for (std::int32_t& n : groupSize_) n = 1;
    near_ = added_ = 0;
    seeds_.Resize(0);
    // Both must be empty during JoinCoincident: an empty open_ makes Open() accept every vertex.
    joined_.Resize(0);
    open_.Resize(0);
    triang_.GetVertTable(vertByIndex_);
    CollectBorder();
    zeroJoined_ = 0;
    JoinCoincident();
    FindNearPairs();
    MergeNearest();
    for (std::int32_t i = 0; i < border_.Count(); ++i) {
        DuVert* v = border_[i];
        if (parent_[v->index] >= 0) continue;
        // A vertex that found no partner may still be the tip of a crack, with its two border
        // edges as the sides; zipping from v to itself closes it.
        Zip(v, v);
        ClearVisitAround(v);
    }
    for (std::int32_t k = 0; k < map_.Count(); ++k) {
        const std::int32_t r = RootIndex(k);
        // Null means the vertex is in no group; a representative maps to itself and is not counted
        // as moved below.
        map_[k] = r < 0 ? nullptr : vertByIndex_[r];
    }
    manager_->FinishMap(map_);
    std::int32_t quants = 0;
    for (std::int32_t k = 0; k < map_.Count(); ++k)
        quants += map_[k] && map_[k]->index != k;
    LogLine("dist = " + std::to_string(dist_) + "; box_size = " + std::to_string(cell_) +
            "; nquants = " + std::to_string(quants) + "; n_near = " +
            std::to_string(near_) + "; n_added = " + std::to_string(added_) + "; ");
    (void)watch;
    return quants;
}

// Carries out the map from MakeMap, which must have run before, and removes the split vertices
// that have become superfluous.
void MergeMap::ApplyMap() {
    StopWatch watch("MergeMap::ApplyMap");
    manager_->ApplyMergeMap(map_);
    // Split vertices whose faces took their representative are used by no
    // face any more: only those records go, and no split vertex keeps its
    // mark (the collapse that undoes splits would flag a representative the
    // other side of the seam still uses).
    VertMark used(triang_);
    // Taken after the map is applied, so it shows which vertices the faces use now.
    for (DuFace* f = triang_.Faces(); f; f = f->next) {
        for (DuVert* v : f->vert) {
            if (v) v->flags |= used.Mask();
        }
    }
    VertMark unused(triang_);
    std::int32_t removed = 0;
    for (DuVert* v = triang_.Verts(); v; v = v->next) {
        if ((v->flags & splitMark_) && !(v->flags & used.Mask())) {
            v->flags |= unused.Mask();
            ++removed;
        }
        // With the split marks gone, the destructor finds nothing to undo.
        v->flags &= ~(splitMark_ | used.Mask());
    }
    CutOutVerts(triang_, unused.Mask(), kCutFree, nullptr, nullptr);
    if (!triang_.IsConnected()) manager_->Cleanup();
    LogLine("nremoved = " + std::to_string(removed) + "; ");
    (void)watch;
}

// Takes back the splits of a map that was not applied, by collapsing each split vertex into its
// border edge again. The records are only flagged during the loop and cut out after it, since the
// loop still follows their next pointers.
void MergeMap::RemoveSplitVerts() {
    std::int32_t removed = 0, refused = 0, highest = -1;
    for (DuVert* v = triang_.Verts(); v; v = v->next) {
        if (!(v->flags & splitMark_)) {
            highest = std::max(highest, v->index);
            continue;
        }
        v->flags &= ~splitMark_;
        DuVert* next = v->index < borderNext_.Count() ? borderNext_[v->index] : nullptr;
        const Corner q0 = next ? borderCorner_[next->index] : Corner();
        const Corner q = borderCorner_[v->index];
        // Without both neighbouring border edges the split cannot be undone. The vertex stays, and
        // its index counts towards the part of the vertex array that must be kept.
        if (!q0 || !q) {
            ++refused;
            highest = std::max(highest, v->index);
            continue;
        }
        // The two halves are one edge again, so the tables must point to the corner that now faces
        // it; a neighbouring split vertex may need them next.
        Register(manager_->CollapseBorderVertex(q0, q, DuVert::kNotPresent,
                                                DuFace::kNotPresent));
        ++removed;
    }
    LogLine("nremoved = " + std::to_string(removed) +
            "; nrefused = " + std::to_string(refused) + "; ");
    if (removed > 0) {
        CutOutVerts(triang_, DuVert::kNotPresent, kCutFree, nullptr, nullptr);
        CutOutFaces(triang_, DuFace::kNotPresent, kCutFree | kCutDetach, nullptr,
                    nullptr);
        // Cuts the vertex data behind the highest index still in use.
        manager_->TruncateVerts(highest + 1);
    }
}

}  // namespace zeb
