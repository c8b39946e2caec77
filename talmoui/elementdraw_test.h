// Helpers of the drawing tests: an application that keeps what it tells
// the user, a clock the test sets, and an element that fills what it must
// draw with one colour, counts and logs its Render calls and can report an
// opaque part or fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "talmoui/element.h"
#include "talmoui/hocanvas.h"

class CTellingAppl : public CAppl {
  public:
    void Tell(long code) override {
        told.push_back(code);
        CAppl::Tell(code);
    }
    std::vector<long> told;
};

// Sets the canvases' millisecond clock for a test; the system clock again
// afterwards.
class CFakeClock {
  public:
    explicit CFakeClock(std::uint64_t start) : ms(start) {
        CHoCanvas::SetMilliSource([this] { return ms; });
    }
    ~CFakeClock() { CHoCanvas::SetMilliSource(nullptr); }
    CFakeClock(const CFakeClock&) = delete;
    CFakeClock& operator=(const CFakeClock&) = delete;
    std::uint64_t ms;
};

class CFillElement : public CElement {
  public:
    CFillElement(const CElemCreate& c, CImVector colour,
                 std::vector<std::string>* log = nullptr)
        : CElement(c), colour_(colour), log_(log) {}

    long Render(unsigned long layer, CImage* image) override {
        ++renders;
        areas.push_back(image->LogicalActiveArea());
        if (log_) {
            log_->push_back(std::string(Name()) + "@" + std::to_string(layer));
        }
        if (fail != 0) {
            return fail;
        }
        return layer == 0 ? image->SetIVs(colour_) : 0;
    }
    unsigned char Transparent(CiRect& area) override {
        area = opaque;
        return opaque.IsEmpty() ? 1 : 0;
    }

    int renders = 0;
    std::vector<CiRect> areas;  // the active areas drawn, local coordinates
    CiRect opaque;              // local coordinates
    long fail = 0;

  private:
    CImVector colour_;
    std::vector<std::string>* log_;
};

// The pixel at (x, y) of |image| (grid coordinates).
inline std::uint32_t PixelAt(CImage& image, long x, long y) {
    image.Hold();
    const std::uint32_t v = image.Pixels()[y * image.Width() + x];
    image.Release(0, 0);
    return v;
}

// All pixels of |image|, row by row.
inline std::vector<std::uint32_t> PixelsOf(CImage& image) {
    image.Hold();
    std::vector<std::uint32_t> all(image.Pixels(),
                                   image.Pixels() + image.Width() * image.Height());
    image.Release(0, 0);
    return all;
}
