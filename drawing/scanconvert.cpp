// Scan conversion of concave polygons into spans, with the top-left rule
// at pixel centres: a pixel belongs to the polygon when its centre
// (x + 0.5, y + 0.5) lies inside, a centre exactly on a left or top edge
// counting in and one on a right or bottom edge counting out.
//
// Vertices are visited in order of y; when the scanline passes a vertex its
// two edges enter or leave the active list. Per scanline the active edges
// are sorted by x and taken in pairs.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "drawing/pixels.h"
#include "drawing/spanproc.h"

namespace {

struct sActiveEdge {
    double x;
    double dx;
    std::uint32_t edge;  // joins vertex |edge| and the next one
};

}  // namespace

void TPixels::ScanConvertPolygon(const TGrowArray<TVector2D>& polygon,
                                 TSpanProc& proc) const {
    const std::uint32_t n = polygon.GetCount();
    if (n < 3) return;
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&polygon](std::uint32_t a, std::uint32_t b) {
                         return polygon[a].y < polygon[b].y;
                     });
    const double minY = polygon[order.front()].y;
    const double maxY = polygon[order.back()].y;
    // NaN or infinite corners give no scanlines.
    if (!std::isfinite(minY) || !std::isfinite(maxY)) return;
    const double first = std::max(0.0, std::ceil(minY - 0.5));
    const double last = std::min(std::floor(maxY - 0.5), double(GetHeight() - 1));
    if (first > last) return;

    std::vector<sActiveEdge> active;
    active.reserve(n);
    auto remove = [&active](std::uint32_t edge) {
        for (std::size_t k = 0; k < active.size(); ++k) {
            if (active[k].edge == edge) {
                active.erase(active.begin() + std::ptrdiff_t(k));
                return;
            }
        }
    };
    auto insert = [&active, &polygon, n](std::uint32_t edge, double centre) {
        TVector2D p = polygon[edge];
        TVector2D q = polygon[(edge + 1) % n];
        if (q.y < p.y) std::swap(p, q);
        const double dx = (q.x - p.x) / (q.y - p.y);
        active.push_back({p.x + (centre - p.y) * dx, dx, edge});
    };

    std::uint32_t next = 0;  // the first vertex of |order| not yet passed
    const int width = GetWidth();
    for (int y = int(first); y <= int(last); ++y) {
        const double centre = y + 0.5;
        const double above = y - 0.5;
        while (next < n && polygon[order[next]].y <= centre) {
            const std::uint32_t i = order[next++];
            const std::uint32_t prev = (i + n - 1) % n;
            const std::uint32_t succ = (i + 1) % n;
            // The edge from the previous vertex carries that vertex's index.
            if (polygon[prev].y <= above)
                remove(prev);
            else if (polygon[prev].y > centre)
                insert(prev, centre);
            if (polygon[succ].y <= above)
                remove(i);
            else if (polygon[succ].y > centre)
                insert(i, centre);
        }
        std::stable_sort(
            active.begin(), active.end(),
            [](const sActiveEdge& a, const sActiveEdge& b) { return a.x < b.x; });
        for (std::size_t k = 0; k + 1 < active.size(); k += 2) {
            const double left = std::max(0.0, std::ceil(active[k].x - 0.5));
            const double right =
                std::min(double(width - 1), std::floor(active[k + 1].x - 0.5));
            if (left <= right) proc.Span(y, int(left), int(right));
        }
        for (sActiveEdge& e : active) e.x += e.dx;
    }
}

void TPixels::SetAlphaInPolygon(const TGrowArray<TVector2D>& polygon,
                                std::uint8_t alpha) {
    const TPixelsLock lock(this, false);
    if (lock.Words() == nullptr) return;
    TSetAlphaSpanProc proc(lock.Words(), GetWidth(), alpha);
    ScanConvertPolygon(polygon, proc);
}

void TSetAlphaSpanProc::Span(int y, int x0, int x1) {
    std::uint32_t* row = base_ + std::size_t(y) * width_;
    for (int x = x0; x <= x1; ++x) row[x] = (row[x] & keepMask_) | alphaBits_;
}
