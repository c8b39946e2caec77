// Face texture extraction and blending of the polyhedral primitives.
#include "model/primitives/faceextraction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "drawing/imagestreamer.h"
#include "drawing/mapping.h"
#include "drawing/pyramids.h"
#include "drawing/rawstreamer.h"
#include "drawing/texturecomposite.h"
#include "model/densematrix.h"
#include "model/densevector.h"
#include "model/exceptions.h"
#include "model/extractionsettings.h"
#include "model/hostservices.h"
#include "model/poweroftwo.h"
#include "model/primitives/polyhedronprimitive.h"
#include "model/progressbar.h"
#include "scene/camera/worldcamera.h"

namespace {

constexpr std::uint32_t kNoData = 0x00FFFFFFu;
// A primitive whose name starts with this also gets a ".tif" copy of each piece that
// ExtractFaceTexture writes.
constexpr char kTiffCopyPrefix[] = "pleasewriteastif";

// One counter for the whole process, so that the piece files of different sets get different
// names.
std::uint32_t& PieceTagCounter() {
    static std::uint32_t counter = 0;
    return counter;
}

const TRawImageStreamer& RawStreamer() {
    static const TRawImageStreamer streamer;
    return streamer;
}

// One photograph taking part in a face's texture: its rank record and its
// mapping from texture pixels into it.
struct sRankedPhoto {
    sPhotoRank rank;
    // Uses row vectors: (u, v, 1) times the matrix gives the photograph point times its w. It
    // starts from the face's texture coordinates; ExtractFaceTexture later puts a scale in front
    // so that it starts from texels.
    TMatrix3x3 mapping;
};

// The mapping must already take texels, not unit texture coordinates, to photograph pixels. The
// caller owns the piece.
std::unique_ptr<TPixels> CutPiece(const TPixels& photo, const TMatrix3x3& m, int w, int h,
                                  bool smooth) {
    auto piece = std::make_unique<TPixels>(w, h);
    photo.ResampleThroughMapping(m, 0, 0, w, h, piece.get(), smooth);
    return piece;
}

// The per-texel photograph choice: for each ranked photograph its local
// scale s = sqrt(|det M / (w(x, y) w(x, y + 1) w(x + 1, y))|) in 1/32768
// steps (0 where the photograph does not show the face); each texel goes
// to the photograph with the largest scale, the best-ranked first.
std::vector<std::uint8_t> BuildResolutionMap(std::uint8_t id,
                                             const std::vector<sRankedPhoto>& ranked,
                                             const std::vector<TPixels*>& photographs,
                                             int w, int h, bool smooth) {
    const std::size_t count = std::size_t(w) * h;
    std::vector<std::uint8_t> map(count, 0);
    std::vector<std::uint16_t> best(count, 0);
    std::vector<std::uint16_t> scales(count, 0);
    for (std::size_t k = 0; k < ranked.size(); ++k) {
        const TMatrix3x3& m = ranked[k].mapping;
        // The sample is cut only for its alpha byte, which holds the id of the face seen at that
        // pixel; its colours are not used here.
        const auto sample =
            CutPiece(*photographs[std::size_t(ranked[k].rank.photo)], m, w, h, smooth);
        const TPixelsLock lock(sample.get(), true);
        const std::uint32_t* words = lock.Words();
        const double det = m.Determinant();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                // The homogeneous w of a texel under the row-vector mapping. It is constant for an
                // affine mapping and varies with perspective.
                auto wAt = [&m](double px, double py) {
                    return px * m[0].z + py * m[1].z + m[2].z;
                };
                // With w = 1 everywhere and a determinant of 0.25, s is 0.5 and the stored scale
                // 16384.
                const double s = std::sqrt(
                    std::fabs(det / (wAt(x, y) * wAt(x, y + 1) * wAt(x + 1, y))));
                std::uint16_t scale;
                // Written as a negation so that NaN and infinity also land here. From s = 2 on, s
                // * 32768 would no longer fit in 16 bits.
                if (!(s < 2.0))
                    scale = 0xFFFF;
                else if (s <= 3.0517578125e-5)
                    scale = 1;
                else
                    scale = std::uint16_t(s * 32768.0);
                if (words == nullptr || (words[i] >> 24) != id) scale = 0;
                scales[i] = scale;
            }
        }
        // The map stores the photograph's index, not its place k in the ranking; KeepMappedTexels
        // is given the same byte to compare.
        const auto index = std::uint8_t(ranked[k].rank.photo);
        for (std::size_t i = 0; i < count; ++i) {
            // The first pass fills the whole map, so a texel that no photograph shows stays with
            // the best-ranked one. The strict comparison leaves ties with the earlier rank.
            if (k == 0 || scales[i] > best[i]) {
                map[i] = index;
                best[i] = scales[i];
            }
        }
    }
    return map;
}

// Clears the alpha of every texel the map gives to another photograph.
void KeepMappedTexels(TPixels& piece, const std::vector<std::uint8_t>& map,
                      std::uint8_t index) {
    const TPixelsLock lock(&piece, false);
    std::uint32_t* words = lock.Words();
    if (words == nullptr) return;
    // The colour bits stay, only the coverage goes. The map must have one entry per texel of the
    // piece, which holds because both are made w by h.
    for (std::size_t i = 0; i < map.size(); ++i)
        if (map[i] != index) words[i] &= 0x00FFFFFFu;
}

// One blend step: the piece's bands into (G, L), the coarsest level merged
// directly, the collapse, and the coverages summed. True while any texel of
// any level is not fully covered.
bool BlendStep(TGaussianPyramid& g, TLaplacianPyramid& l, const TPixels& piece) {
    const TGaussianPyramid gp(piece);
    // L must be blended while G still holds the coverages from before this piece; they are only
    // summed in the last loop.
    l.Blend(gp, g);
    const std::uint32_t top = g.GetLevelCount() - 1;
    {
        // The inner scope releases both level holds before PropagateDown works on the pyramid.
        const TLevelHold gh(g, top, true);
        const TLevelHold ph(gp, top, false);
        std::uint8_t* gb = g.Bytes(int(top));
        const std::uint8_t* pb = gp.Bytes(int(top));
        const std::size_t count =
            std::size_t(g.GetLevelWidth(top)) * g.GetLevelHeight(top);
        for (std::size_t i = 0; i < count; ++i) {
            const int ag = gb[4 * i], ap = pb[4 * i];
            // Byte 0 is the coverage and is left alone here, as the last loop still needs the old
            // value. Colours are averaged by coverage: 50 at coverage 100 and 200 at coverage 155
            // give 36000 / 255 = 141.
            for (int c = 1; c < 4; ++c)
                gb[4 * i + c] =
                    ag + ap == 0
                        ? 0
                        : std::uint8_t((pb[4 * i + c] * ap + gb[4 * i + c] * ag) /
                                       (ag + ap));
        }
    }
    g.PropagateDown(l);
    bool uncovered = false;
    for (std::uint32_t n = 0; n < g.GetLevelCount(); ++n) {
        const TLevelHold gh(g, n, true);
        const TLevelHold ph(gp, n, false);
        std::uint8_t* gb = g.Bytes(int(n));
        const std::uint8_t* pb = gp.Bytes(int(n));
        const std::size_t count = std::size_t(g.GetLevelWidth(n)) * g.GetLevelHeight(n);
        for (std::size_t i = 0; i < count; ++i) {
            // The sum saturates at 255 instead of wrapping, which would make a covered texel look
            // open again.
            gb[4 * i] = std::uint8_t(std::min(255, gb[4 * i] + pb[4 * i]));
            if (gb[4 * i] < 255) uncovered = true;
        }
    }
    // False tells BlendFaceTexture that later pieces have nothing left to add.
    return uncovered;
}

// Lowers each piece alpha to what G's finest level leaves uncovered; true
// when some texel keeps a positive alpha.
bool LimitToUncovered(TPixels& piece, const TGaussianPyramid& g) {
    const TLevelHold hold(g, 0, false);
    const std::uint8_t* gb = g.Bytes(0);
    const TPixelsLock lock(&piece, false);
    std::uint32_t* words = lock.Words();
    if (words == nullptr) return false;
    const std::size_t count = std::size_t(g.GetLevelWidth(0)) * g.GetLevelHeight(0);
    // With a size mismatch the piece is left untouched and false makes the caller skip it.
    if (count != std::size_t(piece.GetWidth()) * piece.GetHeight()) return false;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Alpha is the top byte of a pixel word but byte 0 of a pyramid texel. A piece alpha of
        // 200 over a coverage of 100 becomes 155; over 255 it becomes 0.
        const std::uint32_t a = std::min(words[i] >> 24, 255u - gb[4 * i]);
        words[i] = (words[i] & 0x00FFFFFFu) | a << 24;
        any = any || a > 0;
    }
    return any;
}

}  // namespace

// Both ends of the span are included. A pixel counts only if its alpha byte equals the face's id,
// so parts hidden by other faces are left out.
void TCountValidPixelsSpanProc::Span(int y, int x0, int x1) {
    const std::uint32_t* row = pixels_ + std::size_t(y) * width_;
    for (int x = x0; x <= x1; ++x)
        if ((row[x] & 0xFF000000u) == idBits_) ++count_;
}

// Prepares the inverse mapping's w as a linear function of the photograph pixel: (c1 x + c2 y +
// c0) / det. The three terms are cofactors with their sign flipped, which does not matter because
// Span squares them. The matrix must be invertible.
TMaxScaleSpanProc::TMaxScaleSpanProc(const TMatrix3x3& m)
    : m00_(m[0].x), m02_(m[0].z), m01_(m[0].y), m10_(m[1].x), m11_(m[1].y), m12_(m[1].z) {
    const double det = m.Determinant();
    inverseDetSquared_ = 1.0 / (det * det);
    c0_ = m10_ * m01_ - m11_ * m00_;
    c1_ = m11_ * m02_ - m12_ * m01_;
    c2_ = m00_ * m12_ - m10_ * m02_;
}

void TMaxScaleSpanProc::Span(int y, int x0, int x1) {
    const double py = y;
    for (int x = x0; x <= x1; ++x) {
        const double px = x;
        const double w = c1_ * px + c2_ * py + c0_;
        // q is 1 / W^2, where W is the forward mapping's w at the texture point that lands on this
        // pixel. This avoids mapping each pixel back to the texture.
        const double q = w * w * inverseDetSquared_;
        // From x = X / W follows dx/du = (m00 - x m02) / W, and likewise for y. So du * q is the
        // squared length, in photograph pixels, of a unit step in u; dv is the same for v.
        const double du = (m00_ - px * m02_) * (m00_ - px * m02_) +
                          (m01_ - py * m02_) * (m01_ - py * m02_);
        const double dv = (m10_ - px * m12_) * (m10_ - px * m12_) +
                          (m11_ - py * m12_) * (m11_ - py * m12_);
        if (du * q > maxU_) maxU_ = du * q;
        if (dv * q > maxV_) maxV_ = dv * q;
    }
}

// Scores within a tenth of a's count as equal and the larger area wins: 0.80 against 0.74 goes by
// area, 0.80 against 0.70 by score. The tolerance depends on a alone and closeness does not carry
// over from pair to pair, so this is not a strict weak ordering and must not be given to
// std::sort.
bool RanksBefore(const sPhotoRank& a, const sPhotoRank& b) {
    if (std::fabs(a.score - b.score) <= 0.1 * a.score) return a.area > b.area;
    return a.score > b.score;
}

std::vector<sPhotoRank> RankPhotos(std::uint8_t id, const TPolygon3D& face,
                                   const std::vector<TPixels*>& photographs,
                                   const std::vector<const TPolygon2D*>& outlines,
                                   const std::vector<TWorldCamera*>& cameras) {
    std::vector<sPhotoRank> ranks;
    // Photographs beyond the shortest of the three lists are ignored.
    const std::size_t n = std::min({photographs.size(), outlines.size(), cameras.size()});
    for (std::size_t k = 0; k < n; ++k) {
        sPhotoRank r;
        r.photo = std::int32_t(k);
        if (photographs[k] == nullptr || outlines[k] == nullptr ||
            cameras[k] == nullptr || face.GetCount() == 0) {
            ranks.push_back(r);
            continue;
        }
        const TPixels& photo = *photographs[k];
        std::uint32_t valid = 0;
        {
            const TPixelsLock lock(&photo, true);
            if (lock.Words() != nullptr) {
                TCountValidPixelsSpanProc proc(lock.Words(), photo.GetWidth(), id);
                photo.ScanConvertPolygon(*outlines[k], proc);
                valid = proc.GetCount();
            }
        }
        // The absolute value makes the outline's winding irrelevant.
        r.area = std::fabs(outlines[k]->GetSignedArea());
        const TVector3D toEye = cameras[k]->GetEye() - face[0];
        const double length = toEye.Length();
        // An eye behind the face's plane gives 0, which drops the photograph at the end. The
        // length test avoids dividing by zero when the eye lies on the first corner.
        r.cosine =
            length > 0 ? std::max(0.0, Dot(face.GetNormal(), toEye) / length) : 0.0;
        // The pixel count can exceed the exact polygon area along the edges, hence the cap. With
        // 450 valid pixels on an area of 900 and a cosine of 0.8, the score is 0.5 * 0.8 = 0.4.
        r.coverage = std::min(1.0, valid / r.area);
        r.score = r.coverage * r.cosine;
        ranks.push_back(r);
    }
    // Insertion sort: deterministic whatever the comparison does.
    for (std::size_t i = 1; i < ranks.size(); ++i) {
        const sPhotoRank moving = ranks[i];
        std::size_t j = i;
        // A record moves up only while it ranks strictly before its neighbour, so full ties stay
        // in photograph order.
        while (j > 0 && RanksBefore(moving, ranks[j - 1])) {
            ranks[j] = ranks[j - 1];
            --j;
        }
        ranks[j] = moving;
    }
    std::vector<sPhotoRank> kept;
    // Callers may get an empty list, which means that no photograph shows the face usefully.
    for (const sPhotoRank& r : ranks)
        if (r.score > 0) kept.push_back(r);
    return kept;
}

// Finds the mapping from texture coordinates to photograph pixels. With four or more corners in
// front of the camera it is a least-squares fit over those corners; with one to three, so for
// every triangle, it is built from the two sides at one corner.
TMatrix3x3 FitFaceMapping(const TPolygon3D& face, const TPolygon2D& texture,
                          TWorldCamera& camera) {
    const std::uint32_t n = std::min(face.GetCount(), texture.GetCount());
    const TVector3D eye = camera.GetEye();
    const TVector3D d = camera.GetLookAtPoint() - eye;
    // The near plane lies at 0.5 % of the way from the eye to the look-at point: 0.05 in front of
    // the eye for a point 10 away. Corners not beyond it are left out of the fit, as projecting
    // them gives no usable pixel.
    const double nearValue = Dot(d, eye + 0.005 * d);
    std::vector<std::uint32_t> front;
    std::uint32_t farthest = 0;
    double farthestValue = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double v = Dot(d, face[k]) - nearValue;
        if (v > 0) {
            front.push_back(k);
            if (front.size() == 1 || v > farthestValue) {
                farthest = k;
                farthestValue = v;
            }
        }
    }
    TMatrix3x3 m;
    // Each corner gives two equations and there are eight unknowns, so four corners are the
    // minimum.
    if (front.size() >= 4) {
        // h0 u + h1 v + h2 - h6 u x - h7 v x = x, and the same for y.
        TDenseMatrix a(std::uint32_t(2 * front.size()), 8);
        TDenseVector b(std::uint32_t(2 * front.size()));
        for (std::size_t i = 0; i < front.size(); ++i) {
            const std::uint32_t k = front[i];
            const TVector2D p = camera.Project(face[k]);
            const double u = texture[k].x, v = texture[k].y;
            double* rx = a[std::uint32_t(2 * i)];
            double* ry = a[std::uint32_t(2 * i + 1)];
            rx[0] = u, rx[1] = v, rx[2] = 1, rx[6] = -u * p.x, rx[7] = -v * p.x;
            ry[3] = u, ry[4] = v, ry[5] = 1, ry[6] = -u * p.y, ry[7] = -v * p.y;
            b[std::uint32_t(2 * i)] = p.x;
            b[std::uint32_t(2 * i + 1)] = p.y;
        }
        const TDenseVector h = a.SolveSVD(b);
        // The h values go in by columns because points are row vectors: x = (h0 u + h1 v + h2) /
        // (h6 u + h7 v + 1). The last element is fixed at 1.
        return TMatrix3x3(TVector3D(h[0], h[3], h[6]), TVector3D(h[1], h[4], h[7]),
                          TVector3D(h[2], h[5], 1));
    }
    // With no corner in front there is nothing to fit, and the default-constructed matrix is
    // returned, as in the failure cases below.
    if (front.empty()) return m;
    // The local parallelogram at the corner farthest in front, its sides cut
    // to a hundredth where they reach behind the near plane.
    const std::uint32_t next = (farthest + 1) % n;
    // Adding n before subtracting 1 keeps the unsigned index from wrapping at corner 0.
    const std::uint32_t prev = (farthest + n - 1) % n;
    const TVector3D a = face[farthest];
    TVector3D e1 = face[next] - a;
    TVector3D e2 = face[prev] - a;
    double ex = 1, ey = 1;
    if (!(Dot(d, face[next]) - nearValue > 0)) {
        e1 = 0.01 * e1;
        ex = 0.01;
    }
    if (!(Dot(d, face[prev]) - nearValue > 0)) {
        e2 = 0.01 * e2;
        ey = 0.01;
    }
    const TQuad2D photoQuad(camera.Project(a), camera.Project(a + e1),
                            camera.Project(a + e1 + e2), camera.Project(a + e2));
    TMatrix3x3 r, t;
    // The box has the cut lengths, so parameter 1 still stands for a whole side of the face even
    // when only its first hundredth was projected. That keeps r in step with t, which uses whole
    // sides.
    if (!ComputeRectToQuadMapping(photoQuad, TBox2D(0, 0, ex, ey), r)) return m;
    const TVector2D tf = texture[farthest];
    const TVector2D f1 = texture[next] - tf;
    const TVector2D f2 = texture[prev] - tf;
    const TQuad2D textureQuad(tf, tf + f1, tf + f1 + f2, tf + f2);
    if (!ComputeRectToQuadMapping(textureQuad, TBox2D(0, 0, 1, 1), t)) return m;
    // Invert changes t in place, so that it then leads from texture coordinates to side
    // parameters. A determinant near zero means that the texture corner is degenerate.
    if (!(std::fabs(t.Invert()) > 1e-9)) return m;
    // With row vectors the left factor applies first: texture to side parameters, then to
    // photograph pixels.
    return t.Multiply(r);
}

// The results are photograph pixels per unit of u and of v, each the largest found inside the
// outline. An affine mapping whose first row is (300, 400, 0) gives su = 500.
void MeasureMaxScales(const TMatrix3x3& m, const TPolygon2D& outline,
                      const TPixels& photo, double& su, double& sv) {
    TMaxScaleSpanProc proc(m);
    photo.ScanConvertPolygon(outline, proc);
    su = std::sqrt(proc.GetMaxU());
    sv = std::sqrt(proc.GetMaxV());
}

std::int32_t TextureSide(double scale, std::int32_t shift, std::int32_t maxSize) {
    const std::int32_t bound = std::max(maxSize, 1);
    // The negated test also catches NaN; 2 is the smallest side used.
    if (!(scale >= 0)) return 2;
    // Scales past any texture side are bounded before the integer part is
    // taken, so the conversion stays defined.
    const long whole = scale >= double(bound) * 2.0 ? long(bound) * 2 : long(scale);
    const long shifted = shift >= 62 ? 0 : whole >> shift;
    // A scale of 3 with a shift of 2 ends up here, as 3 >> 2 is 0.
    if (shifted == 0) return 2;
    return std::int32_t(PowerOfTwoForSize(shifted, bound));
}

// Extraction, blending and deletion all find a piece through this name, so it must depend on
// nothing but tag and k. Tag "000001" and k = 2 give "000001-000002.raw".
std::string PieceFileName(const TRefString& tag, std::uint32_t k) {
    char number[16];
    std::snprintf(number, sizeof number, "%06u", k);
    return std::string(tag.CharPointer()) + "-" + number + ".raw";
}

// The set holds only a tag and a count; the pixels live in the files. The counter is raised before
// use, so the first tag is "000001".
std::unique_ptr<TPieceSet> NewPieceSet(std::uint32_t pieceCount) {
    auto pieces = std::make_unique<TPieceSet>();
    char tag[16];
    std::snprintf(tag, sizeof tag, "%06u", ++PieceTagCounter());
    pieces->tag = TRefString(tag);
    pieces->pieceCount = pieceCount;
    return pieces;
}

// Goes through every possible name, including pieces that were never written because the
// extraction stopped early.
void DeletePieceFiles(const TPieceSet& pieces) {
    for (std::uint32_t k = 0; k < pieces.pieceCount; ++k)
        DeleteDocumentFile(TRefString(PieceFileName(pieces.tag, k).c_str()));
}

std::unique_ptr<TPieceSet> TPolyhedronPrimitive::ExtractFaceTexture(
    std::uint8_t id, std::uint32_t face, const std::vector<TPixels*>& photographs,
    const std::vector<const TPolygon2D*>& outlines,
    const std::vector<TWorldCamera*>& cameras, TProgressBar& progress) {
    if (photographs.empty() || face >= GetFaceCount()) return nullptr;
    // Settings are copied once, so all pieces of the face are made alike even if the settings
    // change meanwhile.
    const sTextureExtractionSettings settings = TextureExtractionSettings();
    if (settings.blendMode != 0 && settings.blendMode != 1) return nullptr;
    const TPolygon3D& polygon = GetMappedFacePolygon3D(face);
    const TPolygon2D& texture = GetMappedFacePolygon2D(face);
    // Declared outside the try block so that the handler can still delete the files written so
    // far.
    std::unique_ptr<TPieceSet> pieces;
    try {
        const std::vector<sPhotoRank> ranks =
            RankPhotos(id, polygon, photographs, outlines, cameras);
        if (ranks.empty()) return nullptr;
        // Only negative exponents have an effect: -2 gives a shift of 2 and so a quarter of the
        // measured scale, while 0 and above leave it as it is.
        const std::int32_t shift = std::max(0, -settings.resolutionExponent);

        // Mappings and the finest scales over every ranked photograph.
        std::vector<sRankedPhoto> ranked;
        double maxU = 0, maxV = 0;
        for (const sPhotoRank& r : ranks) {
            const std::size_t k = std::size_t(r.photo);
            sRankedPhoto p{r, FitFaceMapping(polygon, texture, *cameras[k])};
            double su = 0, sv = 0;
            MeasureMaxScales(p.mapping, *outlines[k], *photographs[k], su, sv);
            // The texture is sized for the finest photograph in each direction, so that none has
            // to lose detail beyond the configured limits.
            maxU = std::max(maxU, su);
            maxV = std::max(maxV, sv);
            ranked.push_back(p);
        }
        const int h = TextureSide(maxV, shift, settings.maxTextureSize);
        const int w = TextureSide(maxU, shift, settings.maxTextureSize);
        TMatrix3x3 toUnit;
        toUnit.SetScale(TVector2D(1.0 / w, 1.0 / h));
        // Puts the step from texels to unit coordinates in front of each mapping. This must follow
        // MeasureMaxScales, which needs the unit form to give pixels across the whole texture.
        for (sRankedPhoto& p : ranked) p.mapping = toUnit.Multiply(p.mapping);

        std::vector<std::uint8_t> map;
        // The per-texel choice is made only when the best-ranked photograph shows less than half
        // of its outline. Otherwise the map stays empty and the pieces overlap in rank order.
        if (ranked.size() > 1 && ranked[0].rank.coverage < 0.5)
            map = BuildResolutionMap(id, ranked, photographs, w, h,
                                     settings.smoothSampling);
        if (progress.IsCancelled()) return nullptr;

        const std::string baseName =
            std::string(GetName().CharPointer()) + std::to_string(face);
        const bool blending = settings.blendMode == 1;
        const bool tiffCopies =
            baseName.compare(0, sizeof kTiffCopyPrefix - 1, kTiffCopyPrefix) == 0;
        pieces = NewPieceSet(std::uint32_t(ranked.size()));
        for (std::size_t k = 0; k < ranked.size(); ++k) {
            // A cancelled extraction still returns its set, so that BlendFaceTexture can delete
            // the files already written.
            if (progress.IsCancelled()) break;
            const std::size_t photo = std::size_t(ranked[k].rank.photo);
            auto piece = CutPiece(*photographs[photo], ranked[k].mapping, w, h,
                                  settings.smoothSampling);
            // Up to here alpha is a face id; from here on it is read as coverage, so this must
            // come before the steps that clear or blend alpha.
            SelectAlphaTag(piece.get(), id, 255);
            if (blending) ExtendTextureBorder(piece.get());
            // With a map each texel belongs to exactly one photograph, so the edges are cut hard
            // and not feathered.
            if (!map.empty())
                KeepMappedTexels(*piece, map, std::uint8_t(photo));
            else if (blending)
                FeatherPieceEdges(piece.get(), 8, 4);
            // k is the rank, so BlendFaceTexture reads the best photograph first and later ones
            // only add to it.
            const std::string name = PieceFileName(pieces->tag, std::uint32_t(k));
            RawStreamer().Write(TRefString(name.c_str()), piece.get());
            if (tiffCopies) {
                const std::string copy = name + ".tif";
                if (const TImageStreamer* streamer =
                        TStreamerFactory::FindStreamer(copy.c_str()))
                    streamer->Write(TRefString(copy.c_str()), piece.get());
            }
        }
    } catch (const TMemoryException&) {
        // Out of memory: the extraction stops here with no file left over.
        if (pieces) DeletePieceFiles(*pieces);
        progress.Cancel();
        return nullptr;
    }
    return pieces;
}

// Takes over the set and uses it up: each file is deleted whether or not its piece was used, so a
// set can be blended only once.
std::unique_ptr<TPixels> TPolyhedronPrimitive::BlendFaceTexture(
    std::unique_ptr<TPieceSet> pieces, TProgressBar& progress) {
    if (!pieces) return nullptr;
    // The mode is read anew and not kept in the set, so it must not change between extraction and
    // blending.
    const std::int32_t mode = TextureExtractionSettings().blendMode;
    std::unique_ptr<TPixels> result;
    std::unique_ptr<TGaussianPyramid> g;
    std::unique_ptr<TLaplacianPyramid> l;
    bool finished = false;
    bool stepped = false;
    bool failed = false;
    // The loop never breaks off early: once finished or failed it skips the reading but still
    // deletes the remaining files.
    for (std::uint32_t k = 0; k < pieces->pieceCount; ++k) {
        const std::string name = PieceFileName(pieces->tag, k);
        if (!finished && !failed) {
            try {
                std::unique_ptr<TPixels> piece =
                    RawStreamer().Read(TRefString(name.c_str()));
                if (piece && mode == 0) {
                    // The first piece that can be read becomes the base and sets the size; pieces
                    // of another size are ignored.
                    if (!result)
                        result = std::move(piece);
                    else if (piece->GetWidth() == result->GetWidth() &&
                             piece->GetHeight() == result->GetHeight() &&
                             !CompositeTexturePiece(piece.get(), result.get()))
                        finished = true;
                } else if (piece && mode == 1) {
                    // The first piece starts both pyramids and needs no blend step. Later ones are
                    // first limited to the open coverage, and those with nothing left to add are
                    // skipped.
                    if (!g) {
                        g = std::make_unique<TGaussianPyramid>(*piece);
                        l = std::make_unique<TLaplacianPyramid>(*g, true);
                    } else if (piece->GetWidth() == int(g->GetLevelWidth(0)) &&
                               piece->GetHeight() == int(g->GetLevelHeight(0)) &&
                               LimitToUncovered(*piece, *g)) {
                        stepped = true;
                        if (!BlendStep(*g, *l, *piece)) finished = true;
                    }
                }
            } catch (const TMemoryException&) {
                // The remaining pieces are only deleted.
                failed = true;
                progress.Cancel();
            }
        }
        DeleteDocumentFile(TRefString(name.c_str()));
    }
    pieces.reset();
    if (failed) return nullptr;
    // Cancelling matters only to the pyramid mode: mode 0 still returns what it has composed,
    // which may be null, and an unknown mode returns null.
    if (progress.IsCancelled() || mode != 1)
        return mode == 0 ? std::move(result) : nullptr;
    if (!g) return nullptr;
    try {
        // BlendStep collapses the pyramid itself, so this is needed only when no second piece was
        // blended.
        if (!stepped) g->PropagateDown(*l);
        // Frees the Laplacian levels before the image is allocated, which lowers the peak memory;
        // only G is needed from here on.
        l.reset();
        auto image = std::make_unique<TPixels>(int(g->GetLevelWidth(0)),
                                               int(g->GetLevelHeight(0)));
        g->ExpandLevel(image.get(), 0);
        return image;
    } catch (const TMemoryException&) {
        progress.Cancel();
        return nullptr;
    }
}
