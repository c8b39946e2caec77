// The element framework's frame beside cairo's image surface drawing the
// same scene: a host canvas of 1024 x 768 with 200 elements from a fixed
// seed, 80 opaque fills, 60 images of 48 x 48 with an alpha ramp and 60
// texts of 23 characters in Liberation Sans 14. Ours repaints the whole
// canvas (every element rendered, the glyphs from the style's cache after
// the first frame); cairo fills the same rectangles, paints the same
// images (premultiplied, as cairo keeps them) and shows the same texts.
// Then one fill moves by a few pixels: ours repaints what it uncovers and
// covers; cairo's side of that is left out (it has no scene to update).
// Prints ours / cairo for the full frame and the time of one move.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sidebyside.h"
#include "platform/talmo/appl.h"
#include "talmoui/hocanvas.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kFills = 80, kImages = 60, kTexts = 60;
constexpr int kImageSide = 48;
constexpr const char* kText = "Solve cameras and faces";  // 23 characters
constexpr const char* kStyle = "$helvetica 14 black";

struct sItem {
    CiRect at;
    std::uint32_t colour;
};

struct sScene {
    std::vector<sItem> fills, images, texts;
    std::vector<std::uint32_t> image;  // kImageSide^2, not premultiplied
};

const sScene& Scene() {
    static const sScene scene = [] {
        sScene s;
        std::mt19937 rng(53);
        std::uniform_int_distribution<int> x(0, kWidth - 220), y(0, kHeight - 140),
            w(20, 200), h(20, 120);
        std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
        for (int i = 0; i < kFills; ++i) {
            const int l = x(rng), t = y(rng);
            s.fills.push_back(
                {CiRect{t, l, t + h(rng), l + w(rng)}, 0xFF000000u | colour(rng)});
        }
        for (int i = 0; i < kImages; ++i) {
            const int l = x(rng), t = y(rng);
            s.images.push_back({CiRect{t, l, t + kImageSide, l + kImageSide}, 0});
        }
        for (int i = 0; i < kTexts; ++i) {
            const int l = x(rng), t = y(rng);
            s.texts.push_back({CiRect{t, l, t + 20, l + 200}, 0});
        }
        for (int r = 0; r < kImageSide; ++r) {
            for (int c = 0; c < kImageSide; ++c) {
                const std::uint32_t a =
                    std::uint32_t(255 * (r + c) / (2 * kImageSide - 2));
                s.image.push_back(a << 24 | std::uint32_t(c * 5) << 16 |
                                  std::uint32_t(r * 5) << 8 | 0x80u);
            }
        }
        return s;
    }();
    return scene;
}

CElemCreate At(const CiRect& r) {
    return CElemCreate(r, 1, 1, 0, "", nullptr, nullptr);
}

// Our side: the scene as an element tree on a host canvas.
struct sOurs {
    sOurs() {
        CTalmoUI::Initialize();
        const CImVector bk(0xFFFFFFFFu);
        canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, kHeight, kWidth}, nullptr, 1,
                                             CElCanvas::kStyleDefault, &bk, 0);
        CElement& root = *canvas->HoElement();
        root.EnableBlitter(0);
        const sScene& s = Scene();
        long priority = 16;
        for (const sItem& f : s.fills) {
            auto* e = new CCoElement(At(f.at));
            e->SetSolidFill(1, 0);
            e->SetFillColor(CImVector(f.colour), 0);
            root.AddDescendent(e, priority++, 0, nullptr, CExSysCreation());
            moved = moved ? moved : e;
        }
        for (const sItem& i : s.images) {
            auto* image = new CImage(CImCreation(appl.SpoolSys(), kImageSide, kImageSide),
                                     CImParms());
            image->Hold();
            std::copy(s.image.begin(), s.image.end(), image->Pixels());
            image->Release(1, 0);
            auto* e = new CImElement(At(i.at));
            e->SetImUseAlpha(1, 0);
            e->SetImage(image, 0, 1, 0, 0, 0);
            root.AddDescendent(e, priority++, 0, nullptr, CExSysCreation());
        }
        for (const sItem& t : s.texts) {
            auto* e = new CTxElement(At(t.at));
            e->SetTxStyle(new CFoStyle(kStyle), 1, 1, 1, 0);
            e->SetTxLogicalOrigin(C2Vector(0.0f, 15.0f), 1, 1, 0);
            e->SetTxLocalString(kText, 0, 1, 1, 1, 0);
            e->SetTxDestructString(1);
            root.AddDescendent(e, priority++, 0, nullptr, CExSysCreation());
        }
        FullRepaint();
    }
    ~sOurs() {
        canvas.reset();
        CTalmoUI::Terminate();
    }
    void FullRepaint() {
        canvas->HoElement()->SetMustRender(1);
        canvas->Repaint(nullptr);
    }
    // Moves the first fill by |dx| pixels across, repainting what changed.
    void Move(int dx) {
        moved->SetLocation(moved->Location().Offset(C2iVector(dx, 0)), 1);
    }

    CAppl appl;
    std::unique_ptr<CHoCanvas> canvas;
    CElement* moved = nullptr;
};

// Cairo's side: the same scene on an image surface.
struct sCairo {
    sCairo() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cr = cairo_create(surface);
        const sScene& s = Scene();
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kImageSide, kImageSide);
        cairo_surface_flush(image);
        auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image));
        const int stride = cairo_image_surface_get_stride(image) / 4;
        for (int r = 0; r < kImageSide; ++r) {
            for (int c = 0; c < kImageSide; ++c) {
                const std::uint32_t p = s.image[std::size_t(r * kImageSide + c)];
                const std::uint32_t a = p >> 24;
                const auto pm = [&](int shift) {
                    return ((p >> shift & 0xFF) * a + 127) / 255;
                };
                px[r * stride + c] = a << 24 | pm(16) << 16 | pm(8) << 8 | pm(0);
            }
        }
        cairo_surface_mark_dirty(image);
        cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 14.0);
        Frame();
    }
    ~sCairo() {
        cairo_surface_destroy(image);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Frame() {
        const sScene& s = Scene();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const sItem& f : s.fills) {
            cairo_set_source_rgb(cr, (f.colour >> 16 & 0xFF) / 255.0,
                                 (f.colour >> 8 & 0xFF) / 255.0,
                                 (f.colour & 0xFF) / 255.0);
            cairo_rectangle(cr, f.at.left, f.at.top, f.at.Width(), f.at.Height());
            cairo_fill(cr);
        }
        for (const sItem& i : s.images) {
            cairo_set_source_surface(cr, image, i.at.left, i.at.top);
            cairo_paint(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const sItem& t : s.texts) {
            cairo_move_to(cr, t.at.left, t.at.top + 15);
            cairo_show_text(cr, kText);
        }
        cairo_surface_flush(surface);
    }
    cairo_surface_t* surface;
    cairo_surface_t* image;
    cairo_t* cr;
};

sOurs& Ours() {
    static sOurs ours;
    return ours;
}
sCairo& Cairo() {
    static sCairo peer;
    return peer;
}

void BM_OursFullRepaint(benchmark::State& state) {
    sOurs& ours = Ours();
    const auto start = sidebyside::ThreadClock::now();
    for (auto _ : state) {
        ours.FullRepaint();
    }
    sidebyside::Record("full repaint", state, sidebyside::SecondsSince(start));
}

void BM_CairoFullFrame(benchmark::State& state) {
    sCairo& peer = Cairo();
    const auto start = sidebyside::ThreadClock::now();
    for (auto _ : state) {
        peer.Frame();
    }
    sidebyside::Record("cairo frame", state, sidebyside::SecondsSince(start));
}

void BM_OursOneMovedElement(benchmark::State& state) {
    sOurs& ours = Ours();
    int dx = 3;
    for (auto _ : state) {
        ours.Move(dx);
        dx = -dx;
    }
}

BENCHMARK(BM_OursFullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursOneMovedElement)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return sidebyside::RunAndPrintRatios(argc, argv, {{"full repaint", "cairo frame"}});
}
