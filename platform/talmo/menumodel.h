// The menu model and the menu bar we draw at the top of the window.
//
// A menu is numbered; its items count from 1 and each is known by the id
// menu*256+item. Items may be separators (never chosen) or lead to a
// submenu; each is enabled or greyed, checked or not. The bar lays the
// menus' titles out left to right, kTitleWidth apart, kHeight high; an open
// menu lists its items below its title, kItemHeight each.
//
//   +--------+--------+------
//   | File   | Edit   |          <- bar, kHeight
//   +--------+--------+------
//   | Open   |                   <- item 1, id menu*256+1
//   | ------ |                   <- separator
//   | Quit   |                   <- item 3
//   +--------+
//
// An item's text may hold a tab: what follows it is the item's shortcut,
// shown in a column of its own.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/talmo/talmovalues.h"

struct sMenuItem {
    std::string text;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    int submenu = 0;  // number of the menu it leads to; 0 for none
};

class CMenu {
  public:
    CMenu(int number, std::string title) : number_(number), title_(std::move(title)) {}

    int Number() const { return number_; }
    const std::string& Title() const { return title_; }
    // Appends an item; answers its id.
    long AppendItem(const std::string& text, bool enabled = true, bool checked = false);
    long AppendSeparator();
    long AppendSubmenu(const std::string& text, int submenu);
    int Count() const { return static_cast<int>(items_.size()); }
    // The item numbered |item| (from 1); null out of range.
    sMenuItem* Item(int item);
    const sMenuItem* Item(int item) const;

  private:
    int number_;
    std::string title_;
    std::vector<sMenuItem> items_;
};

class CMenuBar {
  public:
    static constexpr int kHeight = 20;
    static constexpr int kTitleWidth = 80;
    static constexpr int kItemHeight = 18;
    // An open menu's list: at least as wide as its title, the shortcut of
    // an item (its text after a tab) in a column of its own.
    static constexpr int kListWidth = 240;
    static constexpr int kShortcutColumn = 170;
    using Handler = std::function<void(long id)>;

    static long ItemId(int menu, int item) {
        return static_cast<long>(menu) * 256 + item;
    }

    // Adds a popup to the bar (|inBar| false keeps it for submenus only).
    CMenu* AddMenu(int number, const std::string& title, bool inBar = true);
    CMenu* Menu(int number);
    // Removes every menu (the pointers handed out are gone with them).
    void Clear();

    // States by id; false (and nothing changed) for an unknown id.
    bool Enable(long id, bool enabled);
    bool Check(long id, bool checked);
    bool IsEnabled(long id) const;
    bool IsChecked(long id) const;

    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    // Hands |id| to the handler when it names an enabled item that is not a
    // separator or a submenu; answers whether it did.
    bool Choose(long id);

    // The menu whose title lies under |x|, |y| in the bar; 0 for none.
    int TitleAt(int x, int y) const;
    // The id of the item of open menu |menu| under |x|, |y|; 0 for none.
    long ItemAt(int menu, int x, int y) const;
    // Follows a press at |x|, |y| in the bar: while the button is held the
    // menu under it is open; the item under the release is chosen. Answers
    // the id chosen, 0 for none.
    long Track(int x, int y);
    int OpenMenu() const { return open_; }
    // Heard whenever tracking opens another menu (0: the menu closed), so
    // that the window can draw it.
    void SetOnOpen(std::function<void(int menu)> onOpen) { onOpen_ = std::move(onOpen); }
    // A disabled bar is drawn but takes no press (Track answers 0).
    void SetBarEnabled(bool enabled) { barEnabled_ = enabled; }
    bool BarEnabled() const { return barEnabled_; }
    // The menus in the bar, left to right.
    const std::vector<int>& BarMenus() const { return bar_; }
    const CMenu* Menu(int number) const;
    // Where the title of |menu| lies in the bar; empty when not in it.
    CiRect TitleRect(int menu) const;
    // Where |menu|'s items are listed while it is open; empty when not in
    // the bar.
    CiRect ListRect(int menu) const;
    bool Hidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    // The bar's height in the window: 0 while hidden.
    int Height() const { return hidden_ ? 0 : kHeight; }

  private:
    const sMenuItem* Find(long id) const;
    int BarIndex(int menu) const;

    void Open(int menu);

    std::deque<CMenu> menus_;  // CMenu pointers handed out stay valid
    std::function<void(int)> onOpen_;
    bool barEnabled_ = true;
    std::vector<int> bar_;  // numbers of the menus in the bar, in order
    Handler handler_;
    int open_ = 0;
    bool hidden_ = false;
};
