// The application object.
#include "app/main/modevaapp.h"

#include "app/main/infodialogs.h"
#include "app/main/mainview.h"
#include "app/main/prefsdialogs.h"
#include "app/main/renderdialogsetup.h"
#include "app/main/splashscreen.h"
#include "app/main/viewhost.h"
#include "platform/talmo/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialogs/aboutbox.h"
#include "app/dialogs/genericdialog.h"
#include "app/dialogs/numberdialog.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/interaction/camerapalette.h"
#include "app/media/rastrelstreamer.h"
#include "app/panels/animationpanel.h"
#include "app/panels/creationpanel.h"
#include "app/panels/imagebrowser.h"
#include "app/panels/panelsetup.h"
#include "app/panels/primitiveselector.h"
#include "app/panels/toolbar.h"
#include "app/view/movieoutput.h"
#include "drawing/imagestreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pngstreamer.h"
#include "model/uistring.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/positioner.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/vantrel.h"
#include "rastrel/formattable.h"
#include "rastrel/imlink.h"
#include "talmoui/hocanvas.h"

namespace {

// The window's size when it first opens.
constexpr int kWindowWidth = 1024;
// Together with the width this also gives the host canvas its size when the window has no image to
// measure.
constexpr int kWindowHeight = 768;

// The dialog module, from the plug-in folder.
constexpr const char* kDialogModule = "tablets.so";

// The longest report the platform's error box is given, in bytes.
constexpr std::size_t kReportBytes = 256;

// The window's background below the interface.
constexpr std::uint32_t kDesktopColour = 0xFF4C4C4Cu;

}  // namespace

// The window's host canvas: it tells the application when it drew, so
// that the frame goes to the window once the event that changed it was
// handled.
class CModevaHostCanvas : public CHoCanvas {
  public:
    CModevaHostCanvas(const CiRect& location, const CImVector* background)
        : CHoCanvas(location, nullptr, 1, CElCanvas::kStyleDefault, background, 0) {}
    // The queued call captures this canvas, so it is withdrawn before the canvas goes; otherwise
    // it would run on a deleted object.
    ~CModevaHostCanvas() override {
        if (posted_ != 0 && CAppl::appl_ != nullptr) {
            CAppl::appl_->WithdrawFromASQ(posted_);
        }
    }
    // Draws at once but only queues the copy to the window. While a call is waiting no second one
    // is posted, so ten repaints during one event lead to a single copy.
    unsigned char Repaint(const CiRect* area) override {
        const unsigned char done = CHoCanvas::Repaint(area);
        if (posted_ == 0 && CAppl::appl_ != nullptr) {
            posted_ = CAppl::appl_->PostToASQ([this] {
                // Cleared before the interface is presented, so that a repaint from then on can
                // queue the next copy.
                posted_ = 0;
                if (CModevaApp* app = CModevaApp::Get()) {
                    app->PresentInterface();
                }
            });
        }
        return done;
    }

  private:
    friend class CModevaApp;
    // The waiting call's id; 0 means that none is waiting.
    CMainLoop::AsqId posted_ = 0;
};

CModevaApp::CModevaApp(const CPlatformParms& parms) : CTalmoApp(parms) {
    MenuBar()->SetHandler([this](long id) { HandleMenuCommand(id); });
    // The former notifier is kept for two uses: NotifyError passes reports on to it, and the
    // destructor puts it back.
    previousNotifier_ =
        CPlatform::SetErrorNotifier([this](const char* text) { NotifyError(text); });
}

CModevaApp::~CModevaApp() {
    // The notifier set in the constructor captures this object, so it is replaced first. Reports
    // made while the document and the interface are torn down below then no longer come here.
    CPlatform::SetErrorNotifier(std::move(previousNotifier_));
    // Documents made after this object read no preferences of it.
    CModevaDoc::MPreferences* preferences = CModevaDoc::SetPreferences(nullptr);
    if (preferences != &prefs_) {
        CModevaDoc::SetPreferences(preferences);
    }
    // The run's end has let the document and the interface go; a run that
    // never came to its end (a test's object) lets them go here.
    SetCurrentDocument(nullptr);
    // Does no harm after a complete run, when the pointers are already null.
    DestroyInterface();
}

CModevaApp* CModevaApp::Get() {
    // Gives null both when no application runs and when the running one is of another class, so
    // callers must check.
    return dynamic_cast<CModevaApp*>(CAppl::appl_);
}

long CModevaApp::Run() {
    CFileSp temporary;
    // Tries out a temporary file before anything is built. If none can be made, the run ends here
    // with a message and the status, and the base class's run is not entered.
    const long status = temporary.MakeTemporarySpec();
    if (status != 0) {
        char text[kReportBytes];
        LoadIndexedString(ResourceEnv(), "$strings", 31, text, sizeof text);
        NotifyError(text);
        return SetErr_(status);
    }
    return CTalmoApp::Run();
}

// Does the start-up alone, without the event loop. RunBegin returns nothing, but each of its ways
// out sets err_, which is the result here.
long CModevaApp::StartUpHost() {
    RunBegin();
    return err_;
}

void CModevaApp::Trace(const char* step) {
    // Without a list to write to, the steps are not recorded.
    if (trace_ != nullptr) {
        trace_->push_back(step);
    }
}

// The common way out when a start-up step fails. It takes wasBusy from RunBegin so that the
// pointer becomes ready again only if RunBegin made it busy. The error is set last, so that
// nothing called before it can leave another value in err_.
void CModevaApp::GiveUp(long code, bool wasBusy) {
    Trace("give up");
    Tell(code);
    Stop();
    if (!wasBusy) {
        SetPointerReady();
    }
    PointerHeart(0);
    SetErr_(code);
}

// The interface language from the locale: Japanese is 1, any other 0.
static long LocaleLanguage() {
    const char* value = nullptr;
    // The first variable that is set and not empty decides. With LC_ALL empty and LANG as
    // "ja_JP.UTF-8", the loop goes on to LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr) {
        return 0;
    }
    // Cuts at the first underscore, dot or at sign, so "ja_JP.UTF-8" becomes "ja" and the result
    // is 1, while "C" stays whole and gives 0.
    const std::string language(value, std::strcspn(value, "_.@"));
    return language == "ja" ? 1 : 0;
}

void CModevaApp::RunBegin() {
    // Remembers whether a caller had already made the pointer busy. Only the one who set it may
    // make it ready again, at the end or in GiveUp.
    const bool wasBusy = PointerBusy();
    if (!wasBusy) {
        SetPointerBusy();
    }
    PointerHeart(0);
    Trace("language");
    CIntlSupport::language = LocaleLanguage();
    Trace("controls");
    CTalmoVantrel::Initialize();
    CCreationPanel::Initialize();
    CPrimitiveSelector::Initialize();
    CAnimationPanel::Initialize();
    Trace("menus");
    BuildMenus();
    Trace("menu bar");
    CPlatform::ShowMenuBar();
    SetAutoMenuBar(0);

    Trace("host canvas");
    long status = CreateHostCanvas();
    if (status != 0) {
        return GiveUp(status, wasBusy);
    }
    Trace("root location");
    CHoElement& root = *hostCanvas_->HoElement();
    CPositioner* positioner = root.Positioner();
    if (positioner == nullptr) {
        return GiveUp(kTalmoNothingFound, wasBusy);
    }
    // One more than the bar's height, so the root begins clear of the bar: a bar 20 high gives
    // offsets of 21 and -21.
    const float below = float(MenuBarHeight() + 1);
    positioner->UpperLeftOffset() = C2Vector(0.0f, below);
    positioner->LowerRightOffset() = C2Vector(0.0f, -below);
    // The root's own options would scale it with the canvas: here the
    // positioner alone places it.
    root.SetLocation_d(0, 1);

    Trace("layers");
    CElement* desktop = nullptr;
    CElement* modal = nullptr;
    CElement* standard = nullptr;
    // The three elements are looked up into local variables, and the members are set only when all
    // were found. A failure thus leaves no half-filled set of layers behind.
    status = root.FindByPathName("$desktop", desktop);
    if (status == 0) {
        status = root.FindByPathName("$desktop|$modal layer", modal);
    }
    if (status == 0) {
        status = root.FindByPathName("$desktop|$standard layer", standard);
    }
    if (status != 0) {
        return GiveUp(kTalmoNothingFound, wasBusy);
    }
    desktop_ = desktop;
    modalLayer_ = modal;
    standardLayer_ = standard;
    standardLayer_->SetKey(StandardLayerKeyProc);
    standardLayer_->SetHeartbeat(StandardLayerHeartbeatProc);

    Trace("splash");
    CSplashScreen* splash = nullptr;
    status = ResourceEnv() != nullptr
                 ? CSplashScreen::CreateFromRes(splash, *ResourceEnv(), "$splash")
                 : kTalmoNoResource;
    if (status != 0) {
        // A splash without its indicator is not kept.
        delete splash;
        return GiveUp(status, wasBusy);
    }
    // Once added, the splash belongs to the desktop and is removed through it; only when adding
    // fails is it deleted here. The same holds for the logo below.
    status = desktop_->AddDescendent(splash, 0x3FFFFFFF, 0, nullptr,
                                     CExSysCreation(SpObjectsEnv(), CDynParms(0, 32)));
    if (status != 0) {
        delete splash;
        return GiveUp(status, wasBusy);
    }
    Trace("logo");
    CImElement* logo = nullptr;
    status = CImElement::CreateFromRes(logo, *ResourceEnv(), "$velmarrow logo");
    if (status != 0) {
        return GiveUp(status, wasBusy);
    }
    status = desktop_->AddDescendent(logo, 0x3FFFFFFF, 0, nullptr,
                                     CExSysCreation(SpObjectsEnv(), CDynParms(0, 32)));
    if (status != 0) {
        delete logo;
        return GiveUp(status, wasBusy);
    }
    hostCanvas_->Repaint(nullptr);

    Trace("interface");
    status = CreateUserInterface();
    if (status != 0) {
        return GiveUp(status, wasBusy);
    }
    Trace("splash progress off");
    CProgress::RemoveFromTLCF(std::intptr_t(kSplashProgressId));
    Trace("first document");
    // The next step uses document_ directly, so a zero status must mean that a document is there.
    status = NewDocumentCommand();
    if (status != 0) {
        return GiveUp(status, wasBusy);
    }
    Trace("document folder");
    document_->EnterDocumentFolder();
    Trace("image library");
    CImLink::Initialize();
    Trace("streamers");
    RegisterStreamers();
    Trace("formats");
    CRastrel_InternalRW::InitializeReader_Custom(0, ".png", "PNG", nullptr);
    CRastrel_InternalRW::InitializeWriter_Custom(0, ".png", "PNG", nullptr, nullptr);
    // These extensions get their reader and writer menu items switched off.
    for (const char* extension :
         {".emf", ".fpx", ".tga", ".pic", ".sgi", ".pnt", ".mac", ".dib", ".pct"}) {
        CRastrel_InternalRW::ActivateReaderMenuitem(0, extension, nullptr, false);
        CRastrel_InternalRW::ActivateWriterMenuitem(0, extension, nullptr, false);
    }
    SubscribeReceivers();

    Trace("preferences");
    sPrefsWindows windows;
    windows.desktopLayer = standardLayer_;
    windows.navigation = WindoidElement();
    prefs_.SetWindows(windows);
    prefsFile_.Set(CModevaPrefs::kFilePath);
    prefs_.Load(prefsFile_);
    // The end of the run writes them back, also when there was no file.
    prefs_.SetLoaded(true);
    // Handed over only after loading, so documents made from now on read the loaded values. The
    // first document was made before this point.
    CModevaDoc::SetPreferences(&prefs_);
    if (const long placed = PlaceMainView(*this); placed != 0) {
        return GiveUp(placed, wasBusy);
    }

    Trace("splash gone");
    // The desktop destroys both, so neither pointer may be used after these two lines.
    desktop_->DestroyDescendent(splash, 1, 0);
    desktop_->DestroyDescendent(logo, 1, 0);

    Trace("show layers");
    InstallProgramViewHost();
    // The layers are shown only now, with the splash gone and the main view placed, so a start
    // that gives up earlier never reaches this.
    standardLayer_->Show(1);
    modalLayer_->Show(1);
    hostCanvas_->HoElement()->SetMustRender(1);
    hostCanvas_->Repaint(nullptr);
    if (!wasBusy) {
        SetPointerReady();
    }
    PointerHeart(0);
    // Last, so that an error left by an earlier step that was allowed to fail does not become the
    // result of StartUpHost.
    SetErr_(kTalmoNoErr);
}

void CModevaApp::RegisterStreamers() {
    // Made once per process: the factory keeps them for the whole run and
    // beyond. The first registered for an extension wins.
    static const TJpegImageStreamer jpeg(90, false);
    static const TPNGImageStreamer png(false);
    RegisterImageStreamers(jpeg, png);
}

long CModevaApp::CreateHostCanvas() {
    // A canvas that is already there is kept; a window is opened only when there is none.
    if (Canvas() == nullptr) {
        const long status = OpenWindow(kModevaName, kWindowWidth, kWindowHeight);
        if (status != 0) {
            NotifyError(WindowError().c_str());
            return SetErr_(status);
        }
    }
    // The image's real size counts, since the window need not have got the size that was asked
    // for.
    const int width =
        Canvas()->Image() != nullptr ? int(Canvas()->Image()->Width()) : kWindowWidth;
    const int height =
        Canvas()->Image() != nullptr ? int(Canvas()->Image()->Height()) : kWindowHeight;
    const CImVector background(kDesktopColour);
    // The rectangle takes the height before the width, so a window of 1024 by 768 becomes (0, 0,
    // 768, 1024).
    hostCanvas_ = new CModevaHostCanvas(CiRect(0, 0, height, width), &background);
    if (hostCanvas_ == nullptr || !hostCanvas_->IsValid()) {
        delete hostCanvas_;
        hostCanvas_ = nullptr;
        return SetErr_(kTalmoMemory);
    }
    // The tree under the root: the desktop with its two layers and the
    // logo, and the dialog module's tablets over them. A file without it
    // leaves the root empty, and the layers' look-up gives up.
    if (ResourceEnv() != nullptr) {
        const long status = hostCanvas_->SetupFromRes(*ResourceEnv(), "$host canvas");
        if (status != 0) {
            return SetErr_(status);
        }
    }
    CHoElement& root = *hostCanvas_->HoElement();
    root.SetDisabledOpaqOpt(1);
    // The elements draw into the window's image, which goes to the window.
    root.EnableBlitter(0);
    // RunBegin fetches this positioner again to move the root below the menu bar, and gives up if
    // there is none.
    root.SetPositioner(new CPositioner(), 1);
    root.SetLocation(CiRect(0, 0, height, width), 1);
    // The layers take the root's size wherever it goes.
    for (const char* path :
         {"$desktop", "$desktop|$standard layer", "$desktop|$modal layer"}) {
        CElement* layer = nullptr;
        // A missing layer is passed over here, since RunBegin looks the layers up again and
        // reports it.
        if (root.FindByPathName(path, layer) == 0 && layer != nullptr) {
            layer->SetPositioner(new CPositioner(), 1);
        }
    }
    // The dialog module finds its tablets under the window's root, and the
    // movie compression dialog shows there.
    Canvas()->SetRoot(&root);
    // The host is kept as a plain pointer to the root, which is why DestroyInterface clears it
    // before it deletes the canvas.
    SetMovieSettingsHost(&root);
    return SetErr_(kTalmoNoErr);
}

// Builds the windoid, the panels and the dialogs in turn. After a failure the remaining building
// steps are skipped and the status is returned; what was already built stays until
// DestroyUserInterface takes it down.
long CModevaApp::CreateUserInterface() {
    char text[kReportBytes];
    // Stands before the pointer is made busy, so an early return here leaves nothing to undo.
    TALMO_RETURN_IF_ERROR(
        LoadIndexedString(ResourceEnv(), "$strings", 0, text, sizeof text));
    const bool wasBusy = PointerBusy();
    if (!wasBusy) {
        SetPointerBusy();
    }
    long status = kTalmoNoErr;
    {
        // The seven steps are one for the windoid, five for the panels and one for the dialogs.
        // The last is not taken when there is no dialog file. The block ends the progress before
        // the pointer becomes ready.
        CProgress progress(7, text, 0);
        status = CreateWindoid();
        progress.Advance(nullptr, 1);
        if (status == 0) {
            status = CreateBottomPanels();
        }
        // The photograph browser, the tool bar and the progress bar, then
        // the camera palette. Without the bottom panels the progress bar goes
        // to the standard layer.
        if (status == 0) {
            CElement* progressParent = BottomPanelsElement();
            status = BuildPhotographPanels(
                *standardLayer_, ResourceEnv(),
                progressParent != nullptr ? *progressParent : *standardLayer_,
                StatusText(),
                {browserFile_, browser_, toolBarFile_, toolBar_, progressBar_});
        }
        if (status == 0) {
            status = CreateCameraPalette();
        }
        // The floating window is kept off the panels.
        SetPlacementPanel(kPlaceBrowser, browser_);
        SetPlacementPanel(kPlaceToolBar, toolBar_);
        for (int step = 0; step < 5; ++step) {
            progress.Advance(nullptr, 1);
        }
        if (status == 0) {
            status = CreateDialogs();
        }
        if (status == 0 && dialogsFile_ != nullptr) {
            progress.Advance(nullptr, 1);
        }
        if (status == 0) {
            CElement* logo = nullptr;
            // The logo is required: if it is missing, the status is an error and RunBegin gives
            // up. A look-up that succeeds but yields nothing is treated the same.
            status = standardLayer_->FindByPathName("$vq desktop logo", logo);
            if (status == 0 && logo == nullptr) {
                status = kTalmoNothingFound;
            }
            if (status == 0) {
                logo->SetButton(DesktopLogoButtonProc);
            }
        }
    }
    if (!wasBusy) {
        SetPointerReady();
    }
    PointerHeart(0);
    return SetErr_(status);
}

// The box is queued and not opened at once, so the click on the logo is finished before the box
// runs. Posting returns an id, and an id of 0 is turned into a memory error.
long CModevaApp::PostAboutBox() {
    return SetErr_(PostToASQ([] {
                       CCFEntryParms parms;
                       ShowAboutBoxProc(&parms);
                   }) != 0
                       ? kTalmoNoErr
                       : kTalmoMemory);
}

long DesktopLogoButtonProc(CElement* element, CElement*& handled, const C2iVector& point,
                           CPlatformData& data) {
    (void)point;
    (void)data;
    // Claims the click before the application is looked up, so it counts as handled even when
    // there is none.
    handled = element;
    CModevaApp* app = CModevaApp::Get();
    return app != nullptr ? app->PostAboutBox() : SetErr_(kTalmoNotReady);
}

long ShowAboutBoxProc(const CCFEntryParms* parms) {
    (void)parms;
    CModevaApp* app = CModevaApp::Get();
    if (app == nullptr) {
        return SetErr_(1);
    }
    app->Trace("about box");
    CHoCanvas* canvas = app->HostCanvas();
    return RunAboutBox(app->ResourceEnv(),
                       canvas != nullptr ? canvas->HoElement() : nullptr);
}

// Must bear being called more than once: RunEnd calls it, then reaches it again through
// DestroyInterface, and the destructor does so once more. Hence the null checks and the pointers
// set back to null.
long CModevaApp::DestroyUserInterface() {
    DestroyBottomPanels();
    DestroyWindoid();
    // The placement lets go of the two panels before they are destroyed further down.
    SetPlacementPanel(kPlaceBrowser, nullptr);
    SetPlacementPanel(kPlaceToolBar, nullptr);
    DestroyCameraPalette();
    TakeDownPhotographPanels(
        document_, standardLayer_,
        {browserFile_, browser_, toolBarFile_, toolBar_, progressBar_});
    DestroyInfoDialogs(modalLayer_, objectInfoDialog_, guideInfoDialog_);
    DestroyRenderDialogs(modalLayer_);
    // Empty hooks replace those set by CreateDialogs, so none is called once the dialogs are gone.
    SetMovieMakerHooks({});
    DestroyPreferenceDialogs(modalLayer_, preferencesDialog_, colorChooser_);
    if (modalLayer_ != nullptr) {
        for (CElement* dialog : {static_cast<CElement*>(genericDialog_),
                                 static_cast<CElement*>(numberDialog_)}) {
            if (dialog != nullptr) {
                // Dialogs that were attached belong to the modal layer, so they are destroyed
                // through it and not deleted directly.
                modalLayer_->DestroyDescendent(dialog, 1, 0);
            }
        }
    }
    genericDialog_ = nullptr;
    numberDialog_ = nullptr;
    // Deleted after the dialogs that were created from it.
    delete dialogsFile_;
    dialogsFile_ = nullptr;
    return SetErr_(kTalmoNoErr);
}

// Returns no error even when a dialog could not be made: that pointer stays null and the program
// starts without it. Code that uses a dialog must therefore check for null.
long CModevaApp::CreateDialogs() {
    dialogsFile_ = LoadElementResourceFile("|velmos|data", "Dialogs.dat");
    if (dialogsFile_ == nullptr) {
        return SetErr_(kTalmoNoErr);  // no dialogs: messages go to the platform's box
    }
    // Hides the dialog before it joins the modal layer, so it does not show until it is asked for.
    const auto attach = [this](CElement* dialog) {
        dialog->Hide(1);
        return modalLayer_->AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr,
                                          CExSysCreation());
    };
    if (CGetNumberDialog::CreateFromRes(numberDialog_, dialogsFile_, "$d8 body") == 0 &&
        attach(numberDialog_) != 0) {
        // The layer did not take the dialog, so it still belongs to this function.
        delete numberDialog_;
        numberDialog_ = nullptr;
    }
    CreateInfoDialogs(dialogsFile_, modalLayer_, objectInfoDialog_, guideInfoDialog_);
    CreateRenderDialogs(*this, dialogsFile_, modalLayer_);
    // The hooks capture nothing, so they hold no pointer to this object.
    SetMovieMakerHooks({[] { return MovieFilesAvailable(); },
                        [](TPixels* sample) { EditMovieSettings(sample); }});
    CreatePreferenceDialogs(dialogsFile_, modalLayer_, preferencesDialog_, colorChooser_);
    if (CGenericDialog::CreateFromRes(genericDialog_, dialogsFile_, "$d6 body") == 0) {
        CExObject parms{CExObjCreate()};
        if (attach(genericDialog_) != 0) {
            delete genericDialog_;
            genericDialog_ = nullptr;
        } else if (genericDialog_->FinishCreate(parms) != 0) {
            // At this point the layer already owns the dialog, so it goes through the layer,
            // unlike in the branch above, where attaching failed.
            modalLayer_->DestroyDescendent(genericDialog_, 1, 0);
            genericDialog_ = nullptr;
        }
    }
    return SetErr_(kTalmoNoErr);
}

// The user interface goes first because it needs the layers. Then the preferences and the movie
// settings let go of elements that lie under the canvas, and the canvas is deleted last. It also
// works after a start that stopped halfway, since deleting null does nothing.
void CModevaApp::DestroyInterface() {
    DestroyUserInterface();
    prefs_.SetWindows(sPrefsWindows());
    desktop_ = nullptr;
    standardLayer_ = nullptr;
    modalLayer_ = nullptr;
    SetMovieSettingsHost(nullptr);
    delete hostCanvas_;
    hostCanvas_ = nullptr;
}

CHoCanvas* CModevaApp::HostCanvas() const {
    return hostCanvas_;
}

void CModevaApp::PresentInterface() {
    CCanvas* window = Canvas();
    if (hostCanvas_ == nullptr || window == nullptr) {
        return;
    }
    CImage* from = hostCanvas_->DrawingDest();
    CImage* to = window->Image();
    // The source must be held while its pixels are read. If Hold returns 0 nothing was taken, so
    // there is nothing to release either.
    if (from == nullptr || to == nullptr || from->Hold() == 0) {
        return;
    }
    if (to->Hold() != 0) {
        const CiRect at = hostCanvas_->Location();
        // Clips the copy to the window. With both images 1024 wide and the canvas at left 10, only
        // 1014 pixels of each row are copied, so no row runs over into the next.
        const long width =
            std::min<long>(long(from->Width()), long(to->Width()) - at.left);
        const long height =
            std::min<long>(long(from->Height()), long(to->Height()) - at.top);
        // Copied row by row because the two images may differ in width, and so in where each row
        // starts.
        for (long y = 0; y < height; ++y) {
            std::copy_n(from->Pixels() + std::size_t(y) * from->Width(),
                        std::size_t(width),
                        to->Pixels() + std::size_t(y + at.top) * to->Width() +
                            std::size_t(at.left));
        }
        to->Release(1, 0);
    }
    from->Release(0, 0);
    UpdateWindow();
}

void CModevaApp::RunEnd() {
    RemoveProgramViewHost();
    const bool wasBusy = PointerBusy();
    if (!wasBusy) {
        SetPointerBusy();
    }
    PointerHeart(0);
    Trace("save preferences");
    // Saved while the windows given to the preferences still exist; DestroyInterface takes them
    // away later.
    prefs_.Save(prefsFile_);
    Trace("hide layers");
    if (standardLayer_ != nullptr) {
        standardLayer_->Hide(1);
    }
    if (modalLayer_ != nullptr) {
        modalLayer_->Hide(1);
    }
    Trace("drop document");
    // The document goes before the panels, since AttachViews made them its views and they must
    // still exist while it closes.
    SetCurrentDocument(nullptr);
    Trace("destroy interface");
    DestroyUserInterface();
    CAnimationPanel::Terminate();
    CCreationPanel::Terminate();
    CPrimitiveSelector::Terminate();
    Trace("controls");
    // Terminate is called only if an Initialize is still outstanding.
    if (CTalmoVantrel::InitCount() > 0) {
        CTalmoVantrel::Terminate();
    }
    Trace("host");
    CTalmoApp::RunEnd();
    RemoveReceivers();
    Trace("menus");
    DestroyMenus();
    DestroyInterface();
    if (!wasBusy) {
        SetPointerReady();
    }
    PointerHeart(0);
}

void CModevaApp::Stop() {
    // The user can stay in the program: if the question about unsaved changes is not passed,
    // nothing is stopped and the run goes on.
    if (!AskSaveChanges()) {
        return;
    }
    const bool wasBusy = PointerBusy();
    if (!wasBusy) {
        SetPointerBusy();
    }
    PointerHeart(0);
    CTalmoApp::Stop();
    if (!wasBusy) {
        SetPointerReady();
    }
    PointerHeart(0);
}

void CModevaApp::NotifyError(const char* text) {
    // A document that reports through the platform comes back here: that
    // report goes to the platform.
    if (document_ != nullptr && !inDocumentMessage_) {
        // Marks that the document is showing a message. If ShowMessage itself reports through the
        // platform, the second call finds the flag set and goes on to the platform below, which
        // ends the circle.
        inDocumentMessage_ = true;
        document_->ShowMessage(TUIString(text));
        inDocumentMessage_ = false;
        return;
    }
    char report[kReportBytes];
    // A text longer than the buffer is cut to fit its 256 bytes.
    CIntlSupport::CopyString(report, text, sizeof report);
    // The platform's own report, not this object's notifier again.
    CPlatform::ErrorNotifier mine = CPlatform::SetErrorNotifier(previousNotifier_);
    CPlatform::NotifyError(report);
    CPlatform::SetErrorNotifier(std::move(mine));
}

void CModevaApp::Heartbeat() {
    if (hostCanvas_ != nullptr) {
        CTalmoVantrel::Beat(*hostCanvas_);
    }
    PointerHeart(0);
}

void CModevaApp::Dispatch(const sTalmoEvent& event) {
    // Menu events do not depend on the host canvas; other events are dropped when there is none.
    if (event.kind == eTalmoEvent::kMenu) {
        HandleMenuBarMessage(event);
        return;
    }
    if (hostCanvas_ != nullptr) {
        CTalmoVantrel::Dispatch(*hostCanvas_, event);
    }
}

long CModevaApp::NewDocument() {
    auto* document = new CModevaDoc();
    // The present document is replaced only once the new one is valid, so a failure leaves it
    // open.
    if (document == nullptr || !document->IsValid()) {
        delete document;
        return SetErr_(kTalmoMemory);
    }
    SetCurrentDocument(document);
    return SetErr_(kTalmoNoErr);
}

// Takes over the document and deletes the one before; null only closes it. Passing the present
// document does nothing, since otherwise it would be deleted and then kept.
void CModevaApp::SetCurrentDocument(CModevaDoc* document) {
    if (document == document_) {
        return;
    }
    CModevaDoc* before = document_;
    // Cleared before the deletion, so that anything called back while the old document goes finds
    // no document and not a half-destroyed one.
    document_ = nullptr;
    delete before;
    document_ = document;
    if (document_ != nullptr) {
        document_->UpdateAllViews(kHintRefresh, 0, 0, 0, 0, nullptr);
    }
}

CShellDocument* CModevaApp::CurrentDocument() const {
    return document_;
}

// Having no document counts as success. The first view that fails ends the method, and those added
// before it stay attached.
long CModevaApp::AttachViews(unsigned char update) {
    if (document_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(AttachWindoid());
    TALMO_RETURN_IF_ERROR(AttachPhotographPanels(
        *document_, {browserFile_, browser_, toolBarFile_, toolBar_, progressBar_},
        cameraPalette_));
    TALMO_RETURN_IF_ERROR(AttachBottomPanels());
    // From here on the document's hints reach Update, which keeps the menu states current.
    TALMO_RETURN_IF_ERROR(document_->AddView(this));
    if (update != 0) {
        return document_->UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr);
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                        std::intptr_t d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    // These four hints leave the menus as they are; every other hint has them refreshed.
    if (hint != kHintDocumentClosing && hint != kHintGeometryChanged &&
        hint != kHintProgressCreated && hint != kHintModalBegan) {
        UpdateMenus();
    }
    return 0;
}

CPlatformParms& MakePlatformParms(CPlatformParms& parms, void* instance) {
    constexpr unsigned long kLeast = 16ul * 1024 * 1024;
    const unsigned long physical = CWindowsEnv::PhysicalMemory();
    if (physical < kLeast) {
        Fatality_(nullptr, 0, "Not enough physical memory to run this application.");
    }
    // Leaves 16 MB to the rest of the system but never goes below 16 MB: 40 MB give 24, while 20
    // MB would leave only 4 and so give 16. The check above keeps the subtraction from wrapping
    // below zero.
    const unsigned long budget = physical - kLeast > kLeast ? physical - kLeast : kLeast;
    parms.name = kModevaName;
    parms.memoryBudget = budget;
    parms.secondSize = 0x40000;
    parms.memoryBudgetAgain = budget;
    parms.instance = instance;
    parms.platformValue = 0;
    parms.platformValue2 = 128;
    parms.platformFlag = 1;
    return parms;
}

void LoadPlugIns(CAppl& app, const std::string& folder) {
    auto plugIns = std::make_unique<CPlugInManager>(folder);
    // A module that cannot be loaded is only noted on the error stream. The manager is handed over
    // all the same, and the program runs without the module.
    if (plugIns->Load(kDialogModule) != 0) {
        std::fprintf(stderr, "%s: %s\n", kModevaName, plugIns->Message().c_str());
    }
    app.SetPlugInManager(std::move(plugIns));
}

int ModevaMain(void* instance) {
    TalmoSysInitialize_(0, 0, 0);
    {
        // The lock lives in this inner block, so it is gone before the system is terminated.
        CInstanceLock lock(std::string(kModevaName) + ".lock");
        if (!lock.First()) {
            // When another instance holds the lock, this one asks it to come forward and ends
            // without creating an application.
            lock.RequestActivation();
        } else {
            CModevaApp* app = nullptr;
            {
                // The parameters last only as long as the constructor call, so the application
                // must not keep a reference to them.
                CPlatformParms parms;
                app = new CModevaApp(MakePlatformParms(parms, instance));
            }
            if (app != nullptr) {
                // The application gets a pointer to a local lock, which is why it is deleted
                // inside the lock's block.
                app->SetInstanceLock(&lock);
                if (app->OpenResourceFile("|modeva.dat") != 0) {
                    // There is no document yet, so this goes to the platform's own report.
                    app->NotifyError(
                        "The program's resource file modeva.dat cannot be read.");
                } else {
                    LoadPlugIns(*app, MODEVA_PLUGIN_DIR);
                    app->Run();
                }
                delete app;
            }
        }
    }
    TalmoSysTerminate_(0);
    // Returns 0 in all cases; the status of Run is not passed on.
    return 0;
}
