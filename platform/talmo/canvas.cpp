// Canvases over images and the window.
#include "platform/talmo/canvas.h"

#include <algorithm>

#include "platform/talmo/talmoerror.h"

namespace {

// Holds an image for the scope; Ok() false when it could not be held.
class CHeld {
  public:
    explicit CHeld(CImage& image) : image_(image), held_(image.Hold() != 0) {}
    ~CHeld() {
        // A Hold that failed has nothing to give back, so Release is called only for one that
        // succeeded.
        if (held_) {
            image_.Release(1, 0);
        }
    }
    // A copy would release the same hold a second time.
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;
    bool Ok() const { return held_; }

  private:
    CImage& image_;
    bool held_;
};

}  // namespace

CImCanvas::~CImCanvas() = default;

long CImCanvas::FillRect(const CiRect& rect, CImVector colour) {
    if (image_ == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // SetIVs fills the active area, which the saver narrows to the rectangle until the return.
    CSgAcSaver area(*image_, rect);
    return image_->SetIVs(colour);
}

long CImCanvas::BlendRect(const CiRect& rect, CImVector colour) {
    if (image_ == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    CSgAcSaver area(*image_, rect);
    return image_->BlendIVs(256, colour);
}

long CImCanvas::FrameRect(const CiRect& rect, CImVector colour, long thickness) {
    if (rect.IsEmpty() || thickness <= 0) {
        return SetErr_(kTalmoNoErr);
    }
    // The clamp keeps the strips inside the rectangle. For one 10 wide and 3 high with thickness
    // 5, t is 3, and the top and bottom strips both cover the whole of it. The strips also overlap
    // at the corners, which does no harm because FillRect sets pixels and does not blend.
    const long t = std::min({thickness, rect.Height(), rect.Width()});
    TALMO_RETURN_IF_ERROR(
        FillRect(CiRect(rect.top, rect.left, rect.top + t, rect.right), colour));
    TALMO_RETURN_IF_ERROR(
        FillRect(CiRect(rect.bottom - t, rect.left, rect.bottom, rect.right), colour));
    TALMO_RETURN_IF_ERROR(
        FillRect(CiRect(rect.top, rect.left, rect.bottom, rect.left + t), colour));
    return FillRect(CiRect(rect.top, rect.right - t, rect.bottom, rect.right), colour);
}

long CImCanvas::DrawText(const CFoStyle& style, const char* text, const C2Vector& origin,
                         const CiRect& clip) {
    if (image_ == nullptr || text == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // Both the origin and the active area are changed below, so the image's state is saved as a
    // whole and the caller finds it as it was.
    CSgStSaver state(*image_);
    image_->SetLogicalOrigin(C2iVector());
    // An empty clip means no clip, so a caller whose clip has shrunk to nothing must leave out the
    // call itself. The intersection means a clip can narrow the image's active area but never
    // widen it.
    if (clip.NotEmpty()) {
        image_->SetActiveArea(image_->ActiveArea().Intersect(clip));
    }
    return style.Draw(text, origin, *image_);
}

CCanvas::CCanvas(CSpoolSys* spoolSys, int width, int height, CMenuBar* menuBar)
    : CImCanvas(nullptr), menuBar_(menuBar), width_(width), height_(height) {
    // Each early return leaves valid_ false, and ComposeFrame then refuses to work on images that
    // may not exist.
    if (width <= 0 || height <= 0) {
        return;
    }
    back_ = std::make_unique<CImage>(CImCreation(spoolSys, width, height), CImParms());
    frame_ = std::make_unique<CImage>(CImCreation(spoolSys, width, height), CImParms());
    if (!back_->IsValid() || !frame_->IsValid()) {
        return;
    }
    // The program's drawing goes to the back image; frame_ serves only for composing. FillRect
    // below needs this first, as it fails while no image is set.
    SetImage(back_.get());
    if (FillRect(back_->TotalArea(), 0xFFFFFFFFu) != 0) {
        return;
    }
    style_ = std::make_unique<CFoStyle>("helvetica 12 black");
    valid_ = true;
}

CCanvas::~CCanvas() = default;

int CCanvas::MenuBarHeight() const {
    return menuBar_ != nullptr ? menuBar_->Height() : 0;
}

CiRect CCanvas::ContentArea() const {
    return CiRect(MenuBarHeight(), 0, height_, width_);
}

long CCanvas::DrawMenuBar(CImCanvas& on) const {
    if (menuBar_ == nullptr || menuBar_->Hidden()) {
        return SetErr_(kTalmoNoErr);
    }
    const long h = CMenuBar::kHeight;
    TALMO_RETURN_IF_ERROR(on.FillRect(CiRect(0, 0, h - 1, width_), kBarColour));
    TALMO_RETURN_IF_ERROR(on.FillRect(CiRect(h - 1, 0, h, width_), kBarLine));
    const bool textOk = style_ != nullptr && style_->IsValid();
    // Text sits on a baseline centred in its row by the font's metrics.
    auto baseline = [&](long top, long rowHeight) {
        const long ascent = textOk ? style_->Ascent() : 0;
        const long descent = textOk ? style_->Descent() : 0;
        // The space left over is split above and below the text. With a row of 20, ascent 10 and
        // descent 4, the baseline lies 3 + 10 = 13 rows below the top.
        return static_cast<float>(top + (rowHeight - ascent - descent) / 2 + ascent);
    };
    CFoStyle* style = style_.get();
    auto text = [&](const std::string& s, long left, long top, long rowHeight,
                    std::uint32_t colour, const CiRect& clip) -> long {
        // Without a usable font the bar, lists and marks are still drawn, and the missing text is
        // no error.
        if (!textOk) {
            return kTalmoNoErr;
        }
        // All texts share one style object, so the colour is set anew before each.
        style->SetColor(colour);
        return on.DrawText(
            *style, s.c_str(),
            C2Vector(static_cast<float>(left + 6), baseline(top, rowHeight)), clip);
    };
    const int open = menuBar_->OpenMenu();
    for (int number : menuBar_->BarMenus()) {
        const CMenu* menu = menuBar_->Menu(number);
        const CiRect title = menuBar_->TitleRect(number);
        // The open menu's title is inverted: a fill in the text colour here, then text in the list
        // colour.
        if (number == open) {
            TALMO_RETURN_IF_ERROR(
                on.FillRect(CiRect(title.top, title.left, title.bottom - 1, title.right),
                            kTextColour));
        }
        TALMO_RETURN_IF_ERROR(text(menu->Title(), title.left, title.top, h - 1,
                                   number == open           ? kListColour
                                   : menuBar_->BarEnabled() ? kTextColour
                                                            : kGreyedColour,
                                   title));
    }
    if (open == 0) {
        return SetErr_(kTalmoNoErr);
    }
    const CMenu* menu = menuBar_->Menu(open);
    const CiRect list = menuBar_->ListRect(open);
    TALMO_RETURN_IF_ERROR(on.FillRect(list, kListColour));
    for (int item = 1; item <= menu->Count(); ++item) {
        const sMenuItem* entry = menu->Item(item);
        // Items count from 1, so item 3 starts two item heights below the top of the list.
        const long top = list.top + (item - 1) * CMenuBar::kItemHeight;
        const CiRect row(top, list.left, top + CMenuBar::kItemHeight, list.right);
        if (entry->separator) {
            const long mid = top + CMenuBar::kItemHeight / 2;
            TALMO_RETURN_IF_ERROR(on.FillRect(
                CiRect(mid, list.left + 4, mid + 1, list.right - 4), kBarLine));
            continue;
        }
        if (entry->checked) {
            // A check box's filled square before the text.
            const long mid = top + CMenuBar::kItemHeight / 2;
            // The mark takes columns left + 1 to left + 4, and the text starts at left + 6, so the
            // two do not touch.
            TALMO_RETURN_IF_ERROR(on.FillRect(
                CiRect(mid - 2, list.left + 1, mid + 2, list.left + 5), kTextColour));
        }
        // The text after a tab goes in the shortcut column: "Open\tCtrl+O" gives the label "Open"
        // and the shortcut "Ctrl+O". Without a tab, find answers npos and substr takes the whole
        // text.
        const std::size_t tab = entry->text.find('\t');
        std::string label = entry->text.substr(0, tab);
        if (entry->submenu != 0) {
            label += " >";
        }
        const std::uint32_t colour = entry->enabled ? kTextColour : kGreyedColour;
        TALMO_RETURN_IF_ERROR(
            text(label, list.left, top, CMenuBar::kItemHeight, colour, row));
        if (tab != std::string::npos) {
            TALMO_RETURN_IF_ERROR(text(entry->text.substr(tab + 1),
                                       list.left + CMenuBar::kShortcutColumn, top,
                                       CMenuBar::kItemHeight, colour, row));
        }
    }
    // The frame comes last, since row texts are clipped to the full width of the list and could
    // otherwise cover its edges.
    return on.FrameRect(list, kBarLine);
}

long CCanvas::ComposeFrame(CImage& frame) const {
    if (!valid_) {
        return SetErr_(kTalmoBadParameter);
    }
    {
        CSgStSaver state(frame);
        frame.ResetActiveArea();
        frame.SetLogicalOrigin(C2iVector());
        // The program may have left its own origin and active area on the back image. They are set
        // aside for a full copy and restored at the end of the block, even when the copy fails.
        CSgStSaver backState(*back_);
        back_->ResetActiveArea();
        back_->SetLogicalOrigin(C2iVector());
        TALMO_RETURN_IF_ERROR(frame.CopyIVs(*back_));
    }
    CImCanvas on(&frame);
    return DrawMenuBar(on);
}

void CCanvas::Invalidate(const CiRect& area) {
    // One rectangle covers all marks, so two small marks in opposite corners present everything
    // between them as well. Clipping to the canvas keeps PresentChanged from handing the back end
    // pixels outside the frame.
    changed_ = changed_.Union(area.Intersect(CiRect(0, 0, height_, width_)));
}

long CCanvas::PresentChanged(MTalmoBackEnd* backEnd) {
    if (changed_.IsEmpty()) {
        return SetErr_(kTalmoNoErr);
    }
    // An open list lies over the content, and copying the back image there would wipe it from the
    // frame, so everything is composed again.
    if (menuBar_ != nullptr && menuBar_->OpenMenu() != 0) {
        return Present(backEnd);
    }
    const CiRect area = changed_;
    {
        CSgStSaver state(*frame_);
        frame_->SetLogicalOrigin(C2iVector());
        frame_->SetActiveArea(area);
        CSgStSaver backState(*back_);
        back_->SetLogicalOrigin(C2iVector());
        back_->SetActiveArea(area);
        TALMO_RETURN_IF_ERROR(frame_->CopyIVs(*back_));
    }
    // The copy has overwritten the bar's rows within the area, so the bar is drawn again. A change
    // wholly below it leaves the bar in frame_ untouched.
    if (area.top < MenuBarHeight()) {
        CImCanvas on(frame_.get());
        TALMO_RETURN_IF_ERROR(DrawMenuBar(on));
    }
    // Cleared only after composing has succeeded, so that an error above keeps the area marked for
    // the next call.
    changed_ = CiRect();
    if (backEnd == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The hold has to last until the back end has taken the pixels, so it is kept to the end of
    // the function.
    CHeld held(*frame_);
    if (!held.Ok()) {
        return SetErr_(kTalmoMemory);
    }
    backEnd->PresentArea(frame_->Pixels(), width_, height_, width_, int(area.left),
                         int(area.top), int(area.Width()), int(area.Height()));
    ++presents_;
    return SetErr_(kTalmoNoErr);
}

long CCanvas::Present(MTalmoBackEnd* backEnd) {
    // The whole frame is composed here, which covers whatever areas were marked.
    changed_ = CiRect();
    TALMO_RETURN_IF_ERROR(ComposeFrame(*frame_));
    // Without a back end the frame is still composed, but it does not count as a present.
    if (backEnd == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CHeld held(*frame_);
    if (!held.Ok()) {
        return SetErr_(kTalmoMemory);
    }
    backEnd->Present(frame_->Pixels(), width_, height_, width_);
    ++presents_;
    return SetErr_(kTalmoNoErr);
}
