// Normal sums over the faces, the arctangent approximation and the
// quantised normal table.
#include "zeb_core/vertnormals.h"

#include <algorithm>
#include <cmath>

namespace zeb {

namespace {

// Face cross products are summed at the vertices, either as they are or as unit normals times the
// corner angle, and the sums are normalised in a last pass. CornerNormal yields the angle-weighted
// share of a single corner through the same helpers. NormalTable works apart from these, mapping
// quantised normals to positions in a caller's array.
constexpr float kNormalsPi = 3.1415927f;
constexpr float kHalfPi = kNormalsPi * 0.5f;
// The smallest normal float: it vanishes beside ordinary divisors but keeps a zero divisor from
// giving 0/0.
constexpr float kNormalsTiny = 1.1754944e-38f;
constexpr float kMinAngle = 1e-5f;

FVector Sub(const FVector& a, const FVector& b) {
    return FVector{a.x - b.x, a.y - b.y, a.z - b.z};
}
FVector Cross(const FVector& a, const FVector& b) {
    return FVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const FVector& a, const FVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
void AddScaled(FVector& to, const FVector& v, float s) {
    to.x += v.x * s;
    to.y += v.y * s;
    to.z += v.z * s;
}

// t (1.1907659 / (t² + 1.9080535) + 0.37592638): atan(t) for |t| <= 1.
float AtanUnit(float t) {
    // At t = 1 this gives 0.40947 + 0.37593 = 0.7854, a quarter of pi, so the branches of
    // ApproxAtan2 meet on the diagonals.
    return t * (1.1907659f / (t * t + 1.9080535f) + 0.37592638f);
}

bool Usable(const DuFace& face, const DynArray<FVector>& coords) {
    for (const DuVert* v : face.vert) {
        if (!v || v->index < 0 || v->index >= coords.Count()) return false;
    }
    return true;
}

// The corner angles of a face with cross-product length |l|.
void Angles(const FVector& e1, const FVector& e2, float l, float angle[3]) {
    // The cross product's length is twice the area from whichever corner it is taken, so one |l|
    // serves both calls. For e1 = (1,0,0) and e2 = (1,1,0), angles 0 and 2 are pi/4 and the
    // remainder leaves pi/2 for corner 1.
    angle[0] = ApproxAtan2(l, Dot(e1, e2));
    angle[2] = ApproxAtan2(l, Dot(e2, Sub(e2, e1)));
    angle[1] = kNormalsPi - angle[0] - angle[2];
}

}  // namespace

float ApproxAtan2(float y, float x) {
    const bool negative = y < 0;
    if (negative) y = -y;
    float result;
    // The three branches keep the argument of AtanUnit within -1 to 1, where the approximation
    // holds.
    if (x > 0 && x >= y) {
        result = AtanUnit(y / (x + kNormalsTiny));
    } else if (std::fabs(x) < y) {
        result = kHalfPi - AtanUnit(x / (y + kNormalsTiny));
    } else {
        // Here x is negative or both inputs are zero, so the tiny term is subtracted to move the
        // divisor away from zero. Two zeros give pi.
        result = kNormalsPi + AtanUnit(y / (x - kNormalsTiny));
    }
    return negative ? -result : result;
}

void SetLength(FVector& v, float squared) {
    // For a zero vector the factor is huge but finite, so the product stays zero.
    const float s = std::sqrt(squared / (Dot(v, v) + kNormalsTiny));
    v = FVector{v.x * s, v.y * s, v.z * s};
}

void ComputeVertNormals(const DuTriang& triang, const DynArray<FVector>& coords,
                        DynArray<FVector>& normals, DynArray<FVector>* faceNormals,
                        std::uint32_t flags) {
    // With no faces the output arrays keep their earlier contents.
    if (!triang.Faces()) return;
    normals.Resize(0);
    normals.Resize(coords.Count());
    if (faceNormals) {
        // Face indices may have gaps, so the size follows the highest one: indices 0 and 5 need
        // six entries.
        std::int32_t span = 0;
        for (const DuFace* f = triang.Faces(); f; f = f->next)
            span = std::max(span, f->index + 1);
        faceNormals->Resize(0);
        faceNormals->Resize(span);
    }
    for (const DuFace* f = triang.Faces(); f; f = f->next) {
        if (!Usable(*f, coords)) continue;
        const FVector& p0 = coords[f->vert[0]->index];
        const FVector e1 = Sub(coords[f->vert[1]->index], p0);
        const FVector e2 = Sub(coords[f->vert[2]->index], p0);
        const FVector n = Cross(e1, e2);
        // Stored ahead of the weighting tests, so faces too thin to count below still get their
        // entry.
        if (faceNormals && f->index >= 0) (*faceNormals)[f->index] = n;
        if (!(flags & kNormalsAngleWeighted)) {
            // The length of |n| is twice the face's area, which makes the plain sum area weighted.
            for (const DuVert* v : f->vert) AddScaled(normals[v->index], n, 1.0f);
            continue;
        }
        const float l = std::sqrt(Dot(n, n));
        // The division by |l| below needs a nonzero length.
        if (l == 0) continue;
        float angle[3];
        Angles(e1, e2, l, angle);
        if (angle[0] <= kMinAngle || angle[1] <= kMinAngle || angle[2] <= kMinAngle)
            continue;
        for (int k = 0; k < 3; ++k)
            AddScaled(normals[f->vert[k]->index], n, angle[k] / l);
    }
    if (!(flags & kNormalsUnnormalised)) {
        for (FVector& n : normals) SetLength(n, 1.0f);
    }
}

// Gives a zero vector for an unusable or flat face. Unlike the summing loop it applies no minimum
// angle, so a sliver still yields a value.
FVector CornerNormal(const DuFace& face, const DynArray<FVector>& coords, int k) {
    FVector out;
    if (!Usable(face, coords)) return out;
    const FVector& p0 = coords[face.vert[0]->index];
    const FVector e1 = Sub(coords[face.vert[1]->index], p0);
    const FVector e2 = Sub(coords[face.vert[2]->index], p0);
    const FVector n = Cross(e1, e2);
    const float l = std::sqrt(Dot(n, n));
    if (l == 0) return out;
    float angle[3];
    Angles(e1, e2, l, angle);
    AddScaled(out, n, angle[k] / l);
    return out;
}

std::int32_t NormalTable::FindOrAdd(const FVector& normal) {
    auto quantise = [this](float c) {
        const float q = std::trunc((c + 1) * scale);
        // The self-comparison turns not-a-number into 0, which clamp would let through. With the
        // default scale, -1, 0 and 1 become 0, 511 and 1023.
        return std::int32_t(std::clamp(q == q ? q : 0.0f, 0.0f, 1023.0f));
    };
    // Components of at most 1023 fill 10 bits each, so they cannot overlap and the key stays below
    // 2^30, never negative.
    const std::int32_t key =
        (quantise(normal.x) << 20) + (quantise(normal.y) << 10) + quantise(normal.z);
    std::int32_t index = 0;
    if (keys_.Find(key, &index)) return index;
    // Taken before the append, so it is the new entry's position. The entry keeps the first normal
    // unrounded.
    index = normals_->Count();
    keys_.Insert(key, index);
    normals_->Append(normal);
    return index;
}

}  // namespace zeb
