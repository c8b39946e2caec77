// Helpers of the controls library's tests: an application on the scripted
// back end whose events go through the controls library to a host canvas,
// and writers of the controls' records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/vantrel/vantrel.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/hocanvas.h"

// A record of |type| and |size| bytes with its header written.
inline CRecordWriter VtWriter(const char* type, std::size_t size) {
    CRecordWriter w(size);
    w.Bytes(0, type).Bytes(4, "0100");
    return w;
}

// An "elem" record named |name| at |location| (visible and active), with
// the children of the "eset" named |children| when given.
inline std::string VtElemRecord(const std::string& name, CiRect location,
                                const std::string& children = "") {
    std::uint32_t flags = 0x1 | 0x2;  // visible, active
    if (!children.empty()) {
        flags |= 0x10 | 0x20;  // children, by name
    }
    CRecordWriter w = ElemRecord(name, location, flags);
    w.Bytes(140, children.substr(0, 31));
    return w.Str();
}

// An "eset" record listing |entries| (type, record name) at priorities 16,
// 17, ...
inline std::string VtEsetRecord(
    const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<sEsetItem> items;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        items.push_back(
            {entries[i].first, 0, entries[i].second, std::int32_t(16 + i), 0, 1});
    }
    return EsetBytes(items);
}

inline sTalmoEvent VtEvent(eTalmoEvent kind, std::uint32_t time, int x, int y,
                           int vkey = 0) {
    sTalmoEvent e;
    e.kind = kind;
    e.time = time;
    e.x = x;
    e.y = y;
    e.vkey = vkey;
    return e;
}

// A visible, active |T| named |name| at |at|, added under |parent| in
// front of its siblings.
template <class T>
T* VtAdd(CElement& parent, const char* name, CiRect at) {
    auto* e = new T(CElemCreate(at, 1, 1, 0, name, nullptr, nullptr));
    EXPECT_EQ(parent.AddDescendent(e, 0x3FFFFFFF, 0, nullptr, CExSysCreation()), 0);
    return e;
}

// An application on the scripted back end with a host canvas of 400 x 300
// whose events the controls library routes; the library is started.
class CVtAppl : public CAppl {
  public:
    CVtAppl() {
        CTalmoVantrel::Initialize();
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        script = backEnd.get();
        SetBackEnd(std::move(backEnd));
        const CImVector bk(0xFF808080u);
        canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 300, 400}, nullptr, 1,
                                             CElCanvas::kStyleDefault, &bk, 0);
    }
    ~CVtAppl() override {
        canvas.reset();
        CTalmoVantrel::Terminate();
    }
    CElement& Root() { return *canvas->HoElement(); }
    // Presses at (x, y) at |at| and lets go |holdMs| later.
    void Click(std::uint32_t at, int x, int y, std::uint32_t holdMs = 10) {
        script->Click(at, x, y, holdMs);
    }
    void Press(std::uint32_t at, int x, int y) {
        Script(eTalmoEvent::kButtonDown, at, x, y);
    }
    void Release(std::uint32_t at, int x, int y) {
        Script(eTalmoEvent::kButtonUp, at, x, y);
    }
    void Script(eTalmoEvent kind, std::uint32_t at, int x, int y, int vkey = 0) {
        script->Script(VtEvent(kind, at, x, y, vkey));
    }
    // Runs the main loop (nested, so that it can run again) until the
    // scripted clock reaches |until|.
    void RunScript(std::uint32_t until) {
        const std::uint32_t now = script->Now();
        Loop()->SetTimer(&stopper_, 1, until > now ? until - now : 1, [this](long) {
            Loop()->KillAllTimers(&stopper_);
            Loop()->StopNested();
        });
        Loop()->RunNested();
    }

    // 'B' and 'E' for each modal phase begun and ended, as the program's
    // overrides see them.
    void BeginModality() override {
        modalityLog.push_back('B');
        CAppl::BeginModality();
    }
    void EndModality() override {
        modalityLog.push_back('E');
        CAppl::EndModality();
    }

    CScriptedBackEnd* script = nullptr;
    std::string modalityLog;
    std::unique_ptr<CHoCanvas> canvas;
    std::vector<sTalmoEvent> seen;

  private:
    int stopper_ = 0;

  public:
  protected:
    void Dispatch(const sTalmoEvent& event) override {
        seen.push_back(event);
        if (canvas) {
            CTalmoVantrel::Dispatch(*canvas, event);
        }
    }
};
