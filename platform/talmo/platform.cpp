// CPlatform's input queries over the main loop.
#include "platform/talmo/platform.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/talmo/progress.h"

namespace {

// This and the three accessors below keep their value in a function's static, made on the first
// call, so that it is ready even for code that runs before main.
CPlatform::ErrorNotifier& Notifier() {
    static CPlatform::ErrorNotifier notifier;
    return notifier;
}

std::string& LastErrorText() {
    static std::string text;
    return text;
}

std::function<void(const char*)>& FatalityHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

std::uint64_t& PhysicalMemoryFigure() {
    static std::uint64_t figure = 0;
    return figure;
}

}  // namespace

void CPlatform::NotifyError(const char* text) {
    // The text is copied before anyone is told, so the notifier gets a pointer into the kept
    // string. That pointer holds only until the next error replaces the text.
    LastErrorText() = text != nullptr ? text : "";
    if (Notifier()) {
        Notifier()(LastErrorText().c_str());
    } else {
        std::fprintf(stderr, "%s\n", LastErrorText().c_str());
    }
}

CPlatform::ErrorNotifier CPlatform::SetErrorNotifier(ErrorNotifier notifier) {
    // The notifier set before is handed back, so a caller can put it in place again afterwards.
    return std::exchange(Notifier(), std::move(notifier));
}

const std::string& CPlatform::LastError() {
    return LastErrorText();
}

CMenuBar* CPlatform::AppMenuBar() {
    return CAppl::appl_ != nullptr ? CAppl::appl_->MenuBar() : nullptr;
}

void CPlatform::ShowMenuBar() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->MenuBar()->SetHidden(false);
        CAppl::appl_->UpdateWindow();
    }
}

void CPlatform::HideMenuBar() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->MenuBar()->SetHidden(true);
        CAppl::appl_->UpdateWindow();
    }
}

void CPlatform::Dispatch() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->DispatchPending();
    }
}

long TalmoSysInitialize_(long a, long b, long c) {
    (void)a;
    (void)b;
    (void)c;
    // Only the number category changes: printf and strtod then use a point, writing 1.5 and not
    // "1,5", whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    return 0;
}

long TalmoSysTerminate_(long a) {
    (void)a;
    CProgress::RemoveAllHooks();
    return 0;
}

void SetFatalityHook_(std::function<void(const char* text)> hook) {
    FatalityHook() = std::move(hook);
}

void Fatality_(const void* where, long code, const char* text) {
    (void)where;
    (void)code;
    const char* message = text != nullptr ? text : "";
    if (FatalityHook()) {
        FatalityHook()(message);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
    // _Exit need not flush the C streams, so that is done here. It runs no destructors and no
    // atexit handlers, so nothing that relies on them happens, and a hook that returns does not
    // keep the process alive.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

std::uint64_t CWindowsEnv::PhysicalMemory() {
    if (PhysicalMemoryFigure() != 0) {
        return PhysicalMemoryFigure();
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell; the result is then 0, meaning unknown.
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    // Both factors are widened before multiplying: 2000000 pages of 4096 bytes are 8192000000
    // bytes, more than 32 bits can hold.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void CWindowsEnv::SetPhysicalMemory(std::uint64_t bytes) {
    PhysicalMemoryFigure() = bytes;
}

// Pumps before handing out the loop, so that the state a question then reads includes the input
// that has just come in. The answer is null without an application, and each caller checks for
// that.
CMainLoop* CPlatform::LiveLoop() {
    if (CAppl::appl_ == nullptr) {
        return nullptr;
    }
    CMainLoop* loop = CAppl::appl_->Loop();
    loop->Pump();
    return loop;
}

bool CPlatform::ButtonDown() {
    CMainLoop* loop = LiveLoop();
    return loop != nullptr && loop->Input().buttonDown;
}

// Pumps by itself instead of through LiveLoop because it needs to know whether anything came in.
// Only when nothing did and the button is still held does it wait briefly and pump again, which
// keeps a polling drag loop from using the whole processor. Quitting counts as released, so such a
// loop ends even if no button-up ever arrives.
bool CPlatform::ButtonStillDown() {
    if (CAppl::appl_ == nullptr) {
        return false;
    }
    CMainLoop* loop = CAppl::appl_->Loop();
    if (!loop->Pump() && loop->Input().buttonDown) {
        loop->BackEnd()->Wait(1);
        loop->Pump();
    }
    return loop->Input().buttonDown && !loop->Quitting();
}

bool CPlatform::SetClipboardText(const std::string& text) {
    return CAppl::appl_ != nullptr &&
           CAppl::appl_->Loop()->BackEnd()->SetClipboardText(text);
}

std::string CPlatform::ClipboardText() {
    return CAppl::appl_ != nullptr ? CAppl::appl_->Loop()->BackEnd()->ClipboardText()
                                   : std::string();
}

void CPlatform::PointerLoc(int* x, int* y) {
    // One pump serves both coordinates, so x and y belong to the same moment; without an
    // application both are set to 0.
    CMainLoop* loop = LiveLoop();
    *x = loop != nullptr ? loop->Input().x : 0;
    *y = loop != nullptr ? loop->Input().y : 0;
}

// Both sides are told: the loop, whose state answers PointerLoc, and the window system, which
// moves the visible pointer.
void CPlatform::SetPointerLoc(int x, int y) {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->SetPointerLoc(x, y);
        CAppl::appl_->Loop()->BackEnd()->WarpPointer(x, y);
    }
}

bool CPlatform::IsKeyDown(int vkey) {
    CMainLoop* loop = LiveLoop();
    return loop != nullptr && loop->Input().keysDown.count(vkey) > 0;
}

bool CPlatform::Modifier(std::uint32_t bit) {
    CMainLoop* loop = LiveLoop();
    return loop != nullptr && (loop->Input().modifiers & bit) != 0;
}

void CPlatform::FlushQueue() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->FlushQueue();
    }
}

// The pump comes first, so presses that have arrived but were not yet taken in are counted too.
int CPlatform::ButtonDownsInQueue() {
    CMainLoop* loop = LiveLoop();
    return loop != nullptr ? loop->ButtonDownsInQueue() : 0;
}

bool CPlatform::IsFrontProcess() {
    // Without an application the answer is true, while the other yes-or-no questions here answer
    // false.
    return CAppl::appl_ == nullptr || CAppl::appl_->Loop()->BackEnd()->IsFront();
}

void TalmoBeep_() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->BackEnd()->Beep();
    }
}
