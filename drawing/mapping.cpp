// The rectangle-quadrilateral mappings and the resampling of a TPixels
// through a mapping: a fast nearest sampler and a 3 x 3 cubic B-spline
// sampler, both walking a destination row with exact projective evaluation
// every few pixels and additions in between.
#include "drawing/mapping.h"

#include <algorithm>
#include <cmath>

#include "drawing/pixels.h"
#include "drawing/spanproc.h"

namespace {

constexpr std::uint32_t kNoData = 0x00FFFFFFu;
// Exact evaluations: every 16th pixel (nearest) or every 6th (filtered).
constexpr int kNearestStride = 16;
constexpr int kFilteredStride = 6;
// The destination is filled in tiles of this many rows and columns; the
// column count is a multiple of both strides.
constexpr int kTileRows = 8;
constexpr int kTileColumns = 48;

// The cubic B-spline sampled at i / 15 for i = 0 .. 29, the index scale
// of a fraction, and the sums of the three weights each fraction uses.
struct sBSplineTable {
    double t[30];
    double n[10];
    static constexpr double kScale = 20.0;

    sBSplineTable() {
        for (int i = 0; i < 30; ++i) {
            const double x = i / 15.0;
            t[i] = x < 1.0 ? x * x * x / 2.0 - x * x + 2.0 / 3.0
                           : (2.0 - x) * (2.0 - x) * (2.0 - x) / 6.0;
        }
        for (int j = 0; j < 10; ++j) n[j] = t[20 + j] + t[19 - j] + t[j];
    }
};

const sBSplineTable& BSpline() {
    static const sBSplineTable table;
    return table;
}

// A source position lies in the source when 0 <= p < size (NaN fails).
// Positions in (-1, 0) belong to no source pixel: truncating them toward
// zero would smear the first row and column one pixel outwards.
inline bool Inside(double p, int size) {
    return p >= 0.0 && p < size;
}

// One 3-tap filter step with fraction |f| over a, b, c (left, centre,
// right or upper, centre, lower).
struct sTap {
    double wl, wc, wr, norm;
};

inline sTap Taps(const sBSplineTable& table, double f) {
    int k = static_cast<int>(f * sBSplineTable::kScale);
    if (k < 0) k = 0;
    if (k > 19) k = 19;
    const int j = k < 10 ? 9 - k : k - 10;
    return {table.t[10 + k], table.t[j], table.t[29 - k], table.n[j]};
}

std::uint32_t FilteredSample(const std::uint32_t* src, int width, int height, double fx,
                             double fy, const sBSplineTable& table) {
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    if (ix < 1 || iy < 1 || ix >= width - 1 || iy >= height - 1)
        return src[std::size_t(iy) * width + ix];
    const sTap h = Taps(table, fx - ix);
    const sTap v = Taps(table, fy - iy);
    double rows[3][3];
    for (int r = 0; r < 3; ++r) {
        const std::uint32_t* p = src + std::size_t(iy - 1 + r) * width + (ix - 1);
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            const double a = (p[0] >> shift) & 0xFF;
            const double b = (p[1] >> shift) & 0xFF;
            const double d = (p[2] >> shift) & 0xFF;
            rows[r][c] = (h.wl * a + h.wc * b + h.wr * d) / h.norm;
        }
    }
    std::uint32_t out = src[std::size_t(iy) * width + ix] & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        // The weights are normalised, so a flat neighbourhood gives its own
        // value back; the tiny bias keeps rounding from taking a level off.
        const double value =
            (v.wl * rows[0][c] + v.wc * rows[1][c] + v.wr * rows[2][c]) / v.norm + 1e-9;
        out |= std::uint32_t(std::min(static_cast<int>(value), 255)) << (16 - 8 * c);
    }
    return out;
}

// One destination row, columns xa .. xb - 1, into |out| (indexed from xa):
// exact evaluation at the start of every stride, additions in between.
void SampleRow(const TMatrix3x3& m, int y, int xa, int xb, const std::uint32_t* src,
               int width, int height, bool filtered, std::uint32_t* out) {
    const int stride = filtered ? kFilteredStride : kNearestStride;
    const bool nearest = !filtered || (m[0].x >= 1.0 && m[0].y >= 1.0);
    const sBSplineTable* table = nearest ? nullptr : &BSpline();
    const double w = width, h = height;
    const double dx = m[0].x, dy = m[0].y, dw = m[0].z;
    for (int x0 = xa; x0 < xb; x0 += stride) {
        const TVector3D p = TVector3D(x0 + 0.5, y + 0.5, 1.0).MultiplyMatrix3x3(m);
        const double px = p.x, py = p.y, pw = p.z;
        const int n = std::min(xb, x0 + stride) - x0;
        std::uint32_t* o = out + (x0 - xa);
        // The positions of the stride first (a loop the compiler can run
        // several lanes wide), then the words.
        double fx[kNearestStride], fy[kNearestStride];
        for (int i = 0; i < n; ++i) {
            const double inverse = 1.0 / (pw + i * dw);
            fx[i] = (px + i * dx) * inverse;
            fy[i] = (py + i * dy) * inverse;
        }
        if (nearest) {
            for (int i = 0; i < n; ++i) {
                const bool inside =
                    fx[i] >= 0.0 && fx[i] < w && fy[i] >= 0.0 && fy[i] < h;
                const std::size_t at =
                    inside ? std::size_t(static_cast<int>(fy[i])) * width +
                                 static_cast<int>(fx[i])
                           : 0;
                const std::uint32_t word = src[at];
                o[i] = inside ? word : kNoData;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const bool inside =
                    fx[i] >= 0.0 && fx[i] < w && fy[i] >= 0.0 && fy[i] < h;
                o[i] = inside ? FilteredSample(src, width, height, fx[i], fy[i], *table)
                              : kNoData;
            }
        }
    }
}

}  // namespace

bool ComputeRectToQuadMapping(const TQuad2D& quad, const TBox2D& rect, TMatrix3x3& m) {
    const double w = rect.GetMax().x - rect.GetMin().x;
    const double h = rect.GetMax().y - rect.GetMin().y;
    if (!(w > 1e-9 && h > 1e-9)) return false;
    double x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = static_cast<float>(quad.x[i]);
        y[i] = static_cast<float>(quad.y[i]);
    }
    // The unit square onto the quad: affine for a parallelogram, else the
    // projective terms g and h from the second differences.
    const double sx = x[0] - x[1] + x[2] - x[3];
    const double sy = y[0] - y[1] + y[2] - y[3];
    TMatrix3x3 unit;
    if (std::fabs(sx) < 1e-9 && std::fabs(sy) < 1e-9) {
        unit =
            TMatrix3x3(TVector3D(x[1] - x[0], y[1] - y[0], 0),
                       TVector3D(x[2] - x[1], y[2] - y[1], 0), TVector3D(x[0], y[0], 1));
    } else {
        const double dx1 = x[1] - x[2], dx2 = x[3] - x[2];
        const double dy1 = y[1] - y[2], dy2 = y[3] - y[2];
        const double det = dx1 * dy2 - dy1 * dx2;
        if (!(std::fabs(det) > 1e-9)) return false;
        const double g = (sx * dy2 - sy * dx2) / det;
        const double hh = (dx1 * sy - dy1 * sx) / det;
        unit = TMatrix3x3(TVector3D(x[1] - x[0] + g * x[1], y[1] - y[0] + g * y[1], g),
                          TVector3D(x[3] - x[0] + hh * x[3], y[3] - y[0] + hh * y[3], hh),
                          TVector3D(x[0], y[0], 1));
    }
    // The rectangle onto the unit square, composed in front.
    unit[0] = unit[0] / w;
    unit[1] = unit[1] / h;
    unit[2] = unit[2] - (unit[0] * rect.GetMin().x + unit[1] * rect.GetMin().y);
    m = unit;
    return true;
}

bool ComputeQuadToRectMapping(const TQuad2D& quad, const TBox2D& rect, TMatrix3x3& m) {
    TMatrix3x3 forward;
    if (!ComputeRectToQuadMapping(quad, rect, forward)) return false;
    if (!(std::fabs(forward.Invert()) > 1e-9)) return false;
    m = forward;
    return true;
}

void TPixels::ResampleThroughMapping(const TMatrix3x3& m, double xmin, double ymin,
                                     double xmax, double ymax, TPixels* destination,
                                     bool filtered) const {
    if (destination == nullptr) return;
    const int xa = static_cast<int>(xmin);
    const int xb = static_cast<int>(xmax);
    const int rowLength = xb - xa;
    if (rowLength <= 0 || !(ymax > ymin)) return;
    const TPixelsLock in(this, true);
    const TPixelsLock out(destination, false);
    const std::uint32_t* src = in.Words();
    std::uint32_t* dst = out.Words();
    if (dst == nullptr) return;
    // Only rows and columns that lie in the destination are written.
    const int dw = destination->GetWidth();
    const int dh = destination->GetHeight();
    if (rowLength > dw) return;
    const int ya = static_cast<int>(ymin);
    int yb = ya;
    while (yb < ymax && yb - ya < dh) ++yb;
    if (src == nullptr) {
        for (int y = ya; y < yb; ++y)
            for (int i = 0; i < rowLength; ++i)
                dst[std::size_t(y - ya) * rowLength + i] = kNoData;
        return;
    }
    // Tiles of a few rows by a band of columns keep the source lines a tile
    // reads in the cache. The bands start at multiples of both strides from
    // the row's first column, so every pixel is evaluated as a plain walk
    // along its row would evaluate it.
    for (int y0 = ya; y0 < yb; y0 += kTileRows) {
        const int y1 = std::min(yb, y0 + kTileRows);
        for (int x0 = xa; x0 < xb; x0 += kTileColumns) {
            const int x1 = std::min(xb, x0 + kTileColumns);
            for (int y = y0; y < y1; ++y)
                SampleRow(m, y, x0, x1, src, GetWidth(), GetHeight(), filtered,
                          dst + std::size_t(y - ya) * rowLength + (x0 - xa));
        }
    }
}

void TPixels::ResampleRectFromQuad(const TQuad2D& quad, const TBox2D& rect,
                                   TPixels* destination) const {
    TMatrix3x3 m;
    if (!ComputeRectToQuadMapping(quad, rect, m)) return;
    ResampleThroughMapping(m, rect.GetMin().x, rect.GetMin().y, rect.GetMax().x,
                           rect.GetMax().y, destination, false);
}

std::uint32_t TPixels::SampleThroughMapping(const TMatrix3x3& m, int x, int y) const {
    const TPixelsLock in(this, true);
    const std::uint32_t* src = in.Words();
    if (src == nullptr) return kNoData;
    const TVector3D p = TVector3D(x + 0.5, y + 0.5, 1.0).MultiplyMatrix3x3(m);
    const double fx = p.x / p.z;
    const double fy = p.y / p.z;
    if (!Inside(fx, GetWidth()) || !Inside(fy, GetHeight())) return kNoData;
    return src[std::size_t(static_cast<int>(fy)) * GetWidth() + static_cast<int>(fx)];
}

void TPixels::DrawIntoQuad(const TQuad2D& quad, const TBox2D& rect,
                           TPixels* destination) const {
    if (destination == nullptr) return;
    TMatrix3x3 m;
    if (!ComputeQuadToRectMapping(quad, rect, m)) return;
    TGrowArray<TVector2D> corners;
    for (int i = 0; i < 4; ++i) corners.Append(quad.GetVertex(i));
    const TPixelsLock in(this, true);
    const TPixelsLock out(destination, false);
    if (in.Words() == nullptr || out.Words() == nullptr) return;
    TMapRectToQuadSpanProc proc(m, out.Words(), destination->GetWidth(), in.Words(),
                                GetWidth(), GetHeight());
    destination->ScanConvertPolygon(corners, proc);
}

void TMapRectToQuadSpanProc::Span(int y, int x0, int x1) {
    if (x0 > x1) return;
    SampleRow(mapping_, y, x0, x1 + 1, source_, sourceWidth_, sourceHeight_, false,
              destination_ + std::size_t(y) * destinationWidth_ + x0);
}
