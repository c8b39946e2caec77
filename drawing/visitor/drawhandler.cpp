// The draw handler's default operations: packing a face into floats and
// cutting a concave face into convex pieces.
#include "drawing/visitor/drawhandler.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "drawing/pixels.h"
#include "model/polygon2d.h"
#include "model/trace.h"

namespace {

// A corner whose next vertex lies within this distance of the edge line, or
// to its left, is convex.
constexpr double kConcaveTolerance = 1e-5;

// Texture coordinate |i| of |texture|; (0, 0) past its end or without one.
TVector2D TextureAt(const TGrowArray<TVector2D>* texture, std::uint32_t i) {
    if (texture == nullptr || i >= texture->GetCount()) return TVector2D(0, 0);
    return texture->Get(i);
}

// The plane a face is cut in: the coordinate plane across the normal's
// largest component, oriented so that the outline runs counter-clockwise.
struct TCutPlane {
    int axis;
    bool flip;

    explicit TCutPlane(const TVector3D& n) {
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        axis = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
        flip = n[axis] >= 0;
    }
    TVector2D Project(const TVector3D& v) const {
        const double w = v[(axis + 2) % 3];
        return TVector2D(v[(axis + 1) % 3], flip ? -w : w);
    }
};

// Cuts one face recursively and hands the convex pieces to the handler.
class TConvexSplitter {
  public:
    TConvexSplitter(TDrawHandler& handler, std::uint32_t faceId, TTextureId textureId,
                    const TVector3D& normal, std::uint32_t vertexCount)
        : handler_(handler),
          faceId_(faceId),
          textureId_(textureId),
          normal_(normal),
          plane_(normal),
          // A simple outline needs one cut per concave corner; the budget
          // only stops runaway cutting of a degenerate outline.
          cutsLeft_(2 * vertexCount + 8) {}

    void Split(TPolygon3D& polygon, TGrowArray<TVector2D>* texture) {
        const std::uint32_t n = polygon.GetCount();
        if (n <= 3 || cutsLeft_ == 0 || !CutAtConcaveCorner(polygon, texture)) {
            handler_.DrawPolygon(faceId_, &polygon, texture, textureId_);
        }
    }

  private:
    // Looks for the first concave corner that can be cut; when found, cuts
    // there, splits both pieces and answers true.
    bool CutAtConcaveCorner(const TPolygon3D& polygon,
                            const TGrowArray<TVector2D>* texture) {
        const std::uint32_t n = polygon.GetCount();
        std::vector<TVector2D> projected(n);
        for (std::uint32_t k = 0; k < n; ++k) projected[k] = plane_.Project(polygon[k]);

        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j1 = (i + 1) % n;
            const std::uint32_t j2 = (i + 2) % n;
            // Turn the edge i -> j1 onto the positive x axis.
            const TVector2D origin = projected[i];
            const TVector2D edge = projected[j1] - origin;
            const double angle = -std::atan2(edge.y, edge.x);
            const double c = std::cos(angle), s = std::sin(angle);
            auto rotated = [&](std::uint32_t k) {
                const TVector2D d = projected[k] - origin;
                return TVector2D(c * d.x - s * d.y, s * d.x + c * d.y);
            };
            const double edgeLength = edge.Length();

            // The corner at j1 is concave when the next vertex lies right of
            // the edge.
            TVector2D q0 = rotated(j2);
            if (q0.y >= -kConcaveTolerance) continue;

            // The nearest edge beyond j1 that the ray along the edge crosses
            // from below.
            double bestX = 1e30;
            std::uint32_t bestEnd = n;
            double bestT = 0;
            for (std::uint32_t k = (j2 + 1) % n; k != i; k = (k + 1) % n) {
                const TVector2D q1 = rotated(k);
                if (q0.y < -kConcaveTolerance && q1.y >= 0) {
                    const double t = -q0.y / (q1.y - q0.y);
                    const double x = (1 - t) * q0.x + t * q1.x;
                    if (x >= edgeLength && x < bestX) {
                        bestX = x;
                        bestEnd = k;
                        bestT = t;
                    }
                }
                q0 = q1;
            }
            if (bestEnd == n) {
                DebugPrintf(
                    "Found concave corner, but no edge crossing xaxis. "
                    "Self-intersecting poly ?\n");
                continue;
            }
            Cut(polygon, texture, j1, bestEnd, bestT);
            return true;
        }
        return false;
    }

    // Cuts along the segment from vertex |from| to the point at |t| on the
    // edge that ends at vertex |end|, and splits both pieces.
    void Cut(const TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
             std::uint32_t from, std::uint32_t end, double t) {
        const std::uint32_t n = polygon.GetCount();
        const std::uint32_t start = (end + n - 1) % n;
        const TVector3D& a = polygon[start];
        const TVector3D& b = polygon[end];
        const TVector3D cross(t * b.x + (1 - t) * a.x, t * b.y + (1 - t) * a.y,
                              t * b.z + (1 - t) * a.z);
        const TVector2D crossTexture =
            TextureAt(texture, start).Lerp(TextureAt(texture, end), t);
        --cutsLeft_;

        // Piece A: from, ..., start, then the crossing point.
        TPolygon3D pieceA;
        TPolygon2D textureA;
        for (std::uint32_t k = from; k != end; k = (k + 1) % n) {
            pieceA.Append(polygon[k]);
            textureA.Append(TextureAt(texture, k));
        }
        pieceA.Append(cross);
        textureA.Append(crossTexture);
        pieceA.SetNormal(normal_);
        // Piece B: the crossing point, then end, ..., from.
        TPolygon3D pieceB;
        TPolygon2D textureB;
        pieceB.Append(cross);
        textureB.Append(crossTexture);
        for (std::uint32_t k = end;; k = (k + 1) % n) {
            pieceB.Append(polygon[k]);
            textureB.Append(TextureAt(texture, k));
            if (k == from) break;
        }
        pieceB.SetNormal(normal_);

        Split(pieceA, &textureA);
        Split(pieceB, &textureB);
    }

    TDrawHandler& handler_;
    std::uint32_t faceId_;
    TTextureId textureId_;
    TVector3D normal_;
    TCutPlane plane_;
    std::uint32_t cutsLeft_;
};

}  // namespace

TTextureId TDrawHandler::AddTexture(TPixels* /*image*/) {
    return 0;
}

void TDrawHandler::RemoveTexture(TTextureId /*id*/) {}

std::unique_ptr<TPixels> TDrawHandler::CopyTexture(TTextureId /*id*/) {
    return nullptr;
}

void TDrawHandler::DrawPolygon(std::uint32_t /*faceId*/, TPolygon3D* polygon,
                               TGrowArray<TVector2D>* texture, TTextureId textureId) {
    if (polygon == nullptr) return;
    const std::uint32_t n = polygon->GetCount();
    std::vector<float> packed(static_cast<std::size_t>(n) * kPackedVertexFloats);
    float* out = packed.data();
    for (std::uint32_t i = 0; i < n; ++i) {
        const TVector3D& v = (*polygon)[i];
        const TVector2D uv = TextureAt(texture, i);
        *out++ = static_cast<float>(v.x);
        *out++ = static_cast<float>(v.y);
        *out++ = static_cast<float>(v.z);
        *out++ = static_cast<float>(uv.x);
        *out++ = static_cast<float>(uv.y);
    }
    const TVector3D& normal = polygon->GetNormal();
    const float packedNormal[3] = {static_cast<float>(normal.x),
                                   static_cast<float>(normal.y),
                                   static_cast<float>(normal.z)};
    DrawVertexArray(n, packed.data(), packedNormal, textureId);
}

void TDrawHandler::DrawVertexArray(std::uint32_t /*count*/, const float* /*vertices*/,
                                   const float /*normal*/[3], TTextureId /*textureId*/) {}

void TDrawHandler::DrawConcavePolygon(std::uint32_t faceId, TPolygon3D* polygon,
                                      TGrowArray<TVector2D>* texture,
                                      TTextureId textureId) {
    if (polygon == nullptr) return;
    polygon->ComputeNormal();
    TConvexSplitter splitter(*this, faceId, textureId, polygon->GetNormal(),
                             polygon->GetCount());
    splitter.Split(*polygon, texture);
}

void TDrawHandler::BeginObject(TPrimitive* /*primitive*/) {}

void TDrawHandler::EndObject(TPrimitive* /*primitive*/) {}

bool TDrawHandler::RedrawKeptFaces(TKeptFacesSlot& /*slot*/, std::uint64_t /*revision*/,
                                   const TTextureId* /*textureIds*/,
                                   std::uint32_t /*faceCount*/) {
    return false;
}
