// Power-of-two texture sizes.
#pragma once

// The smallest power of two that is not below min(|a|, |b|):
// (300, 500) gives 512, (256, 1000) 256, (1, 7) 1. A size of 0 or less has no
// texels to hold and gives 1, the smallest texture.
long PowerOfTwoForSize(long a, long b);
