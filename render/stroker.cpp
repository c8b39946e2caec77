// Stroke outlines: caps, bands, miter and bevel joins, and the disks of
// round joins and caps, emitted with one orientation.
#include "render/stroker.h"

#include <algorithm>
#include <cmath>

#include "render/scanconverter.h"

namespace {

// Turns the straight pieces of a path into outline edges half a stroke width to either side. The
// expected order is StartCap, then Segment per piece with Join between neighbours, then EndCap;
// their edges form one loop, and Disk adds separate polygons on top. Edges leave through Emit,
// which maps them and picks the sink. The open flag and the two stored ends carry the last corners
// to the next Segment; Join and EndCap clear the flag once they have connected both sides.
struct Frame {
    float ux, uy, nx, ny;  // unit direction and its normal (u.y, -u.x)
};

// From (0, 0) to (3, 4) this gives u = (0.6, 0.8) and n = (0.8, -0.6). Equal points would give 0
// times infinity, a NaN, so callers rule them out with Same first.
Frame FrameOf(const float* p0, const float* p1) {
    const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    const double inv = 1.0 / std::sqrt(dx * dx + dy * dy);
    const float ux = static_cast<float>(dx * inv), uy = static_cast<float>(dy * inv);
    return {ux, uy, uy, -ux};
}

bool Same(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1];
}

// A piece with a non-finite end has no direction: it gets no cap or join
// (its edges would be dropped by the converter anyway).
bool Finite(const Frame& f) {
    return std::isfinite(f.ux) && std::isfinite(f.uy);
}

// The intersection of the line through |a0| |a1| with the line through
// |b0| |b1|; false for parallel lines.
bool Intersect(const double* a0, const double* a1, const double* b0, const double* b1,
               double* out) {
    const bool aVertical = a0[0] == a1[0], bVertical = b0[0] == b1[0];
    if (aVertical && bVertical) return false;
    // A vertical line has no finite slope, so x comes from it and y from the other line at that x.
    if (aVertical || bVertical) {
        const double* v = aVertical ? a0 : b0;
        const double* o0 = aVertical ? b0 : a0;
        const double* o1 = aVertical ? b1 : a1;
        const double m = (o1[1] - o0[1]) / (o1[0] - o0[0]);
        out[0] = v[0];
        out[1] = o0[1] + m * (v[0] - o0[0]);
        return true;
    }
    const double ma = (a1[1] - a0[1]) / (a1[0] - a0[0]);
    const double mb = (b1[1] - b0[1]) / (b1[0] - b0[0]);
    // Without this test parallel lines would divide by zero below; Join falls back to a bevel
    // instead.
    if (ma == mb) return false;
    const double ca = a0[1] - ma * a0[0], cb = b0[1] - mb * b0[0];
    out[0] = (cb - ca) / (ma - mb);
    out[1] = ma * out[0] + ca;
    return true;
}

bool Within(double v, double a, double b) {
    return v >= std::min(a, b) && v <= std::max(a, b);
}

}  // namespace

TDraskStroker::TDraskStroker() {
    circle.Init(0, 0, 32, true);
    if (circle.SetCount(130)) {
        for (int k = 0; k <= 64; ++k) {
            const double a = k * 0.09817475;
            circle[2 * k] = static_cast<float>(std::cos(a));
            circle[2 * k + 1] = static_cast<float>(std::sin(a));
        }
        // The angle step is rounded, so the 65th point would miss the first slightly. The copy
        // makes a full turn end exactly where it began.
        circle[128] = circle[0];
        circle[129] = circle[1];
    }
}

TDraskStroker::~TDraskStroker() {
    circle.Free();
}

void TDraskStroker::Emit(float x0, float y0, float x1, float y1) {
    // Mapping comes after the offsets are computed, so the stroke's width is transformed along
    // with its path.
    if (mapPoint) {
        mapPoint(&x0, &y0, mapContext);
        mapPoint(&x1, &y1, mapContext);
    }
    if (altSink) {
        altSink->DrawLine2D(x0, y0, x1, y1);
    } else if (sink) {
        sink->AddEdge(x0, y0, x1, y1);
    }
}

void TDraskStroker::StartCap(const float* p0, const float* p1) {
    if (Same(p0, p1)) return;
    const Frame f = FrameOf(p0, p1);
    if (!Finite(f)) return;
    const float r = halfWidth;
    const float ax = p0[0] - r * f.nx, ay = p0[1] - r * f.ny;
    const float bx = p0[0] + r * f.nx, by = p0[1] + r * f.ny;
    if (cap == kDraskCapSquare) {
        const float ex = r * f.ux, ey = r * f.uy;
        Emit(ax, ay, ax - ex, ay - ey);
        Emit(ax - ex, ay - ey, bx - ex, by - ey);
        Emit(bx - ex, by - ey, bx, by);
    } else {
        // The flat edge closes the band even under a round cap; the disk is a closed outline of
        // its own that overlaps it.
        Emit(ax, ay, bx, by);
        if (cap == kDraskCapRound) Disk(p0);
    }
    minusEnd[0] = ax;
    minusEnd[1] = ay;
    plusEnd[0] = bx;
    plusEnd[1] = by;
    open = 1;
}

void TDraskStroker::Segment(const float* p0, const float* p1) {
    if (Same(p0, p1)) return;
    const Frame f = FrameOf(p0, p1);
    const float r = halfWidth;
    const float ox = r * f.nx, oy = r * f.ny;
    const float P0[2] = {p0[0] + ox, p0[1] + oy}, M0[2] = {p0[0] - ox, p0[1] - oy};
    const float P1[2] = {p1[0] + ox, p1[1] + oy}, M1[2] = {p1[0] - ox, p1[1] - oy};
    if (open) {
        // Bridges a gap left when no join came between two bands; after a cap or band with the
        // same corners nothing is added.
        if (!Same(M0, minusEnd)) Emit(M0[0], M0[1], minusEnd[0], minusEnd[1]);
        if (!Same(plusEnd, P0)) Emit(plusEnd[0], plusEnd[1], P0[0], P0[1]);
    }
    Emit(P0[0], P0[1], P1[0], P1[1]);
    Emit(M1[0], M1[1], M0[0], M0[1]);
    minusEnd[0] = M1[0];
    minusEnd[1] = M1[1];
    plusEnd[0] = P1[0];
    plusEnd[1] = P1[1];
    open = 1;
}

void TDraskStroker::EndCap(const float* p0, const float* p1) {
    if (Same(p0, p1)) return;
    const Frame f = FrameOf(p0, p1);
    if (!Finite(f)) {
        open = 0;
        return;
    }
    const float r = halfWidth;
    const float bx = p1[0] + r * f.nx, by = p1[1] + r * f.ny;
    const float ax = p1[0] - r * f.nx, ay = p1[1] - r * f.ny;
    if (cap == kDraskCapSquare) {
        const float ex = r * f.ux, ey = r * f.uy;
        Emit(bx, by, bx + ex, by + ey);
        Emit(bx + ex, by + ey, ax + ex, ay + ey);
        Emit(ax + ex, ay + ey, ax, ay);
    } else {
        Emit(bx, by, ax, ay);
        if (cap == kDraskCapRound) Disk(p1);
    }
    open = 0;
}

void TDraskStroker::Join(const float* p0, const float* p1, const float* p2) {
    // Leaves open as it was, so after a zero-length piece the next Segment can still bridge from
    // the stored ends.
    if (Same(p0, p1) || Same(p2, p1)) return;
    const Frame f1 = FrameOf(p0, p1), f2 = FrameOf(p1, p2);
    if (!Finite(f1) || !Finite(f2)) {
        open = 0;
        return;
    }
    const double r = halfWidth;
    // Cosine of the turn: 1 straight on, 0 at a right angle, -1 for a reversal. The default limit
    // of -0.3 allows miters up to a turn of about 107 degrees.
    const double c = double{f1.ux} * f2.ux + double{f1.uy} * f2.uy;
    // Offset points of the two bands at the vertex and at the far ends.
    const double plus1[2] = {p1[0] + r * f1.nx, p1[1] + r * f1.ny};
    const double plus2[2] = {p1[0] + r * f2.nx, p1[1] + r * f2.ny};
    const double minus1[2] = {p1[0] - r * f1.nx, p1[1] - r * f1.ny};
    const double minus2[2] = {p1[0] - r * f2.nx, p1[1] - r * f2.ny};
    const double plusA[2] = {p0[0] + r * f1.nx, p0[1] + r * f1.ny};
    const double plusB[2] = {p2[0] + r * f2.nx, p2[1] + r * f2.ny};
    const double minusA[2] = {p0[0] - r * f1.nx, p0[1] - r * f1.ny};
    const double minusB[2] = {p2[0] - r * f2.nx, p2[1] - r * f2.ny};
    double mp[2], mm[2];
    const bool miter = join == kDraskJoinMiter && c > miterLimitCos && r > 0.75 &&
                       Intersect(plusA, plus1, plus2, plusB, mp) &&
                       Intersect(minusA, minus1, minus2, minusB, mm);
    if (join == kDraskJoinRound && r > 1.0) Disk(p1);
    auto emit = [this](const double* a, const double* b) {
        Emit(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]),
             static_cast<float>(b[1]));
    };
    if (miter) {
        // A crossing within the first band's side is on the inner side of the turn, where a direct
        // edge suffices. For (0, 0), (10, 0), (10, 10) and r = 2, the plus lines cross at (12,
        // -2), beyond the side's end at x = 10, so that corner is added; the minus lines cross at
        // (8, 2), inside, so it is not.
        if (Within(mp[0], plusA[0], plus1[0]) && Within(mp[1], plusA[1], plus1[1])) {
            emit(plus1, plus2);
        } else {
            emit(plus1, mp);
            emit(mp, plus2);
        }
        if (Within(mm[0], minusA[0], minus1[0]) && Within(mm[1], minusA[1], minus1[1])) {
            emit(minus2, minus1);
        } else {
            emit(minus2, mm);
            emit(mm, minus1);
        }
    } else {
        emit(plus1, plus2);
        emit(minus2, minus1);
    }
    // Both sides now reach the next band's corners; left open, the next Segment would bridge them
    // a second time.
    open = 0;
}

void TDraskStroker::Disk(const float* centre) {
    if (circle.count < 130) return;
    const float r = halfWidth;
    const double detail = (64.0 / r + 0.5) * 0.5;
    // Larger radii take finer steps through the 64 divisions: r = 2 gives step 16 and 4 sides, r =
    // 8 gives step 4 and 16 sides, r = 64 gives step 1.
    const std::int32_t step =
        detail >= 1.0 ? static_cast<std::int32_t>(std::min(detail, 16.0)) : 1;
    float px = centre[0] + r * circle[0], py = centre[1] + r * circle[1];
    const float x0 = px, y0 = py;
    std::int32_t k = step;
    for (; k <= 64; k += step) {
        const float qx = centre[0] + r * circle[2 * k],
                    qy = centre[1] + r * circle[2 * k + 1];
        Emit(px, py, qx, qy);
        px = qx;
        py = qy;
    }
    // Needed when the step does not divide 64: r = 10 gives step 3, whose last point is k = 63, so
    // this edge closes the polygon.
    if (px != x0 || py != y0) Emit(px, py, x0, y0);
}
