// Small numeric helpers of the framework.
#pragma once

#include <cmath>

class CMath {
  public:
    // Base-2 logarithm of |x| (-infinity for 0, NaN below 0).
    static double log2_(double x) { return std::log2(x); }
};
