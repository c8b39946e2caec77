// CPlatform's input queries over the main loop.
#include "platform/talmo/platform.h"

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

void CPlatform::PointerLoc(int* x, int* y) {
    CMainLoop* loop = LiveLoop();
    *x = loop != nullptr ? loop->Input().x : 0;
    *y = loop != nullptr ? loop->Input().y : 0;
}

void CPlatform::SetPointerLoc(int x, int y) {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->SetPointerLoc(x, y);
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

int CPlatform::ButtonDownsInQueue() {
    CMainLoop* loop = LiveLoop();
    return loop != nullptr ? loop->ButtonDownsInQueue() : 0;
}

bool CPlatform::IsFrontProcess() {
    return CAppl::appl_ == nullptr || CAppl::appl_->Loop()->BackEnd()->IsFront();
}

void TalmoBeep_() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Loop()->BackEnd()->Beep();
    }
}
