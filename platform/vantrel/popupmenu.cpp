// Popup menus: items, placement and the menu's own loop.
#include "platform/vantrel/popupmenu.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "talmoui/coelement.h"
#include "talmoui/txelement.h"

// Run drives the menu: it places the items at the pointer, puts its own handler in the main loop,
// shows the menu on the shared layer and runs a nested loop until Take has an answer. Take holds
// the rules for presses, drags, releases and keys, and keeps highlighted_ and dragged_ between
// events. PlaceAt, ItemAt and the rows built by Show count in the same kItemHeight steps, so they
// must agree. Item numbers start at 1 while items_ is indexed from 0, and 0 means no item.
CElement* CPopupMenu::layer_ = nullptr;

CPopupMenu::CPopupMenu(long value) : value_(value) {}

CPopupMenu::CPopupMenu(CIxText& texts, long value) : value_(value) {
    if (!texts.IsValid()) {
        return;
    }
    const long was = texts.Index();
    if (was >= 0) {
        AppendItem(texts.Text(), 1, 0);
        return;
    }
    // An entry's text can only be read here by moving the list's own index, which is put back to
    // -1 after the loop. An entry whose SetIndex fails is left out, so later items move up: if
    // index 2 of four fails, index 3 becomes item 3.
    for (unsigned long i = 0; i < texts.entries_; ++i) {
        if (texts.SetIndex(long(i)) == 0) {
            AppendItem(texts.Text(), 1, 0);
        }
    }
    texts.SetIndex(was);
}

CPopupMenu::~CPopupMenu() {
    Unshow();
}

long CPopupMenu::AppendItem(const char* text, unsigned char enabled,
                            unsigned char checked) {
    items_.push_back(sItem{text ? text : "", enabled, checked});
    return ItemCount();
}

long CPopupMenu::EnableItem(long item) {
    if (!Valid(item)) {
        return kTalmoNoResource;
    }
    items_[std::size_t(item - 1)].enabled = 1;
    return 0;
}

long CPopupMenu::DisableItem(long item) {
    if (!Valid(item)) {
        return kTalmoNoResource;
    }
    items_[std::size_t(item - 1)].enabled = 0;
    return 0;
}

long CPopupMenu::SetItemState(long item, unsigned char checked, unsigned char enabled) {
    if (!Valid(item)) {
        return kTalmoNoResource;
    }
    items_[std::size_t(item - 1)].checked = checked;
    items_[std::size_t(item - 1)].enabled = enabled;
    return 0;
}

// The pointer leads into the stored string, so a later AppendItem, which can move the vector's
// storage, may leave it dangling.
const char* CPopupMenu::GetItemText(long item) const {
    return Valid(item) ? items_[std::size_t(item - 1)].text.c_str() : nullptr;
}

// A number without item counts as disabled, which lets Take ask about highlighted_ while it is 0.
unsigned char CPopupMenu::ItemEnabled(long item) const {
    return Valid(item) ? items_[std::size_t(item - 1)].enabled : 0;
}

unsigned char CPopupMenu::ItemChecked(long item) const {
    return Valid(item) ? items_[std::size_t(item - 1)].checked : 0;
}

long CPopupMenu::Width() const {
    std::size_t longest = 0;
    for (const sItem& item : items_) {
        // The length is in bytes: "Once" needs 24 + 28 = 52 and is raised to 80, ten bytes give
        // 94.
        longest = std::max(longest, item.text.size());
    }
    // Room for a check mark on the left and 7 pixels a character.
    return std::max(kMinWidth, long(24 + 7 * longest));
}

CiRect CPopupMenu::PlaceAt(const C2iVector& at) const {
    long top = at.y;
    // Puts the pointer on the middle of item value_. With value 2 and y 100 the top is 100 - 18 -
    // 9 = 73, so item 2 covers 91 to 109. A value beyond the last item is treated like 0.
    if (Valid(value_)) {
        top = at.y - (value_ - 1) * kItemHeight - kItemHeight / 2;
    }
    const long left = at.x;
    return CiRect(top, left, top + ItemCount() * kItemHeight, left + Width());
}

long CPopupMenu::ItemAt(const CiRect& place, const C2iVector& p) const {
    if (!place.Contains(p)) {
        return 0;
    }
    // With top 73 and y 100 this is 27 / 18 + 1 = 2.
    return (p.y - place.top) / kItemHeight + 1;
}

// Steps over disabled items and wraps at both ends; from 0, down starts at item 1 and up at the
// last. At most one full round is made, so with no enabled item the highlight stays put.
void CPopupMenu::MoveHighlight(long step) {
    long at = highlighted_;
    for (long i = 0; i < ItemCount(); ++i) {
        at += step;
        if (at < 1) {
            at = ItemCount();
        } else if (at > ItemCount()) {
            at = 1;
        }
        if (ItemEnabled(at)) {
            highlighted_ = at;
            return;
        }
    }
}

bool CPopupMenu::Take(const sTalmoEvent& event, const CiRect& place, bool& openingHeld,
                      long& answer) {
    const C2iVector p(event.x, event.y);
    switch (event.kind) {
        case eTalmoEvent::kButtonDown:
        case eTalmoEvent::kRButtonDown:
            // A new press means the opening one is over, so its release may choose without a drag.
            openingHeld = false;
            if (!place.Contains(p)) {
                answer = -1;
                return true;
            }
            highlighted_ = ItemAt(place, p);
            return false;
        case eTalmoEvent::kButtonUp:
        case eTalmoEvent::kRButtonUp: {
            const bool opening = openingHeld;
            openingHeld = false;
            if (opening && !dragged_) {
                return false;  // the click that opened the menu
            }
            if (!place.Contains(p)) {
                if (opening) {
                    return false;
                }
                answer = 0;
                return true;
            }
            const long item = ItemAt(place, p);
            answer = ItemEnabled(item) ? item : 0;
            return true;
        }
        case eTalmoEvent::kPointerMove:
            // Once set, dragged_ stays set even if the pointer returns to where it began. A move
            // of 3 pixels is still a click, 4 is a drag.
            if (openingHeld && (std::abs(p.x - openedAt_.x) > kDragSlop ||
                                std::abs(p.y - openedAt_.y) > kDragSlop)) {
                dragged_ = true;
            }
            // The pointer highlights disabled items too, unlike the arrow keys, hence the enabled
            // check on Return.
            highlighted_ = place.Contains(p) ? ItemAt(place, p) : 0;
            return false;
        case eTalmoEvent::kKeyDown:
            if (event.vkey == kVkEscape) {
                answer = -1;
                return true;
            }
            if (event.vkey == kVkReturn) {
                answer = ItemEnabled(highlighted_) ? highlighted_ : 0;
                return true;
            }
            if (event.vkey == kVkDown) {
                MoveHighlight(1);
            } else if (event.vkey == kVkUp) {
                MoveHighlight(-1);
            }
            return false;
        case eTalmoEvent::kQuit:
            answer = -1;
            return true;
        default:
            return false;
    }
}

long CPopupMenu::Run() {
    if (CAppl::appl_ == nullptr || items_.empty()) {
        return -1;
    }
    CAppl& appl = *CAppl::appl_;
    CMainLoop* loop = appl.Loop();
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    const CiRect place = PlaceAt(C2iVector(x, y));
    highlighted_ = 0;
    // The press that opened the menu is held, or its release is queued
    // behind it (a click taken from the window system at once).
    bool openingHeld = loop->Input().buttonDown || loop->ButtonUpsInQueue() > 0;
    openedAt_ = C2iVector(x, y);
    dragged_ = false;
    long answer = -1;
    bool done = false;
    CMainLoop::EventProc program;
    // The handler captures program by reference because it is filled only when SwapDispatcher
    // returns; the handler needs it once events arrive. Events that still come in after the answer
    // is set are dropped.
    program = loop->SwapDispatcher([&](const sTalmoEvent& event) {
        if (done) {
            return;
        }
        if (Take(event, place, openingHeld, answer)) {
            done = true;
            if (event.kind == eTalmoEvent::kQuit && program) {
                // The program hears that the user quits.
                program(event);
            }
            loop->StopNested();
            return;
        }
        const bool input =
            event.kind == eTalmoEvent::kKeyDown || event.kind == eTalmoEvent::kKeyUp ||
            event.kind == eTalmoEvent::kButtonDown ||
            event.kind == eTalmoEvent::kButtonUp ||
            event.kind == eTalmoEvent::kRButtonDown ||
            event.kind == eTalmoEvent::kRButtonUp ||
            event.kind == eTalmoEvent::kPointerMove || event.kind == eTalmoEvent::kMenu;
        if (!input && program) {
            program(event);
        }
    });
    Show(place);
    appl.BeginModality();
    loop->RunNested();
    appl.EndModality();
    // The menu is taken down before the program's handler returns, and the handler must be put
    // back before this frame ends, as the lambda refers to its locals.
    Unshow();
    loop->SwapDispatcher(std::move(program));
    // If the nested loop ends for another reason than Take, the menu counts as dismissed.
    return done ? answer : -1;
}

void CPopupMenu::Show(const CiRect& place) {
    if (layer_ == nullptr) {
        return;
    }
    const CiRect at = layer_->TalmoDesktopToLocal(place);
    auto owned = std::make_unique<CCoElement>(
        CElemCreate(at, 1, 1, 0, "$popup menu", nullptr, nullptr));
    CCoElement* menu = owned.get();
    if (menu == nullptr) {
        return;  // the object pool is out of memory
    }
    menu->SetSolidFill(1, 0);
    menu->SetFillColor(CImVector(0xFFF0F0F0u), 0);
    for (long i = 0; i < ItemCount(); ++i) {
        // Rows are relative to the menu element, so they start at 0 whatever its place in the
        // layer.
        const CiRect row(i * kItemHeight, 0, (i + 1) * kItemHeight, at.Width());
        auto text = std::make_unique<CTxElement>(
            CElemCreate(row, 1, 1, 0, nullptr, nullptr, nullptr));
        if (text == nullptr) {
            continue;
        }
        auto* style = new CFoStyle(ItemEnabled(i + 1) ? "$helvetica 12 black"
                                                      : "$helvetica 12 #FF909090");
        if (style != nullptr && style->IsValid()) {
            text->SetTxStyle(style, 1, 1, 1, 0);
        } else {
            delete style;
        }
        std::string shown =
            (ItemChecked(i + 1) ? "* " : "  ") + items_[std::size_t(i)].text;
        text->SetTxLogicalOrigin(C2Vector(6.0f, 13.0f), 1, 1, 0);
        text->SetTxDestructString(1);
        text->SetTxLocalString(shown.c_str(), 0, 1, 1, 1, 0);
        menu->TakeDescendent(std::move(text), 0x3FFFFFFF);
    }
    // shown_ is set only once the layer has accepted the menu, so after a failure Unshow has
    // nothing to destroy.
    if (layer_->TakeDescendent(std::move(owned), 0x3FFFFFFF) != 0) {
        return;
    }
    shown_ = menu;
    menu->SetHighestPriority(1);
}

void CPopupMenu::Unshow() {
    if (shown_ != nullptr && layer_ != nullptr) {
        CCoElement* menu = shown_;
        // Cleared before the element is destroyed, so the destructor's Unshow after Run does
        // nothing.
        shown_ = nullptr;
        layer_->DestroyDescendent(menu, 1, 1);
    }
}
