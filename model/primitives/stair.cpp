// The stair primitive.
#include "model/primitives/stair.h"

#include <cassert>

#include "model/persisttext.h"
#include "model/primitives/kindsupport.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/primitivetypes.h"

namespace {

// Models a flight of equal steps whose layout depends on the step count alone, while L, W and H
// only scale it. ProfileFactors turns a profile point into fractions of L and H, from which both
// the vertices and their derivatives are made. The face tables are filled on first use and address
// vertices and faces by position, so vertex numbering, tables and drawing must keep to one order.
// The step count is read before the object is built because it sizes everything.
TPrimitive* ReadStairs(const TRefString& name, TStream& stream) {
    std::uint32_t steps = 0;
    PersistReadUnsigned(stream, steps);
    // The lower bound of 1 matters because 1.0 / n is taken for the profile and the textures.
    CheckRecordCount(steps, 1, kPersistUnsignedLimit);
    return FinishKindRead(std::make_unique<TStairPrimitive>(name, steps), stream);
}

}  // namespace

// The step count fixes the layout for the object's lifetime: n = 2 gives 8 faces and 12 vertices,
// 6 on each side.
TStairPrimitive::TStairPrimitive(const TRefString& name, std::uint32_t steps)
    : TPolyhedronPrimitive(2 * steps + 4, 4 * steps + 4, 3, name), n_(steps) {
    assert(steps >= 1 && "a stair needs a step");
    SetShapeName(0, TRefString("L"));
    SetShapeName(1, TRefString("W"));
    SetShapeName(2, TRefString("H"));
    SetTypeId(RegisteredTypeId("stairs", ReadStairs));
}

TStairPrimitive::~TStairPrimitive() = default;

std::unique_ptr<TPrimitive> TStairPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TStairPrimitive>(name, n_));
}

void TStairPrimitive::ProfileFactors(std::uint32_t j, double& fx, double& fz) const {
    const double s = 1.0 / n_;
    // The foot of the back wall breaks the pattern: the general formula would put it at height (n
    // + 1) / n, above the top step.
    if (j == 2 * n_ + 1) {
        fx = fz = 0;
        return;
    }
    // Two points share each k, the lower and upper end of one riser. With n = 2, j = 3 gives k =
    // 1, so fx = 0.5 and fz = 1.
    const std::uint32_t k = j / 2;
    fx = 1 - k * s;
    fz = (j % 2 == 0 ? k : k + 1) * s;
}

TVector3D TStairPrimitive::GetLocalVertex(std::uint32_t i) {
    const std::uint32_t profile = 2 * n_ + 2;
    double fx = 0;
    double fz = 0;
    ProfileFactors(i % profile, fx, fz);
    const double side = i < profile ? -0.5 : 0.5;
    return TVector3D(fx * GetParameterValue(kL), side * GetParameterValue(kW),
                     fz * GetParameterValue(kH));
}

// Each coordinate is a fixed factor times one parameter, so the derivative is that factor and
// needs no parameter value. Parameters other than L, W and H give zero here.
TVector3D TStairPrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) {
    const std::uint32_t profile = 2 * n_ + 2;
    double fx = 0;
    double fz = 0;
    ProfileFactors(i % profile, fx, fz);
    switch (k) {
        case kL:
            return TVector3D(fx, 0, 0);
        case kW:
            return TVector3D(0, i < profile ? -0.5 : 0.5, 0);
        case kH:
            return TVector3D(0, 0, fz);
        default:
            return TVector3D(0, 0, 0);
    }
}

const TPolyhedronTopology* TStairPrimitive::GetTopology() {
    if (topology_ != nullptr) return topology_.get();
    const std::uint32_t n = n_;
    const std::uint32_t faces = 2 * n + 4;
    const std::uint32_t profile = 2 * n + 2;
    // Four corners for each of the 2n + 2 quads plus one whole profile per side: 36 for n = 2.
    const std::uint32_t corners = 4 * (2 * n + 2) + 2 * profile;
    faceEnds_ = std::make_unique<std::uint32_t[]>(faces);
    cornerVertices_ = std::make_unique<std::uint32_t[]>(corners);
    cornerCoordinates_ = std::make_unique<double[]>(2 * corners);
    sharedFaces_ = std::make_unique<std::int32_t[]>(faces);
    std::uint32_t* v = cornerVertices_.get();
    double* uv = cornerCoordinates_.get();
    // Appends one corner and moves both cursors on, so the order of these calls must match the
    // running totals in faceEnds_.
    auto corner = [&](std::uint32_t vertex, double u, double w) {
        *v++ = vertex;
        *uv++ = u;
        *uv++ = w;
    };
    // The strips between profile points j and j + 1, and the bottom: the
    // back wall's texture runs the other way up.
    for (std::uint32_t j = 0; j <= 2 * n; ++j) {
        const bool back = j == 2 * n;
        corner(j, back ? 1 : 0, back ? 0 : 1);
        corner(j + 1, back ? 1 : 0, back ? 1 : 0);
        corner(j + profile + 1, back ? 0 : 1, back ? 1 : 0);
        corner(j + profile, back ? 0 : 1, back ? 0 : 1);
        faceEnds_[j] = 4 * (j + 1);
    }
    corner(0, 0, 1);
    corner(profile, 0, 0);
    corner(2 * profile - 1, 1, 0);
    corner(profile - 1, 1, 1);
    faceEnds_[2 * n + 1] = 4 * (2 * n + 2);
    // Side A backwards from the back wall's foot, side B forwards; the
    // texture is the profile point in the L x H rectangle, seen from each
    // side.
    const double s = 1.0 / n;
    for (std::uint32_t c = 0; c < profile; ++c) {
        // Point 0 of this walk needs its own case, as the unsigned c - 1 below would wrap around.
        if (c == 0) {
            corner(profile - 1, 0, 0);
        } else {
            corner(profile - 1 - c, (c / 2) * s, 1 - ((c - 1) / 2) * s);
        }
    }
    faceEnds_[2 * n + 2] = faceEnds_[2 * n + 1] + profile;
    for (std::uint32_t c = 0; c < profile; ++c) {
        // The last point is the wall's foot; the formula would give it a height above 1.
        if (c < profile - 1) {
            corner(profile + c, (c / 2) * s, ((c + 1) / 2) * s);
        } else {
            corner(profile + c, 1, 0);
        }
    }
    faceEnds_[2 * n + 3] = faceEnds_[2 * n + 2] + profile;
    // Each riser and tread shows the texture of the next one up (the last
    // two of the one below); a single step has none to share.
    for (std::uint32_t f = 0; f < 2 * n; ++f) {
        if (n == 1) {
            sharedFaces_[f] = -1;
        } else {
            // Steps of two keep risers with risers and treads with treads: for n = 3, face 1 takes
            // 3, and face 5 goes back to 3.
            sharedFaces_[f] = static_cast<std::int32_t>(f + 2 < 2 * n ? f + 2 : f - 2);
        }
    }
    sharedFaces_[2 * n] = -1;
    sharedFaces_[2 * n + 1] = -1;
    sharedFaces_[2 * n + 2] = static_cast<std::int32_t>(2 * n + 3);
    sharedFaces_[2 * n + 3] = static_cast<std::int32_t>(2 * n + 2);
    topology_ = std::make_unique<TStaticPolyhedronTopology>(
        4 * n + 4, faces, faceEnds_.get(), cornerVertices_.get(),
        cornerCoordinates_.get(), sharedFaces_.get());
    return topology_.get();
}

void TStairPrimitive::Draw(TDrawHandler& handler) {
    handler.BeginObject(this);
    for (std::uint32_t f = 0; f < 2 * n_ + 4; ++f) {
        // The last argument marks the two sides, the only faces that can be concave.
        DrawKindFace(*this, handler, f, f >= 2 * n_ + 2);
    }
    handler.EndObject(this);
}

// Must stay in step with ReadStairs, which expects this single number ahead of the rest.
void TStairPrimitive::WriteHeaderValues(TStream& stream) {
    PersistWriteUnsigned(stream, n_);
}

void RegisterStairPrimitive() {
    RegisterPrimitiveCreator("stairs", ReadStairs);
}
