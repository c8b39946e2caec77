// Change stamps: how every cache of the modeling core knows whether it is
// stale.
//
// One global counter hands out stamps; no stamp is ever handed out twice.
// The current change stamp is the stamp of the most recent change of a
// solvable value. There are two ways to use the counter:
//   - a change advances the current stamp (it takes a new stamp);
//   - a refilled cache takes a cache stamp (a new stamp, the current stamp
//     stays).
// A cache is valid while its stamp is at least the current stamp, so a
// refilled cache stays valid until the next change. At start the current
// stamp is 1 and the next stamp 2. The counter is 64 bits wide so that it
// never wraps within a session.
#pragma once

#include <cstdint>

using TChangeStamp = std::uint64_t;

// Answers a new stamp: the counter's value, after which the counter moves on.
TChangeStamp TakeChangeStamp();
// The stamp that TakeChangeStamp would answer next.
TChangeStamp PeekNextChangeStamp();

// The stamp of the most recent change of a solvable value.
TChangeStamp CurrentChangeStamp();
// Records a change: the current stamp takes a new stamp.
void AdvanceCurrentStamp();
// True while a cache filled at |cacheStamp| is still valid.
inline bool IsCacheValid(TChangeStamp cacheStamp) {
    return cacheStamp >= CurrentChangeStamp();
}
