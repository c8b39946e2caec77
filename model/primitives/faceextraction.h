// The stages of cutting a face's texture out of the photographs and of
// merging the pieces, as TPolyhedronPrimitive::ExtractFaceTexture and
// BlendFaceTexture run them:
//
//   RankPhotos        which photographs see the face, best first
//   FitFaceMapping    texture square -> photograph, per photograph
//   MeasureMaxScales  photograph pixels per unit of u and v, at the finest
//   TextureSide       power-of-two sides from those scales
//   resolution map    per texel the photograph that resolves it finest
//   pieces            one raw file per photograph: the resampled face with
//                     its coverage in alpha; then composite or pyramid blend
//
// A photograph pixel shows the face where its top byte is the face's
// visibility id (the scene's visibility pass wrote it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/pixels.h"
#include "drawing/spanproc.h"
#include "model/matrix3x3.h"
#include "model/polygon2d.h"
#include "model/polygon3d.h"
#include "model/primitives/texturecuts.h"

class TProgressBar;
class TWorldCamera;

// Counts the spanned pixels of a locked photograph whose top byte is an id.
class TCountValidPixelsSpanProc : public TSpanProc {
  public:
    TCountValidPixelsSpanProc(const std::uint32_t* pixels, int width, std::uint8_t id)
        : pixels_(pixels), width_(width), idBits_(std::uint32_t(id) << 24) {}
    void Span(int y, int x0, int x1) override;
    std::uint32_t GetCount() const { return count_; }

  private:
    const std::uint32_t* pixels_;
    int width_;
    std::uint32_t count_ = 0;
    std::uint32_t idBits_;
};

// The largest squared displacements per unit of u and of v that a mapping
// from texture coordinates into a photograph has over the spanned pixels.
class TMaxScaleSpanProc : public TSpanProc {
  public:
    explicit TMaxScaleSpanProc(const TMatrix3x3& m);
    void Span(int y, int x0, int x1) override;
    double GetMaxU() const { return maxU_; }
    double GetMaxV() const { return maxV_; }

  private:
    double maxU_ = 0;
    double maxV_ = 0;
    double inverseDetSquared_;
    double c0_, c1_, c2_;
    double m00_, m02_, m01_, m10_, m11_, m12_;
};

// One candidate photograph of a face.
struct sPhotoRank {
    std::int32_t photo = 0;  // index into the caller's photograph list
    double area = 0;         // of the face's outline, in photograph pixels
    double cosine = 0;       // facing cosine towards the camera, 0 or more
    double coverage = 0;     // share of the outline that shows the face, <= 1
    double score = 0;        // coverage x cosine
};

// True when |a| goes before |b|: scores within a tenth of |a|'s rank by the
// larger projected area, otherwise the higher score first. Not transitive.
bool RanksBefore(const sPhotoRank& a, const sPhotoRank& b);
// Ranks the photographs that see |face| (the world polygon with its normal)
// with |id|: a deterministic insertion sort by RanksBefore, then only
// scores above 0. The three lists run in parallel; a null entry counts as
// not seeing the face.
std::vector<sPhotoRank> RankPhotos(std::uint8_t id, const TPolygon3D& face,
                                   const std::vector<TPixels*>& photographs,
                                   const std::vector<const TPolygon2D*>& outlines,
                                   const std::vector<TWorldCamera*>& cameras);
// The mapping from |face|'s texture square (corner k at |texture|[k]) into
// |camera|'s photograph: a least-squares homography over the corners in
// front of the camera when there are four or more, the local parallelogram
// at the corner farthest in front for one to three, the identity for none.
TMatrix3x3 FitFaceMapping(const TPolygon3D& face, const TPolygon2D& texture,
                          TWorldCamera& camera);
// The lengths of the photograph displacement per unit of u and of v at the
// pixel of |outline| in |photo| where |m| resolves the face finest.
void MeasureMaxScales(const TMatrix3x3& m, const TPolygon2D& outline,
                      const TPixels& photo, double& su, double& sv);
// A texture side for the scale |scale| (photograph pixels per unit): its
// integer part shifted right by |shift|, rounded up to a power of two and
// bounded by |maxSize|; a shifted size of 0 gives 2.
std::int32_t TextureSide(double scale, std::int32_t shift, std::int32_t maxSize);

// The name of piece |k| of the set tagged |tag|: "<tag>-<k as %06d>.raw".
std::string PieceFileName(const TRefString& tag, std::uint32_t k);
// A new piece set with the next tag of the program-wide counter.
std::unique_ptr<TPieceSet> NewPieceSet(std::uint32_t pieceCount);
// Deletes every piece file of |pieces| in the current folder.
void DeletePieceFiles(const TPieceSet& pieces);
