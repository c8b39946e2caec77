// The independent 2D renderer that the path renderer's tests and
// benchmarks compare against: cairo's image surface drawing into the same
// kind of 32-bit 0x00RRGGBB pixels, fed from the same point and flag lists.
// Only tests and benchmarks include this header (they link cairo).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "render/pixelbufferinfo.h"
#include "render/renderer2d.h"

namespace cairopeer {

// A path as the renderer takes it: (x, y) pairs and one flag per point.
// Quadratic points are not used here (the renderer draws them straight).
struct Path {
    std::vector<float> xy;
    std::vector<std::uint8_t> flags;

    void Move(float x, float y) { Add(x, y, kDraskPointMove); }
    void Line(float x, float y) { Add(x, y, kDraskPointLine); }
    void Cubic(float ax, float ay, float bx, float by, float x, float y) {
        Add(ax, ay, kDraskPointCubic);
        Add(bx, by, kDraskPointCubic);
        Add(x, y, kDraskPointCubic);
    }
    void Close() { flags.back() |= kDraskPointClose; }
    std::uint32_t count() const { return static_cast<std::uint32_t>(flags.size()); }

  private:
    void Add(float x, float y, std::uint8_t f) {
        xy.push_back(x);
        xy.push_back(y);
        flags.push_back(f);
    }
};

// A black top-down 32-bit image with a cairo context over the same pixels.
class Image {
  public:
    Image(int width, int height)
        : width_(width),
          height_(height),
          stride_(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)),
          pixels_(static_cast<std::size_t>(stride_ / 4) * height, 0u) {
        surface_ = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_RGB24, width,
            height, stride_);
        cr_ = cairo_create(surface_);
        info_.Setup(reinterpret_cast<std::uint8_t*>(pixels_.data()),
                    static_cast<std::uint32_t>(stride_),
                    static_cast<std::uint32_t>(width), height, 32, 32, 4, 1,
                    kDraskFormatView32);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }

    cairo_t* cr() { return cr_; }
    const TPixelBufferInfo& info() const { return info_; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Cairo's writes become visible in the pixels.
    void Flush() { cairo_surface_flush(surface_); }
    void Clear() {
        Flush();
        std::fill(pixels_.begin(), pixels_.end(), 0u);
        cairo_surface_mark_dirty(surface_);
    }

  private:
    int width_, height_, stride_;
    std::vector<std::uint32_t> pixels_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    TPixelBufferInfo info_;
};

inline void AppendPath(cairo_t* cr, const Path& p) {
    cairo_new_path(cr);
    for (std::uint32_t i = 0; i < p.count(); ++i) {
        const std::uint8_t f = p.flags[i];
        const double x = p.xy[2 * i], y = p.xy[2 * i + 1];
        if ((f & kDraskPointCubic) && i + 2 < p.count()) {
            cairo_curve_to(cr, x, y, p.xy[2 * i + 2], p.xy[2 * i + 3], p.xy[2 * i + 4],
                           p.xy[2 * i + 5]);
            i += 2;
        } else if (f & kDraskPointLine) {
            cairo_line_to(cr, x, y);
        } else {
            cairo_move_to(cr, x, y);
        }
        if (p.flags[i] & kDraskPointClose) cairo_close_path(cr);
    }
}

inline void SetColour(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255u) / 255.0, ((rgb >> 8) & 255u) / 255.0,
                         (rgb & 255u) / 255.0);
}

// Fills |p| by the renderer's |fillRule| (0 non-zero, else even-odd).
inline void Fill(Image& image, const Path& p, std::uint32_t fillRule, std::uint32_t rgb) {
    cairo_t* cr = image.cr();
    AppendPath(cr, p);
    SetColour(cr, rgb);
    cairo_set_fill_rule(
        cr, fillRule == 0 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
}

// Strokes |p| with the renderer's half width, join and cap codes.
inline void Stroke(Image& image, const Path& p, float halfWidth, std::uint32_t join,
                   std::uint32_t cap, std::uint32_t rgb) {
    cairo_t* cr = image.cr();
    AppendPath(cr, p);
    SetColour(cr, rgb);
    cairo_set_line_width(cr, 2.0 * halfWidth);
    // The renderer mitres turns with a cosine above -0.3, that is corners
    // of more than 72.5 degrees: a miter length of 1 / sin(36.27 degrees).
    cairo_set_miter_limit(cr, 1.6903);
    cairo_set_line_join(cr, join == kDraskJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : join == kDraskJoinMiter ? CAIRO_LINE_JOIN_MITER
                                                      : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_line_cap(cr, cap == kDraskCapRound    ? CAIRO_LINE_CAP_ROUND
                           : cap == kDraskCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
}

}  // namespace cairopeer
