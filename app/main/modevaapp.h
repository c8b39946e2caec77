// CModevaApp, the program's one application object: the framework's
// application (through the host-application layer), an observer of the
// current document, and the modeling core's shell host. It owns the
// document and, once the interface is built, the elements and the resource
// files they come from. Every part of the program reaches it through
// CAppl::appl_ (CModevaApp::Get).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/document/talmodocument.h"
#include "app/main/shellcommands.h"
#include "app/prefs/modevaprefs.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmoap/talmoapp.h"

class CMenu;
class CHoCanvas;
class CModevaHostCanvas;
class CModevaDoc;
class CElement;
class CWindoid;
class CModevaProgress;
class CImageBrowser;
class CCameraPalette;
class CToolBar;
class CBottomPanels;
class CTxElement;
class CObjectInfoDialog;
class CGuideInfoDialog;
class CImageRenderDialog;
class CAnimationSettingsDialog;
class CAnimationRenderDialog;
class CPreferencesDialog;
class CGenericDialog;
class CColorChooser;
class CGetNumberDialog;

// The program's name: the window's title, and what the single-instance lock
// is named after.
inline constexpr const char* kModevaName = "Modeva 1.0";

// The menu command that ends the program (menu 2, item 16).
inline constexpr long kQuitCommand = 2 * 256 + 16;

// A question of the generic dialog: title and message from "$strings",
// for each button whether it shows, its answer code and its label (an
// entry of "$d6 buttons labels"; -1 keeps the label).
struct sQuestion {
    long title = 0;
    long message = 0;
    bool shown[3] = {true, true, true};
    std::uint32_t codes[3] = {};
    long labels[3] = {-1, -1, -1};

    // Yes and cancel, labelled from entries 2 and 1; the third button
    // hidden.
    static sQuestion YesOrCancel(long title, long message);
};

class CModevaApp : public CTalmoApp, public CTalmoView, public MShellHost {
  public:
    explicit CModevaApp(const CPlatformParms& parms);
    ~CModevaApp() override;

    // The application object, when it is a CModevaApp.
    static CModevaApp* Get();

    // Proves that a temporary file can be made (else reports "$strings" 31
    // and returns it without running), then runs the framework's loop.
    long Run();
    // The user quits: unless the changes are to be kept, ends the loop
    // under the busy pointer.
    void Stop() override;
    // Reports |text| to the user: through the document's messages while a
    // document is open, else as the platform's error (cut to 255 bytes on
    // a character boundary). The framework's own error reports come here.
    virtual void NotifyError(const char* text);
    void PointerHeart(unsigned char force) override;

    // ---- menus (menus.cpp) --------------------------------------------------
    // Menus 2 to 21 from the lists of the resource file: the first failing
    // status.
    long BuildMenus();
    // Menu |menu| from the list |list|: in the bar (|parentMenu| and
    // |parentItem| -1), else in place of item |parentItem| of |parentMenu|.
    long BuildMenu(int menu, long list, int parentMenu, int parentItem);
    long DestroyMenus();
    CMenu* Menu(int menu) const;
    // |state|: bit 0 enabled, bit 1 checked.
    void SetMenuItemState(int menu, int item, int state);
    // A chosen item (menu * 256 + item): a beep under a modal phase, else
    // a heartbeat and the item's command; its status.
    virtual long HandleMenuCommand(long id);
    // A menu event of the framework: its command, and the rows under the
    // bar drawn again.
    virtual long HandleMenuBarMessage(const sTalmoEvent& event);
    // The command of |item| of |menu|; |handled| says whether it had one.
    long DispatchMenuCommand(int menu, int item, bool& handled);
    // Brings the menus' states up to date with the document.
    virtual void UpdateMenus();
    // Makes a new empty document current (the one before is deleted): 9
    // when it cannot be made.
    virtual long NewDocument();
    // Registers the application's observers with the current document,
    // stopping at the first refusal, and with |update| tells them the
    // document was opened.
    virtual long AttachViews(unsigned char update);
    // The application's observer: refreshes the menus for every hint but
    // the document's end, geometry, progress creation and modal begin.
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;

    // ---- documents and modality (documentcommands.cpp) ----------------------
    // Whether the caller may go on to discard or replace the document.
    bool AskSaveChanges();
    // The first, empty document with its placeholder photograph: 0 or the
    // error (9 when the placeholder cannot be had).
    virtual long NewDocumentCommand();
    // Opens |file| (null: asks for one) in place of the document; one that
    // fails to read leaves a new empty document.
    virtual long OpenDocumentCommand(const CFileSp* file);
    virtual long SaveDocumentCommand();
    virtual long SaveDocumentAsCommand();
    virtual long RevertDocumentCommand();
    virtual long PreferencesCommand();
    virtual long RenderImageCommand();
    virtual long RenderAnimationCommand();
    // Runs the generic dialog with |question|: the answer's code; without
    // the dialog a beep and 'CNCL'.
    virtual std::uint32_t Ask(const sQuestion& question);
    // The outermost modal phase's beginning and end: the standard layer
    // deaf, the modal layer shown, and the document's views told (hints
    // 202 and 203), so that the main view lets the dialogs show over it.
    void BeginModality() override;
    void EndModality() override;
    // Receivers of the display refresh ('srhd') and of drags ('drgh').
    void SubscribeReceivers();
    void RemoveReceivers();

    // ---- heartbeat and pointer (keys.cpp) ----------------------------------
    // One heartbeat: in front, the pulse (with the pointer's heart and the
    // asynchronous queue as asked); then, with |dispatch|, the events.
    void Heartbeat(bool dispatch, bool pointer, bool queue);
    // The panels hear heartbeats or not; off first takes the glow at
    // |point| away.
    void SetPanelsHeartbeatWanted(bool on, const C2iVector& point);
    // The tool held by a key; -1 for none.
    long SavedTool() const { return savedTool_; }
    void SetSavedTool(long tool) { savedTool_ = tool; }

    // What the menus and keys reach beyond the application.
    CShellCommands& Commands() { return *commands_; }
    void SetCommands(std::unique_ptr<CShellCommands> commands) {
        commands_ = std::move(commands);
    }
    // Makes |document| current (taken over; null: none), deleting the one
    // before.
    void SetCurrentDocument(CModevaDoc* document);
    CModevaDoc* CurrentDoc() const { return document_; }
    CModevaPrefs& Prefs() { return prefs_; }
    const CFileSp& PrefsFile() const { return prefsFile_; }
    // The interface's parts, null until the start-up made them.
    CElement* ModalLayer() const { return modalLayer_; }
    CElement* StandardLayer() const { return standardLayer_; }
    // The status bar's info element; null without the bottom panels.
    CElement* StatusInfo() const { return statusInfo_; }
    // The bottom panels, and the status info as a text; null when absent.
    CElement* BottomPanelsElement() const;
    CTxElement* StatusText() const;
    // The panels the pointer over the main view keeps from their heartbeat:
    // the tool bar, the bottom panels, the camera palette, the photograph
    // browser and the status bar, those present.
    std::vector<CElement*> HoverPanels() const;
    CGenericDialog* GenericDialog() const { return genericDialog_; }
    CGetNumberDialog* NumberDialog() const { return numberDialog_; }
    CObjectInfoDialog* ObjectInfoDialog() const { return objectInfoDialog_; }
    CGuideInfoDialog* GuideInfoDialog() const { return guideInfoDialog_; }
    // The panels the floating window is kept off, in the order the
    // placement test takes them; each set, as an element, where the panel
    // is attached (null: absent).
    enum ePlacementPanel {
        kPlaceBrowser = 0,
        kPlaceCameraPalette,
        kPlaceToolBar,
        kPlaceBottomPanels,
    };
    void SetPlacementPanel(ePlacementPanel which, CElement* panel);
    // Whether the floating window may take |r| (the standard layer's
    // coordinates): it overlaps none of the panels and lies in the layer.
    bool IsWindoidPlacementFree(const CiRect& r) const;
    // The floating window, null when there is none.
    CElement* WindoidElement() const;
    // Shows in the window what the host canvas drew since the last time.
    void PresentInterface();
    void PresentNow() override { PresentInterface(); }
    // Posts the about box to the asynchronous queue, so that it opens
    // after the event being handled: 0, or 9 when it cannot be posted.
    long PostAboutBox();
    // The start-up: language, controls, menus, host canvas and layers,
    // interface, first document, image library and streamers, receivers
    // and preferences, then the layers shown. On a failure from the host
    // canvas on, the code is told, the application stops and what was
    // built stays for RunEnd to take down. Leaves its status in err_.
    virtual void RunBegin();
    // The steps of the start-up and of the end of the run are written to
    // |trace| by name while it is set (null: none).
    void SetTrace(std::vector<std::string>* trace) { trace_ = trace; }
    CElement* Desktop() const { return desktop_; }
    // The window's host canvas; null before the start-up built it.
    CHoCanvas* HostCanvas() const;
    CShellDocument* CurrentDocument() const override;

  protected:
    // The start-up: the window and its menus.
    long StartUpHost() override;
    // The end of the run: the document goes, then the host.
    void RunEnd() override;
    void Dispatch(const sTalmoEvent& event) override;
    void Heartbeat() override;

    // The host canvas in the window (opened first when there is none),
    // shown: 0 or the error.
    virtual long CreateHostCanvas();
    // The interface in the layers: 0 or the first error.
    virtual long CreateUserInterface();
    // Takes the interface down; a second call does nothing. Always 0.
    virtual long DestroyUserInterface();
    // The floating window from "Windoid.dat" in the standard layer (none
    // without the file), its view with it: 0 or the first error.
    long CreateWindoid();
    // The window's observer part and then its view registered with the
    // document: 0 or the first refusal.
    long AttachWindoid();
    void DestroyWindoid();
    // The camera palette from "NavigationControls.dat" in the standard layer
    // (none without the file): 0 or the first error.
    long CreateCameraPalette();
    void DestroyCameraPalette();
    // The bottom panels from "BottomPanels.dat" in the standard layer (none
    // without the file) with their animation panel, status bar and status
    // info: 0 or the first error. Attached, they and the animation panel
    // are the document's views; destroyed, the progress bar in them goes
    // too (appbottompanels.cpp).
    long CreateBottomPanels();
    long AttachBottomPanels();
    void DestroyBottomPanels();

  public:
    // Writes |step| to the trace when one is set.
    void Trace(const char* step);

  private:
    // Gives up the start-up with |code|: told, stopped, pointer restored.
    void GiveUp(long code, bool wasBusy);
    void RegisterStreamers();
    // The dialogs of "Dialogs.dat" (absent when the file is missing)
    // hidden in the modal layer.
    long CreateDialogs();
    void DestroyInterface();

    // The menus numbered 2 to 21.
    CMenu* menus_[20] = {};
    CModevaDoc* document_ = nullptr;
    CModevaPrefs prefs_;
    CFileSp prefsFile_;
    CModevaHostCanvas* hostCanvas_ = nullptr;
    CElement* desktop_ = nullptr;
    CElement* standardLayer_ = nullptr;
    CElement* modalLayer_ = nullptr;
    CResourceEnv* windoidFile_ = nullptr;
    CWindoid* windoid_ = nullptr;
    CElement* placementPanels_[4] = {};
    CModevaProgress* progressBar_ = nullptr;
    CElement* statusBar_ = nullptr;
    CElement* statusInfo_ = nullptr;
    CResourceEnv* browserFile_ = nullptr;
    CImageBrowser* browser_ = nullptr;
    CResourceEnv* navigationFile_ = nullptr;
    CCameraPalette* cameraPalette_ = nullptr;
    CResourceEnv* toolBarFile_ = nullptr;
    CToolBar* toolBar_ = nullptr;
    long savedTool_ = -1;
    CResourceEnv* bottomPanelsFile_ = nullptr;
    CBottomPanels* bottomPanels_ = nullptr;
    CElement* animationPanel_ = nullptr;
    CResourceEnv* dialogsFile_ = nullptr;
    CObjectInfoDialog* objectInfoDialog_ = nullptr;
    CGuideInfoDialog* guideInfoDialog_ = nullptr;
    CImageRenderDialog* imageRenderDialog_ = nullptr;
    CAnimationSettingsDialog* animationSettingsDialog_ = nullptr;
    CAnimationRenderDialog* animationRenderDialog_ = nullptr;
    CPreferencesDialog* preferencesDialog_ = nullptr;
    CGenericDialog* genericDialog_ = nullptr;
    CColorChooser* colorChooser_ = nullptr;
    CGetNumberDialog* numberDialog_ = nullptr;

    std::unique_ptr<CShellCommands> commands_ = std::make_unique<CShellCommands>();
    std::vector<std::string>* trace_ = nullptr;
    bool receiversSubscribed_ = false;
    // Set while the document shows a report of NotifyError.
    bool inDocumentMessage_ = false;
    // The error notifier before this object's.
    CPlatform::ErrorNotifier previousNotifier_;
};

// The desktop logo's button procedure: the logo handles the press and the
// about box is posted.
long DesktopLogoButtonProc(CElement* element, CElement*& handled, const C2iVector& point,
                           CPlatformData& data);
// Shows the about box: 0 when it was shown, 1 when it was not built.
long ShowAboutBoxProc(const CCFEntryParms* parms);

// The platform parameters of the program: the name, a memory budget of the
// physical memory less 16 MiB (at least 16 MiB), 262,144, the budget again,
// |instance|, 0, 128 and 1. Below 16 MiB of physical memory the program
// ends with a message (Fatality_).
CPlatformParms& MakePlatformParms(CPlatformParms& parms, void* instance);

// Hands |app| a plug-in manager over |folder| with the dialog module
// loaded; a module that does not load is reported on the standard error
// stream, and the program runs on without it.
void LoadPlugIns(CAppl& app, const std::string& folder);

// The standard layer's key procedure: the shortcuts (keys.cpp).
long StandardLayerKeyProc(CElement* element, CElement*& handled, CPlatformData& data);
// The standard layer's heartbeat: the tools held by a key, the panels'
// hover (keys.cpp).
long StandardLayerHeartbeatProc(CElement* element, const C2iVector& point);
// The display refresh: kRcfDisplayRefresh repaints the host canvas.
void CanvasRefreshReceiver(long message, void* sender, void* data);
// Keeps dragged panels off the floating window and the floating window on
// free ground.
void DragGuardReceiver(long message, void* sender, void* data);
// Whether two rectangles overlap (touching edges do not).
bool RectsOverlap(const CiRect& a, const CiRect& b);

// The program: starts the framework; when another copy runs, asks it to
// come to the front; else makes the application object, opens its resource
// file and runs it. Returns 0.
int ModevaMain(void* instance);
