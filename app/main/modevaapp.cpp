// The application object.
#include "app/main/modevaapp.h"

#include <cstdio>
#include <memory>

#include "app/document/modevadoc.h"
#include "model/uistring.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/talmoerror.h"

namespace {

// The window's size when it first opens.
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

// The dialog module, from the plug-in folder.
constexpr const char* kDialogModule = "tablets.so";

// The longest report the platform's error box is given, in bytes.
constexpr std::size_t kReportBytes = 256;

}  // namespace

CModevaApp::CModevaApp(const CPlatformParms& parms) : CTalmoApp(parms) {
    MenuBar()->SetHandler([this](long id) { HandleMenuCommand(id); });
    previousNotifier_ =
        CPlatform::SetErrorNotifier([this](const char* text) { NotifyError(text); });
}

CModevaApp::~CModevaApp() {
    CPlatform::SetErrorNotifier(std::move(previousNotifier_));
    // The run's end has let the document go; a run that never came to
    // its end (a test's object) lets it go here.
    SetCurrentDocument(nullptr);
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
    return SetErr_(kTalmoNoErr);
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
    SetCurrentDocument(nullptr);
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

void CModevaApp::Heartbeat() {}

void CModevaApp::Dispatch(const sTalmoEvent& event) {
    if (event.kind == eTalmoEvent::kMenu) {
        HandleMenuBarMessage(event);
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
