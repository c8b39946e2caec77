// The fill scan converter of the 2D path renderer (TDraskScanConverter):
// straight edges in a table bucketed by first scanline, an active list
// walked scanline by scanline, runs by the non-zero or even-odd rule, handed
// to the coverage row in sub-sample units (supersampled) or filled straight
// into the output; and the flattening of cubic curves into pieces.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "render/coveragerow.h"
#include "render/draskarray.h"
#include "render/pixelbufferinfo.h"

// The number of straight pieces for the cubic |p0| |c1| |c2| |p3| (x, y
// each): the fourth root of 8 x the larger distance of a control point from
// the chord times the chord length, 1..36.
std::uint32_t DraskCubicPieces(const float* p0, const float* c1, const float* c2,
                               const float* p3);

// Flattens the cubic into |n| pieces (one for n < 2), calling
// |sink|(x0, y0, x1, y1) for each; the last piece ends exactly at |p3|.
template <class Sink>
void DraskFlattenCubic(const float* p0, const float* c1, const float* c2, const float* p3,
                       std::uint32_t n, Sink&& sink) {
    if (n < 2) {
        sink(p0[0], p0[1], p3[0], p3[1]);
        return;
    }
    const float step = 1.0f / static_cast<float>(n);
    const float fn = static_cast<float>(n);
    float a[2], b[2], c[2], da[2], db[2], dc[2];
    for (int k = 0; k < 2; ++k) {
        da[k] = (c1[k] - p0[k]) / fn;
        db[k] = (c2[k] - c1[k]) / fn;
        dc[k] = (p3[k] - c2[k]) / fn;
        a[k] = p0[k];
        b[k] = c1[k];
        c[k] = c2[k];
    }
    float t = 0.0f, px = p0[0], py = p0[1];
    for (std::uint32_t i = 1; i < n; ++i) {
        t += step;
        float q[2];
        for (int k = 0; k < 2; ++k) {
            a[k] += da[k];
            b[k] += db[k];
            c[k] += dc[k];
            const float d = a[k] + t * (b[k] - a[k]);
            const float e = b[k] + t * (c[k] - b[k]);
            q[k] = d + t * (e - d);
        }
        sink(px, py, q[0], q[1]);
        px = q[0];
        py = q[1];
    }
    sink(px, py, p3[0], p3[1]);
}

class TDraskScanConverter {
  public:
    TDraskScanConverter();
    TDraskScanConverter(const TDraskScanConverter&) = delete;
    TDraskScanConverter& operator=(const TDraskScanConverter&) = delete;
    ~TDraskScanConverter();

    // Prepares the tables for about |edges| edges; false when they cannot be
    // sized. Edges left from a refused Render are dropped.
    bool BeginPath(std::uint32_t edges);
    // Stores the edge (output pixels); 1 when stored, 0 for a zero-length or
    // non-finite edge, one that crosses no scanline inside the clip, or a
    // failed growth.
    std::uint8_t AddEdge(float x0, float y0, float x1, float y1);
    // Draws the stored edges (when there are at least two) and empties the
    // table; false, drawing nothing, when every edge starts on one side
    // outside the clip or the opacity is 0.
    bool Render();
    void SetOpacity(std::uint32_t level);
    // Whether the antialiased scan takes its shortcuts (the default): the
    // sub-scanlines of a pixel row that only vertical edges cross as one run
    // each, the groups of four pixels such a run covers whole stored
    // straight into an opaque solid 32-bit output, and the rows of the
    // following pixel rows so crossed taken from the first; and a list of
    // two edges walked without sorting or winding sums. The pixels are the
    // same either way, which tests check by turning them off.
    static void SetShortcuts(bool on);
    // An 8-bit mask the size of the output: each drawn pixel is kept by the
    // mask's weight and the old pixel restored by the rest. Null removes it.
    bool SetMask(const TPixelBufferInfo* maskInfo);
    void SetTexture(const TPixelBufferInfo* tex) { coverage.SetTexture(tex); }
    void SetTextureMapping(const float* p1, const float* p2, const float* p3,
                           const float* t1, const float* t2, const float* t3) {
        coverage.SetTextureMapping(p1, p2, p3, t1, t2, t3);
    }
    void SetClip(std::int32_t clipLeft, std::int32_t clipTop, std::int32_t clipRight,
                 std::int32_t clipBottom) {
        clip[0] = clipLeft;
        clip[1] = clipTop;
        clip[2] = clipRight;
        clip[3] = clipBottom;
    }

    // Edge table: per edge next, x and xStep (16.16 in 64 bits, so that
    // sub-sample positions far off the output keep their slope), top,
    // bottom and winding; per scanline the bucket head and its stamp.
    TDraskArray<std::int32_t> next, bucketHead, bucketStamp;
    TDraskArray<std::int64_t> x, xStep;
    TDraskArray<std::int32_t> top, bottom, winding;
    TDraskArray<std::int32_t> order;
    std::uint32_t generation = 0;
    std::uint32_t rejectLeft = 1, rejectRight = 1;
    std::int32_t minTop = 0, maxBottom = 0;
    std::uint32_t edgeCount = 0;
    std::uint32_t edgeCapacity = 0, scanlineCapacity = 0;
    std::uint32_t rejectAbove = 1, rejectBelow = 1;
    std::uint32_t sampleShift = 0;
    const TPixelBufferInfo* mask = nullptr;
    std::uint8_t* maskRow = nullptr;
    std::int32_t rowMinX = 0, rowMaxX = 0;
    std::uint32_t maskRowCapacity = 0;
    float sampleFactor = 8.0f;
    std::uint32_t colour = 0;
    std::uint32_t opacity = 256;
    std::uint8_t nonZero = 1;
    std::int32_t clip[4] = {0, 0, 0, 0};
    const TPixelBufferInfo* output = nullptr;
    TDraskCoverageRow coverage;
    const TPixelBufferInfo* texture = nullptr;

  private:
    // The stretches of the row being scanned that were stored straight.
    std::vector<std::pair<std::int32_t, std::int32_t>> storedRuns;
    std::vector<std::int32_t> edgeTops;  // the scan's sorted first scanlines
    // The groups of four and the last pixels of the rows that share their
    // counts (OpaquePixels32).
    std::vector<TDraskCoverageRow::sBlendGroup> opaqueGroups;
    std::vector<std::pair<std::int32_t, std::uint32_t>> opaquePixels;
    bool EnsureCapacity(std::uint32_t edges, std::uint32_t scanlines);
    bool GrowEdges(std::uint32_t edges);
    void Scan();
    void FillRun(std::int32_t y, std::int32_t xl, std::int32_t xr);
    void FinishRow(std::int32_t row);
    void SaveMaskRow(std::int32_t row, std::int32_t from, std::int32_t to);
    void ApplyMaskRow(std::int32_t row, std::int32_t from, std::int32_t to);
};
