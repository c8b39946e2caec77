// The scrolling list, its scroll bars and groove, the panel container and
// the resizer.
#include "platform/vantrel/scrolling.h"

#include <algorithm>

#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmovalues.h"
#include "platform/vantrel/vtclass.h"
#include "platform/vantrel/vtrecords.h"
#include "platform/vantrel/window.h"
#include "talmoui/elsystem.h"

// A scrolling list moves one of its children, the content, and its bars turn that position into a
// thumb and back. Every scroll goes through CScrollList::ScrollTo, which limits the offset, moves
// the content and then has the attached bars recompute their thumbs; a press or drag on a bar ends
// up in the same call. List and bars point at each other without owning, so each side tells the
// other when it is destroyed. The groove adds callbacks and drag broadcasts to the bar, the panel
// container keeps one child visible, and the resizer passes its press to the enclosing window.
const char kCScrollListResType[] = "sclt";
const char kCScrollBarResType[] = "scbr";
const char kCGrooveResType[] = "grov";
const char kCPanelContainerResType[] = "pnls";
const char kCResizerResType[] = "rszr";

namespace {

// These sizes cover the last field read from each record: text at 32 of 32 bytes ends at 64, and a
// four-byte number at 24 ends at 28.
constexpr std::size_t kScltBytes = 64;
constexpr std::size_t kScbrBytes = 64;
constexpr std::size_t kPnlsBytes = 28;
constexpr std::size_t kRszrBytes = 28;

// Finds a child of |parent| named |name| (14 when there is none).
long VtChildNamed(CElement& parent, const std::string& name, CElement*& found) {
    found = nullptr;
    if (parent.Descendency() == nullptr ||
        parent.Descendency()->FindByName(name.c_str(), found, 0) != 0 ||
        found == nullptr) {
        return SetErr_(kTalmoNothingFound);
    }
    return 0;
}

}  // namespace

// --- scrolling list -----------------------------------------------------------------

CScrollList::CScrollList(const CElemCreate& creation) : CControl(creation) {}

CScrollList::~CScrollList() {
    // The bars keep a plain pointer to the list and use it in their own destructor, so they must
    // hear of its end first.
    for (CScrollBar*& bar : bars_) {
        if (bar != nullptr) {
            bar->ListGone();
            bar = nullptr;
        }
    }
}

long CScrollList::Identity() const {
    return FourCC_("sclt");
}

VANTREL_RECORD_CLASS_DEFINE(CScrollList, kCScrollListResType)

long CScrollList::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CControl::SetupFromRes(env, id, name));
    return SetErr_(WithVtRecord_(
        env, kCScrollListResType, kScltBytes, id, name, [&](const CVtRecord& in) {
            // A mode of 0 in the record stands for horizontal; other values have to pass SetMode's
            // check or the setup fails.
            TALMO_RETURN_IF_ERROR(
                SetMode(in.I32(28) == 0 ? long(kHorizontal) : in.I32(28)));
            // The bit is inverted: when set, it turns scrolling off. Mode and this flag come
            // before the content because SetContent scrolls to 0 using both.
            scrollable_ = in.Bit(24, 0) ? 0 : 1;
            const std::string contentName = in.Text(32, 32);
            if (!contentName.empty()) {
                CElement* content = nullptr;
                // The content must already exist as a child at this point. A name that isn't found
                // fails the setup, while an empty name just leaves the list without content.
                TALMO_RETURN_IF_ERROR(VtChildNamed(*this, contentName, content));
                return SetContent(content, 0);
            }
            return SetErr_(kTalmoNoErr);
        }));
}

// Turning scrolling off also takes the content back to its start, since ScrollTo then uses 0 for
// whatever it is asked.
long CScrollList::SetScrollable(unsigned char on) {
    scrollable_ = on ? 1 : 0;
    if (!scrollable_ && content_ != nullptr) {
        return ScrollTo(0, 1);
    }
    return SetErr_(kTalmoNoErr);
}

// Changes only the axis that later calls measure and move along. The content stays where it is and
// the bars aren't told until the next ScrollTo or UpdateScrolling.
long CScrollList::SetMode(long mode) {
    if (mode != kHorizontal && mode != kVertical) {
        return SetErr_(kTalmoBadParameter);
    }
    mode_ = mode;
    return SetErr_(kTalmoNoErr);
}

long CScrollList::SetContent(CElement* content, unsigned char update) {
    if (content == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // Offsets are the content's position within this list, so it has to be a direct child; a
    // deeper descendant is refused.
    if (content->Parent() != this) {
        return SetErr_(kTalmoNothingFound);
    }
    content_ = content;
    return ScrollTo(0, update);
}

long CScrollList::ViewLength() const {
    const CiRect r = LocalLocation();
    return mode_ == kVertical ? r.Height() : r.Width();
}

long CScrollList::ContentLength() const {
    if (content_ == nullptr) {
        return 0;
    }
    const CiRect r = content_->Location();
    return mode_ == kVertical ? r.Height() : r.Width();
}

// The lowest offset brings the content's end to the view's end: a view of 100 over content of 250
// gives -150. Content of 60 fits, and the result is 0.
long CScrollList::MinOffset() const {
    return std::min(0L, ViewLength() - ContentLength());
}

// The offset is read from the content's position instead of being stored, so a move made elsewhere
// shows up here. Scrolling forward makes it negative.
long CScrollList::ScrollOffset() const {
    if (content_ == nullptr) {
        return 0;
    }
    const CiRect r = content_->Location();
    return mode_ == kVertical ? r.top : r.left;
}

long CScrollList::ScrollTo(long offset, unsigned char update) {
    if (content_ == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    // MinOffset is at most 0, which keeps the clamp's bounds in order. With a view of 100 and
    // content of 250, a request for -200 becomes -150 and one for 20 becomes 0.
    const long wanted = scrollable_ ? std::clamp(offset, MinOffset(), 0L) : 0;
    const CiRect r = content_->Location();
    const C2iVector topLeft =
        mode_ == kVertical ? C2iVector(r.left, wanted) : C2iVector(wanted, r.top);
    // Only the scrolling axis changes, and an unchanged position skips the move. The bars are told
    // even then, because the view or content length may have changed.
    if (topLeft.x != r.left || topLeft.y != r.top) {
        TALMO_RETURN_IF_ERROR(content_->SetLocation(topLeft, update));
    }
    return TellBars(update);
}

// For use after the view or the content changed size: scrolling to the current offset applies the
// limits again. If content at -150 in a view of 100 shrinks from 250 to 180, it moves to -80.
// Without content this still updates the bars, where ScrollTo would answer an error.
long CScrollList::UpdateScrolling(unsigned char update, unsigned char reset) {
    if (content_ == nullptr) {
        return TellBars(update);
    }
    return ScrollTo(reset ? 0 : ScrollOffset(), update);
}

void CScrollList::AttachBar(CScrollBar* bar) {
    // Looks through all slots before taking a free one, so a bar attached twice is told only once.
    for (CScrollBar* b : bars_) {
        if (b == bar) {
            return;
        }
    }
    for (CScrollBar*& b : bars_) {
        if (b == nullptr) {
            b = bar;
            return;
        }
    }
}

void CScrollList::DetachBar(CScrollBar* bar) {
    for (CScrollBar*& b : bars_) {
        if (b == bar) {
            b = nullptr;
        }
    }
}

// Stops at the first bar that fails, so the bars after it keep their old thumb.
long CScrollList::TellBars(unsigned char update) {
    for (CScrollBar* bar : bars_) {
        if (bar != nullptr) {
            TALMO_RETURN_IF_ERROR(bar->Refresh(update));
        }
    }
    return SetErr_(kTalmoNoErr);
}

// --- scroll bar ----------------------------------------------------------------------

CScrollBar::CScrollBar(const CElemCreate& creation) : CControl(creation) {}

CScrollBar::~CScrollBar() {
    // Frees the slot in the list, which would otherwise call Refresh on a destroyed bar.
    if (list_ != nullptr) {
        list_->DetachBar(this);
    }
}

long CScrollBar::Identity() const {
    return FourCC_("scbr");
}

VANTREL_RECORD_CLASS_DEFINE(CScrollBar, kCScrollBarResType)

namespace {

// The "scbr" and "grov" fields: the shortest thumb and the list's path
// from the bar's parent (attached when the list is there already).
long VtApplyBarRecord(CScrollBar& bar, const CVtRecord& in) {
    // At least 1, so a zero or negative record value can't make the thumb vanish.
    bar.SetMinThumb(std::max(1, in.I32(28)));
    const std::string path = in.Text(32, 32);
    if (path.empty() || bar.Parent() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CElement* found = nullptr;
    // A path that leads nowhere yet isn't an error: the bar stays unattached and Attach can be
    // called later. A path to an element that isn't a scrolling list is refused.
    if (bar.Parent()->FindByPathName(path.c_str(), found) != 0 || found == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    auto* list = dynamic_cast<CScrollList*>(found);
    return list != nullptr ? bar.Attach(list) : SetErr_(kTalmoRefused);
}

}  // namespace

long CScrollBar::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CControl::SetupFromRes(env, id, name));
    return SetErr_(
        WithVtRecord_(env, kCScrollBarResType, kScbrBytes, id, name,
                      [&](const CVtRecord& in) { return VtApplyBarRecord(*this, in); }));
}

// Leaves the old list before joining the new one, so just one list refreshes this bar. Null only
// detaches, and the Refresh then empties the thumb.
long CScrollBar::Attach(CScrollList* list) {
    if (list_ != nullptr) {
        list_->DetachBar(this);
    }
    list_ = list;
    if (list_ != nullptr) {
        list_->AttachBar(this);
    }
    return Refresh(1);
}

// The bar has no direction of its own; it follows the list's mode and counts as horizontal while
// unattached.
bool CScrollBar::Vertical() const {
    return list_ != nullptr && list_->Mode() == CScrollList::kVertical;
}

long CScrollBar::Refresh(unsigned char update) {
    const CiRect local = LocalLocation();
    CiRect thumb;
    if (list_ != nullptr) {
        const long bar = Vertical() ? local.Height() : local.Width();
        const long view = list_->ViewLength();
        const long total = list_->ContentLength();
        long length = bar;
        long start = 0;
        // The thumb takes the share of the bar that the view takes of the content. A bar of 100,
        // view 50 and content 200 give a length of 25; at offset -75 the start is 75 * 75 / 150 =
        // 37, rounded down. Content that fits leaves the thumb filling the bar and avoids dividing
        // by zero.
        if (total > view && total > 0) {
            // The lower bound is cut to the bar's length, because clamp needs its bounds in order
            // when the bar is shorter than minThumb_.
            length = std::clamp(bar * view / total, std::min(minThumb_, bar), bar);
            start = (bar - length) * -list_->ScrollOffset() / (total - view);
        }
        thumb = Vertical() ? CiRect(local.top + start, local.left,
                                    local.top + start + length, local.right)
                           : CiRect(local.top, local.left + start, local.bottom,
                                    local.left + start + length);
    }
    const bool moved = thumb.top != thumb_.top || thumb.left != thumb_.left ||
                       thumb.bottom != thumb_.bottom || thumb.right != thumb_.right;
    // Stored even with update 0, so presses test against the new thumb; the caller then has to see
    // to the redraw.
    thumb_ = thumb;
    if (update && moved) {
        return InvalidateRect(nullptr);
    }
    return SetErr_(kTalmoNoErr);
}

// The reverse of the start computed in Refresh, counted from the bar's own edge. With a bar of
// 100, a thumb of 25 and 150 to scroll, start 30 gives -(30 * 150 / 75) = -60, and 90 is cut to
// 75, giving -150. A thumb with no room to move answers 0.
long CScrollBar::OffsetForThumb(long thumbStart) const {
    if (list_ == nullptr) {
        return 0;
    }
    const CiRect local = LocalLocation();
    const long bar = Vertical() ? local.Height() : local.Width();
    const long length = Vertical() ? thumb_.Height() : thumb_.Width();
    const long room = bar - length;
    const long range = list_->ContentLength() - list_->ViewLength();
    if (room <= 0 || range <= 0) {
        return 0;
    }
    const long start = std::clamp(thumbStart, 0L, room);
    return -(start * range / room);
}

long CScrollBar::DragThumb(const C2iVector& pressDesktop) {
    // The thumb's start is fixed at the press and each move is measured from there. Rounding
    // therefore doesn't add up, and a pointer that ran past the end picks up the thumb at the same
    // spot when it comes back.
    const long from = Vertical() ? thumb_.top - LocalLocation().top
                                 : thumb_.left - LocalLocation().left;
    return TrackLoop(
        pressDesktop, false, [this, from, pressDesktop](const C2iVector& at) {
            const long d = Vertical() ? at.y - pressDesktop.y : at.x - pressDesktop.x;
            return list_->ScrollTo(OffsetForThumb(from + d), 1);
        });
}

long CScrollBar::Press(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    if (list_ == nullptr) {
        return CControl::Press(handled, point, data);
    }
    handled = this;
    if (thumb_.Contains(point)) {
        return DragThumb(LocalToTalmoDesktop(point));
    }
    // A press beside the thumb pages towards the press.
    const bool before = Vertical() ? point.y < thumb_.top : point.x < thumb_.left;
    const long page = list_->ViewLength();
    // Offsets fall as the list moves on, so a press before the thumb adds a page and one after it
    // subtracts a page. With a view of 50 over 200, a press after the thumb takes -75 to -125, and
    // the next stops at -150.
    return list_->ScrollTo(list_->ScrollOffset() + (before ? page : -page), 1);
}

long CScrollBar::Render(unsigned long layer, CImage* target) {
    TALMO_RETURN_IF_ERROR(CControl::Render(layer, target));
    if (layer != ImLayer() || target == nullptr || thumb_.IsEmpty()) {
        return 0;
    }
    const C2iVector o = target->LogicalOrigin();
    // The thumb is in the bar's local coordinates and is shifted by the target's logical origin: a
    // left of 40 with origin 30 becomes 10. The saver has to live until SetIVs has run, so that
    // only the thumb is coloured.
    CSgAcSaver saver(*target, thumb_.Offset(C2iVector(-o.x, -o.y)));
    return target->SetIVs(thumbColour_);
}

// --- groove ----------------------------------------------------------------------------

CGroove::CGroove(const CElemCreate& creation) : CScrollBar(creation) {}
CGroove::~CGroove() = default;

long CGroove::Identity() const {
    return FourCC_("grov");
}

VANTREL_RECORD_CLASS_DEFINE(CGroove, kCGrooveResType)

long CGroove::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // Calls CControl's setup and skips CScrollBar's, which would read a "scbr" record under this
    // id. The "grov" record has the same fields and goes through the same function.
    TALMO_RETURN_IF_ERROR(CControl::SetupFromRes(env, id, name));
    return SetErr_(
        WithVtRecord_(env, kCGrooveResType, kScbrBytes, id, name,
                      [&](const CVtRecord& in) { return VtApplyBarRecord(*this, in); }));
}

long CGroove::Press(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    // Only a drag of the thumb runs the callbacks and broadcasts; paging beside it is left to
    // CScrollBar.
    if (List() == nullptr || !Thumb().Contains(point)) {
        return CScrollBar::Press(handled, point, data);
    }
    handled = this;
    const C2iVector press = LocalToTalmoDesktop(point);
    BroadcastDrag(kVtDragBegins);
    // An error from the press callback skips the drag, but the release callback and kVtDragEnds
    // still follow, so each beginning has its end. That first error is also the one returned,
    // ahead of any from the release callback.
    long error = PressProc() ? PressProc()(this, TrackPoint(press)) : 0;
    if (error == 0) {
        const long from = Vertical() ? Thumb().top - LocalLocation().top
                                     : Thumb().left - LocalLocation().left;
        error = TrackLoop(press, false, [this, from, press](const C2iVector& at) {
            const long d = Vertical() ? at.y - press.y : at.x - press.x;
            // Scrolls before calling the drag callback, so the callback sees the new offset.
            TALMO_RETURN_IF_ERROR(List()->ScrollTo(OffsetForThumb(from + d), 1));
            return DragProc() ? DragProc()(this, TrackPoint(at)) : 0;
        });
    }
    int x = 0;
    int y = 0;
    // The tracking function gets no release point to keep, so the pointer is asked for its
    // position once tracking is over.
    CPlatform::PointerLoc(&x, &y);
    const long ended =
        ReleaseProc() ? ReleaseProc()(this, TrackPoint(C2iVector(x, y))) : 0;
    BroadcastDrag(kVtDragEnds);
    return SetErr_(error != 0 ? error : ended);
}

// --- panel container ------------------------------------------------------------------

CPanelContainer::CPanelContainer(const CElemCreate& creation) : CControl(creation) {}
CPanelContainer::~CPanelContainer() = default;

long CPanelContainer::Identity() const {
    return FourCC_("pnls");
}

VANTREL_RECORD_CLASS_DEFINE(CPanelContainer, kCPanelContainerResType)

long CPanelContainer::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CControl::SetupFromRes(env, id, name));
    return SetErr_(WithVtRecord_(
        env, kCPanelContainerResType, kPnlsBytes, id, name, [&](const CVtRecord& in) {
            const long first = in.I32(24);
            // Zero or a negative number in the record leaves the children's visibility as it was
            // set up. A number above the child count fails the setup.
            return first > 0 ? ShowPanel(first, 0) : SetErr_(kTalmoNoErr);
        }));
}

// Every child counts as a panel, so adding any other element here shifts the numbers of those
// behind it.
long CPanelContainer::Panels() const {
    return Descendency() ? long(Descendency()->Count()) : 0;
}

CElement* CPanelContainer::Panel(long n) const {
    if (n < 1 || n > Panels()) {
        return nullptr;
    }
    return static_cast<CElement*>(Descendency()->EntryAt(std::size_t(n - 1)).object);
}

// Panel numbers start at 1. 0 is allowed and hides them all, as Panel(0) is null and nothing is
// shown afterwards.
long CPanelContainer::ShowPanel(long n, unsigned char update) {
    if (n < 0 || n > Panels()) {
        return SetErr_(kTalmoNoResource);
    }
    for (long i = 1; i <= Panels(); ++i) {
        CElement* panel = Panel(i);
        if (panel != nullptr && i != n && panel->Visible()) {
            TALMO_RETURN_IF_ERROR(panel->Hide(update));
        }
    }
    if (CElement* panel = Panel(n)) {
        TALMO_RETURN_IF_ERROR(panel->Show(update));
    }
    // Recorded only after each hide and show worked; after an error it still names the earlier
    // panel, though some panels may already be hidden.
    shown_ = n;
    return SetErr_(kTalmoNoErr);
}

// --- resizer
// ----------------------------------------------------------------------------

CResizer::CResizer(const CElemCreate& creation) : CControl(creation) {}
CResizer::~CResizer() = default;

long CResizer::Identity() const {
    return FourCC_("rszr");
}

VANTREL_RECORD_CLASS_DEFINE(CResizer, kCResizerResType)

long CResizer::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CControl::SetupFromRes(env, id, name));
    return SetErr_(WithVtRecord_(env, kCResizerResType, kRszrBytes, id, name,
                                 [&](const CVtRecord& in) {
                                     resizesWindow_ = in.Bit(24, 0) ? 1 : 0;
                                     return SetErr_(kTalmoNoErr);
                                 }));
}

long CResizer::Press(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    if (!resizesWindow_) {
        // Own tracking is switched on before the base class handles the press, since this resizer
        // has no window to hand it to.
        SetUseOwnTracking(1);
        return CControl::Press(handled, point, data);
    }
    // The nearest enclosing window decides, even if an outer one could be resized. If it isn't
    // resizable the press is still taken, with nothing done.
    for (CElement* e = Parent(); e != nullptr; e = e->Parent()) {
        if (auto* window = dynamic_cast<CWindow*>(e)) {
            handled = this;
            if (!window->Resizable()) {
                return 0;
            }
            return window->Track(CWindow::kTrackResize, LocalToTalmoDesktop(point));
        }
    }
    // Without a window above it, the resizer takes the press and reports no error.
    handled = this;
    return 0;
}
