// Walks and whole-structure operations on the corner links of a
// triangulation (dutriang.h), and the hash tables with prime bucket counts
// its builders use.
//
// Open state: link(q) is the partner corner across the edge opposite q, or
// 0 on a border; links are symmetric. Closed state (after CloseVertexFans):
// every slot is set; a border slot holds a one-way link that continues the
// walk around its vertex, so that the forward walk
//
//     r' = link(prev(r))        (pivot P = vert(next(r)) stays the same)
//
// from any corner at a vertex record visits each of its faces once and
// comes back. A slot holds a real link exactly when link(link(q)) = q.
#pragma once

#include <cstdint>

#include "zeb_core/dutriang.h"
#include "zeb_core/fixedpool.h"

namespace zeb {

// The walk around one vertex:
//   for (it.Init(t, q, true); !it.Done(); it.Next(t)) visit it.Current();
// visits Face(current) with the pivot corner current.Next() (at vert(q)).
class FanIter {
  public:
    // With |rewind|, goes back to the fan's first face (an open fan) or
    // notes that it is closed; without, starts at prev(q) for callers that
    // know the fan is closed.
    void Init(const DuTriang& triang, Corner q, bool rewind);
    void Next(const DuTriang& triang) {
        current_ = triang.Link(current_.Prev());
        started_ = true;
    }
    // Past the border of an open fan, or back at the start of a closed one.
    bool Done() const { return !current_ || (started_ && current_ == stop_); }
    Corner Current() const { return current_; }
    Corner Pivot() const { return current_.Next(); }
    bool IsClosed() const { return bool(stop_); }

  private:
    Corner current_;
    Corner stop_;
    bool started_ = false;
};

// Clears every link that is not symmetric or not consistently oriented.
void DropBadLinks(DuTriang& triang);
// Turns border slots into one-way border links and joins the fans of every
// vertex record into one cycle (the caller then marks the triangulation
// connected).
void CloseVertexFans(DuTriang& triang);
// Every border loop (corners in walk order), appended to |loops|; returns
// the number of border corners.
std::int32_t GetBorderLoops(DuTriang& triang, DynArray<DynArray<Corner>>& loops);
// The border loop from corner |k| of |face| (which must be a border corner).
std::int32_t GetBorderLoop(const DuTriang& triang, DuFace* face, int k,
                           DynArray<Corner>& loop);

// 28 bucket counts: the largest primes below 2^5 .. 2^32.
const std::uint32_t* HashPrimes();
// The first listed prime not below |n| (31 for 0).
std::uint32_t HashPrimeAtLeast(std::uint64_t n);

// A map from an ordered pair of 32-bit words to a corner; at most two
// entries per bucket on average (it rehashes when growing).
class EdgeHashTable {
  public:
    explicit EdgeHashTable(std::uint64_t expected);
    ~EdgeHashTable();
    EdgeHashTable(const EdgeHashTable&) = delete;
    EdgeHashTable& operator=(const EdgeHashTable&) = delete;

    // Replaces the corner of an equal key.
    void Insert(std::uint32_t first, std::uint32_t second, Corner corner);
    // The corner of the key, or 0.
    Corner Find(std::uint32_t first, std::uint32_t second) const;
    bool Remove(std::uint32_t first, std::uint32_t second);
    void Clear();
    void Rehash(std::uint64_t n);
    void GrowIfNeeded();
    std::uint32_t Buckets() const { return bucketCount_; }
    std::int32_t Count() const { return count_; }

  private:
    struct Entry {
        std::uint32_t first, second;
        Corner corner;
        Entry* next;
    };
    std::uint32_t BucketOf(std::uint32_t first, std::uint32_t second) const;

    FixedPool pool_;
    DynArray<Entry*> buckets_;  // only grows; the first bucketCount_ are used
    std::uint32_t bucketCount_ = 0;
    std::int32_t count_ = 0;
    bool grow_ = true;
};

// A map from a 32-bit key to a 32-bit value, on the same scheme.
class IntHashTable {
  public:
    explicit IntHashTable(std::uint64_t expected);
    ~IntHashTable();
    IntHashTable(const IntHashTable&) = delete;
    IntHashTable& operator=(const IntHashTable&) = delete;

    void Insert(std::int32_t key, std::int32_t value);
    // False when the key is not there.
    bool Find(std::int32_t key, std::int32_t* value) const;
    bool Remove(std::int32_t key);
    void Clear();
    void Rehash(std::uint64_t n);
    std::uint32_t Buckets() const { return bucketCount_; }
    std::int32_t Count() const { return count_; }

  private:
    struct Entry {
        std::int32_t key, value;
        Entry* next;
    };
    // The remainder made non-negative, so that negative keys (grid cells
    // left of the origin) stay inside the bucket array.
    std::uint32_t BucketOf(std::int32_t key) const;

    FixedPool pool_;
    DynArray<Entry*> buckets_;
    std::uint32_t bucketCount_ = 0;
    std::int32_t count_ = 0;
};

}  // namespace zeb
