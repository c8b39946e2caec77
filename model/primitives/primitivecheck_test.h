// Checks that hold for every polyhedral primitive kind, for the kinds'
// tests:
//
//   ReadKind("cube", "{ state { L { 2 } W { 3 } H { 1 } } }")
//       a primitive made through the registry, as a document makes it
//   ExpectLocalDerivativesMatch(p)
//       every GetLocalVertexDerivative against a central difference of
//       GetLocalVertex, for every vertex and every shape parameter
//   ExpectClosedSolid(p, volume)
//       each edge used once in each direction, every face's normal pointing
//       out of the solid (a ray from a point just off the face on the
//       normal's side crosses the faces an even number of times, from just
//       behind it an odd number), and the divergence-theorem volume
//   TFaceCallRecorder
//       a draw handler that records which faces come as DrawPolygon and
//       which as DrawConcavePolygon
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/primitives/polyhedronprimitive.h"
#include "model/primitives/primitivetypes.h"
#include "model/stream.h"

namespace primitivecheck {

// A primitive of the registered kind |keyword| named "checked", read from
// |record| (the kind's header values, then "{", the state record, "}").
// Null, with a test failure, when the kind has no creator or the record
// does not read.
inline std::unique_ptr<TPolyhedronPrimitive> ReadKind(const char* keyword,
                                                      const char* record,
                                                      const char* name = "checked") {
    TPrimitiveCreator creator = FindPrimitiveCreator(TRefString(keyword));
    if (creator == nullptr) {
        ADD_FAILURE() << "no creator for \"" << keyword << "\"";
        return nullptr;
    }
    TStringStream stream(record);
    TPrimitive* primitive = nullptr;
    try {
        primitive = creator(TRefString(name), stream);
    } catch (MPersistent::EError error) {
        ADD_FAILURE() << "\"" << keyword << "\" record fails with " << error;
        return nullptr;
    }
    auto* polyhedron = dynamic_cast<TPolyhedronPrimitive*>(primitive);
    if (polyhedron == nullptr) {
        delete primitive;
        ADD_FAILURE() << "\"" << keyword << "\" gave no polyhedron";
        return nullptr;
    }
    return std::unique_ptr<TPolyhedronPrimitive>(polyhedron);
}

// Every shape parameter's derivative of every local vertex against a central
// difference with |step|, within |tolerance| relative to max(1, |value|).
// The parameters are changed through the own state object and restored.
inline void ExpectLocalDerivativesMatch(TPolyhedronPrimitive& primitive,
                                        double step = 1e-6, double tolerance = 1e-6) {
    TStateObject* state = primitive.GetStateObject();
    const std::uint32_t vertices = primitive.GetTopology()->GetVertexCount();
    const std::uint32_t inputs = primitive.GetFunctionBlock()->GetInputCount();
    for (std::uint32_t k = TPrimitive::kPoseCount; k < inputs; ++k) {
        const double x = state->GetValue(k);
        for (std::uint32_t i = 0; i < vertices; ++i) {
            state->SetValue(k, x + step);
            const TVector3D up = primitive.GetLocalVertex(i);
            state->SetValue(k, x - step);
            const TVector3D down = primitive.GetLocalVertex(i);
            state->SetValue(k, x);
            const TVector3D exact = primitive.GetLocalVertexDerivative(i, k);
            for (int a = 0; a < 3; ++a) {
                const double numeric = (up[a] - down[a]) / (2 * step);
                EXPECT_NEAR(exact[a], numeric,
                            tolerance * std::fmax(1.0, std::fabs(numeric)))
                    << "vertex " << i << " parameter " << k << " ("
                    << state->GetOutputName(k).CharPointer() << ") axis " << a;
            }
        }
    }
}

// The block's row-by-row derivatives against its dense matrix at a turned
// pose: the same values, and every non-zero entry among the rows'.
inline void ExpectSparseDerivativesMatchDense(TPolyhedronPrimitive& primitive) {
    TStateObject* state = primitive.GetStateObject();
    state->SetValue(TPrimitive::kAlpha, 0.3);
    state->SetValue(TPrimitive::kBeta, -0.7);
    state->SetValue(TPrimitive::kGamma, 1.1);
    TFunctionBlock& block = *primitive.GetFunctionBlock();
    ASSERT_TRUE(block.HasSparseDerivatives());
    const std::uint32_t rows = block.GetCount();
    const std::uint32_t columns = block.GetInputCount();
    TDenseVector denseValues(rows);
    TDenseVector sparseValues(rows);
    TDenseMatrix dense(rows, columns);
    TSparseDerivatives sparse;
    block.Evaluate(denseValues, dense);
    block.EvaluateSparse(sparseValues, sparse);
    ASSERT_EQ(sparse.GetRowCount(), rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
        EXPECT_EQ(sparseValues[i], denseValues[i]) << "output " << i;
        std::vector<double> row(columns, 0.0);
        std::uint32_t last = 0;
        for (const TSparseDerivatives::sEntry* e = sparse.RowBegin(i);
             e != sparse.RowEnd(i); ++e) {
            ASSERT_LT(e->input, columns);
            EXPECT_TRUE(e == sparse.RowBegin(i) || e->input > last) << "output " << i;
            last = e->input;
            row[e->input] = e->value;
        }
        for (std::uint32_t j = 0; j < columns; ++j)
            EXPECT_EQ(row[j], dense[i][j]) << "output " << i << " input " << j;
    }
}

// Whether |point| lies inside the solid, by the parity of the faces a ray
// from it crosses; the faces' orientation plays no part. The ray's direction
// is chosen to miss edges and corners of ordinary tables.
inline bool IsInside(TPolyhedronPrimitive& primitive, const TVector3D& point) {
    const TVector3D d(0.5772156649, 0.3141592653, 0.7536939211);
    int crossings = 0;
    for (std::uint32_t f = 0; f < primitive.GetFaceCount(); ++f) {
        const TPolygon3D& face = primitive.GetFacePolygon3D(f);
        for (std::uint32_t k = 1; k + 1 < face.GetCount(); ++k) {
            // Moeller-Trumbore: the ray point + t d against the fan triangle.
            const TVector3D e1 = face[k] - face[0];
            const TVector3D e2 = face[k + 1] - face[0];
            const TVector3D p = d.Cross(e2);
            const double det = Dot(e1, p);
            if (std::fabs(det) < 1e-15) continue;
            const TVector3D s = point - face[0];
            const double u = Dot(s, p) / det;
            const TVector3D q = s.Cross(e1);
            const double v = Dot(d, q) / det;
            const double t = Dot(e2, q) / det;
            if (u >= 0 && v >= 0 && u + v <= 1 && t > 0) ++crossings;
        }
    }
    return crossings % 2 == 1;
}

// The volume by the divergence theorem over the faces' fans, for faces that
// run clockwise seen from outside.
inline double DivergenceVolume(TPolyhedronPrimitive& primitive) {
    double sixfold = 0;
    for (std::uint32_t f = 0; f < primitive.GetFaceCount(); ++f) {
        const TPolygon3D& face = primitive.GetFacePolygon3D(f);
        for (std::uint32_t k = 1; k + 1 < face.GetCount(); ++k) {
            sixfold -= Dot(face[0], face[k].Cross(face[k + 1]));
        }
    }
    return sixfold / 6;
}

// A point inside |face| (a polygon in a plane with normal |n|): the centroid
// of the first fan triangle that turns with the face and whose centroid lies
// inside the polygon. False when none does.
inline bool PointOnFace(const TPolygon3D& face, const TVector3D& n, TVector3D& point) {
    // Two axes in the face's plane.
    const TVector3D helper =
        std::fabs(n.x) < 0.6 ? TVector3D(1, 0, 0) : TVector3D(0, 1, 0);
    TVector3D u = n.Cross(helper);
    u = u / u.Length();
    const TVector3D v = n.Cross(u);
    const std::uint32_t count = face.GetCount();
    for (std::uint32_t k = 1; k + 1 < count; ++k) {
        const TVector3D c = (face[0] + face[k] + face[k + 1]) / 3.0;
        // Clockwise seen from the normal's side: the cross product opposes n.
        if (Dot((face[k] - face[0]).Cross(face[k + 1] - face[0]), n) >= 0) continue;
        bool inside = false;
        const double px = Dot(c, u);
        const double py = Dot(c, v);
        for (std::uint32_t i = 0, j = count - 1; i < count; j = i++) {
            const double xi = Dot(face[i], u);
            const double yi = Dot(face[i], v);
            const double xj = Dot(face[j], u);
            const double yj = Dot(face[j], v);
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) {
                inside = !inside;
            }
        }
        if (inside) {
            point = c;
            return true;
        }
    }
    return false;
}

// Every edge of the topology used once in each direction, every face's
// normal pointing out of the solid, and the divergence-theorem volume equal
// to |volume| within |tolerance| (relative to max(1, |volume|)).
inline void ExpectClosedSolid(TPolyhedronPrimitive& primitive, double volume,
                              double tolerance = 1e-9) {
    const TPolyhedronTopology* topology = primitive.GetTopology();
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (std::uint32_t f = 0; f < topology->GetFaceCount(); ++f) {
        const std::uint32_t n = topology->GetFaceVertexCount(f);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t a = topology->GetFaceVertex(f, k);
            const std::uint32_t b = topology->GetFaceVertex(f, (k + 1) % n);
            EXPECT_LT(a, topology->GetVertexCount()) << "face " << f << " corner " << k;
            ++directed[{a, b}];
        }
    }
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << "edge " << edge.first << "->" << edge.second
                            << " used more than once";
        const auto back = directed.find({edge.second, edge.first});
        EXPECT_TRUE(back != directed.end())
            << "edge " << edge.first << "->" << edge.second << " has no reverse";
    }

    const TBox3D box = primitive.GetBoundingBox();
    const double offset = box.GetSize().Length() * 1e-6;
    for (std::uint32_t f = 0; f < primitive.GetFaceCount(); ++f) {
        const TPolygon3D& face = primitive.GetFacePolygon3D(f);
        const TVector3D n = face.GetNormal();
        TVector3D point;
        if (!PointOnFace(face, n, point)) {
            ADD_FAILURE() << "face " << f << " has no inner point";
            continue;
        }
        EXPECT_FALSE(IsInside(primitive, point + offset * n))
            << "face " << f << ": the normal points into the solid";
        EXPECT_TRUE(IsInside(primitive, point - offset * n))
            << "face " << f << ": the point behind the face is outside the solid";
    }
    EXPECT_NEAR(DivergenceVolume(primitive), volume,
                tolerance * std::fmax(1.0, std::fabs(volume)));
}

// Records every face call as "polygon <id> <corners>" or "concave <id>
// <corners>" and passes nothing on (no split).
class TFaceCallRecorder : public TDrawHandler {
  public:
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* /*texture*/, TTextureId /*id*/) override {
        calls.push_back("polygon " + std::to_string(faceId) + " " +
                        std::to_string(polygon->GetCount()));
    }
    void DrawConcavePolygon(std::uint32_t faceId, TPolygon3D* polygon,
                            TGrowArray<TVector2D>* /*texture*/,
                            TTextureId /*id*/) override {
        calls.push_back("concave " + std::to_string(faceId) + " " +
                        std::to_string(polygon->GetCount()));
    }
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    std::vector<std::string> calls;
};

}  // namespace primitivecheck
