// TTextureScalerDrawHandler: the plane frame and least-squares fit, the
// target size of a resampling, and the nearest-pixel resampling itself.
#include "drawing/handlers/texturescaler.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "drawing/pixels.h"
#include "model/densematrix.h"
#include "model/densevector.h"
#include "model/matrix3d.h"
#include "model/trace.h"

namespace {

TMatrix3x3 Translation(double x, double y) {
    TMatrix3x3 m;
    m.SetTranslation(TVector2D(x, y));
    return m;
}

TMatrix3x3 Scale(double x, double y) {
    TMatrix3x3 m;
    m.SetScale(TVector2D(x, y));
    return m;
}

}  // namespace

void TTextureScalerDrawHandler::DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                                            TGrowArray<TVector2D>* texture,
                                            TTextureId /*textureId*/) {
    if (faceId != faceId_ || polygon == nullptr || texture == nullptr) return;
    FitFaceMapping(*polygon, *texture);
}

void TTextureScalerDrawHandler::DrawConcavePolygon(std::uint32_t faceId,
                                                   TPolygon3D* polygon,
                                                   TGrowArray<TVector2D>* texture,
                                                   TTextureId textureId) {
    DrawPolygon(faceId, polygon, texture, textureId);
}

void TTextureScalerDrawHandler::FitFaceMapping(const TPolygon3D& polygon,
                                               const TGrowArray<TVector2D>& texture) {
    const std::uint32_t count = std::min(polygon.GetCount(), texture.GetCount());
    if (count < 3) return;
    // Plane frame: the rotation that turns the face normal onto z.
    TVector3D n = polygon.GetNormal();
    if (n.Length() == 0) {
        TPolygon3D copy = polygon;
        copy.ComputeNormal();
        n = copy.GetNormal();
    }
    TMatrix3D frame;
    if (n.x * n.x + n.y * n.y > 1e-6) {
        TMatrix3D aboutZ, aboutX;
        aboutZ.RotateAboutAxis(TVector3D(0, 0, 1), std::atan2(n.x, n.y));
        aboutX.RotateAboutAxis(TVector3D(1, 0, 0),
                               std::acos(std::clamp(n.z / n.Length(), -1.0, 1.0)));
        frame = aboutZ.Multiply(aboutX);
    }
    // Least squares: x = a u + c v + e, y = b u + d v + f over all vertices.
    TDenseMatrix a(2 * count, 6);
    TDenseVector b(2 * count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const TVector3D& p = polygon[k];
        const double px =
            p.x * frame[0][0] + p.y * frame[1][0] + p.z * frame[2][0] + frame[3][0];
        const double py =
            p.x * frame[0][1] + p.y * frame[1][1] + p.z * frame[2][1] + frame[3][1];
        const TVector2D& t = texture[k];
        double* rowX = a[2 * k];
        double* rowY = a[2 * k + 1];
        rowX[0] = t.x;
        rowX[2] = t.y;
        rowX[4] = 1;
        rowY[1] = t.x;
        rowY[3] = t.y;
        rowY[5] = 1;
        b[2 * k] = px + 0.5;
        b[2 * k + 1] = py + 0.5;
    }
    const TDenseVector x = a.SolveSVD(b);
    TMatrix3x3 m(TVector3D(x[0], x[1], 0), TVector3D(x[2], x[3], 0),
                 TVector3D(x[4], x[5], 1));
    // Turn the map in the plane so that its first axis lies along x.
    const double r00 = m[0][0], r01 = m[0][1];
    TMatrix3x3 turn;
    if (std::fabs(r01) <= std::fabs(r00)) {
        turn.SetRotation(-std::atan(r01 / r00));
    } else {
        turn.SetRotation(std::atan(r00 / r01));
    }
    m = m.Multiply(turn);
    m00_ = m[0][0];
    m01_ = m[0][1];
    m10_ = m[1][0];
    m11_ = m[1][1];
    hasMapping_ = true;
}

TMatrix3x3 TTextureScalerDrawHandler::Mapping() const {
    return TMatrix3x3(TVector3D(m00_, m01_, 0), TVector3D(m10_, m11_, 0),
                      TVector3D(0, 0, 1));
}

void TTextureScalerDrawHandler::ResampleForward(TPixels** image, int /*sizeLimit*/) {
    if (image == nullptr || *image == nullptr || !hasMapping_) return;
    const bool swap = std::fabs(m00_) <= std::fabs(m10_);
    const int w = swap ? (*image)->GetHeight() : (*image)->GetWidth();
    const int h = swap ? (*image)->GetWidth() : (*image)->GetHeight();
    Resample(image, Mapping(), w, h, false);
}

void TTextureScalerDrawHandler::ResampleInverse(TPixels** image, int /*sizeLimit*/) {
    if (image == nullptr || *image == nullptr || !hasMapping_) return;
    Resample(image, Mapping(), (*image)->GetWidth(), (*image)->GetHeight(), true);
}

void TTextureScalerDrawHandler::Resample(TPixels** image, const TMatrix3x3& mapping,
                                         int width, int height, bool invert) const {
    TMatrix3x3 m = mapping;
    const double w = width, h = height;
    // Target size: the scale that keeps the longer side of the face at the
    // source's resolution, over the image of the unit square.
    const double s1 =
        std::fabs(m01_) >= std::fabs(m00_) ? std::fabs(w / m01_) : std::fabs(w / m00_);
    const double s2 =
        std::fabs(m11_) >= std::fabs(m10_) ? std::fabs(h / m11_) : std::fabs(h / m10_);
    const double s = std::max(s1, s2);
    const double xs[] = {0, m00_, m10_, m00_ + m10_};
    const double ys[] = {0, m01_, m11_, m01_ + m11_};
    const double minX = *std::min_element(xs, xs + 4),
                 maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4),
                 maxY = *std::max_element(ys, ys + 4);
    const double boxW = maxX - minX, boxH = maxY - minY;
    const double targetW = s * boxW, targetH = s * boxH;
    if (!(targetW >= 1 && targetH >= 1 && targetW < 1 << 16 && targetH < 1 << 16)) return;
    const int newW = static_cast<int>(targetW), newH = static_cast<int>(targetH);
    DebugPrintf("%.0f %.0f -> %d %d\n", w, h, newW, newH);
    // Normalise: source pixels to the unit square, then into the target.
    m[0] = TVector3D(m[0].x / w, m[0].y / w, 0);
    m[1] = TVector3D(m[1].x / h, m[1].y / h, 0);
    m[2] = TVector3D(0, 0, 1);
    m = m.Multiply(Translation(-minX, -minY));
    m = m.Multiply(Scale(-1, 1));
    m = m.Multiply(Translation(boxW, 0));
    m = m.Multiply(Scale(newW / boxW, newH / boxH));
    if (invert) m.Invert();

    // Each target pixel centre is carried through m into the source and
    // sampled there with the filtered (3 x 3 B-spline) sampler; 0x00FFFFFF
    // where it falls outside the source.
    auto result = std::make_unique<TPixels>(newW, newH);
    (*image)->ResampleThroughMapping(m, 0, 0, newW, newH, result.get(), true);
    delete *image;
    *image = result.release();
}
