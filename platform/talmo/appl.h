// The application object of the framework. Exactly one exists while the
// program runs, reachable as CAppl::appl_; it owns the spool system that
// images and memory blocks are created in and the application's resource
// environment, from which indexed texts are read.
#pragma once

#include <memory>
#include <string>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/mainloop.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/persstore.h"
#include "platform/talmo/platformdata.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/spoolmem.h"

class CCanvas;
class CPlugInManager;

// The application's parameters: its name and memory figures.
struct CApplParms {
    const char* name = "";
    unsigned long memoryBudget = 0;
    unsigned long secondSize = 0;
    unsigned long memoryBudgetAgain = 0;
};

// The platform's parameters beside them.
struct CPlatformParms : CApplParms {
    void* instance = nullptr;
    long platformValue = 0;
    long platformValue2 = 0;
    unsigned char platformFlag = 0;
};

class CAppl : public CBaseObject {
  public:
    // The one application object; null while none exists.
    static CAppl* appl_;

    // Becomes appl_ (replacing none: a second object leaves appl_ alone).
    CAppl();
    explicit CAppl(const CApplParms& parms);
    ~CAppl() override;

    // The name and memory budget the application was made with.
    const std::string& Name() const { return name_; }
    unsigned long MemoryBudget() const { return memoryBudget_; }

    CSpoolSys* SpoolSys() { return &spoolSys_; }
    // The environment spooled objects (images, element sets) live in.
    CSpoolSys* SpObjectsEnv() { return &spoolSys_; }
    // The application's resource environment; null until one is set.
    CResourceEnv* ResourceEnv() const { return resourceEnv_; }
    // Takes |env| over (null allowed), deleting the one before.
    void SetResourceEnv(CResourceEnv* env);
    // Opens the container |path| (a "|" path or a POSIX path) as the
    // resource environment; on failure the environment before is kept and
    // the status answered.
    long OpenResourceFile(const char* path);

    // The main loop over |backEnd| (taken over); replaces the loop before.
    void SetBackEnd(std::unique_ptr<MTalmoBackEnd> backEnd);
    // The main loop; a scripted one is made on first use when none was set.
    CMainLoop* Loop();

    // The window: an SDL window of |width| x |height| (the video driver
    // as the environment chooses) with its canvas, which becomes the main
    // loop's back end. kTalmoMemory, or kTalmoNotOpen when no window can
    // be had (WindowError says why; nothing changes then).
    long OpenWindow(const char* title, int width, int height);
    const std::string& WindowError() const { return windowError_; }
    // A canvas over the current back end (headless with the scripted one).
    long MakeCanvas(int width, int height);
    // The window's canvas; null before one is made.
    CCanvas* Canvas() const { return canvas_.get(); }
    // Presents the canvas to the window (the menu bar drawn over it).
    long UpdateWindow();

    // The application's menu bar, drawn at the top of the window. Choosing
    // an item dispatches a kMenu event with its id.
    CMenuBar* MenuBar() { return &menuBar_; }
    bool MenuBarHidden() const { return menuBar_.Hidden(); }
    // 0 while the bar is hidden.
    int MenuBarHeight() const { return menuBar_.Height(); }
    // With the automatic bar on, the bar shows only while the pointer is
    // over its rows.
    void SetAutoMenuBar(unsigned char automatic);
    bool AutoMenuBar() const { return autoMenuBar_; }

    // The plug-in manager (taken over): its module's "initialize" is
    // called with the canvas's root once StartUp has built it, and its
    // "terminate" before RunEnd.
    void SetPlugInManager(std::unique_ptr<CPlugInManager> plugIns);
    CPlugInManager* PlugIns() const { return plugIns_.get(); }

    // The heartbeat call function the application executes on each pulse
    // (message 0, before Heartbeat), and the pulse counter. SubscribeToHCF
    // adds |proc| with |who| as its identity (1, or 0 when memory is
    // short); RemoveFromHCF takes it away (0 when it is not there).
    CCmFunction* HeartbeatCF() { return &heartbeatCF_; }
    template <class T>
    unsigned char SubscribeToHCF(T* who,
                                 long (*proc)(T*, const CCFEntryParms*, CCFEntryData*)) {
        CCFEntry entry;
        entry.identity = reinterpret_cast<std::intptr_t>(who);
        entry.proc = &HcfCall<T>;
        entry.data.data[0] = reinterpret_cast<std::intptr_t>(proc);
        return heartbeatCF_.AddMember(entry);
    }
    unsigned char RemoveFromHCF(const void* who);
    unsigned long pulse_ = 0;

    // Calls StartUp; unless that failed or asked to stop, initializes the
    // plug-ins and runs the main loop until Stop or quit; then terminates
    // the plug-ins and calls RunEnd. Answers StartUp's status.
    long Run();
    // Ends the main loop and every nested one. The framework calls it when
    // the user quits (a quit event, after Dispatch has had it); a program
    // that overrides it may keep running by not calling this one.
    virtual void Stop() { Loop()->Stop(); }
    // Runs a nested loop at modality |level| until StopNested.
    void RunModal(int level, int flags);
    void RunNested() { Loop()->RunNested(); }
    void StopNested() { Loop()->StopNested(); }
    void SubscribeToRCF(std::uint32_t id, CMainLoop::ReceiverProc proc, long priority) {
        Loop()->SubscribeToRCF(id, std::move(proc), priority);
    }
    void RemoveFromRCF(std::uint32_t id) { Loop()->RemoveFromRCF(id); }
    CMainLoop::AsqId PostToASQ(CMainLoop::DeferredProc proc) {
        return Loop()->PostToASQ(std::move(proc));
    }
    bool WithdrawFromASQ(CMainLoop::AsqId id) { return Loop()->WithdrawFromASQ(id); }
    void ProcessASQ() { Loop()->ProcessASQ(); }

    // Modality: a nesting level that modal loops raise and lower. Every
    // modal phase of the framework (modal loops, dialogs, popup menus, the
    // modality guard) goes through these two, so that an application that
    // changes its menus or layers while one runs overrides them and calls
    // the base.
    virtual void BeginModality() { ++modality_; }
    virtual void EndModality() {
        if (modality_ > 0) {
            --modality_;
        }
    }
    int Modality() const { return modality_; }
    // An operating-system modal phase (a system dialog runs), counted like
    // the modality: the window takes no input meanwhile, and the input it
    // was given is dropped when the last phase ends.
    void BeginOsModality() { ++osModality_; }
    void EndOsModality();
    int OsModality() const { return osModality_; }

    // The pointer: hidden is counted (each HidePointer needs a ShowPointer).
    void HidePointer();
    void ShowPointer();
    bool PointerHidden() const { return pointerHidden_ > 0; }
    // The busy pointer (kCursorWait) over whatever cursor is set.
    bool PointerBusy() const { return pointerBusy_; }
    void SetPointerBusy();
    void SetPointerReady();
    // The system pointer (the arrow, for dialogs), counted: it wins over the
    // busy pointer and the program's cursor until the last EndPointerSys.
    bool PointerSystem() const { return pointerSys_ > 0; }
    void BeginPointerSys();
    void EndPointerSys();
    // The program's cursor by number (talmocursor.h): a system shape, or a
    // 'curs' resource of the resource environment. kTalmoNoResource (the
    // cursor unchanged) for a resource cursor that is missing or does not
    // read.
    long SetCursor(long number);
    long Cursor() const { return cursor_; }
    // The cursor the window shows now.
    long ShownCursor() const;
    // The system pointer masked for the event being handled: a canvas that
    // draws its own pointer masks it, and the next pointer move shows it
    // again unless that one is masked too.
    void MaskPointer();
    bool PointerMasked() const { return pointerMasked_; }
    // Whether the framework draws the pointer (1) rather than the system:
    // |set| 0 or 1 changes it, 0xFFFFFFFF only asks; answers the state
    // before.
    unsigned char PointerTalmo(unsigned long set);
    // Marks the event |data| as one whose pointer is already drawn, so that
    // the next canvas it reaches draws none.
    void SetPointerHandled(CPlatformData& data) { data.pointerHandled = 1; }
    unsigned char PointerHandled(const CPlatformData& data) const {
        return data.pointerHandled;
    }
    // Brings the window's pointer up to date with the state above; the
    // program overrides it to animate a busy pointer (|force| redraws).
    virtual void PointerHeart(unsigned char force);

    // Reports |code| to the user; the last one is kept for tests and logs.
    virtual void Tell(long code) { lastTold_ = code; }
    long LastTold() const { return lastTold_; }

    // The persistent data store in the user's data folder: PersAccess
    // reads it (once; 0, or the read's status with an empty store),
    // PersAtom reads a value, PersAdd sets one and writes the store.
    long PersAccess();
    long PersAtom(const std::string& section, const std::string& key, std::string* value);
    long PersAdd(const std::string& section, const std::string& key,
                 const std::string& value);

  protected:
    // Hooks of Run. StartUp may call Stop, which Run honours.
    virtual long StartUp() { return 0; }
    virtual void RunEnd() {}
    // Every event the main loop takes; the application dispatches it.
    // Presses on the menu bar are the framework's and do not come here; a
    // chosen menu item comes as a kMenu event. After an activation the
    // receivers hear kRcfDisplayRefresh.
    virtual void Dispatch(const sTalmoEvent& event) { (void)event; }
    // The heartbeat, only while the program is in front.
    virtual void Heartbeat() {}

  private:
    template <class T>
    static long HcfCall(std::intptr_t who, const CCFEntryParms* parms,
                        CCFEntryData* data) {
        using Proc = long (*)(T*, const CCFEntryParms*, CCFEntryData*);
        return reinterpret_cast<Proc>(data->data[0])(reinterpret_cast<T*>(who), parms,
                                                     data);
    }
    void Take(const sTalmoEvent& event);
    void Pulse();
    long ApplyCursor(long number);

    CSpoolSys spoolSys_;
    std::string name_;
    unsigned long memoryBudget_ = 0;
    std::unique_ptr<CMainLoop> loop_;
    CMenuBar menuBar_;
    std::unique_ptr<CCanvas> canvas_;
    std::unique_ptr<CPlugInManager> plugIns_;
    CCmFunction heartbeatCF_{CDynParms(), nullptr, 0};
    std::string windowError_;
    long cursor_ = 0;
    long shownCursor_ = -1;
    int pointerSys_ = 0;
    int osModality_ = 0;
    bool pointerBusy_ = false;
    bool pointerMasked_ = false;
    bool pointerTalmo_ = true;
    bool autoMenuBar_ = false;
    std::unique_ptr<CPersStore> pers_;
    int modality_ = 0;
    int pointerHidden_ = 0;
    long lastTold_ = 0;
    CResourceEnv* resourceEnv_ = nullptr;
};
