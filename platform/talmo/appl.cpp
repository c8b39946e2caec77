// The application object.
#include "platform/talmo/appl.h"

#include "platform/talmo/canvas.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/sdlbackend.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/timer.h"

// Ties the main loop, the window's canvas, the menu bar, the pointer and the resource environment
// into one application object. Events from the loop enter at Take, which answers redraws and bar
// presses itself and passes everything but the presses it tracks and the input it drops to
// Dispatch. Pointer calls change counters and flags, from which PointerHeart works out what the
// back end shows. Replacing the back end replaces the whole loop, and the new loop starts with
// only the three handlers set in SetBackEnd.
CAppl* CAppl::appl_ = nullptr;

namespace {

// The cursor resource |number| of |env|: 0, or kTalmoNoResource.
long LoadCursor(const CResourceEnv* env, long number, sCursorImage* image) {
    const sResRecord* record =
        env != nullptr ? env->Find(kCursorResType, number) : nullptr;
    std::string why;
    // A missing record is caught before its data is read. The reason in why is dropped, so missing
    // and unreadable cursors look the same to the caller.
    if (record == nullptr || ReadCursorImage(record->data, image, &why) != 0) {
        return kTalmoNoResource;
    }
    return kTalmoNoErr;
}

}  // namespace

CAppl::CAppl() {
    if (appl_ == nullptr) {
        appl_ = this;
    }
    // The event goes straight to Dispatch and not into the queue, so the FlushQueue that follows
    // Track in Take cannot drop the choice.
    menuBar_.SetHandler([this](long id) {
        sTalmoEvent event;
        event.kind = eTalmoEvent::kMenu;
        event.time = CTimer::MilliSeconds();
        event.menuId = id;
        Dispatch(event);
    });
    menuBar_.SetOnOpen([this](int) { UpdateWindow(); });
}

CAppl::CAppl(const CApplParms& parms) : CAppl() {
    name_ = parms.name != nullptr ? parms.name : "";
    memoryBudget_ = parms.memoryBudget;
}

CAppl::~CAppl() {
    // The canvas and the plug-ins go before the loop whose back end the
    // window is.
    plugIns_.reset();
    canvas_.reset();
    loop_.reset();
    delete resourceEnv_;
    // A second object never took appl_, so its end must not clear the pointer to the first.
    if (appl_ == this) {
        appl_ = nullptr;
    }
}

void CAppl::SetResourceEnv(CResourceEnv* env) {
    // Without this test, setting the same environment again would delete it and keep a dangling
    // pointer.
    if (env != resourceEnv_) {
        delete resourceEnv_;
        resourceEnv_ = env;
    }
}

long CAppl::OpenResourceFile(const char* path) {
    CFileSp fileSp;
    TALMO_RETURN_IF_ERROR(fileSp.Set(path));
    auto* env = new CResourceEnv(fileSp);
    if (env == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!env->IsValid()) {
        // The status is read before the delete, since it belongs to the environment.
        const long status = env->Status();
        delete env;
        return SetErr_(status);
    }
    SetResourceEnv(env);
    return SetErr_(kTalmoNoErr);
}

void CAppl::SetBackEnd(std::unique_ptr<MTalmoBackEnd> backEnd) {
    // The assignment destroys the loop before, so this must not be called from a handler that loop
    // is running.
    loop_ = std::make_unique<CMainLoop>(std::move(backEnd));
    loop_->SetDispatcher([this](const sTalmoEvent& event) { Take(event); });
    loop_->SetQuitHandler([this] { Stop(); });
    loop_->SetHeartbeat([this] { Pulse(); }, 16);
}

CMainLoop* CAppl::Loop() {
    if (loop_ == nullptr) {
        SetBackEnd(std::make_unique<CScriptedBackEnd>());
    }
    return loop_.get();
}

long CAppl::Run() {
    const long status = StartUp();
    bool initialized = false;
    // Quitting is tested because StartUp may have called Stop while answering 0.
    if (status == 0 && !Loop()->Quitting()) {
        if (plugIns_ != nullptr) {
            const long plugInStatus =
                plugIns_->CallInitialize(canvas_ != nullptr ? canvas_->Root() : nullptr);
            initialized = plugInStatus == 0;
            // A plug-in failure is told to the user but does not end the program: the loop still
            // runs, and only the terminate call is left out.
            if (!initialized) {
                Tell(plugInStatus);
            }
        }
        Loop()->Run();
    }
    if (initialized) {
        // plugIns_ is read anew here, so the manager must stay in place while the loop runs.
        plugIns_->CallTerminate();
    }
    RunEnd();
    return status;
}

void CAppl::SetPlugInManager(std::unique_ptr<CPlugInManager> plugIns) {
    plugIns_ = std::move(plugIns);
}

long CAppl::OpenWindow(const char* title, int width, int height) {
    auto window = std::make_unique<CSdlBackEnd>(title, width, height);
    // The window is tested before SetBackEnd, so a failure leaves the present loop and canvas as
    // they were. The error text is copied because the window object dies on return.
    if (!window->Valid()) {
        windowError_ = window->Error();
        return SetErr_(kTalmoNotOpen);
    }
    windowError_.clear();
    SetBackEnd(std::move(window));
    return MakeCanvas(width, height);
}

long CAppl::MakeCanvas(int width, int height) {
    // Built aside first, so that the old canvas survives when the new one is not valid.
    auto canvas = std::make_unique<CCanvas>(&spoolSys_, width, height, &menuBar_);
    if (!canvas->Valid()) {
        return SetErr_(kTalmoMemory);
    }
    canvas_ = std::move(canvas);
    shownCursor_ = -1;  // a new window shows the cursor anew
    PointerHeart(1);
    return UpdateWindow();
}

long CAppl::UpdateWindow() {
    if (canvas_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    return canvas_->Present(Loop()->BackEnd());
}

void CAppl::SetAutoMenuBar(unsigned char automatic) {
    autoMenuBar_ = automatic != 0;
    if (!autoMenuBar_ && menuBar_.Hidden()) {
        return;  // the bar stays as it was left
    }
    if (autoMenuBar_) {
        // Uses the last known pointer position, so the bar is right at once and not only after the
        // next move.
        menuBar_.SetHidden(Loop()->Input().y >= CMenuBar::kHeight);
        UpdateWindow();
    }
}

void CAppl::Take(const sTalmoEvent& event) {
    switch (event.kind) {
        case eTalmoEvent::kKeyDown:
        case eTalmoEvent::kKeyUp:
        case eTalmoEvent::kButtonDown:
        case eTalmoEvent::kButtonUp:
        case eTalmoEvent::kRButtonDown:
        case eTalmoEvent::kRButtonUp:
        case eTalmoEvent::kPointerMove:
        case eTalmoEvent::kDropFiles:
            // Only keys, buttons, moves and drops are held back; redraws and activations still
            // pass, so the window keeps being painted behind the dialog.
            if (osModality_ > 0) {
                return;  // the window is disabled while a system dialog runs
            }
            break;
        default:
            break;
    }
    if (event.kind == eTalmoEvent::kRedraw) {
        UpdateWindow();
    } else if (event.kind == eTalmoEvent::kPointerMove && autoMenuBar_) {
        const bool hide = event.y >= CMenuBar::kHeight;
        // The bar is left alone while a menu is open, and the window is composed again only when
        // the bar's state really changes.
        if (hide != menuBar_.Hidden() && menuBar_.OpenMenu() == 0) {
            menuBar_.SetHidden(hide);
            UpdateWindow();
        }
    } else if (event.kind == eTalmoEvent::kButtonDown && canvas_ != nullptr &&
               event.y >= 0 && event.y < menuBar_.Height()) {
        // The bar's press: tracked here until the release, which with the
        // moves in between is the menu's, not the program's.
        menuBar_.Track(event.x, event.y);
        Loop()->FlushQueue();
        UpdateWindow();
        return;
    }
    // The mask is lifted before Dispatch so that the program can set it again while handling the
    // move. If it does, pointerMasked_ is true afterwards and the system pointer stays hidden; if
    // not, the pointer is shown, unless HidePointer still counts.
    const bool wasMasked = pointerMasked_;
    if (event.kind == eTalmoEvent::kPointerMove) {
        pointerMasked_ = false;
    }
    Dispatch(event);
    if (wasMasked && !pointerMasked_) {
        Loop()->BackEnd()->ShowCursor(pointerHidden_ == 0);
    }
    if (event.kind == eTalmoEvent::kActivate) {
        Loop()->SendToRCF(kRcfDisplayRefresh, this, nullptr);
    }
}

void CAppl::EndOsModality() {
    // With two phases open, the first call leaves 1 and flushes nothing; the second reaches 0 and
    // flushes. A surplus call does nothing.
    if (osModality_ > 0 && --osModality_ == 0) {
        Loop()->FlushQueue();
    }
}

void CAppl::HidePointer() {
    ++pointerHidden_;
    PointerHeart(0);
}

void CAppl::ShowPointer() {
    // The count must not fall below 0: PointerHeart shows the pointer only at exactly 0, so a
    // negative count would hide it.
    if (pointerHidden_ > 0) {
        --pointerHidden_;
    }
    PointerHeart(0);
}

void CAppl::SetPointerBusy() {
    pointerBusy_ = true;
    PointerHeart(0);
}

void CAppl::SetPointerReady() {
    pointerBusy_ = false;
    PointerHeart(0);
}

void CAppl::BeginPointerSys() {
    ++pointerSys_;
    PointerHeart(0);
}

void CAppl::EndPointerSys() {
    if (pointerSys_ > 0) {
        --pointerSys_;
    }
    PointerHeart(0);
}

long CAppl::ShownCursor() const {
    if (pointerSys_ > 0) {
        return kCursorArrow;
    }
    return pointerBusy_ ? kCursorWait : cursor_;
}

long CAppl::SetCursor(long number) {
    sCursorImage image;
    // The image is loaded only as a test and then dropped; ApplyCursor loads it again when it is
    // shown. A bad resource number is thus refused even while the busy or system pointer covers
    // it.
    if (number >= kFirstResourceCursor && LoadCursor(resourceEnv_, number, &image) != 0) {
        return SetErr_(kTalmoNoResource);
    }
    cursor_ = number;
    PointerHeart(0);
    return SetErr_(kTalmoNoErr);
}

long CAppl::ApplyCursor(long number) {
    MTalmoBackEnd* backEnd = Loop()->BackEnd();
    if (number < kFirstResourceCursor) {
        return backEnd->SetCursor(number, nullptr) ? kTalmoNoErr : kTalmoNoResource;
    }
    sCursorImage image;
    if (LoadCursor(resourceEnv_, number, &image) != 0) {
        return kTalmoNoResource;
    }
    return backEnd->SetCursor(number, &image) ? kTalmoNoErr : kTalmoNoResource;
}

void CAppl::Pulse() {
    heartbeatCF_.Execute(CCFEntryParms());
    Heartbeat();
}

unsigned char CAppl::RemoveFromHCF(const void* who) {
    CCFEntry probe;
    probe.identity = reinterpret_cast<std::intptr_t>(who);
    return heartbeatCF_.RemoveMember(probe);
}

void CAppl::MaskPointer() {
    if (!pointerMasked_) {
        pointerMasked_ = true;
        Loop()->BackEnd()->ShowCursor(false);
    }
}

unsigned char CAppl::PointerTalmo(unsigned long set) {
    const unsigned char before = pointerTalmo_ ? 1 : 0;
    // The comparison is with 32 set bits. Where unsigned long has 64 bits, a converted -1 does not
    // match and turns the state on.
    if (set != 0xFFFFFFFFu) {
        pointerTalmo_ = set != 0;
    }
    return before;
}

void CAppl::PointerHeart(unsigned char force) {
    const long want = ShownCursor();
    if (force != 0 || want != shownCursor_) {
        // The arrow stands in for a cursor the window cannot show.
        if (ApplyCursor(want) != 0) {
            ApplyCursor(kCursorArrow);
        }
        // The wanted number is recorded even when the arrow stood in, so a failing cursor is not
        // tried again on each call. For the same reason, a new image under the same number appears
        // only after a forced call or a change of cursor.
        shownCursor_ = want;
    }
    Loop()->BackEnd()->ShowCursor(pointerHidden_ == 0 && !pointerMasked_);
}

void CAppl::RunModal(int level, int flags) {
    (void)flags;
    // The level is a number of steps, not a target: from modality 1, level 2 runs the loop at 3
    // and comes back to 1. Each step goes through the virtual call so that overrides see it.
    for (int i = 0; i < level; ++i) {
        BeginModality();
    }
    Loop()->RunNested();
    for (int i = 0; i < level; ++i) {
        EndModality();
    }
}

long CAppl::PersAccess() {
    if (pers_ != nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The store is kept even when Load fails, so the read's status is answered once and later
    // calls answer kTalmoNoErr.
    pers_ = std::make_unique<CPersStore>(CPersStore::DefaultPath());
    return SetErr_(pers_->Load());
}

long CAppl::PersAtom(const std::string& section, const std::string& key,
                     std::string* value) {
    if (pers_ == nullptr) {
        // The read's status is not looked at; the call is needed because it leaves pers_ set for
        // the next line.
        PersAccess();
    }
    return SetErr_(pers_->Atom(section, key, value));
}

long CAppl::PersAdd(const std::string& section, const std::string& key,
                    const std::string& value) {
    if (pers_ == nullptr) {
        PersAccess();
    }
    return SetErr_(pers_->Add(section, key, value));
}
