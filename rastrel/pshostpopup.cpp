// The plug-in chooser popup: building menus from descriptions, tracking the
// choice and turning it back into a module or a command.
#include "rastrel/pshostpopup.h"

#include <cstring>
#include <vector>

#include "platform/talmo/platform.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/rsdrivers.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

namespace {

// Command numbers keep the menu key above the low byte, so keys must stay below 256. With 180 to
// 229 there is room for 50 top menus at once, fewer when submenus have taken keys from 192 on.
constexpr int kPopupFirstKey = 180;
constexpr int kPopupLastKey = 229;
// Submenu keys share 192 to 229 with the top menus. Both sides ask PopupKeyFree before taking a
// key, so the overlap gives no duplicates.
constexpr int kPopupFirstSubKey = 192;

// A submenu and the description item that made it.
struct sPopupSubmenu {
    int key = 0;
    int descriptionItem = 0;  // index in the description
    std::string title;
};

// One state for the whole process: menus built for different descriptions live here together.
// DestroyMenus resets the first four fields for all of them at once and leaves the tracker in
// place.
struct sPopupState {
    // Map nodes do not move on insertion. BuildMenu holds a reference to its top menu while
    // PopupFillNames adds submenus to this same map, so a container that relocates its elements
    // would leave that reference dangling.
    std::map<int, CMenu> menus;                 // every built menu by key
    // Keyed by address: a description edited after its menu was built still gets the old menu
    // until DestroyMenus.
    std::map<const sPopupMenuSpec*, int> tops;  // top menus by description
    std::vector<sPopupSubmenu> submenus;
    int nextSubKey = kPopupFirstSubKey;
    CRastrel_PSHostPopup::Tracker tracker;
    bool defaultTracker = false;  // the library's own
};

sPopupState& Popups() {
    static sPopupState state;
    return state;
}

std::string PopupDefaultText() {
    std::string text = LibraryTexts().extraCommand;
    if (text.empty()) {
        char buffer[64];
        ReadLibraryText(buffer, 185, 4, sizeof buffer, "More plug-ins");
        text = std::string(buffer) + "...";
    }
    return text;
}

std::string PopupItemText(std::intptr_t param) {
    const char* text = reinterpret_cast<const char*>(param);
    // The marker is the address -1, so it has to be recognised before the parameter is read as
    // text.
    if (text == kPopupDefaultText) return PopupDefaultText();
    return text != nullptr ? text : "";
}

bool PopupKeyFree(int key) {
    return Popups().menus.count(key) == 0;
}

// Takes the next free submenu key, or answers 0 once 255 is used up. The counter only moves
// forward until DestroyMenus sets it back.
int PopupNewSubKey() {
    sPopupState& s = Popups();
    while (s.nextSubKey < 256 && !PopupKeyFree(s.nextSubKey)) ++s.nextSubKey;
    return s.nextSubKey < 256 ? s.nextSubKey++ : 0;
}

// The part of a display name before (|category|) or after the mark.
std::string PopupPart(const std::string& whole, bool category) {
    // "Blur", the mark and "Zoom" split into "Blur" and "Zoom". Without a mark the category is
    // empty and the whole text is the name.
    const std::size_t mark = whole.find(static_cast<char>(sPSPluginEntry::kCategoryMark));
    if (mark == std::string::npos) return category ? std::string() : whole;
    return category ? whole.substr(0, mark) : whole.substr(mark + 1);
}

void PopupFillNames(CMenu& top, int descriptionIndex, const sPopupMenuItem& item) {
    sPopupState& s = Popups();
    // The list keeps the plug-in table locked until this function returns, so a pending
    // re-registration cannot replace the entries while their names are read.
    CPSPluginsList list(static_cast<std::uint32_t>(item.param1),
                        static_cast<std::uint32_t>(item.param2));
    const long count = list.IsValid() ? list.Get_NumNamesInList() : 0;
    const auto name = [&](long i) {
        char text[sPSPluginEntry::kNameBytes] = {};
        // A name that cannot be copied becomes an empty string, which each of the three layouts
        // below leaves out.
        if (list.CopyCStringFor_Nth_Plugin(i, text, sizeof text) != 0)
            return std::string();
        return std::string(text);
    };
    if (item.type == kPopupNamesInline) {
        for (long i = 0; i < count; ++i) {
            const std::string n = name(i);
            if (!n.empty()) top.AppendItem(n);
        }
        return;
    }
    if (item.type == kPopupNameSubmenu) {
        const int key = PopupNewSubKey();
        // Nothing has been added to |top| yet, so BuildMenu sees no new item and marks this
        // description item with -1.
        if (key == 0) return;
        CMenu sub(key, PopupItemText(item.param3));
        for (long i = 0; i < count; ++i) {
            const std::string n = name(i);
            if (!n.empty()) sub.AppendItem(n);
        }
        // Counted before the move below, after which the contents of |sub| can no longer be relied
        // on.
        const bool empty = sub.Count() == 0;
        s.menus.emplace(key, std::move(sub));
        s.submenus.push_back({key, descriptionIndex, PopupItemText(item.param3)});
        const long id = top.AppendSubmenu(PopupItemText(item.param3), key);
        // The low byte of the answer serves as the position of the new item. A submenu without
        // names stays visible but cannot be chosen.
        if (empty) top.Item(static_cast<int>(id & 0xFF))->enabled = false;
        return;
    }
    // One submenu per category, in list order.
    std::string current;
    CMenu* sub = nullptr;
    for (long i = 0; i < count; ++i) {
        const std::string n = name(i);
        const std::string category = PopupPart(n, true);
        if (category.empty()) continue;
        if (sub == nullptr || category != current) {
            const int key = PopupNewSubKey();
            if (key == 0) return;
            auto placed = s.menus.emplace(key, CMenu(key, category));
            sub = &placed.first->second;
            s.submenus.push_back({key, descriptionIndex, category});
            top.AppendSubmenu(category, key);
            current = category;
        }
        sub->AppendItem(PopupPart(n, false));
    }
}

// Shows the menus at the pointer and answers the command chosen, 0 for none.
long PopupTrack(int key) {
    sPopupState& s = Popups();
    int x = 0, y = 0;
    CPlatform::PointerLoc(&x, &y);
    // The menu's corner goes 8 units left of and above the pointer. Without a tracker the answer
    // is 0, which later decodes to key 0 and so to no menu.
    return s.tracker ? s.tracker(key, s.menus, x - 8, y - 8) : 0;
}

}  // namespace

void CRastrel_PSHostPopup::Construct_PopupMenuSpec(sPopupMenuSpec* description) {
    if (description == nullptr) return;
    // Only the request and result fields are reset; the items keep whatever the caller put there.
    description->menuKey = description->chosenItem = description->chosenDescriptionItem =
        description->lastItem = 0;
}

void CRastrel_PSHostPopup::SetTracker(Tracker tracker) {
    Popups().tracker = std::move(tracker);
    Popups().defaultTracker = false;
}

void CRastrel_PSHostPopup::SetDefaultTracker(Tracker tracker) {
    Popups().tracker = std::move(tracker);
    Popups().defaultTracker = true;
}

bool CRastrel_PSHostPopup::HasTracker() {
    return static_cast<bool>(Popups().tracker);
}

bool CRastrel_PSHostPopup::ShowsMenus() {
    const sPopupState& s = Popups();
    return s.tracker && (!s.defaultTracker || rsdrivers::Windowed());
}

// The pointer stays good until DestroyMenus, which the two choice methods call before they return.
const CMenu* CRastrel_PSHostPopup::BuiltMenu(int key) {
    const auto it = Popups().menus.find(key);
    return it != Popups().menus.end() ? &it->second : nullptr;
}

void CRastrel_PSHostPopup::DestroyMenus() {
    sPopupState& s = Popups();
    s.menus.clear();
    s.tops.clear();
    s.submenus.clear();
    s.nextSubKey = kPopupFirstSubKey;
}

int CRastrel_PSHostPopup::BuildMenu(sPopupMenuSpec* description) {
    sPopupState& s = Popups();
    if (description == nullptr) return 0;
    // A second call for the same description answers the same key and adds nothing.
    if (const auto it = s.tops.find(description); it != s.tops.end()) return it->second;
    CRastrel_PSHost::LoadPluginCache();
    int key = 0;
    // The search starts at the requested key and moves up: 0 starts at 180, 200 takes 200 or the
    // next free one, and 230 finds none. A request below 180 counts up to 180 first.
    for (int k = description->menuKey == 0 ? kPopupFirstKey : description->menuKey;
         k <= kPopupLastKey; ++k) {
        if (k >= kPopupFirstKey && PopupKeyFree(k)) {
            key = k;
            break;
        }
    }
    if (description->menuKey > kPopupLastKey) key = 0;
    if (key == 0) return 0;
    CMenu& top = s.menus.emplace(key, CMenu(key, std::string())).first->second;
    s.tops[description] = key;
    bool lastWasSeparator = true;  // nothing above the first item
    for (int i = 0; i < sPopupMenuSpec::kItems; ++i) {
        sPopupMenuItem& item = description->items[i];
        if (item.type == kPopupEnd) break;
        const int before = top.Count();
        switch (item.type) {
            case kPopupSeparator:
                top.AppendSeparator();
                break;
            case kPopupSoftSeparator:
                if (!lastWasSeparator) top.AppendSeparator();
                break;
            case kPopupNameSubmenu:
            case kPopupNamesInline:
            case kPopupNamesByCategory:
                PopupFillNames(top, i, item);
                break;
            case kPopupNone:
                top.AppendItem(item.param1 != 0 ? PopupItemText(item.param1) : "None");
                break;
            // Commands land here, and so does an unknown type: both become a plain text item.
            default:
                top.AppendItem(PopupItemText(item.param1));
                break;
        }
        // The new items form the 1-based range from before + 1 to the current count. With 2 items
        // present and 3 added, the range is 3 to 5.
        if (top.Count() > before) {
            item.firstItem = before + 1;
            item.lastItem = top.Count();
            lastWasSeparator = top.Item(top.Count())->separator;
        } else {
            // The range of -1 matches no position, and |lastWasSeparator| stays as it was, so an
            // empty name list between two soft separators does not produce two lines in a row.
            item.firstItem = item.lastItem = -1;
        }
    }
    description->lastItem = top.Count();
    return key;
}

long CRastrel_PSHostPopup::GetPopupChoice_MenuItemNumber(sPopupMenuSpec* description,
                                                         long& item) {
    item = 0;
    const int key = BuildMenu(description);
    long result = 26;
    if (key != 0) {
        const long command = PopupTrack(key);
        // A command of 49411 is 193 * 256 + 3: key 193, item 3. Separators, submenu openers and
        // greyed items count as no choice.
        const CMenu* menu = BuiltMenu(static_cast<int>(command >> 8));
        const sMenuItem* chosen =
            menu != nullptr ? menu->Item(int(command & 0xFF)) : nullptr;
        if (chosen != nullptr && !chosen->separator && chosen->submenu == 0 &&
            chosen->enabled) {
            // This is the position inside whichever menu was used; the menu's key is not handed
            // back. Callbacks are not run on this path.
            item = description->chosenItem = static_cast<std::int32_t>(command & 0xFF);
            result = 0;
        }
    }
    DestroyMenus();
    return result;
}

long CRastrel_PSHostPopup::GetPSPluginChoice(sPopupMenuSpec* description, char* name,
                                             long size, std::uint32_t& kind,
                                             std::uint32_t& subtype) {
    sPopupState& s = Popups();
    kind = subtype = 0;
    if (name != nullptr && size > 0) name[0] = '\0';
    const int key = BuildMenu(description);
    if (key == 0) {
        DestroyMenus();
        return 26;
    }
    const long command = PopupTrack(key);
    const int menuKey = static_cast<int>(command >> 8);
    const int position = static_cast<int>(command & 0xFF);
    const CMenu* menu = BuiltMenu(menuKey);
    const sMenuItem* chosen = menu != nullptr ? menu->Item(position) : nullptr;
    long result = 26;
    if (chosen != nullptr && !chosen->separator && chosen->submenu == 0 &&
        chosen->enabled) {
        // Copied because a callback may itself show or destroy menus, and |chosen| points into
        // them.
        const std::string text = chosen->text;
        description->chosenItem = position;
        if (name != nullptr && size > 0) {
            rsutil::StrCopy(name, text.c_str(), static_cast<std::size_t>(size));
        }
        // A choice in the top menu is traced back through the item ranges, one in a submenu
        // through the list of submenu keys.
        if (menuKey == key) {
            for (int i = 0; i < sPopupMenuSpec::kItems; ++i) {
                sPopupMenuItem& item = description->items[i];
                if (item.type == kPopupEnd) break;
                if (position < item.firstItem || position > item.lastItem) continue;
                description->chosenDescriptionItem = i + 1;
                result = 0;
                if (item.type == kPopupCommand) {
                    const auto user = item.param3;
                    // A command without a callback is turned into form -1, so it shares the answer
                    // 27 with an unknown form.
                    switch (item.param2 == 0 ? -1 : item.callForm) {
                        case 0:
                            result = reinterpret_cast<PopupCommand0>(item.param2)();
                            break;
                        case 1:
                            result = reinterpret_cast<PopupCommand1>(item.param2)(user);
                            break;
                        case 2:
                            result = reinterpret_cast<PopupCommand2>(item.param2)(
                                user, description);
                            break;
                        case 3:
                            result = reinterpret_cast<PopupCommand3>(item.param2)(
                                user, description, text.c_str());
                            break;
                        case 4:
                            result = reinterpret_cast<PopupCommand4>(item.param2)(
                                user, description, text.c_str(), position);
                            break;
                        default:
                            result = 27;
                            break;
                    }
                } else if (item.type == kPopupNamesInline) {
                    kind = static_cast<std::uint32_t>(item.param1);
                    subtype = static_cast<std::uint32_t>(item.param2);
                }
                break;
            }
        } else {
            for (const sPopupSubmenu& sub : s.submenus) {
                if (sub.key != menuKey) continue;
                const sPopupMenuItem& item = description->items[sub.descriptionItem];
                description->chosenDescriptionItem = sub.descriptionItem + 1;
                kind = static_cast<std::uint32_t>(item.param1);
                subtype = static_cast<std::uint32_t>(item.param2);
                if (item.type == kPopupNamesByCategory && name != nullptr && size > 0) {
                    // The submenu shows just the part after the mark, so the full display name is
                    // put together again and replaces the short text copied above.
                    const std::string whole =
                        sub.title + static_cast<char>(sPSPluginEntry::kCategoryMark) +
                        text;
                    rsutil::StrCopy(name, whole.c_str(), static_cast<std::size_t>(size));
                }
                result = 0;
                break;
            }
        }
    }
    // Comes after the last use of |chosen| and |s.submenus|, which this call empties.
    DestroyMenus();
    return result;
}
