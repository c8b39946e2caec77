// Power-of-two texture sizes, in whole numbers (no rounding of logarithms).
#include "model/poweroftwo.h"

#include <algorithm>
#include <climits>

long PowerOfTwoForSize(long a, long b) {
    const long size = std::min(a, b);
    long power = 1;
    while (power < size && power <= LONG_MAX / 2) power *= 2;
    return power;
}
