// The plug-in chooser: a popup menu built from a small description of
// fixed items, separators, the names of the registered modules of a kind
// (inline, in a submenu, or in one submenu per category) and commands that
// call back into the caller.
//
// Command numbers carry the menu's key in the high byte and the 1-based item
// position in the low byte: key * 256 + item. A top menu takes the first
// free key at or above its description's key (180 for 0) up to 229;
// submenus take keys from 192 upward.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/talmo/mempool.h"
#include "platform/talmo/menumodel.h"
#include "rastrel/rastrelexport.h"

enum ePopupItemType : std::int32_t {
    kPopupSeparator = 1,
    kPopupSoftSeparator = 2,  // left out at the top and after a separator
    kPopupCommand = 3,
    kPopupNameSubmenu = 4,
    kPopupNamesInline = 5,
    kPopupNamesByCategory = 6,
    kPopupNone = 7,
    kPopupEnd = 8,
};

// A text parameter of -1 stands for the default command text.
inline const char* const kPopupDefaultText = reinterpret_cast<const char*>(-1);

// One description item. Parameters by type: command (text, callback, user
// word) with |callForm| 0 to 4 = the callback gets (), (user),
// (user, description), (user, description, text), (user, description, text, item); name
// lists (kind, subtype, submenu title); plain items (text).
struct sPopupMenuItem {
    std::int32_t type = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    std::intptr_t param3 = 0;
    std::int32_t callForm = 0;
    std::int32_t firstItem = -1;  // out
    std::int32_t lastItem = -1;   // out
};

struct sPopupMenuSpec {
    static constexpr int kItems = 32;
    std::int32_t menuKey = 0;
    std::int32_t chosenItem = 0;
    std::int32_t chosenDescriptionItem = 0;
    std::int32_t lastItem = 0;
    sPopupMenuItem items[kItems];
};

using PopupCommand0 = long (*)();
using PopupCommand1 = long (*)(std::intptr_t user);
using PopupCommand2 = long (*)(std::intptr_t user, sPopupMenuSpec* description);
using PopupCommand3 = long (*)(std::intptr_t user, sPopupMenuSpec* description,
                               const char* text);
using PopupCommand4 = long (*)(std::intptr_t user, sPopupMenuSpec* description,
                               const char* text, long item);

class RASTREL_EXPORT CRastrel_PSHostPopup : public CBaseObject {
  public:
    static void Construct_PopupMenuSpec(sPopupMenuSpec* description);
    // Lets the user choose: 0 with the module's name, kind and subtype; 26
    // when nothing was chosen or the menu could not be built; a command
    // answers its callback's result (27 without a callback).
    static long GetPSPluginChoice(sPopupMenuSpec* description, char* name, long size,
                                  std::uint32_t& kind, std::uint32_t& subtype);
    // Shows the menu and answers the chosen item's number; 0 or 26.
    static long GetPopupChoice_MenuItemNumber(sPopupMenuSpec* description, long& item);

    // Builds the menu of |description| (kept until DestroyMenus) and answers its
    // key, 0 when no key is free.
    static int BuildMenu(sPopupMenuSpec* description);
    static void DestroyMenus();
    // A built menu by key; null when none.
    static const CMenu* BuiltMenu(int key);

    // What shows the menu and tracks the pointer: given the top menu's key,
    // the built menus and the position, it answers the chosen command
    // number (0 for none). Without one nothing is chosen (headless).
    using Tracker =
        std::function<long(int key, const std::map<int, CMenu>& menus, int x, int y)>;
    static void SetTracker(Tracker tracker);
    static bool HasTracker();
    // Whether a choice can be offered: a tracker of the caller's, or the
    // library's own while the program shows a window.
    static bool ShowsMenus();
    // Installs the library's own tracker (which shows nothing headless).
    static void SetDefaultTracker(Tracker tracker);
};
