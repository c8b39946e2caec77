// Fan walks, link repair, fan closing, border loops and the prime-sized
// hash tables.
#include "zeb_core/cornertable.h"

#include <utility>

namespace zeb {

namespace {

// Walks and repairs triangle meshes through links between corners, and implements two chained hash
// tables, one keyed by a pair of numbers and one by a single number. Link(q) names the corner that
// faces q across the edge opposite q; a null link means a border. DropBadLinks removes links that
// are not mutual, while CloseVertexFans adds one-way links on purpose, so running DropBadLinks
// afterwards would undo that work. Both tables take their entries from a pool and share
// RehashChains for resizing.
constexpr std::uint32_t kPrimes[28] = {
    31,       61,        127,       251,       509,        1021,       2039,
    4093,     8191,      16381,     32749,     65521,      131071,     262139,
    524287,   1048573,   2097143,   4194301,   8388593,    16777213,   33554393,
    67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

constexpr std::uint32_t kEntriesPerBlock = 32;

// Steps a walk may take before it is known not to come back: every corner
// once.
std::int64_t WalkLimit(const DuTriang& triang) {
    // The sum is 64 bits wide, as three times the face count can exceed 32 bits.
    return 3 * std::int64_t(triang.FaceCount()) + 3;
}

// The three one-bit face marks of fan closing, one per corner number.
struct CornerMarks {
    explicit CornerMarks(DuTriang& t) : triang(t) {
        for (auto& m : mask) m = t.AllocFaceMark(1);
    }
    ~CornerMarks() {
        for (auto m : mask) triang.FreeFaceMark(m, true, false);
    }
    // The corner number picks the mask, so one face carries three independent marks.
    bool Has(Corner q) const { return triang.Face(q)->flags & mask[q.K()]; }
    void Set(Corner q) const { triang.Face(q)->flags |= mask[q.K()]; }
    void ClearAll() const { triang.ClearFaceFlags(mask[0] | mask[1] | mask[2]); }

    DuTriang& triang;
    std::uint32_t mask[3];
};

// The chained table behind both hash tables: |Entry| has a |next| link;
// |bucketOf| maps an entry to its bucket for |count| buckets.
template <class Entry, class BucketOf>
void RehashChains(DynArray<Entry*>& buckets, std::uint32_t& bucketCount, std::uint64_t n,
                  BucketOf bucketOf) {
    const std::uint32_t target = HashPrimeAtLeast(n);
    if (target == bucketCount) return;
    Entry* all = nullptr;
    for (std::uint32_t b = 0; b < bucketCount; ++b) {
        // All entries are first unhooked into one list, since their buckets change with the count.
        // The entries stay where they are in memory; only their links change.
        while (Entry* e = buckets[std::int32_t(b)]) {
            buckets[std::int32_t(b)] = e->next;
            e->next = all;
            all = e;
        }
    }
    // The array grows but does not shrink. Slots past a smaller bucket count were emptied above,
    // so they are null if a later rehash takes them into use again.
    if (std::uint32_t(buckets.Count()) < target) {
        const std::int32_t old = buckets.Count();
        buckets.Resize(std::int32_t(target));
        for (std::int32_t b = old; b < buckets.Count(); ++b) buckets[b] = nullptr;
    }
    // The new count must be set before the loop below, because bucketOf divides by it.
    bucketCount = target;
    while (all) {
        Entry* e = all;
        all = e->next;
        const std::uint32_t b = bucketOf(*e);
        e->next = buckets[std::int32_t(b)];
        buckets[std::int32_t(b)] = e;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Walks

void FanIter::Init(const DuTriang& triang, Corner q, bool rewind) {
    started_ = false;
    if (!rewind) {
        // The iterator's position is the corner before the vertex's own corner in a face, here and
        // after a rewind.
        current_ = stop_ = q.Prev();
        return;
    }
    // The rewind steps from face to face around the vertex of q, with x as the corner after the
    // vertex's own. A missing link means the open end of the fan is reached; coming back to start
    // means the fan is closed.
    const Corner start = q.Next();
    Corner x = start;
    bool closed = false;
    for (std::int64_t guard = WalkLimit(triang); guard > 0; --guard) {
        const Corner y = triang.Link(x.Next());
        if (!y) break;
        if (y == start) {
            closed = true;
            break;
        }
        x = y;
    }
    current_ = x.Next();
    // A closed fan stops where it began, an open one at a null corner.
    stop_ = closed ? current_ : Corner();
}

void DropBadLinks(DuTriang& triang) {
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = f->At(k);
            const Corner y = triang.Link(q);
            if (!y) continue;
            // A good link is returned by its partner, and both corners see the same edge in
            // opposite directions. A neighbour with reversed winding fails the vertex comparison.
            const bool good = triang.Link(y) == q &&
                              triang.Vert(y.Prev()) == triang.Vert(q.Next()) &&
                              triang.Vert(y.Next()) == triang.Vert(q.Prev());
            if (!good) {
                triang.Link(q) = Corner();
                triang.Link(y) = Corner();
            }
        }
    }
}

void CloseVertexFans(DuTriang& triang) {
    CornerMarks marks(triang);
    const std::int64_t limit = WalkLimit(triang);

    // 1. Mark the corners at which a border edge leaves the vertex.
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        // This pass must finish before the next one, which fills null links and would hide the
        // borders tested here.
        for (int k = 0; k < 3; ++k) {
            if (!triang.Link(f->At(k).Prev())) marks.Set(f->At(k));
        }
    }
    // 2. Each fan's last face gets a one-way link back to its first.
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = f->At(k);
            if (!marks.Has(q)) continue;
            const Corner s = q.Prev();
            Corner z = s;
            // From the first face, the walk crosses one edge after another around the vertex; z is
            // the last corner reached. For a lone triangle z stays s, so Link(q.Next()) is set to
            // q.Prev() in the same face.
            Corner x = triang.Link(q.Next());
            for (std::int64_t guard = limit; x && guard > 0; --guard) {
                z = x;
                x = triang.Link(x.Prev());
            }
            triang.Link(z.Prev()) = s;
        }
    }
    // The marks now change their meaning to "corner already visited".
    marks.ClearAll();

    // 3. Splice the cycles of one vertex record into one, through a table
    //    of the first one-way slot seen per vertex index.
    DynArray<Corner> table(triang.GetVSpan(), Corner());
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = f->At(k);
            if (marks.Has(q)) continue;
            marks.Set(q);
            // Without a one-way slot in the cycle, s stays at this slot of the starting face.
            Corner s = q.Next();
            Corner r = q.Prev();
            for (std::int64_t guard = limit; guard > 0; --guard) {
                const Corner slot = r.Prev();
                const Corner to = triang.Link(slot);
                if (!to) break;
                if (triang.Link(to) != slot) s = slot;
                r = to;
                if (r == q.Prev()) break;
                // r.Next() is the vertex's corner in the face just entered. Marking it keeps a
                // cycle from being handled twice, which matters because a swap within one cycle
                // would split it.
                marks.Set(r.Next());
            }
            const std::int32_t index = triang.Vert(q)->index;
            // Vertices whose index lies outside the table are left unspliced.
            if (index < 0 || index >= table.Count()) continue;
            if (const Corner t = table[index]) {
                // Swapping the targets of two slots in different cycles joins them: s to a and t
                // to b become s to b and t to a. Further cycles of the vertex are joined at the
                // same t.
                std::swap(triang.Link(s), triang.Link(t));
            } else {
                table[index] = s;
            }
        }
    }
}

// Corner k must face a border edge, as GetBorderLoops makes sure. The corners are appended, so the
// returned count includes what the loop held before. A lone triangle with k = 0 yields corners 0,
// 1 and 2.
std::int32_t GetBorderLoop(const DuTriang& triang, DuFace* face, int k,
                           DynArray<Corner>& loop) {
    const Corner q0 = face->At(k);
    const std::int64_t limit = WalkLimit(triang);
    Corner q = q0;
    std::int64_t steps = 0;
    do {
        loop.Append(q);
        // The edge facing q.Next() starts where the border edge ends. The inner loop turns around
        // that vertex until it meets an edge without a mutual link, the next border edge.
        q = q.Next();
        while (triang.LeadsBack(q) && ++steps < limit) q = triang.Link(q).Next();
    } while (q != q0 && ++steps < limit);
    return loop.Count();
}

std::int32_t GetBorderLoops(DuTriang& triang, DynArray<DynArray<Corner>>& loops) {
    FaceMark mark(triang);
    std::int32_t total = 0;
    for (DuFace* f = triang.Faces(); f; f = f->next) {
        if (f->flags & mark.Mask()) continue;
        int k = 0;
        while (k < 3 && triang.LeadsBack(f->At(k))) ++k;
        if (k == 3) continue;
        DynArray<Corner> loop;
        GetBorderLoop(triang, f, k, loop);
        // Marked faces are skipped above, so the same loop is not collected again from another of
        // its faces.
        for (Corner c : loop) triang.Face(c)->flags |= mark.Mask();
        total += loop.Count();
        loops.Append(std::move(loop));
    }
    mark.ClearAll();
    return total;
}

// ---------------------------------------------------------------------------
// Primes and hash tables

const std::uint32_t* HashPrimes() {
    return kPrimes;
}

// Takes the first prime not below n, so 63 gives 127; beyond the table the largest prime is used.
std::uint32_t HashPrimeAtLeast(std::uint64_t n) {
    for (std::uint32_t p : kPrimes) {
        if (p >= n) return p;
    }
    return kPrimes[27];
}

EdgeHashTable::EdgeHashTable(std::uint64_t expected)
    : pool_(sizeof(Entry), kEntriesPerBlock) {
    Rehash(expected == 0 ? 31 : expected);
}

EdgeHashTable::~EdgeHashTable() = default;

std::uint32_t EdgeHashTable::BucketOf(std::uint32_t first, std::uint32_t second) const {
    // The order of the pair matters: (1, 2) and (2, 1) are separate keys.
    const std::uint64_t key = (std::uint64_t(second) << 32) | first;
    return std::uint32_t(key % bucketCount_);
}

void EdgeHashTable::Rehash(std::uint64_t n) {
    RehashChains(buckets_, bucketCount_, n,
                 [this](const Entry& e) { return BucketOf(e.first, e.second); });
}

void EdgeHashTable::GrowIfNeeded() {
    const std::uint64_t n = std::uint64_t(count_) + 1;
    // Allows two entries per bucket on average: with 31 buckets, the 63rd entry asks for 63 and
    // gets 127.
    if (n > 2 * std::uint64_t(bucketCount_) && n != bucketCount_) Rehash(n);
}

void EdgeHashTable::Insert(std::uint32_t first, std::uint32_t second, Corner corner) {
    if (grow_ && std::uint64_t(count_) + 1 > 2 * std::uint64_t(bucketCount_)) {
        Rehash(std::uint64_t(count_) + 1);
    }
    // The reference is taken after the rehash, which may resize the bucket array and move the
    // chains.
    Entry*& head = buckets_[std::int32_t(BucketOf(first, second))];
    for (Entry* e = head; e; e = e->next) {
        if (e->first == first && e->second == second) {
            e->corner = corner;
            return;
        }
    }
    auto* e = static_cast<Entry*>(pool_.Alloc());
    *e = Entry{first, second, corner, head};
    head = e;
    ++count_;
}

Corner EdgeHashTable::Find(std::uint32_t first, std::uint32_t second) const {
    for (Entry* e = buckets_[std::int32_t(BucketOf(first, second))]; e; e = e->next) {
        if (e->first == first && e->second == second) return e->corner;
    }
    // A missing key and a stored null corner look the same to the caller.
    return Corner();
}

bool EdgeHashTable::Remove(std::uint32_t first, std::uint32_t second) {
    // Following the address of each link lets the head and later entries be unhooked in the same
    // way.
    for (Entry** link = &buckets_[std::int32_t(BucketOf(first, second))]; *link;
         link = &(*link)->next) {
        Entry* e = *link;
        if (e->first == first && e->second == second) {
            *link = e->next;
            pool_.Free(e);
            --count_;
            return true;
        }
    }
    return false;
}

void EdgeHashTable::Clear() {
    for (std::uint32_t b = 0; b < bucketCount_; ++b) {
        while (Entry* e = buckets_[std::int32_t(b)]) {
            // The next link is read before the entry goes back to the pool. The bucket count stays
            // as it is.
            buckets_[std::int32_t(b)] = e->next;
            pool_.Free(e);
        }
    }
    count_ = 0;
}

IntHashTable::IntHashTable(std::uint64_t expected)
    : pool_(sizeof(Entry), kEntriesPerBlock) {
    Rehash(expected == 0 ? 31 : expected);
}

IntHashTable::~IntHashTable() = default;

std::uint32_t IntHashTable::BucketOf(std::int32_t key) const {
    // The remainder takes the sign of the key, so -1 with 31 buckets gives -1 and is moved to 30.
    // The signed 64-bit divisor keeps a negative key from turning unsigned.
    std::int64_t r = std::int64_t(key) % std::int64_t(bucketCount_);
    if (r < 0) r += bucketCount_;
    return std::uint32_t(r);
}

void IntHashTable::Rehash(std::uint64_t n) {
    RehashChains(buckets_, bucketCount_, n,
                 [this](const Entry& e) { return BucketOf(e.key); });
}

void IntHashTable::Insert(std::int32_t key, std::int32_t value) {
    // The check comes before the search for the key, so replacing a value can trigger a rehash
    // too.
    if (std::uint64_t(count_) + 1 > 2 * std::uint64_t(bucketCount_)) {
        Rehash(std::uint64_t(count_) + 1);
    }
    Entry*& head = buckets_[std::int32_t(BucketOf(key))];
    for (Entry* e = head; e; e = e->next) {
        if (e->key == key) {
            e->value = value;
            return;
        }
    }
    auto* e = static_cast<Entry*>(pool_.Alloc());
    *e = Entry{key, value, head};
    head = e;
    ++count_;
}

bool IntHashTable::Find(std::int32_t key, std::int32_t* value) const {
    for (Entry* e = buckets_[std::int32_t(BucketOf(key))]; e; e = e->next) {
        if (e->key == key) {
            *value = e->value;
            return true;
        }
    }
    // The caller's value is left untouched when the key is missing.
    return false;
}

bool IntHashTable::Remove(std::int32_t key) {
    for (Entry** link = &buckets_[std::int32_t(BucketOf(key))]; *link;
         link = &(*link)->next) {
        Entry* e = *link;
        if (e->key == key) {
            *link = e->next;
            pool_.Free(e);
            --count_;
            return true;
        }
    }
    return false;
}

void IntHashTable::Clear() {
    for (std::uint32_t b = 0; b < bucketCount_; ++b) {
        while (Entry* e = buckets_[std::int32_t(b)]) {
            buckets_[std::int32_t(b)] = e->next;
            pool_.Free(e);
        }
    }
    count_ = 0;
}

}  // namespace zeb
