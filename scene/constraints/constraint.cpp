// The constraint kinds built on corners and their projections, and the row
// assembly they share.
#include "scene/constraints/constraint.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "scene/camera/worldcamera.h"
#include "scene/constraints/constraintrows_internal.h"

namespace constraint_internal {

void TGradientWalk::Add(const TSparseVector& gradient) {
    assert(count_ < kCapacity && !started_ && "TGradientWalk::Add: too many or too late");
    cursors_[count_] = gradient.begin();
    ends_[count_] = gradient.end();
    heads_[count_] = gradient.IsEmpty() ? kPastEnd : gradient.begin()->index;
    ++count_;
}

void TGradientWalk::AddPoint(const TPortRef& vertex) {
    for (std::uint32_t k = 0; k < 3; ++k) Add(vertex.GetGradient(k));
}

bool TGradientWalk::Next() {
    // Slots standing on the previous index move past it (indices within a
    // gradient increase strictly, so by one entry); the smallest index any
    // slot then stands on is the next one visited.
    if (started_) {
        for (std::uint32_t g = 0; g < count_; ++g) {
            if (heads_[g] != index_) continue;
            const TSparseEntry* c = ++cursors_[g];
            heads_[g] = c != ends_[g] ? c->index : kPastEnd;
        }
    }
    std::uint32_t next = kPastEnd;
    for (std::uint32_t g = 0; g < count_; ++g) next = std::min(next, heads_[g]);
    started_ = true;
    if (next >= dim_) return false;
    index_ = next;
    for (std::uint32_t g = 0; g < count_; ++g) {
        values_[g] = heads_[g] == next ? cursors_[g]->value : 0.0;
    }
    return true;
}

TRowSet::TRowSet(TSparseMatrix& jacobian, TDenseVector& rhs, std::uint32_t first,
                 std::uint32_t count)
    : jacobian_(jacobian), rhs_(rhs), first_(first), count_(count) {
    assert(first + count <= jacobian.GetRowCount() && first + count <= rhs.GetSize() &&
           "constraint rows beyond the system");
    for (std::uint32_t k = 0; k < count_; ++k) Row(k).RemoveAll();
}

void TRowSet::SetResidual(std::uint32_t k, double value) {
    if (!std::isfinite(value)) dead_ = true;
    rhs_[first_ + k] = value;
}

void TRowSet::Append(std::uint32_t k, double value, std::uint32_t index) {
    bool finite = true;
    AppendSignificant(Row(k), value, index, finite);
    if (!finite) dead_ = true;
}

void TRowSet::Finish() {
    for (std::uint32_t k = 0; k < count_ && !dead_; ++k) {
        for (const TSparseEntry& e : Row(k)) {
            if (!std::isfinite(e.value)) {
                dead_ = true;
                break;
            }
        }
    }
    FinishCheckedRows();
}

void TRowSet::FinishCheckedRows() {
    if (!dead_) return;
    for (std::uint32_t k = 0; k < count_; ++k) {
        rhs_[first_ + k] = 0.0;
        Row(k).Clear();
    }
}

namespace {

// ProjectVertex's working storage: the vertex's gradients side by side.
// It grows to the longest rows seen on its thread and is kept, so that
// evaluating constraints does not allocate once the first step has sized
// it.
struct sProjectScratch {
    std::vector<std::uint32_t> vertexIndices;
    // The three coordinates' values at each index, or coordinate by
    // coordinate (see GatherVertexGradients).
    std::vector<double> vertexValues;
    std::size_t vertexStride = 0;  // between coordinates, coordinate by coordinate
    // The wide projection's sums d[r] of every index of both rows, r by r,
    // and the indices, in the rows' order.
    std::vector<double> sums;
    std::vector<std::uint32_t> rowIndices;
};

thread_local sProjectScratch tProjectScratch;

// Whether projections run four indices at a time: on processors with AVX,
// unless a test asks for one at a time.
bool& WideProjectionWanted() {
    static bool wanted = true;
    return wanted;
}

bool WideProjection() {
    return ProcessorHasAvx() && WideProjectionWanted();
}

// The camera's part of d[r] at the |k|th of its gathered indices.
void AddCameraSums(const TWorldCamera::sProjectionGradients& cameraRows, std::size_t k,
                   const double (&pt)[4], double (&d)[3]) {
    for (std::uint32_t r = 0; r < 3; ++r) {
        const std::uint32_t g = 4 * r;
        d[r] = cameraRows.Value(k, g) * pt[0] + cameraRows.Value(k, g + 1) * pt[1] +
               cameraRows.Value(k, g + 2) * pt[2] + cameraRows.Value(k, g + 3) * pt[3];
    }
}

// The vertex's three coordinate gradients below a dimension: where each
// begins and ends (the first entry at or past the dimension), the lowest
// and highest index any of them holds there, and how many entries.
struct sVertexSpan {
    const TSparseEntry* begin[3];
    const TSparseEntry* end[3];
    std::uint32_t lo = 0xFFFFFFFFu;
    std::uint32_t hi = 0;
    std::size_t entries = 0;
};

sVertexSpan SpanBelow(const TSparseVector* const (&coordinates)[3], std::uint32_t dim) {
    sVertexSpan v;
    for (std::uint32_t j = 0; j < 3; ++j) {
        v.begin[j] = coordinates[j]->begin();
        v.end[j] = coordinates[j]->end();
        while (v.end[j] != v.begin[j] && (v.end[j] - 1)->index >= dim) --v.end[j];
        if (v.end[j] == v.begin[j]) continue;
        v.lo = std::min(v.lo, v.begin[j]->index);
        v.hi = std::max(v.hi, (v.end[j] - 1)->index);
        v.entries += static_cast<std::size_t>(v.end[j] - v.begin[j]);
    }
    return v;
}

// The vertex's three coordinate gradients side by side, over a window of
// consecutive indices (a primitive's variables mostly are): every index
// from the lowest any of them holds to the highest, and the three values
// at each (0 where one holds none; an index none holds gives rows of 0,
// which are not stored). Where the indices spread wider than the window,
// only those any of them holds, merged. Answers how many indices. The
// values of index k go to 3 k .. 3 k + 2, or with |kByCoordinate|
// coordinate j's to j vertexStride + k, each coordinate's filled up with 0
// to whole fours.
constexpr std::uint32_t kVertexWindow = 48;

template <bool kByCoordinate>
std::size_t GatherVertexGradients(const sVertexSpan& v, sProjectScratch& s) {
    if (v.entries == 0) return 0;
    const bool windowed = v.hi - v.lo < kVertexWindow;
    const std::size_t most = windowed ? v.hi - v.lo + 1 : v.entries;
    const std::size_t stride = kByCoordinate ? (most + 3) / 4 * 4 : 3;
    s.vertexStride = stride;
    const std::size_t slots = kByCoordinate ? 3 * stride : 3 * most;
    if (s.vertexIndices.size() < most) s.vertexIndices.resize(most);
    if (s.vertexValues.size() < slots) s.vertexValues.resize(slots);
    std::uint32_t* const indices = s.vertexIndices.data();
    double* const values = s.vertexValues.data();
    const auto at = [values, stride](std::size_t k, std::uint32_t j) -> double& {
        return kByCoordinate ? values[j * stride + k] : values[3 * k + j];
    };
    if (windowed || kByCoordinate) {
        for (std::size_t k = 0; k < slots; ++k) values[k] = 0.0;
    }
    if (windowed) {
        for (std::uint32_t j = 0; j < 3; ++j) {
            for (const TSparseEntry* e = v.begin[j]; e != v.end[j]; ++e)
                at(e->index - v.lo, j) = e->value;
        }
        for (std::uint32_t k = 0; k < most; ++k) indices[k] = v.lo + k;
        return most;
    }
    constexpr std::uint32_t kPastEnd = 0xFFFFFFFFu;
    const TSparseEntry* next[3] = {v.begin[0], v.begin[1], v.begin[2]};
    std::size_t placed = 0;
    for (;; ++placed) {
        std::uint32_t heads[3];
        for (std::uint32_t j = 0; j < 3; ++j)
            heads[j] = next[j] != v.end[j] ? next[j]->index : kPastEnd;
        const std::uint32_t i = std::min({heads[0], heads[1], heads[2]});
        if (i == kPastEnd) break;
        indices[placed] = i;
        for (std::uint32_t j = 0; j < 3; ++j)
            at(placed, j) = heads[j] == i ? (next[j]++)->value : 0.0;
    }
    return placed;
}

// Two doubles side by side: the x and y rows' values at one index.
typedef double TPairOfDoubles __attribute__((vector_size(16)));

// Where the rows are cut to the entries kept: where a value was not finite
// (|finite| false), only the finite ones stay.
void CutRow(bool finite, TSparseVector& row, TSparseEntry* entries, std::uint32_t kept) {
    if (!finite) {
        // An infinity passed as not negligible; NaN did not.
        std::uint32_t stay = 0;
        for (std::uint32_t k = 0; k < kept; ++k) {
            if (std::isfinite(entries[k].value)) entries[stay++] = entries[k];
        }
        kept = stay;
    }
    if (kept == 0) {
        row.RemoveAll();
    } else {
        row.SetEntryCount(kept);
    }
}

#if defined(__x86_64__)
// The wide projection's rows being written: where each row's next entry
// goes, and the perspective divide's terms four lanes wide.
struct sWideRows {
    TSparseEntry* xs;
    TSparseEntry* ys;
    std::uint32_t keptX = 0, keptY = 0;
    __m256d imageX, imageY, depth, negligible, magnitude, probeX, probeY;
};

// Four entries from their values and their indices (each index in the
// lower half of its lane, the upper half 0 for the entry's padding).
[[gnu::always_inline]] __attribute__((target("avx"))) inline void StoreFour(
    TSparseEntry* to, __m256d values, __m256d indices) {
    static_assert(sizeof(TSparseEntry) == 16 && offsetof(TSparseEntry, index) == 8,
                  "an entry is a value and an index in two lanes");
    const __m256d even = _mm256_unpacklo_pd(values, indices);  // entries 0 and 2
    const __m256d odd = _mm256_unpackhi_pd(values, indices);   // entries 1 and 3
    double* const out = reinterpret_cast<double*>(to);
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(even, odd, 0x31));
}

// The rows' values at four indices (|real| of them indices, the others
// sums of 0 that are not stored) from their sums d[r] at each, as emit in
// MergeProjectionRows makes them one at a time: the same operations in the
// same order, each lane a separate sum.
[[gnu::always_inline]] __attribute__((target("avx"))) inline void EmitFour(
    sWideRows& r, const std::uint32_t* indices, std::size_t real, __m256d d0, __m256d d1,
    __m256d d2) {
    const __m256d x =
        _mm256_div_pd(_mm256_sub_pd(d0, _mm256_mul_pd(r.imageX, d2)), r.depth);
    const __m256d y =
        _mm256_div_pd(_mm256_sub_pd(d1, _mm256_mul_pd(r.imageY, d2)), r.depth);
    const __m256d zero = _mm256_setzero_pd();
    r.probeX = _mm256_add_pd(r.probeX, _mm256_mul_pd(x, zero));
    r.probeY = _mm256_add_pd(r.probeY, _mm256_mul_pd(y, zero));
    const int keepX = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_and_pd(x, r.magnitude), r.negligible, _CMP_GT_OQ));
    const int keepY = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_and_pd(y, r.magnitude), r.negligible, _CMP_GT_OQ));
    if (real == 4 && (keepX & keepY) == 0xF) {
        // All eight kept: each entry's value and index (its upper half 0,
        // the entry's padding) paired in place.
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices));
        const __m256d index = _mm256_castsi256_pd(
            _mm256_insertf128_si256(_mm256_castsi128_si256(_mm_cvtepu32_epi64(four)),
                                    _mm_cvtepu32_epi64(_mm_srli_si128(four, 8)), 1));
        StoreFour(r.xs + r.keptX, x, index);
        StoreFour(r.ys + r.keptY, y, index);
        r.keptX += 4;
        r.keptY += 4;
        return;
    }
    alignas(32) double xs[4], ys[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(ys, y);
    for (std::size_t l = 0; l < real; ++l) {
        r.xs[r.keptX] = {xs[l], indices[l]};
        r.keptX += (keepX >> l) & 1;
        r.ys[r.keptY] = {ys[l], indices[l]};
        r.keptY += (keepY >> l) & 1;
    }
}

// The camera's part of d[r] at every one of its gathered indices, four at
// a time, into |sums| + r |stride|: the camera's gradients times the point.
[[gnu::always_inline]] __attribute__((target("avx"))) inline void CameraSumsWide(
    const TWorldCamera::sProjectionGradients& cameraRows, const double (&pt)[4],
    double* sums, std::size_t stride) {
    constexpr std::uint32_t kLanes = TWorldCamera::kProjectionLanes;
    const double* const lanes = cameraRows.lanes.data();
    const __m256d p0 = _mm256_set1_pd(pt[0]), p1 = _mm256_set1_pd(pt[1]),
                  p2 = _mm256_set1_pd(pt[2]), p3 = _mm256_set1_pd(pt[3]);
    for (std::size_t c = 0; c < cameraRows.indices.size(); c += kLanes) {
        const double* const four =
            lanes + c / kLanes * TWorldCamera::kProjectionEntries * kLanes;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const double* const g = four + 4 * kLanes * k;
            __m256d sum = _mm256_mul_pd(_mm256_loadu_pd(g), p0);
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(g + 4), p1));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(g + 8), p2));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(g + 12), p3));
            _mm256_storeu_pd(sums + k * stride + c, sum);
        }
    }
}

// The vertex's part at its |count| gathered indices (coordinate by
// coordinate), likewise: from 0, its coordinates' gradients times M's row r.
[[gnu::always_inline]] __attribute__((target("avx"))) inline void VertexSumsWide(
    const sProjectScratch& s, std::size_t count, const double (&m)[3][4], double* sums,
    std::size_t stride) {
    constexpr std::uint32_t kLanes = TWorldCamera::kProjectionLanes;
    const double* const values = s.vertexValues.data();
    const std::size_t vertexStride = s.vertexStride;
    __m256d mr[3][3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        for (std::uint32_t j = 0; j < 3; ++j) mr[k][j] = _mm256_set1_pd(m[k][j]);
    }
    for (std::size_t v = 0; v < count; v += kLanes) {
        const __m256d e0 = _mm256_loadu_pd(values + v);
        const __m256d e1 = _mm256_loadu_pd(values + vertexStride + v);
        const __m256d e2 = _mm256_loadu_pd(values + 2 * vertexStride + v);
        for (std::uint32_t k = 0; k < 3; ++k) {
            __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(mr[k][0], e0));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(mr[k][1], e1));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(mr[k][2], e2));
            _mm256_storeu_pd(sums + k * stride + v, sum);
        }
    }
}

// MergeProjectionRows where the camera's indices and the vertex's do not
// interleave, four indices at a time: the same sums in the same order,
// each index's in its own lane (no fused multiply-adds), so the same rows.
// Each run's sums go into one list of both, whose values are then made
// four at a time, so that only the last four may be short.
__attribute__((target("avx"))) bool MergeProjectionRowsWide(
    const TWorldCamera::sProjectionGradients& cameraRows, const sVertexSpan& vertex,
    bool cameraFirst, const double (&pt)[4], const double (&m)[3][4],
    const TVector2D& point, double w, sProjectScratch& s, TSparseVector& rowX,
    TSparseVector& rowY) {
    constexpr std::uint32_t kLanes = TWorldCamera::kProjectionLanes;
    static_assert(kLanes == 4, "four indices a round");
    const std::size_t vertexCount = GatherVertexGradients<true>(vertex, s);
    const std::size_t cameraCount = cameraRows.indices.size();
    const std::uint32_t most = static_cast<std::uint32_t>(cameraCount + vertexCount);
    if (most == 0) return true;
    // Room for each run's last four past its end.
    const std::size_t stride = most + 2 * kLanes;
    if (s.sums.size() < 3 * stride) s.sums.resize(3 * stride);
    if (s.rowIndices.size() < stride) s.rowIndices.resize(stride);
    double* const sums = s.sums.data();
    std::uint32_t* const indices = s.rowIndices.data();
    const std::size_t cameraAt = cameraFirst ? 0 : vertexCount;
    const std::size_t vertexAt = cameraFirst ? cameraCount : 0;

    // The runs in the rows' order, since each one's last four may reach
    // past its end into the next's.
    if (cameraFirst) {
        CameraSumsWide(cameraRows, pt, sums, stride);
        VertexSumsWide(s, vertexCount, m, sums + cameraCount, stride);
    } else {
        VertexSumsWide(s, vertexCount, m, sums, stride);
        CameraSumsWide(cameraRows, pt, sums + vertexCount, stride);
    }
    // Past the last index, sums of 0 (the last four's lanes past it are
    // neither stored nor allowed to make the rows look not finite).
    for (std::uint32_t k = 0; k < 3; ++k)
        _mm256_storeu_pd(sums + k * stride + most, _mm256_setzero_pd());
    std::copy_n(cameraRows.indices.data(), cameraCount, indices + cameraAt);
    std::copy_n(s.vertexIndices.data(), vertexCount, indices + vertexAt);

    rowX.SetEntryCount(most);
    rowY.SetEntryCount(most);
    sWideRows r;
    r.xs = rowX.MutableEntries();
    r.ys = rowY.MutableEntries();
    r.imageX = _mm256_set1_pd(point.x);
    r.imageY = _mm256_set1_pd(point.y);
    r.depth = _mm256_set1_pd(w);
    r.negligible = _mm256_set1_pd(kNegligible);
    r.magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    r.probeX = r.probeY = _mm256_setzero_pd();
    for (std::size_t k = 0; k < most; k += kLanes) {
        const std::size_t real = most - k < kLanes ? most - k : kLanes;
        EmitFour(r, indices + k, real, _mm256_loadu_pd(sums + k),
                 _mm256_loadu_pd(sums + stride + k),
                 _mm256_loadu_pd(sums + 2 * stride + k));
    }
    alignas(32) double probe[4];
    _mm256_store_pd(probe, _mm256_add_pd(r.probeX, r.probeY));
    const bool finite = probe[0] + probe[1] + probe[2] + probe[3] == 0.0;
    CutRow(finite, rowX, r.xs, r.keptX);
    CutRow(finite, rowY, r.ys, r.keptY);
    return finite;
}
#endif

// ProjectVertex's rows: the camera's gathered indices merged with the
// vertex's, each index's sums made as it comes (the camera's part first,
// then the coordinates' in order, as a merge over all fifteen gradients
// would add them; a gradient without an entry at the index adds a zero,
// which changes no sum). The rows' values are written in place into |rowX|
// and |rowY|, as AppendSignificant would append them: each entry is
// written and kept unless it is negligible, without a branch, then the
// rows are cut to the entries kept. Where a value is not finite, only the
// finite ones stay, and the answer is false. Where the two lists do not
// interleave (a camera's variables and a primitive's), one follows the
// other without a comparison per index, four indices at a time where the
// projection runs wide.
bool MergeProjectionRows(const TWorldCamera::sProjectionGradients& cameraRows,
                         const TSparseVector* const (&coordinates)[3],
                         const double (&pt)[4], const double (&m)[3][4],
                         const TVector2D& point, double w, std::uint32_t dim,
                         sProjectScratch& s, TSparseVector& rowX, TSparseVector& rowY) {
    const sVertexSpan vertex = SpanBelow(coordinates, dim);
    const std::size_t cameraCount = cameraRows.indices.size();
    const std::uint32_t* const cameraIndices = cameraRows.indices.data();
    const bool cameraFirst = cameraCount == 0 || vertex.entries == 0 ||
                             cameraIndices[cameraCount - 1] < vertex.lo;
    const bool vertexFirst = !cameraFirst && vertex.hi < cameraIndices[0];
#if defined(__x86_64__)
    if ((cameraFirst || vertexFirst) && WideProjection()) {
        return MergeProjectionRowsWide(cameraRows, vertex, cameraFirst, pt, m, point, w,
                                       s, rowX, rowY);
    }
#endif
    const std::size_t vertexCount = GatherVertexGradients<false>(vertex, s);
    const std::uint32_t most = static_cast<std::uint32_t>(cameraCount + vertexCount);
    if (most == 0) return true;
    rowX.SetEntryCount(most);
    rowY.SetEntryCount(most);
    TSparseEntry* const xs = rowX.MutableEntries();
    TSparseEntry* const ys = rowY.MutableEntries();
    std::uint32_t keptX = 0, keptY = 0;
    const std::uint32_t* const vertexIndices = s.vertexIndices.data();
    const double* const g = s.vertexValues.data();
    // d(X / W) = (dX - (X / W) dW) / W and likewise for Y, side by side.
    // x * 0 is 0 for a finite x and NaN otherwise, so |probe| ends 0 where
    // every value is finite.
    const TPairOfDoubles image = {point.x, point.y};
    const TPairOfDoubles depth = {w, w};
    TPairOfDoubles probe = {0.0, 0.0};
    const auto emit = [&](std::uint32_t i, const double(&d)[3]) {
        const TPairOfDoubles xy = {d[0], d[1]};
        const TPairOfDoubles row = (xy - image * d[2]) / depth;
        probe += row * 0.0;
        xs[keptX] = {row[0], i};
        keptX += std::abs(row[0]) > kNegligible;
        ys[keptY] = {row[1], i};
        keptY += std::abs(row[1]) > kNegligible;
    };
    const auto addVertex = [&](std::size_t v, double(&d)[3]) {
        const double* const e = g + 3 * v;
        for (std::uint32_t r = 0; r < 3; ++r) {
            d[r] += m[r][0] * e[0];
            d[r] += m[r][1] * e[1];
            d[r] += m[r][2] * e[2];
        }
    };
    const auto cameraRun = [&]() {
        for (std::size_t c = 0; c < cameraCount; ++c) {
            double d[3];
            AddCameraSums(cameraRows, c, pt, d);
            emit(cameraIndices[c], d);
        }
    };
    const auto vertexRun = [&]() {
        for (std::size_t v = 0; v < vertexCount; ++v) {
            double d[3] = {0.0, 0.0, 0.0};
            addVertex(v, d);
            emit(vertexIndices[v], d);
        }
    };
    if (cameraFirst) {
        cameraRun();
        vertexRun();
    } else if (vertexFirst) {
        vertexRun();
        cameraRun();
    } else {
        std::size_t c = 0, v = 0;
        while (c < cameraCount || v < vertexCount) {
            constexpr std::uint32_t kPastEnd = 0xFFFFFFFFu;
            const std::uint32_t ci = c < cameraCount ? cameraIndices[c] : kPastEnd;
            const std::uint32_t vi = v < vertexCount ? vertexIndices[v] : kPastEnd;
            double d[3] = {0.0, 0.0, 0.0};
            if (ci <= vi) AddCameraSums(cameraRows, c++, pt, d);
            if (vi <= ci) addVertex(v++, d);
            emit(std::min(ci, vi), d);
        }
    }
    const bool finite = probe[0] + probe[1] == 0.0;
    CutRow(finite, rowX, xs, keptX);
    CutRow(finite, rowY, ys, keptY);
    return finite;
}

}  // namespace

void SetWideProjection(bool wide) {
    WideProjectionWanted() = wide;
}

sProjectedVertex ProjectVertex(TWorldCamera& camera, const TPortRef& vertex,
                               std::uint32_t dim, TSparseVector& rowX,
                               TSparseVector& rowY) {
    rowX.RemoveAll();
    rowY.RemoveAll();
    // The homogeneous image (X, Y, W) from rows 0, 1 and 3 of the matrix,
    // which the camera gives with their gradients.
    const TWorldCamera::sProjectionGradients& cameraRows =
        camera.GetProjectionGradients(dim);
    // The vertex's gradients before its point: their evaluation gives the
    // point too.
    const TSparseVector* const coordinates[3] = {
        &vertex.GetGradient(0), &vertex.GetGradient(1), &vertex.GetGradient(2)};
    const TVector3D p = vertex.GetPoint();
    const double pt[4] = {p.x, p.y, p.z, 1.0};
    double m[3][4];
    double h[3];
    for (std::uint32_t r = 0; r < 3; ++r) {
        h[r] = 0.0;
        for (std::uint32_t j = 0; j < 4; ++j) {
            m[r][j] = cameraRows.entries[4 * r + j];
            h[r] += m[r][j] * pt[j];
        }
    }
    sProjectedVertex out;
    out.w = h[2];
    out.point = TVector2D(h[0] / h[2], h[1] / h[2]);
    out.finite = std::isfinite(out.point.x) && std::isfinite(out.point.y);
    if (!out.finite) return out;

    // d[r] at index i sums, in this order, M's row r entries' gradients
    // times the point and the vertex's gradients times M's row r. The sums
    // are gathered densely over the indices any gradient touches (each
    // product added in the order a merge over all fifteen gradients would
    // add it; a gradient without an entry at i adds a zero, which changes
    // no sum), and written out in index order. The camera's gradients come
    // gathered already, shared by every pin of its photograph.
    out.finite = MergeProjectionRows(cameraRows, coordinates, pt, m, out.point, h[2], dim,
                                     tProjectScratch, rowX, rowY);
    return out;
}

}  // namespace constraint_internal

using namespace constraint_internal;

TVector2D NormalisedImagePoint(const TWorldCamera& camera, const TVector2D& pixel) {
    const TVector2D scale = camera.GetScreenScale();
    const TVector2D offset = camera.GetScreenOffset();
    return TVector2D((pixel.x - offset.x) / scale.x, (pixel.y - offset.y) / scale.y);
}

namespace {

TVector2D TargetIn(const TWorldCamera* camera, const TVector2D& pixel) {
    return camera != nullptr ? NormalisedImagePoint(*camera, pixel) : TVector2D::Zero;
}

}  // namespace

// --- TPointConstraint ------------------------------------------------------

TPointConstraint::TPointConstraint(const TVector2D& pixel, const TPortRef& vertex,
                                   TWorldCamera* camera)
    : TConstraint(kGain),
      camera_(camera),
      target_(TargetIn(camera, pixel)),
      vertex_(vertex) {}

void TPointConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 2);
    if (camera_ == nullptr || !vertex_.IsValid()) {
        rows.MarkDead();
    } else {
        const sProjectedVertex v =
            ProjectVertex(*camera_, vertex_, rows.GetDim(), rows.Row(0), rows.Row(1));
        // The camera looks along -z: -w is the distance in front of the eye.
        // Within one unit in front the projection grows without bound, so
        // the pin sits this step out.
        const double ahead = -v.w;
        if (!v.finite || !(ahead < 0.0 || ahead > 1.0)) {
            rows.MarkDead();
        } else {
            rows.SetResidual(0, GetGain() * (target_.x - v.point.x));
            rows.SetResidual(1, GetGain() * (target_.y - v.point.y));
        }
    }
    // The rows are ProjectVertex's, every value checked (v.finite).
    rows.FinishCheckedRows();
}

// --- TLineConstraint -------------------------------------------------------

namespace {

// The foot q = a + s (b - a), s = ((t - a) . (b - a)) / |b - a|^2, of |t| on
// the line through |a| and |b|, and dq[k][j], the partials of q_k with
// respect to (a_x, a_y, b_x, b_y). False when a and b coincide.
bool LineFootWithDerivatives(const TVector2D& a, const TVector2D& b, const TVector2D& t,
                             TVector2D& q, double (&dq)[2][4]) {
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double w[2] = {t.x - a.x, t.y - a.y};
    const double len2 = d[0] * d[0] + d[1] * d[1];
    if (len2 == 0.0) return false;
    const double s = (w[0] * d[0] + w[1] * d[1]) / len2;
    q = TVector2D(a.x + s * d[0], a.y + s * d[1]);
    // ds/da = (2 s d - d - w) / |d|^2, ds/db = (w - 2 s d) / |d|^2.
    double dsda[2], dsdb[2];
    for (int j = 0; j < 2; ++j) {
        dsda[j] = (2.0 * s * d[j] - d[j] - w[j]) / len2;
        dsdb[j] = (w[j] - 2.0 * s * d[j]) / len2;
    }
    // dq/da = (1 - s) I + d ds/da^T, dq/db = s I + d ds/db^T.
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < 2; ++j) {
            const double id = k == j ? 1.0 : 0.0;
            dq[k][j] = (1.0 - s) * id + d[k] * dsda[j];
            dq[k][2 + j] = s * id + d[k] * dsdb[j];
        }
    }
    return true;
}

}  // namespace

TLineConstraint::TLineConstraint(const TVector2D& pixel, const TPortRef& a,
                                 const TPortRef& b, TWorldCamera* camera)
    : TConstraint(kGain),
      camera_(camera),
      target_(TargetIn(camera, pixel)),
      a_(a),
      b_(b) {}

void TLineConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                               std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 2);
    TVector2D q;
    double dq[2][4];
    if (camera_ == nullptr || !a_.IsValid() || !b_.IsValid()) {
        rows.MarkDead();
    } else {
        // Rows of a_x, a_y, b_x, b_y.
        const std::uint32_t dim = rows.GetDim();
        TSparseVector projected[4] = {TSparseVector(dim), TSparseVector(dim),
                                      TSparseVector(dim), TSparseVector(dim)};
        const sProjectedVertex a =
            ProjectVertex(*camera_, a_, dim, projected[0], projected[1]);
        const sProjectedVertex b =
            ProjectVertex(*camera_, b_, dim, projected[2], projected[3]);
        if (!a.finite || !b.finite ||
            !LineFootWithDerivatives(a.point, b.point, target_, q, dq)) {
            rows.MarkDead();
        } else {
            const TSparseVector* vectors[4] = {&projected[0], &projected[1],
                                               &projected[2], &projected[3]};
            for (std::uint32_t k = 0; k < 2; ++k) {
                TSparseVector::LinearCombination(dq[k], vectors, 4, rows.Row(k));
            }
            rows.SetResidual(0, GetGain() * (target_.x - q.x));
            rows.SetResidual(1, GetGain() * (target_.y - q.y));
        }
    }
    rows.Finish();
}

// --- TPointToPointConstraint -----------------------------------------------

TPointToPointConstraint::TPointToPointConstraint(const TPortRef& a, const TPortRef& b)
    : TConstraint(kGain), a_(a), b_(b) {}

void TPointToPointConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                       std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 3);
    if (!a_.IsValid() || !b_.IsValid()) {
        rows.MarkDead();
    } else {
        const TVector3D d = b_.GetPoint() - a_.GetPoint();
        for (int k = 0; k < 3; ++k) rows.SetResidual(k, GetGain() * d[k] * d[k]);
        // Slots 0 .. 2: A's gradients; 3 .. 5: B's.
        TGradientWalk walk(rows.GetDim());
        walk.AddPoint(a_);
        walk.AddPoint(b_);
        while (walk.Next()) {
            const double* g = walk.Values();
            for (int k = 0; k < 3; ++k) {
                rows.Append(k, -2.0 * d[k] * (g[3 + k] - g[k]), walk.Index());
            }
        }
    }
    rows.Finish();
}

// --- TPointToLineConstraint ------------------------------------------------

namespace {

// The foot F = A + s (B - A), s = ((P - A) . (B - A)) / |B - A|^2, of |p| on
// the line through |a| and |b|, and m[k][j], the partials of (P - F)_k with
// respect to (A, B, P), nine coordinates. False when A and B coincide.
bool PointLineOffsetWithDerivatives(const TVector3D& a, const TVector3D& b,
                                    const TVector3D& p, TVector3D& foot,
                                    double (&m)[3][9]) {
    const TVector3D d = b - a;
    const TVector3D w = p - a;
    const double len2 = Dot(d, d);
    if (len2 == 0.0) return false;
    const double s = Dot(w, d) / len2;
    foot = a + s * d;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            const double id = k == j ? 1.0 : 0.0;
            const double dsda = (2.0 * s * d[j] - d[j] - w[j]) / len2;
            const double dsdb = (w[j] - 2.0 * s * d[j]) / len2;
            const double dsdp = d[j] / len2;
            // dF/dA = (1 - s) I + d ds/dA^T, dF/dB = s I + d ds/dB^T,
            // dF/dP = d ds/dP^T; the offset P - F negates them and adds I
            // for P.
            m[k][j] = -((1.0 - s) * id + d[k] * dsda);
            m[k][3 + j] = -(s * id + d[k] * dsdb);
            m[k][6 + j] = id - d[k] * dsdp;
        }
    }
    return true;
}

}  // namespace

TPointToLineConstraint::TPointToLineConstraint(const TPortRef& p, const TPortRef& a,
                                               const TPortRef& b)
    : TConstraint(kGain), p_(p), a_(a), b_(b) {}

void TPointToLineConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                      std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 3);
    TVector3D foot;
    double m[3][9];
    if (!p_.IsValid() || !a_.IsValid() || !b_.IsValid()) {
        rows.MarkDead();
    } else {
        const TVector3D p = p_.GetPoint();
        if (!PointLineOffsetWithDerivatives(a_.GetPoint(), b_.GetPoint(), p, foot, m)) {
            rows.MarkDead();
        } else {
            for (int k = 0; k < 3; ++k) rows.SetResidual(k, GetGain() * (foot[k] - p[k]));
            TGradientWalk walk(rows.GetDim());
            walk.AddPoint(a_);
            walk.AddPoint(b_);
            walk.AddPoint(p_);
            while (walk.Next()) {
                const double* g = walk.Values();
                for (int k = 0; k < 3; ++k) {
                    double v = 0.0;
                    for (int j = 0; j < 9; ++j) v += m[k][j] * g[j];
                    rows.Append(k, v, walk.Index());
                }
            }
        }
    }
    rows.Finish();
}

// --- TLineToLineConstraint -------------------------------------------------

namespace {

// q = -((B - A) . ((C - A) x (D - A))) and its twelve partials in the order
// A_x, A_y, A_z, B_x, ..., D_z.
double TetraVolumeWithDerivatives(const TVector3D& a, const TVector3D& b,
                                  const TVector3D& c, const TVector3D& d,
                                  double (&dq)[12]) {
    const TVector3D u = b - a, v = c - a, w = d - a;
    // The volume form u . (v x w) is linear in each of u, v and w.
    const TVector3D dB = v.Cross(w), dC = w.Cross(u), dD = u.Cross(v);
    const TVector3D dA = -(dB + dC + dD);
    const TVector3D parts[4] = {dA, dB, dC, dD};
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 3; ++k) dq[3 * p + k] = -parts[p][k];
    }
    return -Dot(u, dB);
}

}  // namespace

TLineToLineConstraint::TLineToLineConstraint(const TPortRef& a, const TPortRef& b,
                                             const TPortRef& c, const TPortRef& d)
    : TConstraint(kGain), a_(a), b_(b), c_(c), d_(d) {}

void TLineToLineConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                     std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 1);
    if (!a_.IsValid() || !b_.IsValid() || !c_.IsValid() || !d_.IsValid()) {
        rows.MarkDead();
    } else {
        double dq[12];
        const double q = TetraVolumeWithDerivatives(a_.GetPoint(), b_.GetPoint(),
                                                    c_.GetPoint(), d_.GetPoint(), dq);
        rows.SetResidual(0, GetGain() * (0.0 - q));
        TGradientWalk walk(rows.GetDim());
        walk.AddPoint(a_);
        walk.AddPoint(b_);
        walk.AddPoint(c_);
        walk.AddPoint(d_);
        while (walk.Next()) {
            const double* g = walk.Values();
            double v = 0.0;
            for (int j = 0; j < 12; ++j) v += dq[j] * g[j];
            rows.Append(0, v, walk.Index());
        }
    }
    rows.Finish();
}

// --- TMeasurementConstraint ------------------------------------------------

TMeasurementConstraint::TMeasurementConstraint(const TPortRef& a, const TPortRef& b,
                                               double length)
    : TConstraint(kGain), a_(a), b_(b), squaredLength_(length * length) {}

void TMeasurementConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                      std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, 1);
    if (!a_.IsValid() || !b_.IsValid()) {
        rows.MarkDead();
    } else {
        const TVector3D d = b_.GetPoint() - a_.GetPoint();
        rows.SetResidual(0, GetGain() * (squaredLength_ - Dot(d, d)));
        TGradientWalk walk(rows.GetDim());
        walk.AddPoint(a_);
        walk.AddPoint(b_);
        while (walk.Next()) {
            const double* g = walk.Values();
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += d[k] * (g[3 + k] - g[k]);
            rows.Append(0, 2.0 * v, walk.Index());
        }
    }
    rows.Finish();
}

// --- TPlaceholderConstraint ------------------------------------------------

void TPlaceholderConstraint::Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                                      std::uint32_t first) {
    TRowSet rows(jacobian, rhs, first, rows_);
    rows.MarkDead();
    rows.Finish();
}
