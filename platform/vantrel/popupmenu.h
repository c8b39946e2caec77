// The popup menu: a list of items (text, enabled, checked) that Run shows
// at the pointer and answers when the user is done:
//   n >= 1  item n was chosen (released on, or Return on the highlighted
//           enabled item);
//   0       the menu closed with nothing chosen (released on a disabled
//           item or between items, or Return with no enabled item
//           highlighted);
//   -1      dismissed: Escape, a press outside the menu, or the program
//           quitting.
// The press that opened the menu chooses only when it was dragged (more
// than kDragSlop pixels) and let go over an item: a plain click opens the
// menu and a second click chooses, as does a press dragged to an item and
// released there. A release outside the menu that ends the press which
// opened it leaves the menu open; any other release outside closes it
// with 0.
//
// The construction value is the item that opens under the pointer: 0
// places the menu's top-left corner at the pointer, n >= 1 places item n
// there (a menu of choices over the current one).
//
// While it runs the menu takes every input event of the main loop;
// others (activation, redraw) go on to the program. With a layer
// (SetLayer), it is shown there as an element; headless it is its
// geometry alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/element.h"

class CCoElement;

class CPopupMenu {
  public:
    static constexpr long kItemHeight = 18;
    static constexpr long kMinWidth = 80;
    // How far the opening press must move to be a drag.
    static constexpr long kDragSlop = 3;

    explicit CPopupMenu(long value = 0);
    // Over the entries of |texts|: the whole list when its index is -1,
    // else the entry it is at. |texts| is left at the index it had.
    CPopupMenu(CIxText& texts, long value);
    ~CPopupMenu();
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    // Adds an item at the end; answers its number (from 1).
    long AppendItem(const char* text, unsigned char enabled, unsigned char checked);
    // Items are numbered from 1; 6 for a number without item.
    long EnableItem(long item);
    long DisableItem(long item);
    long SetItemState(long item, unsigned char checked, unsigned char enabled);
    // The item's text; null for a number without item.
    const char* GetItemText(long item) const;
    unsigned char ItemEnabled(long item) const;
    unsigned char ItemChecked(long item) const;
    long ItemCount() const { return long(items_.size()); }
    long Value() const { return value_; }

    // Shows the menu at the pointer and answers as above; -1 without an
    // application or without items.
    long Run();
    // The menu's place in desktop coordinates for a pointer at |at|.
    CiRect PlaceAt(const C2iVector& at) const;
    // The item at |desktopPoint| of a menu placed at |place|; 0 for none.
    long ItemAt(const CiRect& place, const C2iVector& desktopPoint) const;
    // The item highlighted while running (0: none).
    long Highlighted() const { return highlighted_; }

    // Where the menu is shown while it runs (not owned); null: headless.
    static void SetLayer(CElement* layer) { layer_ = layer; }
    static CElement* Layer() { return layer_; }

  private:
    struct sItem {
        std::string text;
        unsigned char enabled;
        unsigned char checked;
    };
    bool Valid(long item) const { return item >= 1 && item <= ItemCount(); }
    long Width() const;
    // One event while running; true when the menu is done (|answer| set).
    bool Take(const sTalmoEvent& event, const CiRect& place, bool& openingHeld,
              long& answer);
    void MoveHighlight(long step);
    void Show(const CiRect& place);
    void Unshow();

    std::vector<sItem> items_;
    long value_;
    long highlighted_ = 0;
    // Where the opening press was, and whether it has been dragged since.
    C2iVector openedAt_;
    bool dragged_ = false;
    CCoElement* shown_ = nullptr;
    static CElement* layer_;
};
