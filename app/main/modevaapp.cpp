// The application object.
#include "app/main/modevaapp.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/dialogs/genericdialog.h"
#include "app/dialogs/numberdialog.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "model/uistring.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/vantrel.h"
#include "talmoui/hocanvas.h"

namespace {

// The window's size when it first opens.
constexpr int kWindowWidth = 1024;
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
    ~CModevaHostCanvas() override {
        if (posted_ != 0 && CAppl::appl_ != nullptr) {
            CAppl::appl_->WithdrawFromASQ(posted_);
        }
    }
    unsigned char Repaint(const CiRect* area) override {
        const unsigned char done = CHoCanvas::Repaint(area);
        if (posted_ == 0 && CAppl::appl_ != nullptr) {
            posted_ = CAppl::appl_->PostToASQ([this] {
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
    CMainLoop::AsqId posted_ = 0;
};

CModevaApp::CModevaApp(const CPlatformParms& parms) : CTalmoApp(parms) {
    MenuBar()->SetHandler([this](long id) { HandleMenuCommand(id); });
    previousNotifier_ =
        CPlatform::SetErrorNotifier([this](const char* text) { NotifyError(text); });
}

CModevaApp::~CModevaApp() {
    CPlatform::SetErrorNotifier(std::move(previousNotifier_));
    // The run's end has let the document and the interface go; a run that
    // never came to its end (a test's object) lets them go here.
    SetCurrentDocument(nullptr);
    DestroyInterface();
}

CModevaApp* CModevaApp::Get() {
    return dynamic_cast<CModevaApp*>(CAppl::appl_);
}

long CModevaApp::Run() {
    CFileSp temporary;
    const long status = temporary.MakeTemporarySpec();
    if (status != 0) {
        char text[kReportBytes];
        LoadIndexedString(ResourceEnv(), "$strings", 31, text, sizeof text);
        NotifyError(text);
        return SetErr_(status);
    }
    return CTalmoApp::Run();
}

long CModevaApp::StartUpHost() {
    BuildProvisionalMenus();
    const long status = OpenWindow(kModevaName, kWindowWidth, kWindowHeight);
    if (status != 0) {
        NotifyError(WindowError().c_str());
        return status;
    }
    TALMO_RETURN_IF_ERROR(CreateProvisionalInterface(kWindowWidth, kWindowHeight));
    // The preferences come last; the end of the run writes them back even
    // when there was no file.
    sPrefsWindows windows;
    windows.desktopLayer = standardLayer_;
    prefs_.SetWindows(windows);
    prefsFile_.Set(CModevaPrefs::kFilePath);
    prefs_.Load(prefsFile_);
    prefs_.SetLoaded(true);
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::CreateProvisionalInterface(int width, int height) {
    CTalmoVantrel::Initialize();
    const CImVector background(kDesktopColour);
    hostCanvas_ =
        new CModevaHostCanvas(CiRect(CMenuBar::kHeight, 0, height, width), &background);
    if (hostCanvas_ == nullptr || !hostCanvas_->IsValid()) {
        DestroyInterface();
        return SetErr_(kTalmoMemory);
    }
    CHoElement& root = *hostCanvas_->HoElement();
    // The elements draw into the window's image, which goes to the window.
    root.EnableBlitter(0);
    const CiRect area = root.LocalLocation();
    auto* desktop =
        new CElement(CElemCreate(area, 1, 1, 0, "$desktop", nullptr, nullptr));
    auto* standard =
        new CElement(CElemCreate(area, 1, 1, 0, "$standard layer", nullptr, nullptr));
    auto* modal =
        new CElement(CElemCreate(area, 1, 1, 0, "$modal layer", nullptr, nullptr));
    long status = root.AddDescendent(desktop, 16, 0, nullptr, CExSysCreation());
    if (status == 0) {
        status = desktop->AddDescendent(standard, 16, 0, nullptr, CExSysCreation());
    } else {
        delete desktop;
    }
    if (status == 0) {
        standardLayer_ = standard;
        status = desktop->AddDescendent(modal, 17, 0, nullptr, CExSysCreation());
    } else {
        delete standard;
    }
    if (status == 0) {
        modalLayer_ = modal;
        // Keys and heartbeats go down through the layers.
        for (CElement* e : {static_cast<CElement*>(desktop), standard, modal}) {
            e->SetWanted(
                CElement::EWantsMessage(CElement::kWantsKey | CElement::kWantsHeartbeat),
                1);
        }
    } else {
        delete modal;
        DestroyInterface();
        return SetErr_(status);
    }
    CreateDialogs();
    hostCanvas_->HoElement()->SetMustRender(1);
    hostCanvas_->Repaint(nullptr);
    return SetErr_(kTalmoNoErr);
}

void CModevaApp::CreateDialogs() {
    dialogsFile_ = LoadElementResourceFile("|velmos|data", "Dialogs.dat");
    if (dialogsFile_ == nullptr) {
        return;  // no dialogs: messages go to the platform's box
    }
    const auto attach = [this](CElement* dialog) {
        dialog->Hide(1);
        return modalLayer_->AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr,
                                          CExSysCreation());
    };
    if (CGetNumberDialog::CreateFromRes(numberDialog_, dialogsFile_, "$d8 body") == 0 &&
        attach(numberDialog_) != 0) {
        delete numberDialog_;
        numberDialog_ = nullptr;
    }
    if (CGenericDialog::CreateFromRes(genericDialog_, dialogsFile_, "$d6 body") == 0) {
        CExObject parms{CExObjCreate()};
        if (attach(genericDialog_) != 0) {
            delete genericDialog_;
            genericDialog_ = nullptr;
        } else if (genericDialog_->FinishCreate(parms) != 0) {
            modalLayer_->DestroyDescendent(genericDialog_, 1, 0);
            genericDialog_ = nullptr;
        }
    }
}

void CModevaApp::DestroyInterface() {
    if (modalLayer_ != nullptr) {
        for (CElement* dialog : {static_cast<CElement*>(genericDialog_),
                                 static_cast<CElement*>(numberDialog_)}) {
            if (dialog != nullptr) {
                modalLayer_->DestroyDescendent(dialog, 1, 0);
            }
        }
    }
    genericDialog_ = nullptr;
    numberDialog_ = nullptr;
    prefs_.SetWindows(sPrefsWindows());
    standardLayer_ = nullptr;
    modalLayer_ = nullptr;
    delete hostCanvas_;
    hostCanvas_ = nullptr;
    delete dialogsFile_;
    dialogsFile_ = nullptr;
}

void CModevaApp::PresentInterface() {
    CCanvas* window = Canvas();
    if (hostCanvas_ == nullptr || window == nullptr) {
        return;
    }
    CImage* from = hostCanvas_->DrawingDest();
    CImage* to = window->Image();
    if (from == nullptr || to == nullptr || from->Hold() == 0) {
        return;
    }
    if (to->Hold() != 0) {
        const CiRect at = hostCanvas_->Location();
        const long width =
            std::min<long>(long(from->Width()), long(to->Width()) - at.left);
        const long height =
            std::min<long>(long(from->Height()), long(to->Height()) - at.top);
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

void CModevaApp::BuildProvisionalMenus() {
    // Menu 2 until the menus are built from the resources: its items keep
    // their numbers, and only the last, which ends the program, is live.
    CMenu* menu = MenuBar()->AddMenu(2, "File");
    for (int item = 1; item < 16; ++item) {
        menu->AppendItem("", false);
    }
    menu->AppendItem("Quit");
    menus_[0] = menu;
}

void CModevaApp::RunEnd() {
    prefs_.Save(prefsFile_);
    SetCurrentDocument(nullptr);
    DestroyInterface();
    if (CTalmoVantrel::InitCount() > 0) {
        CTalmoVantrel::Terminate();
    }
    CTalmoApp::RunEnd();
}

void CModevaApp::Stop() {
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
        inDocumentMessage_ = true;
        document_->ShowMessage(TUIString(text));
        inDocumentMessage_ = false;
        return;
    }
    char report[kReportBytes];
    CIntlSupport::CopyString(report, text, sizeof report);
    // The platform's own report, not this object's notifier again.
    CPlatform::ErrorNotifier mine = CPlatform::SetErrorNotifier(previousNotifier_);
    CPlatform::NotifyError(report);
    CPlatform::SetErrorNotifier(std::move(mine));
}

void CModevaApp::PointerHeart(unsigned char force) {
    CTalmoApp::PointerHeart(force);
}

void CModevaApp::Heartbeat() {
    if (hostCanvas_ != nullptr) {
        CTalmoVantrel::Beat(*hostCanvas_);
    }
}

void CModevaApp::Dispatch(const sTalmoEvent& event) {
    if (event.kind == eTalmoEvent::kMenu) {
        HandleMenuBarMessage(event);
        return;
    }
    if (hostCanvas_ != nullptr) {
        CTalmoVantrel::Dispatch(*hostCanvas_, event);
    }
}

long CModevaApp::HandleMenuBarMessage(const sTalmoEvent& event) {
    return HandleMenuCommand(event.menuId);
}

long CModevaApp::HandleMenuCommand(long id) {
    if (id == kQuitCommand) {
        Stop();
    }
    return SetErr_(kTalmoNoErr);
}

void CModevaApp::UpdateMenus() {}

bool CModevaApp::AskSaveChanges() {
    return true;
}

long CModevaApp::NewDocument() {
    auto* document = new CModevaDoc();
    if (document == nullptr || !document->IsValid()) {
        delete document;
        return SetErr_(kTalmoMemory);
    }
    SetCurrentDocument(document);
    return SetErr_(kTalmoNoErr);
}

void CModevaApp::SetCurrentDocument(CModevaDoc* document) {
    if (document == document_) {
        return;
    }
    CModevaDoc* before = document_;
    document_ = document;
    delete before;
}

CShellDocument* CModevaApp::CurrentDocument() const {
    return document_;
}

long CModevaApp::AttachViews(unsigned char update) {
    if (document_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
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
    if (plugIns->Load(kDialogModule) != 0) {
        std::fprintf(stderr, "%s: %s\n", kModevaName, plugIns->Message().c_str());
    }
    app.SetPlugInManager(std::move(plugIns));
}

int ModevaMain(void* instance) {
    TalmoSysInitialize_(0, 0, 0);
    {
        CInstanceLock lock(std::string(kModevaName) + ".lock");
        if (!lock.First()) {
            lock.RequestActivation();
        } else {
            CModevaApp* app = nullptr;
            {
                CPlatformParms parms;
                app = new CModevaApp(MakePlatformParms(parms, instance));
            }
            if (app != nullptr) {
                app->SetInstanceLock(&lock);
                if (app->OpenResourceFile("|modeva.dat") != 0) {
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
    return 0;
}
