// The application's menus: built from the text lists of the resource file,
// brought up to date with the document and the preferences, and their
// commands dispatched by menu and item.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/dialogs/modevadialog.h"
#include "app/dialogs/numberdialog.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/main/modevaapp.h"
#include "app/main/shellopen.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "model/primitives/line.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmoerror.h"
#include "scene/texturecheck.h"
#include "scene/worldscene.h"
#include "talmoui/hocanvas.h"

namespace {

// Menu numbers run from 2 to 21 without a gap, and menus_ is indexed by number minus kFirstMenu. A
// new menu needs a row in kMenuPlaces, a wider range here and a case in DispatchMenuCommand.
constexpr int kFirstMenu = 2;
constexpr int kLastMenu = 21;

// Where each menu comes from: its list and the item of its parent that
// opens it (-1 for the bar's menus).
struct sMenuPlace {
    // The parent must stand earlier in the table than its submenu, because BuildMenu looks it up
    // among the menus already made. Thus 6 comes before 11, and 11 before 12 to 15.
    int menu;
    long list;
    int parent;
    int parentItem;
};
// Lists may serve two menus: 41 to 44 fill both 7 to 10 and 12 to 15, and 51 fills 17 and 18.
// Editing such a list changes both menus, so their item numbers must keep matching the tables
// below.
constexpr sMenuPlace kMenuPlaces[] = {
    {2, 10, -1, -1},  {3, 11, 2, 6},    {4, 20, -1, -1},  {5, 30, -1, -1},
    {6, 40, -1, -1},  {7, 41, 6, 2},    {8, 42, 6, 10},   {9, 43, 6, 11},
    {10, 44, 6, 13},  {11, 45, 6, 16},  {12, 41, 11, 2},  {13, 42, 11, 10},
    {14, 43, 11, 11}, {15, 44, 11, 13}, {16, 50, -1, -1}, {17, 51, 16, 1},
    {18, 51, 16, 2},  {19, 52, 16, 3},  {20, 60, -1, -1}, {21, 70, -1, -1},
};

// Item states: bit 0 enabled, bit 1 checked.
constexpr int kEnabled = 1;
constexpr int kChecked = 2;
// The two bits are independent: State(true, true) gives 3, and State(false, true) gives 2, a
// disabled item that still shows its check.
int State(bool enabled, bool checked = false) {
    return (enabled ? kEnabled : 0) | (checked ? kChecked : 0);
}

// The rows under the bar that a menu's list covered, drawn again.
constexpr long kRowsUnderBar = 50;

// The texture reductions of menus 17 and 18, the sizes of menu 19.
constexpr std::uint32_t kReductions[] = {1, 4, 16, 64, 256, 1024, 0xFFFFFFFFu};
// Both arrays are indexed by item minus 1, in UpdateMenus for the checks and in ReductionMenu for
// the commands, so their order must follow the resource lists.
constexpr std::int32_t kTextureSizes[] = {128, 256, 512, 1024, 2048};

// Primitive kinds of the creation items.
struct sCreation {
    int item;
    long kind;
    long extra;
};
// Items 2, 10, 11 and 13 are missing because they open submenus, as kMenuPlaces shows. Menu 11
// uses the same item numbers, with the stacked flag set.
constexpr sCreation kMenu6Creations[] = {
    {1, 2, 0}, {3, 1, 0},  {4, 6, 0}, {5, 7, 0},   {6, 5, 0},
    {7, 9, 0}, {8, 12, 0}, {9, 8, 0}, {12, 13, 4}, {14, 20, 0},
};
// Menus 7 to 10 (12 to 15 stacked): kind and extra value of items 1 and 2.
constexpr sCreation kSubmenuCreations[4][2] = {
    {{1, 3, 0}, {2, 4, 0}},
    {{1, 17, 1}, {2, 18, 2}},
    {{1, 14, 0}, {2, 15, 0}},
    {{1, 16, 2}, {2, 16, 3}},
};
struct sParameterItem {
    int item;
    eParameterCommand command;
};
// These items belong to menu 6 only; CreateMenu turns them away when it is called for menu 11.
constexpr sParameterItem kParameterItems[] = {
    {18, eParameterCommand::kRotate90},
    {19, eParameterCommand::kUnfixY},
    {20, eParameterCommand::kUnfixO},
    {21, eParameterCommand::kUnfixP},
    {22, eParameterCommand::kDeletePins},
    {23, eParameterCommand::kDeletePinsInPhotograph},
};
// Menu 3's items and their export formats.
constexpr long kExportFormats[] = {6, 4, 7, 2, 1, 0};

// A missing document counts as having no selection, so callers need no null test of their own.
bool HasSelection(CModevaDoc* doc) {
    return doc != nullptr && doc->Scene().GetSelectedPrimitive() != nullptr;
}

}  // namespace

// Returns null both for a number out of range and for a menu not built yet. BuildMenu relies on
// the second case to refuse a duplicate, and SetMenuItemState to skip the menu.
CMenu* CModevaApp::Menu(int menu) const {
    return menu >= kFirstMenu && menu <= kLastMenu ? menus_[menu - kFirstMenu] : nullptr;
}

// One menu that fails doesn't stop the others: the loop builds as many as it can and reports the
// first error it met, not the last.
long CModevaApp::BuildMenus() {
    long first = kTalmoNoErr;
    for (const sMenuPlace& place : kMenuPlaces) {
        const long status =
            BuildMenu(place.menu, place.list, place.parent, place.parentItem);
        if (first == kTalmoNoErr) {
            first = status;
        }
    }
    return SetErr_(first);
}

// Entry 0 of the list is the menu's title and the rest are its items in order. A number out of
// range or a menu that already exists is a bad parameter, so DestroyMenus must run before the
// menus can be built again.
long CModevaApp::BuildMenu(int menu, long list, int parentMenu, int parentItem) {
    if (menu < kFirstMenu || menu > kLastMenu || Menu(menu) != nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    if (ResourceEnv() == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    CIxText items(*ResourceEnv(), list, -1);
    const CIxTxHolder hold(items);
    // An empty list is refused here because the title is read from entry 0 below.
    if (hold.Status() != 0 || items.entries_ == 0) {
        return SetErr_(kTalmoNoResource);
    }
    const CIxTextLocal prefix(*ResourceEnv(), "$win shortcut string", 0);
    // The conversion rewrites characters in place, so it works on a copy and leaves the list's own
    // text alone.
    const auto converted = [](const char* text) {
        std::string s = text;
        CIntlSupport::ConvertToSys(s.data());
        return s;
    };
    items.SetIndex(0);
    CMenu* made = MenuBar()->AddMenu(menu, converted(items.Text()), parentMenu < 0);
    if (made == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    for (unsigned long entry = 1; entry < items.entries_; ++entry) {
        items.SetIndex(long(entry));
        if (std::strcmp(items.Text(), "-") == 0) {
            made->AppendSeparator();
            continue;
        }
        std::string text = converted(items.Text());
        // The first slash parts the label from its shortcut key: "Save/S" becomes "Save", a tab,
        // the prefix string and "S". Any later slash stays in the shortcut part.
        const std::size_t slash = text.find('/');
        if (slash != std::string::npos) {
            // A formatted item is cut at 255 characters. Items without a slash skip this buffer
            // and keep their full length.
            char formatted[256];
            std::snprintf(formatted, sizeof formatted, "%s\t%s%s",
                          text.substr(0, slash).c_str(), prefix.Text(),
                          text.substr(slash + 1).c_str());
            text = formatted;
        }
        made->AppendItem(text);
    }
    // The menu is recorded only once its items are in, so a return on an earlier error leaves the
    // slot null.
    menus_[menu - kFirstMenu] = made;
    if (parentMenu >= 0) {
        // The parent's item opens the new menu and keeps its text.
        CMenu* parent = Menu(parentMenu);
        // If the parent was not built or lacks the item, the new menu stays without an opener and
        // the call still succeeds.
        sMenuItem* item = parent != nullptr ? parent->Item(parentItem) : nullptr;
        if (item != nullptr) {
            item->submenu = menu;
            item->separator = false;
        }
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::DestroyMenus() {
    bool any = false;
    // The loop variable is a reference, so the assignment clears the array's own slots. The menus
    // are not deleted here: they were made by the bar, which is cleared afterwards.
    for (CMenu*& menu : menus_) {
        any = any || menu != nullptr;
        menu = nullptr;
    }
    // The bar is left alone when no menu was ever built, which makes a second call harmless.
    if (any) {
        MenuBar()->Clear();
    }
    return SetErr_(kTalmoNoErr);
}

// Sets both states on every call, so a state without kChecked also removes an earlier check. Menus
// that were not built are skipped.
void CModevaApp::SetMenuItemState(int menu, int item, int state) {
    if (Menu(menu) == nullptr) {
        return;
    }
    const long id = CMenuBar::ItemId(menu, item);
    MenuBar()->Enable(id, (state & kEnabled) != 0);
    MenuBar()->Check(id, (state & kChecked) != 0);
}

// Works out every state afresh from the document, the preferences and the command object, keeping
// nothing between calls. Each test of the document puts the null check first, so the calls behind
// it run only when there is one.
void CModevaApp::UpdateMenus() {
    CModevaDoc* doc = document_;
    CShellCommands& commands = Commands();
    const bool opens = doc != nullptr && commands.CurrentPhotographOpens(*doc);
    const bool selected = HasSelection(doc);

    // Menu 2.
    SetMenuItemState(2, 3, State(doc != nullptr));
    SetMenuItemState(2, 4, State(doc != nullptr));
    SetMenuItemState(2, 5, State(doc != nullptr));
    // Reverting needs changes to drop and a file to read back, so a modified document that was
    // never saved leaves the item disabled.
    SetMenuItemState(2, 7, State(doc != nullptr && doc->IsModified() && doc->HasFile()));
    SetMenuItemState(2, 9, State(doc != nullptr));
    // One keyframe gives nothing to animate; the item needs at least two.
    SetMenuItemState(
        2, 10, State(doc != nullptr && doc->Scene().GetKeyframes().KeyframeCount() > 1));
    SetMenuItemState(2, 12, State(doc != nullptr));
    // Menu 3.
    for (int item = 1; item <= 6; ++item) {
        SetMenuItemState(3, item, State(doc != nullptr));
    }
    // Menu 4.
    SetMenuItemState(4, 1, State(doc != nullptr && doc->Scene().CanUndo()));
    SetMenuItemState(4, 2, State(doc != nullptr && doc->Scene().CanRedo()));
    SetMenuItemState(4, 4, State(selected));
    SetMenuItemState(4, 5, State(doc != nullptr && commands.CanDeleteSelection(*doc)));
    SetMenuItemState(4, 7, State(selected));
    // Menu 5.
    SetMenuItemState(5, 1, State(doc != nullptr, prefs_.SoloMode()));
    SetMenuItemState(5, 2, State(doc != nullptr, prefs_.BackgroundImage()));
    SetMenuItemState(5, 3, State(doc != nullptr, CModevaPrefs::StressDisplay()));
    SetMenuItemState(5, 4, State(doc != nullptr, CModevaPrefs::Shadows()));
    SetMenuItemState(5, 6, State(true, prefs_.ActiveGuide()));
    // Menu 6 and menu 11, with their submenus.
    for (const sCreation& c : kMenu6Creations) {
        // Item 14 depends on the scene having at least one primitive; the other creation items
        // need a current photograph that opens. The stacked twins in menu 11 depend on the
        // selection instead.
        const bool enabled =
            c.item == 14 ? doc != nullptr && doc->Scene().PrimitiveCount() > 0 : opens;
        SetMenuItemState(6, c.item, State(enabled));
        SetMenuItemState(11, c.item, State(selected));
    }
    for (const sParameterItem& p : kParameterItems) {
        SetMenuItemState(6, p.item,
                         State(doc != nullptr && commands.CanParameter(*doc, p.command)));
    }
    for (int sub = 12; sub <= 15; ++sub) {
        SetMenuItemState(sub, 1, State(selected));
        SetMenuItemState(sub, 2, State(selected));
    }
    // Menu 15 has five items where 12 to 14 have two, so the loop above covers items 1 and 2 and
    // this one adds 3 to 5. Menu 10 is treated the same way below.
    for (int item = 3; item <= 5; ++item) {
        SetMenuItemState(15, item, State(selected));
    }
    for (int sub = 7; sub <= 10; ++sub) {
        const int last = sub == 10 ? 5 : 2;
        for (int item = 1; item <= last; ++item) {
            SetMenuItemState(sub, item, State(opens));
        }
    }
    // Menu 16 and its submenus.
    SetMenuItemState(16, 4, State(true, CModevaPrefs::UseSharedTextures()));
    SetMenuItemState(16, 9, State(doc != nullptr && doc->Scene().HasTextureEdits()));
    // The check acts as a radio mark: it falls on the item whose reduction equals the preference.
    // A preference of 16 checks item 3, and a value not in the table checks none.
    for (int item = 1; item <= 7; ++item) {
        SetMenuItemState(
            17, item,
            State(true, prefs_.QuickTextureReduction() == kReductions[item - 1]));
        SetMenuItemState(
            18, item,
            State(true, prefs_.FinalTextureReduction() == kReductions[item - 1]));
    }
    for (int item = 1; item <= 5; ++item) {
        SetMenuItemState(
            19, item,
            State(true, CModevaPrefs::MaxTextureSize() == kTextureSizes[item - 1]));
    }
    // Menu 20.
    SetMenuItemState(20, 1, State(doc != nullptr && commands.CanAddKeyframe(*doc)));
    SetMenuItemState(20, 2, State(doc != nullptr && commands.SelectedKeyframe() >= 0));
    SetMenuItemState(20, 3, State(doc != nullptr && commands.CanPlayAnimation(*doc)));
    SetMenuItemState(20, 4, State(doc != nullptr && commands.CanClearKeyframes(*doc)));
}

// While a modal state is active the command is refused with a beep and still reported as no error,
// since nothing failed.
long CModevaApp::HandleMenuCommand(long id) {
    if (Modality() > 0) {
        TalmoBeep_();
        return SetErr_(kTalmoNoErr);
    }
    Heartbeat(true, true, false);
    // The id holds the menu in bits 8 to 15 and the item in bits 0 to 7: 0x0205 is item 5 of menu
    // 2. The cast to unsigned keeps the shift well defined for a negative id.
    const int menu = int((static_cast<unsigned long>(id) >> 8) & 0xFF);
    const int item = int(static_cast<unsigned long>(id) & 0xFF);
    bool handled = false;
    // The handled flag is only needed to make the call; this path drops it and passes on the
    // status alone.
    return SetErr_(DispatchMenuCommand(menu, item, handled));
}

long CModevaApp::HandleMenuBarMessage(const sTalmoEvent& event) {
    // The strip is repainted before the command runs, so a dialog or a long command doesn't leave
    // the closed list's image on the canvas. This happens even if the command is then refused as
    // modal.
    if (CHoCanvas* canvas = HostCanvas()) {
        const CiRect area = canvas->Location();
        // The rectangle is relative to the canvas, hence the width is a difference and not the
        // right edge itself. The arguments go top, left, bottom, right.
        const CiRect rows(0, 0, kRowsUnderBar, area.right - area.left);
        canvas->Repaint(&rows);
    }
    return HandleMenuCommand(event.menuId);
}

// The handlers of the menus, each given the application, the document
// (non-null but for menu 21), the item and whether the menu is one of the
// stacked creation menus.
namespace {

// Like most handlers here, it claims the item first and takes the claim back in the default case,
// so a new case needs no line for the flag.
long FileMenu(CModevaApp& app, CModevaDoc& doc, int item, bool& handled) {
    handled = true;
    switch (item) {
        case 1:
        case 3:
            return app.NewDocumentCommand();
        case 2:
            return app.OpenDocumentCommand(nullptr);
        case 4:
            return app.SaveDocumentCommand();
        case 5:
            return app.SaveDocumentAsCommand();
        case 7:
            return app.RevertDocumentCommand();
        case 9:
            return app.RenderImageCommand();
        case 10:
            return app.RenderAnimationCommand();
        case 12:
            return app.Commands().AddPhotograph(doc);
        case 14:
            return app.PreferencesCommand();
        case 16:
            app.Stop();
            return SetErr_(kTalmoNoErr);
        default:
            handled = false;
            return SetErr_(kTalmoNoErr);
    }
}

long ExportMenu(CModevaApp& app, CModevaDoc& doc, int item, bool& handled) {
    // This test also guards the table index at the end. An unknown item shows message 9 and leaves
    // the flag false, as the dispatcher set it.
    if (item < 1 || item > 6) {
        char text[256];
        LoadIndexedString(app.ResourceEnv(), "$strings", 9, text, sizeof text);
        app.NotifyError(text);
        return SetErr_(kTalmoNoErr);
    }
    // DXF carries no textures: it never asks.
    if (item != 5 && !HasMissingTextures(doc.Scene())) {
        if (app.Ask(sQuestion::YesOrCancel(7, 8)) == kDialogCancel) {
            return SetErr_(kTalmoNoErr);
        }
    }
    // Set only here, so a cancelled question returns with the command unhandled and no error. The
    // table then maps the item to its format: item 1 gives 6, item 5 gives 1.
    handled = true;
    return app.Commands().ExportModel(doc, kExportFormats[item - 1]);
}

long EditMenu(CModevaApp& app, CModevaDoc& doc, int item, bool& handled) {
    handled = true;
    switch (item) {
        case 1:
            return doc.Undo();
        case 2:
            return doc.Redo();
        case 4:
            return app.Commands().DeleteSelection(doc);
        case 5:
            return app.Commands().CloneSelection(doc, false);
        // The dialog is told whether the selection is a line; the cast also accepts types derived
        // from TLinePrimitive. With no selection the command counts as handled and does nothing.
        case 7: {
            const TPrimitive* selected = doc.Scene().GetSelectedPrimitive();
            if (selected == nullptr) {
                return SetErr_(kTalmoNoErr);
            }
            return app.Commands().RunInfoDialog(
                dynamic_cast<const TLinePrimitive*>(selected) != nullptr);
        }
        default:
            handled = false;
            return SetErr_(kTalmoNoErr);
    }
}

// Each item is a toggle: it reads the preference and sets its opposite. The check marks follow at
// the next UpdateMenus, which reads the same preferences.
long DisplayMenu(CModevaApp& app, int item, bool& handled) {
    CModevaPrefs& prefs = app.Prefs();
    handled = true;
    switch (item) {
        case 1:
            return prefs.SetSoloMode(!prefs.SoloMode(), true);
        case 2:
            return prefs.SetBackgroundImage(!prefs.BackgroundImage(), true);
        case 3:
            return prefs.SetStressDisplay(!CModevaPrefs::StressDisplay(), true);
        case 4:
            return prefs.SetShadows(!CModevaPrefs::Shadows(), true);
        case 6:
            return prefs.SetActiveGuide(!prefs.ActiveGuide(), true, true);
        default:
            handled = false;
            return SetErr_(kTalmoNoErr);
    }
}

// The creation table is searched before the parameter table; their item numbers don't overlap. An
// item found in neither, other than 25, returns without error and with the flag still false.
long CreateMenu(CModevaApp& app, CModevaDoc& doc, int item, bool stacked, bool& handled) {
    CShellCommands& commands = app.Commands();
    for (const sCreation& c : kMenu6Creations) {
        if (c.item == item) {
            handled = true;
            return commands.CreatePrimitive(doc, c.kind, stacked, c.extra);
        }
    }
    if (stacked) {
        return SetErr_(kTalmoNoErr);  // the parameter items are the plain menu's
    }
    for (const sParameterItem& p : kParameterItems) {
        if (p.item == item) {
            handled = true;
            return commands.Parameter(doc, p.command);
        }
    }
    if (item == 25) {
        handled = true;
        return commands.Solve(doc);
    }
    return SetErr_(kTalmoNoErr);
}

// Menus 7 to 10 (|sub| 0 to 3), plain or stacked.
long CreateSubmenu(CModevaApp& app, CModevaDoc& doc, int sub, int item, bool stacked,
                   bool& handled) {
    CShellCommands& commands = app.Commands();
    // Items 1 and 2 exist in all four submenus, 3 and 4 only in the last. The test keeps item - 1
    // inside the two columns of the table.
    if (item == 1 || item == 2 || (sub == 3 && (item == 3 || item == 4))) {
        // The last submenu computes its values because its items run past the table: the kind is
        // 16 and the extra value is item + 1, so items 1 to 4 give 2 to 5.
        const long kind = sub == 3 ? 16 : kSubmenuCreations[sub][item - 1].kind;
        const long extra = sub == 3 ? item + 1 : kSubmenuCreations[sub][item - 1].extra;
        handled = true;
        return commands.CreatePrimitive(doc, kind, stacked, extra);
    }
    // Item 5 asks for the extra value that items 1 to 4 fix. Without a dialog it beeps, and any
    // answer but OK creates nothing; both still count as handled.
    if (sub == 3 && item == 5) {
        handled = true;
        CGetNumberDialog* dialog = app.NumberDialog();
        if (dialog == nullptr) {
            TalmoBeep_();
            return SetErr_(kTalmoNoErr);
        }
        if (dialog->Run(0) != kDialogOk) {
            return SetErr_(kTalmoNoErr);
        }
        return commands.CreatePrimitive(doc, 16, stacked, long(dialog->Number()));
    }
    return SetErr_(kTalmoNoErr);
}

long TexturesMenu(CModevaApp& app, CModevaDoc& doc, int item, bool& handled) {
    handled = true;
    switch (item) {
        case 4:
            return app.Prefs().SetUseSharedTextures(!CModevaPrefs::UseSharedTextures(),
                                                    true);
        case 6:
        // The two items share one path and differ only in the flag passed on. A failed extraction
        // returns its status before the scene's mode is touched.
        case 7: {
            const long status = app.Commands().ExtractTextures(doc, item == 7);
            if (status != 0) {
                return status;
            }
            return doc.SetSceneMode(kNavigationMode, false, false);
        }
        case 9: {
            TDrask3DDrawHandler handler;
            doc.Scene().ReloadTextures(handler);
            return SetErr_(kTalmoNoErr);
        }
        default:
            handled = false;
            return SetErr_(kTalmoNoErr);
    }
}

// Out-of-range items return before the arrays are indexed, with the flag left false. Item 4 of
// menu 19 sets 1024, and item 3 of menu 17 or 18 sets 16.
long ReductionMenu(CModevaApp& app, int menu, int item, bool& handled) {
    CModevaPrefs& prefs = app.Prefs();
    if (menu == 19) {
        if (item < 1 || item > 5) {
            return SetErr_(kTalmoNoErr);
        }
        handled = true;
        return prefs.SetMaxTextureSize(kTextureSizes[item - 1], true);
    }
    if (item < 1 || item > 7) {
        return SetErr_(kTalmoNoErr);
    }
    handled = true;
    return menu == 17 ? prefs.SetQuickTextureReduction(kReductions[item - 1], true)
                      : prefs.SetFinalTextureReduction(kReductions[item - 1], true);
}

long KeyframesMenu(CModevaApp& app, CModevaDoc& doc, int item, bool& handled) {
    CShellCommands& commands = app.Commands();
    handled = true;
    switch (item) {
        case 1:
            return commands.AddKeyframe(doc, -1);
        case 2:
            return commands.RemoveSelectedKeyframe();
        case 3:
            // The count is tested again here, so a command that arrives with fewer than two
            // keyframes does nothing. The order matters: the scene goes into navigation mode, the
            // panel is shown, and only then does playing start, each step depending on the one
            // before.
            if (doc.Scene().GetKeyframes().KeyframeCount() > 1) {
                TALMO_RETURN_IF_ERROR(doc.SetSceneMode(kNavigationMode, false, false));
                TALMO_RETURN_IF_ERROR(commands.ShowAnimationPanel());
                return commands.PlayAnimation();
            }
            return SetErr_(kTalmoNoErr);
        case 4:
            return commands.ClearKeyframes(doc);
        default:
            handled = false;
            return SetErr_(kTalmoNoErr);
    }
}

// Help page |n| of "$help files paths", under the install's data folder.
void OpenHelpFile(CModevaApp& app, long n) {
    char text[256];
    // Loads a message by index into the shared buffer and shows it. It returns nothing, which lets
    // the early exits below write "return report(...)".
    const auto report = [&](long index) {
        LoadIndexedString(app.ResourceEnv(), "$strings", index, text, sizeof text);
        app.NotifyError(text);
    };
    char entry[1024];
    std::string relative;
    // Only "|" paths below the data folder: nothing absolute, no "..".
    if (LoadIndexedString(app.ResourceEnv(), "$help files paths", n, entry,
                          sizeof entry) != 0 ||
        CFileSp::ResolveUniversalRP(entry, &relative, CFileSp::kRelative) != 0) {
        return report(3);
    }
    CFileSp file;
    if (file.Set((CFileSp::InstallDataFolder() + "/" + relative).c_str()) != 0) {
        return report(2);
    }
    if (ShellOpenPath(file.Path()) != 0) {
        report(3);
    }
}

long HelpMenu(CModevaApp& app, int item, bool& handled) {
    handled = true;
    if (item == 1) {
        return app.PostAboutBox();
    }
    // The page index is the item minus 3: item 3 opens page 0, item 5 page 2 and item 12 page 9.
    // Item 4 is skipped, so page 1 is not reached from this menu.
    if (item == 3 || (item >= 5 && item <= 12)) {
        OpenHelpFile(app, item - 3);
        return SetErr_(kTalmoNoErr);
    }
    // Items 14 to 16 are entries 0 to 2 of "$urls". A missing entry and a failed opening both lead
    // to message 1, and the command still returns no error.
    if (item >= 14 && item <= 16) {
        char url[1024];
        if (LoadIndexedString(app.ResourceEnv(), "$urls", item - 14, url, sizeof url) !=
                0 ||
            ShellOpenPath(url) != 0) {
            char text[256];
            LoadIndexedString(app.ResourceEnv(), "$strings", 1, text, sizeof text);
            app.NotifyError(text);
        }
        return SetErr_(kTalmoNoErr);
    }
    handled = false;
    return SetErr_(kTalmoNoErr);
}

}  // namespace

// Sets the flag to false first, so handlers that return early without touching it report the item
// as unhandled.
long CModevaApp::DispatchMenuCommand(int menu, int item, bool& handled) {
    handled = false;
    if (menu < kFirstMenu || menu > kLastMenu) {
        return SetErr_(kTalmoNoErr);
    }
    // The help menu must be tested before the document, since it is the one menu whose commands
    // work without one.
    if (menu == 21) {
        return HelpMenu(*this, item, handled);
    }
    if (document_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CModevaDoc& doc = *document_;
    switch (menu) {
        case 2:
            return FileMenu(*this, doc, item, handled);
        case 3:
            return ExportMenu(*this, doc, item, handled);
        case 4:
            return EditMenu(*this, doc, item, handled);
        case 5:
            return DisplayMenu(*this, item, handled);
        case 6:
        case 11:
            return CreateMenu(*this, doc, item, menu == 11, handled);
        case 7:
        case 8:
        case 9:
        case 10:
            // The subtraction turns the menu number into the row of kSubmenuCreations: 7 to 10
            // become 0 to 3, and the stacked menus 12 to 15 below give the same rows.
            return CreateSubmenu(*this, doc, menu - 7, item, false, handled);
        case 12:
        case 13:
        case 14:
        case 15:
            return CreateSubmenu(*this, doc, menu - 12, item, true, handled);
        case 16:
            return TexturesMenu(*this, doc, item, handled);
        case 17:
        case 18:
        case 19:
            return ReductionMenu(*this, menu, item, handled);
        // Only menu 20 gets here: the range test and the cases above account for every other
        // number. A menu added to the range without its own case would land in the keyframe
        // commands.
        default:
            return KeyframesMenu(*this, doc, item, handled);
    }
}
