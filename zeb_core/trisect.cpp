// Recursive trisection of bounding boxes.
#include "zeb_core/trisect.h"

#include <cmath>
#include <utility>

namespace zeb {

namespace {

// Orders point indices along a path through nested thirds of space, in the manner of a Peano
// curve. The constructor does all the work: it fills the order with 0 .. n - 1, and Order splits
// each range across the longest side of its box into three runs, which it orders in turn.
// Coordinates and indices are swapped together, so point i of p_ stays the one named by order_[i].
template <int D>
class Trisector {
  public:
    Trisector(const DynArray<float>& points, DynArray<std::int32_t>& order)
        : p_(points), order_(order) {
        const std::int32_t n = points.Count() / D;
        order_.Resize(0);
        for (std::int32_t i = 0; i < n; ++i) order_.Append(i);
        if (n >= 2) Order(0, n, 0);
    }

  private:
    static constexpr int kAll = (1 << D) - 1;

    float At(std::int32_t i, int axis) const { return p_[i * D + axis]; }
    void Swap(std::int32_t i, std::int32_t j) {
        for (int a = 0; a < D; ++a) std::swap(p_[i * D + a], p_[j * D + a]);
        std::swap(order_[i], order_[j]);
    }
    // Points with lo <= coordinate <= hi first; returns the end of them.
    std::int32_t Partition(std::int32_t first, std::int32_t end, int axis, float lo,
                           float hi) {
        const auto in = [&](std::int32_t i) {
            const float c = At(i, axis);
            return lo <= c && c <= hi;
        };
        std::int32_t i = first, j = end - 1;
        while (i < j) {
            while (i < j && in(i)) ++i;
            while (i < j && !in(j)) --j;
            if (i < j) Swap(i, j);
        }
        // The scans stop on one point that may be untested, so it is checked here; an empty range
        // returns first.
        return i < end && in(i) ? i + 1 : i;
    }
    void Order(std::int32_t first, std::int32_t end, int mask) {
        while (end - first > 1) {
            float min[D], max[D];
            for (int a = 0; a < D; ++a) {
                min[a] = 3.4028235e38f;
                max[a] = -3.4028235e38f;
            }
            for (std::int32_t i = first; i < end; ++i) {
                for (int a = 0; a < D; ++a) {
                    if (At(i, a) < min[a]) min[a] = At(i, a);
                    if (At(i, a) > max[a]) max[a] = At(i, a);
                }
            }
            int axis = 0;
            for (int a = 1; a < D; ++a) {
                if (max[a] - min[a] > max[axis] - min[axis]) axis = a;
            }
            const float extent = max[axis] - min[axis];
            // Coincident (or unbounded) points end the range.
            if (!(extent >= 1e-20f) || !std::isfinite(extent)) return;
            const float t1 = min[axis] + extent * 0.33333334f;
            const float t2 = max[axis] - extent * 0.33333334f;
            const bool down = (mask >> axis) & 1;
            // A set mask bit walks the axis downwards: for 0 .. 9 the first run is then about 6 ..
            // 9 instead of 0 .. 3.
            const std::int32_t a = down ? Partition(first, end, axis, t2, max[axis])
                                        : Partition(first, end, axis, min[axis], t1);
            Order(first, a, mask);
            const std::int32_t b = Partition(a, end, axis, t1, t2);
            // The middle run reverses all axes but the split one, so the path continues where the
            // first run ended. In 2D, mask 0 split on axis 0 gives 3 ^ 1 = 2.
            Order(a, b, (kAll - mask) ^ (1 << axis));
            if (a == first && b == first) return;  // nothing taken: no progress
            // The last run keeps the mask, so the loop takes it without recursing.
            first = b;
        }
    }

    DynArray<float> p_;
    DynArray<std::int32_t>& order_;
};

}  // namespace

void TrisectOrder3(const DynArray<float>& points, DynArray<std::int32_t>& order) {
    Trisector<3> run(points, order);
}

void TrisectOrder2(const DynArray<float>& points, DynArray<std::int32_t>& order) {
    Trisector<2> run(points, order);
}

}  // namespace zeb
