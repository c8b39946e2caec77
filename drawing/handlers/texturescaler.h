// TTextureScalerDrawHandler: converts images between a face's texture
// coordinates and the face's own plane. Walked over the primitive that owns
// the face, it fits the linear map from texture coordinates to the plane of
// the picked face; ResampleInverse then turns a texture into an image shaped
// like the face, ResampleForward an image shaped like the face into a
// texture.
#pragma once

#include <cstdint>

#include "drawing/visitor/drawhandler.h"
#include "model/matrix3x3.h"

class TPixels;

class TTextureScalerDrawHandler : public TDrawHandler {
  public:
    explicit TTextureScalerDrawHandler(std::uint32_t faceId) : faceId_(faceId) {}

    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    // Fits the mapping when |faceId| is the picked face; other faces are
    // ignored. A concave face is fitted whole.
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override;
    void DrawConcavePolygon(std::uint32_t faceId, TPolygon3D* polygon,
                            TGrowArray<TVector2D>* texture,
                            TTextureId textureId) override;

    // Replace |*image| (deleted) by a new image owned by the caller: the
    // image in the face's plane resampled into texture space (Forward), or
    // the texture resampled into the face's plane (Inverse). |sizeLimit| is
    // not consulted. When no face was picked during the walk, or |*image| is
    // null, the image is left as it is.
    virtual void ResampleForward(TPixels** image, int sizeLimit);
    virtual void ResampleInverse(TPixels** image, int sizeLimit);

    // The least-squares linear map from |texture| coordinates to |polygon|'s
    // plane, turned so that its first axis lies along x.
    virtual void FitFaceMapping(const TPolygon3D& polygon,
                                const TGrowArray<TVector2D>& texture);

    bool HasMapping() const { return hasMapping_; }
    // The linear part of the mapping: x' = m00 x + m10 y, y' = m01 x + m11 y.
    double M00() const { return m00_; }
    double M10() const { return m10_; }
    double M01() const { return m01_; }
    double M11() const { return m11_; }

  private:
    TMatrix3x3 Mapping() const;
    void Resample(TPixels** image, const TMatrix3x3& mapping, int width, int height,
                  bool invert) const;

    std::uint32_t faceId_;
    double m00_ = 1, m10_ = 0, m01_ = 0, m11_ = 1;
    bool hasMapping_ = false;
};
