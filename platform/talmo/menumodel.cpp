// The menu model.
#include "platform/talmo/menumodel.h"

#include <algorithm>

#include "platform/talmo/platform.h"

long CMenu::AppendItem(const std::string& text, bool enabled, bool checked) {
    sMenuItem item;
    item.text = text;
    item.enabled = enabled;
    item.checked = checked;
    items_.push_back(item);
    // Count is read after the push, so it is the new item's own number, counted from 1.
    return CMenuBar::ItemId(number_, Count());
}

// A separator takes up an item number like any other entry, so the items after it count it.
long CMenu::AppendSeparator() {
    sMenuItem item;
    item.separator = true;
    item.enabled = false;
    items_.push_back(item);
    return CMenuBar::ItemId(number_, Count());
}

long CMenu::AppendSubmenu(const std::string& text, int submenu) {
    const long id = AppendItem(text);
    items_.back().submenu = submenu;
    return id;
}

sMenuItem* CMenu::Item(int item) {
    return item >= 1 && item <= Count() ? &items_[item - 1] : nullptr;
}

const sMenuItem* CMenu::Item(int item) const {
    return item >= 1 && item <= Count() ? &items_[item - 1] : nullptr;
}

CMenu* CMenuBar::AddMenu(int number, const std::string& title, bool inBar) {
    // Numbers are unique, since lookups go by number; a duplicate adds nothing and answers null.
    if (Menu(number) != nullptr) {
        return nullptr;
    }
    menus_.emplace_back(number, title);
    if (inBar) {
        bar_.push_back(number);
    }
    return &menus_.back();
}

void CMenuBar::Clear() {
    menus_.clear();
    bar_.clear();
    // Set directly, so onOpen_ does not hear of this closing. The handlers and the hidden and
    // enabled flags are kept.
    open_ = 0;
}

CMenu* CMenuBar::Menu(int number) {
    auto it = std::find_if(menus_.begin(), menus_.end(),
                           [number](const CMenu& m) { return m.Number() == number; });
    return it != menus_.end() ? &*it : nullptr;
}

// Takes an id apart again: 32771 is menu 128, item 3. A remainder of 0 names no item, and Item
// answers null for it.
const sMenuItem* CMenuBar::Find(long id) const {
    const int number = static_cast<int>(id / 256);
    auto it = std::find_if(menus_.begin(), menus_.end(),
                           [number](const CMenu& m) { return m.Number() == number; });
    return it != menus_.end() ? it->Item(static_cast<int>(id % 256)) : nullptr;
}

bool CMenuBar::Enable(long id, bool enabled) {
    auto* item = const_cast<sMenuItem*>(Find(id));
    if (item == nullptr || item->separator) {
        return false;
    }
    item->enabled = enabled;
    return true;
}

bool CMenuBar::Check(long id, bool checked) {
    auto* item = const_cast<sMenuItem*>(Find(id));
    if (item == nullptr || item->separator) {
        return false;
    }
    item->checked = checked;
    return true;
}

bool CMenuBar::IsEnabled(long id) const {
    const sMenuItem* item = Find(id);
    return item != nullptr && item->enabled;
}

bool CMenuBar::IsChecked(long id) const {
    const sMenuItem* item = Find(id);
    return item != nullptr && item->checked;
}

bool CMenuBar::Choose(long id) {
    const sMenuItem* item = Find(id);
    if (item == nullptr || !item->enabled || item->separator || item->submenu != 0) {
        return false;
    }
    // Without a handler the choice still counts as made and the answer is true.
    if (handler_) {
        handler_(id);
    }
    return true;
}

int CMenuBar::BarIndex(int menu) const {
    auto it = std::find(bar_.begin(), bar_.end(), menu);
    return it != bar_.end() ? static_cast<int>(it - bar_.begin()) : -1;
}

int CMenuBar::TitleAt(int x, int y) const {
    // A negative x needs its own test, because -1 / kTitleWidth rounds to 0 and would hit the
    // first title.
    if (hidden_ || y < 0 || y >= kHeight || x < 0) {
        return 0;
    }
    const std::size_t index = static_cast<std::size_t>(x / kTitleWidth);
    return index < bar_.size() ? bar_[index] : 0;
}

long CMenuBar::ItemAt(int menu, int x, int y) const {
    const int index = BarIndex(menu);
    const int left = index * kTitleWidth;
    if (index < 0 || x < left || x >= left + std::max(kTitleWidth, kListWidth) ||
        y < kHeight) {
        return 0;
    }
    // With y from 20 to 37 this gives item 1, from 38 to 55 item 2.
    const int item = (y - kHeight) / kItemHeight + 1;
    auto it = std::find_if(menus_.begin(), menus_.end(),
                           [menu](const CMenu& m) { return m.Number() == menu; });
    // The iterator needs no test: AddMenu puts a number in bar_ only along with its menu, and
    // Clear empties both.
    return item <= it->Count() ? ItemId(menu, item) : 0;
}

const CMenu* CMenuBar::Menu(int number) const {
    auto it = std::find_if(menus_.begin(), menus_.end(),
                           [number](const CMenu& m) { return m.Number() == number; });
    return it != menus_.end() ? &*it : nullptr;
}

CiRect CMenuBar::TitleRect(int menu) const {
    const int index = BarIndex(menu);
    if (index < 0) {
        return CiRect();
    }
    // The arguments run top, left, bottom, right. The second menu in the bar spans x from 80 up to
    // 160.
    return CiRect(0, index * kTitleWidth, kHeight, (index + 1) * kTitleWidth);
}

CiRect CMenuBar::ListRect(int menu) const {
    const int index = BarIndex(menu);
    const CMenu* m = Menu(menu);
    if (index < 0 || m == nullptr) {
        return CiRect();
    }
    return CiRect(kHeight, index * kTitleWidth, kHeight + m->Count() * kItemHeight,
                  index * kTitleWidth + std::max(kTitleWidth, kListWidth));
}

// Calls onOpen_ only on a change, so moving about within one title does not repeat the call.
void CMenuBar::Open(int menu) {
    if (menu != open_) {
        open_ = menu;
        if (onOpen_) {
            onOpen_(open_);
        }
    }
}

long CMenuBar::Track(int x, int y) {
    if (!barEnabled_) {
        return 0;
    }
    // A press off the titles gives 0, which also closes a menu that was still open.
    Open(TitleAt(x, y));
    if (open_ == 0) {
        return 0;
    }
    int px = x;
    int py = y;
    while (CPlatform::ButtonStillDown()) {
        CPlatform::PointerLoc(&px, &py);
        // Over the list or outside the bar the title is 0, and the menu last opened stays open.
        const int title = TitleAt(px, py);
        if (title != 0) {
            Open(title);  // sliding along the bar opens the next menu
        }
    }
    // The position is read once more after the loop, which may not have run at all, so that the
    // item is taken from the latest pointer position.
    CPlatform::PointerLoc(&px, &py);
    const long id = ItemAt(open_, px, py);
    // The item is looked up before this, as ItemAt needs open_. Closing comes before Choose, so
    // onOpen_ hears 0 before the handler runs. A release on a greyed item or separator answers 0.
    Open(0);
    return id != 0 && Choose(id) ? id : 0;
}
