// The 2D renderer against an independent one: the same fills and strokes
// drawn by cairo's image surface, compared pixel by pixel, and both
// coverage sums against the analytic areas of the shapes.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "render/cairopeer.h"
#include "render/renderer2d.h"
#include "render/scanconverter.h"

namespace {

using cairopeer::Path;

// Both images are 256 pixels on a side. The case paths keep clear of the borders even with their
// stroke widths and caps, so clipping never takes anything from a coverage sum that is held
// against an analytic area.
constexpr int kSize = 256;
constexpr std::uint32_t kCairoWhite = 0x00FFFFFF;

double Red(std::uint32_t p) {
    return (p >> 16) & 255u;
}

// Coverage in units of full pixels.
double CoverageSum(const std::vector<std::uint32_t>& pixels) {
    double sum = 0;
    // White over black turns the red level into coverage: a pixel at 255 adds 1, one at 128 about
    // 0.5.
    for (std::uint32_t p : pixels) sum += Red(p) / 255.0;
    return sum;
}

// Mean absolute difference in levels over the pixels either renderer
// touched.
double MeanDifference(const std::vector<std::uint32_t>& a,
                      const std::vector<std::uint32_t>& b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Pixels blank in both images are left out, or the empty background would dilute the mean.
        // With 100 touched pixels each off by 2 levels the result is 2.0; over all 65536 pixels it
        // would be about 0.003.
        if (a[i] == 0 && b[i] == 0) continue;
        sum += std::abs(Red(a[i]) - Red(b[i]));
        ++n;
    }
    // Two blank images give 0, which looks like a perfect match; the test therefore checks first
    // that the peer drew something.
    return n ? sum / n : 0.0;
}

// Shoelace area of a flattened closed outline.
double PolygonArea(const std::vector<double>& xy) {
    double twice = 0;
    const std::size_t n = xy.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // The wrap to point 0 supplies the closing side. The unit square (0,0), (1,0), (1,1),
        // (0,1) adds 0 + 1 + 1 + 0 = 2, half of which is its area; the sign only tells the
        // orientation and is dropped on return.
        const std::size_t j = (i + 1) % n;
        twice += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    return std::abs(twice) / 2;
}

// The outline of |p| (a single closed subpath) with cubics sampled finely.
std::vector<double> FineOutline(const Path& p) {
    std::vector<double> out;
    double cx = 0, cy = 0;
    for (std::uint32_t i = 0; i < p.count(); ++i) {
        const float* v = &p.xy[2 * i];
        if ((p.flags[i] & kDraskPointCubic) && i + 2 < p.count()) {
            // Starts at 1 because the point at t = 0 was pushed already as the end of the previous
            // piece.
            for (int k = 1; k <= 2000; ++k) {
                const double t = k / 2000.0, s = 1 - t;
                for (int c = 0; c < 2; ++c) {
                    const double p0 = c ? cy : cx;
                    out.push_back(s * s * s * p0 + 3 * s * s * t * v[c] +
                                  3 * s * t * t * v[2 + c] + t * t * t * v[4 + c]);
                }
            }
            // Steps onto the curve's end point, so that cx and cy below become the start of the
            // next piece and the loop's own increment passes the whole triple.
            i += 2;
        } else {
            out.push_back(v[0]);
            out.push_back(v[1]);
        }
        cx = p.xy[2 * i];
        cy = p.xy[2 * i + 1];
    }
    return out;
}

Path Star(double cx, double cy, double r) {
    Path p;
    for (int k = 0; k < 5; ++k) {
        // Each step turns by 144 degrees and so skips a corner. The outline winds twice round the
        // centre, which makes the inner pentagon solid by the non-zero rule and a hole by
        // even-odd.
        const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
        const float x = static_cast<float>(cx + r * std::cos(a));
        const float y = static_cast<float>(cy + r * std::sin(a));
        k == 0 ? p.Move(x, y) : p.Line(x, y);
    }
    p.Close();
    return p;
}

Path Polygon(double cx, double cy, double r, int sides, double phase) {
    Path p;
    for (int k = 0; k < sides; ++k) {
        const double a = phase + 2 * std::numbers::pi * k / sides;
        const float x = static_cast<float>(cx + r * std::cos(a));
        const float y = static_cast<float>(cy + r * std::sin(a));
        k == 0 ? p.Move(x, y) : p.Line(x, y);
    }
    p.Close();
    return p;
}

Path Blob() {
    Path p;
    p.Move(40.3f, 128.2f);
    p.Cubic(40, 20, 210, 30, 215.6f, 120.4f);
    // Ends exactly on the starting point, so the close adds no side of its own.
    p.Cubic(220, 230, 60, 240, 40.3f, 128.2f);
    p.Close();
    return p;
}

// The list holds x, y pairs, so its length must be even. The path is left open, which is what
// gives the strokes their caps.
Path Polyline(std::initializer_list<float> xy) {
    Path p;
    for (std::size_t i = 0; i < xy.size(); i += 2) {
        const float x = xy.begin()[i], y = xy.begin()[i + 1];
        i == 0 ? p.Move(x, y) : p.Line(x, y);
    }
    return p;
}

struct PeerCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits; CubicBlobFill is compared by name in the test as well.
    const char* name;
    Path path;
    bool stroke;
    std::uint32_t rule;  // fills
    float halfWidth;     // strokes
    std::uint32_t join, cap;
    double area;  // analytic area, 0: none to compare
    // Cairo gets the cubics already cut into the renderer's pieces, so that
    // the stroke outline is compared rather than the flattening.
    bool peerFlattened = false;
};

// |p| with every cubic replaced by the straight pieces the renderer uses.
Path Flattened(const Path& p) {
    Path out;
    float cur[2] = {0, 0};
    for (std::uint32_t i = 0; i < p.count(); ++i) {
        const float* v = &p.xy[2 * i];
        if ((p.flags[i] & kDraskPointCubic) && i + 2 < p.count()) {
            const std::uint32_t n = DraskCubicPieces(cur, v, v + 2, v + 4);
            // The start of each piece is ignored because the path being built already stands
            // there.
            DraskFlattenCubic(
                cur, v, v + 2, v + 4, n,
                [&out](float, float, float x1, float y1) { out.Line(x1, y1); });
            i += 2;
        } else if (p.flags[i] & kDraskPointLine) {
            out.Line(v[0], v[1]);
        } else {
            // Any flag other than line or cubic lands here, so the input may hold only moves,
            // lines and cubics.
            out.Move(v[0], v[1]);
        }
        // Read after i has moved to the end of a cubic, since the close flag sits on the last
        // point of a subpath.
        if (p.flags[i] & kDraskPointClose) out.Close();
        cur[0] = p.xy[2 * i];
        cur[1] = p.xy[2 * i + 1];
    }
    return out;
}

// Analytic areas of a straight stroke of length |l|.
double ButtArea(double l, double r) {
    return 2 * r * l;
}

std::vector<PeerCase> Cases() {
    const double l = std::hypot(170.0, 90.0);
    std::vector<PeerCase> cases;
    // A square with its corners 90 from the centre has sides of 90 times the root of 2, hence an
    // area of 16200.
    cases.push_back({"RotatedSquareFill", Polygon(128, 128, 90, 4, 0.3), false, 0, 0, 0,
                     0, 2 * 90.0 * 90.0});
    // Twelve triangles of 0.5 x 100 x 100 x sin 30 degrees = 2500 each make 30000.
    cases.push_back({"DodecagonFill", Polygon(120.5, 130.25, 100, 12, 0.1), false, 0, 0,
                     0, 0,
                     0.5 * 12 * 100.0 * 100.0 * std::sin(2 * std::numbers::pi / 12)});
    cases.push_back({"CubicBlobFill", Blob(), false, 0, 0, 0, 0, 0});
    cases.push_back({"StarNonZero", Star(128, 130, 110), false, 0, 0, 0, 0, 0});
    cases.push_back({"StarEvenOdd", Star(128, 130, 110), false, 1, 0, 0, 0, 0});
    cases.push_back({"WideButtLine", Polyline({40.2f, 60.7f, 210.2f, 150.7f}), true, 0,
                     14, kDraskJoinMiter, kDraskCapButt, ButtArea(l, 14)});
    // Each square cap lengthens the line by the half width 14, so 28 is added to its length of
    // about 192.35.
    cases.push_back({"WideSquareLine", Polyline({40.2f, 60.7f, 210.2f, 150.7f}), true, 0,
                     14, kDraskJoinMiter, kDraskCapSquare, ButtArea(l + 28, 14)});
    // The two round caps are half disks and together add one whole disk of radius 14, about 616
    // pixels.
    cases.push_back({"WideRoundLine", Polyline({40.2f, 60.7f, 210.2f, 150.7f}), true, 0,
                     14, kDraskJoinRound, kDraskCapRound,
                     ButtArea(l, 14) + std::numbers::pi * 14 * 14});
    cases.push_back(
        {"MiterPolyline",
         Polyline({20.5f, 30.2f, 120.3f, 40.7f, 200.1f, 140.4f, 60.6f, 220.9f}), true, 0,
         3, kDraskJoinMiter, kDraskCapButt, 0});
    cases.push_back(
        {"BevelPolyline",
         Polyline({20.5f, 30.2f, 120.3f, 40.7f, 200.1f, 140.4f, 60.6f, 220.9f}), true, 0,
         2.5f, kDraskJoinBevel, kDraskCapSquare, 0});
    cases.push_back(
        {"RoundPolyline",
         Polyline({20.5f, 30.2f, 120.3f, 40.7f, 200.1f, 140.4f, 60.6f, 220.9f}), true, 0,
         4, kDraskJoinRound, kDraskCapRound, 0});
    cases.push_back({"ClosedHexagonStroke", Polygon(128, 128, 80, 6, 0.2), true, 0, 5,
                     kDraskJoinMiter, kDraskCapButt, 0});
    cases.push_back(
        {"CubicStroke", Blob(), true, 0, 3, kDraskJoinBevel, kDraskCapButt, 0, true});
    return cases;
}

class CairoPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(CairoPeer, MatchesCairosImageSurface) {
    const PeerCase& c = GetParam();
    cairopeer::Image ours(kSize, kSize), theirs(kSize, kSize);
    TDrask2DRenderer r;
    r.SetOutputBitmap(ours.info());
    r.SetFillColorPacked(kCairoWhite);
    r.SetStrokeColorPacked(kCairoWhite);
    if (c.stroke) {
        r.SetHalfLineWidth(c.halfWidth);
        r.SetLineJoin(c.join);
        r.SetLineCap(c.cap);
        r.StrokePath(c.path.count(), c.path.xy.data(), c.path.flags.data());
        cairopeer::Stroke(theirs, c.peerFlattened ? Flattened(c.path) : c.path,
                          c.halfWidth, c.join, c.cap, kCairoWhite);
    } else {
        r.SetFillRule(c.rule);
        r.FillPath(c.path.count(), c.path.xy.data(), c.path.flags.data());
        cairopeer::Fill(theirs, c.path, c.rule, kCairoWhite);
    }
    // Cairo may hold drawing back, so its surface is flushed before the pixels are read directly.
    theirs.Flush();
    const double ourSum = CoverageSum(ours.pixels());
    const double theirSum = CoverageSum(theirs.pixels());
    // Stops the case when the peer drew next to nothing; the comparisons below would otherwise say
    // little.
    ASSERT_GT(theirSum, 100.0);
    EXPECT_LT(MeanDifference(ours.pixels(), theirs.pixels()), 3.0);
    EXPECT_NEAR(ourSum, theirSum, theirSum * 0.01);
    double area = c.area;
    // The table leaves the blob's area at 0 because it has no short formula; it is integrated here
    // from the finely sampled outline.
    if (!c.stroke && area == 0 && c.rule == 0 && std::string(c.name) == "CubicBlobFill") {
        area = PolygonArea(FineOutline(c.path));
    }
    if (area > 0) {
        // Both renderers are held to the area separately, within 0.5 percent (81 pixels for the
        // square of 16200), so an error common to both would still show.
        EXPECT_NEAR(ourSum, area, area * 0.005) << "cairo " << theirSum;
        EXPECT_NEAR(theirSum, area, area * 0.005);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CairoPeer, ::testing::ValuesIn(Cases()),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

}  // namespace
